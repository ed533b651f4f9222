#include "network/PackageFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextCodec>

#include <algorithm>
#include <cctype>
#include <cstring>

#include <tinyxml.h>

namespace Network {
namespace package_files_detail {

QString Tr(const char* text)
{
    return QCoreApplication::translate("QObject", text, "PackageInfoXml");
}

QString Utf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

QString Ansi(const char* text)
{
    // Narrow texts of the system are Windows-1251.
    static QTextCodec* codec = QTextCodec::codecForName("Windows-1251");
    if (!text)
        return QString();
    return codec ? codec->toUnicode(text) : QString::fromLatin1(text);
}

// The text of the first child element of that name; null when it is missing
// or empty.
const char* ChildText(const TiXmlElement* parent, const char* name)
{
    const TiXmlElement* element = parent->FirstChildElement(name);
    if (!element)
        return nullptr;
    const char* text = element->GetText();
    return text && *text ? text : nullptr;
}

// The parser recurses once per element level: deeper documents are refused.
const int kMaxNesting = 64;

// The deepest element nesting the parser can reach in text, counted as the
// parser reads: comments and character data hide what they hold up to their
// end marker, other "<!" and "<" not followed by a name up to the first ">";
// a quote opens an attribute value only right after "=", and a value may
// hold ">" and "/"; only a tag that ends in "/>" outside a value closes
// itself. The count is never below the parser's: a declaration ("<?") within
// an element, whose end the parser finds by rules of its own, counts as too
// deep. One pass; it stops as soon as the limit is passed.
int NestingDepth(const QByteArray& text, int limit)
{
    const char* p = text.constData();
    const char* const end = p + text.size();
    auto skipPast = [&](const char* from, const char* marker) {
        const size_t length = qstrlen(marker);
        for (const char* q = from; static_cast<size_t>(end - q) >= length; ++q)
            if (std::memcmp(q, marker, length) == 0)
                return q + length;
        return end;
    };
    auto startsWith = [&](const char* at, const char* marker) {
        const size_t length = qstrlen(marker);
        return static_cast<size_t>(end - at) >= length && std::memcmp(at, marker, length) == 0;
    };
    auto isNameStart = [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return u >= 127 || std::isalpha(u) || c == '_';
    };
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    int depth = 0, deepest = 0;
    while (p < end) {
        if (*p != '<') {
            ++p;
            continue;
        }
        if (startsWith(p, "<!--")) {
            p = skipPast(p + 4, "-->");
        } else if (startsWith(p, "<![CDATA[")) {
            p = skipPast(p + 9, "]]>");
        } else if (startsWith(p, "<?")) {
            // The parser ends a declaration by rules of its own (values in
            // quotes may hold ">"): within an element, or with quotes in any
            // but the plain form, it is refused rather than guessed at.
            const char* close = skipPast(p + 2, ">");
            const bool quoted = std::find_if(p, close, [](char c) { return c == '"' || c == '\''; }) != close;
            if (depth > 0)
                return limit + 1;
            if (quoted) {
                static const QRegularExpression plain(QStringLiteral(
                    "\\A<\\?xml(?:\\s+(?:version|encoding|standalone)\\s*=\\s*(?:\"[^\"<>]*\"|'[^'<>]*'))*\\s*\\?>"));
                const QRegularExpressionMatch match =
                    plain.match(QString::fromLatin1(p, static_cast<int>(close - p)));
                if (!match.hasMatch() || match.capturedLength() != close - p)
                    return limit + 1;
            }
            p = close;
        } else if (startsWith(p, "</")) {
            if (depth > 0)
                --depth;
            p = skipPast(p + 2, ">");
        } else if (p + 1 >= end || !isNameStart(p[1])) {
            p = skipPast(p + 1, ">");
        } else {
            // An element: its tag runs to the first ">" outside a value.
            const char* q = p + 1;
            char quote = 0, last = 0;
            bool selfClosing = false;
            for (; q < end; ++q) {
                if (quote) {
                    if (*q == quote) {
                        quote = 0;
                        last = *q;
                    }
                } else if ((*q == '"' || *q == '\'') && last == '=') {
                    quote = *q;
                } else if (*q == '>') {
                    selfClosing = last == '/';
                    break;
                } else if (*q == '<') {
                    break; // a tag that never ends: what follows is read anew
                } else if (!isSpace(*q)) {
                    last = *q;
                }
            }
            if (!selfClosing) {
                deepest = std::max(deepest, ++depth);
                if (deepest > limit)
                    return deepest;
            }
            p = q < end && *q == '>' ? q + 1 : q;
        }
    }
    return deepest;
}

// Parses text as UTF-8. The parser may step a few bytes past the end on a
// broken multi-byte character: the copy it reads ends in zero bytes.
bool Parse(TiXmlDocument& document, QByteArray text)
{
    const int length = static_cast<int>(qstrnlen(text.constData(), static_cast<uint>(text.size())));
    text.truncate(length);
    if (NestingDepth(text, kMaxNesting) > kMaxNesting)
        return false;
    text.append(QByteArray(8, '\0'));
    document.Parse(text.constData(), nullptr, TIXML_ENCODING_UTF8);
    return true;
}

qint64 ToInt64(const char* text)
{
    bool ok = false;
    const qint64 value = QByteArray(text).trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace package_files_detail

bool IsSafePackageName(const QString& name)
{
    // "." names the folder itself, ".." the one above.
    if (name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1String("..")))
        return false;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return false;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 32 || c.unicode() == 127)
            return false;
    }
    return true;
}

