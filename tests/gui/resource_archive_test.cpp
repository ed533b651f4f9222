// The packed resource reader and the "tarnmobile:" file engine, against
// packs made by the real resource compiler and against literal bytes.
#include "GuiTestSupport.h"

#include "core/SettingsFormat.h"
#include "gui/Resources/ResourceArchive.h"
#include "System/ResourcePath.h"

#include <QBuffer>
#include <QtEndian>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLocale>
#include <QSettings>

#include <gmock/gmock.h>

#include <memory>

using Resources::ResourceTarnMobile;
using namespace GuiTest;

namespace {

QByteArray Compressible()
{
    QByteArray text;
    for (int i = 0; i < 400; ++i)
        text += "line of a long and very repetitive text\n";
    return text;
}

class PackTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const QString& pack : registered)
            ResourceTarnMobile::UnregisterResource(pack, QString());
        QLocale::setDefault(QLocale::c());
    }

    QString Register(const QString& pack)
    {
        EXPECT_TRUE(ResourceTarnMobile::RegisterResource(pack, QString())) << pack.toStdString();
        registered.append(QFileInfo(pack).absoluteFilePath());
        return pack;
    }

    QString MainPack()
    {
        return MakePack(dir, QStringLiteral("main.nvres"),
                        {{QStringLiteral("/size300/TarnMobile/Theme.conf"),
                          QByteArray("[fonts]\nDefault\\family = \"Sans\"\nDefault\\sizePx = 12\n")},
                         {QStringLiteral("/size300/pic/dot.png"), PngBytes({5, 3}, Qt::red)},
                         {QStringLiteral("/text/hello.txt"), QByteArray("hello from main")},
                         {QStringLiteral("/text/empty.txt"), QByteArray()},
                         {QStringLiteral("/text/long.txt"), Compressible()},
                         {QStringLiteral("/ini/app.ini"), QByteArray("[group]\nkey=value\n")}});
    }

    QTemporaryDir dir;
    QStringList registered;
};

TEST(ResourceNameHash, MatchesTheFormatsHash)
{
    // h = (h << 4) + c, folding the top nibble back in.
    EXPECT_EQ(Resources::ResourceNameHash(QStringLiteral("a")), 0x61u);
    EXPECT_EQ(Resources::ResourceNameHash(QStringLiteral("ab")), 0x672u);
    EXPECT_EQ(Resources::ResourceNameHash(QString()), 0u);
    // Eight characters reach the top nibble: it is folded and cleared.
    EXPECT_EQ(Resources::ResourceNameHash(QStringLiteral("abcdefgh")), 0x089AB038u);
}

TEST_F(PackTest, ReadsALiteralPack)
{
    // Header, one payload "hi", one name "a", root directory and one file.
    const unsigned char bytes[] = {
        'q', 'r', 'e', 's', 0, 0, 0, 1, 0, 0, 0, 34, 0, 0, 0, 20, 0, 0, 0, 26, // header
        0, 0, 0, 2, 'h', 'i',                                                  // payload at 20
        0, 1, 0, 0, 0, 0x61, 0, 'a',                                           // name at 26
        0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1,                              // node 0: dir, 1 child
        0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,                              // node 1: file "a"
    };
    const QString path = dir.path() + QStringLiteral("/literal.nvres");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    file.close();
    Register(path);

    QFile a(QStringLiteral("tarnmobile:/a"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), QByteArray("hi"));
    EXPECT_EQ(QDir(QStringLiteral("tarnmobile:/")).entryList(), QStringList{QStringLiteral("a")});
}

