/*
 * Implements the controls laid over the map: zoom, search and menu buttons, the panel that holds
 * such items, and the long-press animation. Each button takes its look from the theme, and the
 * search and menu buttons also open their screens through services found in the registry. The
 * animation runs in steps: Start places it and arms a timer, the timer shows and plays it, and
 * Finish ends it at either stage.
 */
#include "cartography/carto_indicators.h"

#include "System/ComponentBase.h"
#include "System/ScreenInterfaces.h"
#include "search/SearchInterfaces.h"

namespace Cartography {

namespace carto_indicators {

// A button's minimum size grown to hold its picture within its margins.
QSizeF WithPicture(const GraphicsAdvButtonPrimitive* button, Qt::SizeHint which, QSizeF hint)
{
    GraphicsImagePrimitive* picture = button->PictureChild();
    if (which != Qt::MinimumSize || !picture)
        return hint;
    const QSizeF image = picture->ImageSize();
    if (image.width() <= 0 || image.height() <= 0)
        return hint;
    const QMargins& m = button->Margins();
    // Each dimension takes the larger value: a 32 by 32 picture with margins of 4 needs 40 by 40,
    // so a hint of 36 by 50 becomes 40 by 50.
    return hint.expandedTo(QSizeF(image.width() + m.left() + m.right(), image.height() + m.top() + m.bottom()));
}

} // namespace carto_indicators

IndicatorLayputPanel::IndicatorLayputPanel(Qt::Orientation orientation, QGraphicsItem* parent)
    : GraphicsPanelPrimitive(orientation, parent)
{
    setAcceptTouchEvents(false);
}

void IndicatorLayputPanel::ReleaseItems(QGraphicsItem* keeper)
{
    // Each turn must remove one item, or the loop would not end. Placeholders are deleted, while
    // real items are taken out and handed to the keeper, so they outlive this panel.
    while (Count() > 0) {
        QGraphicsTarnWidget* child = ItemAt(0);
        if (!child || qobject_cast<IndicatorLayoutPlaceHolder*>(child)) {
            DeleteItem(child);
            continue;
        }
        TakeItem(child);
        child->setParentItem(keeper);
    }
}

IndicatorLayoutPlaceHolder::IndicatorLayoutPlaceHolder() : GraphicsPlaceHolderPrimitive(nullptr)
{
    setAcceptTouchEvents(false);
}

ZoomInButton::ZoomInButton(QGraphicsItem* parent)
    : GraphicsAdvButtonPrimitive(parent, Qt::Horizontal, new GraphicsImagePrimitive, StretchMinimal)
{
    ApplyTheme(this, false);
}

ZoomOutButton::ZoomOutButton(QGraphicsItem* parent)
    : GraphicsAdvButtonPrimitive(parent, Qt::Horizontal, new GraphicsImagePrimitive, StretchMinimal)
{
    ApplyTheme(this, false);
}

SearchButton::SearchButton(QGraphicsItem* parent)
    : GraphicsAdvButtonPrimitive(parent, Qt::Horizontal, new GraphicsImagePrimitive, StretchExpanding)
{
    ApplyTheme(this, false);
    // The theme has named the picture: the size hints change with it.
    updateGeometry();
}

QSizeF SearchButton::sizeHint(Qt::SizeHint which, const QSizeF& constraint) const
{
    return carto_indicators::WithPicture(this, which, GraphicsAdvButtonPrimitive::sizeHint(which, constraint));
}

void SearchButton::EmitClicked()
{
    // The base class handles the click first; without a registered search manager that is all that
    // happens.
    GraphicsAdvButtonPrimitive::EmitClicked();
    if (auto search = System::NVComponentBase::Resolve<Search::ISearchManager>())
        search->OpenSearch();
}

MainMenuButton::MainMenuButton(QGraphicsItem* parent) : GraphicsAdvButtonPrimitive(parent, Qt::Horizontal)
{
    AddItem(new GraphicsImagePrimitive(this), StretchPreferred);
    ApplyTheme(this, false);
    updateGeometry();
}

QSizeF MainMenuButton::sizeHint(Qt::SizeHint which, const QSizeF& constraint) const
{
    return carto_indicators::WithPicture(this, which, GraphicsAdvButtonPrimitive::sizeHint(which, constraint));
}

void MainMenuButton::EmitClicked()
{
    GraphicsAdvButtonPrimitive::EmitClicked();
    if (auto manager = System::NVComponentBase::Resolve<System::IScreenManager>())
        manager->ShowMainMenu();
}

CartoLongPressAnimation::CartoLongPressAnimation(QGraphicsItem* parent)
    : GraphicsAnimationPrimitive(parent, Qt::WindowFlags(), true), delayTimer_(new QTimer(this))
{
    ApplyTheme(this, false);
    hide();
    setZValue(100.0);
    connect(delayTimer_, SIGNAL(timeout()), this, SLOT(OnLongPressDelayTimer()));
    delayTimer_->setSingleShot(true);
}

CartoLongPressAnimation::~CartoLongPressAnimation()
{
    // The timer is also a child of this object. Deleting it here removes it from the children, so
    // QObject does not delete it again.
    delete delayTimer_;
    delayTimer_ = nullptr;
}

void CartoLongPressAnimation::Start(qreal x, qreal y)
{
    const QSizeF s = ImageSize();
    // Centres the picture on the pressed point: 48 by 48 at (100, 100) starts at (76, 76).
    setGeometry(QRectF(x - s.width() * 0.5, y - s.height() * 0.5, s.width(), s.height()));
    delayTimer_->start(startDelay_);
}

void CartoLongPressAnimation::OnLongPressDelayTimer()
{
    show();
    GraphicsAnimationPrimitive::Start(true);
}

void CartoLongPressAnimation::SetPressDuration(int ms)
{
    // The press time includes the delay before the animation shows, so only the rest is played:
    // with a delay of 200, a press of 1000 leaves 800, and one of 200 or less leaves 0.
    const int d = ms - startDelay_;
    setDuration(d < 1 ? 0 : d);
}

void CartoLongPressAnimation::Finish()
{
    // Stopping the timer first keeps a press released during the delay from showing the animation
    // afterwards.
    delayTimer_->stop();
    Stop();
    hide();
}

} // namespace Cartography
