#pragma once
// The image manager: pictures by name, state and size. A picture name is a
// path with an extension (":/size300/Keyboard/key.png"); its variants are
// the files "key.png", "key-WxH.png", "key-state.png" and
// "key-state-WxH.png" found in the name's own folder, in the packed
// resources ("tarnmobile:") and in the override folder "nvres" beside the
// program, the override folder winning over the pack. Each name has one
// picture collection that chooses, loads, transforms and caches variants.
#include "gui/Basic/LowMemory.h"
#include "System/ComponentBase.h"
#include "core/ImageTransformation.h"

#include <QImage>
#include <QMap>
#include <QRectF>
#include <QSize>
#include <QString>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <map>
#include <utility>

class QPainter;

namespace System {

class ILMUConvertor;

// What a produced picture is.
struct PictureInfo {
    QString path;
    QString relativePath;
    QString state;
    bool found = false;
    int reserved[6] = {0, 0, 0, 0, 0, 0};
    QSize size = QSize(-1, -1);
    int extra[2] = {-1, -1};
};

// Flag bits of the picture operations.
enum PictureFlag {
    PictureNoTransformed = 0x1, // no image when the variant needs a custom transformation
    PictureCacheExactOnly = 0x2, // cache a transformed image only at the variant's own size
    PictureNoStatelessFallback = 0x8,
};

class IPictureCollection {
public:
    virtual ~IPictureCollection() = default;
    virtual QString GetName() const = 0;
    virtual QImage GetPicture(const QString& state, const QSize& size, int flags, PictureInfo* info = nullptr) = 0;
    virtual QImage GetPicture(const QString& state, int width, int height, int flags, PictureInfo* info = nullptr) = 0;
    virtual QSize GetMinimumSize(const QString& state) = 0;
    virtual QSize GetMaximumSize(const QString& state) = 0;
    // Draws the picture for the rectangle's size at its top-left corner,
    // through the drawn-picture cache.
    virtual void Draw(QPainter* painter, const QString& state, const QRectF& target, int flags) = 0;
};

typedef boost::shared_ptr<IPictureCollection> IPictureCollectionPtr;

class IImageManager {
public:
    virtual ~IImageManager() = default;
    virtual IPictureCollectionPtr GetPictureCollection(const QString& name) = 0;
    virtual QImage GetPicture(const QString& name, const QString& state, int width, int height, int flags,
                              PictureInfo* info = nullptr) = 0;
    virtual QImage GetPicture(const QString& name, int width, int height, int flags, PictureInfo* info = nullptr) = 0;
    // Sizes in tenths of a millimetre.
    virtual QImage GetPictureLmu(const QString& name, const QString& state, int width, int height, int flags,
                                 PictureInfo* info = nullptr) = 0;
    virtual QImage GetPictureLmu(const QString& name, int width, int height, int flags,
                                 PictureInfo* info = nullptr) = 0;
    virtual QString FindPictureFile(const QString& name, const QString& state, int maxWidth, int maxHeight,
                                    int flags, PictureInfo* info) = 0;
    virtual QString FindPictureFile(const QString& name, const QString& state, int maxWidth, int maxHeight) = 0;
};

typedef boost::shared_ptr<IImageManager> IImageManagerPtr;

class PictureCollection : public IPictureCollection {
public:
    // overrideRoot: the folder that stands for ":/" in the override folder.
    PictureCollection(const QString& name, const QString& overrideRoot);

    QString GetName() const override { return name_; }
    QImage GetPicture(const QString& state, const QSize& size, int flags, PictureInfo* info = nullptr) override;
    QImage GetPicture(const QString& state, int width, int height, int flags, PictureInfo* info = nullptr) override;
    QSize GetMinimumSize(const QString& state) override;
    QSize GetMaximumSize(const QString& state) override;
    void Draw(QPainter* painter, const QString& state, const QRectF& target, int flags) override;

    // Decodes made so far (tests).
    int LoadCount() const { return loads_; }

private:
    struct Variant {
        QString path;
        QString relativePath;
        IImageCustomTransformationAlgorithmPtr transformation;
        int width = -1;
        int height = -1;
    };
    struct Cached {
        PictureInfo info;
        QImage image;
    };
    typedef std::pair<int, int> SizeKey;
    struct StateEntry {
        std::map<SizeKey, Variant> variants;
        std::map<SizeKey, Cached> sizeCache;
        QSize minimum = QSize(-1, -1);
        QSize maximum = QSize(-1, -1);
    };

    StateEntry& Entry(const QString& state);
    void Collect(const QString& state, StateEntry& entry);
    QImage Load(const QString& path);

    QString name_;
    QString overrideRoot_;
    std::map<QString, StateEntry> states_;
    int loads_ = 0;
};

class ImageManager : public NVComponentBase, public IImageManager, public IMemoryManagment::LowMemoryHandler {
    Q_OBJECT
public:
    ImageManager();
    // With an override folder of its own (tests).
    explicit ImageManager(const QString& overrideRoot);
    ~ImageManager() override;

    void Initialize() override;
    void Activate() override;
    void Deactivate() override;

    IPictureCollectionPtr GetPictureCollection(const QString& name) override;
    QImage GetPicture(const QString& name, const QString& state, int width, int height, int flags,
                      PictureInfo* info = nullptr) override;
    QImage GetPicture(const QString& name, int width, int height, int flags, PictureInfo* info = nullptr) override;
    QImage GetPictureLmu(const QString& name, const QString& state, int width, int height, int flags,
                         PictureInfo* info = nullptr) override;
    QImage GetPictureLmu(const QString& name, int width, int height, int flags, PictureInfo* info = nullptr) override;
    QString FindPictureFile(const QString& name, const QString& state, int maxWidth, int maxHeight, int flags,
                            PictureInfo* info) override;
    QString FindPictureFile(const QString& name, const QString& state, int maxWidth, int maxHeight) override;

    bool OnLowMemory(int level) override;

    const QString& OverrideRoot() const { return overrideRoot_; }
    int CollectionCount() const { return int(collections_.size()); }

private:
    QString overrideRoot_;
    boost::weak_ptr<ILMUConvertor> converter_;
    std::map<QString, boost::shared_ptr<PictureCollection>> collections_;
};

// The process-wide cache of drawn pictures (2 MiB of image data, most
// recently used first).
class DrawnPictureCache {
public:
    static const qint64 Budget = 2097152;

    static void Draw(IPictureCollection* collection, QPainter* painter, const QString& state, const QRectF& target,
                     int flags);
    // Removes entries until c more bytes fit the budget; everything when c
    // alone exceeds it.
    static void MakeRoom(qint64 c);
    // Empties the cache; true when it held anything.
    static bool Clear();
    static int Count();
    static qint64 Bytes();
    // Inserts an entry at the front (tests).
    static void Insert(const QString& key, const QImage& image);
    static bool Contains(const QString& key);
};

// The best-fitting picture file for a name, a state and a maximum size.
QString FindPictureFile(const QString& overrideRoot, const QString& name, const QString& state, int maxWidth,
                        int maxHeight, int flags, PictureInfo* info);

} // namespace System
