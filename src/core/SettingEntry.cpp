#include "core/SettingEntry.h"

#include "core/SettingsFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <algorithm>
#include <utility>
#include <vector>

namespace Core {

QString EscapeSettingsKey(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('%'))
            out += QLatin1String("%25");
        else if (c == QLatin1Char('/'))
            out += QLatin1String("%2F");
        else if (c == QLatin1Char('\\'))
            out += QLatin1String("%5C");
        else
            out += c;
    }
    return out;
}

SettingEntry::SettingEntry(std::unique_ptr<QSettings> s, const QString& p, const QStringList& f)
    : settings(std::move(s)), prefix(p), files(f)
{
    settings->setIniCodec("UTF-8");
    if (!prefix.isEmpty())
        settings->beginGroup(prefix);
}

SettingEntry::~SettingEntry()
{
    if (!prefix.isEmpty())
        settings->endGroup();
    settings->sync();
}

void SettingEntry::BeginGroup(QString name)
{
    settings->beginGroup(name);
}

void SettingEntry::EndGroup()
{
    settings->endGroup();
}

QStringList SettingEntry::ChildGroups()
{
    return settings->childGroups();
}

QStringList SettingEntry::AllKeys()
{
    return ChildKeys();
}

QStringList SettingEntry::ChildKeys()
{
    return settings->childKeys();
}

bool SettingEntry::SetValue(QString key, const QVariant& value)
{
    if (!settings->isWritable())
        return false;
    settings->setValue(key, value);
    // Values reach the store the moment they are set.
    settings->sync();
    return settings->status() == QSettings::NoError;
}

bool SettingEntry::SetBool(QString key, bool value)
{
    return SetValue(key, QVariant(value));
}

bool SettingEntry::SetDouble(QString key, double value)
{
    return SetValue(key, QVariant(value));
}

bool SettingEntry::SetInt(QString key, int value)
{
    return SetValue(key, QVariant(value));
}

bool SettingEntry::SetString(QString key, QString value)
{
    return SetValue(key, QVariant(value));
}

bool SettingEntry::SetScrambledString(QString key, QString value)
{
    return SetValue(key, QVariant(Scramble(value)));
}

QVariant SettingEntry::Value(QString key, const QVariant& defaultValue, bool* exists)
{
    if (exists)
        *exists = settings->contains(key);
    return settings->value(key, defaultValue);
}

QString SettingEntry::StringValue(QString key, QString defaultValue, bool* exists)
{
    return Value(key, QVariant(defaultValue), exists).toString();
}

QString SettingEntry::ScrambledStringValue(QString key, QString defaultValue, bool* exists)
{
    bool present = false;
    const QVariant v = Value(key, QVariant(defaultValue), &present);
    if (exists)
        *exists = present;
    return present ? Scramble(v.toString()) : defaultValue;
}

int SettingEntry::IntValue(QString key, int defaultValue, bool* exists)
{
    return Value(key, QVariant(defaultValue), exists).toInt();
}

double SettingEntry::DoubleValue(QString key, double defaultValue, bool* exists)
{
    return Value(key, QVariant(defaultValue), exists).toDouble();
}

bool SettingEntry::BoolValue(QString key, bool defaultValue, bool* exists)
{
    return Value(key, QVariant(defaultValue), exists).toBool();
}

void SettingEntry::Remove(QString key)
{
    settings->remove(key);
    settings->sync();
}

bool SettingEntry::Contains(QString key)
{
    return settings->contains(key);
}

void SettingEntry::Clear()
{
    settings->remove(QString());
    settings->sync();
}

