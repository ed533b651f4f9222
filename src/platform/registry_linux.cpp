/*
 * Keeps the registry as INI files below one root folder: machine/Device.ini for device keys,
 * user/Keys.ini for user keys, and per-program files in both folders for the settings objects it
 * hands out. Key paths become QSettings groups, and each call on a device or user key opens a
 * QSettings of its own, which it syncs after a change. Values that cannot be decoded are dropped
 * from a file before QSettings opens it. The search paths of QSettings belong to the whole
 * process, so they are set under one mutex, which OpenSettings keeps until its object exists.
 */
#include "platform/registry.h"

#include "platform/home_dir.h"
#include "unicore/stored_variant.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QMutex>
#include <QMutexLocker>

namespace platform {
namespace {

// An empty key is kept as a group holding only this marker value.
const QString& KeyMarker()
{
    static const QString marker = QStringLiteral("__key__");
    return marker;
}

// QSettings nests groups at '/', so both separators must lead to the same group:
// "Hardware\DeviceMap\Touch" becomes "Hardware/DeviceMap/Touch".
QString KeyGroup(const QString& keyPath)
{
    QString g = keyPath;
    g.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return g;
}

// Where QSettings looks for its scopes is one setting of the process: a store
// points it at its own folders when it is used (settings objects opened from
// another store keep their files).
QMutex& ScopePathLock()
{
    static QMutex mutex;
    return mutex;
}

// The toolkit decodes a typed value of an INI file without bounds: a file
// holding one that cannot be decoded loses that line (logged) before the
// toolkit reads it, so that no stored file can stop the program.
void DropUndecodableValues(const QString& path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    QByteArray data = file.readAll();
    file.close();
    QStringList skipped;
    // On false the file stays as it is, so opening a store does not rewrite its files each time.
    if (!unicore::DropUndecodableIniValues(data, skipped))
        return;
    for (const QString& key : skipped)
        qWarning("Registry: the value of \"%s\" in %s cannot be decoded and is skipped", qUtf8Printable(key),
                 qUtf8Printable(path));
    // QSaveFile replaces the file only in commit(), so a failed write leaves the old content in
    // place. The failure is logged and the caller goes on to open the file.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit())
        qWarning("Registry: %s cannot be written", qUtf8Printable(path));
}

class FileRegistry : public IRegistry {
public:
    explicit FileRegistry(const QString& root) : root_(QDir::cleanPath(QDir::fromNativeSeparators(root))) {}

    QString RootFolder() const override
    {
        // Asking for the folder also creates its machine and user folders and points QSettings at
        // them.
        ApplyPaths();
        return root_;
    }

    std::unique_ptr<QSettings> OpenSettings(RegistryScope scope, const QString& organization,
                                            const QString& application) override
    {
        // Held until the return: the QSettings constructor takes its folders from the process-wide
        // paths, and another store could change them between the two steps.
        QMutexLocker lock(&ScopePathLock());
        ApplyPathsLocked();
        // The files the settings object reads: the application's and the
        // organization's, of the scope and (for the user scope) the machine's.
        QStringList folders{MachineFolder()};
        if (scope == RegistryScope::User)
            folders.prepend(UserFolder());
        for (const QString& folder : folders) {
            if (!application.isEmpty())
                DropUndecodableValues(folder + QLatin1Char('/') + organization + QLatin1Char('/') + application +
                                      QStringLiteral(".ini"));
            DropUndecodableValues(folder + QLatin1Char('/') + organization + QStringLiteral(".ini"));
        }
        // Built only after the loop above, since the object must not load a file before its
        // undecodable values are gone. SystemScope leads to the machine folder and UserScope to
        // the user folder; QSettings itself falls back from user to system.
        auto settings = std::make_unique<QSettings>(QSettings::IniFormat,
                                                    scope == RegistryScope::Machine ? QSettings::SystemScope
                                                                                    : QSettings::UserScope,
                                                    organization, application);
        settings->setAtomicSyncRequired(true);
        return settings;
    }

