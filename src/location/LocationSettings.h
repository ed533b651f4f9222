#pragma once
// The settings group "LocationService": automatic tuning of the GPS
// receiver, its serial port and speed, one enable flag per location
// provider, the minimum speed and the provider choice. Without a settings
// component readers answer their defaults and writers store nothing.
#include "core/ISettings.h"

#include <QString>

namespace Location {

bool GetAutoTuneMode(bool defaultValue = true, int kind = Core::ISettings::EntryUser);
bool SetAutoTuneMode(bool value);
// An empty default becomes "COM0". stored, when given, tells whether a name
// is stored at all.
QString GetComPortName(const QString& defaultValue = QString(), int kind = Core::ISettings::EntryUser,
                       bool* stored = nullptr);
bool SetComPortName(const QString& value);
// A default of 0 becomes 4800.
int GetComPortSpeed(int defaultValue = 0, int kind = Core::ISettings::EntryUser);
bool SetComPortSpeed(int value);
// The stored km/h truncated to an integer.
int GetMinSpeed(int kind = Core::ISettings::EntryUser);
QString GetLocationProvider(const QString& defaultValue = QString(), int kind = Core::ISettings::EntryUser);
// The enable flag stored under a provider's name ("GPS", "DerEzodu").
bool GetServiceEnabled(const QString& name, bool defaultValue, int kind = Core::ISettings::EntryUser);
bool SetServiceEnabled(const QString& name, bool value);

} // namespace Location
