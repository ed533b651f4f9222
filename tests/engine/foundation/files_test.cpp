#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstring>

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