TEST_F(PackTest, QtClassesReadThePackThroughTheScheme)
{
    Register(MainPack());

    QFile hello(QStringLiteral("tarnmobile:/text/hello.txt"));
    ASSERT_TRUE(hello.open(QIODevice::ReadOnly));
    EXPECT_EQ(hello.readAll(), QByteArray("hello from main"));

    QFile compressed(QStringLiteral("tarnmobile:/text/long.txt"));
    ASSERT_TRUE(compressed.open(QIODevice::ReadOnly));
    EXPECT_EQ(compressed.readAll(), Compressible());
    // The resource compiler did compress it: the pack is smaller than the text.
    EXPECT_LT(QFileInfo(registered.first()).size(), Compressible().size());

    QImageReader reader(QStringLiteral("tarnmobile:/size300/pic/dot.png"));
    EXPECT_EQ(reader.size(), QSize(5, 3));
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(QColor(image.pixel(4, 2)), QColor(Qt::red));

    QSettings theme(QStringLiteral("tarnmobile:/size300/TarnMobile/Theme.conf"), SettingsFormat::Register());
    EXPECT_EQ(theme.value(QStringLiteral("fonts/Default/sizePx")).toInt(), 12);
    QSettings ini(QStringLiteral("tarnmobile:/ini/app.ini"), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("group/key")).toString(), QStringLiteral("value"));

    const QFileInfo info(QStringLiteral("tarnmobile:/size300/pic/dot.png"));
    EXPECT_TRUE(info.exists());
    EXPECT_TRUE(info.isFile());
    EXPECT_TRUE(info.isReadable());
    EXPECT_FALSE(info.isWritable());
    EXPECT_EQ(info.fileName(), QStringLiteral("dot.png"));
    // The name kinds keep the scheme.
    EXPECT_EQ(info.absolutePath(), QStringLiteral("tarnmobile:/size300/pic"));
    EXPECT_TRUE(QFileInfo(QStringLiteral("tarnmobile:/size300/pic")).isDir());
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("tarnmobile:/size300/pic/none.png")));

    QDir top(QStringLiteral("tarnmobile:/"));
    EXPECT_THAT(top.entryList(), ::testing::UnorderedElementsAre("size300", "text", "ini"));
    EXPECT_THAT(QDir(QStringLiteral("tarnmobile:/text")).entryList({QStringLiteral("*.txt")}, QDir::Files),
                ::testing::UnorderedElementsAre("hello.txt", "empty.txt", "long.txt"));
    QStringList walked;
    QDirIterator it(QStringLiteral("tarnmobile:/size300"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        walked.append(it.next());
    EXPECT_THAT(walked, ::testing::UnorderedElementsAre("tarnmobile:/size300/TarnMobile/Theme.conf",
                                                        "tarnmobile:/size300/pic/dot.png"));
}

TEST_F(PackTest, HandleAnswersForRootsEmptyEntriesAndBadNames)
{
    Register(MainPack());

    ResourceTarnMobile root(QStringLiteral("tarnmobile:"));
    EXPECT_TRUE(root.IsValid());
    EXPECT_TRUE(root.IsDir());
    EXPECT_EQ(root.AbsoluteFilePath(), QStringLiteral("tarnmobile:/"));
    EXPECT_THAT(root.Children(), ::testing::UnorderedElementsAre("size300", "text", "ini"));
    const QFileInfo rootInfo(QStringLiteral("tarnmobile:/"));
    EXPECT_TRUE(rootInfo.isRoot());
    EXPECT_TRUE(rootInfo.isDir());

    ResourceTarnMobile empty(QStringLiteral("tarnmobile:/text/empty.txt"));
    EXPECT_TRUE(empty.IsValid());
    EXPECT_FALSE(empty.IsDir());
    EXPECT_EQ(empty.Size(), 0);

    // Capital scheme letters are accepted; the path itself is case-sensitive.
    EXPECT_TRUE(ResourceTarnMobile(QStringLiteral("TARNMOBILE:/text/hello.txt")).IsValid());
    EXPECT_FALSE(ResourceTarnMobile(QStringLiteral("tarnmobile:/Text/hello.txt")).IsValid());
    // Relative names are never searched.
    EXPECT_FALSE(ResourceTarnMobile(QStringLiteral("tarnmobile:text/hello.txt")).IsValid());
    // Cleaned paths find the entry.
    EXPECT_TRUE(ResourceTarnMobile(QStringLiteral("tarnmobile://text/./x/../hello.txt")).IsValid());
    // A file in the middle of a path ends the lookup.
    EXPECT_FALSE(ResourceTarnMobile(QStringLiteral("tarnmobile:/text/hello.txt/more")).IsValid());
    // A listing of a file or a missing name yields nothing.
    EXPECT_TRUE(QDir(QStringLiteral("tarnmobile:/text/hello.txt")).entryList().isEmpty());
    EXPECT_TRUE(QDir(QStringLiteral("tarnmobile:/nothing")).entryList().isEmpty());

    // A root path that is not absolute is refused; the pack stays out.
    EXPECT_FALSE(ResourceTarnMobile::RegisterResource(registered.first(), QStringLiteral("x")));
}

TEST_F(PackTest, ReadsSeeksAndRefusesWrites)
{
    Register(MainPack());
    const QString name = QStringLiteral("tarnmobile:/text/hello.txt");
    for (QIODevice::OpenMode mode : {QIODevice::WriteOnly, QIODevice::ReadWrite, QIODevice::Append}) {
        QFile file(name);
        EXPECT_FALSE(file.open(mode));
    }
    EXPECT_FALSE(QFile::remove(name));
    EXPECT_FALSE(QFile::rename(name, QStringLiteral("tarnmobile:/text/other.txt")));
    EXPECT_FALSE(QDir(QStringLiteral("tarnmobile:/text")).mkdir(QStringLiteral("sub")));

    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.size(), 15);
    EXPECT_TRUE(file.seek(6));
    EXPECT_EQ(file.read(4), QByteArray("from"));
    EXPECT_TRUE(file.seek(15));
    EXPECT_TRUE(file.atEnd());
    EXPECT_EQ(file.read(4), QByteArray());
    // The bytes can be mapped in place.
    uchar* mapped = file.map(6, 4);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(mapped), 4), QByteArray("from"));
    EXPECT_EQ(file.map(12, 10), nullptr);
    EXPECT_EQ(file.map(-1, 2), nullptr);
}

