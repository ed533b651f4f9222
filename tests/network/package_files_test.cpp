// The package list, description files and package description documents,
// from literal bytes and from the fixture writer.
#include "fixtures/update_server_writer.h"
#include "network/PackageFiles.h"

#include <QTextCodec>

#include <gtest/gtest.h>

namespace {

// Checks the package readers in Network against literal bytes and against documents made by the
// fixture writer. The tests call a reader directly and compare the struct, list or error text it
// gives; no test depends on another. A description is read into a Core::PackageInfo whose error
// field is empty on success, so the error is looked at along with the fields. A description file
// takes two calls in order: ExtractDescription cuts off the header line, then
// ReadPackageDescription parses what remains. The literal document here mixes complete entries
// with incomplete and repeated ones, to show which of them the reader drops.
const char kDocument[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<anything version=\"3\">\n"
    "  <full_name>Minsk-1.2.0</full_name>\n"
    "  <file_name>Minsk.tmc</file_name>\n"
    "  <title>\xD0\x9C\xD0\xB8\xD0\xBD\xD1\x81\xD0\xBA</title>\n" // Минск in UTF-8
    "  <issue>7</issue>\n"
    "  <author>Kelo</author>\n"
    "  <issue_date>2026-11-30</issue_date>\n"
    "  <data_size>5000000000</data_size>\n"
    "  <description></description>\n"
    "  <categories><category id=\"TarnMobileCity\" description=\"City\"/><category description=\"x\"/>"
    "<category id=\"B\"/></categories>\n"
    "  <features><feature>Minsk-1.2</feature><feature/></features>\n"
    "  <requirements><requirement op=\"gteq\">KeloMobile~wince-2.1</requirement>"
    "<requirement>no-op-1</requirement><requirement op=\"eq\">\xCC\xE8\xED\xF1\xEA-1</requirement></requirements>\n"
    "  <package_platforms><package_platform id=\"wince\"/><package_platform id=\"wince\"/>"
    "<package_platform id=\"a\"/></package_platforms>\n"
    "  <package_languages><package_language id=\"ru\">Russian</package_language>"
    "<package_language id=\"en\"/></package_languages>\n"
    "</anything>\n";

} // namespace

TEST(PackageDescription, ReadsEveryFieldOfALiteralDocument)
{
    Core::PackageInfo info;
    Network::ReadPackageDescription(kDocument, &info);
    // A fresh PackageInfo starts with the error "No data", so an empty text here shows that the
    // reader cleared it on success.
    EXPECT_EQ(info.error, QString());
    // The version is taken from the root element, whose name "anything" shows that the root may
    // have any name.
    EXPECT_EQ(info.formatVersion, QString("3"));
    EXPECT_EQ(info.fullName, QString("Minsk-1.2.0"));
    EXPECT_EQ(info.fileName, QString("Minsk.tmc"));
    EXPECT_EQ(info.title, QString::fromUtf8("\xD0\x9C\xD0\xB8\xD0\xBD\xD1\x81\xD0\xBA"));
    EXPECT_EQ(info.issueDate, QString("2026-11-30"));
    // The size is above 4294967296, so a 32-bit field would come out as 705032704 instead.
    EXPECT_EQ(info.dataSize, Q_INT64_C(5000000000));
    EXPECT_EQ(info.description, QString()) << "an empty description is no error";
    // The category without an id is dropped. The keys come in sorted order, "B" before
    // "TarnMobileCity", although the document has them the other way round.
    EXPECT_EQ(info.categories.keys(), (QStringList{"B", "TarnMobileCity"}));
    // A category without a description keeps its key with an empty text. value() would give the
    // same for a missing key, so it is the comparison of the keys above that proves the entry
    // exists.
    EXPECT_EQ(info.categories.value("B"), QString());
    // The empty feature element adds no entry to the list.
    EXPECT_EQ(info.features, QStringList{"Minsk-1.2"});
    // ASSERT rather than EXPECT, because the lines below index entries 0 and 1 and must not run on
    // a shorter list.
    ASSERT_EQ(info.requirements.size(), 2) << "a requirement without op is skipped";
    // An entry is the pair of operator and text, in document order. The text of the second one is
    // CC E8 ED F1 EA in the document, one byte a letter, though the declaration says utf-8; it
    // must come out as the word that the title spells in ten UTF-8 bytes.
    EXPECT_EQ(info.requirements[0], qMakePair(QString("gteq"), QString("KeloMobile~wince-2.1")));
    // Requirement texts are Windows-1251.
    EXPECT_EQ(info.requirements[1].second, QString::fromUtf8("\xD0\x9C\xD0\xB8\xD0\xBD\xD1\x81\xD0\xBA-1"));
    // "wince" stands twice in the document and once in the result, which is sorted like the
    // categories.
    EXPECT_EQ(info.platforms, (QStringList{"a", "wince"}));
    EXPECT_EQ(info.languages.value("ru"), QString("Russian"));
    // The language "en" has no text. contains() is asked because value() would be empty whether or
    // not the key is there.
    EXPECT_TRUE(info.languages.contains("en"));
}

TEST(PackageDescription, Failures)
{
    Core::PackageInfo defaults;
    // A struct that no reader has filled counts as failed, so a caller that forgets to read cannot
    // take it for an empty package.
    EXPECT_EQ(defaults.error, QString("No data"));
    Core::PackageInfo none;
    // A null document is a permitted argument and leaves the same error as a struct never filled.
    Network::ReadPackageDescription(nullptr, &none);
    EXPECT_EQ(none.error, QString("No data"));

    // Each row leaves one element out of an otherwise complete document and expects the error to
    // name exactly that element. The lists and the description are not among the rows, since a
    // document may lack them.
    struct Case {
        const char* omit;
        const char* error;
    } cases[] = {{"full_name", "Element \"full_name\" not found"}, {"file_name", "Element \"file_name\" not found"},
                 {"title", "Element \"title\" not found"},         {"issue", "Element \"issue\" not found"},
                 {"author", "Element \"author\" not found"},       {"issue_date", "Element \"issue_date\" not found"},
                 {"data_size", "Element \"data_size\" not found"}};
    for (const Case& c : cases) {
        fixtures::PackageDescription d;
        d.fullName = "Minsk-1.2.0";
        d.fileName = "Minsk.tmc";
        d.omit << c.omit;
        // The document is kept in a variable because constData() points into it and must stay
        // valid while the reader runs.
        const QByteArray document = fixtures::WritePackageDescription(d);
        Core::PackageInfo info;
        Network::ReadPackageDescription(document.constData(), &info);
        EXPECT_EQ(info.error, QString(c.error)) << c.omit;
    }
    {   // Fields before the missing one are kept, those after stay empty.
        // Reading stops at the first element it misses. With the title gone, the full name and
        // file name are already stored, while the author, which is looked for later, is still
        // empty. A caller must therefore look at the error before it uses any field.
        fixtures::PackageDescription d;
        d.fullName = "Minsk-1.2.0";
        d.fileName = "Minsk.tmc";
        d.omit << "title";
        Core::PackageInfo info;
        // The temporary byte array lives until the end of the whole expression, so the pointer
        // passed to the reader is valid for the call.
        Network::ReadPackageDescription(fixtures::WritePackageDescription(d).constData(), &info);
        EXPECT_EQ(info.fullName, QString("Minsk-1.2.0"));
        EXPECT_EQ(info.fileName, QString("Minsk.tmc"));
        EXPECT_TRUE(info.title.isEmpty());
        EXPECT_TRUE(info.author.isEmpty());
    }
    // The version is compared as a whole text: a test of the first character would let "30"
    // through, and one that trims blanks would let " 3" through.
    const char* versions[] = {"2", "30", " 3"};
    for (const char* version : versions) {
        fixtures::PackageDescription d;
        d.fullName = "Minsk-1.2.0";
        d.fileName = "Minsk.tmc";
        d.version = version;
        Core::PackageInfo info;
        Network::ReadPackageDescription(fixtures::WritePackageDescription(d).constData(), &info);
        EXPECT_EQ(info.error, QString("Invalid version")) << version;
    }
    Core::PackageInfo broken;
    // The inner element is closed by the wrong tag. Only the presence of an error is checked, so
    // the wording for malformed XML may change freely.
    Network::ReadPackageDescription("<a version=\"3\"><b></a>", &broken);
    EXPECT_FALSE(broken.error.isEmpty());
    Core::PackageInfo empty;
    // An empty text is a different case from the null pointer above, but it too must end in an
    // error and not in an empty package.
    Network::ReadPackageDescription("", &empty);
    EXPECT_FALSE(empty.error.isEmpty());
    // A data size that is no number reads as 0 without an error.
    fixtures::PackageDescription d;
    d.fullName = "Minsk-1.2.0";
    d.fileName = "Minsk.tmc";
    // Only a missing size element is an error; one with unreadable content passes. Code that uses
    // the size must therefore be ready for 0.
    d.dataSize = "many";
    Core::PackageInfo info;
    Network::ReadPackageDescription(fixtures::WritePackageDescription(d).constData(), &info);
    EXPECT_EQ(info.error, QString());
    EXPECT_EQ(info.dataSize, 0);
}

TEST(PackageDescription, FullNamesThatLeaveTheirFolderAreRefused)
{
    // One row for each way out of a folder: a parent step, either kind of slash, a leading slash
    // and a drive colon, and last a control character. The document parses in each case; it is the
    // check of the name that refuses it.
    const char* names[] = {"../Minsk-1.2", "a/b-1.2", "a\\b-1.2", "/abs-1.2", "C:x-1.2", "bad\x01-1.2"};
    for (const char* name : names) {
        fixtures::PackageDescription d;
        d.fullName = QString::fromLatin1(name);
        d.fileName = "Minsk.tmc";
        Core::PackageInfo info;
        Network::ReadPackageDescription(fixtures::WritePackageDescription(d).constData(), &info);
        EXPECT_EQ(info.error, QString("Invalid package name")) << name;
    }
    // The counterpart of the refusals: the tilde, hyphens and dots inside a name are ordinary
    // characters and must stay allowed.
    EXPECT_TRUE(Network::IsSafePackageName("Minsk~ru-1.2.0"));
}

namespace package_files_test {

// Puts the name into the document as raw bytes, without escaping, so that control characters
// arrive as given. The name must therefore not contain "<" or "&". The document holds just the
// seven required elements, which also shows that the description and the lists may be absent.
QByteArray DocumentWithFileName(const char* name)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<package version=\"3\">\n"
                      "  <full_name>Town-1.0</full_name>\n"
                      "  <file_name>")
        + name
        + "</file_name>\n"
          "  <title>Town</title>\n"
          "  <issue>1</issue>\n"
          "  <author>Kelo</author>\n"
          "  <issue_date>2026-11-30</issue_date>\n"
          "  <data_size>1024</data_size>\n"
          "</package>\n";
}

} // namespace package_files_test

