// libFuzzer target: the zip and gzip reader over arbitrary bytes, opening
// and reading every listed entry.
#include <cstdint>
#include <vector>

#include "engine/foundation/zip_reader.h"

using namespace vxe::vxl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    // The file is opened with false and does not own these bytes, so the copy has to outlive it.
    std::vector<uint8_t> copy(data, data + size);
    CMemoryFile* file = openMemoryFile(copy.data(), static_cast<int32_t>(copy.size()), vxe::stringw(u"fuzz.tgz"), false);
    auto* loader = new CArchiveLoaderZIP(nullptr);
    // Pass 0 opens the bytes through the loader, pass 1 builds a CZipReader directly with other
    // flags, so one input goes through both ways in.
    for (int pass = 0; pass < 2; ++pass) {
        file->seek(0);
        IFileArchive* archive = pass == 0 ? loader->createArchive(file, true, false)
                                          : static_cast<IFileArchive*>(new CZipReader(file, false, true, false));
        const IFileList* list = archive->getFileList();
        char buffer[4096];
        // The bound is inclusive: the last index is one past the list, and an empty list is still
        // asked for entry 0.
        for (uint32_t i = 0; i <= list->getFileCount(); ++i) {
            list->getFileName(i);
            list->findFile(list->getFullFileName(i), list->isDirectory(i));
            if (IReadFile* entry = archive->openEntry(i)) {
                // Reads in 4096-byte pieces until read() gives 0 or a negative result.
                while (entry->read(buffer, sizeof(buffer)) > 0) {
                }
                entry->drop();
            }
        }
        archive->drop();
    }
    loader->drop();
    file->drop();
    return 0;
}