TEST_F(PackTest, TwoPacksFirstWinsAndListingsAreUnited)
{
    const QString first = Register(MainPack());
    const QString second = Register(MakePack(dir, QStringLiteral("second.nvres"),
                                             {{QStringLiteral("/text/hello.txt"), QByteArray("hello from second")},
                                              {QStringLiteral("/text/only.txt"), QByteArray("only in second")}}));
    {
        QFile hello(QStringLiteral("tarnmobile:/text/hello.txt"));
        ASSERT_TRUE(hello.open(QIODevice::ReadOnly));
        EXPECT_EQ(hello.readAll(), QByteArray("hello from main"));
    }
    EXPECT_THAT(QDir(QStringLiteral("tarnmobile:/text")).entryList(QDir::Files),
                ::testing::UnorderedElementsAre("hello.txt", "empty.txt", "long.txt", "only.txt"));

    // A handle holding the first pack keeps it alive: unregistering answers
    // false, yet new lookups no longer see it.
    ResourceTarnMobile held(QStringLiteral("tarnmobile:/text/long.txt"));
    ASSERT_EQ(held.Size(), Compressible().size());
    EXPECT_FALSE(ResourceTarnMobile::UnregisterResource(registered.first(), QString()));
    registered.removeFirst();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(held.Data()), int(held.Size())), Compressible());
    EXPECT_FALSE(ResourceTarnMobile(QStringLiteral("tarnmobile:/text/long.txt")).IsValid());
    {
        QFile again(QStringLiteral("tarnmobile:/text/hello.txt"));
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        EXPECT_EQ(again.readAll(), QByteArray("hello from second"));
    }
    // Unregistering something unknown answers false; an unheld pack answers true.
    EXPECT_FALSE(ResourceTarnMobile::UnregisterResource(first, QString()));
    EXPECT_TRUE(ResourceTarnMobile::UnregisterResource(registered.first(), QString()));
    registered.clear();
    (void)second;
}

