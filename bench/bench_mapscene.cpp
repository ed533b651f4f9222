// One map frame as scene nodes: the lines and areas of the large demo
// city's densest tile (the tile of any level with the most objects) held as
// graphics nodes of one layer under a map node, prepared and drawn through
// the scene manager and the software driver at 480 x 800, next to
//  - the same objects as batches of the map renderer's scene tree drawn
//    through its thirteen stages by the same software renderer (the frame
//    path), and
//  - the raster painter drawing the same triangles and lines on a QImage
//    of that size (bench/painter_shapes.h: areas without antialiasing,
//    lines with it, as the software renderer draws them; axis-aligned
//    rectangles filled as rectangles, the painter's cheapest way to the
//    same pixels).
// The frames are compared first, which pixels are drawn and in which colours
// (bench/same_pixels.h): no ratio is printed for two sides that did not draw
// the same picture. The figures come from paired rounds, the three sides
// drawn one right after another in each round, and each ratio reads the
// other side's time over ours (above 1: ours is faster; goals 0.8 or more
// for the scene nodes against the frame path, 1.2 or more against the
// painter).
#include "engine/driver/image.h"
#include "engine/foundation/files.h"
#include "engine/numbers/camera_settings.h"
#include "engine/numbers/map_camera.h"
#include "engine/scene/camera_node.h"
#include "engine/scene/scene.h"
#include "engine/softrender/soft_render.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "maprender/batches.h"
#include "maprender/draw_stages.h"
#include "maprender/map_file.h"
#include "maprender/render_material.h"
#include "maprender/scene_node.h"
#include "mapscene/vxs_makers.h"
#include "mapscene/vxs_nodes.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "map_tiles.h"
#include "painter_shapes.h"
#include "same_pixels.h"
#include "ratio_reporter.h"

namespace {

using namespace vxe;
using namespace vxe::vxrender;

constexpr uint32_t kFrameWidth = 480, kFrameHeight = 800;


using bench_map_tiles::densestTile;
using bench_map_tiles::wordAt;

// The objects of the tile: 16.16 vertices (x, y, 0) and runs of indices.
struct object {
    int32_t layer;
    int32_t order;
    uint32_t colour;
    std::vector<int32_t> vertices;
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> runs; // kind, indices
};

struct fixture {
    std::vector<object> objects;
    float box[4] = {1e30f, 1e30f, -1e30f, -1e30f};
    uint64_t triangles = 0, segments = 0;

    fixture()
    {
        using namespace fixtures::city;
        const description d = read_description(demo_description_path());
        std::string bytes = city_map_file(generate(d, generator_options::large()));
        vxl::CMemoryFile* file = vxl::openMemoryFile(&bytes[0], static_cast<int32_t>(bytes.size()), stringw(u"big.vx"), false);
        {
            CNVMMapFile map(file, nullptr);
            uint32_t level = 0;
            const int64_t tile = densestTile(map, level);
            if (tile >= 0)
                read(map, level, tile);
        }
        file->drop();
        std::printf("densest tile: %zu objects, %llu triangles, %llu line segments\n", objects.size(),
                    static_cast<unsigned long long>(triangles), static_cast<unsigned long long>(segments));
    }

