#include "cartography/carto_indicators.h"

#include "System/ComponentBase.h"
#include "System/ScreenInterfaces.h"
#include "search/SearchInterfaces.h"

namespace Cartography {

IndicatorLayputPanel::IndicatorLayputPanel(Qt::Orientation orientation, QGraphicsItem* parent)
    : GraphicsPanelPrimitive(orientation, parent)
{
    setAcceptTouchEvents(false);
}

void IndicatorLayputPanel::ReleaseItems(QGraphicsItem* keeper)
{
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
}

void SearchButton::EmitClicked()
{
    GraphicsAdvButtonPrimitive::EmitClicked();
    if (auto search = System::NVComponentBase::Resolve<Search::ISearchManager>())
        search->OpenSearch();
}

MainMenuButton::MainMenuButton(QGraphicsItem* parent) : GraphicsAdvButtonPrimitive(parent, Qt::Horizontal)
{
    AddItem(new GraphicsImagePrimitive(this), StretchPreferred);
    ApplyTheme(this, false);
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
    delete delayTimer_;
    delayTimer_ = nullptr;
}

void CartoLongPressAnimation::Start(qreal x, qreal y)
{
    const QSizeF s = ImageSize();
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
    const int d = ms - startDelay_;
    setDuration(d < 1 ? 0 : d);
}

void CartoLongPressAnimation::Finish()
{
    delayTimer_->stop();
    Stop();
    hide();
}

} // namespace Cartography
