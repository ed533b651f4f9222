// A box query on the oct-tree of a 100,000-triangle mesh next to a plain
// scan that tests every triangle's box against the query and copies the
// indices of those that meet it: the fair scan tests boxes computed once
// beforehand (as the tree's are computed once when it is built); the older
// scan builds each triangle's box again per query (more work than the tree
// does). All run the same sequence of query boxes (about a camera's view
// volume box: a tenth of the mesh's extent per side).
#include "engine/scene/oct_tree.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "ratio_reporter.h"

using namespace vxe;
using namespace vxe::vxs;

namespace {

using Tree = OctTree<vxr::S3DVertex>;
// With the chunk size below this makes 100,000 / 20,000 = 5 chunks.
constexpr int kTriangles = 100000;
constexpr int kChunkTriangles = 20000; // 60,000 vertices per chunk, within 16-bit reach
constexpr int kQueries = 64;

// Mesh, queries and scan buffers shared by all the benchmarks here. The seed is fixed, so every
// run of the program built with the same library sees the same data.
struct Scene {
    Scene()
    {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> coord(0, 1000), step(0.5f, 4);
        for (int t = 0; t < kTriangles; ++t) {
            // True at t = 0, 20,000, 40,000, 60,000 and 80,000. The first pass therefore opens a
            // chunk before getLast() is used below, and the material slots run from 0 to 4.
            if (t % kChunkTriangles == 0) {
                chunks.push_back(Tree::SMeshChunk());
                chunks.getLast().materialSlot = static_cast<int32_t>(chunks.size() - 1);
            }
            Tree::SMeshChunk& c = chunks.getLast();
            // Corners spread over 1000 by 1000 units and 100 in height. Each triangle is flat in
            // z, with legs of 0.5 to 4 units along x and y. Chunks are not grouped by place: each
            // one covers the whole area.
            const vector3d<float> p(coord(rng), coord(rng), coord(rng) * 0.1f);
            const vector3d<float> q[3] = {p, p + vector3d<float>(step(rng), 0, 0), p + vector3d<float>(0, step(rng), 0)};
            for (const vector3d<float>& v : q) {
                // The index is the vertex count before the push, so it must be stored first.
                // Vertices are not shared, and the largest index is 59,999, which fits 16 bits.
                c.indices.push_back(static_cast<uint16_t>(c.vertices.size()));
                c.vertices.push_back(vxr::S3DVertex(v, vector3d<float>(0, 0, 1), SColor32(0xFFFFFFFFu), vector2d<float>(0, 0)));
            }
        }
        for (int i = 0; i < kQueries; ++i) {
            // Scaling by 0.9 keeps the 100-unit box inside the mesh in x and y. In z it runs from
            // -10 to 110 and so covers the full height, which leaves x and y to decide. The box
            // covers about 1% of the area, or roughly 1000 triangles.
            const vector3d<float> lo(coord(rng) * 0.9f, coord(rng) * 0.9f, -10);
            queries.push_back(box3d<float>(lo, lo + vector3d<float>(100, 100, 120)));
        }
        for (uint32_t i = 0; i < chunks.size(); ++i) {
            // Sized for every index of the chunk, so the scans can write without growing the
            // buffer or checking its end, even if all triangles match.
            scanOut.push_back(std::vector<uint16_t>(chunks[i].indices.size()));
            const Tree::SMeshChunk& c = chunks[i];
            std::vector<box3d<float>> b;
            // Writing the test as k + 2 < size skips an incomplete last triple and avoids unsigned
            // wrap-around on an empty chunk. Box number t then belongs to indices 3t to 3t + 2,
            // which the precomputed scan relies on.
            for (uint32_t k = 0; k + 2 < c.indices.size(); k += 3) {
                box3d<float> tb;
                tb.reset(c.vertices[c.indices[k]].position);
                tb.ExtendToPoint(c.vertices[c.indices[k + 1]].position);
                tb.ExtendToPoint(c.vertices[c.indices[k + 2]].position);
                b.push_back(tb);
            }
            boxes.push_back(std::move(b));
        }
    }