    // Must name the files in the order in which QSettings searches them. For the user scope,
    // organisation "Org" and application "App" the list is user/Org/App.ini, user/Org.ini,
    // machine/Org/App.ini, machine/Org.ini; the machine scope gives the last two, and an empty
    // application leaves out the App.ini entries.
    QStringList SettingsFiles(RegistryScope scope, const QString& organization,
                              const QString& application) const override
    {
        // An object without an organisation reads no file of ours.
        if (organization.isEmpty())
            return QStringList();
        QStringList folders{MachineFolder()};
        if (scope == RegistryScope::User)
            folders.prepend(UserFolder());
        QStringList files;
        for (const QString& folder : folders) {
            if (!application.isEmpty())
                files.append(folder + QLatin1Char('/') + organization + QLatin1Char('/') + application +
                             QStringLiteral(".ini"));
            files.append(folder + QLatin1Char('/') + organization + QStringLiteral(".ini"));
        }
        return files;
    }

    bool ReadMachineKey(const QString& keyPath, const QString& valueName, QVariant& value) override
    {
        QSettings device(CheckedDeviceFile(), QSettings::IniFormat);
        const QString group = KeyGroup(keyPath);
        // Reset before the look-up, so that a caller's earlier content cannot pass for a stored
        // value when the key or the value is missing.
        value = QVariant();
        // A key exists when it holds a value or a sub-key, or was created empty.
        device.beginGroup(group);
        const bool exists = !device.childKeys().isEmpty() || !device.childGroups().isEmpty();
        if (exists && !valueName.isEmpty())
            value = device.value(valueName);
        device.endGroup();
        return exists;
    }

    bool WriteMachineKey(const QString& keyPath, const QString& valueName, const QVariant& value) override
    {
        QSettings device(CheckedDeviceFile(), QSettings::IniFormat);
        device.setAtomicSyncRequired(true);
        device.beginGroup(KeyGroup(keyPath));
        // QSettings needs a name for every entry, so the unnamed value of a key is kept as
        // "Default" and shares that entry with a value really called so.
        device.setValue(valueName.isEmpty() ? QStringLiteral("Default") : valueName, value);
        device.endGroup();
        // setValue() changes only the object in memory. The file is written here, so status() can
        // tell of a write error only after this call.
        device.sync();
        return device.status() == QSettings::NoError;
    }

    void RemoveMachineKey(const QString& keyPath) override
    {
        QSettings device(CheckedDeviceFile(), QSettings::IniFormat);
        device.setAtomicSyncRequired(true);
        // Removing a group takes its values, its sub-keys and the marker of an empty key with it.
        device.remove(KeyGroup(keyPath));
        device.sync();
    }

    bool UserKeyExists(const QString& keyPath) override
    {
        QSettings keys(CheckedUserKeysFile(), QSettings::IniFormat);
        keys.beginGroup(KeyGroup(keyPath));
        // childKeys() includes the marker that CreateUserKey writes, so a key without values of
        // its own still exists.
        return !keys.childKeys().isEmpty() || !keys.childGroups().isEmpty();
    }

    bool WriteUserString(const QString& keyPath, const QString& valueName, const QString& text) override
    {
        QSettings keys(CheckedUserKeysFile(), QSettings::IniFormat);
        keys.setAtomicSyncRequired(true);
        keys.beginGroup(KeyGroup(keyPath));
        keys.setValue(valueName.isEmpty() ? QStringLiteral("Default") : valueName, text);
        keys.endGroup();
        keys.sync();
        return keys.status() == QSettings::NoError;
    }

    bool ReadUserString(const QString& keyPath, const QString& valueName, QString& text) override
    {
        QSettings keys(CheckedUserKeysFile(), QSettings::IniFormat);
        keys.beginGroup(KeyGroup(keyPath));
        const QString name = valueName.isEmpty() ? QStringLiteral("Default") : valueName;
        // Asked first because a missing value and a stored empty text would otherwise look the
        // same. When the name is missing, `text` keeps what the caller had in it.
        if (!keys.contains(name))
            return false;
        text = keys.value(name).toString();
        return true;
    }

