// "$DF3$" deltas: a small delta as literal bytes, the writer, and the
// applier's checks.
#include "fixtures/delta_writer.h"
#include "network/DeltaPatch.h"
#include "testkit/temp_files.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using Network::UpdateServiceUtils::BufferedReadWriteFile;
using Network::UpdateServiceUtils::MappedReadFile;

namespace {

// Feeds old bytes and a delta to the applier through real files and compares the rebuilt file, or
// the text of the exception, with what is expected. Deltas come from literal bytes where the exact
// format matters and from the writer elsewhere. The helpers reuse the same file names within one
// folder, so each run replaces the inputs and the output of the one before.
class DeltaTest : public ::testing::Test {
protected:
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder_.Path(name);
        QFile file(path);
        // Truncating matters because names are reused: a shorter delta would otherwise keep the
        // tail of a longer one. The file is closed when the function returns, so the bytes are
        // there for the reader that opens it next.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    QByteArray ReadBack(const QString& path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    // Applies delta to old; the new file's bytes, or the exception's text.
    QByteArray Apply(const QByteArray& old, const QByteArray& delta, std::string* error = nullptr,
                     DiffLib::IProgressCallback* progress = nullptr, bool* result = nullptr,
                     uint64_t maxOutput = UINT32_MAX)
    {
        const QString outPath = folder_.Path("new");
        // Without this, a run that fails early could return the output of the previous call.
        QFile::remove(outPath);
        MappedReadFile oldFile(Write("old", old));
        MappedReadFile deltaFile(Write("delta", delta));
        EXPECT_TRUE(oldFile.Open());
        EXPECT_TRUE(deltaFile.Open());
        {
            // The inner block closes the output before it is read back below.
            BufferedReadWriteFile output(outPath);
            EXPECT_TRUE(output.Open());
            try {
                const bool ok = DiffLib::RestoreNewFile(oldFile, deltaFile, output, progress, maxOutput);
                // Set only when the applier returns. After an exception the caller's value stays
                // as it was.
                if (result)
                    *result = ok;
            } catch (const std::exception& e) {
                // A caller that passes no error string expects success, so an exception then fails
                // the test instead of being swallowed.
                if (error)
                    *error = e.what();
                else
                    ADD_FAILURE() << e.what();
            }
        }
        return ReadBack(outPath);
    }
    // Returns an empty text if nothing was thrown, which matches none of the expected messages.
    std::string Error(const QByteArray& old, const QByteArray& delta)
    {
        std::string error;
        Apply(old, delta, &error);
        return error;
    }

    testkit::TempFolder folder_;
};

// With the old bytes "ABCDEFGH" the first copy gives "CDEF", the insert makes it "CDEFxy", and
// copying 4 bytes from position 4 of the new file adds "xyxy". The last copy starts 2 bytes before
// the end, so it reads bytes it has just written. The size is 5 + 1 + 8 + 2 = 16, and it is always
// passed explicitly because the array contains zero bytes and a closing one.
const char kSmallDelta[] = "\x24\x44\x46\x33\x24" // $DF3$
                           "\x08"                 // N = 8
                           "\x04\x00\x02"         // copy 4 old bytes from 2
                           "\x02\x80"             // insert 2 literal bytes
                           "\x04\xC0\x04"         // copy 4 new bytes from 4
                           "\x78\x79";            // "xy"

class Recorder : public DiffLib::IProgressCallback {
public:
    // The default -2 equals no percentage reported here, so such a recorder lets the work run to
    // its end.
    explicit Recorder(int stopAt = -2) : stopAt_(stopAt) {}
    bool OnProgress(int percent) override
    {
        seen.push_back(percent);
        // False asks the applier to stop; the percentage is recorded before that.
        return percent != stopAt_;
    }
    std::vector<int> seen;

private:
    int stopAt_;
};

} // namespace

