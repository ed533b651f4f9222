// The settings store of the program, grouped per module.
#pragma once

#include "core/ISettingEntry.h"

#include <QString>
#include <QtGlobal>

namespace Core {

class ISettings
{
public:
    enum EntryKind {
        EntrySystem = 0,   // machine-wide registry values
        EntryUser = 1,     // per-user registry values (read falls back to machine-wide)
        EntryCity = 2,     // per user and per city
        EntryTheme = 3,    // read-only, "Theme.conf"
        EntryKeyboard = 4, // read-only, "Keyboard.conf"
    };

    virtual ~ISettings() {}
    virtual QString GetHomeDir() = 0;
    virtual QString GetTempDir() = 0;
    virtual QString GetCityDir() = 0;
    virtual QString GetUser() = 0;
    virtual void SetHomeDir(QString path) = 0;
    virtual void SetTempDir(QString path) = 0;
    virtual void SetCityDir(QString path) = 0;
    virtual quint64 GetFreeSpace(QString path) = 0;
    virtual ISettingEntryPtr GetSettingEntry(QString group, int kind) = 0;
};

} // namespace Core