using package_files_test::DocumentWithFileName;

// The file name is stored as the document gives it, folders and all; only
// the installer reduces it to its last component.
TEST(PackageDescription, FileNamesWithFoldersAreReadAsTheyCome)
{
    // A subfolder, a parent step and an absolute path. Their last component is the usable
    // "Town.nvdat", which is why they are accepted here, while the same forms in full_name are
    // refused.
    const char* names[] = {"data/Town.nvdat", "../x/Town.nvdat", "/abs/Town.nvdat"};
    for (const char* name : names) {
        Core::PackageInfo info;
        Network::ReadPackageDescription(DocumentWithFileName(name).constData(), &info);
        EXPECT_EQ(info.error, QString()) << name;
        EXPECT_EQ(info.fileName, QString::fromLatin1(name));
        EXPECT_EQ(info.fullName, QString("Town-1.0"));
        EXPECT_EQ(info.dataSize, 1024);
    }
}

// A file name whose last component the installer would refuse is refused
// when the description is read, so that its package is never downloaded.
TEST(PackageDescription, FileNamesTheInstallerRefusesAreRefusedOnReading)
{
    // The last component decides. "Town/" and "/" leave it empty; "data/.." and "data/." leave a
    // step instead of a name. "a\\b\\Town.nvdat" has no forward slash, so the whole of it is the
    // last component, and its backslashes are refused, as are the control character and the drive
    // colon.
    const char* names[] = {"Town/",          "..", "data/..", ".", "data/.", "/", "To\x06wn.nvdat",
                           "a\\b\\Town.nvdat", "C:Town.nvdat"};
    for (const char* name : names) {
        Core::PackageInfo info;
        Network::ReadPackageDescription(DocumentWithFileName(name).constData(), &info);
        // The message quotes the name as the document gives it, not the component that was at
        // fault.
        EXPECT_EQ(info.error.toStdString(), "Invalid package file name: " + std::string(name)) << name;
    }
}

