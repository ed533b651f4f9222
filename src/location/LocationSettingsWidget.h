#pragma once
// The GPS page of the "Map and Navigation" settings screen: automatic
// tuning of the receiver, or a serial port and baud rate chosen by hand, and
// the switch that turns the GPS receiver on or off. Nothing is stored until
// the screen applies the page; applying restarts the GPS when its
// parameters changed.
#include "System/SettingsPages.h"
#include "gui/Primitives/GraphicsPanelPrimitive.h"

#include <QStringList>

#include <string>
#include <vector>

class GraphicsSwitchTextPanel;
class QHSpinControl;

namespace Location {

// A widget whose size for a width is its minimum size hint.
class SpacerWidget : public QGraphicsTarnWidget {
    Q_OBJECT
public:
    explicit SpacerWidget(QGraphicsItem* parent = nullptr) : QGraphicsTarnWidget(parent) {}
    QSizeF SizeForWidth(int width) override;
};

class LocationSettingsWidget : public GraphicsPanelPrimitive, public Mine::ISettingsWidget {
    Q_OBJECT
    Q_PROPERTY(QString priority READ Priority WRITE SetPriority)
public:
    // The baud rates offered, in order.
    static const int kBaudRates[10];

    explicit LocationSettingsWidget(QGraphicsItem* parent = nullptr);

    QGraphicsWidget* GetWidget() override { return this; }
    void Apply() override;
    // The "priority" property, else "f".
    QString GetPriority() const override;

    QString Priority() const { return priority_; }
    void SetPriority(const QString& priority) { priority_ = priority; }

    GraphicsSwitchTextPanel* AutoTuneSwitch() const { return autoTuneSwitch_; }
    QHSpinControl* PortSelector() const { return portSelector_; }
    QHSpinControl* BaudSelector() const { return baudSelector_; }
    GraphicsSwitchTextPanel* GpsSwitch() const { return gpsSwitch_; }

    // The port names the last page built lists (COM names without ":").
    static std::vector<std::u16string>& PortNames();

private Q_SLOTS:
    void OnGPSTypeChanged(bool autoTune);

private:
    void CollectPortNames();
    void AddPortOption(const QString& name);
    void Load();

    GraphicsSwitchTextPanel* autoTuneSwitch_ = nullptr;
    QHSpinControl* portSelector_ = nullptr;
    QHSpinControl* baudSelector_ = nullptr;
    GraphicsSwitchTextPanel* gpsSwitch_ = nullptr;
    // The ports the selector offers, in its order: the listed ones, then a
    // stored port that the machine does not list now. The selector shows
    // one of them, and that one is what applying stores.
    QStringList ports_;
    QString priority_;
};

} // namespace Location
