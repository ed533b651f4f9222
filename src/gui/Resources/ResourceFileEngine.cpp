/*
 * Plugs the packed archives into Qt's file classes as a read-only file system. Qt offers a file
 * name to the handler; a name under the scheme gets an engine, which looks the path up through one
 * resource handle and answers open, read, map and file-information calls from it, while folder
 * listings go through a lazily filled iterator. A static object installs the handler and the pack
 * service during static initialisation, so nothing has to call in first. An engine's own state is
 * its handle and the read position.
 */
#include "gui/Resources/ResourceFileEngine.h"

#include "gui/Resources/ResourceArchive.h"
#include "System/Logger.h"
#include "System/ResourcePath.h"

#include <QtCore/private/qabstractfileengine_p.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace Resources {

namespace {

const QString& EngineScheme()
{
    static const QString scheme = QStringLiteral("tarnmobile:");
    return scheme;
}

// Lists a folder's children. index is -1 until the folder is looked up, then counts the entries
// already handed out, so the current entry is entries[index - 1]. With two entries, the first
// next() makes index 1 and reads entry 0, the second makes it 2 and reads entry 1, and hasNext()
// then fails on 2 < 2. The filters go to the base class and are not applied here.
class ResourceFileEngineIterator : public QAbstractFileEngineIterator {
public:
    ResourceFileEngineIterator(QDir::Filters filters, const QStringList& nameFilters)
        : QAbstractFileEngineIterator(filters, nameFilters)
    {
    }

    QString next() override
    {
        if (!hasNext())
            return QString();
        ++index;
        return currentFilePath();
    }

    bool hasNext() const override
    {
        // The lookup waits for the first call because Qt sets path() only after construction. An
        // unknown path leaves index at -1, so a later call looks again.
        if (index == -1) {
            ResourceTarnMobile resource(path());
            if (!resource.IsValid())
                return false;
            entries = resource.Children();
            index = 0;
        }
        return index < entries.size();
    }

    QString currentFileName() const override
    {
        if (index <= 0 || index > entries.size())
            return QString();
        return entries.at(index - 1);
    }

private:
    mutable QStringList entries;
    mutable int index = -1;
};

class ResourceFileEngine : public QAbstractFileEngine {
public:
    explicit ResourceFileEngine(const QString& fileName) { resource.SetFileName(fileName); }

    bool open(QIODevice::OpenMode mode) override
    {
        if (resource.FileName().isEmpty()) {
            NVLOG(System::LogWarning, "Resources::ResourceFileEngine::open",
                  QStringLiteral("ResourceFileEngine::open: Missing file name"));
            return false;
        }
        // ReadWrite contains the WriteOnly bit, so it is refused here too.
        if (mode & (QIODevice::WriteOnly | QIODevice::Append | QIODevice::Truncate))
            return false;
        return resource.IsValid();
    }

    bool close() override
    {
        position = 0;
        return true;
    }

    bool flush() override { return false; }
    qint64 size() const override { return resource.IsValid() ? resource.Size() : 0; }
    qint64 pos() const override { return position; }

    bool seek(qint64 to) override
    {
        if (!resource.IsValid() || position > resource.Size())
            return false;
        position = to;
        return true;
    }

    bool isSequential() const override { return false; }
    bool remove() override { return false; }
    bool copy(const QString&) override { return false; }
    bool rename(const QString&) override { return false; }
    bool renameOverwrite(const QString&) override { return false; }
    bool link(const QString&) override { return false; }
    bool mkdir(const QString&, bool) const override { return false; }
    bool rmdir(const QString&, bool) const override { return false; }
    bool setSize(qint64) override { return false; }
    bool caseSensitive() const override { return true; }
    bool isRelativePath() const override { return false; }
    bool setPermissions(uint) override { return false; }
    bool setFileTime(const QDateTime&, FileTime) override { return false; }

    FileFlags fileFlags(FileFlags wanted) const override
    {
        FileFlags flags;
        // An unknown path gets no flags, not even ExistsFlag, and that is how Qt learns that the
        // file is missing.
        if (!resource.IsValid())
            return flags;
        if (wanted & PermsMask)
            flags |= ReadOwnerPerm | ReadUserPerm | ReadGroupPerm | ReadOtherPerm;
        if (wanted & TypesMask)
            flags |= resource.IsDir() ? DirectoryType : FileType;
        if (wanted & FlagsMask) {
            flags |= ExistsFlag;
            if (resource.AbsoluteFilePath() == EngineScheme() + QLatin1Char('/'))
                flags |= RootFlag;
        }
        return flags;
    }

