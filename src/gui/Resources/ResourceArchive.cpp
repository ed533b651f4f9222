/*
 * Loads resource archives, keeps them in one process-wide list and resolves paths against them.
 * Registration checks the header and holds names and tree in memory, while payloads are read from
 * the file when asked for. A lookup object resolves its path lazily, under the registry mutex, and
 * keeps a reference to each root that has it. The first match decides between file and directory,
 * and a directory merges the children of its matching roots. Roots are reference counted, so one
 * that is unregistered lives on until the last lookup object lets go.
 */
#include "gui/Resources/ResourceArchive.h"

#include "gui/Resources/ResourceFileEngine.h"
#include "System/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <list>
#include <mutex>

namespace Resources {

namespace {

// Record layout: name offset (4 bytes) and flags (2), then child count (4) and first child (4) for
// a directory, or country (2), language (2) and payload offset (4) for a file.
const int kNodeSize = 14;
// Four magic bytes and four 32-bit numbers: 4 + 4 * 4 = 20.
const int kHeaderSize = 20;
// A zlib stream expands at most about 1032 times; anything claiming more is
// not a real payload.
const uint64_t kMaxExpansion = 1032;
// An absolute ceiling of 268435456 bytes, whatever the stored size would allow.
const uint64_t kMaxExpanded = 256u << 20;

// Big-endian, so 00 00 01 02 gives 258. The casts come before the shifts so that a top byte of
// 0x80 or more doesn't shift into the sign bit of an int.
uint32_t Read32(const uchar* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint16_t Read16(const uchar* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}

const QString& ArchiveScheme()
{
    static const QString scheme = QStringLiteral("tarnmobile:");
    return scheme;
}

bool StartsWithScheme(const QString& text)
{
    return text.startsWith(ArchiveScheme(), Qt::CaseInsensitive);
}

struct Registry {
    std::recursive_mutex mutex;
    std::list<ResourceRoot*> roots;

    // Gives up only the registry's own references; a root still held by a lookup object is deleted
    // when that object releases it.
    ~Registry()
    {
        for (ResourceRoot* root : roots)
            ResourceRoot::Release(root);
    }
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

// Strips the scheme before cleaning, so "tarnmobile:/icons/../a/" becomes "/a". An empty path or a
// bare scheme gives an empty root.
QString NormalizeRootPath(const QString& rootPath)
{
    QString root = rootPath;
    if (root.isEmpty())
        return root;
    if (StartsWithScheme(root))
        root = root.mid(ArchiveScheme().size());
    if (!root.isEmpty())
        root = QDir::cleanPath(root);
    return root;
}

} // namespace

// Must match the hashes stored in the archive, because LookupNode searches by them. Each step
// shifts by four bits and folds the top four back in, so the result stays below 0x10000000. For
// "ab": 0x61, then 0x610 + 0x62 = 0x672.
uint32_t ResourceNameHash(const QString& name)
{
    uint32_t h = 0;
    for (QChar c : name) {
        h = (h << 4) + c.unicode();
        const uint32_t g = h & 0xF0000000u;
        if (g != 0)
            h ^= g >> 23;
        h &= ~g;
    }
    return h;
}

QString NormalizeResourcePath(const QString& path)
{
    QString cleaned = QDir::cleanPath(path);
    // cleanPath can keep a leading double slash where it marks a network path; one slash is
    // dropped, so "//a" becomes "/a".
    if (cleaned.startsWith(QLatin1String("//")))
        cleaned.remove(0, 1);
    return cleaned;
}

QByteArray ExpandPayload(const QByteArray& stored)
{
    if (stored.size() < 4)
        return QByteArray();
    const uint64_t expanded = Read32(reinterpret_cast<const uchar*>(stored.constData()));
    // The first four bytes claim the expanded size, and the claim is checked before qUncompress
    // allocates for it. A stored size of 10 bytes allows at most 10 * 1032 + 64 = 10384.
    const uint64_t limit = std::min<uint64_t>(kMaxExpanded, uint64_t(stored.size()) * kMaxExpansion + 64);
    if (expanded > limit)
        return QByteArray();
    // An empty payload and a failed one both come back as an empty array, so callers can't tell
    // them apart.
    if (expanded == 0)
        return QByteArray();
    QByteArray result = qUncompress(stored);
    if (uint64_t(result.size()) != expanded)
        return QByteArray();
    return result;
}

// --- ResourceRoot ------------------------------------------------------------

bool ResourceRoot::Release(ResourceRoot* root)
{
    // fetch_sub answers the count before the decrement, so 1 means this was the last reference.
    // The acquire-release order makes the other holders' writes visible before the delete.
    if (root && root->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete root;
        return true;
    }
    return false;
}

void ResourceRoot::SetIndex(QByteArray block, uint64_t treeStart)
{
    block_ = std::move(block);
    treeStart_ = treeStart;
    // Counts the whole records that fit after treeStart: a 100-byte block with treeStart 44 holds
    // 56 / 14 = 4. This bounds reads to the block, which may run on past the real tree. A start
    // beyond the end gives 0, and then NodeValid refuses every node.
    nodeCount_ = treeStart <= uint64_t(block_.size()) ? (uint64_t(block_.size()) - treeStart) / kNodeSize : 0;
}

bool ResourceRoot::NodeValid(int node) const
{
    return node >= 0 && uint64_t(node) < nodeCount_;
}

// Does no check of its own; callers must have passed the node through NodeValid or taken it from a
// checked ChildRange.
const uchar* ResourceRoot::NodeRecord(int node) const
{
    return reinterpret_cast<const uchar*>(block_.constData()) + treeStart_ + uint64_t(node) * kNodeSize;
}

// An entry is a length (2 bytes), a hash (4) and that many big-endian UTF-16 units, so "ab" takes
// 6 + 4 = 10 bytes. The sums are 64-bit so that a huge offset can't wrap round the bounds check.
bool ResourceRoot::NameAt(uint32_t nameOffset, uint32_t* hash, QString* text) const
{
    const uint64_t size = uint64_t(block_.size());
    if (uint64_t(nameOffset) + 6 > size)
        return false;
    const uchar* p = reinterpret_cast<const uchar*>(block_.constData()) + nameOffset;
    const uint16_t length = Read16(p);
    if (uint64_t(nameOffset) + 6 + uint64_t(length) * 2 > size)
        return false;
    if (hash)
        *hash = Read32(p + 2);
    if (text) {
        text->resize(length);
        QChar* out = text->data();
        for (int i = 0; i < length; ++i)
            out[i] = QChar(Read16(p + 6 + 2 * i));
    }
    return true;
}

uint32_t ResourceRoot::NodeHash(int node) const
{
    uint32_t hash = 0;
    // 0 stands for failure but could also be a real hash, which is one reason LookupNode compares
    // the name as well.
    if (!NodeValid(node) || !NameAt(Read32(NodeRecord(node)), &hash, nullptr))
        return 0;
    return hash;
}

bool ResourceRoot::ChildRange(int node, uint32_t* count, uint32_t* first) const
{
    if (!NodeValid(node))
        return false;
    const uchar* record = NodeRecord(node);
    if (!(Read16(record + 4) & Directory))
        return false;
    *count = Read32(record + 6);
    *first = Read32(record + 10);
    // Every child must be a node of the tree.
    if (*count == 0)
        return true;
    // The outputs are already written when this fails, so callers must heed the answer. Node
    // numbers are ints, hence the second limit.
    return uint64_t(*first) + uint64_t(*count) <= nodeCount_ && *first <= uint32_t(INT32_MAX);
}

int ResourceRoot::NodeFlags(int node) const
{
    if (!NodeValid(node))
        return 0;
    return Read16(NodeRecord(node) + 4);
}

QString ResourceRoot::NodeName(int node) const
{
    QString name;
    // Node 0 is the root directory and is treated as nameless.
    if (node <= 0 || !NodeValid(node))
        return name;
    if (!NameAt(Read32(NodeRecord(node)), nullptr, &name))
        return QString();
    return name;
}

QStringList ResourceRoot::NodeChildren(int node) const
{
    QStringList children;
    uint32_t count = 0, first = 0;
    if (!ChildRange(node, &count, &first))
        return children;
    for (uint32_t i = 0; i < count; ++i)
        children.append(NodeName(int(first + i)));
    return children;
}

QByteArray ResourceRoot::NodeData(int node) const
{
    if (!NodeValid(node) || IsDirectory(node))
        return QByteArray();
    bool ok = false;
    // Gives the bytes as stored, possibly still compressed; load expands them. A failed read
    // already yields an empty array, so ok isn't examined.
    return ReadPayload(Read32(NodeRecord(node) + 10), &ok);
}

// Walks down from the root one segment at a time and answers a node number, or -1 when nothing
// fits. Children must be sorted by name hash: each level is a binary search by hash, then a scan
// of equal hashes for the exact name.
int ResourceRoot::LookupNode(const QString& path, const QLocale& locale) const
{
    if (!NodeValid(0))
        return -1;
    if (path == QLatin1String("/"))
        return 0;
    uint32_t count = 0, first = 0;
    if (!ChildRange(0, &count, &first))
        return -1;
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const int language = int(locale.language());
    const int country = int(locale.country());
    int candidate = -1;
    int index = 0;
    // An empty directory ends the walk here, before count - 1 could wrap.
    while (count != 0 && index < segments.size()) {
        const QString& segment = segments[index];
        const bool last = index + 1 == segments.size();
        const uint32_t h = ResourceNameHash(segment);
        // The midpoint rounds up, so s is above l while the range is open: l = s makes progress
        // and s - 1 can't wrap. For 20 in 10, 20, 30, 40, s starts at 2, r drops to 1 and s
        // becomes 1, a match.
        uint32_t l = 0, r = count - 1, s = (l + r + 1) / 2;
        while (r != l) {
            const uint32_t childHash = NodeHash(int(first + s));
            if (h == childHash)
                break;
            if (h < childHash)
                r = s - 1;
            else
                l = s;
            s = (l + r + 1) / 2;
        }
        int node = int(first + s);
        if (NodeHash(node) != h)
            break;
        // The search may land anywhere in a run of equal hashes, which holds the locale variants
        // of one name and any colliding names, so go back to its start.
        while (uint32_t(node) > first && NodeHash(node - 1) == h)
            --node;
        bool descended = false;
        for (; uint32_t(node) < first + count && NodeHash(node) == h; ++node) {
            QString name;
            if (!NameAt(Read32(NodeRecord(node)), nullptr, &name) || name != segment)
                continue;
            const uchar* record = NodeRecord(node);
            const bool directory = (Read16(record + 4) & Directory) != 0;
            if (last) {
                if (directory)
                    return node;
                const int nodeCountry = Read16(record + 6);
                const int nodeLanguage = Read16(record + 8);
                if (nodeCountry == country && nodeLanguage == language)
                    return node;
                // An exact locale has returned above. A language match without country replaces
                // any earlier candidate, while a C entry counts only if there is none: for de_AT,
                // both the order C, de and the order de, C end with de.
                if ((nodeCountry == 0 && nodeLanguage == language)
                    || (nodeCountry == 0 && nodeLanguage == int(QLocale::C) && candidate == -1))
                    candidate = node;
                continue;
            }
            // A file can't have children, so a path that continues below it doesn't exist.
            if (!directory)
                return -1;
            if (!ChildRange(node, &count, &first))
                return -1;
            descended = true;
            break;
        }
        // For the last segment this is the normal exit, with the best locale fallback in
        // candidate.
        if (!descended)
            break;
        ++index;
    }
    return candidate;
}

// --- FileResourceRoot --------------------------------------------------------

FileResourceRoot::FileResourceRoot(const QString& rootPath) : rootPath_(rootPath) {}

bool FileResourceRoot::RegisterFile(const QString& fileName)
{
    QFileInfo info(fileName);
    if (!info.exists() || info.isDir())
        return false;
    // Kept absolute because ReadPayload reopens the file later, when the working directory may
    // have changed.
    mappingFile_ = info.absoluteFilePath();
    QFile file(mappingFile_);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const uint64_t fileSize = uint64_t(file.size());
    if (!file.seek(0))
        return false;
    const QByteArray header = file.read(kHeaderSize);
    if (header.size() < kHeaderSize)
        return false;
    const uchar* h = reinterpret_cast<const uchar*>(header.constData());
    if (header.left(4) != QByteArrayLiteral("qres") || Read32(h + 4) != 1)
        return false;
    treeOffset_ = Read32(h + 8);
    dataOffset_ = Read32(h + 12);
    namesOffset_ = Read32(h + 16);
    // The names and the tree are kept in memory, so the tree must follow the
    // names offset and hold at least the root directory.
    if (namesOffset_ < kHeaderSize || namesOffset_ > fileSize || treeOffset_ < namesOffset_
        || uint64_t(treeOffset_) + kNodeSize > fileSize || dataOffset_ > fileSize)
        return false;
    // Everything from the names to the end of the file is loaded, including payloads if they lie
    // after that offset.
    const uint64_t n = fileSize - namesOffset_;
    if (n > uint64_t(INT32_MAX))
        return false;
    if (!file.seek(namesOffset_))
        return false;
    QByteArray block = file.read(qint64(n));
    if (uint64_t(block.size()) != n)
        return false;
    // The block starts at the names, so the tree's file offset is made relative: names at 20 and
    // tree at 64 give 44.
    SetIndex(std::move(block), treeOffset_ - namesOffset_);
    if (!IsDirectory(0))
        return false;
    return true;
}

QByteArray FileResourceRoot::ReadPayload(uint32_t payloadOffset, bool* ok) const
{
    *ok = false;
    // Opened anew for each read, so no handle stays open between calls; the file must remain in
    // place while the root is in use.
    QFile file(mappingFile_);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const uint64_t fileSize = uint64_t(file.size());
    const uint64_t position = uint64_t(dataOffset_) + payloadOffset;
    // A payload is a 4-byte big-endian length followed by its bytes. Both parts are checked
    // against the current file size, and a length of 0 counts as failure.
    if (position + 4 > fileSize || !file.seek(qint64(position)))
        return QByteArray();
    const QByteArray lengthBytes = file.read(4);
    if (lengthBytes.size() != 4)
        return QByteArray();
    const uint64_t length = Read32(reinterpret_cast<const uchar*>(lengthBytes.constData()));
    if (length == 0 || position + 4 + length > fileSize || length > uint64_t(INT32_MAX))
        return QByteArray();
    QByteArray data = file.read(qint64(length));
    if (uint64_t(data.size()) != length)
        return QByteArray();
    *ok = true;
    return data;
}

// --- ResourceTarnMobile --------------------------------------------------------

class ResourceTarnMobilePrivate {
public:
    explicit ResourceTarnMobilePrivate(const QLocale& l) : locale(l) {}
    ~ResourceTarnMobilePrivate() { ReleaseRoots(); }

    void ReleaseRoots()
    {
        for (ResourceRoot* root : roots)
            ResourceRoot::Release(root);
        roots.clear();
    }

    void reset()
    {
        absoluteFilePath.clear();
        data.clear();
        children.clear();
        childrenCollected = false;
        container = false;
        ReleaseRoots();
    }

    bool load(const QString& rawPath, bool wantPayload)
    {
        ReleaseRoots();
        Registry& registry = TheRegistry();
        // Held through the payload read too, so registering and unregistering wait until this
        // lookup has finished.
        std::lock_guard<std::recursive_mutex> lock(registry.mutex);
        const QString path = NormalizeResourcePath(rawPath);
        const QLocale defaultLocale;
        for (ResourceRoot* root : registry.roots) {
            const int node = root->LookupNode(path, defaultLocale);
            if (node < 0)
                continue;
            const bool directory = root->IsDirectory(node);
            // The first registered root that has the path sets the kind and the data. Later
            // matches are only kept for their children, with a warning if their kind differs.
            if (roots.empty()) {
                container = directory;
                if (!directory && wantPayload) {
                    data = root->NodeData(node);
                    if (root->IsCompressed(node))
                        data = ExpandPayload(data);
                } else {
                    data.clear();
                }
            } else if (directory != container) {
                NVLOG(System::LogWarning, "Resources::ResourceTarnMobilePrivate::load",
                      QStringLiteral("ResourceInfo: ResourceTarnMobilePrivate [%1] has both data and children!").arg(path));
            }
            // This reference keeps the root alive after UnregisterResource has taken it off the
            // list.
            root->AddRef();
            roots.push_back(root);
        }
        return !roots.empty();
    }

    // Runs before each getter. An unresolved path is tried again every time, so it can become
    // valid once its archive is registered.
    void ensureInitialized(bool wantPayload)
    {
        if (!wantPayload && !roots.empty())
            return;
        // Empty data looks the same as data not yet loaded, so directories and empty or failed
        // payloads go through load again.
        if (wantPayload && !roots.empty() && !data.isEmpty())
            return;
        // A bare scheme means the root directory and needs the slash to pass the absolute path
        // test below.
        if (fileName == ArchiveScheme())
            fileName += QLatin1Char('/');
        absoluteFilePath = StartsWithScheme(fileName) ? fileName : ArchiveScheme() + fileName;
        const QString path = StartsWithScheme(fileName) ? fileName.mid(ArchiveScheme().size()) : fileName;
        if (path.startsWith(QLatin1Char('/'))) {
            load(path, wantPayload);
        } else {
            NVLOG(System::LogWarning, "Resources::ResourceTarnMobilePrivate::ensureInitialized",
                  QStringLiteral("ResourceTarnMobilePrivate::ensureInitialized: paths must be absolute (start with /) [%1]")
                      .arg(path));
        }
    }

    void collectChildren()
    {
        ensureInitialized(false);
        if (childrenCollected || !container || roots.empty())
            return;
        // Set before the merge and cleared only by reset, so the list is built once per file name.
        childrenCollected = true;
        QString path = absoluteFilePath;
        if (StartsWithScheme(path))
            path = path.mid(ArchiveScheme().size());
        path = NormalizeResourcePath(path);
        const QLocale defaultLocale;
        for (ResourceRoot* root : roots) {
            // Only the roots are remembered, not their nodes, so each one is searched again. A
            // result of -1 is harmless, as NodeChildren then answers an empty list.
            const int node = root->LookupNode(path, defaultLocale);
            for (const QString& child : root->NodeChildren(node)) {
                // A name present in several roots is listed once, at the place where it was first
                // met.
                if (!children.contains(child))
                    children.append(child);
            }
        }
    }

    QLocale locale;
    QString fileName;
    QString absoluteFilePath;
    std::list<ResourceRoot*> roots;
    bool container = false;
    QByteArray data;
    QStringList children;
    bool childrenCollected = false;
};

ResourceTarnMobile::ResourceTarnMobile(const QString& fileName, const QLocale& locale)
    : d(new ResourceTarnMobilePrivate(locale))
{
    d->fileName = fileName;
}

ResourceTarnMobile::~ResourceTarnMobile() = default;

bool ResourceTarnMobile::RegisterResource(const QString& fileName, const QString& rootPath)
{
    ResourceFileEngineHandler::Instance();
    const QString root = NormalizeRootPath(rootPath);
    if (!root.isEmpty() && !root.startsWith(QLatin1Char('/'))) {
        NVLOG(System::LogWarning, "Resources::ResourceTarnMobile::RegisterResource",
              QStringLiteral("Registering resource %1 with root %2: a resource must be rooted in an absolute path")
                  .arg(fileName, rootPath));
        return false;
    }
    FileResourceRoot* resource = new FileResourceRoot(root);
    // The archive is parsed before the mutex is taken, so disk access here doesn't hold up
    // lookups.
    if (!resource->RegisterFile(fileName)) {
        delete resource;
        return false;
    }
    resource->AddRef();
    Registry& registry = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    // Order matters: load goes through the list from the front, so an earlier archive wins when
    // two hold the same file.
    registry.roots.push_back(resource);
    return true;
}

bool ResourceTarnMobile::UnregisterResource(const QString& fileName, const QString& rootPath)
{
    const QString root = NormalizeRootPath(rootPath);
    Registry& registry = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    for (auto it = registry.roots.begin(); it != registry.roots.end(); ++it) {
        ResourceRoot* candidate = *it;
        // The static_cast below relies on this type check.
        if (candidate->Type() != 1)
            continue;
        FileResourceRoot* fileRoot = static_cast<FileResourceRoot*>(candidate);
        if (fileRoot->MappingFile() != fileName || fileRoot->MappingRoot() != root)
            continue;
        registry.roots.erase(it);
        // True only if this was the last reference; while a lookup object still uses the root, the
        // answer is false although the root has left the list.
        return ResourceRoot::Release(fileRoot);
    }
    return false;
}

void ResourceTarnMobile::SetFileName(const QString& fileName)
{
    // Drops the old roots, data and children, so the next getter resolves the new name from
    // scratch.
    d->reset();
    d->fileName = fileName;
}

QString ResourceTarnMobile::FileName() const
{
    d->ensureInitialized(false);
    return d->fileName;
}

QString ResourceTarnMobile::AbsoluteFilePath() const
{
    d->ensureInitialized(false);
    return d->absoluteFilePath;
}

bool ResourceTarnMobile::IsValid() const
{
    d->ensureInitialized(false);
    return !d->roots.empty();
}

bool ResourceTarnMobile::IsDir() const
{
    d->ensureInitialized(false);
    return d->container;
}

qint64 ResourceTarnMobile::Size() const
{
    d->ensureInitialized(true);
    return d->data.size();
}

const uchar* ResourceTarnMobile::Data() const
{
    d->ensureInitialized(true);
    // Points into d's own buffer, so it must not be used after SetFileName or once this object is
    // gone.
    return reinterpret_cast<const uchar*>(d->data.constData());
}

QStringList ResourceTarnMobile::Children() const
{
    d->collectChildren();
    return d->children;
}

} // namespace Resources
