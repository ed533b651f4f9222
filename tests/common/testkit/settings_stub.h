#pragma once
// A settings component for tests that knows no folders and serves no
// entries; a test derives from it and answers what it serves.
#include "System/ComponentBase.h"
#include "core/ISettings.h"

#include <string>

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

} // namespace testkit
