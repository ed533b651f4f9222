/*
 * Wraps another list panel as a search result and passes object, reset and size requests on to it.
 * Binding an object goes through BindWrapped, which decides whether the wrapped panel can stay or
 * must be replaced by one from the factories. There may be no wrapped panel at all, after an empty
 * object or a failed lookup, so the methods check for null before using it.
 */
#include "shell/GraphicsDefaultSearchPanel.h"

#include "shell/GraphicsActiveObjectFactoryDefault.h"

#include <QGraphicsSceneResizeEvent>

GraphicsDefaultSearchPanel::GraphicsDefaultSearchPanel(IGraphicsListPanel* wrapped) : QGraphicsTarnWidget(nullptr)
{
    ApplyTheme(this, false);
    Adopt(wrapped);
}

GraphicsDefaultSearchPanel::~GraphicsDefaultSearchPanel() = default;

void GraphicsDefaultSearchPanel::Adopt(IGraphicsListPanel* panel)
{
    wrapped_ = panel;
    if (wrapped_) {
        if (QGraphicsWidget* widget = wrapped_->GetWidget())
            widget->setParentItem(this);
    }
}

System::IActiveObjectPtr GraphicsDefaultSearchPanel::GetActiveObject() const
{
    return wrapped_ ? wrapped_->GetActiveObject() : System::IActiveObjectPtr();
}

void GraphicsDefaultSearchPanel::Reset()
{
    if (wrapped_)
        wrapped_->Reset();
}

void GraphicsDefaultSearchPanel::BindWrapped(const System::IActiveObjectPtr& object)
{
    if (wrapped_) {
        const System::IActiveObjectPtr shown = wrapped_->GetActiveObject();
        // A panel is made for one class of object, so it is kept only if the object it shows now
        // has the same type as the new one. A panel that shows nothing cannot be compared and is
        // given back too.
        if (!object || !shown || shown->Type() != object->Type()) {
            IGraphicsListPanel* old = wrapped_;
            wrapped_ = nullptr;
            IGraphicsActiveObject::ReleaseToFactory(old, false);
        }
    }
    if (!object)
        return;
    if (!wrapped_)
        Adopt(GraphicsActiveObjectFactoryDefault::CreateListPanel(object, QString(), false));
    else
        wrapped_->SetActiveObject(object);
    // A newly adopted panel has seen no resize event of this widget, so it is given the current
    // size here.
    if (wrapped_) {
        if (QGraphicsWidget* widget = wrapped_->GetWidget())
            widget->setGeometry(QRectF(QPointF(0, 0), size()));
    }
}

QSizeF GraphicsDefaultSearchPanel::WrappedSize(const QSizeF& constraint) const
{
    QGraphicsWidget* widget = wrapped_ ? wrapped_->GetWidget() : nullptr;
    if (!widget)
        return QSizeF(-1, -1);
    // A negative side is the free one: SizeForWidth(300) arrives as (300, -1) and asks for the
    // size at width 300, SizeForHeight(40) arrives as (-1, 40) and takes the other branch.
    if (auto* tarn = qobject_cast<QGraphicsTarnWidget*>(widget))
        return constraint.width() >= 0 ? tarn->SizeForWidth(int(constraint.width()))
                                       : tarn->SizeForHeight(int(constraint.height()));
    return widget->effectiveSizeHint(Qt::PreferredSize, constraint);
}

QSizeF GraphicsDefaultSearchPanel::SizeForWidth(int width)
{
    return WrappedSize(QSizeF(width, -1));
}

QSizeF GraphicsDefaultSearchPanel::SizeForHeight(int height)
{
    return WrappedSize(QSizeF(-1, height));
}

void GraphicsDefaultSearchPanel::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsTarnWidget::resizeEvent(event);
    if (wrapped_) {
        if (QGraphicsWidget* widget = wrapped_->GetWidget())
            widget->setGeometry(QRectF(QPointF(0, 0), event->newSize()));
    }
}
