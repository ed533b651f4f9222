// Writes seeds for the update-file fuzz targets into the folder given:
// package lists, description files and response heads.
#include "fixtures/update_server_writer.h"

#include <QDir>
#include <QFile>

// The folder must exist already, as nothing here creates it. Status 2 means no folder was given, 1
// that a seed could not be written.
int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    QDir dir(QString::fromLocal8Bit(argv[1]));
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    fixtures::PackageDescription d;
    d.fullName = "Minsk-1.2.0";
    d.fileName = "Minsk.tmc";
    d.description = "City";
    d.categories.insert("TarnMobileCity", "City database");
    d.features << "Minsk-1.2";
    d.requirements.append(qMakePair(QString("gteq"), QString("KeloMobile~wince-2.1")));
    d.platforms << "wince";
    d.languages.insert("ru", "Russian");
    // One document feeds both description.xml and, through WriteInfoFile, info.info, so the two
    // seeds describe the same package.
    const QByteArray document = fixtures::WritePackageDescription(d);
    // The chain stops at the first failed write, leaving the later seeds unwritten. In the
    // response head, bytes 0-999 agree with the Content-Length of 1000.
    bool ok = write("list.xml", fixtures::WritePackageList({"Minsk-1.2.0", "Brest~ru-2.0", "KeloMobile~wince-2.2"}))
        && write("description.xml", document) && write("info.info", fixtures::WriteInfoFile(document))
        && write("head.txt", "HTTP/1.1 206 Partial Content\r\nContent-Length: 1000\r\nContent-Range: bytes 0-999/5000\r\n"
                             "X-Folded: a\r\n b\r\n\r\n");
    return ok ? 0 : 1;
}
