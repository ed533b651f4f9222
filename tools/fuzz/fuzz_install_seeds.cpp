// Writes seeds for the installation fuzz targets (deltas, ".lzma" files,
// checksum files, program archives) into the folder given.
#include "fixtures/delta_writer.h"
#include "fixtures/program_package_writer.h"

#include <QDir>
#include <QFile>
#include <QProcess>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    QDir dir(QString::fromLocal8Bit(argv[1]));
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    fixtures::DeltaWriter small;
    small.CopyOld(2, 4);
    small.Insert("xy");
    small.CopyNew(4, 4);
    fixtures::DeltaWriter mixed;
    mixed.CopyOld(100, 300, 3);
    mixed.Insert("literal bytes");
    mixed.CopyNew(10, 200, 2);
    mixed.CopyOld(4000, 50);
    bool ok = write("small.delta", small.Finish())
        && write("signed.delta", "<signature>\n</package_delta>\n" + mixed.Finish());
    // Checksum files, and a program archive (the fuzz target signs it).
    ok = write("digest.hash", "0123456789abcdef0123456789abcdef\n") && ok;
    ok = write("spaced.hash", " 0123456789abcdef0123456789abcdef \r\npackage.plain\n") && ok;
    ok = write("program.kpkg",
               fixtures::ProgramArchive({{"KeloMobile", "launcher", true}, {"lib/libKeloMobile.so", "library", false}}))
        && ok;
    // A small ".lzma" file made by xz, when xz is at hand.
    QProcess xz;
    xz.start("xz", {"--format=lzma", "-c"});
    if (xz.waitForStarted()) {
        xz.write(QByteArray("city guide city guide update package ").repeated(40));
        xz.closeWriteChannel();
        xz.waitForFinished(10000);
        ok = write("small.lzma", xz.readAllStandardOutput()) && ok;
    }
    return ok ? 0 : 1;
}
