#pragma once
// Archives mounted by the file system, and the loaders that make them.
#include <cstdint>

#include "engine/foundation/file_list.h"
#include "engine/foundation/files.h"

namespace vxe {
namespace vxl {

// Archive type codes: four ASCII characters, the first in the lowest byte.
constexpr uint32_t makeArchiveType(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
constexpr uint32_t EFAT_ZIP = makeArchiveType('Z', 'I', 'P', 0);     // 0x0050495A
constexpr uint32_t EFAT_GZIP = makeArchiveType('g', 'z', 'i', 'p');  // 0x70697A67
constexpr uint32_t EFAT_PAK = makeArchiveType('P', 'A', 'K', 0);     // 0x004B4150
constexpr uint32_t EFAT_FOLDER = makeArchiveType('f', 'l', 'd', 'r'); // 0x72646C66
constexpr uint32_t EFAT_UNKNOWN = makeArchiveType('u', 'n', 'k', 'n'); // 0x6E6B6E75

class IFileArchive : public virtual IReferenceCounted {
public:
    virtual IReadFile* openEntry(uint32_t index) = 0;
    virtual IReadFile* openEntry(const stringw& filename) = 0;
    virtual const IFileList* getFileList() const = 0;
    virtual uint32_t getArchiveType() const { return EFAT_UNKNOWN; }
};

class IArchiveLoader : public virtual IReferenceCounted {
public:
    virtual bool isLoadableType(uint32_t fileType) const = 0;
    virtual bool isLoadableFile(IReadFile* file) const = 0;
    virtual bool isLoadableFileName(const stringw& filename) const = 0;
    virtual IFileArchive* createArchive(IReadFile* file, bool ignoreCase, bool ignorePaths) const = 0;
    virtual IFileArchive* createArchive(const stringw& filename, bool ignoreCase, bool ignorePaths) const = 0;
};

} // namespace vxl
} // namespace vxe
