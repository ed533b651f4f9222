// The settings component of the "Core" module ("settings").
#pragma once

#include "System/ComponentBase.h"
#include "core/ISettings.h"
#include "core/Theme.h"

#include <QSettings>

#include <boost/shared_ptr.hpp>

namespace Core {

class Settings : public System::NVComponentBase, public ISettings
{
public:
    Settings();
    ~Settings() override;

    // Component hooks: the register hook declares ISettings and loads the theme.
    void Initialize() override;
    void Activate() override {}

    QString GetHomeDir() override;
    QString GetTempDir() override;
    QString GetCityDir() override;
    QString GetUser() override;
    void SetHomeDir(QString path) override;
    void SetTempDir(QString path) override;
    void SetCityDir(QString path) override;
    quint64 GetFreeSpace(QString path) override;
    ISettingEntryPtr GetSettingEntry(QString group, int kind) override;

    // Resolves ISettings and forwards; empty when no settings component is registered.
    static ISettingEntryPtr GetSettingEntry(const QString& group, ISettings::EntryKind kind);
    // The default home folder: the program's folder in the user's data
    // location, created when missing.
    static QString GetDefaultHomeDir();

    ThemePtr GetTheme() const { return theme; }

private:
    ISettingEntryPtr UserEntry();

    ThemePtr theme;
    QSettings::Format format;
    boost::shared_ptr<QString> tempDir;
};

} // namespace Core
