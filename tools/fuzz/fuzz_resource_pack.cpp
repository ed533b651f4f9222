// libFuzzer target: arbitrary bytes registered as a packed resource file
// (".nvres") and read the way the program reads it: every name below the
// root through resource handles (listing, size and bytes, compressed ones
// expanded) under the neutral and a Russian locale, and the same tree through
// the "tarnmobile:" file engine with QDir and QFile. Refusals are fine;
// crashes, sanitizer reports, hangs and large allocations are findings.
#include "gui/Resources/ResourceArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

// A tree whose directories name themselves as children is endless: the walk
// stops at a depth and after a number of names.
const int kMaxDepth = 12;
const int kMaxNames = 3000;

struct Budget {
    int names = kMaxNames;
};

unsigned Touch(const uchar* data, qint64 size)
{
    unsigned sum = 0;
    for (qint64 i = 0; i < size; ++i)
        sum += data[i];
    return sum;
}

unsigned WalkHandles(const QString& path, int depth, Budget& budget)
{
    Resources::ResourceTarnMobile handle(path);
    if (!handle.IsValid() || --budget.names < 0)
        return 0;
    unsigned sum = 0;
    if (!handle.IsDir()) {
        const qint64 size = handle.Size();
        if (size > 0)
            sum += Touch(handle.Data(), size);
        return sum;
    }
    if (depth >= kMaxDepth)
        return sum;
    const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    for (const QString& child : handle.Children()) {
        sum += unsigned(child.size());
        if (!child.isEmpty())
            sum += WalkHandles(prefix + child, depth + 1, budget);
        if (budget.names < 0)
            break;
    }
    return sum;
}

unsigned WalkEngine(const QString& path, int depth, Budget& budget)
{
    unsigned sum = 0;
    const QFileInfoList entries = QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& info : entries) {
        if (--budget.names < 0)
            break;
        if (info.isDir()) {
            if (depth < kMaxDepth)
                sum += WalkEngine(info.filePath(), depth + 1, budget);
            continue;
        }
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray head = file.read(16);
        sum += unsigned(head.size());
        if (file.size() > 4 && file.seek(file.size() / 2))
            sum += unsigned(file.readAll().size());
    }
    return sum;
}

const QString& PackPath()
{
    static QTemporaryDir dir;
    static const QString path = QFileInfo(dir.path() + QStringLiteral("/fuzz.nvres")).absoluteFilePath();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString& path = PackPath();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    if (!Resources::ResourceTarnMobile::RegisterResource(path, QString()))
        return 0;
    volatile unsigned sink = 0;
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::Russian, QLocale::Russia)}) {
        QLocale::setDefault(locale);
        Budget budget;
        sink = sink + WalkHandles(QStringLiteral("tarnmobile:/"), 0, budget);
    }
    QLocale::setDefault(QLocale::c());
    Budget budget;
    sink = sink + WalkEngine(QStringLiteral("tarnmobile:/"), 0, budget);
    Resources::ResourceTarnMobile::UnregisterResource(path, QString());
    return 0;
}
