// Map project reading: opening the large demo city's map project (header
// and blocks) and reading every tile of its deepest level with the items,
// in bytes per second, next to a plain memcpy pass over the same bytes (the
// header, the blocks and each tile's data), printed as a ratio.
//
// One map frame: the objects of the large demo city's densest tile (the
// tile of any level with the most objects) as batches in the renderer's
// scene tree, drawn through the thirteen stages by the software renderer at
// 480 x 800 (the whole frame, and its collect, sort and draw parts), next to
// the raster painter drawing the same triangles and lines on a QImage of
// that size (areas without antialiasing and one-pixel lines with it, on both
// sides, as the software renderer draws them; the painter fills axis-aligned
// rectangles as rectangles, bench/painter_shapes.h). The two frames are compared
// first, which pixels are drawn and in which colours (within one pixel at
// the edges, bench/same_pixels.h): no ratio is printed unless they are the
// same picture. The ratio is figured from paired rounds, our frame and the
// painter's one right after the other, printed as painter time / our time
// (above 1: the software renderer is faster).
//
// Loading after a camera jump: the map content provider on its worker
// thread, the camera jumping between the two halves of the large demo
// city at its deepest level, timed from the request to the end of loading
// (wall clock), with the objects built per second, the resource cache's
// peak bytes and the loading thread's processor time per jump (median; on
// the caller's thread it includes the frame's share of the work); next to
// one plain pass on this thread over the same bytes
// (each tile's items, the records of each object once, their primitive and
// style records, read through the project reader), printed as a ratio of
// times (below 2 meets the goal) with the bytes each side read: the line
// says so when they differ by more than 5 %.
//
// Layer content: the objects of the same densest tile built by their project
// layers into batch sets (records, materials and streams over the loaded
// resource blocks), as one loading pass builds them (in a build scope, the
// tile's resource blocks loaded already), and deleted again, in objects per
// second, next to building the same polygons and polylines as QPainterPath
// objects from the same vertices and deleting them (above 1: the layers
// are faster; goal 2 or more). The painter side starts from primitive
// records read beforehand, strokes a bold line's centre line into the band
// the map fills (its width, mitred joints, flat ends), as the layers build
// that band, and leaves out points, sprites and text; the line
// under the ratio says how many primitives that is. Beside it, the bytes
// the built content takes on the heap against the bytes of the records it
// was built from: object and primitive records and the vertices and
// indices they address (below 1: smaller than the records; goal 3 or less).
//
// Labels: a frame of 50 screen labels seen for the first time (each one
// rendered into its image with a two-pass halo and made a texture) against
// the same frame served from the label cache, in frames per second, printed
// as the cost ratio (below 3 is the goal: a first frame costs at most three
// cached ones). Both frames do what the map's frame does with its labels:
// clear the colour and depth buffers, ask each label batch for its label
// (made anew, or the cached one), project its point and draw its texture
// there. The halo (one spreading pass with packing and blending)
// against the toolkit's own blur of radius 1 over the same 32-bit image
// (premultiplied, as that blur takes it), in images per second, printed
// as a ratio (above 1: the halo is faster).
#include "engine/driver/image.h"
#include "engine/foundation/files.h"
#include "engine/numbers/camera_settings.h"
#include "engine/numbers/map_camera.h"
#include "engine/softrender/soft_render.h"
#include "fixtures/city_generator.h"
#include "fixtures/bitmap_font_writer.h"
#include "fixtures/city_map.h"
#include "maprender/batches.h"
#include "maprender/content_providers.h"
#include "maprender/draw_stages.h"
#include "maprender/map.h"
#include "maprender/map_file.h"
#include "maprender/render_material.h"
#include "maprender/render_resources.h"
#include "maprender/scene_node.h"
#include "maprender/layer.h"
#include "maprender/space_manager.h"
#include "maprender/vx_layer.h"
#include "maprender/text_batches.h"
#include "maprender/text_fonts.h"
#include "maprender/text_renderer.h"
#include "maprender/vx_provider.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QSemaphore>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <malloc.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <unordered_set>
#include <vector>

#include "map_tiles.h"
#include "painter_shapes.h"
#include "same_pixels.h"
#include "ratio_reporter.h"

// Heap bytes in use by what is built while counting is on (the layer
// content's size): every allocation of the program goes through here.
namespace bench_maprender_heap {
std::atomic<bool> counting{false};
std::atomic<int64_t> liveBytes{0};
} // namespace bench_maprender_heap

void* operator new(std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    if (bench_maprender_heap::counting.load(std::memory_order_relaxed))
        bench_maprender_heap::liveBytes += static_cast<int64_t>(malloc_usable_size(p));
    return p;
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void operator delete(void* p) noexcept
{
    if (p && bench_maprender_heap::counting.load(std::memory_order_relaxed))
        bench_maprender_heap::liveBytes -= static_cast<int64_t>(malloc_usable_size(p));
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    operator delete(p);
}

// The toolkit's own image blur (exported by its widgets library).
void qt_blurImage(QImage& blurImage, qreal radius, bool quality, int transposed);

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
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * f.total));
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
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * f.total));
}
BENCHMARK(BM_MemcpyOfTheSameBytes)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- one map frame

using namespace vxe::vxrender;

constexpr uint32_t kFrameWidth = 480, kFrameHeight = 800;
// The channel difference still taken as the same colour when two frames are
// compared: both sides antialias their lines, weighting a line's pixel pair
// each in its own way.
constexpr uint32_t kLineTolerance = 32;

struct DriverDeleter {
    void operator()(CSoftRender* d) const { d->drop(); }
};


using bench_map_tiles::densestTile;
using bench_map_tiles::wordAt;

struct frameFixture {
    struct object {
        int32_t layerOrder;
        CVertexMaterialBatch* batch;
    };
    // The same primitives for the painter, in scene units.
    using shape = bench_painter_shapes::shape;

    std::unique_ptr<CSoftRender, DriverDeleter> driver;
    std::unique_ptr<MapCamera> camera;
    std::unique_ptr<CDrawStageSet> stages;
    std::unique_ptr<CSceneNode> root;
    std::vector<IGraphics*> collected;
    std::vector<shape> shapes;
    QTransform toScreen;
    float box[4] = {1e30f, 1e30f, -1e30f, -1e30f};
    uint64_t triangles = 0, segments = 0, objects = 0;
    // The vertices of the objects' streams (ours transforms them all) and
    // the points of the painter's shapes.
    uint64_t streamVertices = 0, shapePoints = 0;
    // Both sides drew the same pixels (within a pixel at the edges).
    bool samePicture = false;

