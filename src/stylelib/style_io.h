#pragma once
// The reading layer of the style library: folders (a directory on disk or
// the named parts of a data file), files opened from them, the read-only
// model of one style-library file, and the engine's read-file adapter.
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/part_directory.h"
#include "engine/foundation/files.h"
#include "stylelib/data_cursor.h"
#include "unicore/file_view.h"

class TiXmlDocument;
class TiXmlElement;

namespace Map {
namespace Symbol {
namespace IO {

class FolderNotFoundException : public std::runtime_error {
public:
    explicit FolderNotFoundException(const std::u16string& path);
};

class FileNotFoundException : public std::runtime_error {
public:
    explicit FileNotFoundException(const std::string& name);
};

class InvalidStyleLibraryFileException : public std::runtime_error {
public:
    InvalidStyleLibraryFileException(const std::string& fileName, const std::string& detail);
};

class StyleLibraryFormatException : public std::runtime_error {
public:
    explicit StyleLibraryFormatException(const std::string& detail) : std::runtime_error(detail) {}
};

class XmlParseErrorException : public StyleLibraryFormatException {
public:
    XmlParseErrorException(int row, int column, const std::string& description);
};

class IFile {
public:
    virtual std::string GetName() const = 0;
    virtual uint32_t GetSize() const = 0;
    virtual uint32_t Read(void* buffer, uint32_t count) = 0;
    // origin 0: from the start, 1: from the position, 2: from the end.
    // Returns the position before the call.
    virtual uint32_t Seek(int32_t offset, int origin) = 0;
    virtual uint32_t Tell() const = 0;
    virtual ~IFile() = default;
};

class IFolder {
public:
    virtual std::shared_ptr<IFile> OpenFile(const std::string& name) = 0;
    virtual std::vector<std::string> ListFiles(const std::string& extension) = 0;
    virtual ~IFolder() = default;
};

// True when a name taken from a library may be opened in its folder: not
// empty, not "." or "..", and without a separator or a zero byte.
bool IsPlainFileName(const std::string& name);

// A file over one of three readers; the position is a 32-bit offset.
template <class Reader>
class FileImpl : public IFile {
public:
    FileImpl(Reader reader, std::string name) : reader_(std::move(reader)), name_(std::move(name)) {}
    std::string GetName() const override { return name_; }
    uint32_t GetSize() const override;
    uint32_t Read(void* buffer, uint32_t count) override;
    uint32_t Seek(int32_t offset, int origin) override;
    uint32_t Tell() const override { return position_; }

private:
    Reader reader_;
    std::string name_;
    uint32_t position_ = 0;
};

using DiskFile = FileImpl<unicore::file_read_win32<unicore::ThreadModeSingle>>;
using PartFile = FileImpl<unicore::data_view>;
using MemoryFile = FileImpl<unicore::memory_block>;

// A directory on disk. Its path ends in "/".
class DiskFolder : public IFolder {
public:
    explicit DiskFolder(const std::u16string& path);
    ~DiskFolder() override;
    std::shared_ptr<IFile> OpenFile(const std::string& name) override;
    std::vector<std::string> ListFiles(const std::string& extension) override;
    const std::u16string& GetPath() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

// The named parts of a data file (a part directory read from the view).
template <class View>
class FileDiskFolder : public IFolder {
public:
    explicit FileDiskFolder(const View& view);
    std::shared_ptr<IFile> OpenFile(const std::string& name) override;
    std::vector<std::string> ListFiles(const std::string& extension) override;

private:
    std::map<std::string, View> parts_;
};

using PartFolder = FileDiskFolder<unicore::data_view>;

class IStyleLibraryElement;
using ElementCursor = unicore::IDataCursor<std::shared_ptr<IStyleLibraryElement>>;
using StringCursor = unicore::IDataCursor<std::string>;

class IStyleLibraryElement {
public:
    virtual std::string GetName() const = 0;
    virtual bool HasChildren() const = 0;
    virtual std::shared_ptr<ElementCursor> GetChildren() const = 0;
    virtual std::string GetText() const = 0;
    virtual std::string GetAttribute(const std::string& name) const = 0;
    virtual ~IStyleLibraryElement() = default;
};

class IStyleLibraryElements {
public:
    virtual std::shared_ptr<ElementCursor> GetCursor() const = 0;
    virtual ~IStyleLibraryElements() = default;
};

class IStyleLibraryReferences {
public:
    virtual std::shared_ptr<StringCursor> GetCursor() const = 0;
    virtual ~IStyleLibraryReferences() = default;
};

class IStyleLibraryHeader {
public:
    virtual std::u16string GetName() const = 0;
    virtual std::vector<std::string> GetPurposes() const = 0;
    virtual bool HasPurpose(const std::string& purpose) const = 0;
    virtual std::string GetOverviewStyle() const = 0;
    virtual ~IStyleLibraryHeader() = default;
};

class IStyleLibraryFile {
public:
    virtual std::string GetFileName() const = 0;
    virtual std::shared_ptr<IStyleLibraryHeader> GetHeader() = 0;
    virtual std::shared_ptr<IStyleLibraryReferences> GetReferences() = 0;
    virtual std::shared_ptr<IStyleLibraryElements> GetElements(const std::string& section) = 0;
    virtual ~IStyleLibraryFile() = default;
};

using StyleLibraryDocument = TiXmlDocument;

class StyleLibraryFile : public IStyleLibraryFile {
public:
    explicit StyleLibraryFile(std::shared_ptr<IFile> file);
    ~StyleLibraryFile() override;
    std::string GetFileName() const override;
    std::shared_ptr<IStyleLibraryHeader> GetHeader() override;
    std::shared_ptr<IStyleLibraryReferences> GetReferences() override;
    std::shared_ptr<IStyleLibraryElements> GetElements(const std::string& section) override;

private:
    const std::string& Text();
    const std::shared_ptr<StyleLibraryDocument>& Document();

    std::shared_ptr<IFile> file_;
    std::shared_ptr<StyleLibraryDocument> document_;
    std::shared_ptr<IStyleLibraryHeader> header_;
    std::shared_ptr<IStyleLibraryReferences> references_;
    std::map<std::string, std::shared_ptr<IStyleLibraryElements>> sections_;
    std::string text_;
    bool textMade_ = false;
};

} // namespace IO
} // namespace Symbol
} // namespace Map

namespace vxe {

// The style folders of a map project: a directory on disk, or the part
// directory held in a view of the data file. Failures are those of the
// folders' constructors.
std::shared_ptr<Map::Symbol::IO::IFolder> makeDiskFolder(const std::u16string& path);
std::shared_ptr<Map::Symbol::IO::IFolder> makeFileDiskFolder(const unicore::data_view& view);

// An engine readable file over a style-library file, named "GlobalStyle_"
// and the file's name (or a process-wide number for a nameless file).
class MapSymbolReadFile : public vxl::IReadFile {
public:
    explicit MapSymbolReadFile(std::shared_ptr<Map::Symbol::IO::IFile> file);
    int32_t read(void* buffer, uint32_t sizeToRead) override;
    // True when the file stands at the requested place afterwards.
    bool seek(int32_t finalPos, bool relativeMovement = false) override;
    int32_t getSize() const override;
    int32_t getPos() const override;
    const stringw& getFileName() const override { return name_; }

private:
    std::shared_ptr<Map::Symbol::IO::IFile> file_;
    stringw name_;
};

} // namespace vxe
