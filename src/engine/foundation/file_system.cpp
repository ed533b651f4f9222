/*
 * Opens names by asking the mounted archives in array order and then the disk, so the position of
 * an archive is its priority. Archives are mounted by offering a file or name to the loaders in
 * turn until one produces an archive. The file system holds one reference for each loader and
 * mounted archive and gives it back on removal or destruction. The path helpers work on text
 * alone, and the XML functions open a file, hand it to a reader or writer and drop their own
 * reference.
 */
#include "engine/foundation/file_system.h"

#include <utility>

#include "engine/foundation/engine_log.h"
#include "engine/foundation/zip_reader.h"

namespace vxe {
namespace vxl {

namespace {
uint32_t countSlashes(const stringw& s)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < s.size(); ++i)
        if (s[i] == u'/')
            ++n;
    return n;
}

// Depth of entry below path: 0 when the entry lies directly in path.
int32_t depthBelow(const stringw& entry, const stringw& path)
{
    // The prefix must match exactly, case included; a mismatch gives -1, which no caller can take
    // for a depth.
    if (!path.empty()) {
        if (entry.size() < path.size())
            return -1;
        for (uint32_t i = 0; i < path.size(); ++i)
            if (entry[i] != path[i])
                return -1;
    }
    // For path "data/", "data/a.txt" gives 1 - 1 = 0 and "data/x/a.txt" gives 2 - 1 = 1.
    return static_cast<int32_t>(countSlashes(entry)) - static_cast<int32_t>(countSlashes(path));
}
} // namespace

IFileSystem* createFileSystem() { return new CFileSystem(); }

CFileSystem::CFileSystem()
{
    // The reference from new passes to the array, so there is no grab here, unlike in
    // addArchiveLoader.
    archiveLoaders_.push_back(new CArchiveLoaderZIP(this));
}

CFileSystem::~CFileSystem()
{
    for (uint32_t i = 0; i < fileArchives_.size(); ++i)
        fileArchives_[i]->drop();
    for (uint32_t i = 0; i < archiveLoaders_.size(); ++i)
        archiveLoaders_[i]->drop();
}

// The first archive that can open the name wins, even when the disk has a file of that name. The
// caller owns the file returned and must drop it; null means that neither place had it.
IReadFile* CFileSystem::createAndOpenFile(const stringw& filename)
{
    for (uint32_t i = 0; i < fileArchives_.size(); ++i) {
        if (IReadFile* file = fileArchives_[i]->openEntry(filename))
            return file;
    }
    return createReadFile(getAbsolutePath(filename));
}

// Cuts the name at both kinds of slash and looks at each part. An empty name is refused as well.
bool CFileSystem::isContainedName(const stringw& name)
{
    if (name.empty())
        return false;
    if (name[0] == u'/' || name[0] == u'\\')
        return false;
    // A colon in second place is refused whatever precedes it, so "C:x" fails although it has no
    // slash.
    if (name.size() >= 2 && name[1] == u':')
        return false;
    uint32_t partStart = 0;
    for (uint32_t i = 0; i <= name.size(); ++i) {
        // A slash is imagined after the last character so that the last part is tested too: in
        // "a/.." the part starts at 2 and ends at i = 4, length 2, and is refused.
        const char16_t c = i < name.size() ? name[i] : u'/';
        if (c == u'/' || c == u'\\') {
            // Only a part of exactly two dots counts, so "..." and "..a" pass. "a/../b" is refused
            // although it would end up inside the folder.
            if (i - partStart == 2 && name[partStart] == u'.' && name[partStart + 1] == u'.')
                return false;
            partStart = i + 1;
        }
    }
    return true;
}