    bool CreateUserKey(const QString& keyPath) override
    {
        QSettings keys(CheckedUserKeysFile(), QSettings::IniFormat);
        keys.setAtomicSyncRequired(true);
        keys.beginGroup(KeyGroup(keyPath));
        // QSettings has no empty groups: without an entry the key would not be stored at all. On a
        // key that exists already, the other values stay.
        keys.setValue(KeyMarker(), true);
        keys.endGroup();
        keys.sync();
        return keys.status() == QSettings::NoError;
    }

    void RemoveUserKey(const QString& keyPath) override
    {
        QSettings keys(CheckedUserKeysFile(), QSettings::IniFormat);
        keys.setAtomicSyncRequired(true);
        keys.remove(KeyGroup(keyPath));
        keys.sync();
    }

private:
    // Called under ScopePathLock().
    void ApplyPathsLocked() const
    {
        QDir().mkpath(MachineFolder());
        QDir().mkpath(UserFolder());
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, MachineFolder());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, UserFolder());
    }
    // For callers that do not hold the lock. QMutex is not recursive, so OpenSettings, which holds
    // it, has to call ApplyPathsLocked() directly or it would wait for itself.
    void ApplyPaths() const
    {
        QMutexLocker lock(&ScopePathLock());
        ApplyPathsLocked();
    }

    QString MachineFolder() const { return root_ + QStringLiteral("/machine"); }
    QString UserFolder() const { return root_ + QStringLiteral("/user"); }
    QString DeviceFile() const
    {
        ApplyPaths();
        return MachineFolder() + QStringLiteral("/Device.ini");
    }
    QString UserKeysFile() const
    {
        ApplyPaths();
        return UserFolder() + QStringLiteral("/Keys.ini");
    }

    // The way to the device file for every device key method. DeviceFile() comes first because it
    // creates the folder, and it has released the lock before the file is examined.
    QString CheckedDeviceFile() const
    {
        const QString path = DeviceFile();
        DropUndecodableValues(path);
        return path;
    }
    QString CheckedUserKeysFile() const
    {
        const QString path = UserKeysFile();
        DropUndecodableValues(path);
        return path;
    }

    const QString root_;
};

std::shared_ptr<IRegistry> MakeSystemRegistry()
{
    // Without a home folder the store goes below the current folder of the process at the time of
    // this call.
    const QString home = HomeDir()->DefaultHomeDir();
    return MakeFileRegistry(QDir::fromNativeSeparators(home.isEmpty() ? QDir::currentPath() : home)
                            + QStringLiteral("/Registry"));
}

ServiceSlot<IRegistry>& Slot()
{
    // Never deleted, so the slot can still be used while static objects are destroyed at exit.
    static ServiceSlot<IRegistry>* const slot = new ServiceSlot<IRegistry>(&MakeSystemRegistry);
    return *slot;
}

} // namespace

// The names are read at each call, so the application object's organisation and application names
// must be set before the first use; a later change leads to another key.
std::unique_ptr<QSettings> IRegistry::OpenApplicationSettings(RegistryScope scope)
{
    return OpenSettings(scope, QCoreApplication::organizationName(), QCoreApplication::applicationName());
}

QStringList IRegistry::SettingsFiles(RegistryScope, const QString&, const QString&) const
{
    return QStringList();
}

QStringList IRegistry::ApplicationSettingsFiles(RegistryScope scope) const
{
    return SettingsFiles(scope, QCoreApplication::organizationName(), QCoreApplication::applicationName());
}

std::shared_ptr<IRegistry> Registry()
{
    return Slot().Get();
}

std::shared_ptr<IRegistry> InstallRegistry(std::shared_ptr<IRegistry> registry)
{
    return Slot().Install(std::move(registry));
}

std::shared_ptr<IRegistry> MakeFileRegistry(const QString& rootFolder)
{
    return std::make_shared<FileRegistry>(rootFolder);
}

} // namespace platform