    void read(const CNVMMapFile& map, uint32_t level, int64_t tile)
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
        std::vector<SMapTileItem> items;
        std::vector<SMapObjectRecord> records;
        map.readTile(level, tile, items);
        for (const SMapTileItem& it : items) {
            const SMapLayerDescriptor& layer = map.layer(it.layer);
            const uint32_t grey = 0x40u + (static_cast<uint32_t>(it.layer) * 37u) % 0x90u;
            const uint32_t colour = 0xFF000000u | grey << 16 | (grey / 2 + 0x40u) << 8 | (0xFFu - grey);
            if (!map.readObjects(it, records))
                continue;
            for (const SMapObjectRecord& r : records) {
                std::vector<SMapPrimitive> prims;
                if (!map.readPrimitives(layer, r.firstPrimitive, r.primitiveCount, prims))
                    continue;
                const std::vector<uint8_t>& vb = block(r.vertexResource);
                if (r.vertexCount == 0 || (uint64_t(r.firstVertex) + r.vertexCount) * 8 > vb.size())
                    continue;
                object o{it.layer, layer.order, colour, {}, {}};
                for (const SMapPrimitive& p : prims) {
                    const uint32_t kind = p.type & 15u;
                    if (kind != 1 && kind != 5)
                        continue;
                    const std::vector<uint8_t>& ib = block(p.indexResource);
                    std::vector<uint32_t> run;
                    for (uint32_t k = 0; k < p.indexCount; ++k) {
                        const uint32_t v = wordAt(ib, (uint64_t(p.firstIndex) + k) * 4);
                        if (v >= r.vertexCount)
                            break;
                        run.push_back(v);
                    }
                    if (run.size() != p.indexCount || p.indexCount < (kind == 5 ? 3u : 2u))
                        continue;
                    if (kind == 5)
                        triangles += p.indexCount - 2;
                    else
                        segments += p.indexCount - 1;
                    o.runs.emplace_back(kind, std::move(run));
                }
                if (o.runs.empty())
                    continue;
                for (uint32_t v = 0; v < r.vertexCount; ++v) {
                    for (int k = 0; k < 2; ++k) {
                        float c;
                        std::memcpy(&c, vb.data() + (uint64_t(r.firstVertex) + v) * 8 + 4 * k, 4);
                        o.vertices.push_back(static_cast<int32_t>(c * 65536.0f));
                        box[k] = std::min(box[k], c);
                        box[k + 2] = std::max(box[k + 2], c);
                    }
                    o.vertices.push_back(0);
                }
                objects.push_back(std::move(o));
            }
        }
    }
};

fixture& data()
{
    static fixture f;
    return f;
}

struct DriverDeleter {
    void operator()(CSoftRender* d) const { d->drop(); }
};

bench_same_pixels::Coverage drawnPixels(const vxr::IImage* image)
{
    const auto* px = static_cast<const uint32_t*>(const_cast<vxr::IImage*>(image)->lockPixels());
    return bench_same_pixels::coverageOf(px, kFrameWidth, kFrameHeight, kFrameWidth, 0xFFFFFFu);
}

bench_same_pixels::Colours coloursOf(const vxr::IImage* image)
{
    const auto* px = static_cast<const uint32_t*>(const_cast<vxr::IImage*>(image)->lockPixels());
    return bench_same_pixels::coloursOf(px, kFrameWidth, kFrameHeight, kFrameWidth, 0xFFFFFFu);
}

// The channel difference still taken as the same colour between the software
// renderer's frame and the painter's: both antialias their lines, weighting a
// line's pixel pair each in its own way. The two software frames must match
// exactly.
constexpr uint32_t kLineTolerance = 32;

// ---------------------------------------------------------------- the scene nodes

struct sceneFixture {
    vxs::SNVMapHeader header;
    CNVSoftMapRender* driver;
    vxs::CSceneManager* manager;
    vxs::CNVMapSceneNode* map = nullptr;
    std::vector<vxs::SNVMaterial*> materials;
    bench_same_pixels::Coverage drawn;
    bench_same_pixels::Colours colours;

