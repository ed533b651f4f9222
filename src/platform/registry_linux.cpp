#include "platform/registry.h"

#include "platform/home_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>

namespace platform {
namespace registry {
namespace {

QMutex& Lock()
{
    static QMutex mutex;
    return mutex;
}

QString& Root()
{
    static QString root;
    return root;
}

bool& PathsSet()
{
    static bool set = false;
    return set;
}

// Points QSettings' INI scopes at our folders; called under Lock().
void ApplyPaths(const QString& root)
{
    QDir().mkpath(root + QStringLiteral("/machine"));
    QDir().mkpath(root + QStringLiteral("/user"));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, root + QStringLiteral("/machine"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root + QStringLiteral("/user"));
    PathsSet() = true;
}

QString CurrentRoot()
{
    QMutexLocker lock(&Lock());
    if (Root().isEmpty()) {
        const QString home = DefaultHomeDir();
        Root() = QDir::cleanPath(QDir::fromNativeSeparators(home.isEmpty() ? QDir::currentPath() : home)
                                 + QStringLiteral("/Registry"));
    }
    if (!PathsSet())
        ApplyPaths(Root());
    return Root();
}

QString DeviceFile()
{
    return CurrentRoot() + QStringLiteral("/machine/Device.ini");
}

QString UserKeysFile()
{
    return CurrentRoot() + QStringLiteral("/user/Keys.ini");
}

// An empty key is kept as a group holding only this marker value.
const QString& KeyMarker()
{
    static const QString marker = QStringLiteral("__key__");
    return marker;
}

QString KeyGroup(const QString& keyPath)
{
    QString g = keyPath;
    g.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return g;
}

} // namespace

QString RootFolder()
{
    return CurrentRoot();
}

void SetRootFolder(const QString& folder)
{
    QMutexLocker lock(&Lock());
    Root() = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    ApplyPaths(Root());
}

std::unique_ptr<QSettings> OpenApplicationSettings(Scope scope)
{
    CurrentRoot();
    auto settings = std::make_unique<QSettings>(QSettings::IniFormat,
                                                scope == Scope::Machine ? QSettings::SystemScope : QSettings::UserScope,
                                                QCoreApplication::organizationName(), QCoreApplication::applicationName());
    settings->setAtomicSyncRequired(true);
    return settings;
}

bool ReadMachineKey(const QString& keyPath, const QString& valueName, QVariant& value)
{
    QSettings device(DeviceFile(), QSettings::IniFormat);
    const QString group = KeyGroup(keyPath);
    value = QVariant();
    // A key exists when it holds a value or a sub-key, or was created empty.
    device.beginGroup(group);
    const bool exists = !device.childKeys().isEmpty() || !device.childGroups().isEmpty();
    if (exists && !valueName.isEmpty())
        value = device.value(valueName);
    device.endGroup();
    return exists;
}

bool WriteMachineKey(const QString& keyPath, const QString& valueName, const QVariant& value)
{
    QSettings device(DeviceFile(), QSettings::IniFormat);
    device.setAtomicSyncRequired(true);
    device.beginGroup(KeyGroup(keyPath));
    device.setValue(valueName.isEmpty() ? QStringLiteral("Default") : valueName, value);
    device.endGroup();
    device.sync();
    return device.status() == QSettings::NoError;
}

void RemoveMachineKey(const QString& keyPath)
{
    QSettings device(DeviceFile(), QSettings::IniFormat);
    device.setAtomicSyncRequired(true);
    device.remove(KeyGroup(keyPath));
    device.sync();
}

bool UserKeyExists(const QString& keyPath)
{
    QSettings keys(UserKeysFile(), QSettings::IniFormat);
    keys.beginGroup(KeyGroup(keyPath));
    return !keys.childKeys().isEmpty() || !keys.childGroups().isEmpty();
}

bool WriteUserString(const QString& keyPath, const QString& valueName, const QString& text)
{
    QSettings keys(UserKeysFile(), QSettings::IniFormat);
    keys.setAtomicSyncRequired(true);
    keys.beginGroup(KeyGroup(keyPath));
    keys.setValue(valueName.isEmpty() ? QStringLiteral("Default") : valueName, text);
    keys.endGroup();
    keys.sync();
    return keys.status() == QSettings::NoError;
}

bool ReadUserString(const QString& keyPath, const QString& valueName, QString& text)
{
    QSettings keys(UserKeysFile(), QSettings::IniFormat);
    keys.beginGroup(KeyGroup(keyPath));
    const QString name = valueName.isEmpty() ? QStringLiteral("Default") : valueName;
    if (!keys.contains(name))
        return false;
    text = keys.value(name).toString();
    return true;
}

bool CreateUserKey(const QString& keyPath)
{
    QSettings keys(UserKeysFile(), QSettings::IniFormat);
    keys.setAtomicSyncRequired(true);
    keys.beginGroup(KeyGroup(keyPath));
    keys.setValue(KeyMarker(), true);
    keys.endGroup();
    keys.sync();
    return keys.status() == QSettings::NoError;
}

void RemoveUserKey(const QString& keyPath)
{
    QSettings keys(UserKeysFile(), QSettings::IniFormat);
    keys.setAtomicSyncRequired(true);
    keys.remove(KeyGroup(keyPath));
    keys.sync();
}

} // namespace registry
} // namespace platform
