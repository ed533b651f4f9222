// Loading the demo city's style library to a ready material provider (the
// library file, its rasters and fonts from the folder, every symbol, the
// container over the map's style names), next to a bare TinyXML parse of the
// same "default.style"; the speed ratio is printed at the end.
#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/foundation/files.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "fixtures/map_project_writer.h"
#include "fixtures/style_library_writer.h"
#include "maprender/map_context.h"
#include "ratio_reporter.h"
#include "stylelib/symbol_container.h"
#include "unicore/text_conv.h"

namespace {

// The demo city's map (for its style names) and its style library in a
// folder on disk, made once.
struct DemoCity {
    DemoCity()
    {
        using namespace fixtures::city;
        const city_data data = generate(read_description(demo_description_path()), generator_options::small());
        mapBytes = fixtures::mapproject::write(city_map_project(data));
        // mapBytes is declared ahead of map, so the buffer behind this memory file outlives the
        // map context: members are destroyed in reverse order.
        auto* file = vxe::vxl::openMemoryFile(&mapBytes[0], static_cast<int32_t>(mapBytes.size()), vxe::stringw(u"city.vx"), false);
        map = std::make_unique<vxe::CNVMMapContext>(file, nullptr, nullptr);
        file->drop();
        // mkdtemp writes the chosen name over the six X characters, so the pattern must be a
        // writable array, not a pointer to a literal.
        char pattern[] = "/tmp/bench_stylelibXXXXXX";
        folderPath = mkdtemp(pattern);
        const auto library = fixtures::DemoCityStyleLibrary();
        library.write(folderPath);
        // Kept in memory for BM_TinyXml; its size is also the byte count both benchmarks report.
        styleBytes = fixtures::EncodeStyleFile(library.text);
        auto v3 = [](float x, float y, float z) {
            return vxe::vector3d<vxe::fixed>(vxe::fixed::fromFloat(x), vxe::fixed::fromFloat(y), vxe::fixed::fromFloat(z));
        };
        camera = std::make_unique<vxe::vxrender::MapCamera>(nullptr, vxe::rect<int>(0, 0, 480, 640), vxe::fixed::fromFloat(96.0f), 1000,
                                                             vxe::box3d<vxe::fixed>(v3(0, 0, 0), v3(100000, 100000, 5000)),
                                                             v3(50000, 50000, 2000));
    }
    // Runs at normal program exit, since City() holds the object in a static. The members are
    // still alive in this body, so folderPath can be used.
    ~DemoCity() { std::filesystem::remove_all(folderPath); }

    std::string mapBytes;
    std::unique_ptr<vxe::CNVMMapContext> map;
    std::string folderPath;
    std::vector<uint8_t> styleBytes;
    std::unique_ptr<vxe::vxrender::MapCamera> camera;
};

DemoCity& City()
{
    // Built on the first call. Both benchmarks make that call before their timed loop, so
    // generating the city is not measured.
    static DemoCity city;
    return city;
}

void BM_LoadToProvider(benchmark::State& state)
{
    DemoCity& city = City();
    // Widens the path one char at a time, which is right for ASCII text such as the /tmp name made
    // above.
    const std::u16string path(city.folderPath.begin(), city.folderPath.end());
    for (auto _ : state) {
        // Folder, container and provider are made anew on each pass, so nothing loaded is carried
        // over in them. Their destruction at the end of the pass, provider first, is timed too.
        auto folder = vxe::makeDiskFolder(path);
        auto container = std::make_shared<vxe::SymbolContainer>(city.camera.get(), nullptr, city.map.get(), folder, u"default.style");
        vxe::StyleLibraryMaterialProvider provider(container, city.camera.get());
        const uint32_t id[2] = {0, 0};
        benchmark::DoNotOptimize(provider.getMaterialById(id));
    }
    // Counts the style file alone, without rasters and fonts, as BM_TinyXml does. With equal bytes
    // the ratio depends on time only: a 2 ms load against a 1 ms parse gives 0.5.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(city.styleBytes.size()));
}
BENCHMARK(BM_LoadToProvider)->Unit(benchmark::kMicrosecond);

void BM_TinyXml(benchmark::State& state)
{
    const auto& bytes = City().styleBytes;
    for (auto _ : state) {
        // The same file: its UTF-16 text to UTF-8, then one parse.
        std::u16string units(bytes.size() / 2 - 1, u'\0');
        // Skips the two bytes ahead of the text, hence the one unit less above: 2002 bytes give
        // 1000 units and a copy of 2000 bytes.
        std::memcpy(&units[0], bytes.data() + 2, units.size() * 2);
        TiXmlDocument doc;
        doc.Parse(unicore::Utf16ToUtf8(units).c_str(), nullptr, TIXML_ENCODING_UTF8);
        benchmark::DoNotOptimize(doc.RootElement());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_TinyXml)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The name of the counter that SetBytesProcessed fills in.
    kelo_bench::RatioReporter reporter("bytes_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the registered functions. The test below also keeps the division away
    // from zero.
    const double tiny = reporter.figure("BM_TinyXml"), mine = reporter.figure("BM_LoadToProvider");
    if (tiny > 0 && mine > 0)
        std::printf("demo city style library: load to provider %.1f MB/s, bare TinyXML parse %.1f MB/s, speed ratio "
                    "ours / TinyXML %.2f (bytes per CPU second; above 1: ours is faster; ours also builds the "
                    "provider, TinyXML only parses)\n",
                    mine / 1e6, tiny / 1e6, mine / tiny);
    benchmark::Shutdown();
    return 0;
}
