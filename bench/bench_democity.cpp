// Opening the map of the large demo city: the map project file written to
// disk once, then opened as the map view opens it (the file read through
// the engine's file layer, the map context reading its header and its five
// blocks and making its layers' readers), next to one plain pass over the
// same file's bytes (read from disk in 64 KiB pieces, every 32-bit word
// summed). Both run warm, the file in the page cache. Printed as the time of
// the opening over the plain pass's (below 2 meets the goal of opening the
// map within twice one pass over its bytes).
//
// The frames of the large demo city (the whole city as the map opens, and
// street level) are measured by bench_mapview with KELO_BENCH_CITY=large.
//
// On a shared machine run it pinned, e.g.
//   taskset -c 6 bench_democity --benchmark_repetitions=7
#include "engine/foundation/files.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "maprender/map_context.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct LargeCityMap {
    LargeCityMap()
    {
        namespace fc = fixtures::city;
        const std::string bytes =
            fc::city_map_file(fc::generate(fc::read_description(fc::demo_description_path()), fc::generator_options::large()));
        size = bytes.size();
        path = dir.filePath(QStringLiteral("large.vx")).toStdString();
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        std::printf("large demo city map: %zu bytes\n", size);
    }
    QTemporaryDir dir;
    std::string path;
    size_t size = 0;
};

LargeCityMap& largeMap()
{
    static LargeCityMap m;
    return m;
}

void BM_OpenTheLargeCityMap(benchmark::State& state)
{
    LargeCityMap& m = largeMap();
    const vxe::stringw name(QString::fromStdString(m.path).toStdU16String().c_str());
    uint32_t layers = 0;
    for (auto _ : state) {
        vxe::vxl::IReadFile* file = vxe::vxl::createReadFile(name);
        if (!file) {
            state.SkipWithError("cannot open the map file");
            break;
        }
        {
            vxe::CNVMMapContext context(file, nullptr, nullptr);
            layers += context.map() ? context.map()->layerCount() : 0;
        }
        file->drop();
    }
    benchmark::DoNotOptimize(layers);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_OpenTheLargeCityMap)->Unit(benchmark::kMillisecond);

void BM_PlainPassOverTheMapFile(benchmark::State& state)
{
    LargeCityMap& m = largeMap();
    std::vector<uint32_t> buffer(16384);
    uint64_t sum = 0;
    for (auto _ : state) {
        std::FILE* f = std::fopen(m.path.c_str(), "rb");
        if (!f) {
            state.SkipWithError("cannot open the map file");
            break;
        }
        size_t n;
        while ((n = std::fread(buffer.data(), 1, buffer.size() * 4, f)) > 0)
            for (size_t i = 0; i < n / 4; ++i)
                sum += buffer[i];
        std::fclose(f);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PlainPassOverTheMapFile)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    largeMap();
    // CPU time per operation, the median over the repetitions.
    kelo_bench::RatioReporter reporter("");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double open = reporter.figure("BM_OpenTheLargeCityMap"), pass = reporter.figure("BM_PlainPassOverTheMapFile");
    if (open > 0 && pass > 0)
        std::printf("\nOpening the large city's map (%.3f ms) over one plain pass over its %zu bytes (%.3f ms): %.2f "
                    "(below 2 meets the goal)\n",
                    open, largeMap().size, pass, open / pass);
    benchmark::Shutdown();
    return 0;
}