IReadFile* CFileSystem::createAndOpenContainedFile(const stringw& name, const stringw& baseFolder)
{
    // Must come before the archive search, so that the rule covers archives and disk alike.
    if (!isContainedName(name)) {
        EngineLog::writeWithHint("Refused a file name that leaves its folder", name, LogLevel::warning);
        return nullptr;
    }
    for (uint32_t i = 0; i < fileArchives_.size(); ++i) {
        if (IReadFile* file = fileArchives_[i]->openEntry(name))
            return file;
    }
    stringw path(baseFolder);
    // With an empty baseFolder no slash is added, since it would turn the relative name into an
    // absolute one.
    if (!path.empty() && path.lastChar() != u'/' && path.lastChar() != u'\\')
        path.append(u'/');
    path.append(name);
    return createReadFile(path);
}

IReadFile* CFileSystem::createMemoryReadFile(void* memory, int32_t len, const stringw& fileName,
                                             bool deleteMemoryWhenDropped)
{
    // Null memory gives no file, even for a length of 0.
    if (!memory)
        return nullptr;
    return new CMemoryFile(memory, len, fileName, deleteMemoryWhenDropped);
}

IReadFile* CFileSystem::createLimitReadFile(const stringw& fileName, IReadFile* alreadyOpenedFile, int32_t pos,
                                            int32_t areaSize)
{
    if (!alreadyOpenedFile)
        return nullptr;
    return new CLimitReadFile(alreadyOpenedFile, pos, areaSize, fileName);
}

IWriteFile* CFileSystem::createMemoryWriteFile(void* memory, int32_t len, const stringw& fileName,
                                               bool deleteMemoryWhenDropped)
{
    if (!memory)
        return nullptr;
    return new CMemoryFile(memory, len, fileName, deleteMemoryWhenDropped);
}

IWriteFile* CFileSystem::createAndWriteFile(const stringw& filename, bool append)
{
    // The vxl:: is needed: without it the call would find this method itself and recurse without
    // end.
    return vxl::createAndWriteFile(filename, append);
}

// Compares the text exactly, without folding case or turning slashes; -1 when nothing matches.
int32_t CFileSystem::findMountedPath(const stringw& path) const
{
    for (uint32_t i = 0; i < fileArchives_.size(); ++i)
        if (fileArchives_[i]->getFileList()->getPath() == path)
            return static_cast<int32_t>(i);
    return -1;
}

// Tries the loaders in the order they were added. One that recognises the file but makes no
// archive does not end the search. The caller keeps its own reference to file.
IFileArchive* CFileSystem::createFromFile(IReadFile* file, bool ignoreCase, bool ignorePaths, uint32_t archiveType)
{
    // The folder code is treated like the unknown one here: every loader may look at the contents.
    const bool anyType = archiveType == EFAT_UNKNOWN || archiveType == EFAT_FOLDER;
    for (uint32_t i = 0; i < archiveLoaders_.size(); ++i) {
        IArchiveLoader* loader = archiveLoaders_[i];
        if (!anyType && !loader->isLoadableType(archiveType))
            continue;
        // The loader before may have left the position anywhere.
        file->seek(0);
        if (loader->isLoadableFile(file)) {
            // The check itself may have read from the file, and the archive is to be built from
            // its start.
            file->seek(0);
            if (IFileArchive* archive = loader->createArchive(file, ignoreCase, ignorePaths))
                return archive;
        }
    }
    return nullptr;
}

