#pragma once
// The registry of the handheld as a file-backed store with a machine scope
// and a user scope, both kept in the program's folder of the user and both
// writable by the user. Reads in the user scope fall back to the machine
// scope when the user scope lacks a key. Every file is replaced atomically
// (written to a temporary file and renamed), so a crash never leaves a
// half-written store.
#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

namespace platform {
namespace registry {

enum class Scope { Machine, User };

// The folder holding the store files; by default "Registry" in the default
// home folder. Tests point it at a temporary folder. Settings objects opened
// before a change keep their files.
QString RootFolder();
void SetRootFolder(const QString& folder);

// The application's own key (Software, organisation, application): a new
// settings object of the scope, named after the application object's
// organisation and application names. Writes reach the file on sync().
std::unique_ptr<QSettings> OpenApplicationSettings(Scope scope);

// A device key of the machine scope such as "Hardware\DeviceMap\Touch".
// False when the key does not exist; `value` is invalid when the key exists
// but has no such value.
bool ReadMachineKey(const QString& keyPath, const QString& valueName, QVariant& value);
// Creates or removes device keys (set-up of a device, tests).
bool WriteMachineKey(const QString& keyPath, const QString& valueName, const QVariant& value);
void RemoveMachineKey(const QString& keyPath);

// Keys of the user scope outside the application's own key, such as a device
// vendor's "Software/Vendor/Feature" (either separator). UserKeyExists is false when the key
// does not exist; WriteUserString creates the key when missing and sets one
// string value in it, answering whether the store was written.
bool UserKeyExists(const QString& keyPath);
bool WriteUserString(const QString& keyPath, const QString& valueName, const QString& text);
// Reads one string value of a user key; false when the key or value is missing.
bool ReadUserString(const QString& keyPath, const QString& valueName, QString& text);
// Creates an empty user key (set-up of a device, tests) or removes one.
bool CreateUserKey(const QString& keyPath);
void RemoveUserKey(const QString& keyPath);

} // namespace registry
} // namespace platform