    QString fileName(FileName kind) const override
    {
        const QString name = resource.FileName();
        switch (kind) {
        // The name is cut at its last slash: "tarnmobile:/skin/a.png" has the base name "a.png"
        // and the path "tarnmobile:/skin". A name without a slash comes back whole.
        case BaseName: {
            const int slash = name.lastIndexOf(QLatin1Char('/'));
            return slash < 0 ? name : name.mid(slash + 1);
        }
        case PathName: {
            const int slash = name.lastIndexOf(QLatin1Char('/'));
            return slash < 0 ? name : name.left(slash);
        }
        case AbsolutePathName: {
            const QString absolute = resource.AbsoluteFilePath();
            const int slash = absolute.lastIndexOf(QLatin1Char('/'));
            return slash < 0 ? name : absolute.left(slash);
        }
        case CanonicalName:
            return resource.AbsoluteFilePath();
        case CanonicalPathName: {
            const QString absolute = resource.AbsoluteFilePath();
            const int slash = absolute.lastIndexOf(QLatin1Char('/'));
            return slash < 0 ? absolute : absolute.left(slash);
        }
        default:
            return name;
        }
    }

    uint ownerId(FileOwner) const override { return uint(-2); }
    QString owner(FileOwner) const override { return QString(); }
    void setFileName(const QString& file) override { resource.SetFileName(file); }
    int handle() const override { return -1; }

    Iterator* beginEntryList(QDir::Filters filters, const QStringList& nameFilters) override
    {
        return new ResourceFileEngineIterator(filters, nameFilters);
    }

    Iterator* endEntryList() override { return nullptr; }

    qint64 read(char* data, qint64 maxlen) override
    {
        // Copies at most what is left: at position 90 of 100 bytes, a request for 64 yields 10 and
        // moves the position to 100. At or beyond the end the result is 0, not an error.
        const qint64 available = resource.Size() - position;
        if (maxlen > available)
            maxlen = available;
        if (maxlen <= 0)
            return 0;
        std::memcpy(data, resource.Data() + position, size_t(maxlen));
        position += maxlen;
        return maxlen;
    }

    qint64 write(const char*, qint64) override { return -1; }

    bool extension(Extension kind, const ExtensionOption* option, ExtensionReturn* output) override
    {
        if (kind == MapExtension) {
            const MapExtensionOption* map = static_cast<const MapExtensionOption*>(option);
            MapExtensionReturn* result = static_cast<MapExtensionReturn*>(output);
            if (!map || !result)
                return false;
            // The size is compared with what remains after the offset instead of being added to
            // it, since the sum of two large values could overflow. For 100 bytes, offset 40 takes
            // a size of 60 but not 61.
            if (map->offset < 0 || map->size <= 0 || !resource.IsValid() || map->offset > resource.Size()
                || map->size > resource.Size() - map->offset) {
                setError(QFile::UnspecifiedError, QString());
                return false;
            }
            // The address points straight into the handle's buffer, so the mapping copies nothing,
            // holds only while that buffer stays in place, and leaves UnMapExtension nothing to
            // free.
            result->address = const_cast<uchar*>(resource.Data()) + map->offset;
            return true;
        }
        if (kind == UnMapExtension)
            return true;
        if (kind == AtEndExtension)
            return atEnd();
        return false;
    }

    bool supportsExtension(Extension kind) const override
    {
        return kind == MapExtension || kind == UnMapExtension;
    }

    // Hides the base class's non-virtual atEnd(), which comes here by way of AtEndExtension.
    bool atEnd() const
    {
        if (!resource.IsValid())
            return true;
        return position == resource.Size();
    }

private:
    qint64 position = 0;
    ResourceTarnMobile resource;
};

class ResourceFileEngineHandlerImpl : public QAbstractFileEngineHandler {
public:
    QAbstractFileEngine* create(const QString& fileName) const override
    {
        // A null answer tells Qt to try other handlers and finally the native file system; a
        // returned engine belongs to the caller.
        if (fileName.isEmpty() || !fileName.startsWith(EngineScheme(), Qt::CaseInsensitive))
            return nullptr;
        return new ResourceFileEngine(fileName);
    }
};

// Installs the engine into the resource path lookup of the component
// framework, which registers the program's pack at start-up.
class PackService : public System::IResourcePackService {
public:
    bool RegisterResource(const QString& fileName, const QString& root) override
    {
        return ResourceTarnMobile::RegisterResource(fileName, root);
    }
    bool UnregisterResource(const QString& fileName, const QString& root) override
    {
        return ResourceTarnMobile::UnregisterResource(fileName, root);
    }
};

struct Installer {
    Installer()
    {
        // Building the handler registers it with Qt. The service is a function-local static
        // because SetResourcePackService receives its address, which has to stay valid after this
        // constructor returns.
        ResourceFileEngineHandler::Instance();
        static PackService service;
        System::SetResourcePackService(&service);
    }
} g_installer;

} // namespace

QAbstractFileEngineHandler* ResourceFileEngineHandler::Instance()
{
    // The base class constructor adds the handler to Qt's list and its destructor removes it, so
    // holding it in a static keeps the engine installed until exit.
    static std::unique_ptr<ResourceFileEngineHandlerImpl> handler(new ResourceFileEngineHandlerImpl);
    return handler.get();
}

} // namespace Resources
