/*
 * Works out the program's home, temp and city folders and its user id, and hands out setting
 * entries over the platform registry or over theme and keyboard configuration files. The folder
 * and id lookups read the user-scope "Core" group through UserEntry and have fallbacks for when
 * nothing usable is stored there. Initialize must run before theme entries are asked for, since it
 * loads the theme they share, and it registers the interface that the static GetSettingEntry
 * resolves. The temp folder is worked out once and kept until SetTempDir drops it.
 */
#include "core/Settings.h"

#include "System/ResourcePath.h"
#include "core/IDataFile.h"
#include "core/SettingEntry.h"
#include "core/SettingsFormat.h"
#include "platform/disk_space.h"
#include "platform/home_dir.h"
#include "platform/registry.h"
#include "platform/special_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QTextCodec>

#include <cstdlib>

namespace Core {
namespace {

const QString kCore = QStringLiteral("Core");

QString Native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// A relative path is resolved against the process's current folder, so callers must not pass an
// empty one.
QString AbsoluteNative(const QString& path)
{
    return Native(QFileInfo(path).absoluteFilePath());
}

bool FolderExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// The first storage card, or empty.
QString StorageCard()
{
    const QStringList cards = platform::SpecialFolders()->StorageCards();
    return cards.isEmpty() ? QString() : cards.first();
}

} // namespace

Settings::Settings() : System::NVComponentBase("settings"), format(SettingsFormat::Register()) {}

Settings::~Settings()
{
    tempDir.reset();
    theme.reset();
}

void Settings::Initialize()
{
    RegisterComponent();
    RegisterInterface<ISettings>(this);
    const QString path = System::GetResourcePath(QStringLiteral(":/") + SizeClassName + QStringLiteral("/TarnMobile/Theme.conf"));
    theme.reset(new Theme(path, format, QTextCodec::codecForName("UTF-8")));
    Theme::SetCurrent(theme);
}

ISettingEntryPtr Settings::UserEntry()
{
    // The cast to int selects the member overload; with the plain enum value the static one would
    // be chosen and would go through the registered component instead of this object.
    return GetSettingEntry(kCore, static_cast<int>(EntryUser));
}

QString Settings::GetDefaultHomeDir()
{
    QString home = platform::HomeDir()->DefaultHomeDir();
    if (home.isEmpty()) {
        // Without a data location the program's folder goes below the
        // user's home folder, never into the process's current folder.
        home = QDir::homePath() + QStringLiteral("/KeloMobile");
        QDir().mkpath(home);
    }
    return AbsoluteNative(home);
}

QString Settings::GetHomeDir()
{
    if (ISettingEntryPtr entry = UserEntry()) {
        bool present = false;
        const QString stored = entry->StringValue(QStringLiteral("HomeDir"), QString(), &present);
        // A stored folder that no longer exists is passed over but stays stored, so it counts
        // again once it is back, for instance on a remounted drive.
        if (present && FolderExists(stored))
            return AbsoluteNative(stored);
    }
    return GetDefaultHomeDir();
}

QString Settings::GetTempDir()
{
    if (tempDir)
        return *tempDir;
    QString candidate;
    bool present = false;
    if (ISettingEntryPtr entry = UserEntry())
        candidate = entry->StringValue(QStringLiteral("TempDir"), QString(), &present);
    // Unlike the home folder, a stored temp folder that is missing is kept as the choice and
    // created below.
    if (!present || candidate.isEmpty()) {
        const QString card = StorageCard();
        if (!card.isEmpty())
            candidate = card + QStringLiteral("/KeloMobile/Temp");
        else
            candidate = QDir::fromNativeSeparators(GetHomeDir()) + QStringLiteral("/Temp");
    }
    if (!FolderExists(candidate))
        QDir().mkpath(candidate);
    tempDir.reset(new QString(AbsoluteNative(candidate)));
    return *tempDir;
}

// Tries the stored folder if it exists, then a folder on the first storage card, created if
// needed. Without a card, a stored folder that is missing is still returned, but not created; with
// nothing stored, the home folder serves.
QString Settings::GetCityDir()
{
    bool present = false;
    QString candidate;
    if (ISettingEntryPtr entry = UserEntry()) {
        candidate = entry->StringValue(QStringLiteral("CityDir"), QString(), &present);
        if (present && FolderExists(candidate))
            return candidate;
        // An empty stored text names no folder: it must not turn into the
        // process's current folder.
        if (candidate.isEmpty())
            present = false;
    }
    const QString card = StorageCard();
    if (!card.isEmpty()) {
        candidate = card + QStringLiteral("/KeloMobile");
        if (!FolderExists(candidate))
            QDir(card).mkdir(QStringLiteral("KeloMobile"));
        if (FolderExists(candidate))
            return Native(candidate);
    }
    if (!present)
        return Native(GetHomeDir());
    return Native(candidate);
}

QString Settings::GetUser()
{
    int number = 0;
    if (ISettingEntryPtr entry = UserEntry()) {
        bool present = false;
        number = entry->IntValue(QStringLiteral("User"), 0, &present);
        // The number is drawn once, from 0 to 32767, and stored so that later calls give the same
        // id. If it cannot be stored, 0 is used rather than an id that would change on the next
        // call.
        if (!present) {
            number = std::rand() & 0x7FFF;
            if (!entry->SetInt(QStringLiteral("User"), number))
                number = 0;
        }
    }
    // Eight hex digits padded with zeros: 1000 gives "u000003e8". The cast keeps a negative stored
    // number within eight digits, so -1 gives "uffffffff".
    return QStringLiteral("u%1").arg(static_cast<uint>(number), 8, 16, QLatin1Char('0'));
}

void Settings::SetHomeDir(QString path)
{
    if (ISettingEntryPtr entry = UserEntry())
        entry->SetString(QStringLiteral("HomeDir"), Native(path));
}

void Settings::SetTempDir(QString path)
{
    // Drops the cached folder so that the next GetTempDir reads the new setting.
    tempDir.reset();
    if (ISettingEntryPtr entry = UserEntry())
        entry->SetString(QStringLiteral("TempDir"), Native(path));
}

void Settings::SetCityDir(QString path)
{
    if (ISettingEntryPtr entry = UserEntry())
        entry->SetString(QStringLiteral("CityDir"), Native(path));
}

quint64 Settings::GetFreeSpace(QString path)
{
    return platform::DiskSpace()->FreeBytes(path);
}

ISettingEntryPtr Settings::GetSettingEntry(QString group, int kind)
{
    if (kind == EntryTheme)
        return ISettingEntryPtr(new ThemeIniEntry(theme, group));
    if (kind == EntryKeyboard) {
        // Loaded on the first keyboard request and then shared by later ones until the process
        // ends.
        static const ThemePtr keyboard(new Theme(
            System::GetResourcePath(QStringLiteral(":/") + SizeClassName + QStringLiteral("/Keyboard/Keyboard.conf")),
            format, QTextCodec::codecForName("UTF-8")));
        return ISettingEntryPtr(new ThemeIniEntry(keyboard, group));
    }
    const platform::RegistryScope scope =
        kind == EntrySystem ? platform::RegistryScope::Machine : platform::RegistryScope::User;
    QString prefix = group;
    if (kind == EntryCity) {
        QString city;
        if (boost::shared_ptr<IDataFile> dataFile = Resolve<IDataFile>())
            city = dataFile->GetCityName();
        // The city name comes from the data file: escaped, it stays one group.
        prefix = EscapeSettingsKey(city);
        if (!group.isEmpty())
            prefix += QLatin1Char('/') + group;
    }
    // SettingEntry expects a non-empty prefix to end in "/": "Core" becomes "Core/", while an
    // empty prefix stays empty and means the top level.
    if (!prefix.isEmpty() && !prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    // The settings object and the file list must come from the same scope, because
    // ChildGroupValues reads those files directly.
    const std::shared_ptr<platform::IRegistry> registry = platform::Registry();
    return ISettingEntryPtr(
        new SettingEntry(registry->OpenApplicationSettings(scope), prefix, registry->ApplicationSettingsFiles(scope)));
}

ISettingEntryPtr Settings::GetSettingEntry(const QString& group, ISettings::EntryKind kind)
{
    boost::shared_ptr<ISettings> settings = Resolve<ISettings>();
    if (!settings)
        return ISettingEntryPtr();
    return settings->GetSettingEntry(group, static_cast<int>(kind));
}

} // namespace Core
