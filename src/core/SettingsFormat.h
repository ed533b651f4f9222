// The read-only "conf" settings format of the theme and keyboard files.
//
// A line format of section headers and key lines whose values carry typed
// data behind an "@" prefix. The reader is registered with QSettings as a
// custom format under the extension "conf"; writing through it always fails.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QMargins>
#include <QMetaType>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>
#include <vector>

#include "unicore/ini_text.h"

class QIODevice;

// Margins travel in variants ("@Margins(...)" values), registered as "QMargins".
Q_DECLARE_METATYPE(QMargins)

namespace SettingsFormat {

// One logical line found by ReadLine.
using Line = unicore::ini::Line;

// Reads the whole device into the map; true only when the file is well formed.
bool ReadFile(QIODevice& device, QSettings::SettingsMap& map);

// Reads a "conf" file to the keys and values that QSettings gives for it
// through allKeys() and value(): nothing when the file is missing, empty or
// malformed; every key as the file spells it, its value looked up under the
// key with repeated, leading and trailing "/" removed (an invalid value when
// nothing is stored there). False when the file could not be read or is
// malformed.
bool LoadFile(const QString& path, QSettings::SettingsMap& map);

// One value of every child group of `group` (empty, or a group name ending
// in "/") in the text of an INI file of the settings store, read as the
// toolkit's INI reader reads a file that it wrote: a leading UTF-8 byte order
// mark is skipped, texts are UTF-8, of equal keys the last line counts
// (sections in the order of their names).
struct IniChildValues
{
    // For each key `group` + G + "/" + the value name, with G not empty and
    // without "/": G and the key's value, ordered by G, each G once.
    std::vector<std::pair<QString, QVariant>> values;
    // The value of the key `group` + the value name itself, when there is one.
    bool hasDirect = false;
    QVariant direct;
    // A key below the group begins with "/" (a child group without a name).
    bool unnamedChild = false;
};
// `valueName` is a key without a leading, trailing or doubled "/". Lines and
// sections that cannot hold such a key are skipped unread. False when a line
// could not be read; the values of the others are there all the same.
bool ReadIniChildValues(const QByteArray& data, const QString& group, const QString& valueName,
                        IniChildValues& result);

// The key as the settings object looks it up: repeated, leading and
// trailing "/" removed.
QString NormalizedKey(const QString& key);

// Registers the format with QSettings (extension "conf", case-sensitive keys)
// once per process and returns its id.
QSettings::Format Register();

// Internal steps, exposed for tests.
bool ReadLine(const QByteArray& data, int& position, Line& line);
// Splits the data into sections, keyed by the section prefix ("" for the top
// level, otherwise the group name followed by "/"). Returns false when a
// header lacks its closing "]".
bool SplitSections(const QByteArray& data, QMap<QString, QByteArray>& sections);
bool ReadSection(const QByteArray& text, const QString& prefix, QSettings::SettingsMap& map);
QString UnescapeKey(const QByteArray& bytes);
// Appends the unescaped key bytes to `result`.
void AppendUnescapedKey(const char* bytes, int size, QString& result);
// Returns true when the value is a list (an unquoted comma occurred).
bool UnescapeValue(const QByteArray& bytes, QString& text, QStringList& list);
bool UnescapeValue(const char* bytes, int size, QString& text, QStringList& list);
// A typed text or list to its value. `decoded` (when given) is set false when
// a "@Variant(...)" in it cannot be decoded (see unicore/stored_variant.h).
QVariant TextToVariant(const QString& text, bool* decoded = nullptr);
QVariant ListToVariant(const QStringList& list, bool* decoded = nullptr);
QStringList SplitArguments(const QString& arguments);

} // namespace SettingsFormat
