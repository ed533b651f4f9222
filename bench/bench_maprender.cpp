// Map project reading: opening the large demo city's map project (header
// and blocks) and reading every tile of its deepest level with the items,
// in bytes per second, next to a plain memcpy pass over the same bytes (the
// header, the blocks and each tile's data), printed as a ratio.
#include "engine/foundation/files.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "maprender/map_file.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "ratio_reporter.h"

namespace {

using namespace vxe;

struct fixture {
    std::string bytes;
    uint32_t level = 0;
    std::vector<SMapTable> pieces; // header, blocks, then the level's tiles
    uint64_t total = 0;

    fixture()
    {
        using namespace fixtures::city;
        const description d = read_description(demo_description_path());
        bytes = city_map_file(generate(d, generator_options::large()));
        vxl::CMemoryFile* f = vxl::openMemoryFile(&bytes[0], static_cast<int32_t>(bytes.size()), stringw(u"big.vx"), false);
        {
            CNVMMapFile map(f, nullptr);
            level = map.levelCount() - 1;
            pieces.push_back({0, mapfile::kHeaderSize});
            const uint32_t where[5][2] = {{1, 2}, {5, 6}, {3, 4}, {7, 8}, {9, 10}};
            for (const auto& w : where)
                pieces.push_back({map.headerWord(w[0]), map.headerWord(w[1])});
            const uint64_t tiles = uint64_t(map.level(level).width) * map.level(level).height;
            for (uint64_t i = 0; i < tiles; ++i) {
                SMapTable t;
                if (map.tileEntry(level, static_cast<int64_t>(i), t) && t.size)
                    pieces.push_back(t);
            }
        }
        f->drop();
        for (const SMapTable& p : pieces)
            total += p.size;
        std::printf("map project %zu bytes, level %u, %zu pieces, %llu bytes read per pass\n", bytes.size(), level,
                    pieces.size(), static_cast<unsigned long long>(total));
    }
};

fixture& data()
{
    static fixture f;
    return f;
}

void BM_OpenAndReadEveryTileOfALevel(benchmark::State& state)
{
    fixture& f = data();
    std::vector<SMapTileItem> items;
    uint64_t count = 0;
    for (auto _ : state) {
        vxl::CMemoryFile* file =
            vxl::openMemoryFile(&f.bytes[0], static_cast<int32_t>(f.bytes.size()), stringw(u"big.vx"), false);
        {
            CNVMMapFile map(file, nullptr);
            const uint64_t tiles = uint64_t(map.level(f.level).width) * map.level(f.level).height;
            for (uint64_t i = 0; i < tiles; ++i)
                if (map.readTile(f.level, static_cast<int64_t>(i), items))
                    count += items.size();
        }
        file->drop();
    }
    benchmark::DoNotOptimize(count);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.total));
}
BENCHMARK(BM_OpenAndReadEveryTileOfALevel)->Unit(benchmark::kMillisecond);

void BM_MemcpyOfTheSameBytes(benchmark::State& state)
{
    fixture& f = data();
    std::vector<char> buffer(f.bytes.size());
    for (auto _ : state) {
        for (const SMapTable& p : f.pieces)
            std::memcpy(buffer.data() + p.offset, f.bytes.data() + p.offset, p.size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.total));
}
BENCHMARK(BM_MemcpyOfTheSameBytes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kelo_bench::RatioReporter reporter("bytes_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const double ratio = reporter.ratio("BM_OpenAndReadEveryTileOfALevel", "BM_MemcpyOfTheSameBytes"); ratio > 0)
        std::printf("Map project reading relative to memcpy of the same bytes (same run): %.3f\n", ratio);
    benchmark::Shutdown();
    return 0;
}
