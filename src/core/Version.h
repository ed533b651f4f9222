// Version values: "name~qualifier-1.2.3~releasequalifier".
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace Core {

class Version
{
public:
    // Release numbers: the components as written and as integers (-1 when a
    // component is not a decimal integer).
    class Numbers
    {
    public:
        explicit Numbers(const QString& text = QString());

        bool IsValid() const;
        QString ToString() const;

        bool operator==(const Numbers& other) const;
        bool operator!=(const Numbers& other) const { return !(*this == other); }
        bool operator<(const Numbers& other) const;
        bool operator>(const Numbers& other) const { return other < *this; }
        bool operator<=(const Numbers& other) const { return *this == other || *this < other; }
        bool operator>=(const Numbers& other) const { return *this == other || *this > other; }

        QList<int> values;
        QStringList texts;
    };

    Version() { Parse(QString()); }
    explicit Version(const QString& text) { Parse(text); }

    bool Parse(const QString& text);
    bool IsValid() const { return valid; }
    QString GetBaseText() const;
    QString ToString() const;

    // Equal name, name qualifier and numbers; the release qualifier is ignored.
    bool operator==(const Version& other) const;
    bool operator!=(const Version& other) const { return !(*this == other); }
    bool operator<(const Version& other) const;

    QString name;
    QString nameQualifier;
    Numbers numbers;
    QString releaseQualifier;
    bool valid = false;
};

} // namespace Core
