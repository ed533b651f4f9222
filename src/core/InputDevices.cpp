/*
 * Detects the touch screen and keyboard settings once, on first use, and then holds the input mode
 * and whether the on-screen panel was opened from here. The static calls go through one shared
 * instance, which the first of them creates; the suppression flag lives beside it. Nothing is
 * locked, so calls from several threads need outside ordering.
 */
#include "core/InputDevices.h"

#include "core/Settings.h"
#include "core/InputPanel.h"
#include "platform/registry.h"
#include "platform/special_folders.h"

#include <QFileInfo>

namespace Core {
namespace {

const QString kGroup = QStringLiteral("InputDevices");

boost::shared_ptr<InputDevices>& Slot()
{
    static boost::shared_ptr<InputDevices> instance;
    return instance;
}

bool& Suppressed()
{
    static bool suppressed = false;
    return suppressed;
}

} // namespace

InputDevices::InputDevices()
{
    QVariant driver;
    if (platform::Registry()->ReadMachineKey(QStringLiteral("Hardware\\DeviceMap\\Touch"), QStringLiteral("DriverName"),
                                           driver)) {
        // This name is looked for when the registry value is empty or no text. The file may exist
        // under the name as given or in the system folder.
        QString name = QStringLiteral("touch.dll");
        if (driver.type() == QVariant::String && !driver.toString().isEmpty())
            name = driver.toString();
        touchScreen = QFileInfo::exists(name);
        if (!touchScreen)
            touchScreen = QFileInfo::exists(platform::SpecialFolders()->SystemFolder() + QLatin1Char('/') + name);
    }
    if (ISettingEntryPtr entry = Settings::GetSettingEntry(kGroup, ISettings::EntrySystem)) {
        const int touch = entry->IntValue(QStringLiteral("TouchScreen"), 0);
        // The setting overrules the detection: 0 leaves it, 1 means present, and other values mean
        // absent.
        if (touch != 0)
            touchScreen = touch == 1;
        const int keys = entry->IntValue(QStringLiteral("Keyboard"), 0);
        if (keys != 0)
            keyboard = keys == 1;
        useSystemKeyboard = entry->BoolValue(QStringLiteral("UseSystemKeyboard"), false);
    }
}

boost::shared_ptr<InputDevices> InputDevices::Instance()
{
    boost::shared_ptr<InputDevices>& slot = Slot();
    if (!slot)
        slot.reset(new InputDevices);
    return slot;
}

void InputDevices::ResetForTests()
{
    Slot().reset();
    Suppressed() = false;
}

bool InputDevices::HasTouchScreen()
{
    return Instance()->touchScreen;
}

bool InputDevices::HasKeyboard()
{
    return Instance()->keyboard;
}

bool InputDevices::IsKeyNavigation()
{
    auto self = Instance();
    return self->keyNavigation || !self->touchScreen;
}

void InputDevices::SetKeyNavigation(bool on)
{
    Instance()->keyNavigation = on;
}

bool InputDevices::UseSystemKeyboard()
{
    return Instance()->useSystemKeyboard;
}

void InputDevices::SetUseSystemKeyboard(bool use)
{
    auto self = Instance();
    // An unchanged value is not written to the machine-wide settings again.
    if (self->useSystemKeyboard == use)
        return;
    self->useSystemKeyboard = use;
    if (ISettingEntryPtr entry = Settings::GetSettingEntry(kGroup, ISettings::EntrySystem))
        entry->SetBool(QStringLiteral("UseSystemKeyboard"), use);
}

void InputDevices::ShowSystemKeyboard()
{
    auto self = Instance();
    // While suppressed, the panel is not marked as shown either, so a later hide leaves it alone.
    if (Suppressed())
        return;
    self->inputPanelShown = true;
    InputPanel::Get().Show();
}

bool InputDevices::IsInputPanelOn()
{
    Instance();
    bool visible = false;
    if (InputPanel::Get().QueryVisible(visible))
        return visible;
    return true; // the state is unknown: take the panel as shown
}

void InputDevices::HideSystemKeyboard()
{
    auto self = Instance();
    // Hides only a panel that was opened through this class; an unknown state counts as visible,
    // so hiding is still tried then.
    if (IsInputPanelOn() && self->inputPanelShown)
        InputPanel::Get().Hide();
    self->inputPanelShown = false;
}

void InputDevices::SetSystemKeyboardSuppressed(bool suppressed)
{
    Instance();
    // Lifting the suppression does not bring the panel back.
    Suppressed() = suppressed;
    if (suppressed)
        HideSystemKeyboard();
}

} // namespace Core
