#pragma once
// Helpers for tests of the style library: a folder of files in memory, a
// software renderer that reads PNG pictures, and a map camera at 96 dots
// per inch.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/driver/qt_image_loader.h"
#include "engine/numbers/map_camera.h"
#include "engine/softrender/soft_render.h"
#include "stylelib/style_io.h"

namespace styletest {

class MemoryFolder : public Map::Symbol::IO::IFolder {
public:
    MemoryFolder() = default;
    explicit MemoryFolder(std::map<std::string, std::vector<uint8_t>> f) : files(std::move(f)) {}
    std::shared_ptr<Map::Symbol::IO::IFile> OpenFile(const std::string& name) override
    {
        auto it = files.find(name);
        if (it == files.end())
            throw Map::Symbol::IO::FileNotFoundException(name);
        ++opened[name];
        return std::make_shared<Map::Symbol::IO::MemoryFile>(unicore::memory_block(it->second), name);
    }
    std::vector<std::string> ListFiles(const std::string&) override { return {}; }
    std::map<std::string, std::vector<uint8_t>> files;
    std::map<std::string, int> opened;
};

struct RenderDeleter {
    void operator()(vxe::vxrender::CSoftRender* d) const { d->drop(); }
};
using RenderPtr = std::unique_ptr<vxe::vxrender::CSoftRender, RenderDeleter>;

inline RenderPtr MakeRender()
{
    vxe::vxl::dimension2du screen;
    screen.Width = 64;
    screen.Height = 64;
    RenderPtr render(vxe::vxrender::makeSoftRender(&screen, nullptr, nullptr, 96.0f));
    auto* loader = new vxe::vxr::CQtImageLoader();
    render->addImageLoader(loader);
    loader->drop();
    return render;
}

// 480 x 640 pixels at 96 dots per inch over a 100 km square map; the map
// unit is set for the given scale.
inline std::unique_ptr<vxe::vxrender::MapCamera> MakeCamera(float mapUnitScale = 5000.0f)
{
    using vxe::fixed;
    auto v3 = [](float x, float y, float z) {
        return vxe::vector3d<fixed>(fixed::fromFloat(x), fixed::fromFloat(y), fixed::fromFloat(z));
    };
    auto camera = std::make_unique<vxe::vxrender::MapCamera>(nullptr, vxe::rect<int>(0, 0, 480, 640), fixed::fromFloat(96.0f),
                                                              1000, vxe::box3d<fixed>(v3(0, 0, 0), v3(100000, 100000, 5000)),
                                                              v3(50000, 50000, 2000));
    camera->mapUnit->set(96, fixed::fromFloat(mapUnitScale));
    return camera;
}

} // namespace styletest
