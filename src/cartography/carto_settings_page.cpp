/*
 * Builds the page's controls, fills them from the settings store and writes them back on Apply.
 * The switches go through the system entry and the map mode through the city entry, each looked up
 * afresh when needed. Changes made on the page stay in the widgets until Apply runs. Build must
 * come before Load, because Load uses the widget pointers unchecked.
 */
#include "cartography/carto_settings_page.h"

#include "System/ComponentBase.h"
#include "System/MapInterfaces.h"
#include "core/ISettings.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/Buttons/GraphicsSwitchButton.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"

namespace Cartography {

const char* const kCartoViewEntry = "EntryCartoViewFrame";
const char* const kSpeedScalingKey = "SpeedScalingMode";
const char* const kMapRotationKey = "MapRotationMode";
const char* const kWaitUserIdleKey = "WaitUserIdleTimeout";
const char* const kIsometricModeKey = "IsometricMode";
const char* const kFlatModeKey = "2dMode";

namespace carto_settings_page {

// Returns an empty pointer when no settings component can be resolved, so callers test the result
// before reading or writing; kind chooses between the system and the city store.
Core::ISettingEntryPtr Entry(int kind)
{
    boost::shared_ptr<Core::ISettings> settings = System::NVComponentBase::Resolve<Core::ISettings>();
    if (!settings)
        return Core::ISettingEntryPtr();
    return settings->GetSettingEntry(QString::fromLatin1(kCartoViewEntry), kind);
}

} // namespace carto_settings_page

CartoSettingsWidget::CartoSettingsWidget(QGraphicsItem* parent) : GraphicsPanelPrimitive(Qt::Vertical, parent)
{
    SetSpacing(0);
    QGraphicsTarnWidget::ApplyTheme(this, false);
    Build();
    Load();
}

void CartoSettingsWidget::Build()
{
    GraphicsTextPrimitive* heading =
        new GraphicsTextPrimitive(tr("Scaling the Speed and Map Rotation"), GraphicsTextPrimitive::DefaultFlags, this);
    heading->SetStyleName(QStringLiteral("carto_settings_text_panel"));
    AddItem(heading, StretchPreferred);

    autoScaling_ = new GraphicsSwitchTextPanel(tr("Automatic scaling"), this);
    autoScaling_->SetStyleName(QStringLiteral("carto_settings_auto_scaling"));
    autoScaling_->SetModeWord(1);
    AddItem(autoScaling_, StretchPreferred);

    autoRotation_ = new GraphicsSwitchTextPanel(tr("Orientation by Direction"), this);
    autoRotation_->SetStyleName(QStringLiteral("carto_settings_auto_rotation"));
    autoRotation_->SetModeWord(2);
    AddItem(autoRotation_, StretchPreferred);

    GraphicsTextPrimitive* mode = new GraphicsTextPrimitive(tr("Map mode"), GraphicsTextPrimitive::DefaultFlags, this);
    mode->SetStyleName(QStringLiteral("map_mode"));
    AddItem(mode, StretchPreferred);

    const int flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap;
    mode3d_ = new GraphicsRadioButton(QStringLiteral("IsometricOr3dMode"), tr("3D"), flags, this);
    mode3d_->SetModeWord(1);
    AddItem(mode3d_, StretchPreferred);

    mode2d_ = new GraphicsRadioButton(QStringLiteral("IsometricOr3dMode"), tr("2D"), flags, this);
    mode2d_->SetModeWord(2);
    AddItem(mode2d_, StretchPreferred);
}

void CartoSettingsWidget::Load()
{
    // Without a system entry the switches keep the state they were built with; with an entry but
    // no stored key, both read as on.
    if (Core::ISettingEntryPtr entry = carto_settings_page::Entry(Core::ISettings::EntrySystem)) {
        autoScaling_->Switch()->SetOn(entry->BoolValue(QString::fromLatin1(kSpeedScalingKey), true));
        autoRotation_->Switch()->SetOn(entry->BoolValue(QString::fromLatin1(kMapRotationKey), true));
    }
    Core::ISettingEntryPtr city = carto_settings_page::Entry(Core::ISettings::EntryCity);
    boost::shared_ptr<IMapProjectComponent> project = System::NVComponentBase::Resolve<IMapProjectComponent>();
    // The project is needed even when a value is stored, because its current mode supplies the
    // default: with no stored key, map mode 1 checks 2D and another mode checks 3D.
    if (city && project) {
        const bool flat = city->BoolValue(QString::fromLatin1(kFlatModeKey), project->GetMapMode() == 1);
        mode2d_->SetChecked(flat);
        mode3d_->SetChecked(!flat);
    }
}

void CartoSettingsWidget::Apply()
{
    if (Core::ISettingEntryPtr entry = carto_settings_page::Entry(Core::ISettings::EntrySystem)) {
        entry->SetBool(QString::fromLatin1(kSpeedScalingKey), autoScaling_->Switch()->IsOn());
        entry->SetBool(QString::fromLatin1(kMapRotationKey), autoRotation_->Switch()->IsOn());
    }
    // One flag carries the choice: 2D checked stores true, anything else stores false, which Load
    // shows as 3D.
    if (Core::ISettingEntryPtr city = carto_settings_page::Entry(Core::ISettings::EntryCity))
        city->SetBool(QString::fromLatin1(kFlatModeKey), mode2d_->IsChecked());
}

QString CartoSettingsWidget::GetPriority() const
{
    return priority_.isEmpty() ? QStringLiteral("b") : priority_;
}

void CartoSettingsWidget::OnIsoMode(bool selected)
{
    // The user's earlier choice is not remembered: with rotation off, selecting and then leaving
    // the isometric map ends with both switches on. Apply reads the switches even while they are
    // disabled, so applying in isometric mode stores false for both.
    if (selected) {
        autoScaling_->Switch()->SetOn(false);
        autoRotation_->Switch()->SetOn(false);
        autoScaling_->setEnabled(false);
        autoRotation_->setEnabled(false);
    } else {
        autoScaling_->setEnabled(true);
        autoRotation_->setEnabled(true);
        autoScaling_->Switch()->SetOn(true);
        autoRotation_->Switch()->SetOn(true);
    }
}

} // namespace Cartography
