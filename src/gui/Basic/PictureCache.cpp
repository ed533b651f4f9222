// The drawn-picture cache and the picture file search.
#include "gui/Basic/ImageManager.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>

#include <list>

namespace System {

namespace {

struct Entry {
    QString key;
    QImage image;
};

std::list<Entry>& Cache()
{
    static std::list<Entry> cache;
    return cache;
}

// A null image counts as 0 bytes, so it takes nothing from the budget.
qint64 ByteSize(const QImage& image)
{
    return image.isNull() ? 0 : qint64(image.sizeInBytes());
}

// The shortest text that still reads back as the same number, so that equal sizes give equal keys:
// 48.0 becomes "48" and 48.5 stays "48.5".
QString Real(qreal value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

// Walks from the most recently used entry to the oldest and keeps what still fits beside c. An
// entry that is too large is dropped without ending the walk, so a smaller, older one can stay.
// With c = 1,000,000 and entries of 800,000, 600,000 and 200,000 bytes, the first is kept, the
// second would reach 2,400,000 and goes, and the third brings the total to 2,000,000 and stays.
void DrawnPictureCache::MakeRoom(qint64 c)
{
    std::list<Entry>& cache = Cache();
    if (c > Budget) {
        cache.clear();
        return;
    }
    qint64 kept = 0;
    for (auto it = cache.begin(); it != cache.end();) {
        const qint64 bytes = ByteSize(it->image);
        if (kept + bytes + c > Budget) {
            it = cache.erase(it);
            continue;
        }
        kept += bytes;
        ++it;
    }
}

bool DrawnPictureCache::Clear()
{
    std::list<Entry>& cache = Cache();
    const bool any = !cache.empty();
    cache.clear();
    return any;
}

int DrawnPictureCache::Count()
{
    return int(Cache().size());
}

qint64 DrawnPictureCache::Bytes()
{
    qint64 sum = 0;
    for (const Entry& e : Cache())
        sum += ByteSize(e.image);
    return sum;
}

void DrawnPictureCache::Insert(const QString& key, const QImage& image)
{
    Cache().push_front(Entry{key, image});
}

bool DrawnPictureCache::Contains(const QString& key)
{
    for (const Entry& e : Cache())
        if (e.key == key)
            return true;
    return false;
}

// A hit moves the entry to the front; a miss makes room, asks the collection for the picture and
// stores it. Collection, name, state, exact size and flags together form the key.
void DrawnPictureCache::Draw(IPictureCollection* collection, QPainter* painter, const QString& state,
                             const QRectF& target, int flags)
{
    if (!collection || target.width() == 0 || target.height() == 0)
        return;
    // Set before the key is built, so that calls with and without this flag share one entry. A 48
    // x 48 target with flags 0 gives a key ending in "|48x48|2".
    flags |= PictureCacheExactOnly;
    const QString key = QStringLiteral("%1|%2|%3x%4|%5")
                            .arg(collection->GetName(), state, Real(target.width()), Real(target.height()))
                            .arg(flags);
    std::list<Entry>& cache = Cache();
    QImage image;
    bool hit = false;
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->key != key)
            continue;
        // Splicing relinks the node without copying the image. The order it keeps is what MakeRoom
        // relies on to drop old entries first.
        if (it != cache.begin())
            cache.splice(cache.begin(), cache, it);
        image = cache.front().image;
        hit = true;
        break;
    }
    if (!hit) {
        const qint64 w = qRound64(target.width());
        const qint64 h = qRound64(target.height());
        // Room is made before the picture is known, at 4 bytes a pixel. A 100 x 50 target reserves
        // 20,000 bytes; a 1024 x 512 one needs exactly the whole budget, so no stored image stays
        // beside it.
        MakeRoom(w * h * 4);
        image = collection->GetPicture(state, int(target.width()), int(target.height()), flags, nullptr);
        // Null pictures are not kept: they cost nothing to ask again and
        // would let the list grow without bound.
        if (!image.isNull() && ByteSize(image) <= Budget)
            cache.push_front(Entry{key, image});
    }
    // Without a painter the call still fills the cache.
    if (painter && !image.isNull())
        painter->drawImage(target.topLeft(), image);
}

// Builds file patterns from the name and state, lists up to three folders with them and picks the
// largest sized file within the limits. A name with an extension names a picture; one without
// names a folder of sized pictures.
QString FindPictureFile(const QString& overrideRoot, const QString& name, const QString& state, int maxWidth,
                        int maxHeight, int flags, PictureInfo* info)
{
    // Such a name is returned as it is, and info is left untouched.
    if (name.startsWith(QLatin1String("::")))
        return name;
    const QFileInfo nameInfo(name);
    const bool hasExtension = !nameInfo.suffix().isEmpty();
    QString folder;
    QString prefix;
    QStringList patterns;
    if (hasExtension) {
        const int slash = name.lastIndexOf(QLatin1Char('/'));
        folder = slash < 0 ? QStringLiteral(".") : name.left(slash);
        if (folder.isEmpty())
            folder = QStringLiteral("/");
        const QString fileName = nameInfo.fileName();
        const QString base = fileName.left(fileName.indexOf(QLatin1Char('.')));
        const QString ext = nameInfo.suffix();
        // For "key.png" in state "pressed" the prefix is "key-pressed-" and the patterns are
        // "key-pressed-*x*.png", "key-pressed.png" and, unless the flag forbids it, "key.png".
        prefix = base + QLatin1Char('-') + (state.isEmpty() ? QString() : state + QLatin1Char('-'));
        patterns.append(prefix + QStringLiteral("*x*.") + ext);
        if (!state.isEmpty())
            patterns.append(base + QLatin1Char('-') + state + QLatin1Char('.') + ext);
        if (state.isEmpty() || !(flags & PictureNoStatelessFallback))
            patterns.append(fileName);
    } else {
        folder = name.startsWith(QLatin1Char(':')) ? name : QFileInfo(name).absoluteFilePath();
        prefix = state.isEmpty() ? QString() : state + QLatin1Char('-');
        for (const char* ext : {".png", ".jpg", ".jpeg", ".bmp"})
            patterns.append(prefix + QStringLiteral("*x*") + QLatin1String(ext));
    }
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);