QString InstalledFileName(const QString& fileName)
{
    const QString name = QFileInfo(QDir::fromNativeSeparators(fileName)).fileName();
    return IsSafePackageName(name) ? name : QString();
}

void ReadPackageDescription(const char* data, Core::PackageInfo* info)
{
    using namespace package_files_detail;
    Core::PackageInfo empty;
    info->AssignDescription(empty);
    info->error.clear();
    if (!data) {
        info->error = Tr("No data");
        return;
    }
    TiXmlDocument document;
    if (!Parse(document, QByteArray(data))) {
        info->error = QStringLiteral("Elements nested too deeply");
        return;
    }
    if (document.Error()) {
        info->error = QString::fromLatin1(document.ErrorDesc());
        return;
    }
    const TiXmlElement* root = document.RootElement();
    if (!root) {
        info->error = Tr("No root element");
        return;
    }
    const char* version = root->Attribute("version");
    if (!version || QByteArray(version) != "3") {
        info->error = Tr("Invalid version");
        return;
    }
    info->formatVersion = QStringLiteral("3");

    struct Field {
        const char* element;
        QString* target;
        const char* error;
    } const fields[] = {
        {"full_name", &info->fullName, "Element \"full_name\" not found"},
        {"file_name", &info->fileName, "Element \"file_name\" not found"},
        {"title", &info->title, "Element \"title\" not found"},
        {"issue", &info->issue, "Element \"issue\" not found"},
        {"author", &info->author, "Element \"author\" not found"},
        {"issue_date", &info->issueDate, "Element \"issue_date\" not found"},
    };
    for (const Field& field : fields) {
        const char* text = ChildText(root, field.element);
        if (!text) {
            info->error = Tr(field.error);
            return;
        }
        *field.target = Utf8(text);
    }
    // The full name becomes URL paths and the names of downloaded files. The
    // file name is kept as it comes: the installer uses only its last
    // component. A name the installer would refuse is refused here, before
    // its package is downloaded for nothing.
    if (!IsSafePackageName(info->fullName)) {
        info->error = Tr("Invalid package name");
        return;
    }
    if (InstalledFileName(info->fileName).isEmpty()) {
        info->error = Tr("Invalid package file name: %1").arg(info->fileName);
        return;
    }
    const char* dataSize = ChildText(root, "data_size");
    if (!dataSize) {
        info->error = Tr("Element \"data_size\" not found");
        return;
    }
    info->dataSize = ToInt64(dataSize);
    info->packageSize = 0;

    if (const char* description = ChildText(root, "description"))
        info->description = Utf8(description);
    if (const TiXmlElement* categories = root->FirstChildElement("categories")) {
        for (const TiXmlElement* e = categories->FirstChildElement("category"); e; e = e->NextSiblingElement("category"))
            if (const char* id = e->Attribute("id"))
                info->categories[Utf8(id)] = Utf8(e->Attribute("description"));
    }
    if (const TiXmlElement* features = root->FirstChildElement("features")) {
        for (const TiXmlElement* e = features->FirstChildElement("feature"); e; e = e->NextSiblingElement("feature"))
            if (e->GetText())
                info->features.append(Utf8(e->GetText()));
    }
    if (const TiXmlElement* requirements = root->FirstChildElement("requirements")) {
        for (const TiXmlElement* e = requirements->FirstChildElement("requirement"); e;
             e = e->NextSiblingElement("requirement"))
            if (e->Attribute("op") && e->GetText())
                info->requirements.append(qMakePair(Ansi(e->Attribute("op")), Ansi(e->GetText())));
    }
    if (const TiXmlElement* platforms = root->FirstChildElement("package_platforms")) {
        for (const TiXmlElement* e = platforms->FirstChildElement("package_platform"); e;
             e = e->NextSiblingElement("package_platform"))
            if (const char* id = e->Attribute("id")) {
                const QString text = Utf8(id);
                auto it = std::lower_bound(info->platforms.begin(), info->platforms.end(), text);
                if (it == info->platforms.end() || *it != text)
                    info->platforms.insert(it, text);
            }
    }
    if (const TiXmlElement* languages = root->FirstChildElement("package_languages")) {
        for (const TiXmlElement* e = languages->FirstChildElement("package_language"); e;
             e = e->NextSiblingElement("package_language"))
            if (const char* id = e->Attribute("id"))
                info->languages[Utf8(id)] = Utf8(e->GetText());
    }
    info->error.clear();
}

