// A data file is never changed in place: an update writes a new file and
// renames it over the old name, and a city open on the old file keeps
// reading the old bytes (its size taken once when it was opened).
#include "database/tarn_data_file.h"
#include "fixtures/datafile_sample.h"
#include "fixtures/datafile_writer.h"

#include <QString>
#include <QTemporaryDir>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace w = fixtures::datafile;

TEST(MappedFile, RenamingANewFileOverAnOpenCityLeavesItAsItWas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath("city.nvdat");
    const std::u16string path = name.toStdU16String();
    const w::bytes first = w::sample_file(60, 1, 4);
    const w::bytes second = w::sample_file(30, 5, 4);
    ASSERT_NE(first.size(), second.size());
    ASSERT_TRUE(w::write_file(name.toStdString(), first));

    TarnData::tarn_data_file open(path, TarnData::crc_check::verify);
    open.header();
    open.ensure_data_opened(nullptr);

    // An update: the new file is written beside the old one and renamed over it.
    ASSERT_TRUE(w::write_file(name.toStdString(), second));

    // The open city reads the old file, whole, and it is still valid.
    EXPECT_EQ(open.file().file_size(), first.size());
    w::bytes now(first.size(), '\0');
    open.file().read_exact_at(0, &now[0], std::uint32_t(now.size()));
    EXPECT_EQ(now, first);
    open.data_part();
    // Read from several threads at once, without a lock around the reads.
    // Each thread answers in a whole element of its own (the bits of a
    // std::vector<bool> share words).
    std::vector<std::thread> readers;
    std::vector<char> same(4, 0);
    for (std::size_t t = 0; t < same.size(); ++t)
        readers.emplace_back([&, t] {
            w::bytes mine(first.size(), '\0');
            open.file().read_exact_at(0, &mine[0], std::uint32_t(mine.size()));
            same[t] = mine == first;
        });
    for (std::thread& r : readers)
        r.join();
    EXPECT_EQ(same, std::vector<char>(same.size(), 1));
    EXPECT_TRUE(open.is_complete(true));
    EXPECT_EQ(open.map3d_map_part().length(), 3u);
    EXPECT_EQ(open.opt_part().msref.offset_y, 200);

    // The next opening reads the new file.
    TarnData::tarn_data_file next(path, TarnData::crc_check::verify);
    EXPECT_EQ(next.file().file_size(), second.size());
    w::bytes fresh(second.size(), '\0');
    next.file().read_exact_at(0, &fresh[0], std::uint32_t(fresh.size()));
    EXPECT_EQ(fresh, second);
    next.ensure_data_opened(nullptr);
    next.data_part();
}
