#pragma once
// A settings component for tests that knows no folders and serves no
// entries; a test derives from it and answers what it serves. Beside it, one
// that serves a theme tree's keys as the entries of chosen kinds.
#include "System/ComponentBase.h"
#include "core/ISettings.h"
#include "core/Theme.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace testkit {

class SettingsStub : public System::NVComponentBase, public Core::ISettings {
public:
    explicit SettingsStub(const std::string& name = "settings") : System::NVComponentBase(name) {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Core::ISettings>(this);
    }
    void Activate() override {}
    QString GetHomeDir() override { return QString(); }
    QString GetTempDir() override { return QString(); }
    QString GetCityDir() override { return QString(); }
    QString GetUser() override { return QString(); }
    void SetHomeDir(QString) override {}
    void SetTempDir(QString) override {}
    void SetCityDir(QString) override {}
    quint64 GetFreeSpace(QString) override { return 0; }
    Core::ISettingEntryPtr GetSettingEntry(QString, int) override { return Core::ISettingEntryPtr(); }
};

// Opens a group of the theme tree for the entries of the given kinds (for
// example the theme's own, or the machine-wide values) and none for others.
class ThemeEntrySettings : public SettingsStub {
public:
    ThemeEntrySettings(const Core::ThemePtr& theme, std::initializer_list<int> kinds,
                       const std::string& name = "settings")
        : SettingsStub(name), theme_(theme), kinds_(kinds)
    {
    }
    Core::ISettingEntryPtr GetSettingEntry(QString group, int kind) override
    {
        ++requests;
        if (std::find(kinds_.begin(), kinds_.end(), kind) == kinds_.end())
            return Core::ISettingEntryPtr();
        return Core::ISettingEntryPtr(new Core::ThemeIniEntry(theme_, group));
    }

    int requests = 0; // calls of GetSettingEntry

private:
    Core::ThemePtr theme_;
    std::vector<int> kinds_;
};

} // namespace testkit
