/*
 * Builds the GPS settings page, fills its controls from the stored settings and, on Apply, stores
 * them and restarts the GPS provider if a parameter changed. The options of each selector stand in
 * the order of a list, ports_ or kBaudRates, so the selected index leads to the value. The
 * constructor must create the controls before it calls Load, which uses them all.
 */
#include "location/LocationSettingsWidget.h"

#include "System/ComponentBase.h"
#include "System/LocationInterfaces.h"
#include "gui/Buttons/GraphicsSwitchButton.h"
#include "gui/ListWidget/SteppedListWidget.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "location/LocationSettings.h"
#include "location/gps/GpsProvider.h"

namespace Location {

// The position here is the option index in baudSelector_. Load and Apply count to a literal 10, so
// a change of length must be made there too.
const int LocationSettingsWidget::kBaudRates[10] = {4800,  9600,  14400,  19200,  38400,
                                                    56000, 57600, 115200, 128000, 256000};

// Ignores the offered width; the gap is as large as its minimum size hint.
QSizeF SpacerWidget::SizeForWidth(int)
{
    return effectiveSizeHint(Qt::MinimumSize);
}

// One list shared by all pages and refilled by each constructor. A page works from its own ports_,
// so a refill does not shift the indexes of a page already open.
std::vector<std::u16string>& LocationSettingsWidget::PortNames()
{
    static std::vector<std::u16string> names;
    return names;
}

LocationSettingsWidget::LocationSettingsWidget(QGraphicsItem* parent) : GraphicsPanelPrimitive(Qt::Vertical, parent)
{
    GraphicsTextPrimitive* heading =
        new GraphicsTextPrimitive(tr("GPS Receiver Configurations"), GraphicsTextPrimitive::DefaultFlags, this);
    heading->SetStyleName(QStringLiteral("gps_text_panel"));
    AddItem(heading, StretchPreferred);

    autoTuneSwitch_ = new GraphicsSwitchTextPanel(tr("Automatic tuning"), this);
    autoTuneSwitch_->SetStyleName(QStringLiteral("gps_auto_tuning"));
    autoTuneSwitch_->SetModeWord(1);
    connect(autoTuneSwitch_->Switch(), SIGNAL(SignalToggled(bool)), this, SLOT(OnGPSTypeChanged(bool)));
    AddItem(autoTuneSwitch_, StretchPreferred);

    portSelector_ = new QHSpinControl(this);
    portSelector_->SetModeWord(0);
    CollectPortNames();
    for (const std::u16string& name : PortNames())
        AddPortOption(QString::fromStdU16String(name));
    AddItem(portSelector_, StretchPreferred);

    baudSelector_ = new QHSpinControl(this);
    baudSelector_->SetModeWord(2);
    for (int rate : kBaudRates) {
        GraphicsTextPrimitive* item = new GraphicsTextPrimitive(
            tr("Baud rate\n") + QStringLiteral("%1").arg(rate, 0, 10, QLatin1Char(' ')),
            GraphicsTextPrimitive::DefaultFlags);
        item->SetStyleName(QStringLiteral("gps_settings_hm"));
        baudSelector_->AddOption(item);
    }
    AddItem(baudSelector_, StretchPreferred);

    SpacerWidget* spacer = new SpacerWidget(this);
    spacer->SetStyleName(QStringLiteral("gps_spacer"));
    AddItem(spacer, StretchMinimal);

    gpsSwitch_ = new GraphicsSwitchTextPanel(tr("GPS receiver"), this);
    gpsSwitch_->SetStyleName(QStringLiteral("gps_turn_btn"));
    AddItem(gpsSwitch_, StretchPreferred);

    Load();
}

void LocationSettingsWidget::CollectPortNames()
{
    std::vector<std::u16string>& names = PortNames();
    names.clear();
    for (const QString& device : GpsLocationService::EnumerateComPorts()) {
        // Keeps the part before the first colon, so "COM3:" becomes "COM3"; a name without a colon
        // is taken whole.
        const int colon = device.indexOf(QLatin1Char(':'));
        names.push_back((colon < 0 ? device : device.left(colon)).toStdU16String());
    }
}

// ports_ and the selector must grow together, because Load and Apply use one index for both.
void LocationSettingsWidget::AddPortOption(const QString& name)
{
    ports_.append(name);
    GraphicsTextPrimitive* item = new GraphicsTextPrimitive(tr("Port\n") + name, GraphicsTextPrimitive::DefaultFlags);
    item->SetStyleName(QStringLiteral("gps_settings_hm"));
    portSelector_->AddOption(item);
}

void LocationSettingsWidget::Load()
{
    bool stored = false;
    // The getter answers "COM0" when nothing is stored, so the flag is needed to tell that from a
    // real choice.
    const QString name = GetComPortName(QString(), Core::ISettings::EntryUser, &stored);
    const QString port = stored ? name : QString();
    const int speed = GetComPortSpeed();
    if (speed != 0) {
        // A stored speed outside the table matches nothing and leaves the selector where it was.
        for (int i = 0; i < 10; ++i)
            if (kBaudRates[i] == speed)
                baudSelector_->SetSelectedIndex(i, false);
    }
    // With no port stored the selector shows the first listed one. A stored
    // port that the machine does not list now (a receiver unplugged for the
    // moment, a port mapped by hand) is offered after the listed ones, so
    // that the page shows the port in use and applying keeps it until the
    // user chooses another.
    if (!port.isEmpty()) {
        if (!ports_.contains(port))
            AddPortOption(port);
        portSelector_->SetSelectedIndex(ports_.indexOf(port), false);
    }
    const bool autoTune = GetAutoTuneMode();
    autoTuneSwitch_->Switch()->SetOn(autoTune);
    // Called directly, so the selectors are right whether or not SetOn emits SignalToggled; a
    // second call has the same result.
    OnGPSTypeChanged(autoTune);
    gpsSwitch_->Switch()->SetOn(GetServiceEnabled(QStringLiteral("GPS"), true));
}

// With automatic tuning the port and speed cannot be edited, but Apply still stores what they
// show.
void LocationSettingsWidget::OnGPSTypeChanged(bool autoTune)
{
    portSelector_->setEnabled(!autoTune);
    baudSelector_->setEnabled(!autoTune);
}

// Each value is compared with the stored one before it is written; afterwards they would match and
// no change would be seen. With nothing stored the getters' defaults are compared: choosing 4800
// is no change, choosing 9600 is one.
void LocationSettingsWidget::Apply()
{
    bool changed = false;
    const int port = portSelector_->SelectedIndex();
    if (port >= 0 && port < ports_.size()) {
        const QString& name = ports_[port];
        changed = GetComPortName() != name;
        SetComPortName(name);
    }
    const int baud = baudSelector_->SelectedIndex();
    if (baud >= 0 && baud < 10) {
        changed = changed || GetComPortSpeed() != kBaudRates[baud];
        SetComPortSpeed(kBaudRates[baud]);
    }
    const bool autoTune = autoTuneSwitch_->Switch()->IsOn();
    changed = changed || GetAutoTuneMode() != autoTune;
    SetAutoTuneMode(autoTune);

    auto service = System::NVComponentBase::Resolve<ILocationService>();
    // Without a service the settings are stored all the same, but there is no provider to restart.
    if (!service)
        return;
    const bool gpsOn = gpsSwitch_->Switch()->IsOn();
    // New parameters reach the receiver only through a restart.
    if (changed && gpsOn && service->IsServiceEnabled("GPS"))
        service->SetServiceEnabled("GPS", false);
    // After the switch-off above, this is the second half of the restart.
    service->SetServiceEnabled("GPS", gpsOn);
    // If GPS was the only provider running, switching it off stopped the service, and
    // SetServiceEnabled then merely records the flag; Start is needed to bring it up again.
    if (gpsOn && !service->IsAnyServiceRunning())
        service->Start();
}

QString LocationSettingsWidget::GetPriority() const
{
    return priority_.isEmpty() ? QStringLiteral("f") : priority_;
}

} // namespace Location
