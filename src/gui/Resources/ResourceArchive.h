#pragma once
// The packed resource file ("KeloMobile.nvres"): the binary layout that the
// resource compiler writes with "--binary --format-version 1", the registry
// of packed files and the handle that finds one path in all of them.
//
// Layout (big-endian): a 20-byte header ("qres", version 1, tree offset, data
// offset, names offset), the payloads (4-byte length + bytes, zlib-compressed
// with a 4-byte expanded length in front when the node says so), the names
// (2-byte length, 4-byte hash, UTF-16BE text) and the tree of 14-byte nodes.
//
// Only the names and the tree stay in memory; a payload is read from the
// file when a handle first needs it. Every offset, count and length read from
// the file is checked against the bytes that exist before it is used.
#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>

namespace Resources {

// The name hash of the packed format.
uint32_t ResourceNameHash(const QString& name);

// Path normalisation: cleaned, and a leading "//" becomes "/".
QString NormalizeResourcePath(const QString& path);

// One registered archive's index.
class ResourceRoot {
public:
    enum NodeFlag { Compressed = 0x01, Directory = 0x02 };

    ResourceRoot() = default;
    virtual ~ResourceRoot() = default;
    ResourceRoot(const ResourceRoot&) = delete;
    ResourceRoot& operator=(const ResourceRoot&) = delete;

    virtual QString MappingRoot() const { return QString(); }
    virtual int Type() const { return 0; }
    // The payload at the offset (counted from the data offset); empty with
    // ok false when it cannot be read.
    virtual QByteArray ReadPayload(uint32_t payloadOffset, bool* ok) const = 0;

    // Node numbers: -1 means none.
    int LookupNode(const QString& normalizedPath, const QLocale& locale) const;
    int NodeFlags(int node) const;
    QString NodeName(int node) const;
    QStringList NodeChildren(int node) const;
    // The node's payload as stored (not expanded); empty for -1 or a directory.
    QByteArray NodeData(int node) const;
    bool IsCompressed(int node) const { return (NodeFlags(node) & Compressed) != 0; }
    bool IsDirectory(int node) const { return (NodeFlags(node) & Directory) != 0; }

    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; deletes the root when it was the last and then
    // answers true.
    static bool Release(ResourceRoot* root);
    int RefCount() const { return refCount.load(); }

protected:
    // Sets the in-memory index: the block from the names offset to the end of
    // the file, and where the tree begins inside it.
    void SetIndex(QByteArray block, uint64_t treeStart);

private:
    bool NodeValid(int node) const;
    const uchar* NodeRecord(int node) const;
    bool NameAt(uint32_t nameOffset, uint32_t* hash, QString* text) const;
    uint32_t NodeHash(int node) const;
    bool ChildRange(int node, uint32_t* count, uint32_t* first) const;

    QByteArray block_;
    uint64_t treeStart_ = 0;
    uint64_t nodeCount_ = 0;
    std::atomic<int> refCount{0};
};

// The index of an archive file.
class FileResourceRoot : public ResourceRoot {
public:
    explicit FileResourceRoot(const QString& rootPath);

    int Type() const override { return 1; }
    QByteArray ReadPayload(uint32_t payloadOffset, bool* ok) const override;

    bool RegisterFile(const QString& fileName);
    const QString& MappingFile() const { return mappingFile_; }
    const QString& RootPath() const { return rootPath_; }

private:
    QString rootPath_;
    uint32_t treeOffset_ = 0;
    uint32_t namesOffset_ = 0;
    uint32_t dataOffset_ = 0;
    QString mappingFile_;
};

// Expands a compressed payload: 4-byte big-endian length, then a zlib
// stream. A length beyond what the stream can hold, or a stream that does
// not expand to exactly it, gives an empty result.
QByteArray ExpandPayload(const QByteArray& stored);

class ResourceTarnMobilePrivate;

// A resource handle: one path looked up in every registered archive.
class ResourceTarnMobile {
public:
    explicit ResourceTarnMobile(const QString& fileName = QString(), const QLocale& locale = QLocale());
    ~ResourceTarnMobile();
    ResourceTarnMobile(const ResourceTarnMobile&) = delete;
    ResourceTarnMobile& operator=(const ResourceTarnMobile&) = delete;

    static bool RegisterResource(const QString& fileName, const QString& rootPath);
    static bool UnregisterResource(const QString& fileName, const QString& rootPath);

    void SetFileName(const QString& fileName);
    QString FileName() const;
    QString AbsoluteFilePath() const;
    bool IsValid() const;
    bool IsDir() const;
    qint64 Size() const;
    const uchar* Data() const;
    QStringList Children() const;

private:
    std::unique_ptr<ResourceTarnMobilePrivate> d;
};

} // namespace Resources
