#pragma once
// A table of the entries and directories an archive holds or a directory of
// the file system shows; names compared with A-Z folded.
#include <cstdint>

#include "engine/foundation/array.h"
#include "engine/foundation/reference_counted.h"
#include "engine/foundation/vxstring.h"

namespace vxe {
namespace vxl {

class IFileList : public virtual IReferenceCounted {
public:
    virtual uint32_t getFileCount() const = 0;
    virtual const stringw& getFileName(uint32_t index) const = 0;
    virtual const stringw& getFullFileName(uint32_t index) const = 0;
    virtual uint32_t getFileSize(uint32_t index) const = 0;
    virtual bool isDirectory(uint32_t index) const = 0;
    virtual int32_t findFile(const stringw& filename, bool isFolder = false) const = 0;
    virtual const stringw& getPath() const = 0;
};

struct SFileListEntry {
    stringw Name;
    stringw FullName;
    uint32_t Size = 0;
    uint32_t ID = 0;
    bool IsDirectory = false;

    // Directories first, then the full names with A-Z folded; a prefix first.
    bool operator<(const SFileListEntry& other) const;
    bool operator==(const SFileListEntry& other) const { return !(*this < other) && !(other < *this); }
};

class CFileList : public virtual IFileList {
public:
    CFileList(const stringw& path, bool ignoreCase, bool ignorePaths);

    uint32_t getFileCount() const override { return files_.size(); }
    const stringw& getFileName(uint32_t index) const override;
    const stringw& getFullFileName(uint32_t index) const override;
    uint32_t getFileSize(uint32_t index) const override;
    bool isDirectory(uint32_t index) const override;
    int32_t findFile(const stringw& filename, bool isFolder = false) const override;
    const stringw& getPath() const override { return path_; }
    virtual int32_t addItem(const stringw& fullPath, uint32_t size, bool isDirectory, uint32_t id);

    // The owner's identifier of the item at index (0 when out of range).
    uint32_t getID(uint32_t index) const { return index < files_.size() ? files_[index].ID : 0; }
    void sort();

    // The text after the last '/' or '\\' (unchanged when there is none or it is the first character).
    static stringw removeDirectoryPart(const stringw& s);

private:
    bool ignorePaths_;
    bool ignoreCase_;
    stringw path_;
    array<SFileListEntry> files_;
};

} // namespace vxl
} // namespace vxe