TEST_F(PackTest, LocaleEntriesFallBackToTheNeutralOne)
{
    Register(MakePack(dir, QStringLiteral("lang.nvres"),
                      {{QStringLiteral("/greeting.txt"), QByteArray("neutral")},
                       {QStringLiteral("/greeting.txt"), QByteArray("russian"), QStringLiteral("ru")},
                       {QStringLiteral("/greeting.txt"), QByteArray("german"), QStringLiteral("de_AT")}}));
    const struct {
        QLocale locale;
        QByteArray expected;
    } cases[] = {
        {QLocale::c(), "neutral"},
        {QLocale(QLocale::Russian, QLocale::Russia), "russian"},
        {QLocale(QLocale::Russian, QLocale::Ukraine), "russian"},
        {QLocale(QLocale::German, QLocale::Austria), "german"},
        {QLocale(QLocale::German, QLocale::Germany), "neutral"},
        {QLocale(QLocale::French, QLocale::France), "neutral"},
    };
    for (const auto& c : cases) {
        QLocale::setDefault(c.locale);
        QFile file(QStringLiteral("tarnmobile:/greeting.txt"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.locale.name().toStdString();
        EXPECT_EQ(file.readAll(), c.expected) << c.locale.name().toStdString();
    }
}

TEST_F(PackTest, RegistrationRefusesMissingAndForeignFiles)
{
    EXPECT_FALSE(ResourceTarnMobile::RegisterResource(dir.path() + QStringLiteral("/none.nvres"), QString()));
    EXPECT_FALSE(ResourceTarnMobile::RegisterResource(dir.path(), QString()));
    QByteArray pack = ReadAll(MainPack());
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    QByteArray badVersion = pack;
    badVersion[7] = 2;
    QByteArray badSignature = pack;
    badSignature[0] = 'Q';
    QByteArray treeBeforeNames = pack;
    treeBeforeNames[8] = treeBeforeNames[9] = treeBeforeNames[10] = 0;
    treeBeforeNames[11] = 20;
    const Case cases[] = {
        {"short header", pack.left(19)},
        {"version 2", badVersion},
        {"signature", badSignature},
        {"tree before names", treeBeforeNames},
        {"no root node", pack.left(int(qFromBigEndian<quint32>(pack.constData() + 8)) + 13)},
    };
    for (const Case& c : cases) {
        const QString path = dir.path() + QStringLiteral("/bad.nvres");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        if (ResourceTarnMobile::RegisterResource(path, QString())) {
            ADD_FAILURE() << c.what;
            ResourceTarnMobile::UnregisterResource(QFileInfo(path).absoluteFilePath(), QString());
        }
    }
}

// A pack whose one name record lies after the tree, at the very end of the
// file: header, payload "hi" at 20, the tree at 26 (root directory with one
// child; the file "a" with its name 28 bytes into the names block) and the
// name record "a" at 54, ending with the file at 62.
QByteArray NameLastPack()
{
    const unsigned char bytes[] = {
        'q', 'r', 'e', 's', 0, 0, 0, 1, 0, 0, 0, 26, 0, 0, 0, 20, 0, 0, 0, 26, // header
        0, 0, 0, 2, 'h', 'i',                                                  // payload at 20
        0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1,                              // node 0 at 26
        0, 0, 0, 28, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,                             // node 1 at 40
        0, 1, 0, 0, 0, 0x61, 0, 'a',                                           // name at 54
    };
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The index of a block handed over directly, without a file.
class BlockRoot : public Resources::ResourceRoot {
public:
    BlockRoot(const QByteArray& block, uint64_t treeStart) { SetIndex(block, treeStart); }
    QByteArray ReadPayload(uint32_t, bool* ok) const override
    {
        *ok = false;
        return QByteArray();
    }
};

TEST_F(PackTest, NamesTreesAndPayloadsAtTheirBounds)
{
    const QByteArray base = NameLastPack();
    auto with = [&base](int position, QByteArray replacement) {
        QByteArray bytes = base;
        bytes.replace(position, replacement.size(), replacement);
        return bytes;
    };
    const QString path = QFileInfo(dir.path() + QStringLiteral("/bounds.nvres")).absoluteFilePath();
    struct Case {
        const char* what;
        QByteArray bytes;
        bool registers;
        QStringList rootChildren; // names listed under "/"
        bool found;               // "/a" is found
        QByteArray payload;       // the bytes of "/a"
    };
    const Case cases[] = {
        {"name text ending with the file", base, true, {"a"}, true, "hi"},
        // The text runs past the end of the block by one code unit (2 bytes,
        // though its length counted as bytes would still fit), or far past it.
        {"name one unit past the end", with(55, QByteArray(1, 2)), true, {QString()}, false, {}},
        {"name far past the end", with(54, QByteArray("\x7f\xff")), true, {QString()}, false, {}},
        {"name record cut", with(43, QByteArray(1, 31)), true, {QString()}, false, {}},
        // Payload of length 0, stored plainly and compressed.
        {"empty payload", with(20, QByteArray(4, '\0')), true, {"a"}, true, {}},
        {"empty compressed payload", with(20, QByteArray(4, '\0')).replace(45, 1, QByteArray(1, 1)), true, {"a"}, true, {}},
        // The payload's length reaches one byte past the file.
        {"payload past the end", with(23, QByteArray(1, 43)), true, {"a"}, true, {}},
        {"payload to the end", with(20, QByteArray("\0\0\0\x26", 4)), true, {"a"}, true, base.mid(24)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(path, c.bytes);
        ASSERT_EQ(ResourceTarnMobile::RegisterResource(path, QString()), c.registers);
        EXPECT_EQ(ResourceTarnMobile(QStringLiteral("tarnmobile:")).Children(), c.rootChildren);
        auto a = std::make_unique<ResourceTarnMobile>(QStringLiteral("tarnmobile:/a"));
        EXPECT_EQ(a->IsValid(), c.found);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(a->Data()), int(a->Size())), c.payload);
        if (c.found && c.payload.isEmpty()) {
            // An empty entry is valid and readable as nothing, and every
            // request for its bytes looks it up again: once the pack is
            // unregistered, the handle no longer finds it.
            {
                QFile file(QStringLiteral("tarnmobile:/a"));
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                EXPECT_EQ(file.readAll(), QByteArray());
            }
            Resources::FileResourceRoot root{QString()};
            ASSERT_TRUE(root.RegisterFile(path));
            bool ok = true;
            EXPECT_TRUE(root.ReadPayload(0, &ok).isEmpty());
            EXPECT_FALSE(ok);
            EXPECT_FALSE(ResourceTarnMobile::UnregisterResource(path, QString())); // the handle holds it
            EXPECT_EQ(a->Size(), 0);
            EXPECT_FALSE(a->IsValid());
            continue;
        }
        a.reset();
        EXPECT_TRUE(ResourceTarnMobile::UnregisterResource(path, QString()));
    }

    // A tree offset 0 to 13 bytes before the end leaves no room for the root
    // directory's record: refused. With the whole record the pack registers
    // and its root lists nothing (its child lies outside the tree).
    for (int left = 0; left <= 14; ++left) {
        SCOPED_TRACE(left);
        WriteBytes(path, base.left(26 + left));
        const bool registered = ResourceTarnMobile::RegisterResource(path, QString());
        EXPECT_EQ(registered, left == 14);
        if (!registered)
            continue;
        EXPECT_TRUE(ResourceTarnMobile(QStringLiteral("tarnmobile:")).Children().isEmpty());
        EXPECT_FALSE(ResourceTarnMobile(QStringLiteral("tarnmobile:/a")).IsValid());
        EXPECT_TRUE(ResourceTarnMobile::UnregisterResource(path, QString()));
    }
    // The index itself never counts a partial record as a node: the root's
    // child is not there until its record is whole.
    const QByteArray tree = base.mid(26, 28);
    for (int cut = 0; cut < 14; ++cut) {
        const BlockRoot partial(tree.left(14 + cut), 0);
        EXPECT_EQ(partial.NodeFlags(1), 0) << cut;
        EXPECT_TRUE(partial.NodeChildren(0).isEmpty()) << cut;
        EXPECT_EQ(partial.LookupNode(QStringLiteral("/a"), QLocale::c()), -1) << cut;
    }
}

// Reads every name below a folder, recursively.
int WalkEverything(const QString& folder, int depth = 0)
{
    if (depth > 8)
        return 0;
    int seen = 0;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        ++seen;
        if (info.isDir()) {
            seen += WalkEverything(info.filePath(), depth + 1);
        } else {
            QFile file(info.filePath());
            if (file.open(QIODevice::ReadOnly)) {
                file.readAll();
            }
            QImageReader(info.filePath()).read();
        }
    }
    return seen;
}

TEST_F(PackTest, TruncatedAndGarbledPacksNeverReadOutsideThemselves)
{
    const QByteArray pack = ReadAll(MainPack());
    const QString path = dir.path() + QStringLiteral("/damaged.nvres");
    auto tryPack = [&](const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        if (!ResourceTarnMobile::RegisterResource(path, QString()))
            return;
        WalkEverything(QStringLiteral("tarnmobile:/"));
        for (const char* name : {"/text/hello.txt", "/text/long.txt", "/size300/pic/dot.png"}) {
            ResourceTarnMobile handle(QStringLiteral("tarnmobile:") + QLatin1String(name));
            if (handle.Size() > 0) {
                ASSERT_NE(handle.Data(), nullptr);
            }
        }
        EXPECT_TRUE(ResourceTarnMobile::UnregisterResource(QFileInfo(path).absoluteFilePath(), QString()));
    };
    for (int cut = 0; cut < pack.size(); cut += 13)
        tryPack(pack.left(cut));
    // Garble the index part byte by byte (names and tree), and a spread of
    // payload bytes, with a fixed pattern.
    quint32 seed = 12345;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1103515245u + 12345u;
        QByteArray garbled = pack;
        const int position = 20 + int((seed >> 8) % quint32(pack.size() - 20));
        garbled[position] = char(seed >> 24);
        garbled[(position * 7) % pack.size()] = char(0xFF);
        tryPack(garbled);
    }
}

TEST_F(PackTest, ExpansionRefusesLengthsTheStreamCannotHold)
{
    const QByteArray text = Compressible();
    QByteArray stored = qCompress(text);
    EXPECT_EQ(Resources::ExpandPayload(stored), text);
    QByteArray lie = stored;
    lie[0] = char(0x7F); // claims about 2 GiB
    EXPECT_TRUE(Resources::ExpandPayload(lie).isEmpty());
    QByteArray shortStream = stored.left(stored.size() - 4);
    EXPECT_TRUE(Resources::ExpandPayload(shortStream).isEmpty());
    EXPECT_TRUE(Resources::ExpandPayload(QByteArray("\0\0", 2)).isEmpty());
}

TEST_F(PackTest, TheResourcePathLookupUsesThePack)
{
    const QString pack = MainPack();
    ASSERT_TRUE(System::RegisterResourcePack(pack));
    registered.append(QFileInfo(pack).absoluteFilePath());
    bool found = false;
    const QString path = System::GetResourcePath(QStringLiteral(":/text/hello.txt"), &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(path, QStringLiteral("tarnmobile:/text/hello.txt"));
}

} // namespace
