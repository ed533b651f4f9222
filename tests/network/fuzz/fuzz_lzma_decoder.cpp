// ".lzma" decoding with room for 8 MiB, into a sink that aborts when it is
// given more.
#include "network/LzmaDecoder.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Feeds the input to the decoder from memory and counts what comes out. The decoder is told the
// same limit that the sink enforces, so a write past 8388608 bytes aborts, while the decoder's own
// result is ignored.
const qint64 kRoom = 8 << 20;

class RoomCheckingSink : public QIODevice {
public:
    RoomCheckingSink() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 n) override
    {
        // Checked before counting: filling the room exactly passes, one byte more aborts.
        if (written_ + n > kRoom)
            abort();
        written_ += n;
        return n;
    }

private:
    qint64 written_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QBuffer input;
    input.setData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    input.open(QIODevice::ReadOnly);
    RoomCheckingSink sink;
    LZMA::ProgressInfo info;
    info.room = kRoom;
    bool stopped = false;
    LZMA::Decode(input, sink, &info, &stopped);
    return 0;
}