    sceneFixture()
    {
        fixture& f = data();
        header.frameTypes = {0};
        vxs::SNVLayerRecord r;
        r.bytes.assign(vxs::LR_MIN_SIZE, 0);
        const float hi = 1e30f;
        std::memcpy(&r.bytes[vxs::LR_MAX], &hi, 4);
        const uint32_t none = 0xFFFFFFFFu;
        std::memcpy(&r.bytes[vxs::LR_PARENT], &none, 4);
        std::memcpy(&r.bytes[vxs::LR_MATERIAL], &none, 4);
        header.layers.push_back(r);
        driver = new CNVSoftMapRender(nullptr, vxl::dimension2du{kFrameWidth, kFrameHeight}, nullptr, 96.0f);
        manager = new vxs::CSceneManager(driver, nullptr);
        vxs::installMapNodeMakers(manager);
        map = dynamic_cast<vxs::CNVMapSceneNode*>(manager->newNVMapNode(reinterpret_cast<vxs::MapWord>(&header), 0));
        vxs::CNVLayerSceneNode* layer = map->getLayer(0);
        std::map<uint32_t, vxs::SNVMaterial*> byColour;
        // Objects in layer order, as the frame path draws them.
        std::vector<const object*> sorted;
        for (const object& o : f.objects)
            sorted.push_back(&o);
        std::stable_sort(sorted.begin(), sorted.end(), [](const object* a, const object* b) { return a->order < b->order; });
        for (const object* o : sorted) {
            vxs::SNVMaterial*& m = byColour[o->colour];
            if (!m) {
                m = layer->loadMaterial(-1);
                m->DiffuseColor = SColor32(o->colour);
            }
            auto* node = dynamic_cast<vxs::INVBatchSceneNode*>(
                manager->newNVGraphicsNode(reinterpret_cast<vxs::MapWord>(&header), layer, -1, 0));
            node->setVertices(o->vertices.data(), static_cast<uint32_t>(o->vertices.size() / 3), 12, true);
            node->boxFromVertices();
            for (const auto& run : o->runs) {
                vxs::SNVBatch b;
                b.primitive = run.first;
                b.material = m;
                b.index.assign(run.second.data(), static_cast<uint32_t>(run.second.size()));
                node->appendBatch(b);
            }
        }
        // Straight above the tile's middle, the tile filling the view; the
        // map is turned over so that its y axis points up on the screen.
        map->setRelativeScale(vector3d<float>(1, -1, 1));
        const float cx = (f.box[0] + f.box[2]) / 2, cy = (f.box[1] + f.box[3]) / 2;
        vxs::ICameraSceneNode* camera = map->getCamera();
        const float halfHeight = std::max((f.box[3] - f.box[1]) / 2, (f.box[2] - f.box[0]) / 2 * kFrameHeight / kFrameWidth);
        camera->setAspect(float(kFrameWidth) / float(kFrameHeight));
        const float h = halfHeight / std::tan(camera->fieldOfView() / 2);
        camera->setRelativePosition(vector3d<float>(cx, cy, h));
        camera->setLookTarget(vector3d<float>(cx, -cy, 0));
        camera->setNearDistance(h * 0.01f);
        camera->setFarDistance(h * 4);
        frame();
        drawn = drawnPixels(driver->frameImage());
        colours = coloursOf(driver->frameImage());
    }
    ~sceneFixture()
    {
        manager->removeAllChildren();
        manager->drop();
        driver->drop();
    }
    void frame()
    {
        driver->beginFrame(true, true, SColor32(0xFFFFFFFFu));
        map->prepare(false);
        manager->renderFrame();
        map->drawMap();
        driver->endFrame();
    }
};

sceneFixture& scene()
{
    static sceneFixture f;
    return f;
}

void BM_SceneNodeFrame(benchmark::State& state)
{
    sceneFixture& f = scene();
    for (auto _ : state)
        f.frame();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SceneNodeFrame)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- the frame path

struct stageFixture {
    std::unique_ptr<CSoftRender, DriverDeleter> driver;
    std::unique_ptr<MapCamera> camera;
    std::unique_ptr<CDrawStageSet> stages;
    std::unique_ptr<CSceneNode> root;
    bench_same_pixels::Coverage drawn;
    bench_same_pixels::Colours colours;

    stageFixture()
    {
        fixture& f = data();
        const vxl::dimension2du size{kFrameWidth, kFrameHeight};
        driver.reset(makeSoftRender(&size, nullptr, nullptr, 96.0f));
        const fixed x0 = fixed::fromFloat(f.box[0]), y0 = fixed::fromFloat(f.box[1]), x1 = fixed::fromFloat(f.box[2]),
                    y1 = fixed::fromFloat(f.box[3]);
        camera.reset(new MapCamera(nullptr, rect<int>(0, 0, kFrameWidth, kFrameHeight), fixed::fromInt(96), 1000,
                                   box3d<fixed>({x0, y0, fixed()}, {x1, y1, fixed::fromInt(5000)}),
                                   vector3d<fixed>(fixed::fromFloat((f.box[0] + f.box[2]) / 2),
                                                   fixed::fromFloat((f.box[1] + f.box[3]) / 2), fixed::fromInt(1000))));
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
        std::map<uint32_t, CMaterial*> materials;
        std::map<int32_t, CSceneNode*> groups;
        for (const object& o : f.objects) {
            CMaterial*& m = materials[o.colour];
            if (!m) {
                m = new CMaterial(static_cast<uint32_t>(o.layer), 0, 0);
                m->colours.fill(1, o.colour);
                m->grab();
            }
            std::vector<SPrimitiveRun> runs;
            std::vector<uint32_t> indices;
            for (const auto& run : o.runs) {
                runs.push_back(SPrimitiveRun{static_cast<int32_t>(run.first), static_cast<uint32_t>(indices.size()),
                                             static_cast<uint32_t>(run.second.size())});
                indices.insert(indices.end(), run.second.begin(), run.second.end());
            }
            auto* runArray = new SPrimitiveRun[runs.size()];
            std::copy(runs.begin(), runs.end(), runArray);
            auto* batch = new CVertexMaterialBatch(0, runArray, static_cast<int32_t>(runs.size()), m);
            const uint32_t n = static_cast<uint32_t>(o.vertices.size() / 3);
            uint8_t* bytes = new uint8_t[size_t(n) * 8];
            for (uint32_t v = 0; v < n; ++v) {
                std::memcpy(bytes + v * 8, &o.vertices[3 * v], 4);
                std::memcpy(bytes + v * 8 + 4, &o.vertices[3 * v + 1], 4);
            }
            batch->vertices.setData(bytes, static_cast<int32_t>(n), 0);
            SIndexStream source;
            source.data = indices.data();
            source.count = static_cast<int32_t>(indices.size());
            batch->indices.assign(source);
            source.data = nullptr;
            source.count = 0;
            batch->ComputeBounds(batch->vertices);
            CSceneNode*& g = groups[o.order];
            if (!g)
                g = new CSceneNode(root.get(), o.order, nullptr);
            new CSceneNode(batch, g, nullptr, nullptr);
        }
        for (auto& m : materials)
            m.second->drop();
        root->attach();
        frame();
        drawn = drawnPixels(driver->frameImage());
        colours = coloursOf(driver->frameImage());
    }
    void frame()
    {
        driver->beginFrame(true, true, SColor32(0xFFFFFFFFu), nullptr, nullptr);
        stages->updateRoots(false);
        stages->renderFrame(0, false);
        driver->endFrame();
    }
};

