/*
 * Keeps the name of the help picture now shown and takes it down again when a single-shot timer
 * runs out. ShowHelp and HideHelp change the name, flag and timer together and then signal the
 * change; the widget follows the picture name through a signal.
 */
#include "cartography/map_help.h"

#include "core/Theme.h"

namespace Cartography {

CartoHelp::CartoHelp() : System::NVComponentBase("CartoHelp")
{
    placement_.alignment = 0x48; // bottom edge, stretched
    placement_.order = 0.0f;
    timer_.setTimerType(Qt::PreciseTimer);
}

void CartoHelp::Initialize()
{
    RegisterComponent();
    RegisterInterface<CartoHelp>(this);
}

void CartoHelp::Activate()
{
    Core::Theme::GetValueFor(this, nullptr, false);
    timer_.setSingleShot(true);
    // The unique connection keeps a repeated Activate from connecting the timeout twice.
    connect(&timer_, SIGNAL(timeout()), this, SLOT(OnTimeout()), Qt::UniqueConnection);
}

void CartoHelp::ShowHelp(const QString& name)
{
    if (name == current_)
        return;
    current_ = name;
    shown_ = true;
    emit SignalChangeImage(name);
    emit SignalStatusChanged();
    timer_.start(showTimeout_ * 1000);
}

void CartoHelp::HideHelp(const QString& name)
{
    // A late request to hide one picture must not remove another that has since replaced it.
    if (name != current_ && !name.isEmpty())
        return;
    timer_.stop();
    current_.clear();
    shown_ = false;
    emit SignalStatusChanged();
}

void CartoHelp::OnTimeout()
{
    HideHelp(QString());
}

QGraphicsWidget* CartoHelp::CreateWidget(QGraphicsItem* parent)
{
    CartoHelpGraphicsWidget* widget = new CartoHelpGraphicsWidget(parent);
    connect(this, SIGNAL(SignalChangeImage(QString)), widget, SLOT(OnSignalChangeImage(QString)));
    // A widget made while help is showing has missed the earlier signal, so the name is sent
    // again.
    if (timer_.isActive() && !current_.isEmpty()) {
        emit SignalChangeImage(current_);
        emit SignalStatusChanged();
    }
    return widget;
}

CartoHelpGraphicsWidget::CartoHelpGraphicsWidget(QGraphicsItem* parent) : GraphicsImagePrimitive(parent)
{
    SetAlignment(0x1084);
    QGraphicsTarnWidget::ApplyTheme(this, false);
    setAcceptedMouseButtons(Qt::NoButton);
    setZValue(3.0);
    setEnabled(false);
    hide();
}

void CartoHelpGraphicsWidget::OnSignalChangeImage(QString name)
{
    imageName_ = name;
    update();
}

} // namespace Cartography
