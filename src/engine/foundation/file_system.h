/*
 * Separates the interface that engine code calls from the one class that implements it, so callers
 * depend on IFileSystem and get an object from createFileSystem. Names pass through two stages,
 * the mounted archives in their order and then the disk, which makes the order of mounting part of
 * the result. The path mode chooses which of two working directories is in use and whether a
 * listing can be made. Objects from the create methods belong to the caller, who drops them, while
 * getFileArchive only lends its pointer.
 */
#pragma once
// The engine's door to files: mounted archives first, then disk; memory,
// window and write files, XML readers and writers, attribute sets and the
// path helpers.
#include <cstdint>

#include "engine/foundation/array.h"
#include "engine/foundation/file_archive.h"
#include "engine/foundation/files.h"
#include "engine/foundation/xml_reader.h"
#include "engine/foundation/xml_writer.h"

namespace vxe {
namespace vxr {
// Declared only, since drivers are passed through as pointers and never used here.
class IVideoDriver;
}
namespace vxl {

class IAttributes;

// An unscoped enum, so its values convert to the int32_t that setPathMode takes.
enum FileSystemPathMode : int32_t { FILESYSTEM_NATIVE = 0, FILESYSTEM_VIRTUAL = 1 };

class IFileSystem : public virtual IReferenceCounted {
public:
    virtual IReadFile* createAndOpenFile(const stringw& filename) = 0;
    // The memory is used in place, not copied. It must outlive the file, or be handed over with
    // deleteMemoryWhenDropped, in which case it must come from new uint8_t[].
    virtual IReadFile* createMemoryReadFile(void* memory, int32_t len, const stringw& fileName,
                                            bool deleteMemoryWhenDropped = false) = 0;
    // Opens a window of areaSize bytes that starts at pos. The window takes its own reference, so
    // the caller may drop alreadyOpenedFile afterwards.
    virtual IReadFile* createLimitReadFile(const stringw& fileName, IReadFile* alreadyOpenedFile, int32_t pos,
                                           int32_t areaSize) = 0;
    virtual IWriteFile* createMemoryWriteFile(void* memory, int32_t len, const stringw& fileName,
                                              bool deleteMemoryWhenDropped = false) = 0;
    virtual IWriteFile* createAndWriteFile(const stringw& filename, bool append = false) = 0;
    // Returns an index or -1. Index 0 is a success, so the result must not be tested as a flag
    // like that of the overload below.
    virtual int32_t addFileArchive(IReadFile* file, bool ignoreCase = true, bool ignorePaths = true,
                                   uint32_t archiveType = EFAT_UNKNOWN) = 0;
    virtual bool addFileArchive(const stringw& filename, bool ignoreCase = true, bool ignorePaths = true,
                                uint32_t archiveType = EFAT_UNKNOWN) = 0;
    // Later loaders are asked after earlier ones, so one that takes the same files as the built-in
    // ZIP loader comes second.
    virtual void addArchiveLoader(IArchiveLoader* loader) = 0;
    virtual uint32_t getFileArchiveCount() const = 0;
    virtual bool removeFileArchive(const stringw& filename) = 0;
    virtual bool removeFileArchive(uint32_t index) = 0;
    // A negative distance moves the archive towards the front, where it is searched earlier.
    virtual bool moveFileArchive(uint32_t sourceIndex, int32_t relative) = 0;
    // No reference is added: grab the archive to keep it beyond its removal. Null when the index
    // is out of range.
    virtual IFileArchive* getFileArchive(uint32_t index) = 0;

    // Narrow names (UTF-8) widened, then mounted with the given type.
    virtual bool addZipArchive(const char* filename, bool ignoreCase = true, bool ignorePaths = true)
    {
        // A definite type limits the mount to loaders that accept it, and they are asked by
        // contents and not by name.
        return addFileArchive(stringw(filename), ignoreCase, ignorePaths, EFAT_ZIP);
    }
    virtual bool addFolderArchive(const char* filename, bool ignoreCase = true, bool ignorePaths = true)
    {
        // The folder type does not limit the loaders: addFileArchive handles it like an unknown
        // type, trying names first and contents second.
        return addFileArchive(stringw(filename), ignoreCase, ignorePaths, EFAT_FOLDER);
    }
    virtual bool addPakArchive(const char* filename, bool ignoreCase = true, bool ignorePaths = true)
    {
        return addFileArchive(stringw(filename), ignoreCase, ignorePaths, EFAT_PAK);
    }

    // Refers to the stored text itself, so a later change of directory shows through the
    // reference; copy it to keep the old value.
    virtual const stringw& getWorkingDirectory() = 0;
    virtual bool changeWorkingDirectoryTo(const stringw& newDirectory) = 0;
    virtual stringw getAbsolutePath(const stringw& filename) const = 0;
    virtual stringw getDirectoryPart(const stringw& filename) const = 0;
    virtual stringw getBaseName(const stringw& filename, bool keepExtension = true) const = 0;
    // Changes its argument and returns it. The root replaces what was gathered when an empty part
    // is met, as in a path with a leading '/'.
    virtual stringw& flattenPath(stringw& directory, const stringw& root = stringw(u"/")) const = 0;
    // Null in native mode, so callers must check before they use or drop the list.
    virtual IFileList* createFileList() = 0;
    virtual int32_t setPathMode(int32_t mode) = 0;
    virtual bool fileExists(const stringw& filename) const = 0;
    virtual IXMLReader* createXMLReader(IReadFile* file) = 0;
    virtual IXMLReader* createXMLReader(const stringw& filename) = 0;
    virtual IXMLReaderUTF8* createNarrowXMLReader(IReadFile* file) = 0;
    virtual IXMLReaderUTF8* createNarrowXMLReader(const stringw& filename) = 0;
    virtual IXMLWriter* createXMLWriter(IWriteFile* file) = 0;
    virtual IXMLWriter* createXMLWriter(const stringw& filename) = 0;
    virtual IAttributes* createAttributes(vxr::IVideoDriver* driver = nullptr) = 0;