stageFixture& stagesFixture()
{
    static stageFixture f;
    return f;
}

void BM_FramePathFrame(benchmark::State& state)
{
    stageFixture& f = stagesFixture();
    for (auto _ : state)
        f.frame();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FramePathFrame)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- the painter

struct painterFixture {
    using shape = bench_painter_shapes::shape;
    std::vector<shape> shapes;
    QTransform toScreen;
    bench_same_pixels::Coverage drawn;
    bench_same_pixels::Colours colours;

    painterFixture()
    {
        fixture& f = data();
        for (const object& o : f.objects)
            for (const auto& run : o.runs) {
                QPolygonF poly;
                for (uint32_t v : run.second)
                    poly << QPointF(o.vertices[3 * v] / 65536.0, o.vertices[3 * v + 1] / 65536.0);
                shapes.push_back({poly, run.first == 5, QColor::fromRgba(o.colour)});
            }
        bench_painter_shapes::markRects(shapes);
        const double w = f.box[2] - f.box[0], h = f.box[3] - f.box[1];
        // The tile fills the frame the way both of ours show it: y grows
        // down the screen.
        const double s = std::min(kFrameWidth / w, kFrameHeight / h);
        toScreen = QTransform::fromTranslate(-(f.box[0] + f.box[2]) / 2, -(f.box[1] + f.box[3]) / 2) *
                   QTransform::fromScale(s, s) * QTransform::fromTranslate(kFrameWidth / 2.0, kFrameHeight / 2.0);
        QImage image(kFrameWidth, kFrameHeight, QImage::Format_ARGB32_Premultiplied);
        paint(image);
        drawn = bench_same_pixels::coverageOf(reinterpret_cast<const uint32_t*>(image.constBits()), kFrameWidth, kFrameHeight,
                                              image.bytesPerLine() / 4, 0xFFFFFFu);
        colours = bench_same_pixels::coloursOf(reinterpret_cast<const uint32_t*>(image.constBits()), kFrameWidth,
                                               kFrameHeight, image.bytesPerLine() / 4, 0xFFFFFFu);
    }
    void paint(QImage& image) const { bench_painter_shapes::paint(image, toScreen, shapes); }
};

painterFixture& painter()
{
    static painterFixture f;
    return f;
}

