// Reads one style-library file from the input: its header alone, its
// references, then loads it as a map's style library (rasters, fonts and
// every symbol kind, with the pictures and fonts of the sample library in
// its folder) and asks the material provider for every style at several
// scales.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "engine/foundation/files.h"
#include "fixtures/map_project_writer.h"
#include "fixtures/style_library_writer.h"
#include "maprender/map_context.h"
#include "stylelib/symbol_container.h"

namespace {

// Serves files from a map in memory. A missing name raises FileNotFoundException, which the catch
// blocks of the fuzz entry absorb, so an input naming a picture that does not exist ends that pass
// quietly.
class Folder : public Map::Symbol::IO::IFolder {
public:
    std::shared_ptr<Map::Symbol::IO::IFile> OpenFile(const std::string& name) override
    {
        auto it = files.find(name);
        if (it == files.end())
            throw Map::Symbol::IO::FileNotFoundException(name);
        return std::make_shared<Map::Symbol::IO::MemoryFile>(unicore::memory_block(it->second), name);
    }
    std::vector<std::string> ListFiles(const std::string&) override { return {}; }
    std::map<std::string, std::vector<uint8_t>> files;
};

// Used twice: as the style names of the sample map, and as the bound of the numeric id loop below.
const std::vector<std::u16string> kStyleNames{u"house", u"road", u"stop", u"label", u"railway", u"a", u"b", u"water"};

struct World {
    World()
    {
        auto project = fixtures::mapproject::sample(3);
        project.style_names = kStyleNames;
        mapBytes = fixtures::mapproject::write(project);
        // mapBytes is a member declared before map, so the bytes are destroyed after the map
        // context that was opened over them.
        auto* file = vxe::vxl::openMemoryFile(&mapBytes[0], static_cast<int32_t>(mapBytes.size()), vxe::stringw(u"city.vx"), false);
        map = std::make_unique<vxe::CNVMMapContext>(file, nullptr, nullptr);
        // The local reference is given up only once the map context has been built from the file.
        file->drop();
        auto v3 = [](float x, float y, float z) {
            return vxe::vector3d<vxe::fixed>(vxe::fixed::fromFloat(x), vxe::fixed::fromFloat(y), vxe::fixed::fromFloat(z));
        };
        camera = std::make_unique<vxe::vxrender::MapCamera>(nullptr, vxe::rect<int>(0, 0, 240, 320), vxe::fixed::fromFloat(96.0f), 1000,
                                                             vxe::box3d<vxe::fixed>(v3(0, 0, 0), v3(100000, 100000, 5000)),
                                                             v3(50000, 50000, 2000));
        pictures = fixtures::SampleStyleLibrary().files;
    }
    std::string mapBytes;
    std::unique_ptr<vxe::CNVMMapContext> map;
    std::unique_ptr<vxe::vxrender::MapCamera> camera;
    std::map<std::string, std::vector<uint8_t>> pictures;
};

World& TheWorld()
{
    // Built on the first call and kept for the whole run, so the map and camera are set up once
    // and shared by later inputs.
    static World world;
    return world;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Map::Symbol::IO;
    World& world = TheWorld();
    const std::vector<uint8_t> bytes(data, data + size);
    // Each of the three passes has its own try block, so an input rejected by one still reaches
    // the next.
    try {
        StyleLibraryFile library(std::make_shared<MemoryFile>(unicore::memory_block(bytes), "default.style"));
        library.GetHeader()->GetPurposes();
    } catch (const std::exception&) {
    }
    try {
        StyleLibraryFile library(std::make_shared<MemoryFile>(unicore::memory_block(bytes), "default.style"));
        for (auto c = library.GetReferences()->GetCursor(); c->IsValid(); c->MoveNext())
            c->Get();
    } catch (const std::exception&) {
    }
    auto folder = std::make_shared<Folder>();
    folder->files = world.pictures;
    // Stored after the sample files are copied in, so the input replaces an entry of the same
    // name.
    folder->files["default.style"] = bytes;
    try {
        auto container = std::make_shared<vxe::SymbolContainer>(world.camera.get(), nullptr, world.map.get(), folder, u"default.style");
        vxe::StyleLibraryMaterialProvider provider(container, world.camera.get());
        // An ordinary scale and extremes: 0 probes divisions by the scale, 1e12 the conversion to
        // fixed point.
        for (float s : {1.0f, 0.0f, 5000.0f, 1e12f}) {
            const vxe::fixed scale = vxe::fixed::fromFloat(s);
            provider.setScale(&scale);
            // The bound is inclusive: eight names give ids 0 to 8.
            for (uint32_t style = 0; style <= kStyleNames.size(); ++style)
                for (uint32_t variant : {0u, 0x04000000u, 0x02000000u, 0x01000000u}) {
                    // The variant sits in the high bits beside the style number; style 3 with the
                    // first flag is 0x04000003.
                    const uint32_t id[2] = {style | variant, 0};
                    if (auto* m = provider.getMaterialById(id))
                        container->getSelectionSymbol(m);
                }
            // "c" and "x" are not among kStyleNames, so lookups of names the map does not know are
            // exercised too.
            for (const char16_t* name : {u"a", u"b", u"c", u"road", u"label", u"x"})
                provider.getMaterialByName(name);
        }
    } catch (const std::exception&) {
    }
    return 0;
}
