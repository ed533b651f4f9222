#include "core/SettingEntry.h"

#include <QTextCodec>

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

SettingEntry::SettingEntry(std::unique_ptr<QSettings> s, const QString& p) : settings(std::move(s)), prefix(p)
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
