/*
 * Decodes LZMA streams with the 13-byte "alone" header through liblzma, from device to device or
 * file to file, within limits on memory and output. Decode checks the header against those limits
 * before it sets up the decoder, then DecodeStream feeds header and data through two fixed
 * buffers. The outcome is a result code, while *stopped is set when the stop flag, a lack of room
 * or a failed write ended the work rather than the stream itself. DecodeFile adds the opening and
 * flushing of files and stores the code in info.
 */
#include "network/LzmaDecoder.h"

#include <QFile>
#include <QString>

#include <lzma.h>

#include <memory>
#include <vector>

namespace LZMA {
namespace lzma_decoder_detail {

const int kBufferSize = 65536;
// A size field with all bits set means that the size is unknown and an end marker closes the
// stream.
const uint64_t kUndeclared = UINT64_MAX;

// The bytes are widened to unsigned before the shift, since a top byte of 128 or more would
// overflow a signed int. The bytes 0, 0, 128, 0 give 8388608.
uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
        | (static_cast<uint32_t>(p[3]) << 24);
}

int MapError(lzma_ret ret)
{
    switch (ret) {
    case LZMA_OK:
    case LZMA_STREAM_END:
        return ResultOk;
    case LZMA_MEM_ERROR:
        return ResultMemoryError;
    case LZMA_MEMLIMIT_ERROR:
    case LZMA_OPTIONS_ERROR:
    case LZMA_FORMAT_ERROR:
        return ResultUnsupported;
    // Includes LZMA_BUF_ERROR, which is how input that ends too early can show itself.
    default:
        return ResultDataError;
    }
}

// Frees the decoder's memory on every way out of Decode. Pass it by reference, as a copy would
// free the same memory twice.
struct Stream {
    lzma_stream strm = LZMA_STREAM_INIT;
    ~Stream() { lzma_end(&strm); }
};

int DecodeStream(Stream& stream, const uint8_t* header, QIODevice& input, QIODevice& output, uint64_t unpacked,
                 ProgressInfo* info, bool* stopped)
{
    std::vector<uint8_t> in(kBufferSize), out(kBufferSize);
    lzma_stream& strm = stream.strm;
    // The decoder reads the header itself; it goes in first.
    strm.next_in = header;
    // Decode has already taken these bytes from the input, so the first read waits until the
    // decoder has used them up.
    strm.avail_in = 13;
    const bool declared = unpacked != kUndeclared;
    // Without a declared size this counts down from the largest value, so the difference to
    // unpacked is still the number of bytes produced.
    uint64_t remaining = unpacked;
    const uint64_t maxOutput = info ? info->maxOutput : UINT64_MAX;
    const uint64_t room = info ? info->room : UINT64_MAX;
    uint64_t total = 0;
    bool inputEnded = false;
    IProgress* progress = info ? info->progress : nullptr;
    for (;;) {
        // Looked at once per turn, so a stop takes effect after at most one more buffer.
        if (info && info->stop && info->stop->load()) {
            *stopped = true;
            return ResultStopped;
        }
        // A size of 0 would divide by zero. With 200000 bytes declared, one full buffer of 65536
        // reports 32.
        if (unpacked != 0 && progress)
            progress->OnProgress(
                static_cast<int>(static_cast<float>(unpacked - remaining) * 100.0f / static_cast<float>(unpacked)));
        if (strm.avail_in == 0 && !inputEnded) {
            const qint64 n = input.read(reinterpret_cast<char*>(in.data()), kBufferSize);
            if (n < 0)
                return ResultReadError;
            inputEnded = n == 0;
            strm.next_in = in.data();
            strm.avail_in = static_cast<size_t>(n);
        }
        size_t outSize = kBufferSize;
        // Keeps the decoder from producing more than was declared: 100000 bytes come as 65536 and
        // then 34464.
        if (declared && remaining < static_cast<uint64_t>(kBufferSize))
            outSize = static_cast<size_t>(remaining);
        strm.next_out = out.data();
        strm.avail_out = outSize;
        const size_t inBefore = strm.avail_in;
        const lzma_ret ret = lzma_code(&strm, inputEnded ? LZMA_FINISH : LZMA_RUN);
        const size_t produced = outSize - strm.avail_out;
        const size_t consumed = inBefore - strm.avail_in;
        remaining -= produced;
        // Never more than the output may hold, whatever the stream says.
        if (produced > maxOutput - total)
            return ResultDataError;
        // The subtraction cannot wrap, because total has passed both limits in earlier turns;
        // adding to total instead could overflow. The check stands before the write, so bytes
        // beyond the room never reach the output.
        if (produced > room - total) {
            *stopped = true;
            return ResultWriteError;
        }
        total += produced;
        if (produced > 0
            && output.write(reinterpret_cast<const char*>(out.data()), static_cast<qint64>(produced))
                != static_cast<qint64>(produced)) {
            *stopped = true;
            return ResultWriteError;
        }
        // All declared bytes are written, so no end marker is awaited. LZMA_BUF_ERROR only says
        // that no more progress was possible, which no longer matters here.
        if (declared && remaining == 0)
            return ret == LZMA_OK || ret == LZMA_STREAM_END || ret == LZMA_BUF_ERROR ? ResultOk : MapError(ret);
        if (ret != LZMA_OK && ret != LZMA_STREAM_END)
            return MapError(ret);
        if (ret == LZMA_STREAM_END) {
            // An end marker before the declared size is damage.
            if (declared)
                return ResultDataError;
            if (progress)
                progress->OnProgress(100);
            return ResultOk;
        }
        // A turn that moves no byte in either direction, as at the end of truncated input, must
        // end the loop or it could repeat.
        if (consumed == 0 && produced == 0)
            return ResultDataError;
    }
}

} // namespace lzma_decoder_detail