void BM_PainterFrame(benchmark::State& state)
{
    painterFixture& f = painter();
    QImage image(kFrameWidth, kFrameHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        f.paint(image);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PainterFrame)->Unit(benchmark::kMillisecond);

// The three sides in paired rounds: each round draws the scene nodes' frame,
// the frame path's and the painter's, one right after another, each drawing
// timed (thread CPU time) after an untimed one of the same, so that a
// machine whose speed drifts during the run moves the sides of a round
// alike. The figures are the medians of the rounds' times, and of the
// rounds' ratios of times (the other side's time over the scene nodes').
struct pairedFrames {
    size_t rounds = 0;
    double scene = 0, stages = 0, painter = 0;
    double stagesOverScene = 0, painterOverScene = 0, painterOverStages = 0;
};

pairedFrames pairedFrameRounds(size_t rounds)
{
    sceneFixture& sc = scene();
    stageFixture& st = stagesFixture();
    painterFixture& pa = painter();
    QImage image(kFrameWidth, kFrameHeight, QImage::Format_ARGB32_Premultiplied);
    auto timed = [](auto&& draw) {
        draw();
        const double start = kelo_bench::threadCpuMs();
        draw();
        return kelo_bench::threadCpuMs() - start;
    };
    std::vector<double> times[3], ratios[3];
    for (size_t r = 0; r < rounds; ++r) {
        const double a = timed([&] { sc.frame(); });
        const double b = timed([&] { st.frame(); });
        const double c = timed([&] { pa.paint(image); });
        times[0].push_back(a);
        times[1].push_back(b);
        times[2].push_back(c);
        if (a > 0 && b > 0) {
            ratios[0].push_back(b / a);
            ratios[1].push_back(c / a);
            ratios[2].push_back(c / b);
        }
    }
    using kelo_bench::medianOf;
    return {rounds,           medianOf(times[0]),  medianOf(times[1]), medianOf(times[2]),
            medianOf(ratios[0]), medianOf(ratios[1]), medianOf(ratios[2])};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    kelo_bench::RatioReporter reporter("items_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.figure("BM_SceneNodeFrame") <= 0 || reporter.figure("BM_FramePathFrame") <= 0 ||
        reporter.figure("BM_PainterFrame") <= 0) {
        benchmark::Shutdown();
        return 0;
    }
    // A ratio is printed only for two sides that drew the same picture:
    // the same pixels in the same colours.
    using bench_same_pixels::sameColours;
    using bench_same_pixels::sameCoverage;
    const bool sceneAndStages =
        sameCoverage("scene nodes and frame path", "scene nodes", scene().drawn, "frame path", stagesFixture().drawn) &&
        sameColours("scene nodes and frame path", "scene nodes", scene().colours, "frame path", stagesFixture().colours);
    const bool sceneAndPainter =
        sameCoverage("scene nodes and painter", "scene nodes", scene().drawn, "painter", painter().drawn) &&
        sameColours("scene nodes and painter", "scene nodes", scene().colours, "painter", painter().colours, kLineTolerance);
    const bool stagesAndPainter =
        sameCoverage("frame path and painter", "frame path", stagesFixture().drawn, "painter", painter().drawn) &&
        sameColours("frame path and painter", "frame path", stagesFixture().colours, "painter", painter().colours,
                    kLineTolerance);
    const pairedFrames paired = pairedFrameRounds(300);
    std::printf("\nThe densest tile flat onto 480 x 800, medians of %zu paired rounds, thread CPU time per frame: scene "
                "nodes %.3f ms, frame path %.3f ms, painter %.3f ms (areas flat, lines antialiased on every side)\n",
                paired.rounds, paired.scene, paired.stages, paired.painter);
    if (sceneAndStages)
        std::printf("Map frame as scene nodes relative to the frame path, both through the software renderer (frame path "
                    "time / scene nodes' time, above 1: the scene nodes are faster, goal 0.8 or more): %.3f median of "
                    "the rounds' ratios (%.3f from the benchmarks above)\n",
                    paired.stagesOverScene, reporter.ratio("BM_SceneNodeFrame", "BM_FramePathFrame"));
    else
        std::printf("Map frame as scene nodes relative to the frame path: no ratio, not the same picture\n");
    if (sceneAndPainter)
        std::printf("Map frame as scene nodes relative to the raster painter drawing the same triangles and lines "
                    "(painter time / scene nodes' time, above 1: the scene nodes are faster, goal 1.2 or more): %.3f "
                    "median of the rounds' ratios (%.3f from the benchmarks above)\n",
                    paired.painterOverScene, reporter.ratio("BM_SceneNodeFrame", "BM_PainterFrame"));
    else
        std::printf("Map frame as scene nodes relative to the raster painter: no ratio, not the same picture\n");
    if (stagesAndPainter)
        std::printf("Map frame through the frame path relative to the raster painter (painter time / frame path time, "
                    "above 1: the frame path is faster): %.3f median of the rounds' ratios (%.3f from the benchmarks "
                    "above)\n",
                    paired.painterOverStages, reporter.ratio("BM_FramePathFrame", "BM_PainterFrame"));
    else
        std::printf("Map frame through the frame path relative to the raster painter: no ratio, not the same picture\n");
    benchmark::Shutdown();
    return 0;
}
