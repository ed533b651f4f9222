// libFuzzer target: arbitrary bytes opened as a map project file (".vx") and
// read the way the renderer reads it: header and blocks, every tile of every
// level, the records of every item, layer tables, resource blocks (packed ones
// unpacked) and the style names. Refusals are fine; crashes, sanitizer
// reports, hangs and large allocations are findings.
#include "engine/foundation/files.h"
#include "fixtures/map_project_walk.h"
#include "maprender/map_file.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0x7FFFFFFF)
        return 0;
    std::vector<std::uint8_t> bytes(data, data + size);
    vxe::vxl::CMemoryFile* file = vxe::vxl::openMemoryFile(bytes.empty() ? nullptr : bytes.data(),
                                                           static_cast<std::int32_t>(bytes.size()),
                                                           vxe::stringw(u"fuzz.vx"), false);
    {
        vxe::CNVMMapFile map(file, nullptr);
        fixtures::mapproject::walk(map);
    }
    file->drop();
    return 0;
}