    frameFixture()
    {
        fixture& f = data();
        vxl::CMemoryFile* file = vxl::openMemoryFile(&f.bytes[0], static_cast<int32_t>(f.bytes.size()), stringw(u"big.vx"), false);
        CNVMMapFile map(file, nullptr);
        file->drop();
        uint32_t level = 0;
        const int64_t best = densestTile(map, level);
        const vxl::dimension2du size{kFrameWidth, kFrameHeight};
        driver.reset(makeSoftRender(&size, nullptr, nullptr, 96.0f));
        std::vector<object> built;
        if (best >= 0)
            build(map, level, best, built);
        bench_painter_shapes::markRects(shapes);

        // A camera straight above the tile, the view filled by its objects.
        const fixed x0 = fixed::fromFloat(box[0]), y0 = fixed::fromFloat(box[1]), x1 = fixed::fromFloat(box[2]),
                    y1 = fixed::fromFloat(box[3]);
        camera.reset(new MapCamera(nullptr, rect<int>(0, 0, kFrameWidth, kFrameHeight), fixed::fromInt(96), 1000,
                                   box3d<fixed>({x0, y0, fixed()}, {x1, y1, fixed::fromInt(5000)}),
                                   vector3d<fixed>(fixed::fromFloat((box[0] + box[2]) / 2), fixed::fromFloat((box[1] + box[3]) / 2),
                                                   fixed::fromInt(1000))));
        // Untilted at the tile's height, as the map's camera limit switched
        // off places it: the view looks straight down, the picture the
        // painter draws through a plain transform of the ground rectangle.
        fixed& slopeStart = CameraSettings::instance().SlopeStartScale;
        const fixed saved = slopeStart;
        slopeStart = fixed::fromInt(-1);
        camera->showRect(rect<fixed>(x0, y0, x1, y1), true);
        slopeStart = saved;
        stages.reset(new CDrawStageSet(driver.get(), camera.get(), nullptr));
        root.reset(new CSceneNode(stages.get(), nullptr));
        std::map<int32_t, CSceneNode*> groups;
        for (const object& o : built) {
            CSceneNode*& g = groups[o.layerOrder];
            if (!g)
                g = new CSceneNode(root.get(), o.layerOrder, nullptr);
            new CSceneNode(o.batch, g, nullptr, nullptr);
        }
        root->attach();

        // What a frame collects, for the sort and draw parts alone.
        driver->beginFrame(true, true, SColor32(0xFFFFFFFFu), nullptr, nullptr);
        stages->renderFrame(0, false);
        driver->endFrame();

        // The painter's view: the ground rectangle onto the frame as the
        // camera's view of the frame maps it (its corners where the camera
        // puts them, either way up).
        const rect<fixed>& g = camera->view->groundArea.bounds;
        int32_t sx0 = 0, sy0 = 0, sx1 = 0, sy1 = 0;
        camera->view->transformPoint(sx0, sy0, vector3d<fixed>(g.minX, g.minY, fixed()));
        camera->view->transformPoint(sx1, sy1, vector3d<fixed>(g.maxX, g.maxY, fixed()));
        const double gx0 = g.minX.toFloat(), gy0 = g.minY.toFloat(), gx1 = g.maxX.toFloat(), gy1 = g.maxY.toFloat();
        toScreen = QTransform::fromTranslate(-gx0, -gy0) * QTransform::fromScale((sx1 - sx0) / (gx1 - gx0), (sy1 - sy0) / (gy1 - gy0)) *
                   QTransform::fromTranslate(sx0, sy0);
        root->collect(stages->stages(), false);
        for (IDrawStage* s : stages->stages())
            if (auto* common = dynamic_cast<CCommonStage*>(s)) {
                collected.insert(collected.end(), common->pending.begin(), common->pending.end());
                common->pending.clear();
            }
        const auto* px = static_cast<const uint32_t*>(driver->frameImage()->lockPixels());
        const bench_same_pixels::Coverage ours = bench_same_pixels::coverageOf(px, kFrameWidth, kFrameHeight, kFrameWidth, 0xFFFFFFu);
        QImage image(kFrameWidth, kFrameHeight, QImage::Format_ARGB32_Premultiplied);
        paint(image);
        const bench_same_pixels::Coverage theirs = bench_same_pixels::coverageOf(
            reinterpret_cast<const uint32_t*>(image.constBits()), kFrameWidth, kFrameHeight, image.bytesPerLine() / 4, 0xFFFFFFu);
        // Areas are filled flat on both sides; lines are antialiased on
        // both, each side weighting a line's pixel pair in its own way: a
        // channel within 32 of 255 counts as the same colour.
        const bool sameColours = bench_same_pixels::sameColours(
            "map frame", "software renderer", bench_same_pixels::coloursOf(px, kFrameWidth, kFrameHeight, kFrameWidth, 0xFFFFFFu),
            "painter",
            bench_same_pixels::coloursOf(reinterpret_cast<const uint32_t*>(image.constBits()), kFrameWidth, kFrameHeight,
                                         image.bytesPerLine() / 4, 0xFFFFFFu),
            kLineTolerance);
        samePicture = bench_same_pixels::sameCoverage("map frame", "software renderer", ours, "painter", theirs) && sameColours;
        std::printf("densest tile %lld of level %u: %llu objects, %llu triangles, %llu line segments, %zu collected; "
                    "%llu vertices in the objects' streams, %llu points in the painter's shapes\n",
                    static_cast<long long>(best), level, static_cast<unsigned long long>(objects),
                    static_cast<unsigned long long>(triangles), static_cast<unsigned long long>(segments), collected.size(),
                    static_cast<unsigned long long>(streamVertices), static_cast<unsigned long long>(shapePoints));
    }

    // One frame through the stages, as the map draws it.
    void frame()
    {
        driver->beginFrame(true, true, SColor32(0xFFFFFFFFu), nullptr, nullptr);
        stages->updateRoots(false);
        stages->renderFrame(0, false);
        driver->endFrame();
    }

    void paint(QImage& image) const { bench_painter_shapes::paint(image, toScreen, shapes); }

