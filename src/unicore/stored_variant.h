#pragma once
// Typed values that settings files keep as "@Variant(...)" (and Qt's INI
// files as "@DateTime(...)"): a variant in the data-stream encoding. The
// toolkit's own decoding trusts the counts it reads and reserves room for
// them first, so a count of two billion asks for gigabytes before a byte of
// the elements is read. Here the encoding is walked first, every count
// against the bytes that are left, and only a value whose whole encoding is
// there, of the kinds below, is handed to the toolkit: what it then builds
// is bounded by the size of the bytes (and so by the file's size).
//
// Kinds decoded: invalid, bool, int, uint, long long, unsigned long long,
// double, char, string, string list, byte array, bit array, date, time,
// date-time (without a named time zone), URL, rectangles, sizes, lines and
// points (integer and real), maps, hashes and lists of these (nested at most
// kMaxStoredVariantDepth deep), and colours. Any other kind (user types,
// pictures, fonts, ...) cannot be decoded.
#include <QByteArray>
#include <QDataStream>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace unicore {

constexpr int kMaxStoredVariantDepth = 16;

// True when `bytes` starts with one whole variant of the kinds above in the
// encoding of `version` (QDataStream::Qt_4_0 for "@Variant(",
// QDataStream::Qt_5_6 for "@DateTime("). Bytes after the variant are allowed.
bool StoredVariantIsBounded(const QByteArray& bytes, int version);

// Decodes the variant when StoredVariantIsBounded allows it; false otherwise
// (`out` is then invalid).
bool DecodeStoredVariant(const QByteArray& bytes, int version, QVariant& out);

// The typed text of a settings value ("@Variant(...)" or "@DateTime(...)",
// the closing parenthesis included in the bytes as the toolkit reads them):
// sets `bytes` and `version` and returns true when the text is one.
bool StoredVariantOfText(const QString& text, QByteArray& bytes, int& version);

// One value of a settings file in the toolkit's INI form that cannot be
// decoded: the bytes of its line and its key as the file spells it, behind
// its section's name and "/".
struct UndecodableIniValue
{
    int start = 0;
    int length = 0;
    QString key;
};

// Every key line of INI text whose value (or an item of its list) is a typed
// variant that cannot be decoded, in file order. The lines are found and
// their values unescaped the way the toolkit's INI reader does.
std::vector<UndecodableIniValue> FindUndecodableIniValues(const QByteArray& data);

// The text with the named lines blanked (each byte a space): the toolkit's
// reader then finds no key there and every other line as before.
QByteArray WithoutIniLines(const QByteArray& data, const std::vector<UndecodableIniValue>& lines);

// Blanks every line of the INI text whose value cannot be decoded and puts
// its key in `skipped`; true when the text changed. What is left decodes.
bool DropUndecodableIniValues(QByteArray& data, QStringList& skipped);

} // namespace unicore
