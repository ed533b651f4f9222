/*
 * Splits a text such as "app~beta-1.2.3~rc1" at its single hyphen into a name and release numbers,
 * both with an optional qualifier after "~". Parse fills the fields, ToString and GetBaseText put
 * them back together, and the comparisons work on the fields rather than on the text.
 */
#include "core/Version.h"

#include <QRegularExpression>

namespace Core {

// Empty parts are kept and count as -1, so "1..2" and the empty text both end up invalid.
Version::Numbers::Numbers(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    for (const QString& part : parts) {
        texts.append(part);
        bool ok = false;
        const int v = part.toInt(&ok, 10);
        values.append(ok ? v : -1);
    }
}

bool Version::Numbers::IsValid() const
{
    if (values.isEmpty())
        return false;
    for (int v : values) {
        if (v < 0)
            return false;
    }
    return true;
}

QString Version::Numbers::ToString() const
{
    return texts.join(QLatin1Char('.'));
}

// The integers are compared, not the texts, so "1.02" equals "1.2".
bool Version::Numbers::operator==(const Numbers& other) const
{
    return values == other.values;
}

// Parts compare as integers, so 1.9 comes before 1.10; when the shared parts are equal the shorter
// list comes first, so 1.2 is below 1.2.0.
bool Version::Numbers::operator<(const Numbers& other) const
{
    const int shared = qMin(values.size(), other.values.size());
    for (int i = 0; i < shared; ++i) {
        if (values[i] != other.values[i])
            return values[i] < other.values[i];
    }
    return values.size() < other.values.size();
}

// All fields are reset first, so nothing of an earlier text survives. A failed parse can still
// leave parts behind: "app-1.x" stores the name and the numbers 1 and -1, yet returns false.
bool Version::Parse(const QString& text)
{
    name.clear();
    nameQualifier.clear();
    releaseQualifier.clear();
    numbers = Numbers(QString());
    valid = false;
    if (text.isEmpty())
        return false;

    // A second hyphen anywhere rejects the text, as does an empty side.
    static const QRegularExpression grammar(QStringLiteral("^([^-]+)-([^-]+)$"));
    const QRegularExpressionMatch m = grammar.match(text);
    if (!m.hasMatch())
        return false;

    const QString base = m.captured(1);
    const int tilde = base.indexOf(QLatin1Char('~'));
    if (tilde < 0) {
        name = base;
    } else {
        name = base.left(tilde);
        nameQualifier = base.mid(tilde + 1);
    }

    const QString release = m.captured(2);
    const int rtilde = release.indexOf(QLatin1Char('~'));
    if (rtilde < 0) {
        numbers = Numbers(release);
    } else {
        numbers = Numbers(release.left(rtilde));
        releaseQualifier = release.mid(rtilde + 1);
    }
    valid = numbers.IsValid();
    return valid;
}

QString Version::GetBaseText() const
{
    if (nameQualifier.isEmpty())
        return name;
    return name + QLatin1Char('~') + nameQualifier;
}

QString Version::ToString() const
{
    QString s = GetBaseText() + QLatin1Char('-') + numbers.ToString();
    if (!releaseQualifier.isEmpty())
        s += QLatin1Char('~') + releaseQualifier;
    return s;
}

bool Version::operator==(const Version& other) const
{
    return name == other.name && nameQualifier == other.nameQualifier && numbers == other.numbers;
}

bool Version::operator<(const Version& other) const
{
    if (name != other.name)
        return name < other.name;
    if (nameQualifier != other.nameQualifier)
        return nameQualifier < other.nameQualifier;
    return numbers < other.numbers;
}

} // namespace Core
