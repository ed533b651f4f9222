#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/files.h"
#include "log_capture.h"
#include "test_helpers.h"

using namespace vxe::vxl;
using vxetest::W;

TEST(MemoryFile, ReadsCutAtTheEnd)
{
    char data[10];
    for (int i = 0; i < 10; ++i)
        data[i] = static_cast<char>('0' + i);
    CMemoryFile* f = openMemoryFile(data, 10, vxe::stringw(u"mem"), false);
    char buf[8] = {};
    ASSERT_TRUE(f->seek(8));
    EXPECT_EQ(f->read(buf, 5), 2);
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_EQ(f->read(buf, 5), 0);
    EXPECT_TRUE(f->seek(10));
    EXPECT_FALSE(f->seek(11));
    EXPECT_EQ(f->getPos(), 10);
    EXPECT_TRUE(f->seek(-3, true));
    EXPECT_EQ(f->getPos(), 7);

    // A negative position is accepted, but reads and writes stay inside the block.
    EXPECT_TRUE(f->seek(-5));
    EXPECT_EQ(f->read(buf, 4), 0);
    IWriteFile* w = f;
    EXPECT_EQ(w->write("zz", 2), 0);

    // Reading and writing share one position.
    f->seek(0);
    EXPECT_EQ(w->write("ab", 2), 2);
    EXPECT_EQ(f->read(buf, 1), 1);
    EXPECT_EQ(buf[0], '2');
    EXPECT_EQ(data[0], 'a');
    EXPECT_EQ(f->getSize(), 10);
    f->drop();

    // Released with the file when asked to.
    char* owned = new char[4];
    openMemoryFile(owned, 4, vxe::stringw(u"owned"), true)->drop();
}

TEST(MemoryFile, KeepsTheOwnerOfItsBytesUntilItsLastHolderLetsGo)
{
    auto bytes = std::make_shared<std::vector<char>>(std::vector<char>{'a', 'b', 'c'});
    std::weak_ptr<std::vector<char>> watch = bytes;
    CMemoryFile* f = openMemoryFile(bytes->data(), 3, vxe::stringw(u"shared"), std::shared_ptr<void>(bytes));
    bytes.reset();
    f->grab();
    f->drop();
    EXPECT_FALSE(watch.expired());
    char buf[3] = {};
    EXPECT_EQ(f->readAt(1, buf, 3), 2);
    EXPECT_EQ(std::string(buf, 2), "bc");
    f->drop();
    EXPECT_TRUE(watch.expired());
}

TEST(LimitReadFile, WindowOverAnotherFile)
{
    char data[200];
    for (int i = 0; i < 200; ++i)
        data[i] = static_cast<char>(i);
    CMemoryFile* base = openMemoryFile(data, 200, vxe::stringw(u"base"), false);
    auto* limit = new CLimitReadFile(base, 100, 50, vxe::stringw(u"win"));
    EXPECT_EQ(limit->getSize(), 50);
    EXPECT_TRUE(limit->seek(-5));
    EXPECT_EQ(limit->getPos(), 0);
    EXPECT_TRUE(limit->seek(60));
    EXPECT_EQ(limit->getPos(), 50);
    limit->seek(40);
    char buf[20] = {};
    EXPECT_EQ(limit->read(buf, 20), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(static_cast<uint8_t>(buf[i]), 140 + i);
    EXPECT_EQ(limit->read(buf, 20), 0);

    // Two windows share the underlying file.
    auto* other = new CLimitReadFile(base, 0, 10, vxe::stringw(u"w2"));
    limit->seek(0);
    other->read(buf, 3);
    EXPECT_EQ(limit->read(buf + 3, 1), 1);
    EXPECT_EQ(static_cast<uint8_t>(buf[3]), 100);
    EXPECT_EQ(limit->getFileName(), vxe::stringw(u"win"));
    other->drop();
    limit->drop();
    base->drop();

    auto* empty = new CLimitReadFile(nullptr, 5, 5, vxe::stringw(u"none"));
    EXPECT_EQ(empty->getSize(), 0);
    EXPECT_EQ(empty->read(buf, 4), 0);
    empty->drop();
}

TEST(DiskFiles, ReadWriteAppendAndFailures)
{
    QTemporaryDir dir;
    vxetest::LogCapture log;
    const QString path = dir.path() + "/файл.bin";
    IWriteFile* w = createAndWriteFile(W(path), false);
    ASSERT_NE(w, nullptr);
    std::string bytes(300, 'x');
    EXPECT_EQ(w->write(bytes.data(), 300), 300);
    w->drop();

    auto* appending = new CWriteFile(W(path), true);
    ASSERT_TRUE(appending->isOpen());
    EXPECT_EQ(appending->getSizeAtOpening(), 300);
    appending->write("tail", 4);
    appending->drop();

    IReadFile* r = createReadFile(W(path));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getSize(), 304);
    EXPECT_TRUE(r->seek(300));
    char buf[8] = {};
    EXPECT_EQ(r->read(buf, 8), 4);
    EXPECT_EQ(std::string(buf, 4), "tail");
    EXPECT_EQ(r->getPos(), 304);
    r->drop();
    EXPECT_TRUE(log.lines.empty());

    // An empty name is not open and logs nothing; a missing file logs its name.
    auto* unnamed = new CReadFile(vxe::stringw());
    EXPECT_FALSE(unnamed->isOpen());
    EXPECT_EQ(unnamed->read(buf, 1), 0);
    EXPECT_FALSE(unnamed->seek(0));
    unnamed->drop();
    EXPECT_EQ(createReadFile(vxe::stringw()), nullptr);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(createReadFile(W(dir.path() + "/missing")), nullptr);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].text.rfind("openFile() failed: ", 0), 0u);
    EXPECT_EQ(log.lines[0].level, vxe::LogLevel::information);

    // A folder is not a readable file; writing into a missing folder fails silently.
    EXPECT_EQ(createReadFile(W(dir.path())), nullptr);
    log.lines.clear();
    EXPECT_EQ(createAndWriteFile(W(dir.path() + "/no/such/file"), false), nullptr);
    EXPECT_TRUE(log.lines.empty());
}

