// ".lzma" decoding of files that xz makes (xz --format=lzma), whole,
// damaged and untrusted.
#include "network/LzmaDecoder.h"
#include "testkit/temp_files.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the LZMA decoder against streams produced by the external xz program, which has to be
// installed. Deterministic sample bytes are compressed by xz, then used as they are or altered in
// the header or body, and the fixture passes them through files on disk to compare the decoded
// bytes and the numeric result code. Codes and the stopped flag are checked together where a
// damaged stream must be told apart from an interrupted or failed write.
QByteArray Sample(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    uint32_t x = 12345;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Half text-like, half noise: compressible but not trivially.
        bytes[i] = (i / 1000) % 2 ? static_cast<char>(x >> 24) : "city guide "[i % 11];
    }
    return bytes;
}

// Returns an empty array when xz can't be started, so callers check for at least 13 bytes, the
// length of the .lzma header, before they index into the result.
QByteArray XzLzma(const QByteArray& plain)
{
    QProcess xz;
    xz.start("xz", {"--format=lzma", "-c", "-6"});
    if (!xz.waitForStarted())
        return QByteArray();
    xz.write(plain);
    // xz reads its input until end of file; with the channel left open it would wait for more and
    // never finish.
    xz.closeWriteChannel();
    xz.waitForFinished(60000);
    return xz.readAllStandardOutput();
}

// Overwrites the eight size bytes at offsets 5 to 12, lowest byte first: 300001 is 0x493E1, so
// they become E1 93 04 and five zeros. The file must already hold the 13-byte header.
void DeclareSize(QByteArray& file, quint64 size)
{
    for (int i = 0; i < 8; ++i)
        file[5 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
}

class Percentages : public LZMA::IProgress {
public:
    void OnProgress(int percent) override { seen.push_back(percent); }
    std::vector<int> seen;
};

class FailingDevice : public QIODevice {
public:
    FailingDevice() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Accepts half of each request and nothing of a single byte, so even a caller that retries the
    // rest never completes a write: of 8 bytes it takes 4, 2 and 1, then 0.
    qint64 writeData(const char*, qint64 n) override { return n > 1 ? n / 2 : 0; }
};

class LzmaTest : public ::testing::Test {
protected:
    // The decoded bytes and the result code.
    int Decode(const QByteArray& file, QByteArray* plain, LZMA::ProgressInfo* info = nullptr, bool* stopped = nullptr)
    {
        const QString in = folder_.Path("in.lzma"), out = folder_.Path("out");
        QFile f(in);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(file);
        f.close();
        // Stands in when the caller passes no info, because the result code is read from that
        // structure after the call.
        LZMA::ProgressInfo local;
        bool localStopped = false;
        LZMA::DecodeFile(in.toStdU16String(), out.toStdU16String(), info ? info : &local,
                         stopped ? stopped : &localStopped);
        QFile o(out);
        o.open(QIODevice::ReadOnly);
        *plain = o.readAll();
        return (info ? info : &local)->result;
    }
    testkit::TempFolder folder_;
};

} // namespace

TEST_F(LzmaTest, FilesMadeByXzDecodeByteExact)
{
    // Covers empty input, a single byte, text only (the noise starts at byte 1000), and longer
    // mixes of both.
    for (int size : {0, 1, 1000, 65536, 300001}) {
        const QByteArray plain = Sample(size);
        QByteArray file = XzLzma(plain);
        ASSERT_GE(file.size(), 13) << "xz --format=lzma is needed";
        QByteArray decoded;
        EXPECT_EQ(Decode(file, &decoded), 0) << size;
        EXPECT_EQ(decoded, plain) << size;
        // The same with the size declared in the header.
        DeclareSize(file, static_cast<quint64>(size));
        Percentages progress;
        LZMA::ProgressInfo info;
        info.progress = &progress;
        EXPECT_EQ(Decode(file, &decoded, &info), 0) << size;
        EXPECT_EQ(decoded, plain) << size;
        ASSERT_FALSE(progress.seen.empty());
        // Holds for the empty file too: the last report must be 100 even when there is nothing to
        // decode.
        EXPECT_EQ(progress.seen.back(), 100);
        for (size_t i = 1; i < progress.seen.size(); ++i)
            EXPECT_GE(progress.seen[i], progress.seen[i - 1]);
    }
}

