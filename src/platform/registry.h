#pragma once
// The registry of the handheld as a file-backed store with a machine scope
// and a user scope, both kept in one folder and both writable by the user.
// Reads in the user scope fall back to the machine scope when the user scope
// lacks a key. Every file is replaced atomically (written to a temporary file
// and renamed), so a crash never leaves a half-written store.
//
// The system's store lives in "Registry" of the default home folder
// (platform/home_dir.h); a test installs one in a temporary folder.
#include "platform/service.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace platform {

enum class RegistryScope { Machine, User };

class IRegistry {
public:
    virtual ~IRegistry() = default;

    // The folder holding the store files.
    virtual QString RootFolder() const = 0;

    // A program's key (Software, organisation, application): a new settings
    // object of the scope; the handheld toolkit's native settings store.
    // Writes reach the file on sync().
    virtual std::unique_ptr<QSettings> OpenSettings(RegistryScope scope, const QString& organization,
                                                    const QString& application) = 0;
    // The application's own key, named after the application object's
    // organisation and application names.
    std::unique_ptr<QSettings> OpenApplicationSettings(RegistryScope scope);
    // The files that a settings object of OpenSettings reads, in the order in
    // which it looks a key up: the scope's own before the machine's, the
    // application's before the organisation's. Empty when the store cannot
    // name them (a reader then asks the settings object itself).
    virtual QStringList SettingsFiles(RegistryScope scope, const QString& organization,
                                      const QString& application) const;
    QStringList ApplicationSettingsFiles(RegistryScope scope) const;

    // A device key of the machine scope such as "Hardware\DeviceMap\Touch".
    // False when the key does not exist; `value` is invalid when the key
    // exists but has no such value.
    virtual bool ReadMachineKey(const QString& keyPath, const QString& valueName, QVariant& value) = 0;
    // Creates or removes device keys (set-up of a device, tests).
    virtual bool WriteMachineKey(const QString& keyPath, const QString& valueName, const QVariant& value) = 0;
    virtual void RemoveMachineKey(const QString& keyPath) = 0;

    // Keys of the user scope outside the application's own key, such as a
    // device vendor's "Software/Vendor/Feature" (either separator).
    // UserKeyExists is false when the key does not exist; WriteUserString
    // creates the key when missing and sets one string value in it, answering
    // whether the store was written.
    virtual bool UserKeyExists(const QString& keyPath) = 0;
    virtual bool WriteUserString(const QString& keyPath, const QString& valueName, const QString& text) = 0;
    // Reads one string value of a user key; false when the key or value is missing.
    virtual bool ReadUserString(const QString& keyPath, const QString& valueName, QString& text) = 0;
    // Creates an empty user key (set-up of a device, tests) or removes one.
    virtual bool CreateUserKey(const QString& keyPath) = 0;
    virtual void RemoveUserKey(const QString& keyPath) = 0;
};

std::shared_ptr<IRegistry> Registry();
std::shared_ptr<IRegistry> InstallRegistry(std::shared_ptr<IRegistry> registry);
using ScopedRegistry = ScopedService<IRegistry, InstallRegistry>;

// The file-backed store kept in a given folder (created on first use).
// Settings objects opened from it keep their files whatever is installed later.
std::shared_ptr<IRegistry> MakeFileRegistry(const QString& rootFolder);

} // namespace platform