namespace files_read_at {

// A file on disk in `dir` holding the bytes, opened for reading (null when
// it cannot be written or opened).
IReadFile* diskFileOf(const QTemporaryDir& dir, const char* name, const void* data, uint32_t size)
{
    IWriteFile* w = createAndWriteFile(W(dir.path() + "/" + name), false);
    if (!w)
        return nullptr;
    w->write(data, size);
    w->drop();
    return createReadFile(W(dir.path() + "/" + name));
}

// Reads at offsets of a 256-byte file whose byte i is i, through each kind
// of file that can: the bytes arrive, cut at the end, and the position the
// seeking readers share stays where it was.
void checkReadsAt(IReadFile* f, int32_t size, const char* what)
{
    SCOPED_TRACE(what);
    ASSERT_TRUE(f->seek(7));
    struct Case {
        int64_t offset;
        uint32_t size;
        int32_t got;
    };
    const Case cases[] = {
        {0, 4, 4},                      // the start
        {100, 16, 16},                  // the middle
        {size - 3, 8, 3},               // cut at the end
        {size - 1, 1, 1},               // the last byte
        {size, 4, 0},                   // at the end: nothing
        {size + 10, 4, 0},              // past it
        {-1, 4, 0},                     // before the start
        {50, 0, 0},                     // nothing asked
        {0, 0xFFFFFFFFu, size},         // more than the file holds
    };
    std::vector<unsigned char> buf(static_cast<size_t>(size) + 16);
    for (const Case& c : cases) {
        std::fill(buf.begin(), buf.end(), 0xEE);
        EXPECT_EQ(f->readAt(c.offset, buf.data(), c.size), c.got) << "offset " << c.offset << " size " << c.size;
        for (int32_t i = 0; i < c.got; ++i)
            ASSERT_EQ(buf[static_cast<size_t>(i)], static_cast<unsigned char>(c.offset + i)) << "offset " << c.offset;
        EXPECT_EQ(buf[static_cast<size_t>(c.got)], 0xEE) << "nothing written past what was read";
    }
    EXPECT_EQ(f->getPos(), 7);
    char one = 0;
    EXPECT_EQ(f->read(&one, 1), 1);
    EXPECT_EQ(static_cast<unsigned char>(one), 7);
}

TEST(FilesReadAt, EveryFileKindReadsAtAnOffsetWithoutMovingItsPosition)
{
    unsigned char data[300];
    for (int i = 0; i < 300; ++i)
        data[i] = static_cast<unsigned char>(i);

    CMemoryFile* memory = openMemoryFile(data, 256, vxe::stringw(u"mem"), false);
    checkReadsAt(memory, 256, "memory");

    // A window from the start: its byte i is i as well.
    auto* window = new CLimitReadFile(memory, 0, 200, vxe::stringw(u"win"));
    checkReadsAt(window, 200, "window");
    window->drop();
    // A window that does not start at 0 reads from its own start.
    auto* shifted = new CLimitReadFile(memory, 40, 100, vxe::stringw(u"shifted"));
    unsigned char b[4] = {};
    EXPECT_EQ(shifted->readAt(10, b, 4), 4);
    EXPECT_EQ(b[0], 50);
    EXPECT_EQ(shifted->readAt(98, b, 4), 2);
    EXPECT_EQ(b[1], 139);
    shifted->drop();
    memory->drop();

    QTemporaryDir dir;
    IReadFile* disk = diskFileOf(dir, "bytes.bin", data, 256);
    ASSERT_NE(disk, nullptr);
    checkReadsAt(disk, 256, "disk");
    disk->drop();

    // A file that cannot read at an offset says so; a window over it too.
    struct Plain : IReadFile {
        int32_t read(void*, uint32_t) override { return 0; }
        bool seek(int32_t, bool) override { return true; }
        int32_t getSize() const override { return 10; }
        int32_t getPos() const override { return 0; }
        const vxe::stringw& getFileName() const override { return name; }
        vxe::stringw name;
    };
    auto* plain = new Plain();
    EXPECT_EQ(plain->readAt(0, b, 1), -1);
    auto* overPlain = new CLimitReadFile(plain, 0, 10, vxe::stringw(u"over"));
    EXPECT_EQ(overPlain->readAt(0, b, 1), -1);
    overPlain->drop();
    plain->drop();
}

// Reads at offsets from several threads while another seeks and reads the
// same file: each gets its own bytes (run under the thread checker too).
TEST(FilesReadAt, ReadsAtOffsetsFromSeveralThreadsBesideASeekingReader)
{
    std::vector<unsigned char> data(4096);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7 + i / 256);
    QTemporaryDir dir;
    IReadFile* disk = diskFileOf(dir, "shared.bin", data.data(), static_cast<uint32_t>(data.size()));
    ASSERT_NE(disk, nullptr);
    CMemoryFile* memory = openMemoryFile(data.data(), static_cast<int32_t>(data.size()), vxe::stringw(u"mem"), false);
    for (IReadFile* f : {disk, static_cast<IReadFile*>(memory)}) {
        std::atomic<int> bad{0};
        auto reader = [&](unsigned seed) {
            unsigned char buf[64];
            for (int i = 0; i < 300; ++i) {
                seed = seed * 1103515245u + 12345u;
                const uint32_t at = (seed >> 8) % 4000u;
                if (f->readAt(at, buf, 64) != 64 || std::memcmp(buf, data.data() + at, 64) != 0)
                    ++bad;
            }
        };
        std::thread a(reader, 1u), b(reader, 2u);
        unsigned char buf[32];
        for (int i = 0; i < 300; ++i) {
            const int32_t at = (i * 131) % 4000;
            if (!f->seek(at) || f->read(buf, 32) != 32 || std::memcmp(buf, data.data() + at, 32) != 0)
                ++bad;
        }
        a.join();
        b.join();
        EXPECT_EQ(bad.load(), 0);
    }
    memory->drop();
    disk->drop();
}