QByteArray ExtractDescription(const QByteArray& reply)
{
    const int lineFeed = reply.indexOf('\n');
    if (lineFeed < 0)
        return QByteArray();
    int start = lineFeed;
    while (start < reply.size() && static_cast<signed char>(reply.at(start)) < 32)
        ++start;
    return reply.mid(start);
}

QStringList ReadPackageList(const QByteArray& reply, QString* error)
{
    QStringList names;
    TiXmlDocument document;
    if (!package_files_detail::Parse(document, reply)) {
        if (error)
            *error = QStringLiteral("Elements nested too deeply");
        return names;
    }
    // Whatever was read before an error still counts.
    for (const TiXmlNode* node = document.FirstChild(); node; node = node->NextSibling()) {
        const TiXmlElement* element = node->ToElement();
        if (!element || element->ValueStr() != "package")
            continue;
        const char* name = element->Attribute("full_name");
        if (!name)
            continue;
        const QString fullName = QString::fromUtf8(name);
        if (IsSafePackageName(fullName))
            names.append(fullName);
    }
    return names;
}

QString HashFileName(const QString& packagePath)
{
    QString path = packagePath;
    const QString suffix = QStringLiteral(".xmpkgtmp");
    if (path.endsWith(suffix))
        path.truncate(path.lastIndexOf(suffix));
    return path + QStringLiteral(".hash");
}

QByteArray ReadHashText(const QByteArray& bytes)
{
    const int end = bytes.indexOf('\n');
    const QByteArray line = (end < 0 ? bytes : bytes.left(end)).trimmed();
    // The form of the md5sum tool: the digest, blanks (and a "*" before a
    // file read as binary), the file's name.
    int field = 0;
    while (field < line.size() && !std::isspace(static_cast<unsigned char>(line.at(field))))
        ++field;
    if (field == 32 && field < line.size()) {
        const QByteArray digest = line.left(field);
        if (std::all_of(digest.begin(), digest.end(),
                        [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            return digest;
    }
    return line;
}

bool IsChecksumText(const QByteArray& bytes)
{
    const QByteArray digest = ReadHashText(bytes);
    if (digest.size() != 32)
        return false;
    for (char c : digest)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace Network