// A name that is already mounted counts as success; the options and type passed this time are then
// not used.
bool CFileSystem::addFileArchive(const stringw& filename, bool ignoreCase, bool ignorePaths, uint32_t archiveType)
{
    if (findMountedPath(filename) >= 0)
        return true;

    IFileArchive* archive = nullptr;
    if (archiveType == EFAT_UNKNOWN || archiveType == EFAT_FOLDER) {
        // Loaders that know the name come first, because they can make the archive from the name
        // without a file being opened here.
        for (uint32_t i = 0; i < archiveLoaders_.size() && !archive; ++i)
            if (archiveLoaders_[i]->isLoadableFileName(filename))
                archive = archiveLoaders_[i]->createArchive(filename, ignoreCase, ignorePaths);
        if (!archive) {
            // Goes through the mounted archives as well, so an archive stored inside another one
            // can be mounted by name.
            if (IReadFile* file = createAndOpenFile(filename)) {
                archive = createFromFile(file, ignoreCase, ignorePaths, archiveType);
                file->drop();
            }
        }
    } else {
        IReadFile* file = nullptr;
        for (uint32_t i = 0; i < archiveLoaders_.size() && !archive; ++i) {
            IArchiveLoader* loader = archiveLoaders_[i];
            if (!loader->isLoadableType(archiveType))
                continue;
            // Opened at the first loader that takes the type and shared by the later ones; a type
            // that no loader takes opens no file.
            if (!file) {
                file = createAndOpenFile(filename);
                if (!file)
                    break;
            }
            file->seek(0);
            if (loader->isLoadableFile(file)) {
                file->seek(0);
                archive = loader->createArchive(file, ignoreCase, ignorePaths);
            }
        }
        if (file)
            file->drop();
    }

    if (archive) {
        // The reference from createArchive passes to the array. Being last, the new archive is
        // searched after those already mounted.
        fileArchives_.push_back(archive);
        return true;
    }
    EngineLog::writeWithHint("Could not create archive for", filename, LogLevel::error);
    return false;
}

// Gives the index of the archive, not a flag: the existing one when the name is already mounted,
// -1 on failure.
int32_t CFileSystem::addFileArchive(IReadFile* file, bool ignoreCase, bool ignorePaths, uint32_t archiveType)
{
    if (!file)
        return -1;
    stringw name(file->getFileName());
    // CFileList keeps its path with '/', so the name must have that form before it is compared.
    name.replace(u'\\', u'/');
    const int32_t mounted = findMountedPath(name);
    if (mounted >= 0)
        return mounted;
    if (IFileArchive* archive = createFromFile(file, ignoreCase, ignorePaths, archiveType)) {
        fileArchives_.push_back(archive);
        return static_cast<int32_t>(fileArchives_.size()) - 1;
    }
    EngineLog::writeWithHint("Could not create archive for", file->getFileName(), LogLevel::error);
    return -1;
}

void CFileSystem::addArchiveLoader(IArchiveLoader* loader)
{
    if (!loader)
        return;
    // The caller keeps its own reference and must still drop it.
    loader->grab();
    archiveLoaders_.push_back(loader);
}

bool CFileSystem::removeFileArchive(const stringw& filename)
{
    const int32_t index = findMountedPath(filename);
    if (index < 0)
        return false;
    return removeFileArchive(static_cast<uint32_t>(index));
}

bool CFileSystem::removeFileArchive(uint32_t index)
{
    if (index >= fileArchives_.size())
        return false;
    // Dropped before the erase, which loses the pointer. Indexes obtained earlier may no longer
    // fit afterwards.
    fileArchives_[index]->drop();
    fileArchives_.erase(index);
    return true;
}

// Moves by swapping neighbours, so the archives passed on the way keep their order: with A, B, C,
// source 0 and relative 2, the steps give B, A, C and then B, C, A. The result is true after one
// swap, even if the full distance was not reached.
bool CFileSystem::moveFileArchive(uint32_t sourceIndex, int32_t relative)
{
    bool moved = false;
    const int64_t count = fileArchives_.size();
    // Summed in 64 bits, so a large index plus the distance cannot wrap.
    const int64_t dest = static_cast<int64_t>(sourceIndex) + relative;
    const int64_t dir = relative < 0 ? -1 : 1;
    // Steps end at the first one that would leave the array, so a source
    // outside it moves nothing and a huge distance costs no more than the
    // array's length.
    for (int64_t s = sourceIndex; s != dest; s += dir) {
        if (s < 0 || s >= count || s + dir < 0 || s + dir >= count)
            break;
        std::swap(fileArchives_[static_cast<uint32_t>(s)], fileArchives_[static_cast<uint32_t>(s + dir)]);
        moved = true;
    }
    return moved;
}

