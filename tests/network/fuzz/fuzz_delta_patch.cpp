// Delta patches applied to a fixed old file.
#include "network/DeltaPatch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <exception>

// Writes the input to disk as a delta, finds where the delta starts in it, and restores a new file
// from that and a fixed old file. The folder and the old file are static: the first call makes
// them and later calls share them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    static const QString oldPath = [] {
        const QString path = dir.filePath("old");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        for (int i = 0; i < 4096; ++i)
            file.putChar(static_cast<char>(i * 13));
        return path;
    }();
    const QString deltaPath = dir.filePath("delta"), newPath = dir.filePath("new");
    {
        // The inner scope closes the file, so its bytes are written out before delta opens the
        // same path.
        QFile file(deltaPath);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    // Output left by the previous input must not carry over into this run.
    QFile::remove(newPath);
    Network::UpdateServiceUtils::MappedReadFile oldFile(oldPath), delta(deltaPath);
    if (!oldFile.Open() || !delta.Open())
        return 0;
    const qint64 start = Network::UpdateServiceUtils::FindDeltaStart(delta);
    if (start < 0 || (start > 0 && !delta.SetWindow(start, -1)))
        return 0;
    Network::UpdateServiceUtils::BufferedReadWriteFile output(newPath);
    if (!output.Open())
        return 0;
    try {
        DiffLib::RestoreNewFile(oldFile, delta, output, nullptr, 4u << 20);
    } catch (const std::exception&) {
    }
    return 0;
}