TEST_F(LzmaTest, DamagedAndUntrustedFilesAreRefused)
{
    const QByteArray plain = Sample(200000);
    const QByteArray good = XzLzma(plain);
    ASSERT_GE(good.size(), 13);
    // Cutting the tail also removes the end marker, the only sign of completion in a stream that
    // declares no size.
    QByteArray truncated = good.left(good.size() - 200);
    QByteArray garbled = good;
    // Starts beyond the 13-byte header, so the header stays valid and only compressed data is
    // damaged.
    for (int i = 40; i < 80; ++i)
        garbled[i] = static_cast<char>(garbled[i] ^ 0x5A);
    QByteArray bigDictionary = good;
    // The dictionary size is stored lowest byte first in bytes 1 to 4, so this is its top byte.
    bigDictionary[4] = 0x40; // 1 GiB
    QByteArray badProperties = good;
    // The properties byte packs three values as (pb * 5 + lp) * 9 + lc, whose largest valid result
    // is 224.
    badProperties[0] = static_cast<char>(225);
    QByteArray shortDeclared = good.left(good.size() - 200);
    DeclareSize(shortDeclared, static_cast<quint64>(plain.size()));
    struct Case {
        const char* what;
        QByteArray file;
        int code;
    } cases[] = {{"truncated", truncated, 1},
                 {"garbled", garbled, 1},
                 {"dictionary past the cap", bigDictionary, 4},
                 {"unsupported properties", badProperties, 4},
                 {"shorter than its declared size", shortDeclared, 1},
                 {"shorter than the header", good.left(12), 6}};
    for (const Case& c : cases) {
        QByteArray decoded;
        EXPECT_EQ(Decode(c.file, &decoded), c.code) << c.what;
    }
    // Bytes after the declared size are ignored.
    QByteArray declared = good;
    DeclareSize(declared, static_cast<quint64>(plain.size()));
    QByteArray decoded;
    EXPECT_EQ(Decode(declared + QByteArray(100, 'x'), &decoded), 0);
    EXPECT_EQ(decoded, plain);
}

TEST_F(LzmaTest, StopAndWriteFailure)
{
    const QByteArray file = XzLzma(Sample(100000));
    ASSERT_GE(file.size(), 13);
    // Set before decoding starts, so not a single byte may reach the output.
    std::atomic<bool> stop(true);
    LZMA::ProgressInfo info;
    info.stop = &stop;
    bool stopped = false;
    QByteArray decoded;
    EXPECT_EQ(Decode(file, &decoded, &info, &stopped), 1001);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(decoded.isEmpty());

    QBuffer input;
    input.setData(file);
    input.open(QIODevice::ReadOnly);
    FailingDevice output;
    // Reset because the previous decode left it true, which would hide a missing update.
    stopped = false;
    EXPECT_EQ(LZMA::Decode(input, output, nullptr, &stopped), 9);
    EXPECT_TRUE(stopped);

    LZMA::ProgressInfo missing;
    EXPECT_FALSE(LZMA::DecodeFile(u"/nonexistent/in.lzma", folder_.Path("o").toStdU16String(), &missing, &stopped));
    EXPECT_EQ(missing.result, 8);
}

// The output never grows past the size the caller allows: a stream without
// a declared size that goes on, or a header declaring more, is damaged.
TEST_F(LzmaTest, OutputStopsAtTheAllowedSize)
{
    const QByteArray plain(2 * 1024 * 1024, 'z');
    QByteArray undeclared = XzLzma(plain);
    ASSERT_GE(undeclared.size(), 13);
    QByteArray declared = undeclared;
    DeclareSize(declared, static_cast<quint64>(plain.size()));
    for (const QByteArray& file : {undeclared, declared}) {
        LZMA::ProgressInfo info;
        info.maxOutput = 100000;
        QByteArray decoded;
        // Starts true so that the check below proves the decoder clears it.
        bool stopped = true;
        EXPECT_EQ(Decode(file, &decoded, &info, &stopped), 1);
        EXPECT_FALSE(stopped) << "damaged, not interrupted";
        EXPECT_LE(decoded.size(), 100000);
    }
    // Exactly the allowed size is whole.
    LZMA::ProgressInfo exact;
    // The limit is inclusive: 2097152 bytes are allowed and exactly that many come out.
    exact.maxOutput = static_cast<uint64_t>(plain.size());
    QByteArray decoded;
    EXPECT_EQ(Decode(undeclared, &decoded, &exact), 0);
    EXPECT_EQ(decoded, plain);
}

// Past the room of its volume the output fails as a full volume would
// (stopped, so the package is kept), declared or not; nothing beyond the
// room is written.
TEST_F(LzmaTest, OutputPastTheRoomFailsAsAFullVolume)
{
    const QByteArray plain(2 * 1024 * 1024, 'r');
    QByteArray undeclared = XzLzma(plain);
    ASSERT_GE(undeclared.size(), 13);
    QByteArray declared = undeclared;
    DeclareSize(declared, static_cast<quint64>(plain.size()));
    for (const QByteArray& file : {undeclared, declared}) {
        // No room at all, room that runs out midway, and room one byte short of the whole output.
        for (uint64_t room : {uint64_t{0}, uint64_t{100000}, static_cast<uint64_t>(plain.size() - 1)}) {
            SCOPED_TRACE(room);
            LZMA::ProgressInfo info;
            info.room = room;
            QByteArray decoded;
            bool stopped = false;
            EXPECT_EQ(Decode(file, &decoded, &info, &stopped), 9);
            EXPECT_TRUE(stopped);
            EXPECT_LE(static_cast<uint64_t>(decoded.size()), room);
        }
        LZMA::ProgressInfo exact;
        exact.room = static_cast<uint64_t>(plain.size());
        QByteArray decoded;
        EXPECT_EQ(Decode(file, &decoded, &exact), 0);
        EXPECT_EQ(decoded, plain);
    }
}