bool SettingEntry::ReplaceGroup(const QString& group, const std::vector<std::pair<QString, QVariant>>& values)
{
    if (group.isEmpty() || !settings->isWritable() || settings->status() != QSettings::NoError)
        return false;
    // What the group holds now, to put back when the file cannot be written.
    settings->beginGroup(group);
    std::vector<std::pair<QString, QVariant>> previous;
    for (const QString& key : settings->allKeys())
        previous.emplace_back(key, settings->value(key));
    settings->endGroup();
    const QString path = group + QLatin1Char('/');
    settings->remove(group);
    for (const auto& value : values)
        settings->setValue(path + value.first, value.second);
    // One sync: the file is written beside the old one and renamed over it.
    settings->sync();
    if (settings->status() == QSettings::NoError)
        return true;
    // The file keeps the old group; so do the values this process holds,
    // or a later write of any setting would store the new ones after all.
    settings->remove(group);
    for (const auto& value : previous)
        settings->setValue(path + value.first, value.second);
    return false;
}

std::vector<std::pair<QString, QVariant>> SettingEntry::ChildGroupValues(const QString& valueName)
{
    // The files are read straight once the settings object has written
    // every change it holds (the changes of all settings objects on a file
    // are held in one place, so theirs too). Any trouble leaves the answer
    // to the settings object.
    if (files.isEmpty() || valueName.isEmpty() || SettingsFormat::NormalizedKey(valueName) != valueName)
        return ISettingEntry::ChildGroupValues(valueName);
    settings->sync();
    if (settings->status() != QSettings::NoError)
        return ISettingEntry::ChildGroupValues(valueName);
    const QString group = settings->group();
    const QString groupPrefix = group.isEmpty() ? QString() : group + QLatin1Char('/');
    std::vector<SettingsFormat::IniChildValues> read(std::size_t(files.size()));
    int sources = 0;
    bool unnamedChild = false;
    for (int i = 0; i < files.size(); ++i) {
        QFile file(files.at(i));
        if (!file.open(QIODevice::ReadOnly)) {
            // A missing file holds nothing; one that cannot be read is the
            // settings object's to judge.
            if (QFileInfo::exists(files.at(i)))
                return ISettingEntry::ChildGroupValues(valueName);
            continue;
        }
        SettingsFormat::IniChildValues& values = read[std::size_t(i)];
        SettingsFormat::ReadIniChildValues(file.readAll(), groupPrefix, valueName, values);
        if (!values.values.empty())
            ++sources;
        unnamedChild = unnamedChild || values.unnamedChild;
    }

    // The child groups in order, each once; a group's value from the first
    // file that holds it, as the settings object looks a key up.
    std::vector<std::pair<QString, QVariant>> result;
    if (unnamedChild) {
        // A group without a name looks its value up as the group's own key.
        for (const SettingsFormat::IniChildValues& values : read) {
            if (values.hasDirect) {
                result.emplace_back(QString(), values.direct);
                break;
            }
        }
    }
    if (sources <= 1) {
        for (SettingsFormat::IniChildValues& values : read) {
            if (values.values.empty())
                continue;
            if (result.empty())
                return std::move(values.values);
            result.insert(result.end(), std::make_move_iterator(values.values.begin()),
                          std::make_move_iterator(values.values.end()));
        }
        return result;
    }
    // In file order, so that of equal groups the first file's stays first.
    std::vector<const std::pair<QString, QVariant>*> all;
    for (const SettingsFormat::IniChildValues& values : read)
        for (const auto& value : values.values)
            all.push_back(&value);
    std::stable_sort(all.begin(), all.end(), [](const std::pair<QString, QVariant>* a,
                                                const std::pair<QString, QVariant>* b) { return a->first < b->first; });
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0 && all[i]->first == all[i - 1]->first)
            continue;
        result.push_back(*all[i]);
    }
    return result;
}

QString SettingEntry::Scramble(const QString& text)
{
    // The 8-bit form is Windows-1251, the program's narrow code page.
    static const char kKey = static_cast<char>(0x99); // only U+0001 has no round trip
    QTextCodec* codec = QTextCodec::codecForName("Windows-1251");
    QByteArray bytes = codec ? codec->fromUnicode(text) : text.toLatin1();
    for (char& b : bytes)
        b = static_cast<char>(b ^ kKey);
    return codec ? codec->toUnicode(bytes) : QString::fromLatin1(bytes);
}

} // namespace Core