    array<Tree::SMeshChunk> chunks;
    std::vector<box3d<float>> queries;
    // One buffer per chunk, overwritten by each scan query; only the first n entries of the latest
    // query mean anything.
    std::vector<std::vector<uint16_t>> scanOut;
    std::vector<std::vector<box3d<float>>> boxes; // each triangle's box, by chunk
};

Scene& scene()
{
    // Built by whichever benchmark asks first, ahead of its timed loop, so filtering the
    // benchmarks does not change the data.
    static Scene s;
    return s;
}

void BM_octtree_box_query(benchmark::State& state)
{
    Scene& s = scene();
    // Built outside the loop, so only the query is timed; BM_octtree_build measures the
    // construction with the same second argument.
    Tree tree(s.chunks, 128);
    size_t q = 0;
    int64_t gathered = 0;
    for (auto _ : state) {
        // The queries are taken in turn and wrap after 64, in the same order as in both scans.
        tree.collectIndicesInBox(s.queries[q++ % kQueries]);
        // Only the first entry is added up, and the scans likewise count only chunk 0, so the
        // indices_chunk0 counters can be set side by side.
        gathered += tree.gathered()[0].count;
        benchmark::DoNotOptimize(tree.gathered());
    }
    state.counters["indices_chunk0"] = static_cast<double>(gathered) / static_cast<double>(state.iterations());
}

void BM_brute_force_box_query(benchmark::State& state)
{
    Scene& s = scene();
    size_t q = 0;
    int64_t gathered = 0;
    for (auto _ : state) {
        const box3d<float>& query = s.queries[q++ % kQueries];
        for (uint32_t ch = 0; ch < s.chunks.size(); ++ch) {
            const Tree::SMeshChunk& c = s.chunks[ch];
            uint16_t* out = s.scanOut[ch].data();
            uint32_t n = 0;
            for (uint32_t k = 0; k + 2 < c.indices.size(); k += 3) {
                // The box is rebuilt for every triangle on every query, through the index and
                // vertex arrays; this is the extra work that the precomputed scan leaves out.
                box3d<float> tb;
                tb.reset(c.vertices[c.indices[k]].position);
                tb.ExtendToPoint(c.vertices[c.indices[k + 1]].position);
                tb.ExtendToPoint(c.vertices[c.indices[k + 2]].position);
                if (tb.overlaps(query)) {
                    out[n++] = c.indices[k];
                    out[n++] = c.indices[k + 1];
                    out[n++] = c.indices[k + 2];
                }
            }
            if (ch == 0)
                gathered += n;
        }
        benchmark::DoNotOptimize(s.scanOut.data());
    }
    state.counters["indices_chunk0"] = static_cast<double>(gathered) / static_cast<double>(state.iterations());
}

void BM_precomputed_box_scan(benchmark::State& state)
{
    Scene& s = scene();
    size_t q = 0;
    int64_t gathered = 0;
    for (auto _ : state) {
        const box3d<float>& query = s.queries[q++ % kQueries];
        for (uint32_t ch = 0; ch < s.chunks.size(); ++ch) {
            const uint16_t* indices = s.chunks[ch].indices.const_pointer();
            const std::vector<box3d<float>>& boxes = s.boxes[ch];
            uint16_t* out = s.scanOut[ch].data();
            uint32_t n = 0;
            for (uint32_t t = 0; t < boxes.size(); ++t) {
                if (boxes[t].overlaps(query)) {
                    // The box number gives the place of the triangle's indices: box 7 copies
                    // entries 21, 22 and 23.
                    out[n++] = indices[3 * t];
                    out[n++] = indices[3 * t + 1];
                    out[n++] = indices[3 * t + 2];
                }
            }
            if (ch == 0)
                gathered += n;
        }
        benchmark::DoNotOptimize(s.scanOut.data());
    }
    state.counters["indices_chunk0"] = static_cast<double>(gathered) / static_cast<double>(state.iterations());
}

void BM_octtree_build(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        // The tree lives for one iteration, so its destruction is timed along with its
        // construction.
        Tree tree(s.chunks, 128);
        benchmark::DoNotOptimize(tree.octantCount());
    }
}

BENCHMARK(BM_octtree_box_query)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_precomputed_box_scan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_brute_force_box_query)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_octtree_build)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kelo_bench::RatioReporter reporter("");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The lookups go by benchmark name, so renaming a function above means changing its string
    // here.
    const double tree = reporter.figure("BM_octtree_box_query");
    const double fair = reporter.figure("BM_precomputed_box_scan");
    const double scan = reporter.figure("BM_brute_force_box_query");
    std::printf("\nbox query over %d triangles, CPU time per query: oct-tree %.3f us, scan of precomputed boxes "
                "%.3f us, scan rebuilding each box %.3f us\n",
                kTriangles, tree, fair, scan);
    // The tree's time is the divisor of both ratios, so they are printed only when it is above
    // zero. For example, 40 us for a scan against 5 us for the tree prints 8.0.
    if (tree > 0) {
        std::printf("time ratio scan / tree (above 1: the tree is faster):\n");
        std::printf("  precomputed boxes (fair peer) / tree %.1f\n", fair / tree);
        std::printf("  boxes rebuilt per query (does more) / tree %.1f\n", scan / tree);
    } else {
        std::printf("(single runs only: the ratio needs the runs themselves, not only their aggregates)\n");
    }
    benchmark::Shutdown();
    return 0;
}