    QStringList candidates;
    if (folder.startsWith(QLatin1Char(':')) && folder.size() > 1) {
        // For ":/size300/Keyboard", mid(1) drops the colon, which gives the override root plus
        // "/size300/Keyboard" and then "tarnmobile:/size300/Keyboard".
        const QString overrideFolder = overrideRoot + folder.mid(1);
        if (!overrideRoot.isEmpty() && QFileInfo(overrideFolder).isDir())
            candidates.append(overrideFolder);
        candidates.append(QStringLiteral("tarnmobile:") + folder.mid(1));
    }
    candidates.append(folder);

    static const QRegularExpression sized(QStringLiteral("(\\d+)x(\\d+)"), QRegularExpression::CaseInsensitiveOption);
    QString result;
    qint64 bestArea = 0;
    QSize bestSize(-1, -1);
    bool anyTaken = false;
    for (const QString& candidate : candidates) {
        const QDir dir(candidate);
        QString taken;
        for (const QString& file : dir.entryList(patterns, QDir::AllEntries | QDir::NoDotAndDotDot, QDir::NoSort)) {
            // Matching starts after the prefix, so digits in the base name or the state are not
            // read as a size.
            const QRegularExpressionMatch match = sized.match(file, prefix.size());
            if (match.hasMatch()) {
                const qint64 w = match.captured(1).toLongLong();
                const qint64 h = match.captured(2).toLongLong();
                // With a 100 x 100 limit, 48x48 (2304) loses to 96x96 (9216), and 128x128 is
                // passed over. The comparison is strict, so within one folder the first of two
                // equal areas stays.
                if (w >= 1 && h >= 1 && w <= maxWidth && h <= maxHeight && w * h > bestArea) {
                    bestArea = w * h;
                    bestSize = QSize(int(w), int(h));
                    taken = file;
                }
            } else if (taken.isEmpty()) {
                // A file without a size counts as 1 x 1, so a larger sized file that fits replaces
                // it later in the same listing.
                bestArea = 1;
                bestSize = QSize(1, 1);
                taken = file;
            }
        }
        if (!taken.isEmpty()) {
            result = dir.path() + QLatin1Char('/') + taken;
            anyTaken = true;
        }
    }
    // The fallback path is not checked here; info->found tells whether the file exists. A name
    // with an extension gives an empty result instead.
    if (!anyTaken && !hasExtension)
        result = folder + QStringLiteral("/default.png");

    if (info) {
        info->path = result;
        const QString lastComponent = folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1);
        QString relative = QLatin1Char('/') + lastComponent + QLatin1Char('/') + QFileInfo(result).fileName();
        while (relative.contains(QLatin1String("//")))
            relative.replace(QLatin1String("//"), QLatin1String("/"));
        // For a picture directly under ":/" the last folder is ":" itself, so "/:/key.png" is cut
        // to "/key.png".
        if (relative.contains(QLatin1Char(':')))
            relative = relative.mid(2);
        info->relativePath = relative;
        info->state = !state.isEmpty() && relative.contains(state + QLatin1Char('-')) ? state : QString();
        const QFileInfo resultInfo(result);
        info->found = !result.isEmpty() && resultInfo.exists() && !resultInfo.isDir();
        info->size = anyTaken ? bestSize : QSize(-1, -1);
    }
    return result;
}

} // namespace System
