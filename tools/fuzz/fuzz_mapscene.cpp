// libFuzzer target: a map project built as a map node through the scene
// manager, its layers filled from the project's object tables, prepared,
// drawn by the software driver and picked along fuzzed rays. The input is a
// 32-byte prefix (six floats of a pick ray, a cone angle in degrees, a
// camera height) followed by the project file. Refusals are fine; crashes,
// sanitizer reports, hangs and large allocations are findings.
#include "engine/foundation/files.h"
#include "engine/scene/camera_node.h"
#include "engine/scene/scene.h"
#include "maprender/map_file.h"
#include "mapscene/vxs_content.h"
#include "mapscene/vxs_makers.h"
#include "mapscene/vxs_nodes.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

float finiteOr(float f, float fallback) { return std::isfinite(f) && std::fabs(f) < 1e7f ? f : fallback; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vxe;
    using namespace vxe::vxs;
    if (size < 32 || size > 0x7FFFFFFF)
        return 0;
    float prefix[8];
    std::memcpy(prefix, data, sizeof prefix);
    std::vector<std::uint8_t> bytes(data + 32, data + size);
    vxl::CMemoryFile* file = vxl::openMemoryFile(bytes.empty() ? nullptr : bytes.data(), static_cast<std::int32_t>(bytes.size()),
                                                 stringw(u"fuzz.vx"), false);
    {
        CNVMMapFile map(file, nullptr);
        if (map.isValid()) {
            std::unique_ptr<SNVMapHeader> header = SNVMapHeader::fromMapFile(map);
            auto* driver = new vxrender::CNVSoftMapRender(nullptr, vxl::dimension2du{64, 48}, nullptr, 96.0f);
            auto* manager = new CSceneManager(driver, nullptr);
            installMapNodeMakers(manager);
            if (auto* node = dynamic_cast<CNVMapSceneNode*>(manager->newNVMapNode(reinterpret_cast<MapWord>(header.get()), 0))) {
                fillMapNode(node, map);
                if (INVDynamicLayerSceneNode* d = node->addDynamicLayer(0, 40, nullptr))
                    if (auto* symbol = dynamic_cast<CDynamicDirection*>(d->getDirection(1))) {
                        symbol->headingKnown = true;
                        symbol->update(false);
                    }
                if (ICameraSceneNode* camera = node->getCamera()) {
                    const float h = finiteOr(prefix[7], 100.0f);
                    camera->setRelativePosition(vector3d<float>(finiteOr(prefix[0], 0), finiteOr(prefix[1], 0), h));
                }
                PickRay ray;
                for (int i = 0; i < 6; ++i)
                    ray.v[i] = finiteOr(prefix[i], 0.0f);
                const float cone = finiteOr(prefix[6], 0.0f);
                for (bool detailed : {false, true}) {
                    driver->beginFrame(true, true, SColor32(0xFFFFFFFFu));
                    node->prepare(detailed);
                    manager->renderFrame();
                    node->drawMap();
                    driver->endFrame();
                    node->pick(ray, cone);
                    SNVPickResult out;
                    node->pickPreferringStops(out, ray, true, cone);
                }
            }
            manager->removeAllChildren();
            manager->drop();
            driver->drop();
        }
    }
    file->drop();
    return 0;
}
