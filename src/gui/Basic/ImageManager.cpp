/*
 * Finds, loads and caches pictures by name, state and size. ImageManager keeps one
 * PictureCollection per name; a collection lists the files of a state on its first request,
 * chooses the variant that suits the wanted size, passes it through a transformation if there is
 * one, and caches the result by size. File lists and images stay until the collection goes, so
 * files added later are not noticed before then. Low-memory calls, received between Activate and
 * Deactivate, drop the drawn pictures or the collections.
 */
#include "gui/Basic/ImageManager.h"

#include "System/ResourcePath.h"
#include "System/ScreenInterfaces.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

namespace System {

namespace {

const QString& Scheme()
{
    static const QString scheme = QStringLiteral("tarnmobile:");
    return scheme;
}

qint64 Area(int w, int h)
{
    // Widened before multiplying, as 50000x50000 is 2,500,000,000 and would overflow a 32-bit int.
    return qint64(w) * qint64(h);
}

// The transformation component, re-resolved whenever it has gone.
IImageCustomTransformationAlgorithmPtr CustomTransformation(const QString& relativePath)
{
    // Weak, so this static does not keep the component alive.
    static boost::weak_ptr<IImagePrimaryTransformationAlgorithm> primary;
    boost::shared_ptr<IImagePrimaryTransformationAlgorithm> current = primary.lock();
    if (!current) {
        current = NVComponentBase::Resolve<IImagePrimaryTransformationAlgorithm>();
        primary = current;
    }
    if (!current)
        return IImageCustomTransformationAlgorithmPtr();
    return current->GetAlgorithm(relativePath);
}

// The absolute folder part of a picture name.
QString FolderOf(const QString& name)
{
    // Resource names are cut as text: ":/img/ok.png" gives ":/img", and ":ok.png" gives ":". Other
    // names are made absolute against the working directory.
    if (name.startsWith(QLatin1Char(':'))) {
        const int slash = name.lastIndexOf(QLatin1Char('/'));
        return slash < 0 ? QStringLiteral(":") : name.left(slash);
    }
    return QFileInfo(name).absolutePath();
}

} // namespace

// --- PictureCollection -------------------------------------------------------

PictureCollection::PictureCollection(const QString& name, const QString& overrideRoot)
    : name_(name), overrideRoot_(overrideRoot)
{
}

PictureCollection::StateEntry& PictureCollection::Entry(const QString& state)
{
    auto it = states_.find(state);
    if (it == states_.end()) {
        // Stored even when Collect finds nothing, so a state without files costs one folder
        // search, not one per request.
        it = states_.emplace(state, StateEntry()).first;
        Collect(state, it->second);
    }
    return it->second;
}

QImage PictureCollection::Load(const QString& path)
{
    // Counts attempts, including failed ones and those Collect makes to measure a file.
    ++loads_;
    QImageReader reader(path);
    return reader.read();
}

void PictureCollection::Collect(const QString& state, StateEntry& entry)
{
    const QString folder = FolderOf(name_);
    const QFileInfo nameInfo(name_);
    QString base = nameInfo.completeBaseName();
    const QString ext = nameInfo.suffix();
    if (!state.isEmpty())
        base += QLatin1Char('-') + state;
    // For ":/img/ok.png" and state "hover" the base is "ok-hover", so this matches "ok-hover.png"
    // and "ok-hover-32x16.png".
    const QStringList filters{base + QLatin1Char('.') + ext, base + QStringLiteral("-*x*.") + ext};
    const QString relativeFolder = folder.startsWith(QLatin1Char(':')) ? folder.mid(1) : folder;

    QStringList folders{folder};
    // Only resource names have further places to look. The order matters: a later folder replaces
    // variants of the same size, so the override folder wins.
    if (folder.startsWith(QLatin1Char(':'))) {
        folders.append(Scheme() + relativeFolder);
        if (!overrideRoot_.isEmpty())
            folders.append(overrideRoot_ + relativeFolder);
    }
    static const QRegularExpression sized(QStringLiteral("-(\\d+)x(\\d+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    for (const QString& searched : folders) {
        const QDir dir(searched);
        if (!dir.exists())
            continue;
        for (const QString& file : dir.entryList(filters, QDir::Files, QDir::NoSort)) {
            Variant variant;
            variant.path = dir.filePath(file);
            variant.relativePath = relativeFolder + QLatin1Char('/') + file;
            const QRegularExpressionMatch match = sized.match(file, base.size());
            if (match.hasMatch()) {
                // The size must follow the base directly. For the stateless "ok", the filter also
                // lets "ok-max-10x20.png" through, but its size starts at 6 instead of 2, so it is
                // left to state "max".
                if (match.capturedStart() != base.size())
                    continue;
                bool okW = false, okH = false;
                variant.width = match.captured(1).toInt(&okW);
                variant.height = match.captured(2).toInt(&okH);
                // toInt fails on numbers too large for an int; such names and zero sizes are
                // skipped.
                if (!okW || !okH || variant.width <= 0 || variant.height <= 0)
                    continue;
            } else {
                QImageReader reader(variant.path);
                // Asks for the size without decoding the picture; the full load below is for
                // formats that cannot tell it.
                QSize size = reader.size();
                if (!size.isValid()) {
                    const QImage image = Load(variant.path);
                    if (image.isNull())
                        continue;
                    size = image.size();
                }
                variant.width = size.width();
                variant.height = size.height();
            }
            variant.transformation = CustomTransformation(variant.relativePath);
            entry.variants[SizeKey(variant.width, variant.height)] = variant;
        }
    }
    // -1 means nothing measured yet. Of two equal areas, such as 10x20 and 20x10, the first met is
    // kept.
    qint64 minArea = -1, maxArea = -1;
    for (const auto& v : entry.variants) {
        const qint64 area = Area(v.first.first, v.first.second);
        if (minArea < 0 || area < minArea) {
            minArea = area;
            entry.minimum = QSize(v.first.first, v.first.second);
        }
        if (maxArea < 0 || area > maxArea) {
            maxArea = area;
            entry.maximum = QSize(v.first.first, v.first.second);
        }
    }
}

QSize PictureCollection::GetMinimumSize(const QString& state)
{
    // There is no fallback to the stateless picture here, unlike in GetPicture.
    return Entry(state).minimum;
}

QSize PictureCollection::GetMaximumSize(const QString& state)
{
    return Entry(state).maximum;
}

QImage PictureCollection::GetPicture(const QString& state, const QSize& size, int flags, PictureInfo* info)
{
    return GetPicture(state, size.width(), size.height(), flags, info);
}

QImage PictureCollection::GetPicture(const QString& state, int width, int height, int flags, PictureInfo* out)
{
    PictureInfo info;
    info.path = name_;
    // Written before any return, so the caller gets the requested name even when nothing is found.
    if (out)
        *out = info;
    if (name_.isEmpty())
        return QImage();
    StateEntry& entry = Entry(state);
    if (entry.variants.empty()) {
        // Recurses once at most, as the second call has an empty state; info then reports that
        // empty state.
        if (!(flags & PictureNoStatelessFallback) && !state.isEmpty())
            return GetPicture(QString(), width, height, flags, out);
        return QImage();
    }
    // One dimension below 1 is enough to replace both: with variants 16x16 and 32x32, a request
    // for 0x50 becomes 16x16.
    if (width < 1 || height < 1) {
        width = entry.minimum.width();
        height = entry.minimum.height();
    }
    const SizeKey requested(width, height);
    // The key is the size alone, so flags play no part in a hit.
    auto cached = entry.sizeCache.find(requested);
    if (cached != entry.sizeCache.end()) {
        if (out)
            *out = cached->second.info;
        return cached->second.image;
    }

    // The largest variant that fits, else the first. A first variant that
    // does not fit gives way to any that does, also to one of no more area
    // (a narrow tall first against a wide flat request).
    const qint64 requestedArea = Area(width, height);
    // With 16x16, 32x32 and 64x64, a request for 40x40 takes 32x32. For 10x10 nothing fits and the
    // first stays, so the result can be larger than requested.
    auto chosen = entry.variants.begin();
    if (entry.variants.size() > 1) {
        for (auto it = std::next(chosen); it != entry.variants.end(); ++it) {
            if (it->first.first > width || it->first.second > height)
                continue;
            const bool chosenFits = chosen->first.first <= width && chosen->first.second <= height;
            const qint64 chosenArea = Area(chosen->first.first, chosen->first.second);
            if (!chosenFits || chosenArea > requestedArea || Area(it->first.first, it->first.second) > chosenArea)
                chosen = it;
        }
    }
    const Variant& variant = chosen->second;
    info.path = variant.path;
    info.size = QSize(variant.width, variant.height);
    info.found = true;
    info.relativePath = variant.relativePath;
    info.state = state;
    if (out)
        *out = info;

    // Without a transformation the file's image is returned unscaled, so requests of different
    // sizes can share it. It is looked up under the variant's own size before being loaded again.
    if (!variant.transformation) {
        auto own = entry.sizeCache.find(chosen->first);
        if (own != entry.sizeCache.end()) {
            if (out)
                *out = own->second.info;
            return own->second.image;
        }
        const QImage image = Load(variant.path);
        // A failed load is not cached, so the next request tries again; out already describes the
        // chosen file.
        if (image.isNull())
            return image;
        // Filed under the decoded size, which can differ from the one in the file name, and below
        // also under the requested size. Both entries share the pixels, as QImage copies are
        // implicitly shared.
        entry.sizeCache[SizeKey(image.width(), image.height())] = Cached{info, image};
        if (image.size() != QSize(width, height))
            entry.sizeCache[requested] = Cached{info, image};
        return image;
    }
    // The image is null, yet out already names the file, so a caller can still learn which variant
    // was chosen.
    if (flags & PictureNoTransformed)
        return QImage();
    QImage image = Load(variant.path);
    if (image.isNull())
        return image;
    ImageTransformationInfo transformation;
    transformation.name = info.relativePath;
    transformation.pictureName = info.path;
    // Flags are passed by address, so the caching test below sees any change Transform makes to
    // them; the caller's own value is untouched.
    variant.transformation->Transform(image, info.relativePath, width, height, &flags, &transformation);
    // A result made from a variant of exactly the requested size is cached regardless of
    // PictureCacheExactOnly; with that flag set, results from other variants are transformed anew
    // each time.
    if ((QSize(variant.width, variant.height) == QSize(width, height) || !(flags & PictureCacheExactOnly))
        && width > 0 && height > 0)
        entry.sizeCache[requested] = Cached{info, image};
    if (out)
        *out = info;
    return image;
}

void PictureCollection::Draw(QPainter* painter, const QString& state, const QRectF& target, int flags)
{
    DrawnPictureCache::Draw(this, painter, state, target, flags);
}

// --- ImageManager --------------------------------------------------------------

ImageManager::ImageManager() : ImageManager(GetResourceOverrideDir().absolutePath()) {}

// An empty root leaves the override folder out of the search.
ImageManager::ImageManager(const QString& overrideRoot) : NVComponentBase("ImageManager"), overrideRoot_(overrideRoot)
{
}

ImageManager::~ImageManager()
{
    // Repeats Deactivate, so a manager destroyed while active leaves no handler pointing to it.
    IMemoryManagment::UnregisterHandler(this, 7);
    IMemoryManagment::UnregisterHandler(this, 9);
}

void ImageManager::Initialize()
{
    RegisterComponent();
    RegisterInterface<IImageManager>(this);
}

void ImageManager::Activate()
{
    // The levels must match those OnLowMemory answers and those unregistered in Deactivate and the
    // destructor.
    IMemoryManagment::RegisterHandler(this, 7);
    IMemoryManagment::RegisterHandler(this, 9);
}

void ImageManager::Deactivate()
{
    IMemoryManagment::UnregisterHandler(this, 7);
    IMemoryManagment::UnregisterHandler(this, 9);
}

IPictureCollectionPtr ImageManager::GetPictureCollection(const QString& name)
{
    // A collection is made even for a name without files, so the result is never null and
    // GetPicture uses it unchecked.
    auto it = collections_.find(name);
    if (it == collections_.end())
        it = collections_.emplace(name, boost::shared_ptr<PictureCollection>(new PictureCollection(name, overrideRoot_)))
                 .first;
    return it->second;
}

QImage ImageManager::GetPicture(const QString& name, const QString& state, int width, int height, int flags,
                                PictureInfo* info)
{
    return GetPictureCollection(name)->GetPicture(state, width, height, flags, info);
}

QImage ImageManager::GetPicture(const QString& name, int width, int height, int flags, PictureInfo* info)
{
    return GetPicture(name, QString(), width, height, flags, info);
}

QImage ImageManager::GetPictureLmu(const QString& name, const QString& state, int width, int height, int flags,
                                   PictureInfo* info)
{
    boost::shared_ptr<ILMUConvertor> converter = converter_.lock();
    if (!converter) {
        converter = Resolve<ILMUConvertor>("monitor");
        converter_ = converter;
    }
    // Without a converter both sizes become 0, which GetPicture takes as a request for the
    // smallest variant.
    const int w = converter ? converter->LmuToPixels(width) : 0;
    const int h = converter ? converter->LmuToPixels(height) : 0;
    return GetPicture(name, state, w, h, flags, info);
}

QImage ImageManager::GetPictureLmu(const QString& name, int width, int height, int flags, PictureInfo* info)
{
    return GetPictureLmu(name, QString(), width, height, flags, info);
}

QString ImageManager::FindPictureFile(const QString& name, const QString& state, int maxWidth, int maxHeight,
                                      int flags, PictureInfo* info)
{
    // The qualifier is needed because the member functions hide the free function of the same
    // name. The collections and their caches are not used here.
    return System::FindPictureFile(overrideRoot_, name, state, maxWidth, maxHeight, flags, info);
}

QString ImageManager::FindPictureFile(const QString& name, const QString& state, int maxWidth, int maxHeight)
{
    return FindPictureFile(name, state, maxWidth, maxHeight, 0, nullptr);
}

// Returns whether anything was released. Level 7 empties the drawn-picture cache; level 9 drops
// the collections with their file lists and images, so later requests search the folders again. A
// collection someone still holds lives on, but the manager makes a new one for that name.
bool ImageManager::OnLowMemory(int level)
{
    if (level == 7)
        return DrawnPictureCache::Clear();
    if (level == 9 && !collections_.empty()) {
        collections_.clear();
        return true;
    }
    return false;
}

} // namespace System