    void build(const CNVMMapFile& map, uint32_t level, int64_t tile, std::vector<object>& built)
    {
        std::map<int32_t, std::vector<uint8_t>> blocks;
        auto block = [&](int32_t index) -> const std::vector<uint8_t>& {
            auto it = blocks.find(index);
            if (it == blocks.end()) {
                it = blocks.emplace(index, std::vector<uint8_t>()).first;
                if (index >= 0)
                    map.readResourceBlock(static_cast<uint32_t>(index), it->second);
            }
            return it->second;
        };
        std::map<uint32_t, CMaterial*> materials;
        std::vector<SMapTileItem> items;
        std::vector<SMapObjectRecord> records;
        map.readTile(level, tile, items);
        for (const SMapTileItem& it : items) {
            const SMapLayerDescriptor& layer = map.layer(it.layer);
            CMaterial*& material = materials[it.layer];
            if (!material) {
                material = new CMaterial(it.layer, 0, 0);
                const uint32_t grey = 0x40u + (it.layer * 37u) % 0x90u;
                material->colours.fill(1, 0xFF000000u | grey << 16 | (grey / 2 + 0x40u) << 8 | (0xFFu - grey));
                material->grab();
            }
            if (!map.readObjects(it, records))
                continue;
            for (const SMapObjectRecord& r : records) {
                std::vector<SMapPrimitive> prims;
                if (!map.readPrimitives(layer, r.firstPrimitive, r.primitiveCount, prims))
                    continue;
                const std::vector<uint8_t>& vb = block(r.vertexResource);
                if (r.vertexCount == 0 || (uint64_t(r.firstVertex) + r.vertexCount) * 8 > vb.size())
                    continue;
                std::vector<uint32_t> indices;
                std::vector<SPrimitiveRun> runs;
                for (const SMapPrimitive& p : prims) {
                    const uint32_t kind = p.type & 15u;
                    if (kind != 1 && kind != 5)
                        continue; // points and texts are not part of this frame
                    const std::vector<uint8_t>& ib = block(p.indexResource);
                    QPolygonF poly;
                    std::vector<uint32_t> run;
                    for (uint32_t k = 0; k < p.indexCount; ++k) {
                        const uint32_t v = wordAt(ib, (uint64_t(p.firstIndex) + k) * 4);
                        if (v >= r.vertexCount)
                            break;
                        run.push_back(v);
                        float xy[2];
                        std::memcpy(xy, vb.data() + (uint64_t(r.firstVertex) + v) * 8, 8);
                        poly << QPointF(xy[0], xy[1]);
                    }
                    if (run.size() != p.indexCount || p.indexCount < (kind == 5 ? 3u : 2u))
                        continue;
                    runs.push_back(SPrimitiveRun{static_cast<int32_t>(p.type), static_cast<uint32_t>(indices.size()), p.indexCount});
                    indices.insert(indices.end(), run.begin(), run.end());
                    if (kind == 5)
                        triangles += p.indexCount - 2;
                    else
                        segments += p.indexCount - 1;
                    shapePoints += static_cast<uint64_t>(poly.size());
                    shapes.push_back({poly, kind == 5, QColor::fromRgba(material->colours.data[0])});
                }
                if (runs.empty())
                    continue;
                auto* runArray = new SPrimitiveRun[runs.size()];
                std::copy(runs.begin(), runs.end(), runArray);
                auto* batch = new CVertexMaterialBatch(r.id, runArray, static_cast<int32_t>(runs.size()), material);
                uint8_t* bytes = new uint8_t[size_t(r.vertexCount) * 8];
                for (uint32_t v = 0; v < r.vertexCount; ++v)
                    for (int k = 0; k < 2; ++k) {
                        float c;
                        std::memcpy(&c, vb.data() + (uint64_t(r.firstVertex) + v) * 8 + 4 * k, 4);
                        const int32_t w = static_cast<int32_t>(c * 65536.0f);
                        std::memcpy(bytes + v * 8 + 4 * k, &w, 4);
                        box[k] = std::min(box[k], c);
                        box[k + 2] = std::max(box[k + 2], c);
                    }
                batch->vertices.setData(bytes, static_cast<int32_t>(r.vertexCount), 0);
                streamVertices += r.vertexCount;
                SIndexStream source;
                source.data = indices.data();
                source.count = static_cast<int32_t>(indices.size());
                batch->indices.assign(source);
                source.data = nullptr; // borrowed
                source.count = 0;
                batch->ComputeBounds(batch->vertices);
                built.push_back({layer.order, batch});
                ++objects;
            }
        }
        for (auto& m : materials)
            m.second->drop();
    }
};

frameFixture& frame()
{
    static frameFixture f;
    return f;
}

void BM_MapFrameThroughTheStages(benchmark::State& state)
{
    frameFixture& f = frame();
    for (auto _ : state)
        f.frame();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_MapFrameThroughTheStages)->Unit(benchmark::kMillisecond);

