#include "unicore/readers.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

using namespace unicore;

namespace {

using Bytes = std::vector<uint8_t>;

class FileViewTest : public ::testing::Test {
protected:
    std::u16string write(const Bytes& bytes, const char* name = "f.bin")
    {
        const QString path = dir_.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        f.close();
        return path.toStdU16String();
    }
    QString path(const char* name = "f.bin") const { return dir_.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir_;
};

template <class Fn>
std::string errorOf(Fn fn)
{
    try {
        fn();
    } catch (const std::overflow_error& e) {
        return std::string("overflow: ") + e.what();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

// Runs the same read on all three readers over the same bytes.
struct ReaderSet {
    data_file file;
    data_view view;
    memory_block block;
};

} // namespace

TEST_F(FileViewTest, CompressedIntegersOnEveryReader)
{
    struct Case {
        Bytes bytes;
        std::string expected; // value or error text
        uint32_t endPos;
    };
    const std::vector<Case> cases = {
        {{0x00}, "0", 1},
        {{0x7F}, "127", 1},
        {{0x81, 0x00}, "256", 2},
        {{0xC0, 0x40, 0x00}, "16384", 3},
        {{0xE1, 0x02, 0x03, 0x04}, "16909060", 4},
        {{0xF0, 0xFF, 0xFF, 0xFF, 0xFF}, "4294967295", 5},
        {{0x80, 0x05}, "5", 2}, // a longer form of a small value is accepted
        {{0xF1, 0x00, 0x00, 0x00, 0x00}, "overflow: integer overflow", 0},
        {{0xF8, 0, 0, 0, 0, 0, 0}, "overflow: integer overflow", 0},
        {{0xFB, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "overflow: integer overflow", 0},
        {{0xFC}, "invalid compressed integral format", 0},
        {{0xFF, 0x00}, "invalid compressed integral format", 0},
        {{0xC0, 0x40}, "read beyond EOF", 0}, // cut off by the end
        {{0xF0, 0xFF}, "read beyond EOF", 0},
        {{}, "read beyond EOF", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        const std::u16string p = write(c.bytes);
        data_file file(p);
        data_view view(file, 0, static_cast<uint32_t>(c.bytes.size()));
        memory_block block(view);
        auto check = [&](auto& reader) {
            uint32_t value = 0;
            const std::string err = errorOf([&] { value = ReadCompressedIntegral(reader); });
            if (err == "no error") {
                EXPECT_EQ(std::to_string(value), c.expected);
                EXPECT_EQ(reader.position(), c.endPos);
            } else {
                EXPECT_EQ(err, c.expected);
            }
        };
        view_cursor cursor(view);
        memory_cursor mem(block);
        check(cursor);
        check(mem);
        uint32_t end = 99;
        const std::string err = errorOf([&] { ReadCompressedIntegral(view, &end); });
        if (err == "no error")
            EXPECT_EQ(end, c.endPos);
        else
            EXPECT_EQ(err, c.expected);
    }
    EXPECT_EQ(CompressedIntegralSize(0xF9), 7u);
    EXPECT_EQ(CompressedIntegralSize(0xFB), 9u);
    const uint8_t big[] = {0xF0, 0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(DecodeCompressedIntegral(big, 5), 0x12345678u);
}

TEST_F(FileViewTest, WideStrings)
{
    struct Case {
        Bytes bytes;
        std::u16string expected;
        std::string error;
    };
    const std::vector<Case> cases = {
        // T = 0: empty, one byte consumed.
        {{0x00, 0x55}, u"", ""},
        // N = 3, three low bytes, no high-byte section.
        {{0x04, 0x03, 'a', 'b', 'c'}, u"abc", ""},
        // One run with count 0 gives every character the high byte 04.
        {{0x07, 0x03, 0x14, 0x3E, 0x3C, 0x01, 0x04, 0x00}, u"Дом", ""},
        // Two table entries (00, 04): run index 0 count 1, then index 1 to the end.
        {{0x08, 0x02, 0x41, 0x14, 0x02, 0x00, 0x04, 0x02, 0x01}, u"AД", ""},
        // Three runs: 'Я' (04), 'z' (00), 'ж' 'ё' (04).
        {{0x0B, 0x04, 0x2F, 'z', 0x36, 0x51, 0x02, 0x04, 0x00, 0x02, 0x03, 0x00}, u"Яzжё", ""},
        {{0x02, 0x00, 0x41}, u"", "invalid wide string format"},       // N = 0
        {{0x02, 0x03, 0x41, 0x42, 0x43}, u"", "invalid wide string format"}, // N > T
        {{0x04, 0x01, 0x41, 0x00, 0x00}, u"", "invalid wide string format"}, // H = 0
        // Run count 2 with one character left.
        {{0x05, 0x01, 0x41, 0x01, 0x04, 0x02}, u"", "invalid wide string format"},
        // The body is declared shorter than the runs that follow.
        {{0x05, 0x02, 0x41, 0x42, 0x01, 0x04, 0x01, 0x01}, u"", "invalid wide string format"},
        // The body is declared longer than what it holds.
        {{0x07, 0x02, 0x41, 0x42, 0x01, 0x00, 0x00, 0x00}, u"", "invalid wide string format"},
        // The view ends before the low bytes.
        {{0x09, 0x05, 0x41}, u"", "read beyond EOF"},
        // The view ends inside the runs.
        {{0x07, 0x02, 0x41, 0x42, 0x02, 0x00, 0x04}, u"", "read beyond EOF"},
        // A huge N is refused before anything is allocated.
        {{0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF, 0xF0}, u"", "read beyond EOF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        data_file file(write(c.bytes));
        data_view view(file, 0, static_cast<uint32_t>(c.bytes.size()));
        memory_block block(view);
        view_cursor cursor(view);
        memory_cursor mem(block);
        for (int which = 0; which < 2; ++which) {
            std::u16string text;
            uint32_t pos = 0;
            const std::string err = errorOf([&] {
                if (which == 0) {
                    text = ReadWideString(cursor);
                    pos = cursor.position();
                } else {
                    text = ReadWideString(mem);
                    pos = mem.position();
                }
            });
            if (c.error.empty()) {
                EXPECT_EQ(err, "no error");
                EXPECT_EQ(text, c.expected);
                const uint32_t expectedEnd = c.bytes[0] == 0 ? 1u : 1u + c.bytes[0];
                EXPECT_EQ(pos, expectedEnd);
            } else {
                EXPECT_EQ(err, c.error);
            }
        }
    }
}

TEST_F(FileViewTest, SizedStringsAndSequentialReads)
{
    const Bytes bytes = {0x00, 0x03, 'a', 0xC4, 'c', 0x05, 'x'};
    data_file file(write(bytes));
    data_view view(file, 0, 7);
    view_cursor s(view);
    EXPECT_EQ(ReadSizedString(s), "");
    EXPECT_EQ(ReadSizedString(s), std::string("a\xC4" "c"));
    EXPECT_EQ(s.position(), 5u);
    EXPECT_EQ(errorOf([&] { ReadSizedString(s); }), "read beyond EOF");

    view_cursor c(view);
    uint8_t buf[16];
    EXPECT_EQ(c.read(buf, 5), 5u);
    EXPECT_EQ(c.read(buf, 5), 2u); // clipped at the end
    EXPECT_EQ(c.position(), 7u);
    EXPECT_EQ(c.read(buf, 5), 0u);
    view_cursor c2(view, 4);
    EXPECT_EQ(errorOf([&] { c2.read_exact(buf, 4); }), "read beyond EOF");
    EXPECT_EQ(c2.position(), 7u); // advanced by what was read
}

TEST_F(FileViewTest, ViewBounds)
{
    Bytes bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i);
    data_file file(write(bytes));
    EXPECT_EQ(file.file_size(), 100u);

    data_view whole(file, 0, 100);
    data_view parent(file, 10, 50);
    data_view sub(parent, 5, 10);
    EXPECT_EQ(sub.offset(), 15u);
    EXPECT_EQ(sub.length(), 10u);
    uint8_t b = 0;
    sub.read_exact(0, &b, 1);
    EXPECT_EQ(b, 15);
    sub.read_exact(9, &b, 1);
    EXPECT_EQ(b, 24);

    EXPECT_NO_THROW(data_view(parent, 49, 1));
    EXPECT_NO_THROW(data_view(parent, 0, 50));
    EXPECT_NO_THROW(data_view(parent, 49, 0));
    struct Bad {
        uint32_t offset, length;
    };
    for (Bad bad : {Bad{50, 0}, Bad{49, 2}, Bad{0, 51}, Bad{60, 0}, Bad{1, 0xFFFFFFFFu},
                    Bad{0xFFFFFFFFu, 2}, Bad{0xFFFFFFF0u, 0x20}}) {
        SCOPED_TRACE(bad.offset);
        EXPECT_EQ(errorOf([&] { data_view(parent, bad.offset, bad.length); }), "invalid file view bounds");
    }
    // A view made on the file must lie inside it.
    EXPECT_NO_THROW(data_view(file, 100, 0));
    EXPECT_EQ(errorOf([&] { data_view(file, 90, 11); }), "invalid file view bounds");
    EXPECT_EQ(errorOf([&] { data_view(file, 0xFFFFFFFFu, 2); }), "invalid file view bounds");

    // Clipped reads at or past the end return 0; exact reads raise.
    uint8_t buf[8] = {};
    EXPECT_EQ(parent.read(50, buf, 4), 0u);
    EXPECT_EQ(parent.read(0xFFFFFFFFu, buf, 4), 0u);
    EXPECT_EQ(parent.read(48, buf, 4), 2u);
    EXPECT_EQ(buf[0], 58);
    EXPECT_EQ(errorOf([&] { parent.read_exact(48, buf, 4); }), "read beyond EOF");
    EXPECT_EQ(errorOf([&] { file.read_exact_at(98, buf, 4); }), "read beyond EOF");
    file.read_exact_at(96, buf, 4);
    EXPECT_EQ(buf[3], 99);

    // The whole view read into memory.
    memory_block block(sub);
    ASSERT_EQ(block.size(), 10u);
    EXPECT_EQ(block.data()[0], 15);
}

TEST_F(FileViewTest, TruncatedFileAfterOpening)
{
    Bytes bytes(64, 0x41);
    data_file file(write(bytes));
    data_view view(file, 16, 48);
    ASSERT_TRUE(QFile::resize(path(), 20));
    uint8_t buf[16];
    EXPECT_EQ(view.read(0, buf, 16), 4u);
    EXPECT_EQ(errorOf([&] { view.read_exact(0, buf, 16); }), "read beyond EOF");
    view_cursor s(view, 4);
    EXPECT_EQ(errorOf([&] { ReadCompressedIntegral(s); }), "read beyond EOF");
    EXPECT_EQ(errorOf([&] { memory_block m(view); }), "read beyond EOF");
    EXPECT_EQ(errorOf([&] { data_view(file, 16, 48); }), "invalid file view bounds");
}

TEST_F(FileViewTest, OffsetsNearTwoToThe32)
{
    // A sparse file just over 4 GiB with a few bytes written past 2^32.
    const qint64 size = (qint64(1) << 32) + 16;
    {
        QFile f(path("big.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        if (!f.resize(size))
            GTEST_SKIP() << "no sparse files here";
        ASSERT_TRUE(f.seek((qint64(1) << 32) - 2));
        f.write("\x81\x00\x07\x03", 4);
    }
    data_file file(path("big.bin").toStdU16String());
    EXPECT_EQ(file.file_size(), uint64_t(size));

    data_view tail(file, 0xFFFFFFF0u, 0x10);
    view_cursor c(tail, 14);
    EXPECT_EQ(ReadCompressedIntegral(c), 256u); // straddles nothing, ends at 2^32
    data_view all(file, 0, 0xFFFFFFFFu);
    data_view edge(all, 0xFFFFFFFEu, 1);
    EXPECT_EQ(edge.offset(), 0xFFFFFFFEu);
    uint8_t b = 0;
    edge.read_exact(0, &b, 1);
    EXPECT_EQ(b, 0x81);
    uint8_t two[2];
    EXPECT_EQ(all.read(0xFFFFFFFDu, two, 8), 2u);
    EXPECT_EQ(two[0], 0x00);
    EXPECT_EQ(two[1], 0x81);
    data_view past(file, 0xFFFFFFFFu, 17);
    past.read_exact(1, &b, 1); // the byte at 2^32
    EXPECT_EQ(b, 0x07);

    // Sums that would wrap in 32 bits are refused.
    EXPECT_EQ(errorOf([&] { data_view(all, 0xFFFFFFF0u, 0x20); }), "invalid file view bounds");
    EXPECT_EQ(errorOf([&] { data_view(tail, 8, 0xFFFFFFFCu); }), "invalid file view bounds");
    EXPECT_EQ(errorOf([&] { data_view(file, 0xFFFFFFFFu, 0xFFFFFFFFu); }), "invalid file view bounds");
    // A view ending exactly at 2^32 is fine; one byte more is refused by its parent.
    EXPECT_NO_THROW(data_view(file, 0xFFFFFFFFu, 17));
    EXPECT_EQ(errorOf([&] { data_view(file, 0xFFFFFFFFu, 18); }), "invalid file view bounds");

    // A sub-view of a view reaching past 2^32 may start at most at 2^32 - 1:
    // a start beyond it would wrap in the 32-bit offset and read the bytes at
    // the beginning of the file instead.
    data_view straddle(file, 0xFFFFFFFFu, 17);
    data_view first(straddle, 0, 2);
    EXPECT_EQ(first.offset(), 0xFFFFFFFFu);
    first.read_exact(1, &b, 1);
    EXPECT_EQ(b, 0x07); // the byte at 2^32, read through the 64-bit sum
    for (uint32_t start : {1u, 2u, 16u}) {
        SCOPED_TRACE(start);
        EXPECT_EQ(errorOf([&] { data_view(straddle, start, 1); }), "invalid file view bounds");
    }
}

namespace {
QStringList g_messages;
void collect(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_messages << text;
}
} // namespace

TEST_F(FileViewTest, OpeningAMissingFileLogsAndRaises)
{
    g_messages.clear();
    QtMessageHandler old = qInstallMessageHandler(collect);
    const std::u16string missing = path("nothing-here.bin").toStdU16String();
    const std::string err = errorOf([&] { data_file f(missing); });
    qInstallMessageHandler(old);
    EXPECT_EQ(err, "invalid handle");
    ASSERT_EQ(g_messages.size(), 1);
    EXPECT_EQ(g_messages[0], QString("file_read_win32 failed. File \"%1\", Last error 2").arg(path("nothing-here.bin")));
    EXPECT_EQ(errorOf([&] { data_file f(dir_.path().toStdU16String()); }), "invalid handle");
}

TEST_F(FileViewTest, CopiesShareTheHandle)
{
    data_view view;
    {
        static_assert(std::is_same<Private::file_access_win32<ThreadModeMulty>,
                                   Private::file_access<ThreadModeMulty>>::value,
                      "the open file keeps its name");
        file_read_win32<ThreadModeMulty> file(write({1, 2, 3}));
        data_file copy = file;
        view = data_view(copy, 1, 2);
    }
    // The file object is gone; the view keeps the handle open.
    uint8_t buf[2];
    view.read_exact(0, buf, 2);
    EXPECT_EQ(buf[1], 3);
}

TEST_F(FileViewTest, PlatformErrors)
{
    data_file file(write({1, 2, 3}));
    uint8_t b = 0;
    // An offset the platform cannot seek to.
    EXPECT_EQ(errorOf([&] { file.read_at(~uint64_t(0), &b, 1); }), "can't seek");
    // A read the platform refuses: unmapped memory of this process.
    data_file mem(u"/proc/self/mem");
    EXPECT_EQ(errorOf([&] { mem.read_at(0, &b, 1); }), "can't read data");
    // No file behind the object.
    EXPECT_EQ(errorOf([&] { data_file().file_size(); }), "file_size() failed");
}

// A mapped file reads the same bytes as one read through its handle, hands
// out views over the mapping, and keeps its bytes when a new file is renamed
// over its name, as does a file opened with a fixed size. An empty file
// cannot be mapped and is read through its handle.
TEST_F(FileViewTest, MappedFiles)
{
    const Bytes bytes{1, 2, 3, 4, 5, 6, 7, 8};
    const std::u16string name = write(bytes);
    data_file mapped(name, file_open::mapped);
    data_file fixed(name, file_open::fixed);
    data_file plain(name);
    ASSERT_NE(mapped.data(), nullptr);
    EXPECT_EQ(plain.data(), nullptr);
    EXPECT_EQ(fixed.data(), nullptr);
    EXPECT_EQ(mapped.file_size(), 8u);

    const data_view view(mapped, 2, 5);
    const data_view sub(view, 1, 3);
    ASSERT_NE(sub.data(), nullptr);
    EXPECT_EQ(sub.data()[0], 4);
    EXPECT_EQ(sub.data(), mapped.data() + 3);
    EXPECT_EQ(data_view(plain, 2, 5).data(), nullptr);
    uint8_t buf[8] = {};
    EXPECT_EQ(view.read(3, buf, 8), 2u); // clipped at the view's end
    EXPECT_EQ(buf[0], 6);
    EXPECT_EQ(buf[1], 7);
    EXPECT_EQ(mapped.read_at(6, buf, 8), 2u); // and at the file's end
    EXPECT_EQ(mapped.read_at(8, buf, 1), 0u);
    EXPECT_EQ(errorOf([&] { view.read_exact(4, buf, 2); }), "read beyond EOF");
    EXPECT_EQ(errorOf([&] { data_view(mapped, 4, 5); }), "invalid file view bounds");
    EXPECT_EQ(errorOf([&] { mapped.read_at(~uint64_t(0), buf, 1); }), "can't seek");

    // A new file renamed over the name.
    const QString next = path("next.bin");
    {
        QFile f(next);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x09\x09", 2);
    }
    ASSERT_TRUE(::rename(next.toLocal8Bit().constData(), path().toLocal8Bit().constData()) == 0);
    EXPECT_EQ(mapped.file_size(), 8u);
    view.read_exact(0, buf, 5);
    EXPECT_EQ(buf[0], 3);
    EXPECT_EQ(buf[4], 7);
    EXPECT_EQ(fixed.file_size(), 8u);
    data_view(fixed, 2, 5).read_exact(0, buf, 5);
    EXPECT_EQ(buf[0], 3);
    EXPECT_EQ(buf[4], 7);
    EXPECT_EQ(plain.file_size(), 8u); // opened before the rename: the old file
    EXPECT_EQ(data_file(name, file_open::mapped).file_size(), 2u);

    const data_file empty(write({}, "empty.bin"), file_open::mapped);
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_EQ(empty.file_size(), 0u);
    EXPECT_EQ(empty.read_at(0, buf, 1), 0u);
}

// Every object opened mapped on one file shares one mapping, also after the
// last of them is gone; a new file renamed over the name gets its own, and
// the objects on the old file keep reading the old bytes.
TEST_F(FileViewTest, OpeningsOfOneFileShareItsMapping)
{
    const std::u16string name = write({10, 11, 12, 13, 14, 15});
    const data_file first(name, file_open::mapped);
    const data_file second(name, file_open::mapped);
    ASSERT_NE(first.data(), nullptr);
    EXPECT_EQ(second.data(), first.data());
    const uint8_t* before = nullptr;
    {
        const data_file other(write({1, 2, 3}, "other.bin"), file_open::mapped);
        before = other.data();
        ASSERT_NE(before, nullptr);
    }
    // Closed and opened again: the same mapping, still readable.
    const data_file again(path("other.bin").toStdU16String(), file_open::mapped);
    EXPECT_EQ(again.data(), before);
    EXPECT_EQ(data_view(again, 1, 2).data()[1], 3);

    const QString next = path("next.bin");
    {
        QFile f(next);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x21\x22\x23\x24\x25\x26", 6); // the same size as the old file
    }
    ASSERT_EQ(::rename(next.toLocal8Bit().constData(), path().toLocal8Bit().constData()), 0);
    const data_file renewed(name, file_open::mapped);
    ASSERT_NE(renewed.data(), nullptr);
    EXPECT_NE(renewed.data(), first.data());
    EXPECT_EQ(renewed.data()[0], 0x21);
    EXPECT_EQ(first.data()[0], 10);
    uint8_t b[6] = {};
    second.read_exact_at(0, b, 6);
    EXPECT_EQ(b[5], 15);
}
