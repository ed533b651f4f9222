#pragma once
// One block of the open city data file read as an engine file, through the
// data-file reading layer. Read errors of that layer (its exceptions) reach
// the caller unchanged.
#include <cstdint>

#include "engine/foundation/files.h"
#include "unicore/file_view.h"

namespace vxe {
namespace vxl {

class CMapBlockReadFile : public IReadFile {
public:
    // Keeps a copy of the view, and with it a share of the open data file.
    CMapBlockReadFile(const unicore::data_view& block, const stringw& name);

    int32_t read(void* buffer, uint32_t sizeToRead) override;
    bool seek(int32_t finalPos, bool relativeMovement = false) override;
    int32_t getSize() const override { return static_cast<int32_t>(length_); }
    int32_t getPos() const override { return static_cast<int32_t>(pos_); }
    const stringw& getFileName() const override { return fileName_; }

private:
    stringw fileName_;
    uint32_t pos_ = 0;
    uint32_t length_;
    unicore::data_view block_;
};

} // namespace vxl
} // namespace vxe
