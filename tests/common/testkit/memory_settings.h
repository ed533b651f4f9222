/*
 * Entries live in a map by group and kind, and callers asking for the same pair share one entry.
 * Within an entry the values lie in one flat map, under keys joined from the open groups and the
 * key given. The typed setters and getters go through SetValue and Value, so a value written as
 * one type can be read as another. A test can fill or inspect the public maps directly.
 */
#pragma once
// A settings component for tests that keeps its entries in memory: one
// entry per group and kind, made on first request unless the test closed
// that kind (a missing entry), values kept by key.
#include "core/ISettings.h"
#include "testkit/settings_stub.h"

#include <QStringList>
#include <QVariant>

#include <boost/make_shared.hpp>

#include <map>
#include <set>
#include <utility>

namespace testkit {

class MemoryEntry : public Core::ISettingEntry {
public:
    std::map<QString, QVariant> values;

    void BeginGroup(QString name) override { groups_ << name; }
    void EndGroup() override
    {
        if (!groups_.isEmpty())
            groups_.removeLast();
    }
    QStringList ChildGroups() override { return QStringList(); }
    QStringList AllKeys() override
    {
        QStringList keys;
        for (const auto& kv : values)
            keys << kv.first;
        return keys;
    }
    QStringList ChildKeys() override { return AllKeys(); }
    bool SetValue(QString key, const QVariant& v) override
    {
        // Overwrites an earlier value of the same full key; it cannot fail.
        values[Full(key)] = v;
        return true;
    }
    bool SetBool(QString key, bool v) override { return SetValue(key, v); }
    bool SetDouble(QString key, double v) override { return SetValue(key, v); }
    bool SetInt(QString key, int v) override { return SetValue(key, v); }
    bool SetString(QString key, QString v) override { return SetValue(key, v); }
    // Kept as plain text, so a test can compare the stored value directly.
    bool SetScrambledString(QString key, QString v) override { return SetValue(key, v); }
    QVariant Value(QString key, const QVariant& def = QVariant(), bool* exists = nullptr) override
    {
        // A missing key gives def without storing it. The exists flag tells a stored value that
        // equals def from a missing one.
        auto it = values.find(Full(key));
        if (exists)
            *exists = it != values.end();
        return it == values.end() ? def : it->second;
    }
    QString StringValue(QString key, QString def = QString(), bool* exists = nullptr) override
    {
        return Value(key, def, exists).toString();
    }
    QString ScrambledStringValue(QString key, QString def = QString(), bool* exists = nullptr) override
    {
        return StringValue(key, def, exists);
    }
    // def stands in only for a missing key: a stored text that is no number converts to 0.
    int IntValue(QString key, int def = 0, bool* exists = nullptr) override { return Value(key, def, exists).toInt(); }
    double DoubleValue(QString key, double def = 0.0, bool* exists = nullptr) override
    {
        return Value(key, def, exists).toDouble();
    }
    bool BoolValue(QString key, bool def = false, bool* exists = nullptr) override
    {
        return Value(key, def, exists).toBool();
    }
    void Remove(QString key) override { values.erase(Full(key)); }
    bool Contains(QString key) override { return values.count(Full(key)) != 0; }
    void Clear() override { values.clear(); }

private:
    // With groups "a" and "b" open, key "c" becomes "a/b/c"; with none open it stays "c". The open
    // groups belong to the entry, so each BeginGroup needs its EndGroup before another holder of
    // the entry uses it.
    QString Full(const QString& key) const { return groups_.isEmpty() ? key : groups_.join('/') + '/' + key; }
    QStringList groups_;
};

class MemorySettings : public SettingsStub {
public:
    explicit MemorySettings(const std::string& name = "settings") : SettingsStub(name) {}
    Core::ISettingEntryPtr GetSettingEntry(QString group, int kind) override
    {
        if (closed.count(kind))
            return Core::ISettingEntryPtr();
        // The reference is to the pointer inside the map, so filling it below also stores the new
        // entry for later calls.
        boost::shared_ptr<MemoryEntry>& entry = entries[std::make_pair(group, kind)];
        if (!entry)
            entry = boost::make_shared<MemoryEntry>();
        return entry;
    }
    // The entry of a group and kind (made when missing).
    MemoryEntry& Entry(const QString& group, int kind)
    {
        // Needs an open kind, or an entry made before the kind was closed, because nothing is made
        // for a closed one.
        GetSettingEntry(group, kind);
        return *entries[std::make_pair(group, kind)];
    }

    std::map<std::pair<QString, int>, boost::shared_ptr<MemoryEntry>> entries;
    std::set<int> closed; // kinds answered with no entry
};

} // namespace testkit