IFileArchive* CFileSystem::getFileArchive(uint32_t index)
{
    return index < fileArchives_.size() ? fileArchives_[index] : nullptr;
}

const stringw& CFileSystem::getWorkingDirectory()
{
    if (pathMode_ != FILESYSTEM_NATIVE)
        return workingDirectory_[1];
    workingDirectory_[0].validate();
    return workingDirectory_[0];
}

// Native mode replaces the stored text and leaves the directory of the process alone. The other
// mode adds to what is there: "data/" and "maps" become "data/maps/".
bool CFileSystem::changeWorkingDirectoryTo(const stringw& newDirectory)
{
    if (pathMode_ != FILESYSTEM_NATIVE) {
        workingDirectory_[1].append(newDirectory);
        // With an empty root, a new directory that starts with '/' begins afresh: "data/" and "/x"
        // join to "data//x/", and the empty part clears what came before, leaving "x/".
        flattenPath(workingDirectory_[1], stringw(u""));
    } else {
        workingDirectory_[0] = newDirectory;
    }
    return true;
}

stringw CFileSystem::getDirectoryPart(const stringw& filename) const
{
    const int32_t a = filename.findLast(u'/');
    const int32_t b = filename.findLast(u'\\');
    const int32_t last = a > b ? a : b;
    // A bare name lies in the current directory, hence "."; "a/b.txt" gives "a".
    if (last < 0)
        return stringw(u".");
    return filename.substring(0, last);
}

stringw CFileSystem::getBaseName(const stringw& filename, bool keepExtension) const
{
    const int32_t a = filename.findLast(u'/');
    const int32_t b = filename.findLast(u'\\');
    const int32_t s = a > b ? a : b;
    const int32_t size = static_cast<int32_t>(filename.size());
    int32_t extension = 0;
    if (!keepExtension) {
        const int32_t dot = filename.findLast(u'.');
        // A dot before the last slash belongs to a directory: "a.b/c" has its dot at 1 and its
        // slash at 3, so nothing is cut.
        if (dot >= 0 && dot >= s)
            extension = size - dot;
    }
    // "dir/file.txt" has size 12, slash 3 and dot 8, so the extension is 4 long and 12 - 4 - 4 = 4
    // characters from position 4 give "file".
    if (s >= 0 && s < size)
        return filename.substring(s + 1, size - (s + 1) - extension);
    if (extension)
        return filename.substring(0, size - extension);
    return filename;
}

// Rewrites directory in place and returns the same object, ending in '/' whenever a part was kept.
// "a/b/../c" becomes "a/c/".
stringw& CFileSystem::flattenPath(stringw& directory, const stringw& root) const
{
    directory.replace(u'\\', u'/');
    if (directory.lastChar() != u'/')
        directory.append(u'/');

    stringw result;
    uint32_t begin = 0;
    while (begin < directory.size()) {
        uint32_t end = begin;
        // Needs no bounds check, because the text was made to end in '/' above.
        while (directory[end] != u'/')
            ++end;
        const uint32_t length = end - begin + 1; // with its '/'
        const char16_t* part = directory.c_str() + begin;
        if (length == 3 && part[0] == u'.' && part[1] == u'.') {
            const int32_t last = result.findLast(u'/');
            const int32_t second = last > 0 ? result.findLast(u'/', last - 1) : -1;
            // Cuts after the slash before the last one: "a/b/" has slashes at 1 and 3 and becomes
            // "a/".
            if (second > 0)
                result.truncate(static_cast<uint32_t>(second) + 1);
        } else if (length == 1) {
            // An empty part, from a leading or doubled slash, discards what was gathered and
            // restarts at root: "x//y" with root "/" gives "/y/".
            result = root;
        } else if (length == 2 && part[0] == u'.') {
            // "./" stays where it is
        } else {
            result.append(part, length);
        }
        begin = end + 1;
    }
    directory = result;
    return directory;
}

