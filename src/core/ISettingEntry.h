// One settings group opened for reading and writing typed values.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <boost/shared_ptr.hpp>

#include <utility>
#include <vector>

namespace Core {

class ISettingEntry
{
public:
    virtual ~ISettingEntry() {}
    virtual void BeginGroup(QString name) = 0;
    virtual void EndGroup() = 0;
    virtual QStringList ChildGroups() = 0;
    virtual QStringList AllKeys() = 0;
    virtual QStringList ChildKeys() = 0;
    virtual bool SetValue(QString key, const QVariant& value) = 0;
    virtual bool SetBool(QString key, bool value) = 0;
    virtual bool SetDouble(QString key, double value) = 0;
    virtual bool SetInt(QString key, int value) = 0;
    virtual bool SetString(QString key, QString value) = 0;
    virtual bool SetScrambledString(QString key, QString value) = 0;
    virtual QVariant Value(QString key, const QVariant& defaultValue = QVariant(), bool* exists = nullptr) = 0;
    virtual QString StringValue(QString key, QString defaultValue = QString(), bool* exists = nullptr) = 0;
    virtual QString ScrambledStringValue(QString key, QString defaultValue = QString(), bool* exists = nullptr) = 0;
    virtual int IntValue(QString key, int defaultValue = 0, bool* exists = nullptr) = 0;
    virtual double DoubleValue(QString key, double defaultValue = 0.0, bool* exists = nullptr) = 0;
    virtual bool BoolValue(QString key, bool defaultValue = false, bool* exists = nullptr) = 0;
    virtual void Remove(QString key) = 0;
    virtual bool Contains(QString key) = 0;
    virtual void Clear() = 0;
    // Makes the child group `group` of the current group hold exactly these
    // values. A store kept in files writes it in one commit: after a crash
    // at any moment the group holds its old values or the new ones, never a
    // mix or nothing, and when the store cannot be written it keeps the old
    // ones. Answers whether the store took the new values.
    virtual bool ReplaceGroup(const QString& group, const std::vector<std::pair<QString, QVariant>>& values)
    {
        BeginGroup(group);
        Clear();
        bool stored = true;
        for (const auto& value : values)
            stored = SetValue(value.first, value.second) && stored;
        EndGroup();
        return stored;
    }
    // For each child group of the current group, in the order of
    // ChildGroups(), the group's name and its value `valueName`, for the
    // groups that hold that value: what ChildGroups, Contains and Value
    // answer, asked in one go.
    virtual std::vector<std::pair<QString, QVariant>> ChildGroupValues(const QString& valueName)
    {
        std::vector<std::pair<QString, QVariant>> values;
        const QString tail = QLatin1Char('/') + valueName;
        for (const QString& group : ChildGroups()) {
            const QString name = group + tail;
            // Only a value that reads as nothing needs asking whether it is there.
            const QVariant value = Value(name);
            if (!value.isValid() && !Contains(name))
                continue;
            values.emplace_back(group, value);
        }
        return values;
    }
};

typedef boost::shared_ptr<ISettingEntry> ISettingEntryPtr;

// A settings key part made from outside data (a city name, a file path):
// "%", "/" and "\" are written as "%25", "%2F" and "%5C", so the text can
// never reach into another group.
QString EscapeSettingsKey(const QString& text);

} // namespace Core
