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