// Shows the virtual directory as the archives fill it; native mode has no listing and gives null.
// The caller owns the list.
IFileList* CFileSystem::createFileList()
{
    if (pathMode_ == FILESYSTEM_NATIVE)
        return nullptr;
    stringw path(getWorkingDirectory());
    path.replace(u'\\', u'/');
    if (path.lastChar() != u'/')
        path.append(u'/');

    // Both options are off, so names keep the case and path their archive gives them.
    auto* list = new CFileList(path, false, false);
    stringw dot(path);
    dot.append(u".");
    list->addItem(dot, 0, true, 0);
    stringw dotdot(path);
    dotdot.append(u"..");
    list->addItem(dotdot, 0, true, 0);

    for (uint32_t i = 0; i < fileArchives_.size(); ++i) {
        const IFileList* entries = fileArchives_[i]->getFileList();
        for (uint32_t j = 0; j < entries->getFileCount(); ++j) {
            const stringw& full = entries->getFullFileName(j);
            // Keeps only what lies directly in path. An entry found in two archives is listed
            // twice.
            if (depthBelow(full, path) == 0)
                list->addItem(full, entries->getFileSize(j), entries->isDirectory(j), 0);
        }
    }
    list->sort();
    return list;
}

// Returns the former mode so that a caller can restore it. The value is not checked; anything but
// FILESYSTEM_NATIVE acts as virtual.
int32_t CFileSystem::setPathMode(int32_t mode)
{
    const int32_t previous = pathMode_;
    pathMode_ = mode;
    return previous;
}

// Asks the lists of the mounted archives and opens nothing; the disk is not consulted.
bool CFileSystem::fileExists(const stringw& filename) const
{
    for (uint32_t i = 0; i < fileArchives_.size(); ++i)
        if (fileArchives_[i]->getFileList()->findFile(filename, false) >= 0)
            return true;
    return false;
}

IXMLReader* CFileSystem::createXMLReader(IReadFile* file) { return file ? openXmlReader(file) : nullptr; }

IXMLReader* CFileSystem::createXMLReader(const stringw& filename)
{
    IReadFile* file = createAndOpenFile(filename);
    if (!file)
        return nullptr;
    IXMLReader* reader = createXMLReader(file);
    // Drops only the reference taken here, also when no reader came back; a reader that still
    // needs the file must hold its own.
    file->drop();
    return reader;
}

IXMLReaderUTF8* CFileSystem::createNarrowXMLReader(IReadFile* file) { return file ? openNarrowXmlReader(file) : nullptr; }

IXMLReaderUTF8* CFileSystem::createNarrowXMLReader(const stringw& filename)
{
    IReadFile* file = createAndOpenFile(filename);
    if (!file)
        return nullptr;
    IXMLReaderUTF8* reader = createNarrowXMLReader(file);
    file->drop();
    return reader;
}

IXMLWriter* CFileSystem::createXMLWriter(IWriteFile* file) { return new CXMLWriter(file); }

IXMLWriter* CFileSystem::createXMLWriter(const stringw& filename)
{
    // Without append, a file already there is emptied before the writer starts.
    IWriteFile* file = createAndWriteFile(filename, false);
    if (!file)
        return nullptr;
    IXMLWriter* writer = createXMLWriter(file);
    file->drop();
    return writer;
}

namespace {
AttributesCreator& attributesCreator()
{
    // Set up on first use, so a creator can be installed even while other units are still
    // initialising their statics.
    static AttributesCreator creator = nullptr;
    return creator;
}
} // namespace

void setAttributesCreator(AttributesCreator creator) { attributesCreator() = creator; }

IAttributes* CFileSystem::createAttributes(vxr::IVideoDriver* driver)
{
    AttributesCreator creator = attributesCreator();
    return creator ? creator(driver) : nullptr;
}

} // namespace vxl
} // namespace vxe