TEST_F(DeltaTest, ASmallLiteralDeltaRebuildsItsBytes)
{
    const QByteArray delta(kSmallDelta, 16);
    EXPECT_EQ(Apply("ABCDEFGH", delta), QByteArray("CDEFxyxyxy"));
    // The writer makes the same 16 bytes.
    fixtures::DeltaWriter writer;
    writer.CopyOld(2, 4);
    writer.Insert("xy");
    writer.CopyNew(4, 4);
    EXPECT_EQ(writer.Finish(), delta);
    // Any form of an integer that holds the value is read.
    fixtures::DeltaWriter wide;
    // The extra arguments make the writer use longer forms of the same integers, here and in
    // Finish, so the reader must accept more than the shortest form.
    wide.CopyOld(2, 4, 5);
    wide.Insert("xy");
    wide.CopyNew(4, 4, 2);
    EXPECT_EQ(Apply("ABCDEFGH", wide.Finish(3)), QByteArray("CDEFxyxyxy"));
}

TEST_F(DeltaTest, BadDeltasAreRefusedWithTheirTexts)
{
    // Builds a delta whose one command asks for 3 literal bytes but which carries as many as
    // given. 2 and 4 are refused, while 3 is applied further down, so the count has to match
    // exactly.
    auto literal = [](int given) {
        fixtures::DeltaWriter w;
        w.RawCommand(0x8000 | 3, false);
        w.RawLiteral(QByteArray(given, 'z'));
        return w.Finish();
    };
    fixtures::DeltaWriter longStream;
    longStream.CopyOld(0, 1);
    QByteArray tooLong = longStream.Finish();
    tooLong[5] = 0x7F; // N past the end of the file
    fixtures::DeltaWriter firstSelfCopy;
    // At the first command nothing has been written, so there is no byte in the new file to copy
    // from.
    firstSelfCopy.CopyNew(0, 1);
    fixtures::DeltaWriter selfAtEnd;
    selfAtEnd.Insert("ab");
    // Two bytes are written, at positions 0 and 1, so position 2 is already outside. It is refused
    // although the length is 0, so the position is checked regardless of the length.
    selfAtEnd.CopyNew(2, 0);
    fixtures::DeltaWriter oldPastEnd;
    // Four bytes from position 6 would need positions 6 to 9, but the old file has 8 bytes.
    oldPastEnd.CopyOld(6, 4);
    // N is 3: the two bytes of the command and only the first byte of its offset. Lengths are
    // passed explicitly in these literals because a zero byte would end the string early.
    QByteArray cutCommand = QByteArray("$DF3$\x03", 6) + QByteArray("\x04\x00", 2) + QByteArray("\x80", 1);
    QByteArray sixBytes = QByteArray("$DF3$\x04", 6) + QByteArray("\x04\x00\xF8\x00", 4);
    QByteArray invalid = QByteArray("$DF3$\x03", 6) + QByteArray("\x04\x00\xFC", 3);
    QByteArray fiveWithBits = QByteArray("$DF3$\x07", 6) + QByteArray("\x04\x00\xF1\x00\x00\x00\x00", 7);
    struct Case {
        const char* what;
        QByteArray delta;
        const char* error;
    } cases[] = {
        {"wrong magic", "$DF2$\x00", "Invalid diff file format"},
        {"shorter than the magic", "$DF", "read beyond EOF"},
        {"command stream past the file", tooLong, "Invalid diff file"},
        {"one literal byte too few", literal(2), "Invalid diff file"},
        {"one literal byte too many", literal(4), "Invalid diff file"},
        {"self copy first", firstSelfCopy.Finish(), "Diff file corrupted"},
        {"self copy at the bytes written", selfAtEnd.Finish(), "Diff file corrupted"},
        {"old file too short", oldPastEnd.Finish(), "read beyond EOF"},
        {"offset cut by the stream's end", cutCommand, "read beyond EOF"},
        {"six-byte integer", sixBytes, "integer overflow"},
        {"invalid integer", invalid, "invalid compressed integral format"},
        {"five-byte integer with value bits", fiveWithBits, "integer overflow"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Error("ABCDEFGH", c.delta), c.error) << c.what;
    EXPECT_EQ(Apply("", literal(3)), QByteArray("zzz")) << "exactly L literal bytes";
    std::string error;
    try {
        MappedReadFile delta(Write("d", QByteArray(kSmallDelta, 16)));
        delta.Open();
        // The null result callback is what gets refused. If nothing were thrown, error would stay
        // empty and the comparison below would fail.
        DiffLib::ParseDiff(delta, nullptr, nullptr);
    } catch (const std::exception& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "invalid result callback");
}

TEST_F(DeltaTest, SelfCopiesRepeatPatternsAndReadBackWhatWasJustWritten)
{
    {
        fixtures::DeltaWriter w;
        w.Insert("q");
        // The source holds one byte and the length is 10000, so each copied byte becomes the
        // source of the next. A plain block copy would read bytes that don't exist yet. The result
        // has 1 + 10000 bytes.
        w.CopyNew(0, 10000);
        EXPECT_EQ(Apply("", w.Finish()), QByteArray(10001, 'q'));
    }
    {
        fixtures::DeltaWriter w;
        w.Insert("abc");
        w.CopyNew(0, 10000);
        QByteArray expected;
        for (int i = 0; i < 10003; ++i)
            expected += "abc"[i % 3];
        EXPECT_EQ(Apply("", w.Finish()), expected);
    }
    {   // Past the 1 MiB write-back buffer, then a copy of what was just written.
        // Three times the write buffer, so part of the output is already in the file when the self
        // copy asks for bytes.
        QByteArray old(3 * 1024 * 1024, Qt::Uninitialized);
        // i * 7 repeats every 256 bytes as a char, so i / 4096 is added to make blocks 4 KiB apart
        // differ; a block written to the wrong place then shows up.
        for (int i = 0; i < old.size(); ++i)
            old[i] = static_cast<char>(i * 7 + i / 4096);
        fixtures::DeltaWriter w;
        w.CopyOld(0, static_cast<uint32_t>(old.size()));
        w.CopyNew(static_cast<uint32_t>(old.size() - 5000), 16383);
        w.CopyOld(100, 0); // length 0 does nothing
        const QByteArray result = Apply(old, w.Finish());
        ASSERT_EQ(result.size(), old.size() + 16383);
        EXPECT_EQ(result.left(old.size()), old);
        // distance 5000 < 16383: the pattern of the last 5000 bytes repeats.
        for (int i = 0; i < 16383; ++i)
            ASSERT_EQ(result[old.size() + i], old[old.size() - 5000 + i % 5000]) << i;
    }
}

TEST_F(DeltaTest, ProgressIsReportedWhenItChangesAndCanStop)
{
    fixtures::DeltaWriter w;
    // 400 one-byte copies give far more steps than there are percentages, so the strictly rising
    // list below proves that unchanged values aren't reported again. i % 8 stays within the 8 old
    // bytes.
    for (int i = 0; i < 400; ++i)
        w.CopyOld(static_cast<uint32_t>(i % 8), 1);
    Recorder all;
    bool result = false;
    Apply("ABCDEFGH", w.Finish(), nullptr, &all, &result);
    EXPECT_TRUE(result);
    ASSERT_FALSE(all.seen.empty());
    EXPECT_EQ(all.seen.front(), 0);
    for (size_t i = 1; i < all.seen.size(); ++i)
        EXPECT_GT(all.seen[i], all.seen[i - 1]);
    // Stops at the first report, 0 percent. That comes before any output, so the new file is
    // empty, and stopping is a false result and not an exception.
    Recorder stop(0);
    // Preset to true so that the false checked below must come from the call.
    result = true;
    EXPECT_TRUE(Apply("ABCDEFGH", w.Finish(), nullptr, &stop, &result).isEmpty());
    EXPECT_FALSE(result);
    EXPECT_EQ(stop.seen, std::vector<int>{0});
}

TEST_F(DeltaTest, OutputStopsAtTheExpectedSize)
{
    fixtures::DeltaWriter w;
    w.Insert("q");
    w.CopyNew(0, 16000);
    std::string error;
    // The delta describes 1 + 16000 bytes but 1000 are allowed. The limit holds while writing, so
    // a small delta can't fill the disk before it is refused.
    const QByteArray result = Apply("", w.Finish(), &error, nullptr, nullptr, 1000);
    EXPECT_EQ(error, "Invalid diff file");
    EXPECT_LE(result.size(), 1000);
}

TEST_F(DeltaTest, FindDeltaStartAndWindows)
{
    const QByteArray delta(kSmallDelta, 16);
    const QByteArray header = "<signature a=\"1\">\n<package_delta/>\n</package_delta>\n";
    struct Case {
        QByteArray file;
        qint64 start;
    } cases[] = {
        {delta, 0},
        {header + delta, header.size()},
        {"<signature" + QByteArray(9000, ' ') + "</package_delta>\n" + delta, -1},
        {QByteArray("\x5D\x00\x00\x80\x00", 5) + delta, 0},
    };
    // A delta without a header starts at 0, and behind the header it starts right after the
    // closing tag and its line end. With 9000 spaces the closing tag lies too far in to be found,
    // which gives -1. A file that doesn't begin with the signature text gives 0, whatever its
    // bytes are.
    for (const Case& c : cases) {
        MappedReadFile file(Write("p", c.file));
        ASSERT_TRUE(file.Open());
        EXPECT_EQ(Network::UpdateServiceUtils::FindDeltaStart(file), c.start);
    }
    // The delta behind a header is applied through a window.
    MappedReadFile packaged(Write("packaged", header + delta));
    ASSERT_TRUE(packaged.Open());
    // A refused window leaves the old one in place, so the file is still seen whole.
    EXPECT_FALSE(packaged.SetWindow(packaged.Size(), -1)) << "a start at the size is refused";
    EXPECT_EQ(packaged.WindowSize(), static_cast<uint32_t>(packaged.Size()));
    // The length -1 extends the window to the end of the file. The applier then finds the magic at
    // the start of what it sees and needs to know nothing of the header.
    ASSERT_TRUE(packaged.SetWindow(Network::UpdateServiceUtils::FindDeltaStart(packaged), -1));
    MappedReadFile old(Write("old", "ABCDEFGH"));
    ASSERT_TRUE(old.Open());
    const QString outPath = folder_.Path("out");
    {
        BufferedReadWriteFile output(outPath);
        ASSERT_TRUE(output.Open());
        EXPECT_TRUE(DiffLib::RestoreNewFile(old, packaged, output, nullptr));
    }
    EXPECT_EQ(ReadBack(outPath), QByteArray("CDEFxyxyxy"));
}

// A new file on a volume that takes no more bytes: every write is checked,
// the last buffered ones too, and the failure is the applier's.
TEST_F(DeltaTest, BytesThatDoNotReachTheFileFailTheDelta)
{
    const QByteArray old = QByteArray(3 * BufferedReadWriteFile::kBufferSize, 'o');
    struct Case {
        const char* what;
        fixtures::DeltaWriter writer;
    } cases[3];
    cases[0].what = "fewer bytes than the buffer holds (the last flush fails)";
    cases[0].writer.CopyOld(0, 1000);
    cases[1].what = "more than the buffer holds (a flush on the way fails)";
    // 80 * 32767 = 2621360 bytes, which is more than the buffer but still within the old file of
    // three buffer sizes.
    for (int i = 0; i < 80; ++i)
        cases[1].writer.CopyOld(static_cast<uint32_t>(i) * 32767u, 32767);
    cases[2].what = "a copy from the new file reads back what did not reach it";
    cases[2].writer.CopyOld(0, 2000);
    // The bytes to copy are still in the buffer at this point, so reading them back depends on a
    // write that fails.
    cases[2].writer.CopyNew(0, 2000);
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        MappedReadFile oldFile(Write("old", old));
        MappedReadFile deltaFile(Write("delta", c.writer.Finish()));
        ASSERT_TRUE(oldFile.Open());
        ASSERT_TRUE(deltaFile.Open());
        // On Linux this device opens normally and fails each write for lack of space, so the error
        // appears only when buffered bytes are flushed.
        BufferedReadWriteFile output(QStringLiteral("/dev/full"));
        ASSERT_TRUE(output.Open());
        try {
            // Even the last flush has to fail inside this call. Left to the destructor, the error
            // would be lost and a cut file would pass as complete.
            DiffLib::RestoreNewFile(oldFile, deltaFile, output, nullptr);
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), "can't write data");
        }
        // The failure is also remembered by the file object after the exception has been caught.
        EXPECT_TRUE(output.Failed());
    }
}
