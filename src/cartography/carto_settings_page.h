#pragma once
// The map's page of the settings screens: automatic scaling by speed,
// orientation by the direction of travel (both machine-wide) and the map
// mode, flat ("2D") or not ("3D"), kept per city. The map screen reads the
// stored values when it is shown and when it follows the position.
#include "System/SettingsPages.h"
#include "gui/Primitives/GraphicsPanelPrimitive.h"

class GraphicsSwitchTextPanel;
class GraphicsRadioButton;

namespace Cartography {

// The settings entry of the map screen and its keys.
extern const char* const kCartoViewEntry;    // "EntryCartoViewFrame"
extern const char* const kSpeedScalingKey;   // "SpeedScalingMode", entry kind 0
extern const char* const kMapRotationKey;    // "MapRotationMode", entry kind 0
extern const char* const kWaitUserIdleKey;   // "WaitUserIdleTimeout", entry kind 0
extern const char* const kIsometricModeKey;  // "IsometricMode", entry kind 2
extern const char* const kFlatModeKey;       // "2dMode", entry kind 2

class CartoSettingsWidget : public GraphicsPanelPrimitive, public Mine::ISettingsWidget {
    Q_OBJECT
    Q_PROPERTY(QString priority READ Priority WRITE SetPriority)
public:
    explicit CartoSettingsWidget(QGraphicsItem* parent = nullptr);

    QGraphicsWidget* GetWidget() override { return this; }
    void Apply() override;
    // The "priority" property, else "b".
    QString GetPriority() const override;

    QString Priority() const { return priority_; }
    void SetPriority(const QString& priority) { priority_ = priority; }

    GraphicsSwitchTextPanel* AutoScalingSwitch() const { return autoScaling_; }
    GraphicsSwitchTextPanel* AutoRotationSwitch() const { return autoRotation_; }
    GraphicsRadioButton* Mode3dButton() const { return mode3d_; }
    GraphicsRadioButton* Mode2dButton() const { return mode2d_; }

public Q_SLOTS:
    // An isometric map turns both switches off and disables them; leaving
    // it enables them and turns both on.
    void OnIsoMode(bool selected);

private:
    void Build();
    void Load();

    GraphicsSwitchTextPanel* autoScaling_ = nullptr;
    GraphicsSwitchTextPanel* autoRotation_ = nullptr;
    GraphicsRadioButton* mode3d_ = nullptr;
    GraphicsRadioButton* mode2d_ = nullptr;
    QString priority_;
};

} // namespace Cartography