int Decode(QIODevice& input, QIODevice& output, ProgressInfo* info, bool* stopped)
{
    using namespace lzma_decoder_detail;
    *stopped = false;
    uint8_t header[13];
    // The header has to come in a single read; a shorter one counts as the end of input.
    if (input.read(reinterpret_cast<char*>(header), 13) != 13)
        return ResultInputEof;
    uint64_t unpacked = 0;
    // The size is stored lowest byte first, so the loop runs backwards: byte 6 as 1 and the others
    // 0 give 256.
    for (int i = 12; i >= 5; --i)
        unpacked = (unpacked << 8) | header[i];
    // lc/lp/pb within range, and a dictionary we are willing to hold.
    if (header[0] >= 9 * 5 * 5 || Le32(header + 1) > kMaxDictionarySize)
        return ResultUnsupported;
    // An oversized declaration fails before anything is written; an undeclared size can only be
    // caught while decoding.
    if (unpacked != UINT64_MAX && info && unpacked > info->maxOutput)
        return ResultDataError;
    if (unpacked != UINT64_MAX && info && unpacked > info->room) {
        *stopped = true;
        return ResultWriteError;
    }
    Stream stream;
    // The limit lies 16 MiB above the largest dictionary to leave space for the decoder's other
    // memory.
    const lzma_ret init = lzma_alone_decoder(&stream.strm, static_cast<uint64_t>(kMaxDictionarySize) + (16u << 20));
    if (init != LZMA_OK)
        return init == LZMA_MEM_ERROR ? ResultMemoryError : ResultUnsupported;
    const int code = DecodeStream(stream, header, input, output, unpacked, info, stopped);
    // The loop reports before each turn, so its last value for a declared size can lie below 100.
    if (code == ResultOk && info && info->progress)
        info->progress->OnProgress(100);
    return code;
}

bool DecodeFile(const std::u16string& inputPath, const std::u16string& outputPath, ProgressInfo* info, bool* stopped)
{
    QFile input(QString::fromStdU16String(inputPath));
    if (!input.open(QIODevice::ReadOnly)) {
        if (info)
            info->result = ResultReadError;
        return false;
    }
    QFile output(QString::fromStdU16String(outputPath));
    // Opened after the input, so a missing input leaves an existing output file untouched. From
    // here on the old contents are gone, and a failed decode leaves a partial file behind.
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (info)
            info->result = ResultWriteError;
        return false;
    }
    // Decode writes through the pointer without a test, so a null one is replaced by this local.
    bool localStopped = false;
    const int code = Decode(input, output, info, stopped ? stopped : &localStopped);
    // Buffered bytes may fail to reach the disk only now. An earlier decoding error keeps its own
    // code.
    if (!output.flush() && code == ResultOk) {
        if (info)
            info->result = ResultWriteError;
        return false;
    }
    if (info)
        info->result = code;
    return code == ResultOk;
}

} // namespace LZMA
