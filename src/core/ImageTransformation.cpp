/*
 * Resizes and draws skin pictures, and maps points of a picture to its resized form, as the theme
 * says for the picture's name. The primary class reads the theme entry and passes calls on to the
 * algorithm named there. In the tile class, Draw holds the whole layout: Transform runs it on a
 * new image, and MapPoint runs it without a painter just to get the numbers. The stretch class
 * scales the picture as a whole. The lookups come in as functions, and each cache has its own
 * mutex.
 */
#include "core/ImageTransformation.h"

#include <QMutexLocker>
#include <QPainter>
#include <QTextCodec>

namespace Core {
namespace {

// Leaves `centreSize` alone, since both Draw methods set it themselves; a null record is accepted.
void ClearInfo(ImageTransformationInfo* info)
{
    if (!info)
        return;
    info->centreOriginX = 0;
    info->centreOriginY = 0;
    info->columns = 0;
    info->columnWidth = 0;
    info->rows = 0;
    info->rowHeight = 0;
}

} // namespace

// Characters that the code page lacks come back as a substitute, so names that differ only in them
// share one key. Without the codec the name is used unchanged.
QString ImagePictureKey(const QString& name)
{
    QTextCodec* codec = QTextCodec::codecForName("Windows-1251");
    if (!codec)
        return name;
    return codec->toUnicode(codec->fromUnicode(name));
}

// ---------------------------------------------------------------- tile

ImageTileTransformationCore::ImageTileTransformationCore(ThemeLookup l) : lookup(std::move(l)) {}

// Reads the theme once per key and then answers from the cache, so the size and margins found for
// the first picture of a name also serve later pictures of that name.
ImageTileTransformationCore::TileDescription ImageTileTransformationCore::Description(const QString& name,
                                                                                    const QImage& picture)
{
    const QString key = ImagePictureKey(name);
    // The lock stays held while `lookup` runs, and this mutex is not recursive, so the lookup must
    // not call back into this object.
    QMutexLocker lock(&mutex);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return it.value();

    TileDescription d;
    d.sourceSize = picture.size();
    if (ISettingEntryPtr entry = lookup ? lookup(key) : ISettingEntryPtr()) {
        // The value may be text or a number: "Copy" or 1 gives mode 1, while a missing value,
        // "Stretch" or 2 gives mode 2.
        const QVariant type = entry->Value(QStringLiteral("type"), QVariant(QStringLiteral("Stretch")));
        bool isInt = false;
        const int typeNumber = type.toInt(&isInt);
        d.mode = (type.toString() == QLatin1String("Copy") || (isInt && typeNumber == 1)) ? 1 : 2;
        const QVariant margins = entry->Value(QStringLiteral("tileMargins"), QVariant());
        if (margins.canConvert<QMargins>())
            d.margins = margins.value<QMargins>();
        const int w = d.sourceSize.width();
        const int h = d.sourceSize.height();
        // The centre must keep at least one pixel each way, or all margins are dropped. With a
        // width of 30, margins of 10 and 19 pass, 10 and 20 do not. The 64-bit sum keeps huge
        // values from overflowing.
        if (static_cast<qint64>(d.margins.left()) + d.margins.right() >= w
            || static_cast<qint64>(d.margins.top()) + d.margins.bottom() >= h || d.margins.left() < 0
            || d.margins.right() < 0 || d.margins.top() < 0 || d.margins.bottom() < 0)
            d.margins = QMargins();
    }
    cache.insert(key, d);
    return d;
}

void ImageTileTransformationCore::Draw(QPainter* painter, const QImage& picture, const QString& name, int W, int H,
                                       int, ImageTransformationInfo* info)
{
    const TileDescription d = Description(name, picture);
    const int w = d.sourceSize.width();
    const int h = d.sourceSize.height();
    const int l = d.margins.left(), t = d.margins.top(), r = d.margins.right(), b = d.margins.bottom();
    const int cw = w - l - r;
    const int ch = h - t - b;
    ClearInfo(info);
    // A target smaller than its two margins together is widened to their sum, so that opposite
    // corners touch rather than overlap.
    const int W2 = W - l - r < 0 ? l + r : W;
    const int H2 = H - t - b < 0 ? t + b : H;

    if (painter) {
        painter->drawImage(QPoint(0, 0), picture, QRect(0, 0, l, t));
        painter->drawImage(QPoint(W2 - r, 0), picture, QRect(w - r, 0, r, t));
        painter->drawImage(QPoint(0, H2 - b), picture, QRect(0, h - b, l, b));
        painter->drawImage(QPoint(W2 - r, H2 - b), picture, QRect(w - r, h - b, r, b));
    }

    int columns = 0, columnWidth = 0, rows = 0, rowHeight = 0;
    if (d.mode == 1) {
        // An empty picture gives a step of 0, with which the loops below would never end.
        if (cw > 0 && ch > 0) {
            // The last repeat starts before the right margin but may run into it if the centre is
            // no multiple of `cw`; Transform rounds its size to avoid that.
            for (int x = l; x < W2 - r; x += cw) {
                if (painter) {
                    painter->drawImage(QPoint(x, 0), picture, QRect(l, 0, cw, t));
                    painter->drawImage(QPoint(x, H2 - b), picture, QRect(l, h - b, cw, b));
                }
                ++columns;
            }
            for (int y = t; y < H2 - b; y += ch) {
                if (painter) {
                    painter->drawImage(QPoint(0, y), picture, QRect(0, t, l, ch));
                    painter->drawImage(QPoint(W2 - r, y), picture, QRect(w - r, t, r, ch));
                }
                ++rows;
            }
            // The centre is not repeated but filled with one colour, that of its top left pixel.
            if (painter)
                painter->fillRect(QRect(l, t, columns * cw, rows * ch), picture.pixelColor(l, t));
        }
        columnWidth = cw;
        rowHeight = ch;
    } else {
        const int iw = W2 - l - r;
        const int ih = H2 - t - b;
        if (painter) {
            painter->drawImage(QRect(l, 0, iw, t), picture, QRect(l, 0, cw, t));
            painter->drawImage(QRect(l, H2 - b, iw, b), picture, QRect(l, h - b, cw, b));
            painter->drawImage(QRect(0, t, l, ih), picture, QRect(0, t, l, ch));
            painter->drawImage(QRect(W2 - r, t, r, ih), picture, QRect(w - r, t, r, ch));
            painter->drawImage(QRect(l, t, iw, ih), picture, QRect(l, t, cw, ch));
        }
        columns = iw;
        columnWidth = 1;
        rows = ih;
        rowHeight = 1;
    }
    if (info) {
        info->columns = columns;
        info->columnWidth = columnWidth;
        info->rows = rows;
        info->rowHeight = rowHeight;
        info->centreOriginX = l;
        info->centreOriginY = t;
        info->centreSize = QSize(columns * columnWidth, rows * rowHeight);
    }
}

// For a size of zero or less, or when no image can be allocated, `picture` stays as it was and
// `info` is not written.
void ImageTileTransformationCore::Transform(QImage& picture, const QString& name, int W, int H, int* flags,
                                            ImageTransformationInfo* info)
{
    const TileDescription d = Description(name, picture);
    int W1 = W, H1 = H;
    if (d.mode == 1) {
        const int l = d.margins.left(), t = d.margins.top(), r = d.margins.right(), b = d.margins.bottom();
        const int cw = d.sourceSize.width() - l - r;
        const int ch = d.sourceSize.height() - t - b;
        // Repeats must fit whole, so the size is rounded down. A picture 30 wide with margins of
        // 10 has `cw` 10; a requested width of 57 gives 10 + 10 + (37 / 10) * 10 = 50, three
        // columns.
        if (cw > 0)
            W1 = l + r + ((W - l - r) / cw) * cw;
        if (ch > 0)
            H1 = t + b + ((H - t - b) / ch) * ch;
    }
    if (W1 <= 0 || H1 <= 0)
        return;
    QImage result(W1, H1, QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return;
    // A new QImage has undefined pixels, and the regions are blended over what is there.
    result.fill(Qt::transparent);
    {
        // The inner block ends the painter before `result` is copied, as an image should not be
        // copied while it is painted on.
        QPainter painter(&result);
        Draw(&painter, picture, name, W1, H1, flags ? *flags : 0, info);
    }
    picture = result;
}

void ImageTileTransformationCore::MapPoint(QPoint& out, const QString& name, const QImage& picture,
                                           const QPoint& point, const QSize& target)
{
    ImageTransformationInfo info;
    Draw(nullptr, picture, name, target.width(), target.height(), 0, &info);
    // In the repeating mode, a point from the centre on moves by the growth of the centre. For a
    // picture 30 wide with margins of 10 and a target of 50, x = 25 gives 25 - 10 + 30 = 45, still
    // 5 from the right edge.
    out.setX(point.x() < info.centreOriginX ? point.x() : point.x() - info.columnWidth + info.centreSize.width());
    out.setY(point.y() < info.centreOriginY ? point.y() : point.y() - info.rowHeight + info.centreSize.height());
}

// ---------------------------------------------------------------- stretch

void ImageStretchTransformationCore::Draw(QPainter* painter, const QImage& picture, const QString&, int W, int H,
                                          int, ImageTransformationInfo* info)
{
    if (painter)
        painter->drawImage(QRect(0, 0, W, H), picture);
    ClearInfo(info);
    // Here `centreSize` holds the growth against the source: 100 by 40 drawn at 80 by 60 gives -20
    // by 20.
    if (info)
        info->centreSize = QSize(W - picture.width(), H - picture.height());
}

void ImageStretchTransformationCore::Transform(QImage& picture, const QString& name, int W, int H, int* flags,
                                               ImageTransformationInfo* info)
{
    if (W <= 0 || H <= 0)
        return;
    QImage result(W, H, QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return;
    result.fill(Qt::transparent);
    {
        QPainter painter(&result);
        Draw(&painter, picture, name, W, H, flags ? *flags : 0, info);
    }
    picture = result;
}

void ImageStretchTransformationCore::MapPoint(QPoint& out, const QString&, const QImage& picture, const QPoint& point,
                                              const QSize& target)
{
    // An empty picture would mean a division by zero below, so the point passes through.
    if (picture.width() <= 0 || picture.height() <= 0) {
        out = point;
        return;
    }
    const float sx = static_cast<float>(target.width()) / static_cast<float>(picture.width());
    const float sy = static_cast<float>(target.height()) / static_cast<float>(picture.height());
    // The cast drops the fraction: from 40 wide to 100, x = 15 gives 2.5 * 15 = 37.5 and so 37.
    out = QPoint(static_cast<int>(sx * static_cast<float>(point.x())), static_cast<int>(sy * static_cast<float>(point.y())));
}

// ---------------------------------------------------------------- primary

ImagePrimaryTransformationCore::ImagePrimaryTransformationCore(ThemeLookup t, AlgorithmLookup a)
    : themeLookup(std::move(t)), algorithmLookup(std::move(a))
{
}

// Asks the theme at each call and caches only the resolved algorithm. An empty result means that
// the picture is not transformed.
System::IImageCustomTransformationAlgorithmPtr ImagePrimaryTransformationCore::Choose(const QString& name, int flags)
{
    const QString key = ImagePictureKey(name);
    ISettingEntryPtr entry = themeLookup ? themeLookup(key) : ISettingEntryPtr();
    if (!entry)
        return System::IImageCustomTransformationAlgorithmPtr();
    QString algorithm = entry->StringValue(QStringLiteral("algorithm"), QString());
    if (algorithm.isEmpty()) {
        // With bit 0x200 set, an entry that names no algorithm falls back to Tile.
        if (!(flags & 0x200))
            return System::IImageCustomTransformationAlgorithmPtr();
        algorithm = QStringLiteral("Tile");
    }
    QMutexLocker lock(&mutex);
    auto it = cache.constFind(algorithm);
    if (it != cache.constEnd())
        return it.value();
    System::IImageCustomTransformationAlgorithmPtr found = algorithmLookup ? algorithmLookup(algorithm)
                                                                           : System::IImageCustomTransformationAlgorithmPtr();
    // A failed lookup is not cached, so an algorithm that becomes available later is still found.
    if (found)
        cache.insert(algorithm, found);
    return found;
}

void ImagePrimaryTransformationCore::MapPoint(QPoint& out, const QString& name, const QImage& picture,
                                              const QPoint& point, const QSize& target)
{
    // Flags of 0 rule out the Tile fallback, so only an algorithm named in the theme moves the
    // point.
    if (auto algorithm = Choose(name, 0))
        algorithm->MapPoint(out, name, picture, point, target);
    else
        out = point;
}

void ImagePrimaryTransformationCore::Transform(QImage& picture, const QString& name, int width, int height,
                                               int* flags, ImageTransformationInfo* info)
{
    // Only 0 by 0 stops here; 0 by 50 is passed on, and the stretch algorithm then leaves the
    // picture alone.
    if (width == 0 && height == 0)
        return;
    if (auto algorithm = Choose(name, flags ? *flags : 0))
        algorithm->Transform(picture, name, width, height, flags, info);
}

void ImagePrimaryTransformationCore::Draw(QPainter* painter, const QImage& picture, const QString& name, int width,
                                          int height, int flags, ImageTransformationInfo* info)
{
    if (width == 0 && height == 0)
        return;
    if (auto algorithm = Choose(name, flags))
        algorithm->Draw(painter, picture, name, width, height, flags, info);
}

System::IImageCustomTransformationAlgorithmPtr ImagePrimaryTransformationCore::GetAlgorithm(const QString& name)
{
    return Choose(name, 0);
}

} // namespace Core