void BM_MapFrameCollect(benchmark::State& state)
{
    frameFixture& f = frame();
    for (auto _ : state) {
        f.root->collect(f.stages->stages(), false);
        for (IDrawStage* s : f.stages->stages())
            if (auto* common = dynamic_cast<CCommonStage*>(s))
                common->pending.clear();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_MapFrameCollect)->Unit(benchmark::kMicrosecond);

void BM_MapFrameSort(benchmark::State& state)
{
    frameFixture& f = frame();
    std::vector<IGraphics*> list;
    for (auto _ : state) {
        list = f.collected;
        sortFarthestFirst(list);
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_MapFrameSort)->Unit(benchmark::kMicrosecond);

void BM_MapFrameDraw(benchmark::State& state)
{
    frameFixture& f = frame();
    auto* stage = static_cast<CCommonStage*>(f.stages->stage(0));
    f.driver->beginFrame(true, true, SColor32(0xFFFFFFFFu), nullptr, nullptr);
    f.stages->renderFrame(0, false); // the camera's transform
    for (auto _ : state) {
        stage->pending = f.collected;
        stage->draw(f.camera.get(), *f.driver, false);
    }
    f.driver->endFrame();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_MapFrameDraw)->Unit(benchmark::kMillisecond);

void BM_PainterFrame(benchmark::State& state)
{
    frameFixture& f = frame();
    QImage image(kFrameWidth, kFrameHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        f.paint(image);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PainterFrame)->Unit(benchmark::kMillisecond);

// The map frame on both sides in paired rounds: each round draws our frame
// and then the painter's, each drawing timed (thread CPU time) after an
// untimed one of the same, so that a machine whose speed drifts during the
// run moves both sides of a pair alike. The figures are the medians of the
// rounds' times and of the rounds' ratios (painter time / our time).
struct pairedFrames {
    size_t rounds = 0;
    double ours = 0, painter = 0, ratio = 0;
};

pairedFrames pairedFrameRounds(size_t rounds)
{
    frameFixture& f = frame();
    QImage image(kFrameWidth, kFrameHeight, QImage::Format_ARGB32_Premultiplied);
    auto timed = [](auto&& draw) {
        const double start = kelo_bench::threadCpuMs();
        draw();
        return kelo_bench::threadCpuMs() - start;
    };
    std::vector<double> ours, painter, ratios;
    for (size_t r = 0; r < rounds; ++r) {
        f.frame();
        const double o = timed([&] { f.frame(); });
        f.paint(image);
        const double p = timed([&] { f.paint(image); });
        ours.push_back(o);
        painter.push_back(p);
        if (o > 0)
            ratios.push_back(p / o);
    }
    return {rounds, kelo_bench::medianOf(ours), kelo_bench::medianOf(painter), kelo_bench::medianOf(ratios)};
}

// ---------------------------------------------------------------- loading after a camera jump

// The worker thread with a yield that gives nothing up: beside the real
// one (which gives way only to a thread waiting for a spin flag) it shows
// what the loading's yield after every item costs.
struct NoYieldThread : IThread {
    NoYieldThread() : inner(new CVxeThread()) {}
    ~NoYieldThread() override { inner->drop(); }
    bool IsBusy() const override { return inner->IsBusy(); }
    bool RequestNotify() override { return inner->RequestNotify(); }
    bool PostJob(ThreadJobFunction f, void* a) override { return inner->PostJob(f, a); }
    void SleepMicroseconds(uint32_t us) override { inner->SleepMicroseconds(us); }
    void Terminate() override { inner->Terminate(); }
    void Yield() override {}
    void Lock(int value, int which) override { inner->Lock(value, which); }
    bool OthersWaiting() const override { return inner->OthersWaiting(); }
    CVxeThread* inner;
};

// The worker thread that lets the content lock and the processor go after
// every item, whether or not another thread waits.
struct AlwaysYieldThread : NoYieldThread {
    void Yield() override { inner->Yield(); }
    void GiveWay() override { inner->Yield(); }
    bool OthersWaiting() const override { return true; }
};

// The project reader of the jumps, counting the bytes read through it
// (seek and read, read at an offset, or taken in place from the memory
// file: the plain pass and the loads read through the same map file, so
// both take the same way).
struct CountingReader : vxl::IReadFile {
    explicit CountingReader(vxl::IReadFile* inner_) : inner(inner_) {}
    ~CountingReader() override { inner->drop(); }
    int32_t read(void* buffer, uint32_t size) override
    {
        const int32_t n = inner->read(buffer, size);
        if (n > 0)
            bytes.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
        return n;
    }
    int32_t readAt(int64_t offset, void* buffer, uint32_t size) override
    {
        const int32_t n = inner->readAt(offset, buffer, size);
        if (n > 0)
            bytes.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
        return n;
    }
    // Bytes taken in place (a memory file's) count as read.
    const void* bytesAt(int64_t offset, uint32_t size) override
    {
        const void* p = inner->bytesAt(offset, size);
        if (p)
            bytes.fetch_add(size, std::memory_order_relaxed);
        return p;
    }
    bool seek(int32_t to, bool relative) override { return inner->seek(to, relative); }
    int32_t getSize() const override { return inner->getSize(); }
    int32_t getPos() const override { return inner->getPos(); }
    const stringw& getFileName() const override { return inner->getFileName(); }
    vxl::IReadFile* inner;
    std::atomic<uint64_t> bytes{0};
};

// The two halves of the map at the deepest level: the jumps alternate.
struct jumpFixture {
    struct Done : IDynamicLoadCallback {
        void onLoadingFinished() override { done.release(); }
        void onLoadingRetry(int32_t) override { retried.release(); }
        QSemaphore done, retried;
    };

    std::unique_ptr<MapCamera> camera;
    std::unique_ptr<CSpaceManager> space;
    IThread* thread = nullptr;
    CVXProvider* provider = nullptr;
    CountingReader* file = nullptr;
    Done callback;
    struct Clock {
        static uint32_t take(void* self)
        {
            auto* c = static_cast<Clock*>(self);
            if (pthread_getcpuclockid(pthread_self(), &c->id) != 0)
                c->id = CLOCK_THREAD_CPUTIME_ID;
            c->taken.release();
            return 0;
        }
        clockid_t id = CLOCK_THREAD_CPUTIME_ID;
        QSemaphore taken;
    };
    clockid_t workerClock = CLOCK_THREAD_CPUTIME_ID;
    // The loading thread's processor time in seconds.
    double workerSeconds() const
    {
        timespec t{};
        clock_gettime(workerClock, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
    rect<fixed> halves[2];
    int next = 0;

    // where: 0 on the caller's thread, 1 on the worker thread, 2 on the
    // worker thread without its yields, 3 on the worker thread yielding
    // after every item.
    explicit jumpFixture(int where)
    {
        fixture& f = data();
        file = new CountingReader(
            vxl::openMemoryFile(&f.bytes[0], static_cast<int32_t>(f.bytes.size()), stringw(u"big.vx"), false));
        if (where == 1)
            thread = new CVxeThread();
        else if (where == 2)
            thread = new NoYieldThread();
        else if (where == 3)
            thread = new AlwaysYieldThread();
        // The clock of the thread that loads, for its processor time.
        workerClock = CLOCK_THREAD_CPUTIME_ID;
        if (thread) {
            Clock c;
            if (thread->PostJob(&Clock::take, &c))
                c.taken.acquire();
            workerClock = c.id;
        }
        {
            CNVMMapFile map(file, nullptr);
            const SNVMMapData& d = map.data();
            const fixed x0 = fixed::fromFloat(d.boxMin[0]), y0 = fixed::fromFloat(d.boxMin[1]);
            const fixed x1 = fixed::fromFloat(d.boxMax[0]), y1 = fixed::fromFloat(d.boxMax[1]);
            const fixed xm = fixed::fromFloat((d.boxMin[0] + d.boxMax[0]) / 2);
            halves[0] = rect<fixed>(x0, y0, xm, y1);
            halves[1] = rect<fixed>(xm, y0, x1, y1);
            camera = std::make_unique<MapCamera>(nullptr, rect<int>(0, 0, 480, 800), fixed::fromInt(96), 1000,
                                                 box3d<fixed>({x0, y0, fixed()}, {x1, y1, fixed::fromInt(2000)}),
                                                 vector3d<fixed>(xm, y0, fixed::fromInt(1000)));
        }
        space = std::make_unique<CSpaceManager>(nullptr, camera.get(), nullptr);
        provider = new CVXProvider(file, thread, space->map()); // the project's own layers
        space->addContentProvider(provider);
        // Height 0 chooses the deepest level.
        camera->position.z = fixed();
        camera->scale = fixed();
    }
    ~jumpFixture()
    {
        space.reset();
        if (thread)
            thread->drop();
        file->drop();
    }

    // One jump; the wall-clock seconds to the end of loading.
    double jump()
    {
        camera->view->groundArea.bounds = halves[next];
        camera->view->valid = 1;
        next ^= 1;
        QElapsedTimer t;
        t.start();
        space->providers()->startLoading(space->stageSet(), &callback, 0);
        while (!callback.done.tryAcquire(1, 1)) {
            if (callback.retried.tryAcquire()) // the last job still winding down
                space->providers()->startLoading(space->stageSet(), &callback, 0);
        }
        const double seconds = static_cast<double>(t.nsecsElapsed()) * 1e-9;
        // The frame's share of the work: new nodes hang in, released ones go.
        QElapsedTimer frame;
        frame.start();
        CThreadFlagLock content(thread, 1);
        space->map()->updateForCamera(camera.get(), false);
        space->stageSet()->updateRoots(false);
        frameSeconds = static_cast<double>(frame.nsecsElapsed()) * 1e-9;
        return seconds;
    }
    // The wall-clock seconds of the last jump's frame (outside the timed
    // load).
    double frameSeconds = 0;

    // The bytes a jump's load reads, read plainly on this thread: the
    // tiles' items, the records of each object once, their primitives and
    // their style records. The resource blocks the objects name are not
    // read: the loads keep them in their cache from jump to jump (the
    // bytes counted on both sides show whether the two read alike).
    uint64_t plainPass(int half)
    {
        const CNVMMapFile& map = *provider->mapData();
        const int32_t level = provider->chooseLevel(fixed());
        const rect<fixed>& r = halves[half];
        const float area[4] = {r.minX.toFloat(), r.minY.toFloat(), r.maxX.toFloat(), r.maxY.toFloat()};
        seenObjects.clear();
        uint64_t n = 0;
        for (const SMapTileRef& t : map.collectTiles(static_cast<uint32_t>(level), area)) {
            if (!map.readTile(static_cast<uint32_t>(level), t.index, items))
                continue;
            for (const SMapTileItem& it : items) {
                if (it.kindCode() != mapfile::kKindObjects || !seenObjects.insert(it.object).second ||
                    !map.readObjects(it, records))
                    continue;
                const SMapLayerDescriptor& layer = map.layer(static_cast<uint32_t>(it.layer));
                for (const SMapObjectRecord& record : records) {
                    if (!map.readPrimitives(layer, record.firstPrimitive, record.primitiveCount, primitives))
                        continue;
                    n += primitives.size();
                    for (const SMapPrimitive& p : primitives) {
                        if (p.style < 0)
                            continue;
                        if (p.flags & mapfile::kPrimitiveStyleSet)
                            map.readStyleSetRecord(layer, static_cast<uint32_t>(p.style), words);
                        else if (!(p.flags & mapfile::kPrimitiveProviderMaterial))
                            map.readStyleRecord(layer, static_cast<uint32_t>(p.style), words);
                    }
                }
            }
        }
        return n;
    }
    std::vector<SMapTileItem> items;
    std::vector<SMapObjectRecord> records;
    std::vector<SMapPrimitive> primitives;
    std::vector<uint32_t> words;
    std::unordered_set<uint32_t> seenObjects;
};

// Bytes read through the project reader by one jump on the worker thread
// and by one plain pass, for the printed comparison.
double jumpBytes = 0, passBytes = 0;

jumpFixture& jumps(int where = 1)
{
    if (where == 0) {
        static jumpFixture caller(0);
        return caller;
    }
    if (where == 2) {
        static jumpFixture withoutYields(2);
        return withoutYields;
    }
    if (where == 3) {
        static jumpFixture alwaysYielding(3);
        return alwaysYielding;
    }
    static jumpFixture worker(1);
    return worker;
}

void BM_LoadAfterACameraJump(benchmark::State& state)
{
    jumpFixture& f = jumps(static_cast<int>(state.range(0)));
    f.jump(); // both halves once, so that every iteration also releases
    f.jump();
    const uint64_t builtBefore = f.provider->objectsBuilt();
    const uint64_t bytesBefore = f.file->bytes.load();
    double total = 0;
    std::vector<double> worker, frames;
    for (auto _ : state) {
        const double w0 = f.workerSeconds();
        const double s = f.jump();
        // What the job does after its report counts with the next jump.
        worker.push_back(f.workerSeconds() - w0);
        frames.push_back(f.frameSeconds);
        total += s;
        state.SetIterationTime(s);
    }
    std::sort(worker.begin(), worker.end());
    state.counters["worker_cpu_ms"] = benchmark::Counter(worker.empty() ? 0 : worker[worker.size() / 2] * 1e3);
    std::sort(frames.begin(), frames.end());
    state.counters["frame_after_ms"] = benchmark::Counter(frames.empty() ? 0 : frames[frames.size() / 2] * 1e3);
    const double built = static_cast<double>(f.provider->objectsBuilt() - builtBefore);
    state.counters["objects_per_second"] = benchmark::Counter(total > 0 ? built / total : 0);
    state.counters["objects_per_jump"] = benchmark::Counter(built / static_cast<double>(state.iterations()));
    const double bytes = static_cast<double>(f.file->bytes.load() - bytesBefore) / static_cast<double>(state.iterations());
    state.counters["bytes_per_jump"] = benchmark::Counter(bytes);
    if (state.range(0) == 1)
        jumpBytes = bytes;
    state.counters["peak_cache_bytes"] = benchmark::Counter(static_cast<double>(f.provider->resources()->peakBytes()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
// 1: on the worker thread (the figure of the ratio); 0: the same loading
// on the benchmark's own thread, its CPU time beside the wall clock; 2: on
// the worker thread whose yield after every item gives nothing up; 3: on
// the worker thread giving the processor up after every item.
BENCHMARK(BM_LoadAfterACameraJump)->Arg(1)->Arg(0)->Arg(2)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PlainPassOverTheSameTiles(benchmark::State& state)
{
    jumpFixture& f = jumps();
    int half = 0;
    uint64_t n = 0;
    const uint64_t bytesBefore = f.file->bytes.load();
    for (auto _ : state) {
        n += f.plainPass(half);
        half ^= 1;
    }
    benchmark::DoNotOptimize(n);
    passBytes = static_cast<double>(f.file->bytes.load() - bytesBefore) / static_cast<double>(state.iterations());
    state.counters["bytes_per_pass"] = benchmark::Counter(passBytes);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PlainPassOverTheSameTiles)->UseRealTime()->Unit(benchmark::kMillisecond);

// The jump and the plain pass in turn, over the same half of the map, one
// pair per iteration: a pair shares the machine's state of the moment, so
// the ratio of each pair is less exposed to the load of other processes
// than two benchmarks run minutes apart. Every other pair runs the pass
// first, so that neither side always finds the bytes warm. The time
// reported is the pair's; the counters give the median jump, the median
// pass and the median of the pairs' ratios.
double pairedRatio = 0;

void BM_JumpAndPlainPassInTurn(benchmark::State& state)
{
    jumpFixture& f = jumps();
    f.jump(); // both halves once, as the jump's own benchmark starts
    f.jump();
    std::vector<double> jumps, passes, ratios;
    uint64_t n = 0;
    bool passFirst = true;
    for (auto _ : state) {
        const int half = f.next;
        QElapsedTimer t;
        double pass = 0, jump = 0;
        if (passFirst) {
            t.start();
            n += f.plainPass(half);
            pass = static_cast<double>(t.nsecsElapsed()) * 1e-9;
            jump = f.jump();
        } else {
            jump = f.jump();
            t.start();
            n += f.plainPass(half);
            pass = static_cast<double>(t.nsecsElapsed()) * 1e-9;
        }
        passFirst = !passFirst;
        jumps.push_back(jump);
        passes.push_back(pass);
        ratios.push_back(pass > 0 ? jump / pass : 0);
        state.SetIterationTime(jump + pass);
    }
    benchmark::DoNotOptimize(n);
    const auto median = [](std::vector<double>& v) {
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["jump_ms"] = benchmark::Counter(median(jumps) * 1e3);
    state.counters["pass_ms"] = benchmark::Counter(median(passes) * 1e3);
    pairedRatio = median(ratios);
    state.counters["jump_over_pass"] = benchmark::Counter(pairedRatio);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_JumpAndPlainPassInTurn)->UseManualTime()->Unit(benchmark::kMillisecond);
//
// ---------------------------------------------------------------- layer content

struct LayerHost : IVXLayerHost {
    CVXLayer* getLayer(int32_t index) override
    {
        auto it = layers.find(index);
        return it == layers.end() ? nullptr : it->second;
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
    std::map<int32_t, CVXLayer*> layers;
};

struct layerFixture {
    struct object {
        CVXLayer* layer;
        SMapObjectRecord record;
        std::vector<SMapPrimitive> primitives; // for the painter side
    };

    vxl::CMemoryFile* file = nullptr;
    std::unique_ptr<CNVMMapFile> map;
    std::unique_ptr<CResourceCache> cache;
    // The layers tell the host as the map deletes them: the host goes last.
    CCommonProvider common;
    LayerHost host;
    std::unique_ptr<MapCamera> camera;
    std::unique_ptr<CDrawStageSet> stages;
    std::unique_ptr<CSceneNode> root;
    std::unique_ptr<CMap> layerMap;
    std::vector<object> objects;
    std::vector<CVXResource*> held; // loaded once, as a loading pass finds them
    std::map<int32_t, std::vector<uint8_t>> blocks;
    uint64_t recordBytes = 0;
    int64_t contentBytes = 0;
    // Primitives of the tile, and those the painter side makes paths of.
    size_t primitives = 0, pathPrimitives = 0, boldPrimitives = 0;

    // Areas (kinds 4 to 9) and lines (strips, loops and bold lines) become
    // subpaths; points, sprites and text do not.
    static bool pathPrimitive(const SMapPrimitive& p)
    {
        const uint32_t kind = p.type & 15u;
        return (kind >= 4 && kind <= 9) || p.type == 1 || p.type == 2 || p.type == 0x21;
    }

    layerFixture()
    {
        fixture& f = data();
        file = vxl::openMemoryFile(&f.bytes[0], static_cast<int32_t>(f.bytes.size()), stringw(u"big.vx"), false);
        map.reset(new CNVMMapFile(file, nullptr));
        cache.reset(new CResourceCache(map.get()));
        camera.reset(new MapCamera(
            nullptr, rect<int>(0, 0, kFrameWidth, kFrameHeight), fixed::fromInt(96), 1000,
            box3d<fixed>({fixed(), fixed(), fixed()}, {fixed::fromInt(100), fixed::fromInt(100), fixed::fromInt(5000)}),
            vector3d<fixed>(fixed::fromInt(50), fixed::fromInt(50), fixed::fromInt(1000))));
        stages.reset(new CDrawStageSet(nullptr, camera.get(), nullptr));
        root.reset(new CSceneNode(stages.get(), nullptr));
        layerMap.reset(new CMap(stages.get()));
        for (uint32_t i = 0; i < map->layerCount(); ++i)
            host.layers[static_cast<int32_t>(i)] =
                new CVXLayer(map.get(), cache.get(), i, layerMap.get(), map->layer(i), &common, &host);

        uint32_t level = 0;
        const int64_t tile = densestTile(*map, level);
        std::vector<SMapTileItem> items;
        std::vector<SMapObjectRecord> records;
        if (tile >= 0)
            map->readTile(level, tile, items);
        const uint32_t objectSize = map->headerWord(mapfile::H_OBJECT_RECORD_SIZE);
        const uint32_t primitiveSize = map->headerWord(mapfile::H_PRIMITIVE_RECORD_SIZE);
        auto hold = [&](int32_t index) {
            if (index < 0 || blocks.count(index))
                return;
            map->readResourceBlock(static_cast<uint32_t>(index), blocks[index]);
            if (CVXResource* r = cache->getResource(index))
                held.push_back(r);
        };
        for (const SMapTileItem& it : items) {
            if (!map->readObjects(it, records))
                continue;
            for (const SMapObjectRecord& r : records) {
                object o{host.layers[it.layer], r, {}};
                map->readPrimitives(map->layer(it.layer), r.firstPrimitive, r.primitiveCount, o.primitives);
                hold(r.vertexResource);
                hold(r.textResource);
                recordBytes += objectSize + uint64_t(o.primitives.size()) * primitiveSize + uint64_t(r.vertexCount) * 8;
                for (const SMapPrimitive& p : o.primitives) {
                    hold(p.indexResource);
                    recordBytes += uint64_t(p.indexCount) * 4;
                    ++primitives;
                    if (pathPrimitive(p))
                        ++pathPrimitives;
                    if (p.type == 0x21)
                        ++boldPrimitives;
                }
                objects.push_back(std::move(o));
            }
        }
        // The content of the tile as it stays in memory once built.
        std::vector<IGraphics*> built;
        built.reserve(objects.size());
        // Built as a loading pass builds; what the pass itself kept (its
        // look-ups and read-ahead records) went with it. The chunks that
        // earlier content left for reuse go first, so that the content's
        // own chunks are counted whatever ran before in this process.
        CGraphicsChunk::releaseKept();
        bench_maprender_heap::liveBytes = 0;
        bench_maprender_heap::counting = true;
        {
            CLayerBuildScope pass;
            for (const object& o : objects)
                built.push_back(o.layer->buildGraphic(o.record, nullptr, true));
        }
        bench_maprender_heap::counting = false;
        contentBytes = bench_maprender_heap::liveBytes.load();
        for (IGraphics* g : built)
            delete g;
        std::printf("layer content of the densest tile: %zu objects, records %llu bytes, content %lld bytes\n",
                    objects.size(), static_cast<unsigned long long>(recordBytes), static_cast<long long>(contentBytes));
    }
};

layerFixture& layers()
{
    static layerFixture f;
    return f;
}

void BM_LayerContentOfTheDensestTile(benchmark::State& state)
{
    layerFixture& f = layers();
    std::vector<IGraphics*> built;
    built.reserve(f.objects.size());
    for (auto _ : state) {
        {
            // One loading pass over the tile.
            CLayerBuildScope pass;
            for (const layerFixture::object& o : f.objects)
                built.push_back(o.layer->buildGraphic(o.record, nullptr, true));
        }
        for (IGraphics* g : built)
            delete g;
        built.clear();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * f.objects.size()));
    state.counters["content_bytes"] = static_cast<double>(f.contentBytes);
    state.counters["record_bytes"] = static_cast<double>(f.recordBytes);
}
BENCHMARK(BM_LayerContentOfTheDensestTile)->Unit(benchmark::kMicrosecond);

void BM_PainterPathsOfTheDensestTile(benchmark::State& state)
{
    layerFixture& f = layers();
    std::vector<QPainterPath> built;
    built.reserve(f.objects.size());
    for (auto _ : state) {
        for (const layerFixture::object& o : f.objects) {
            const std::vector<uint8_t>& vb = f.blocks[o.record.vertexResource];
            QPainterPath path;
            for (const SMapPrimitive& p : o.primitives) {
                if (!layerFixture::pathPrimitive(p))
                    continue;
                const uint32_t kind = p.type & 15u;
                const bool area = kind >= 4 && kind <= 9;
                const bool bold = p.type == 0x21;
                // A bold line is built as the band the map fills: its
                // centre line stroked at the primitive's width, with
                // mitred joints like the band's.
                QPainterPath centre;
                QPainterPath& into = bold ? centre : path;
                const std::vector<uint8_t>& ib = f.blocks[p.indexResource];
                for (uint32_t k = 0; k < p.indexCount; ++k) {
                    const uint32_t v = wordAt(ib, (uint64_t(p.firstIndex) + k) * 4);
                    const uint64_t at = (uint64_t(o.record.firstVertex) + v) * 8;
                    if (v >= o.record.vertexCount || at + 8 > vb.size())
                        break;
                    float xy[2];
                    std::memcpy(xy, vb.data() + at, 8);
                    if (k == 0)
                        into.moveTo(xy[0], xy[1]);
                    else
                        into.lineTo(xy[0], xy[1]);
                }
                if (area || p.type == 2)
                    path.closeSubpath();
                if (bold) {
                    QPainterPathStroker stroker;
                    stroker.setWidth(double(p.value) / 65536.0);
                    stroker.setCapStyle(Qt::FlatCap);
                    stroker.setJoinStyle(Qt::MiterJoin);
                    path.addPath(stroker.createStroke(centre));
                }
            }
            built.push_back(std::move(path));
        }
        built.clear();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * f.objects.size()));
}
BENCHMARK(BM_PainterPathsOfTheDensestTile)->Unit(benchmark::kMicrosecond);
// ---------------------------------------------------------------- labels

struct labelFixture {
    static constexpr int kLabels = 50;
    std::unique_ptr<CSoftRender, DriverDeleter> driver;
    std::unique_ptr<MapCamera> camera;
    std::unique_ptr<CDrawStageSet> stages;
    CSoftTexture* texture = nullptr;
    CFontMaterial* material = nullptr;
    std::unique_ptr<CTextureFont> font;
    SVertexStream points;
    std::vector<std::unique_ptr<CScreenTextBatch>> labels;

    labelFixture()
    {
        const vxl::dimension2du size{kFrameWidth, kFrameHeight};
        driver.reset(makeSoftRender(&size, nullptr, nullptr, 96.0f));
        driver->setTextRenderer(new CTextRenderer);
        camera = std::make_unique<MapCamera>(nullptr, rect<int>(0, 0, kFrameWidth, kFrameHeight), fixed::fromInt(96), 1000,
                                             box3d<fixed>({fixed(), fixed(), fixed()},
                                                          {fixed::fromInt(10000), fixed::fromInt(10000), fixed::fromInt(2000)}),
                                             vector3d<fixed>(fixed::fromInt(5000), fixed::fromInt(5000), fixed::fromInt(1000)));
        stages = std::make_unique<CDrawStageSet>(driver.get(), camera.get(), nullptr);
        // A grid font of 9 x 14 cells over opaque white cells.
        const std::u16string letters = u"abcdefghijklmnopqrstuvwxyz";
        const fixtures::bitmapfont::Font f = fixtures::bitmapfont::gridFont(letters, 9, 14, "grid.png");
        vxr::CImage* image = new vxr::CImage(vxr::PF_A8R8G8B8, vxl::dimension2du{16 * 9, 2 * 14});
        for (const auto& c : f.chars)
            for (int32_t y = c.y; y < c.y + c.height; ++y)
                for (int32_t x = c.x; x < c.x + c.width; ++x)
                    image->setPixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y), SColor32(0xFFFFFFFFu));
        texture = new CSoftTexture(image, stringw(u"grid.png"), 0, vxr::PF_A8R8G8B8);
        image->drop();
        material = new CFontMaterial(1, 1, 0);
        material->grab();
        material->colours.fill(1, 0xFF203040u);
        STextureEntry entry(0, texture, 0, 0);
        material->textures.setEntries(&entry, 1);
        const std::string descriptor = fixtures::bitmapfont::descriptor(f);
        vxl::CMemoryFile* file = vxl::openMemoryFile(const_cast<char*>(descriptor.data()), static_cast<int32_t>(descriptor.size()),
                                                     stringw(u"grid.fnt"), false);
        font = std::make_unique<CTextureFont>(file, material);
        file->drop();
        material->font = reinterpret_cast<uintptr_t>(font.get());
        // 50 labels of 10 to 20 letters, each at its own point on the screen.
        std::vector<int32_t> words;
        for (int i = 0; i < kLabels; ++i) {
            words.push_back((4900 + (i % 10) * 20) << 16);
            words.push_back((4900 + (i / 10) * 40) << 16);
        }
        uint8_t* bytes = new uint8_t[words.size() * 4];
        std::memcpy(bytes, words.data(), words.size() * 4);
        points.setData(bytes, kLabels, 0);
        for (int i = 0; i < kLabels; ++i) {
            SPrimitiveRun* run = new SPrimitiveRun[1]{SPrimitiveRun{0, static_cast<uint32_t>(i), 1}};
            auto b = std::make_unique<CScreenTextBatch>(static_cast<uint32_t>(i), run, 1, material);
            for (int k = 0; k < 10 + i % 11; ++k)
                b->text.text.push_back(letters[static_cast<size_t>((i * 7 + k * 3) % 26)]);
            b->updateVisibility(stages.get(), nullptr);
            labels.push_back(std::move(b));
        }
    }
    ~labelFixture()
    {
        labels.clear();
        font.reset();
        material->drop();
        texture->drop();
    }
    void frame()
    {
        driver->beginFrame(true, true, SColor32(0xFFF4F0E8u));
        driver->setVertexStream(&points);
        for (auto& b : labels)
            b->draw(*driver);
        driver->endFrame();
    }
};

labelFixture& labelData()
{
    static labelFixture f;
    return f;
}

void BM_LabelFrameNewLabels(benchmark::State& state)
{
    labelFixture& f = labelData();
    for (auto _ : state) {
        // The last frame's labels go (their textures are freed here too).
        for (auto& b : f.labels)
            b->cached.reset();
        f.frame();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_LabelFrameNewLabels)->Unit(benchmark::kMicrosecond);

void BM_LabelFrameCacheHits(benchmark::State& state)
{
    labelFixture& f = labelData();
    f.frame();
    for (auto _ : state)
        f.frame();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_LabelFrameCacheHits)->Unit(benchmark::kMicrosecond);

// The whole map frame of the densest tile with the 50 labels over it.
void mapFrameWithLabels(frameFixture& m, labelFixture& f)
{
    m.driver->beginFrame(true, true, SColor32(0xFFFFFFFFu), nullptr, nullptr);
    m.stages->updateRoots(false);
    m.stages->renderFrame(0, false);
    m.driver->setVertexStream(&f.points);
    for (auto& b : f.labels)
        b->draw(*m.driver);
    m.driver->endFrame();
}

void BM_MapFrameWithNewLabels(benchmark::State& state)
{
    frameFixture& m = frame();
    labelFixture& f = labelData();
    if (!m.driver->getTextRenderer())
        m.driver->setTextRenderer(new CTextRenderer);
    for (auto _ : state) {
        for (auto& b : f.labels)
            b->cached.reset();
        mapFrameWithLabels(m, f);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_MapFrameWithNewLabels)->Unit(benchmark::kMillisecond);

void BM_MapFrameWithCachedLabels(benchmark::State& state)
{
    frameFixture& m = frame();
    labelFixture& f = labelData();
    if (!m.driver->getTextRenderer())
        m.driver->setTextRenderer(new CTextRenderer);
    mapFrameWithLabels(m, f);
    for (auto _ : state)
        mapFrameWithLabels(m, f);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_MapFrameWithCachedLabels)->Unit(benchmark::kMillisecond);

// A label image of 200 x 24 pixels: letter-like strokes of full and partial
// coverage over transparent white, as the label renderer makes them.
std::vector<uint32_t> labelImage(int32_t w, int32_t h)
{
    std::vector<uint32_t> p(static_cast<size_t>(w) * static_cast<size_t>(h), 0x00FFFFFFu);
    for (int32_t y = 3; y < h - 3; ++y)
        for (int32_t x = 3; x < w - 3; ++x) {
            const int32_t cell = x % 12;
            if (cell == 2 || cell == 3 || cell == 8 || (y == 4 + (x / 12) % 12 && cell < 10))
                p[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = cell == 3 ? 0x80202020u : 0xFF202020u;
        }
    return p;
}

constexpr int32_t kHaloWidth = 200, kHaloHeight = 24;

void BM_LabelHaloOnePass(benchmark::State& state)
{
    const std::vector<uint32_t> source = labelImage(kHaloWidth, kHaloHeight);
    std::vector<uint32_t> image = source;
    const SHaloPlane d = SHaloPlane::forImage(kHaloWidth, kHaloHeight);
    std::vector<uint32_t> planes(2 * static_cast<size_t>(d.planeWords()));
    for (auto _ : state) {
        CTextRenderer::drawHalo(d, image.data(), 1, 0xFFFFFFu, planes.data(), planes.data() + d.planeWords());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_LabelHaloOnePass)->Unit(benchmark::kMicrosecond);

void BM_QtBlurImage(benchmark::State& state)
{
    const std::vector<uint32_t> source = labelImage(kHaloWidth, kHaloHeight);
    // The toolkit's own blur works on premultiplied pixels: the image is
    // made so once, outside the timed passes.
    QImage image(kHaloWidth, kHaloHeight, QImage::Format_ARGB32);
    for (int y = 0; y < kHaloHeight; ++y)
        std::memcpy(image.scanLine(y), &source[static_cast<size_t>(y) * kHaloWidth], kHaloWidth * 4);
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        qt_blurImage(image, 1.0, false, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_QtBlurImage)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Kept per benchmark: items per second (bytes of the map project, or frames).
    kelo_bench::RatioReporter reporter("items_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const double ratio = reporter.ratio("BM_OpenAndReadEveryTileOfALevel", "BM_MemcpyOfTheSameBytes"); ratio > 0)
        std::printf("Map project reading relative to memcpy of the same bytes (same run): %.3f\n", ratio);
    if (const double ratio = reporter.ratio("BM_MapFrameThroughTheStages", "BM_PainterFrame"); ratio > 0) {
        if (frame().samePicture) {
            const pairedFrames paired = pairedFrameRounds(300);
            std::printf("Map frame through the stages relative to the raster painter, both drawing the densest tile's "
                        "triangles and lines flat onto 480 x 800, the same pixels in the same colours (medians of %zu "
                        "paired rounds, thread CPU time: software renderer %.3f ms, painter %.3f ms; painter time / our "
                        "time, above 1: ours is faster, goal 1.5): %.3f of the medians, %.3f median of the rounds' "
                        "ratios\n",
                        paired.rounds, paired.ours, paired.painter, paired.painter / paired.ours, paired.ratio);
            std::printf("  (the same from the two benchmarks above, run one after the other, frames per second, above 1 "
                        "is faster: %.3f)\n",
                        ratio);
        } else
            std::printf("Map frame through the stages: no ratio, the two sides did not draw the same picture\n");
    }
    if (const double ratio = reporter.ratio("BM_PlainPassOverTheSameTiles/real_time", "BM_LoadAfterACameraJump/1/manual_time"); ratio > 0)
        std::printf("Loading after a camera jump relative to one plain pass over the same tiles' bytes (wall-clock time, "
                    "below 2 meets the goal): %.3f (bytes read: %.0f per jump, %.0f per pass%s)\n",
                    ratio, jumpBytes, passBytes,
                    passBytes > 0 && std::abs(jumpBytes / passBytes - 1) > 0.05 ? "; NOT the same bytes" : "");
    if (pairedRatio > 0)
        std::printf("The same, jump and pass in turn over the same half (median of the pairs' ratios, below 2 meets the goal): "
                    "%.3f\n",
                    pairedRatio);
    if (const double ratio = reporter.ratio("BM_PlainPassOverTheSameTiles/real_time", "BM_LoadAfterACameraJump/2/manual_time"); ratio > 0)
        std::printf("The same on a worker thread whose yield after every item gives nothing up (wall-clock time): %.3f\n", ratio);
    if (const double ratio = reporter.ratio("BM_PlainPassOverTheSameTiles/real_time", "BM_LoadAfterACameraJump/3/manual_time"); ratio > 0)
        std::printf("The same on a worker thread giving the processor up after every item (wall-clock time): %.3f\n", ratio);
    if (const double ratio = reporter.ratio("BM_PlainPassOverTheSameTiles/real_time", "BM_LoadAfterACameraJump/0/manual_time"); ratio > 0)
        std::printf("The same on the caller's thread, no yields or locks (wall-clock time): %.3f\n", ratio);
    if (const double ratio = reporter.ratio("BM_LayerContentOfTheDensestTile", "BM_PainterPathsOfTheDensestTile");
        ratio > 0)
    {
        const layerFixture& f = layers();
        std::printf(
            "Layer content relative to QPainterPath building of the same objects (objects per second, above 1 is "
            "faster, goal 2 or more): %.3f\n",
            ratio);
        std::printf("  (%zu of the paths are bold lines, stroked into their bands on the QPainterPath side)\n",
                    f.boldPrimitives);
        if (f.pathPrimitives != f.primitives)
            std::printf("  (the QPainterPath side makes paths of %zu of the tile's %zu primitives: the layers also build "
                        "the other %zu, points, sprites and text, and read the primitive records from the project)\n",
                        f.pathPrimitives, f.primitives, f.primitives - f.pathPrimitives);
    }
    if (reporter.figure("BM_LayerContentOfTheDensestTile") > 0) {
        const layerFixture& f = layers();
        if (f.recordBytes > 0)
            std::printf("Layer content bytes relative to its record bytes (below 1 is smaller, goal 3 or less): %.3f\n",
                        double(f.contentBytes) / double(f.recordBytes));
    }
    if (const double ratio = reporter.ratio("BM_LabelFrameCacheHits", "BM_LabelFrameNewLabels"); ratio > 0)
        std::printf("A frame of 50 new labels relative to a frame of cached labels, labels only (cost, below 3 is the goal): %.3f\n",
                    ratio);
    if (const double ratio = reporter.ratio("BM_MapFrameWithCachedLabels", "BM_MapFrameWithNewLabels"); ratio > 0)
        std::printf("The densest tile's map frame with 50 new labels relative to the same frame with cached labels (cost): %.3f\n",
                    ratio);
    if (const double ratio = reporter.ratio("BM_LabelHaloOnePass", "BM_QtBlurImage"); ratio > 0)
        std::printf("Label halo of width 1 (levels packed, spread once, blended) relative to the toolkit's own blur of "
                    "radius 1 over the same 200 x 24 image (images per second, above 1 is faster): %.3f\n",
                    ratio);
    benchmark::Shutdown();
    return 0;
}
