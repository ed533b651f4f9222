// Resizing of skin pictures: stretched as a whole, or cut into nine regions
// by margins whose corners keep their size while edges and centre are
// repeated ("Copy") or stretched.
#pragma once

#include "core/ISettingEntry.h"
#include "core/SettingsFormat.h"

#include <QImage>
#include <QMap>
#include <QMargins>
#include <QMutex>
#include <QPoint>
#include <QSize>
#include <QString>

#include <boost/shared_ptr.hpp>

#include <functional>

class QPainter;

// The result record that the image manager hands to the algorithms. The
// algorithms write only the six integers and `centreSize`.
struct ImageTransformationInfo
{
    QString name;
    QString pictureName;
    QString algorithmName;
    unsigned char flags = 0;
    // Where the centre region starts in the target: the left margin in tile results, 0 in stretch
    // results.
    int centreOriginX = 0;
    int centreOriginY = 0;
    // Repeats across the centre. When the tile algorithm stretches, it reports one column per
    // pixel with a `columnWidth` of 1, so the product is the centre's width in both modes.
    int columns = 0;
    int columnWidth = 0;
    int rows = 0;
    int rowHeight = 0;
    QSize targetSize = QSize(-1, -1);
    // The tile algorithm writes the size of the centre, the stretch algorithm the target size
    // minus the picture size, which can be negative. The initial -1 by -1 is an invalid QSize.
    QSize centreSize = QSize(-1, -1);
};

namespace System {

// One way to resize a picture. The implementations here accept a null `info`, and a null flags
// pointer in Transform.
class IImageCustomTransformationAlgorithm
{
public:
    virtual void MapPoint(QPoint& out, const QString& name, const QImage& picture, const QPoint& point,
                          const QSize& target) = 0;
    // Replaces `picture` in place; the result can be smaller than asked when the tile algorithm
    // rounds to whole repeats.
    virtual void Transform(QImage& picture, const QString& name, int width, int height, int* flags,
                           ImageTransformationInfo* info) = 0;
    // Both implementations accept a null painter: nothing is painted and `info` is still filled.
    virtual void Draw(QPainter* painter, const QImage& picture, const QString& name, int width, int height,
                      int flags, ImageTransformationInfo* info) = 0;

protected:
    // Protected and not virtual, so nobody can delete through the interface; the shared pointer
    // below must be made from the concrete type, whose deleter it then remembers.
    ~IImageCustomTransformationAlgorithm() = default;
};

typedef boost::shared_ptr<IImageCustomTransformationAlgorithm> IImageCustomTransformationAlgorithmPtr;

class IImagePrimaryTransformationAlgorithm
{
public:
    virtual void MapPoint(QPoint& out, const QString& name, const QImage& picture, const QPoint& point,
                          const QSize& target) = 0;
    virtual void Transform(QImage& picture, const QString& name, int width, int height, int* flags,
                           ImageTransformationInfo* info) = 0;
    virtual void Draw(QPainter* painter, const QImage& picture, const QString& name, int width, int height,
                      int flags, ImageTransformationInfo* info) = 0;
    // Empty when the theme names no algorithm for the picture or the named one is not found, so
    // callers must check.
    virtual IImageCustomTransformationAlgorithmPtr GetAlgorithm(const QString& name) = 0;

protected:
    ~IImagePrimaryTransformationAlgorithm() = default;
};

} // namespace System

namespace Core {

// Finds the theme entry of a picture name (empty pointer when none).
typedef std::function<ISettingEntryPtr(const QString& pictureName)> ThemeLookup;
// Finds a custom algorithm by its name ("Tile", "Stretch"); empty when none.
typedef std::function<System::IImageCustomTransformationAlgorithmPtr(const QString& name)> AlgorithmLookup;

// The picture name after the round trip through the program's 8-bit code page.
QString ImagePictureKey(const QString& name);

class ImageTileTransformationCore : public System::IImageCustomTransformationAlgorithm
{
public:
    virtual ~ImageTileTransformationCore() = default;
    struct TileDescription
    {
        // 0 stays when the name has no theme entry, and 2 is set for an entry that does not ask
        // for repeating; both are drawn alike.
        int mode = 0; // 1 repeat, otherwise stretch
        QSize sourceSize;
        // Left plus right is below the source width and top plus bottom below its height, or all
        // four are 0.
        QMargins margins;
    };

    explicit ImageTileTransformationCore(ThemeLookup lookup);

    void MapPoint(QPoint& out, const QString& name, const QImage& picture, const QPoint& point,
                  const QSize& target) override;
    void Transform(QImage& picture, const QString& name, int width, int height, int* flags,
                   ImageTransformationInfo* info) override;
    void Draw(QPainter* painter, const QImage& picture, const QString& name, int width, int height, int flags,
              ImageTransformationInfo* info) override;

    // Returns a copy, so the caller can use it without holding the lock.
    TileDescription Description(const QString& name, const QImage& picture);

private:
    ThemeLookup lookup;
    QMutex mutex;
    // Guarded by `mutex`. Entries are never dropped, so a theme value changed later has no effect
    // on a name already seen.
    QMap<QString, TileDescription> cache;
};

// Keeps no state and reads no theme entry; the picture name is ignored.
class ImageStretchTransformationCore : public System::IImageCustomTransformationAlgorithm
{
public:
    virtual ~ImageStretchTransformationCore() = default;
    void MapPoint(QPoint& out, const QString& name, const QImage& picture, const QPoint& point,
                  const QSize& target) override;
    void Transform(QImage& picture, const QString& name, int width, int height, int* flags,
                   ImageTransformationInfo* info) override;
    void Draw(QPainter* painter, const QImage& picture, const QString& name, int width, int height, int flags,
              ImageTransformationInfo* info) override;
};

class ImagePrimaryTransformationCore : public System::IImagePrimaryTransformationAlgorithm
{
public:
    ImagePrimaryTransformationCore(ThemeLookup themeLookup, AlgorithmLookup algorithmLookup);

    void MapPoint(QPoint& out, const QString& name, const QImage& picture, const QPoint& point,
                  const QSize& target) override;
    void Transform(QImage& picture, const QString& name, int width, int height, int* flags,
                   ImageTransformationInfo* info) override;
    void Draw(QPainter* painter, const QImage& picture, const QString& name, int width, int height, int flags,
              ImageTransformationInfo* info) override;
    System::IImageCustomTransformationAlgorithmPtr GetAlgorithm(const QString& name) override;

    System::IImageCustomTransformationAlgorithmPtr Choose(const QString& name, int flags);

private:
    ThemeLookup themeLookup;
    AlgorithmLookup algorithmLookup;
    QMutex mutex;
    // Keyed by algorithm name, not picture name, and guarded by `mutex`. The pointers keep each
    // algorithm found alive as long as this object.
    QMap<QString, System::IImageCustomTransformationAlgorithmPtr> cache;
};

} // namespace Core
