#pragma once
// Decoding of ".lzma" files: 5 bytes of LZMA properties (lc/lp/pb, then the
// dictionary size, little-endian), the unpacked size as 8 bytes
// little-endian (all bits set: not declared, the stream ends with an end
// marker), then the compressed data. Runs on a worker thread, in passes of
// at most 64 KiB, reporting progress and honouring a stop request between
// passes.
#include <QIODevice>

#include <atomic>
#include <cstdint>
#include <string>

namespace LZMA {

enum Result {
    ResultOk = 0,
    ResultDataError = 1,
    ResultMemoryError = 2,
    ResultUnsupported = 4,
    ResultInputEof = 6,
    ResultReadError = 8,
    ResultWriteError = 9,
    ResultStopped = 1001,
};

// Downloaded files are untrusted: a dictionary larger than this is refused
// as unsupported properties.
constexpr uint32_t kMaxDictionarySize = 64u * 1024 * 1024;

class IProgress {
public:
    virtual ~IProgress() = default;
    virtual void OnProgress(int percent) = 0;
};

struct ProgressInfo {
    IProgress* progress = nullptr;          // null: no reports
    const std::atomic<bool>* stop = nullptr; // null: cannot be stopped
    int32_t result = 0;
    // The most bytes the output may hold: a header that declares more, or a
    // stream that goes on past it, is damaged (ResultDataError).
    uint64_t maxOutput = UINT64_MAX;
    // The most bytes the output's volume may take: a header that declares
    // more, or a stream that goes on past it, fails as a full volume would
    // (ResultWriteError, stopped), before the volume is full.
    uint64_t room = UINT64_MAX;
};

// Decodes input into output (created or truncated); info->result gets the
// code; true when it is 0. *stopped becomes true when the decoding was
// stopped on request or failed in writing.
bool DecodeFile(const std::u16string& input, const std::u16string& output, ProgressInfo* info, bool* stopped);

// The decoding of a stream: header, then data.
int Decode(QIODevice& input, QIODevice& output, ProgressInfo* info, bool* stopped);

} // namespace LZMA
