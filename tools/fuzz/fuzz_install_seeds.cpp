// Writes seeds for the delta and LZMA fuzz targets into the folder given.
#include "fixtures/delta_writer.h"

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
    fixtures::DeltaWriter worked;
    worked.CopyOld(2, 4);
    worked.Insert("xy");
    worked.CopyNew(4, 4);
    fixtures::DeltaWriter mixed;
    mixed.CopyOld(100, 300, 3);
    mixed.Insert("literal bytes");
    mixed.CopyNew(10, 200, 2);
    mixed.CopyOld(4000, 50);
    bool ok = write("worked.delta", worked.Finish())
        && write("signed.delta", "<signature>\n</package_delta>\n" + mixed.Finish());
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
