// ".lzma" decoding into a sink that takes at most 8 MiB.
#include "network/LzmaDecoder.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

namespace {

class CappedSink : public QIODevice {
public:
    CappedSink() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 n) override
    {
        if (written_ + n > (8 << 20))
            return 0;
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
    CappedSink sink;
    bool stopped = false;
    LZMA::Decode(input, sink, nullptr, &stopped);
    return 0;
}
