/*
 * Checks that a block of a data file reads like a file of its own. Byte i of the data file holds
 * i, so a value read back tells its offset. The block covers bytes 100 to 149, and seeks outside
 * it are held at 0 or 50.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "engine/foundation/map_block_read_file.h"
#include "test_helpers.h"

using namespace vxe::vxl;

TEST(MapBlockReadFile, ReadsOneBlockOfTheDataFile)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/city.nvdat";
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    ASSERT_TRUE(testkit::WriteFile(path, bytes));

    IReadFile* f = nullptr;
    {
        unicore::data_file file(path.toStdU16String());
        unicore::data_view block(file, 100, 50);
        f = new CMapBlockReadFile(block, vxe::stringw(u"block"));
    } // the block file keeps the data file open
    EXPECT_EQ(f->getSize(), 50);
    EXPECT_TRUE(f->seek(-5));
    EXPECT_EQ(f->getPos(), 0);
    EXPECT_TRUE(f->seek(60));
    EXPECT_EQ(f->getPos(), 50);
    f->seek(40);
    uint8_t buf[20] = {};
    // Only 10 bytes are left after position 40, and the first is byte 100 + 40 of the data file.
    EXPECT_EQ(f->read(buf, 20), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(buf[i], 140 + i);
    EXPECT_EQ(f->read(buf, 20), 0);
    EXPECT_EQ(f->read(buf, 0), 0);
    // A relative seek: 50 - 10 gives 40.
    f->seek(-10, true);
    EXPECT_EQ(f->getPos(), 40);
    EXPECT_EQ(f->getFileName(), vxe::stringw(u"block"));
    f->drop();
}
