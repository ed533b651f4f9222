// Writes the seed corpus of the packed resource fuzzer: packs made by the
// toolkit's resource compiler in its binary format, version 1 (nested
// folders, a compressed text, an empty file, one name stored for several
// languages), and a hand-made pack of one directory and one file.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace {

// path must begin with a slash, since MakePack cuts off its first character; an empty lang makes
// the entry language-neutral.
struct Entry {
    QString path;
    QByteArray bytes;
    QString lang;
};

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Writes each entry to a file in a hidden folder beside the pack, lists those files in a qrc
// document and has the resource compiler turn that into folder/name.
bool MakePack(const QString& folder, const QString& name, const QList<Entry>& entries)
{
    const QString source = folder + QStringLiteral("/.") + name + QStringLiteral(".src");
    QDir().mkpath(source);
    QString qrc = QStringLiteral("<RCC>\n");
    int n = 0;
    for (const Entry& entry : entries) {
        // Numbered names keep entries with the same path apart on disk: the four greeting.txt
        // entries become f0.bin to f3.bin, and the alias restores the shared name.
        const QString stored = QStringLiteral("f%1.bin").arg(n++);
        if (!WriteFile(source + QLatin1Char('/') + stored, entry.bytes))
            return false;
        // The language is an attribute of qresource, so every entry gets an element of its own.
        qrc += entry.lang.isEmpty() ? QStringLiteral("<qresource prefix=\"/\">")
                                    : QStringLiteral("<qresource prefix=\"/\" lang=\"%1\">").arg(entry.lang);
        // With the prefix /, the path /text/long.txt needs the alias text/long.txt. Path and
        // language go in unescaped, so they must hold no XML special characters.
        qrc += QStringLiteral("<file alias=\"%1\">%2</file></qresource>\n").arg(entry.path.mid(1), stored);
    }
    qrc += QStringLiteral("</RCC>\n");
    const QString qrcPath = source + QStringLiteral("/pack.qrc");
    if (!WriteFile(qrcPath, qrc.toUtf8()))
        return false;
    QProcess rcc;
    rcc.start(QStringLiteral(KELO_RCC), {QStringLiteral("--binary"), QStringLiteral("--format-version"), QStringLiteral("1"),
                                         QStringLiteral("-o"), folder + QLatin1Char('/') + name, qrcPath});
    // waitForFinished is also false when the compiler cannot start or takes longer than 60
    // seconds.
    const bool made = rcc.waitForFinished(60000) && rcc.exitStatus() == QProcess::NormalExit && rcc.exitCode() == 0;
    QDir(source).removeRecursively();
    return made;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // 200 lines of 37 bytes make 7400 bytes, repetitive enough for compression to pay.
    QByteArray longText;
    for (int i = 0; i < 200; ++i)
        longText += "a line of a long and repetitive text\n";
    bool ok = MakePack(folder, QStringLiteral("skin.nvres"),
                       {{QStringLiteral("/size300/TarnMobile/Theme.conf"), QByteArray("[fonts]\nDefault\\sizePx = 12\n"), {}},
                        {QStringLiteral("/size300/pic/a.txt"), QByteArray("picture"), {}},
                        {QStringLiteral("/size300/pic/b.txt"), QByteArray("other"), {}},
                        {QStringLiteral("/text/long.txt"), longText, {}},
                        {QStringLiteral("/text/empty.txt"), QByteArray(), {}}});
    // The call stands before && ok so that this pack is still made after an earlier failure.
    ok = MakePack(folder, QStringLiteral("lang.nvres"),
                  {{QStringLiteral("/greeting.txt"), QByteArray("neutral"), {}},
                   {QStringLiteral("/greeting.txt"), QByteArray("russian"), QStringLiteral("ru")},
                   {QStringLiteral("/greeting.txt"), QByteArray("russian here"), QStringLiteral("ru_RU")},
                   {QStringLiteral("/greeting.txt"), QByteArray("german"), QStringLiteral("de_AT")}}) && ok;
    // Header, payload "hi", name "a", the root directory and the file "a".
    const unsigned char literal[] = {
        'q', 'r', 'e', 's', 0, 0, 0, 1, 0, 0, 0, 34, 0, 0, 0, 20, 0, 0, 0, 26,
        0, 0, 0, 2, 'h', 'i',
        0, 1, 0, 0, 0, 0x61, 0, 'a',
        0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,
    };
    // The length is passed because the table holds zero bytes, where a bare char pointer would end
    // the array.
    ok = WriteFile(folder + QStringLiteral("/literal.nvres"), QByteArray(reinterpret_cast<const char*>(literal), sizeof literal)) && ok;
    return ok ? 0 : 1;
}
