// libFuzzer target: arbitrary bytes read as a scene file into a scene with
// the default factories, the tree drawn once through the base driver and
// written back out; then the same bytes read as raw terrain heights of each
// sample kind. Refusals are fine; crashes, sanitizer reports, hangs and
// large allocations are findings.
#include "engine/driver/video_driver.h"
#include "engine/foundation/file_system.h"
#include "engine/scene/scene.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0x100000)
        return 0;
    using namespace vxe;
    std::vector<std::uint8_t> bytes(data, data + size);
    bytes.push_back(0);
    vxl::IFileSystem* files = vxl::createFileSystem();
    auto* driver = new vxr::CNullDriver(files, vxr::dimension2du{240, 320}, 96);
    auto* manager = new vxs::CSceneManager(driver, files);

    vxl::IReadFile* file = files->createMemoryReadFile(bytes.data(), static_cast<std::int32_t>(size), stringw(u"fuzz.xml"), false);
    if (manager->readSceneFrom(file)) {
        manager->renderFrame();
        std::vector<std::uint8_t> out(1 << 20);
        vxl::IWriteFile* written = files->createMemoryWriteFile(out.data(), static_cast<std::int32_t>(out.size()), stringw(u"out.xml"), false);
        manager->writeSceneTo(written);
        written->drop();
    }

    const struct {
        std::int32_t bits;
        bool isSigned, isFloat;
    } kinds[] = {{8, false, false}, {16, true, false}, {32, false, true}, {24, false, false}};
    for (const auto& k : kinds) {
        auto* terrain = new vxs::CTerrainSceneNode(manager, manager, files, -1, false, 5, 9);
        file->seek(0);
        const std::int32_t width = size ? static_cast<std::int32_t>(bytes[0] % 40) : 0;
        if (terrain->loadHeightSamples(file, k.bits, k.isSigned, k.isFloat, width, SColor32(0xFFFFFFFFu), size > 1 ? bytes[1] % 3 : 0)) {
            terrain->rebuildIndices();
            terrain->heightAt(3.5f, 2.25f);
        }
        terrain->drop();
    }
    file->drop();
    manager->drop();
    driver->drop();
    files->drop();
    return 0;
}