TEST(DescriptionFile, SkipsTheFirstLineAndTheBytesBeforeTheDocument)
{
    // What follows the first line feed is the document, less the bytes in front of it: row one
    // drops the three bytes of the byte order mark, row two a tab, a carriage return and a line
    // feed. The blank in row two stays, so skipping ends at the first printable character and not
    // at "<". Without a line feed, or with nothing behind it, the result is empty.
    struct Case {
        QByteArray reply;
        QByteArray expected;
    } cases[] = {
        {QByteArray("header line\r\n\xEF\xBB\xBF<x/>"), "<x/>"},
        {QByteArray("h\n\t\r\n <x/>"), " <x/>"},
        {QByteArray("the whole file without a line feed"), ""},
        {QByteArray("h\n"), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Network::ExtractDescription(c.reply), c.expected) << c.reply.constData();
    fixtures::PackageDescription d;
    d.fullName = "Minsk-1.2.0";
    d.fileName = "Minsk.tmc";
    const QByteArray file = fixtures::WriteInfoFile(fixtures::WritePackageDescription(d));
    // Pins the form the fixture writes, a header line ended by CR LF and then a byte order mark,
    // so that the extraction below really has both to remove.
    EXPECT_TRUE(file.startsWith("KeloMobile package info\r\n\xEF\xBB\xBF<?xml"));
    Core::PackageInfo info;
    // The two steps in the order a description file needs them. Without the extraction the parser
    // would meet the header line first.
    Network::ReadPackageDescription(Network::ExtractDescription(file).constData(), &info);
    EXPECT_EQ(info.error, QString());
    EXPECT_EQ(info.fullName, QString("Minsk-1.2.0"));
}

TEST(PackageList, ReadsTopLevelPackagesOnly)
{
    // Six elements, two of which count. A package without a name, an element of another name and a
    // name that leaves its folder are passed over without ending the list, and the package inside
    // Brest is not at the top level. Unlike a regular XML document, the list has several root
    // elements.
    const QByteArray literal = "<?xml version=\"1.0\"?>\n"
                               "<package full_name=\"Minsk-1.2.0\"/>\n"
                               "<package/>\n"
                               "<other full_name=\"Other-1\"/>\n"
                               "<package full_name=\"../evil-1.0\"/>\n"
                               "<package full_name=\"Brest-2.0\"><package full_name=\"Inner-1\"/></package>\n";
    EXPECT_EQ(Network::ReadPackageList(literal), (QStringList{"Minsk-1.2.0", "Brest-2.0"}));
    // One enclosing element is enough to hide the package, so the result is empty.
    EXPECT_TRUE(Network::ReadPackageList("<list><package full_name=\"Minsk-1.2.0\"/></list>").isEmpty());
    // A damaged list keeps what was read before the damage.
    EXPECT_EQ(Network::ReadPackageList("<package full_name=\"A-1\"/><package full_name=\"B-1\"/><pack"),
              (QStringList{"A-1", "B-1"}));
    // The writer's list must read back in the order given, with the tilde intact.
    EXPECT_EQ(Network::ReadPackageList(fixtures::WritePackageList({"A-1.0", "B~x-2.0"})),
              (QStringList{"A-1.0", "B~x-2.0"}));
}

TEST(PackageList, BrokenCharactersAndDeepNestingStayInBounds)
{
    // A list with a broken multi-byte character in a name, once read past
    // its end by the parser.
    static const char kBroken[] = "\x3c\x3f\x78\x6d\x6c\x3c\x3f\x78\x6d\x3f\x3e\x0a\x3c\x70\x61\x63\x6b\x61\x67\x65\x6c\x66\x75\x6c\x5f\x6e\x20\x61\x6d\x65\x3d\x22\x4d\x69\x6e\x73\x6b\x2d\x32\x30\x2e\x2e\x30\x20\x76\x65\x73\x74\x7e\x72\x75\x2d\x30\x2e\x30\x22\x2f\x3e\x0a\x3c\x70\x61\x63\x6b\x61\x67\x65\x20\x66\x75\x6c\x6c\x5f\x6e\x61\x6d\x65\x3d\x22\xff\xff\xff\x01\x0a\x5c\xa3\x5c\x9b\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x35\x2e\x30\x22\x2f\x3e\x0a\x3c\x70\x61\x63\x6b\x61\x67\x65\x20\x66\x75\x6c\x6c\x5f\x6e\x61\x6d\x65\x3d\x22\x5c\x9b\xa3\x46\x46\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x30\x20\x76\x65\x73\x74\x7e\x72\x75\x2d\x30\x2e\x30\x22\x2f\x3e\x0a\x3c\x70\x61\x63\x6b\x61\x67\x65\x20\x66\x75\x6c\x6c\x5f\x6e\x61\x6d\x65\x3d\x22\xff\xff\xff\x01\x0a\xff\xff\xff\x4b\x46\x46\x5c\x5c\x5c\x5c\x46\xa3\x9b\x46\x5c\x5c\x5f\x5c\x5c\x5c\x5c\x72\x75\x2d\x30\x2e\x30\x22\x2f\x3e\x0a\x3c\x70\x61\x63\x6b\x61\x67\x65\x20\x66\x75\x6c\x6c\x5f\x6e\x61\x6d\x65\x3d\x22\xff\xff\xff\x01\x0a\x5c\xa3\x5c\x9b\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x35\x2e\x30\x22\x2f\x3e\x0a\x3c\x70\x61\x63\x6b\x61\x67\x65\x20\x66\x75\x6c\x6c\x5f\x6e\x61\x6d\x65\x3d\x22\x5c\x9b\xa3\x46\x46\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x30\x20\x76\x65\x73\x74\x7e\x72\x75\x2d\x30\x2e\x30\x22\x2f\x3e\x0a\x3c\x70\x61\x63\x6b\x61\x67\x65\x20\x66\x75\x6c\x6c\x5f\x6e\x61\x6d\x65\x3d\x22\xff\xff\xff\x01\x0a\xff\xff\xff\x4b\x46\x46\x5c\x5c\x5c\x5c\x46\xa3\x9b\x46\x5c\x5c\x5f\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x60\x5c\x22\x2f\x3e\x0a\x3c\x70\x61\x63\x6b\x61\x67\x65\x20\x66\x75\x6c\x6c\x5f\x6e\x61\x6d\x65\x3d\x22\x4d\x26\x3f\x3e\x0a\x26\x32\x31\x2e\xa4\xa3\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x60\x5c\x22\x6c\x6c\x5f\x6e\x61\x6d\x65\x3d\x22\x4d\x6e\x69\x73\x6b\x26\x32\x31\x2e\x2e\x3e\x0a\x2e\x2e\x30\x22\x2f\x3e\x0a\x3c\x70\x61\x63\x6b\x61\x67\x65\x20\x66\x75\x6c\x6c\x5f\x6e\x61\x6d\x65\x3d\x22\x42\x72\x65\x73\x74\x7e\x04\x01\x02\x02\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x60\x5c\x22\x2f\x3e\x0a\x3c\x70\x61\x63\x6b\x61\x67\x65\x20\x66\x75\x6c\x6c\x5f\x6e\x61\x6d\x65\x3d\x22\x4d\x26\x3f\x3e\x0a\x26\x32\x30\x2e\xa4\xa3\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x60\x5c\x22\x6c\x6c\x5f\x6e\x61\x6d\x65\x3d\x22\x4d\x6e\x69\x73\x6b\x26\x32\x31\x2e\x2e\x3e\x0a\x2e\x2e\x30\x22\x2f\x3e\x0a\x3c\x70\x61\x63\x6b\x61\x67\x65\x20\x66\x75\x6c\x6c\x5f\x6e\x61\x6d\x65\x3d\x22\x42\x72\x65\x73\x74\x7e\x04\x01\x02\x02\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x5c\x60\xa0\xa7\x80\x04\xc0\x6d\x65\x3d\x22\x3e\x2d\x38\x22\x0a\xe7";
    // The length is passed explicitly, less the terminating zero that the literal adds, so the
    // data ends exactly at its last byte. The result is not compared: what counts is that the call
    // returns without reading beyond that end.
    Network::ReadPackageList(QByteArray(kBroken, sizeof(kBroken) - 1));
    // Well-formed, but 20,000 levels deep in 140,000 bytes. A parser that calls itself for each
    // level could run out of stack here, so the depth has to be limited.
    const QByteArray deep = QByteArray("<a>").repeated(20000) + QByteArray("</a>").repeated(20000);
    EXPECT_TRUE(Network::ReadPackageList(deep).isEmpty());
    Core::PackageInfo info;
    Network::ReadPackageDescription(deep.constData(), &info);
    EXPECT_EQ(info.error, QString("Elements nested too deeply"));
}

// Documents of about 100 KB whose nesting only the parser's own reading
// reveals: values that hold "/" or end tags, declarations whose values hold
// ">", tags that a first ">" would end too early. Each is refused before it
// is parsed, the description with its text and the list with the same.
TEST(PackageList, NestingIsCountedAsTheParserReadsIt)
{
    // 102400 / 12 is 8533 repeats in whole numbers; the 9 bytes of the first pattern then make
    // 76,797 bytes.
    const int n = 100 * 1024 / 12;
    // Each fragment opens one element and never closes it, but holds bytes that a simple count
    // would misread. In the first, "/" stands before the closing quote and not before ">", so the
    // element stays open. In the single-quoted one, the two end tags are part of a value; counted
    // as tags, they would make the depth fall instead of rise.
    struct Case {
        const char* what;
        QByteArray document;
    } const cases[] = {
        {"a value ending in \"/\" is no empty element", QByteArray("<a x=\"/\">").repeated(n)},
        {"end tags inside values", QByteArray("<a x=\"></b>\">").repeated(n)},
        {"end tags inside single-quoted values", QByteArray("<a x='></b></b>'>").repeated(n)},
        {"a value with \">\" and \"/\"", QByteArray("<a b='/>'>").repeated(n)},
        {"values with spaces around \"=\"", QByteArray("<a x = \"/></c>\" >").repeated(n)},
        {"declarations within elements", QByteArray("<a><?xml version=\"></a>\"?>").repeated(n / 2)},
        {"unquoted values", QByteArray("<a x=y>").repeated(n)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Core::PackageInfo info;
        Network::ReadPackageDescription(c.document.constData(), &info);
        EXPECT_EQ(info.error.toStdString(), "Elements nested too deeply");
        QString error;
        // The package in front is lost as well, unlike in a damaged list, which keeps what came
        // before the damage. The depth is judged for the whole text before any entry is read.
        EXPECT_TRUE(Network::ReadPackageList("<package full_name=\"A-1\"/>" + c.document, &error).isEmpty());
        EXPECT_EQ(error.toStdString(), "Elements nested too deeply");
    }
    // What only looks deep is read: comments and character data hold tags
    // the parser never sees, and empty elements close themselves.
    const QByteArray flat = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            + QByteArray("<!-- <a><a><a> -->").repeated(100)
                            + QByteArray("<package full_name=\"A-1\"/>").repeated(100)
                            + "<package full_name=\"B-1\"><x y=\"1\"/><![CDATA[<a><a><a>]]></package>";
    QString error;
    // 100 packages from the repeated part and B-1 make 101. B-1 counts although it has content of
    // its own.
    EXPECT_EQ(Network::ReadPackageList(flat, &error).size(), 101);
    EXPECT_EQ(error, QString());
}

// A checksum file in either form, as servers publish it, holds the digest
// the installer compares; the writer's forms are those of the md5sum tool
// (the digests of "" and "abc" are those of RFC 1321).
TEST(ChecksumFile, BothFormsHoldTheDigest)
{
    // Without the third argument only the digest and a line feed are written; the file name given
    // does not appear.
    EXPECT_EQ(fixtures::WriteChecksumFile("", "a.plain"), QByteArray("d41d8cd98f00b204e9800998ecf8427e\n"));
    EXPECT_EQ(fixtures::WriteChecksumFile("abc", "Minsk-1.0.plain", true),
              QByteArray("900150983cd24fb0d6963f7d28e17f72  Minsk-1.0.plain\n"));
    // The first field alone is returned when it is 32 hexadecimal digits, in either case.
    // Otherwise the whole line comes back: row five has 31 digits, and the last row starts with
    // the file name.
    struct Case {
        QByteArray file;
        QByteArray digest;
        bool usable;
    } const cases[] = {
        {"900150983cd24fb0d6963f7d28e17f72\n", "900150983cd24fb0d6963f7d28e17f72", true},
        {"900150983cd24fb0d6963f7d28e17f72  Minsk-1.0.plain\n", "900150983cd24fb0d6963f7d28e17f72", true},
        {"900150983cd24fb0d6963f7d28e17f72 *Minsk-1.0.plain\r\n", "900150983cd24fb0d6963f7d28e17f72", true},
        {"900150983CD24FB0D6963F7D28E17F72  Minsk-1.0.plain\n", "900150983CD24FB0D6963F7D28E17F72", false},
        {"900150983cd24fb0d6963f7d28e17f7  Minsk-1.0.plain\n", "900150983cd24fb0d6963f7d28e17f7  Minsk-1.0.plain",
         false},
        {"Minsk-1.0.plain  900150983cd24fb0d6963f7d28e17f72\n", "Minsk-1.0.plain  900150983cd24fb0d6963f7d28e17f72",
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Network::ReadHashText(c.file), c.digest) << c.file.constData();
        // Reading and judging are separate: the upper-case digest is read out, yet it is not
        // usable, because the digest is compared exactly and in lower case.
        EXPECT_EQ(Network::IsChecksumText(c.file), c.usable) << c.file.constData();
    }
}
