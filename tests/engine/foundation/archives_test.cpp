/*
 * Checks the zip and gzip readers against sample files and byte strings built by hand. MemArchive
 * puts the bytes in a memory file, has a CArchiveLoaderZIP make the archive and releases both when
 * it goes out of scope; its readEntry() turns one entry into a string to compare. storedEntry()
 * builds local headers with no central directory, so the damage cases can patch single bytes at
 * known offsets. The last test asks the loader itself which names, types and first bytes it
 * accepts.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <vector>

#include "engine/foundation/file_system.h"
#include "engine/foundation/zip_reader.h"
#include "log_capture.h"
#include "test_helpers.h"

using namespace vxe::vxl;
using vxe::stringw;
using vxetest::dataPath;
using vxetest::U;
using vxetest::W;

namespace {

// An archive over a copy of the bytes, kept alive by the test.
struct MemArchive {
    explicit MemArchive(const QByteArray& b, const char16_t* name = u"test.zip", bool ignoreCase = true,
                        bool ignorePaths = false)
        : bytes(b)
    {
        // The non-const data() gives this object its own copy of the bytes, and the file is opened
        // over that copy. So `bytes` must be filled first and left alone while the file is in use.
        file = openMemoryFile(bytes.data(), bytes.size(), stringw(name), false);
        auto* loader = new CArchiveLoaderZIP(nullptr);
        archive = loader->createArchive(file, ignoreCase, ignorePaths);
        // The archive is used long after this, so it may not rely on the test keeping the loader.
        loader->drop();
        // Null when no archive was made or when it is of another class.
        reader = dynamic_cast<CZipReader*>(archive);
    }
    ~MemArchive()
    {
        // The archive goes before the file it was made from. The bytes go last, as members are
        // destroyed after this body.
        if (archive)
            archive->drop();
        file->drop();
    }
    // An entry that can't be opened gives the text "<null>", so a refusal differs from an empty
    // entry, which gives an empty string.
    std::string readEntry(const char16_t* name)
    {
        IReadFile* f = archive->openEntry(stringw(name));
        if (!f)
            return "<null>";
        std::string s(static_cast<size_t>(f->getSize()), '\0');
        f->read(&s[0], static_cast<uint32_t>(s.size()));
        f->drop();
        return s;
    }
    QByteArray bytes;
    CMemoryFile* file;
    IFileArchive* archive;
    CZipReader* reader;
};

// A local header of a stored entry, laid out byte by byte.
QByteArray storedEntry(const QByteArray& name, const QByteArray& data, uint16_t method = 0)
{
    QByteArray h;
    // Low byte first, as the zip format wants it: 10 becomes 0A 00.
    auto put16 = [&h](uint16_t v) { h.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto put32 = [&](uint32_t v) { put16(uint16_t(v & 0xFFFF)); put16(uint16_t(v >> 16)); };
    h.append("PK\x03\x04", 4);
    put16(10);                      // version
    put16(0);                       // flags
    put16(method);                  // method
    put16(0); put16(0);             // time, date
    put32(0);                       // CRC
    put32(uint32_t(data.size()));   // compressed
    put32(uint32_t(data.size()));   // uncompressed
    put16(uint16_t(name.size()));
    put16(0);                       // extra
    // The fixed part takes 30 bytes, so the name starts at offset 30. The flags are at 6 and the
    // name length at 26, the offsets that the damage cases patch.
    return h + name + data;
}

} // namespace

TEST(ZipReader, StoredEntriesFromRealZip)
{
    MemArchive a(testkit::ReadFile(dataPath("stored.zip")));
    ASSERT_NE(a.reader, nullptr);
    EXPECT_EQ(a.archive->getArchiveType(), EFAT_ZIP);
    const IFileList* list = a.archive->getFileList();
    ASSERT_EQ(list->getFileCount(), 2u);
    EXPECT_EQ(U(list->getFullFileName(0)), u"a.txt");
    EXPECT_EQ(U(list->getFullFileName(1)), u"b.txt");
    IReadFile* first = a.archive->openEntry(0u);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getSize(), 10);
    char buf[16] = {};
    // Asks for more than the entry holds: the result is the count really read, 10 and not 16.
    EXPECT_EQ(first->read(buf, 16), 10);
    EXPECT_EQ(std::string(buf, 10), "a-content\n");
    first->drop();
    EXPECT_EQ(a.readEntry(u"B.TXT"), "bbbb-content\n");
    EXPECT_EQ(a.readEntry(u"c.txt"), "<null>");
    EXPECT_EQ(a.archive->openEntry(2u), nullptr); // one past the last entry
    EXPECT_EQ(a.archive->openEntry(5u), nullptr);
}

TEST(ZipReader, FoldersAndDeflatedEntries)
{
    // Set up before the archive, so that messages logged while it is being opened are caught too.
    vxetest::LogCapture log;
    MemArchive a(testkit::ReadFile(dataPath("mixed.zip")));
    const IFileList* list = a.archive->getFileList();
    ASSERT_EQ(list->getFileCount(), 4u);
    EXPECT_TRUE(list->isDirectory(0));
    EXPECT_EQ(U(list->getFullFileName(0)), u"dir");
    EXPECT_EQ(list->getFileSize(0), 0u);
    EXPECT_EQ(a.readEntry(u"dir"), "<null>");
    EXPECT_EQ(a.readEntry(u"dir/inner.txt"), "inner file\n");
    const int32_t big = list->findFile(stringw(u"big.txt"));
    ASSERT_GE(big, 0);
    // A deflated entry is listed with its unpacked size, although opening it gives null.
    EXPECT_EQ(list->getFileSize(static_cast<uint32_t>(big)), 7490u);
    EXPECT_EQ(a.readEntry(u"big.txt"), "<null>");
    // That refusal is silent, unlike the one for method 12 in the damage test, which logs an
    // error.
    EXPECT_TRUE(log.lines.empty());
}

TEST(ZipReader, SizesFromTheCentralDirectoryWhenStreamed)
{
    MemArchive a(testkit::ReadFile(dataPath("streamed.zip")));
    const IFileList* list = a.archive->getFileList();
    ASSERT_EQ(list->getFileCount(), 3u);
    EXPECT_EQ(list->getFileSize(static_cast<uint32_t>(list->findFile(stringw(u"a.txt")))), 10u);
    EXPECT_EQ(list->getFileSize(static_cast<uint32_t>(list->findFile(stringw(u"b.txt")))), 13u);
    EXPECT_EQ(list->getFileSize(static_cast<uint32_t>(list->findFile(stringw(u"big.txt")))), 7490u);
    EXPECT_EQ(a.reader->getEntry(0).Header.CRC32, 0x5610654au);
}

TEST(ZipReader, EndRecordWithTheLongestCommentIsFound)
{
    // The end record then sits exactly at the start of the searched tail.
    QByteArray zip = testkit::ReadFile(dataPath("streamed.zip"));
    ASSERT_GE(zip.size(), 22);
    // Makes sure that the sample ends in a bare 22-byte end record, since the next lines patch its
    // last two bytes.
    ASSERT_EQ(zip.mid(zip.size() - 22, 4), QByteArray("PK\x05\x06", 4));
    // The last two bytes are the comment length: FF FF is 65535, the largest value it can hold.
    // The comment appended below must have just that length, which puts the end record 22 + 65535
    // = 65557 bytes before the end.
    zip[zip.size() - 2] = char(0xFF);
    zip[zip.size() - 1] = char(0xFF);
    zip.append(QByteArray(65535, 'c'));
    MemArchive a(zip);
    const IFileList* list = a.archive->getFileList();
    ASSERT_EQ(list->getFileCount(), 3u);
    // Streamed entries: the sizes can only come from the central directory.
    EXPECT_EQ(list->getFileSize(static_cast<uint32_t>(list->findFile(stringw(u"b.txt")))), 13u);
    EXPECT_EQ(list->getFileSize(static_cast<uint32_t>(list->findFile(stringw(u"big.txt")))), 7490u);
}

TEST(ZipReader, CaseAndPathRules)
{
    // Local headers only, so the entries have to be found by walking from one header to the next.
    QByteArray zip = storedEntry("X/Y/A.TXT", "abc") + storedEntry("Data.Bin", "12345");
    MemArchive lower(zip, u"t.zip", true, false);
    // The list is sorted: data.bin was written second but comes before x/y/a.txt. In `flat` the
    // folders are gone, so a.txt comes first instead.
    EXPECT_EQ(U(lower.archive->getFileList()->getFullFileName(0)), u"data.bin");
    EXPECT_EQ(lower.readEntry(u"x/y/a.txt"), "abc");
    MemArchive flat(zip, u"t.zip", true, true);
    EXPECT_EQ(U(flat.archive->getFileList()->getFullFileName(0)), u"a.txt");
    EXPECT_EQ(flat.readEntry(u"a.txt"), "abc");
    MemArchive exact(zip, u"t.zip", false, false);
    EXPECT_EQ(U(exact.archive->getFileList()->getFullFileName(0)), u"Data.Bin");
    EXPECT_EQ(exact.readEntry(u"x/y/a.txt"), "abc"); // lookup folds A-Z
}

TEST(ZipReader, DamagedArchivesNeverReadPastTheEnd)
{
    vxetest::LogCapture log;
    // Unsupported method: logged with the name.
    MemArchive odd(storedEntry("m12.bin", "zz", 12));
    EXPECT_EQ(odd.readEntry(u"m12.bin"), "<null>");
    // Asserted, as the next lines index into the captured messages.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].text, "File has unsupported compression method: m12.bin");
    EXPECT_EQ(log.lines[0].level, vxe::LogLevel::error);

    // A declared size past the end is cut to the bytes there; the scan stops.
    QByteArray cut = storedEntry("one", "1111") + storedEntry("two", "22222222");
    // Each header takes 30 bytes plus the name, so "one" fills 37 bytes and "two" 41, 78 in all.
    // Of the 73 left, the data of "two" starts at 70 and keeps 3 of its 8 bytes.
    cut.chop(5);
    MemArchive truncated(cut);
    ASSERT_EQ(truncated.archive->getFileList()->getFileCount(), 2u);
    EXPECT_EQ(truncated.readEntry(u"one"), "1111");
    EXPECT_EQ(truncated.readEntry(u"two"), "222");

    // A name length beyond the end, garbage and an empty file.
    QByteArray badName = storedEntry("n", "x");
    // Both bytes of the name length become FF, which claims a name of 65535 bytes in a file of 32.
    badName[26] = char(0xFF);
    badName[27] = char(0xFF);
    MemArchive bn(badName);
    EXPECT_EQ(bn.archive->getFileList()->getFileCount(), 0u);
    MemArchive garbage(QByteArray("not an archive at all"));
    EXPECT_EQ(garbage.archive->getFileList()->getFileCount(), 0u);
    // Even with no bytes at all there is an archive object, with an empty list.
    MemArchive empty(QByteArray(""));
    EXPECT_EQ(empty.archive->getArchiveType(), EFAT_ZIP);
    EXPECT_EQ(empty.archive->getFileList()->getFileCount(), 0u);

    // Sizes announced in a descriptor with no central directory: not listed.
    QByteArray descriptor = storedEntry("d", "");
    // Bit 3 of the flags says that the sizes follow the data. The 40 filler bytes hold no such
    // record, so nothing tells where the entry ends.
    descriptor[6] = 8;
    MemArchive desc(descriptor + QByteArray(40, 'q'));
    EXPECT_EQ(desc.archive->getFileList()->getFileCount(), 0u);
}

TEST(GzipReader, OneMemberNamedByHeaderOrFile)
{
    MemArchive tgz(testkit::ReadFile(dataPath("x.tgz")), u"dir/x.tgz");
    EXPECT_EQ(tgz.archive->getArchiveType(), EFAT_GZIP);
    ASSERT_EQ(tgz.archive->getFileList()->getFileCount(), 1u);
    EXPECT_EQ(U(tgz.archive->getFileList()->getFullFileName(0)), u"x.tar");
    EXPECT_EQ(tgz.archive->getFileList()->getFileSize(0), 20u);
    EXPECT_EQ(tgz.readEntry(u"x.tar"), "<null>"); // deflated: listed, not opened

    MemArchive gz(testkit::ReadFile(dataPath("x.gz")), u"x.gz");
    EXPECT_EQ(U(gz.archive->getFileList()->getFullFileName(0)), u"x");
    // The name stored in the gzip header wins over one made from the archive's own name.
    MemArchive named(testkit::ReadFile(dataPath("named.gz")), u"other.gz");
    EXPECT_EQ(U(named.archive->getFileList()->getFullFileName(0)), u"data.bin");

    // Cut before the trailer: no entry.
    MemArchive cut(QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10), u"c.gz");
    EXPECT_EQ(cut.archive->getFileList()->getFileCount(), 0u);
}

TEST(ArchiveLoader, Tests)
{
    auto* owned = new CArchiveLoaderZIP(nullptr);
    CArchiveLoaderZIP& loader = *owned;
    // Only the last extension counts, in either case, and it needs its dot: "zip" alone fails, and
    // so does a.zip.bak.
    for (const char16_t* ok : {u"maps.ZIP", u"a.pk3", u"b.Tgz", u"c.gz"})
        EXPECT_TRUE(loader.isLoadableFileName(stringw(ok))) << vxetest::Q(stringw(ok)).toStdString();
    for (const char16_t* no : {u"zip", u"a.zip.bak", u"a.tar"})
        EXPECT_FALSE(loader.isLoadableFileName(stringw(no)));
    EXPECT_TRUE(loader.isLoadableType(EFAT_ZIP));
    EXPECT_TRUE(loader.isLoadableType(EFAT_GZIP));
    EXPECT_FALSE(loader.isLoadableType(EFAT_PAK));
    // Pins the numeric values, so that a change to one of the constants shows up here.
    EXPECT_EQ(EFAT_ZIP, 0x0050495Au);
    EXPECT_EQ(EFAT_GZIP, 0x70697A67u);
    EXPECT_EQ(EFAT_PAK, 0x004B4150u);
    EXPECT_EQ(EFAT_FOLDER, 0x72646C66u);
    EXPECT_EQ(EFAT_UNKNOWN, 0x6E6B6E75u);

    char gz[] = "\x1f\x8b\x08rest";
    CMemoryFile* f = openMemoryFile(gz, 7, stringw(u"g"), false);
    EXPECT_TRUE(loader.isLoadableFile(f));
    // The check leaves the file position after the four bytes it read, so a caller that goes on to
    // read the file must seek back itself.
    EXPECT_EQ(f->getPos(), 4);
    f->seek(0);
    char two[] = "PK";
    CMemoryFile* shortFile = openMemoryFile(two, 2, stringw(u"s"), false);
    // Two bytes can't fill the four-byte signature, so the file is refused although it begins like
    // a zip.
    EXPECT_FALSE(loader.isLoadableFile(shortFile));
    shortFile->drop();
    f->drop();
    owned->drop();
}
