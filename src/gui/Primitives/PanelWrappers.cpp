/*
 * Lets one panel stand in for another and gives panels a background that can be switched off. A
 * wrapper passes each new object to Bind, which picks the inner panel through SetWrapped; the
 * wrapper then adopts, themes and sizes that panel. Size questions, background mode and resizes
 * are forwarded to it. Both the inner panel and the optional background are held by QPointer, so
 * they are tested before use.
 */
#include "gui/Primitives/PanelWrappers.h"

#include <QGraphicsSceneResizeEvent>

GraphicsActiveObjectWrapper::GraphicsActiveObjectWrapper(QGraphicsItem* parent) : QGraphicsTarnWidget(parent) {}

void GraphicsActiveObjectWrapper::SetActiveObject(const System::IActiveObjectPtr& object)
{
    if (object == object_)
        return;
    // Bind may swap the inner panel, so the old pointer is kept to tell a new panel, which needs a
    // parent, theme and geometry, from a reused one.
    QGraphicsWidget* before = wrapped_;
    object_ = Bind(object);
    QGraphicsWidget* now = wrapped_;
    if (now && now != before) {
        if (now->parentItem() != this)
            now->setParentItem(this);
        ApplyTheme(now, false);
        now->setGeometry(QRectF(0, 0, size().width(), size().height()));
    }
}

void GraphicsActiveObjectWrapper::ReleaseWrapped()
{
    QGraphicsWidget* panel = wrapped_;
    if (!panel)
        return;
    // Cleared before the hand-over, so the wrapper no longer refers to a panel that its factory
    // may give to another user.
    wrapped_ = nullptr;
    if (IGraphicsActiveObject* pooled = dynamic_cast<IGraphicsActiveObject*>(panel))
        IGraphicsActiveObject::ReleaseToFactory(pooled, false);
    else
        System::DeleteGraphicsItem(panel, true);
}

QSizeF GraphicsActiveObjectWrapper::SizeForWidth(int width)
{
    if (!wrapped_)
        return QSizeF(0, 0);
    if (QGraphicsTarnWidget* tarn = qobject_cast<QGraphicsTarnWidget*>(wrapped_.data()))
        return tarn->SizeForWidth(width);
    // A plain widget has no SizeForWidth; the -1 leaves the height unconstrained, so Qt works it
    // out for the given width.
    return wrapped_->effectiveSizeHint(Qt::PreferredSize, QSizeF(width, -1));
}

QSizeF GraphicsActiveObjectWrapper::SizeForHeight(int height)
{
    if (!wrapped_)
        return QSizeF(0, 0);
    if (QGraphicsTarnWidget* tarn = qobject_cast<QGraphicsTarnWidget*>(wrapped_.data()))
        return tarn->SizeForHeight(height);
    return wrapped_->effectiveSizeHint(Qt::PreferredSize, QSizeF(-1, height));
}

void GraphicsActiveObjectWrapper::SetBackgroundMode(int mode)
{
    QGraphicsTarnWidget::SetBackgroundMode(mode);
    if (QGraphicsTarnWidget* tarn = qobject_cast<QGraphicsTarnWidget*>(wrapped_.data()))
        tarn->SetBackgroundMode(mode);
}

void GraphicsActiveObjectWrapper::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsTarnWidget::resizeEvent(event);
    if (wrapped_)
        wrapped_->setGeometry(QRectF(QPointF(0, 0), event->newSize()));
}

GraphicsCornerIconBase::GraphicsCornerIconBase(QGraphicsItem* parent) : GraphicsImagePrimitive(parent) {}

GraphicsFavIconBase::GraphicsFavIconBase(QGraphicsItem* parent) : GraphicsImagePrimitive(parent) {}

GraphicsPanelPrimitiveOptBackground::GraphicsPanelPrimitiveOptBackground(const QString& styleName,
                                                                         Qt::Orientation orientation,
                                                                         QGraphicsItem* parent)
    : GraphicsPanelPrimitive(orientation, parent)
{
    SetStyleName(styleName);
    QGraphicsTarnWidget* background = new QGraphicsTarnWidget(this);
    // Child items are normally painted over their parent; this flag puts the background beneath
    // the panel's own drawing.
    background->setFlag(ItemStacksBehindParent);
    background->SetStyleName(QStringLiteral("backgroundWidget"));
    background_ = background;
}

GraphicsPanelPrimitiveOptBackground::~GraphicsPanelPrimitiveOptBackground()
{
    // Only the pointer is dropped; the widget is still a child item and is deleted with the panel.
    background_ = nullptr;
}

void GraphicsPanelPrimitiveOptBackground::SetBackgroundVisible(bool visible)
{
    if (background_)
        background_->setVisible(visible);
}

void GraphicsPanelPrimitiveOptBackground::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    GraphicsPanelPrimitive::resizeEvent(event);
    if (background_)
        background_->setGeometry(QRectF(QPointF(0, 0), event->newSize()));
}