// A memory file gives its bytes in place: all of those asked for inside
// it, up to and including its last byte (and nothing at its end), never
// part of them; a window gives its own bytes of the file under it; a file
// that does not keep its bytes gives none.
TEST(FilesBytesAt, AMemoryFileAndAWindowOntoItGiveTheirBytesInPlaceUpToTheirEnd)
{
    unsigned char data[256];
    for (int i = 0; i < 256; ++i)
        data[i] = static_cast<unsigned char>(i);
    CMemoryFile* memory = openMemoryFile(data, 200, vxe::stringw(u"mem"), false);
    auto* window = new CLimitReadFile(memory, 40, 100, vxe::stringw(u"win"));
    struct Case {
        IReadFile* file;
        int64_t offset;
        uint32_t size;
        int start; // the byte given first, or -1 for none
    };
    const Case cases[] = {
        {memory, 0, 4, 0},              // the start
        {memory, 100, 16, 100},         // the middle
        {memory, 196, 4, 196},          // up to the last byte
        {memory, 199, 1, 199},          // the last byte
        {memory, 200, 0, 200},          // nothing, at the end
        {memory, 197, 4, -1},           // past the end: not part of them
        {memory, 200, 1, -1},           // at the end
        {memory, 201, 0, -1},           // past it
        {memory, -1, 1, -1},            // before the start
        {memory, 0, 0xFFFFFFFFu, -1},   // more than the file holds
        {window, 0, 4, 40},             // the window's own start
        {window, 96, 4, 136},           // up to its last byte
        {window, 97, 4, -1},            // past its end, inside the file
        {window, -1, 1, -1},            // before its start
    };
    for (const Case& c : cases) {
        const auto* p = static_cast<const unsigned char*>(c.file->bytesAt(c.offset, c.size));
        if (c.start < 0) {
            EXPECT_EQ(p, nullptr) << "offset " << c.offset << " size " << c.size;
            continue;
        }
        EXPECT_EQ(p, data + c.start) << "offset " << c.offset << " size " << c.size;
    }
    EXPECT_EQ(memory->getPos(), 0);
    window->drop();
    memory->drop();

    QTemporaryDir dir;
    IReadFile* disk = diskFileOf(dir, "bytes.bin", data, 256);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->bytesAt(0, 4), nullptr);
    auto* overDisk = new CLimitReadFile(disk, 0, 100, vxe::stringw(u"over"));
    EXPECT_EQ(overDisk->bytesAt(0, 4), nullptr);
    overDisk->drop();
    disk->drop();
}

} // namespace files_read_at
