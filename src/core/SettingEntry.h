// A setting entry over the platform registry.
#pragma once

#include "core/ISettingEntry.h"

#include <QSettings>

#include <memory>

namespace Core {

class SettingEntry : public ISettingEntry
{
public:
    // Takes ownership of the settings object; enters `prefix` (which ends in
    // "/" when not empty) as a group. `files` are the INI files the object
    // reads, in its look-up order (see platform::IRegistry::SettingsFiles);
    // with them, ChildGroupValues reads the files itself and gives the values
    // as the files hold them. (A settings object keeps a value that this
    // process wrote as it was given: a number written here reads back from
    // the files as its text, as it does after a restart.)
    SettingEntry(std::unique_ptr<QSettings> settings, const QString& prefix, const QStringList& files = QStringList());
    ~SettingEntry() override;

    void BeginGroup(QString name) override;
    void EndGroup() override;
    QStringList ChildGroups() override;
    QStringList AllKeys() override;
    QStringList ChildKeys() override;
    bool SetValue(QString key, const QVariant& value) override;
    bool SetBool(QString key, bool value) override;
    bool SetDouble(QString key, double value) override;
    bool SetInt(QString key, int value) override;
    bool SetString(QString key, QString value) override;
    bool SetScrambledString(QString key, QString value) override;
    QVariant Value(QString key, const QVariant& defaultValue = QVariant(), bool* exists = nullptr) override;
    QString StringValue(QString key, QString defaultValue = QString(), bool* exists = nullptr) override;
    QString ScrambledStringValue(QString key, QString defaultValue = QString(), bool* exists = nullptr) override;
    int IntValue(QString key, int defaultValue = 0, bool* exists = nullptr) override;
    double DoubleValue(QString key, double defaultValue = 0.0, bool* exists = nullptr) override;
    bool BoolValue(QString key, bool defaultValue = false, bool* exists = nullptr) override;
    void Remove(QString key) override;
    bool Contains(QString key) override;
    void Clear() override;
    bool ReplaceGroup(const QString& group, const std::vector<std::pair<QString, QVariant>>& values) override;
    std::vector<std::pair<QString, QVariant>> ChildGroupValues(const QString& valueName) override;

    // The byte-wise scrambling of SetScrambledString (its own inverse).
    static QString Scramble(const QString& text);

private:
    std::unique_ptr<QSettings> settings;
    QString prefix;
    QStringList files;
};

} // namespace Core
