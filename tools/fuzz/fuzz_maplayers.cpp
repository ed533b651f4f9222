// libFuzzer target: arbitrary bytes opened as a map project file (".vx") and
// turned into map content the way the map content provider does it: every
// layer made (parents first, through the layer host), the graphics of every
// object of every layer built with their materials, material sets and
// resource blocks (packed ones unpacked) and hung into the layer, in one
// build scope as a loading pass builds them, then the
// camera moved through the ranges (detail lines, 3D houses), objects
// highlighted and picked. Refusals are fine; crashes, sanitizer reports,
// hangs and large allocations are findings.
#include "engine/foundation/files.h"
#include "engine/numbers/map_camera.h"
#include "maprender/content_providers.h"
#include "maprender/draw_stages.h"
#include "maprender/map.h"
#include "maprender/map_file.h"
#include "maprender/map_graphics.h"
#include "maprender/render_material.h"
#include "maprender/render_resources.h"
#include "maprender/scene_node.h"
#include "maprender/vx_layer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

using namespace vxe;
using namespace vxe::vxrender;

// Objects built per layer: enough to reach every record kind of a small
// project without letting a large table turn into a slow input.
constexpr uint32_t kObjectsPerLayer = 256;

struct Host : IVXLayerHost {
    Host(const CNVMMapFile& project_, CResourceCache& cache_, CMap& map_) : project(project_), cache(cache_), map(map_)
    {}
    CVXLayer* getLayer(int32_t index) override
    {
        if (index < 0 || static_cast<uint32_t>(index) >= project.layerCount())
            return nullptr;
        auto it = layers.find(index);
        if (it != layers.end())
            return it->second;
        if (!building.insert(index).second)
            return nullptr; // a parent cycle
        auto* layer =
            new CVXLayer(&project, &cache, static_cast<uint32_t>(index), &map, project.layer(index), &common, this);
        building.erase(index);
        layers[index] = layer;
        return layer;
    }
    void removeLayer(CVXLayer* layer) override
    {
        for (auto it = layers.begin(); it != layers.end(); ++it)
            if (it->second == layer) {
                layers.erase(it);
                return;
            }
    }
    bool isLoading() const override { return false; }

    const CNVMMapFile& project;
    CResourceCache& cache;
    CMap& map;
    CCommonProvider common;
    std::map<int32_t, CVXLayer*> layers;
    std::set<int32_t> building;
};

void buildEverything(const CNVMMapFile& project)
{
    CResourceCache cache(&project);
    MapCamera camera(
        nullptr, rect<int>(0, 0, 240, 320), fixed::fromInt(96), 1000,
        box3d<fixed>({fixed(), fixed(), fixed()}, {fixed::fromInt(100), fixed::fromInt(100), fixed::fromInt(9000)}),
        vector3d<fixed>(fixed::fromInt(50), fixed::fromInt(50), fixed::fromInt(500)));
    CDrawStageSet stages(nullptr, &camera, nullptr);
    CSceneNode root(&stages, nullptr);
    auto* highlight = new CMaterial(1, 1, 0);
    highlight->colours.fill(1, 0x80FF2A00u);
    MapSelectionContainer selection(highlight, nullptr, &camera);
    {
        CMap map(&stages);
        Host host(project, cache, map);
        std::vector<uint32_t> ids;
        // Built as one loading pass builds (highlights and picking below
        // build outside it).
        std::unique_ptr<CLayerBuildScope> pass(new CLayerBuildScope);
        for (uint32_t i = 0; i < project.layerCount(); ++i) {
            CVXLayer* layer = host.getLayer(static_cast<int32_t>(i));
            if (!layer)
                continue;
            const SMapLayerDescriptor& d = project.layer(i);
            for (uint32_t k = 0; k < kObjectsPerLayer; ++k) {
                SMapObjectRecord record;
                if (!project.readObject(d, k, record))
                    break;
                if (IGraphics* g = layer->buildGraphic(record, nullptr, true))
                    layer->addGraphicNode(g);
                if (k < 4)
                    ids.push_back(record.id);
            }
        }
        pass.reset();
        for (float scale : {100000.0f, 8000.0f, 500.0f, 1.0f, 0.0f, 9000.0f}) {
            camera.scale = fixed::fromFloat(scale);
            map.updateForCamera(&camera, false);
        }
        SPickRecord pick;
        pick.origin = vector3d<fixed>(fixed::fromInt(8), fixed::fromInt(8), fixed::fromInt(50));
        pick.direction = vector3d<fixed>(fixed(), fixed(), fixed::fromInt(-1));
        pick.cone = fixed::fromFloat(0.99f);
        for (auto& entry : std::map<int32_t, CVXLayer*>(host.layers)) {
            CVXLayer* layer = entry.second;
            for (uint32_t id : ids)
                layer->selectObject(id, &selection);
            layer->hitTest(pick);
            layer->pick(pick);
        }
        selection.clearSelection();
        // Every layer hangs under the map or under its parent layer, which
        // delete it; each tells the host as it goes.
        map.clear();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0x7FFFFFFF)
        return 0;
    std::vector<std::uint8_t> bytes(data, data + size);
    vxe::vxl::CMemoryFile* file =
        vxe::vxl::openMemoryFile(bytes.empty() ? nullptr : bytes.data(), static_cast<std::int32_t>(bytes.size()),
                                 vxe::stringw(u"fuzz.vx"), false);
    {
        vxe::CNVMMapFile project(file, nullptr);
        if (project.isValid())
            buildEverything(project);
    }
    file->drop();
    return 0;
}
