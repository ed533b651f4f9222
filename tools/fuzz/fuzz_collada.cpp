// libFuzzer target: arbitrary bytes read as a COLLADA document through the
// engine's narrow XML reader into the document model, which is then
// deleted. Crashes, sanitizer reports, hangs and large allocations are
// findings.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/collada/collada_root.h"
#include "engine/foundation/files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0x7FFFFFFF)
        return 0;
    std::vector<std::uint8_t> bytes(data, data + size);
    vxe::vxl::IReadFile* file = vxe::vxl::openMemoryFile(bytes.data(), static_cast<std::int32_t>(bytes.size()),
                                                         vxe::stringw(u"fuzz.dae"), false);
    auto root = vxe::vxrender::collada::readColladaDocument(file);
    root.reset();
    file->drop();
    return 0;
}