    // Opens a name that came from inside a file (a texture, font or mesh
    // named by a document): absolute names and names with a ".." part are
    // refused; the mounted archives are searched, then baseFolder on disk.
    virtual IReadFile* createAndOpenContainedFile(const stringw& name, const stringw& baseFolder) = 0;
};

// Holds the loaders, the mounts and the two working directories. Nothing here locks, so calls that
// mount, move or remove archives must not run beside a search.
class CFileSystem : public IFileSystem {
public:
    CFileSystem();
    ~CFileSystem() override;

    IReadFile* createAndOpenFile(const stringw& filename) override;
    IReadFile* createMemoryReadFile(void* memory, int32_t len, const stringw& fileName,
                                    bool deleteMemoryWhenDropped = false) override;
    IReadFile* createLimitReadFile(const stringw& fileName, IReadFile* alreadyOpenedFile, int32_t pos,
                                   int32_t areaSize) override;
    IWriteFile* createMemoryWriteFile(void* memory, int32_t len, const stringw& fileName,
                                      bool deleteMemoryWhenDropped = false) override;
    IWriteFile* createAndWriteFile(const stringw& filename, bool append = false) override;
    int32_t addFileArchive(IReadFile* file, bool ignoreCase = true, bool ignorePaths = true,
                           uint32_t archiveType = EFAT_UNKNOWN) override;
    bool addFileArchive(const stringw& filename, bool ignoreCase = true, bool ignorePaths = true,
                        uint32_t archiveType = EFAT_UNKNOWN) override;
    void addArchiveLoader(IArchiveLoader* loader) override;
    uint32_t getFileArchiveCount() const override { return fileArchives_.size(); }
    bool removeFileArchive(const stringw& filename) override;
    bool removeFileArchive(uint32_t index) override;
    bool moveFileArchive(uint32_t sourceIndex, int32_t relative) override;
    IFileArchive* getFileArchive(uint32_t index) override;
    const stringw& getWorkingDirectory() override;
    bool changeWorkingDirectoryTo(const stringw& newDirectory) override;
    // Gives the name back unchanged, so a relative name reaches the disk as it is and is resolved
    // against the directory of the process.
    stringw getAbsolutePath(const stringw& filename) const override { return filename; }
    stringw getDirectoryPart(const stringw& filename) const override;
    stringw getBaseName(const stringw& filename, bool keepExtension = true) const override;
    stringw& flattenPath(stringw& directory, const stringw& root = stringw(u"/")) const override;
    IFileList* createFileList() override;
    int32_t setPathMode(int32_t mode) override;
    bool fileExists(const stringw& filename) const override;
    IXMLReader* createXMLReader(IReadFile* file) override;
    IXMLReader* createXMLReader(const stringw& filename) override;
    IXMLReaderUTF8* createNarrowXMLReader(IReadFile* file) override;
    IXMLReaderUTF8* createNarrowXMLReader(const stringw& filename) override;
    IXMLWriter* createXMLWriter(IWriteFile* file) override;
    IXMLWriter* createXMLWriter(const stringw& filename) override;
    IAttributes* createAttributes(vxr::IVideoDriver* driver = nullptr) override;
    IReadFile* createAndOpenContainedFile(const stringw& name, const stringw& baseFolder) override;

    // True when a name from a file stays inside its folder (relative, no "..").
    static bool isContainedName(const stringw& name);

private:
    // The index of the archive whose list has exactly this path, or -1.
    int32_t findMountedPath(const stringw& path) const;
    // Makes an archive without mounting it: the reference returned belongs to the caller, which
    // adds it to fileArchives_.
    IFileArchive* createFromFile(IReadFile* file, bool ignoreCase, bool ignorePaths, uint32_t archiveType);

    int32_t pathMode_ = FILESYSTEM_NATIVE;
    // Slot 0 serves native mode, slot 1 every other mode; switching modes leaves both texts as
    // they are.
    stringw workingDirectory_[2];
    array<IArchiveLoader*> archiveLoaders_;
    // In search order, each pointer carrying one reference.
    array<IFileArchive*> fileArchives_;
};

// A new file system with the count 1.
IFileSystem* createFileSystem();

// The maker of attribute sets behind createAttributes (the attribute
// library installs it with registerAttributeSets); until then
// createAttributes gives null.
using AttributesCreator = IAttributes* (*)(vxr::IVideoDriver* driver);
// One setting for the whole program, shared by all file systems; a later call replaces it and null
// turns creation off again.
void setAttributesCreator(AttributesCreator creator);

} // namespace vxl
} // namespace vxe
