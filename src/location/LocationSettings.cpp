/*
 * Reads and writes the values of one settings group, looking the entry up anew on each call.
 * Readers can choose the kind of entry, but writers use the user entry, so a value read with
 * another kind need not be the one written here. Writers return false if there is no entry.
 */
#include "location/LocationSettings.h"

#include "System/LocationInterfaces.h"
#include "core/Settings.h"

namespace Location {
namespace location_settings_detail {

// The kind is cast without a check, so callers must pass a value of EntryKind.
Core::ISettingEntryPtr Entry(int kind)
{
    return Core::Settings::GetSettingEntry(QStringLiteral("LocationService"), Core::ISettings::EntryKind(kind));
}

} // namespace location_settings_detail

using location_settings_detail::Entry;

bool GetAutoTuneMode(bool defaultValue, int kind)
{
    Core::ISettingEntryPtr entry = Entry(kind);
    return entry ? entry->BoolValue(QStringLiteral("AutoTuneMode"), defaultValue) : defaultValue;
}

bool SetAutoTuneMode(bool value)
{
    Core::ISettingEntryPtr entry = Entry(Core::ISettings::EntryUser);
    return entry && entry->SetBool(QStringLiteral("AutoTuneMode"), value);
}

QString GetComPortName(const QString& defaultValue, int kind, bool* stored)
{
    const QString fallback = defaultValue.isEmpty() ? QStringLiteral("COM0") : defaultValue;
    // Cleared first, so the caller gets false even when there is no entry to ask.
    if (stored)
        *stored = false;
    Core::ISettingEntryPtr entry = Entry(kind);
    return entry ? entry->StringValue(QStringLiteral("ComPortName"), fallback, stored) : fallback;
}

bool SetComPortName(const QString& value)
{
    Core::ISettingEntryPtr entry = Entry(Core::ISettings::EntryUser);
    return entry && entry->SetString(QStringLiteral("ComPortName"), value);
}

int GetComPortSpeed(int defaultValue, int kind)
{
    const int fallback = defaultValue == 0 ? 4800 : defaultValue;
    Core::ISettingEntryPtr entry = Entry(kind);
    return entry ? entry->IntValue(QStringLiteral("ComPortSpeed"), fallback) : fallback;
}

bool SetComPortSpeed(int value)
{
    Core::ISettingEntryPtr entry = Entry(Core::ISettings::EntryUser);
    return entry && entry->SetInt(QStringLiteral("ComPortSpeed"), value);
}

// The cast cuts the fraction: 2.9 gives 2 and 0.5 gives 0. With a limit of 0 LocationService keeps
// the course at any speed that is not negative.
int GetMinSpeed(int kind)
{
    const double fallback = GetLocationParams().defaultMinSpeed;
    Core::ISettingEntryPtr entry = Entry(kind);
    return int(entry ? entry->DoubleValue(QStringLiteral("MinSpeed"), fallback) : fallback);
}

QString GetLocationProvider(const QString& defaultValue, int kind)
{
    Core::ISettingEntryPtr entry = Entry(kind);
    return entry ? entry->StringValue(QStringLiteral("LocationProvider"), defaultValue) : defaultValue;
}

// The provider's name is itself the key, so it must differ from the group's other keys, such as
// "MinSpeed", and renaming a provider loses its flag.
bool GetServiceEnabled(const QString& name, bool defaultValue, int kind)
{
    Core::ISettingEntryPtr entry = Entry(kind);
    return entry ? entry->BoolValue(name, defaultValue) : defaultValue;
}

bool SetServiceEnabled(const QString& name, bool value)
{
    Core::ISettingEntryPtr entry = Entry(Core::ISettings::EntryUser);
    return entry && entry->SetBool(name, value);
}

} // namespace Location
