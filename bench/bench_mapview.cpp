// The map view's frame and its tap to identify, on the demo city (the small
// city the program's demo opens; KELO_BENCH_CITY names another size, as
// mkcity's --size does), through the real carto view and its scene context,
// with the software renderer behind a device of the benchmark's own. The
// demo map's house layer is given the pick flag (layer descriptor flag 0x10)
// that the demo city's layers lack, so that a tap identifies a house.
//
// Frames: at 480 x 800 and 1024 x 768, flat (the map from the height of
// scale 9000), tilted (street level, the camera at its steepest tilt),
// isometric (from the height of scale 9000), each over the densest part of
// the city's houses, and the overview (the whole city as the map opens),
// once the content provider has loaded what the view shows. A frame is what
// a repaint costs: the view's DrawFrame (begin, the
// space manager's frame and its thirteen draw stages, end). Ours is split
// into
//   clear   the frame's clear to white (beginFrame),
//   vertex  the vertex stage (transforming each vertex stream),
//   fill    rasterising the map's primitives and blitting its sprites,
//   labels  everything the label renderer draws (screen and space text),
//   other   the rest: the map's update, the stages' collection and sort.
// Next to it QPainter's raster engine draws the same content on a QImage of
// the frame's size with antialiasing off, as ours has none: every run our
// renderer rasterised, recorded once from a frame of ours as screen
// polygons, triangle paths and line lists in its colour (textured runs as
// plain fills), and every label and sprite image at the place ours blitted
// it (drawImage, alpha-blended as ours). The painter is handed the screen
// coordinates and prebuilt paths, so it does no transform and no path
// building per frame (runs that reach behind the camera are handed over cut
// at the near plane): the comparison leans towards the painter. Figures are CPU time per frame; each ratio is
// the painter's time over ours (above 1: ours is faster; goal 1.5 or more
// for every kind at both sizes).
//
// Tap to identify: the 350 ms identify delay of the view against the time
// from the view timer's tick to the picked and selected result (PickAt with
// the view's 5 mm pick diameter, which clears the old selection, casts the
// pick cone, ranks the hits and selects the best) on the house nearest the
// middle of the densest house tile, flat at 480 x 800; printed as the delay over the
// latency (above 7 meets the goal of a seventh of the delay, 50 ms).
//
// On a shared machine run it pinned and interleaved, e.g.
//   taskset -c 6 bench_mapview --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true
#include "cartography/carto_view.h"
#include "engine/driver/device.h"
#include "engine/driver/image.h"
#include "engine/foundation/files.h"
#include "engine/softrender/soft_render.h"
#include "engine/softrender/soft_texture.h"
#include "engine/softrender/vertex_shaders.h"
#include "engine/softrender/vertex_stage.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "fixtures/map_project_writer.h"
#include "maprender/map_context.h"
#include "maprender/map_file.h"
#include "maprender/space_manager.h"
#include "maprender/vx_provider.h"
#include "maprender/vxe_thread.h"
#include "mapscene/scene_context.h"
#include "testkit/demo_style_folder.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QThread>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "map_tiles.h"
#include "ratio_reporter.h"

namespace {

using namespace vxe;
using namespace vxe::vxrender;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------- the demo city

struct DemoCity {
    DemoCity()
    {
        namespace fc = fixtures::city;
        const char* size = std::getenv("KELO_BENCH_CITY");
        const auto options = fc::generator_options::named(size && *size ? size : "small");
        fixtures::mapproject::project project =
            fc::city_map_project(fc::generate(fc::read_description(fc::demo_description_path()), options ? *options : fc::generator_options::small()));
        // The demo city's layers carry no pick flag; the houses get it here,
        // so that a tap can identify them.
        for (fixtures::mapproject::layer& l : project.layers)
            if (l.code == "UMLRHOUS")
                l.flags |= 0x10;
        bytes = fixtures::mapproject::write(project);
        vxl::CMemoryFile* file = vxl::openMemoryFile(&bytes[0], static_cast<int32_t>(bytes.size()), stringw(u"demo.vx"), false);
        context = std::make_shared<CNVMMapContext>(file, new CVxeThread, testkit::DemoStyleFolder());
        file->drop();
        // The middle of the houses of the densest house tile at the finest
        // level (the mean of their boxes' centres).
        const CNVMMapFile& map = *context->map();
        uint32_t level = 0;
        const int64_t tile = bench_map_tiles::densestTile(map, level, "UMLRHOUS", map.levelCount() > 3 ? map.levelCount() - 3 : 0);
        std::vector<SMapTileItem> items;
        std::vector<SMapObjectRecord> records;
        double sx = 0, sy = 0;
        size_t houses = 0;
        if (tile >= 0 && map.readTile(level, tile, items))
            for (const SMapTileItem& it : items)
                if (map.layer(static_cast<uint32_t>(it.layer)).code == "UMLRHOUS" && map.readObjects(it, records))
                    for (const SMapObjectRecord& r : records)
                        if (r.hasBox) {
                            sx += (r.box[0] + r.box[2]) / 2;
                            sy += (r.box[1] + r.box[3]) / 2;
                            ++houses;
                        }
        if (houses)
            centre = vector3d<fixed>(fixed::fromFloat(float(sx / double(houses))), fixed::fromFloat(float(sy / double(houses))), fixed());
        // The house nearest that middle: where the tap lands.
        double best = 1e300;
        tapPoint = centre;
        for (const SMapTileItem& it : items)
            if (map.layer(static_cast<uint32_t>(it.layer)).code == "UMLRHOUS" && map.readObjects(it, records))
                for (const SMapObjectRecord& r : records) {
                    const double x = (r.box[0] + r.box[2]) / 2, y = (r.box[1] + r.box[3]) / 2;
                    const double d = (x - sx / double(houses ? houses : 1)) * (x - sx / double(houses ? houses : 1)) +
                                     (y - sy / double(houses ? houses : 1)) * (y - sy / double(houses ? houses : 1));
                    if (r.hasBox && d < best) {
                        best = d;
                        tapPoint = vector3d<fixed>(fixed::fromFloat(float(x)), fixed::fromFloat(float(y)), fixed());
                        tapHouse = r.id & 0xFFFFFFu;
                    }
                }
        std::printf("demo city map %zu bytes; densest house tile %lld of level %u: %zu houses about (%.3f, %.3f)\n", bytes.size(),
                    static_cast<long long>(tile), level, houses, centre.x.toFloat(), centre.y.toFloat());
    }
    std::string bytes;
    std::shared_ptr<CNVMMapContext> context;
    vector3d<fixed> centre, tapPoint;
    uint32_t tapHouse = 0;
};

DemoCity& demo()
{
    static DemoCity d;
    return d;
}

// ---------------------------------------------------------------- what the painter draws

struct PeerRun {
    enum Kind { Lines, Triangles, Polygon, Points } kind;
    QColor colour;
    QVector<QLineF> lines;
    QPainterPath path;
    QPolygonF polygon;
};

struct PeerImage {
    int image; // index into the frame's images
    QPoint at;
    QRect source;
};

struct PeerFrame {
    std::vector<QImage> images;
    std::map<const void*, int> imageOf;
    std::vector<PeerRun> runs;
    std::vector<PeerImage> blits, labelBlits;
    size_t primitives = 0, behindCamera = 0, textured = 0, mismatched = 0;
};

QImage toQImage(vxr::IImage* image)
{
    const vxl::dimension2du size = image->dimension();
    QImage out(static_cast<int>(size.Width), static_cast<int>(size.Height), QImage::Format_ARGB32);
    image->scaleIntoBuffer(out.bits(), size.Width, size.Height, vxr::PF_A8R8G8B8, static_cast<uint32_t>(out.bytesPerLine()));
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// ---------------------------------------------------------------- the timed renderer

struct Split {
    int64_t clear = 0, vertex = 0, fill = 0, labels = 0;
    void reset() { *this = Split(); }
};

class TimedSoftRender;

// The scene's label renderer, timed: everything drawn inside it is labels.
class TimedText : public ITextRenderer {
public:
    TimedText(ITextRenderer* inner, TimedSoftRender* owner) : inner_(inner), owner_(owner) {}
    ~TimedText() override { delete inner_; }
    void drawScreenText(IRender* render, int32_t time, CDrawStageSet* space, const SScreenTextDrawParams& params) override;
    void drawSpaceText(IRender* render, int32_t time, CDrawStageSet* space, const SSpaceTextDrawParams& params) override;
    void precalculateSpaceText(std::shared_ptr<PrecalculatedSpaceText>& result, CDrawStageSet* space,
                               const SSpaceTextParams& params) override
    {
        inner_->precalculateSpaceText(result, space, params);
    }
    void precalculateScreenText(std::shared_ptr<PrecalculatedScreenText>& result, CDrawStageSet* space,
                                const SScreenTextParams& params) override
    {
        inner_->precalculateScreenText(result, space, params);
    }

private:
    ITextRenderer* inner_;
    TimedSoftRender* owner_;
};

class TimedSoftRender : public CSoftRender {
public:
    TimedSoftRender(vxl::IFileSystem* files, const vxl::dimension2du& size) : CSoftRender(files, size, nullptr, 96.0f) {}

    Split split;
    PeerFrame* recording = nullptr;
    int textDepth = 0;

    // Times a piece of work into a part of the split, unless an enclosing
    // label draw times it already.
    template <class Work>
    void timed(int64_t Split::*part, Work work)
    {
        if (textDepth > 0) {
            work();
            return;
        }
        const Clock::time_point t0 = Clock::now();
        work();
        split.*part += (Clock::now() - t0).count();
    }
    template <class Work>
    void label(Work work)
    {
        const Clock::time_point t0 = textDepth == 0 ? Clock::now() : Clock::time_point();
        ++textDepth;
        work();
        --textDepth;
        if (textDepth == 0)
            split.labels += (Clock::now() - t0).count();
    }

    bool beginFrame(bool clearBack, bool clearDepth, SColor32 colour, void* windowData, const recti* sourceRect) override
    {
        bool ok = false;
        timed(&Split::clear, [&] { ok = CSoftRender::beginFrame(clearBack, clearDepth, colour, windowData, sourceRect); });
        return ok;
    }
    void setVertexStream(SVertexStream* stream) override
    {
        timed(&Split::vertex, [&] { CSoftRender::setVertexStream(stream); });
    }
    void drawRun(const SPrimitiveRun& run, int32_t colourIndex, const uint32_t* colour) override
    {
        timed(&Split::fill, [&] { CSoftRender::drawRun(run, colourIndex, colour); });
        if (recording)
            record(run, colour ? *colour : shaderSet().color());
    }
    void drawRuns(const SPrimitiveRun* runs, uint32_t count, int32_t colourIndex, const uint32_t* colours) override
    {
        timed(&Split::fill, [&] { CSoftRender::drawRuns(runs, count, colourIndex, colours); });
        if (!recording || !runs)
            return;
        const SColorStream* stream = getColorStream();
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t c = shaderSet().color();
            if (colours)
                c = colours[i];
            else if (stream && stream->data && colourIndex < 0 && int64_t(i) < stream->count)
                c = stream->data[i];
            record(runs[i], c);
        }
    }
    void drawSpriteRun(const SPrimitiveRun& run, int32_t colourIndex, const uint32_t* colour) override
    {
        timed(&Split::fill, [&] { CSoftRender::drawSpriteRun(run, colourIndex, colour); });
        if (recording)
            recordSprites(&run, 1, nullptr);
    }
    void drawSpriteRuns(const SPrimitiveRun* runs, uint32_t count, int32_t colourIndex, const uint32_t* colours) override
    {
        timed(&Split::fill, [&] { CSoftRender::drawSpriteRuns(runs, count, colourIndex, colours); });
        if (recording)
            recordSprites(runs, count, nullptr);
    }
    void drawSpriteRunsRect(const SPrimitiveRun* runs, uint32_t count, int32_t colourIndex, const uint32_t* colours,
                            const recti& source, float anchorX, float anchorY) override
    {
        timed(&Split::fill, [&] { CSoftRender::drawSpriteRunsRect(runs, count, colourIndex, colours, source, anchorX, anchorY); });
        if (recording) {
            const float a[2] = {anchorX, anchorY};
            recordSprites(runs, count, &source, a);
        }
    }
    void drawTextureAnchored(vxr::ITexture* texture, const uint32_t* colour, int32_t x, int32_t y, const recti& source,
                             float anchorX, float anchorY) override
    {
        timed(&Split::fill, [&] { CSoftRender::drawTextureAnchored(texture, colour, x, y, source, anchorX, anchorY); });
        CSoftTexture* soft = recording ? asSoftTexture(texture) : nullptr;
        if (!soft || !soft->getImage())
            return;
        const int w = source.maxX - source.minX, h = source.maxY - source.minY;
        const QPoint at(x - static_cast<int>(std::lround(w * anchorX)), y - static_cast<int>(std::lround(h * anchorY)));
        blit(soft, at, QRect(source.minX, source.minY, w, h));
    }

private:
    void blit(CSoftTexture* soft, QPoint at, QRect source)
    {
        auto known = recording->imageOf.find(soft);
        int index;
        if (known == recording->imageOf.end()) {
            index = static_cast<int>(recording->images.size());
            recording->images.push_back(toQImage(soft->getImage()));
            recording->imageOf[soft] = index;
        } else {
            index = known->second;
        }
        (textDepth > 0 ? recording->labelBlits : recording->blits).push_back({index, at, source});
    }

    void recordSprites(const SPrimitiveRun* runs, uint32_t count, const recti* sourceRect, const float* anchor = nullptr)
    {
        const STextureStream* textures = getTextureStream();
        if (!runs || !textures || textures->count < 1 || !textures->data)
            return;
        CSoftTexture* soft = asSoftTexture(textures->data[0].texture);
        if (!soft || !soft->getImage())
            return;
        const vxl::dimension2du size = soft->getImage()->dimension();
        QRect source(0, 0, static_cast<int>(size.Width), static_cast<int>(size.Height));
        if (sourceRect)
            source = QRect(sourceRect->minX, sourceRect->minY, sourceRect->maxX - sourceRect->minX, sourceRect->maxY - sourceRect->minY);
        const double ax = anchor ? anchor[0] : textures->data[0].anchorX / 65536.0;
        const double ay = anchor ? anchor[1] : textures->data[0].anchorY / 65536.0;
        const QPoint hot(static_cast<int>(source.width() * ax), static_cast<int>(source.height() * ay));
        const SIndexStream* is = getIndexStream();
        const uint32_t vertexCount = shaderSet().active().vertexCount();
        for (uint32_t r = 0; r < count; ++r)
            for (uint64_t e = runs[r].first; e < uint64_t(runs[r].first) + runs[r].count; ++e) {
                const bool indexed = is && is->data;
                if (indexed && e >= uint64_t(is->count))
                    break;
                const uint32_t v = indexed ? is->data[e] : static_cast<uint32_t>(e);
                if (v >= vertexCount)
                    continue;
                int32_t p[2];
                shaderSet().projectVertex(v, p);
                blit(soft, QPoint(p[0], p[1]) - hot, source);
            }
    }

    // A vertex after the transform, in 16.16 clip coordinates, with its
    // screen position when the vertex stage placed it on the screen.
    struct ClipPoint {
        double x = 0, y = 0, z = 0, w = 1;
        bool exact = false;
        QPointF screen;
        // Distance to the near plane (z = -w); at least 0 in front.
        double near() const { return z + w; }
    };

    ClipPoint clipPoint(const CSoftVertexShaderClip& vs, uint32_t v) const
    {
        const SSoftVertex& s = vs.workVertices()[v];
        const SFixedTransform& t = fixedTransform();
        const double x = s.sx, y = s.sy, z = s.sz;
        ClipPoint c;
        if (vs.isInput2D()) {
            c.x = (x * t.x2[0] + y * t.x2[1]) / 65536.0 + t.x2[2];
            c.y = (x * t.y2[0] + y * t.y2[1]) / 65536.0 + t.y2[2];
            c.z = (x * t.z2[0] + y * t.z2[1]) / 65536.0 + t.z2[2];
            c.w = (x * t.w2[0] + y * t.w2[1]) / 65536.0 + t.w2[2];
        } else {
            c.x = (x * t.x3[0] + y * t.x3[1] + z * t.x3[2]) / 65536.0 + t.x3[3];
            c.y = (x * t.y3[0] + y * t.y3[1] + z * t.y3[2]) / 65536.0 + t.y3[3];
            c.z = (x * t.z3[0] + y * t.z3[1] + z * t.z3[2]) / 65536.0 + t.z3[3];
            c.w = (x * t.w3[0] + y * t.w3[1] + z * t.w3[2]) / 65536.0 + t.w3[3];
        }
        if (vs.vertexMode() == 1) {
            // No division: every vertex counts as in front.
            c.w = 65536.0;
            c.z = 0;
        }
        if (vs.insideFlags()[v]) {
            const SScreenVertex& e = vs.screenVertices()[v];
            c.exact = true;
            c.screen = QPointF(e.x / 65536.0, e.y / 65536.0);
        }
        return c;
    }

    // The screen position of a clip point (the vertex stage's own where it
    // placed the vertex), in double precision.
    QPointF screenOf(const CSoftVertexShaderClip& vs, const ClipPoint& c)
    {
        const SViewportFactors& f = vs.viewport();
        const double w = c.w > 1e-9 ? c.w : 1e-9;
        const QPointF p((f.sx * (c.x / w) + f.ox) / 65536.0, (f.sy * (c.y / w) + f.oy) / 65536.0);
        if (c.exact) {
            if (std::fabs(p.x() - c.screen.x()) > 2 || std::fabs(p.y() - c.screen.y()) > 2)
                ++recording->mismatched;
            return c.screen;
        }
        return p;
    }

    static ClipPoint between(const ClipPoint& a, const ClipPoint& b)
    {
        const double t = a.near() / (a.near() - b.near());
        ClipPoint c;
        c.x = a.x + (b.x - a.x) * t;
        c.y = a.y + (b.y - a.y) * t;
        c.z = a.z + (b.z - a.z) * t;
        c.w = a.w + (b.w - a.w) * t;
        return c;
    }

    // The polygon cut at the near plane, on the screen (empty when nothing
    // of it is in front).
    QPolygonF cutPolygon(const CSoftVertexShaderClip& vs, const std::vector<ClipPoint>& in)
    {
        std::vector<ClipPoint> kept;
        for (size_t k = 0; k < in.size(); ++k) {
            const ClipPoint& a = in[k];
            const ClipPoint& b = in[(k + 1) % in.size()];
            if (a.near() >= 0)
                kept.push_back(a);
            if ((a.near() >= 0) != (b.near() >= 0))
                kept.push_back(between(a, b));
        }
        QPolygonF out;
        for (const ClipPoint& c : kept)
            out << screenOf(vs, c);
        if (out.size() > 2)
            out << out.front();
        return out.size() > 3 ? out : QPolygonF();
    }

    void addLine(const CSoftVertexShaderClip& vs, QVector<QLineF>& lines, ClipPoint a, ClipPoint b)
    {
        if (a.near() < 0 && b.near() < 0)
            return;
        if (a.near() < 0)
            a = between(a, b);
        else if (b.near() < 0)
            b = between(a, b);
        lines.push_back(QLineF(screenOf(vs, a), screenOf(vs, b)));
    }

    void record(const SPrimitiveRun& run, uint32_t colour)
    {
        CSoftVertexShaderClip& vs = shaderSet().active();
        const uint32_t* indices = shaderSet().indexData();
        const SIndexStream* is = getIndexStream();
        const uint64_t indexCount = indices && is && is->data == indices ? uint64_t(std::max(is->count, 0)) : 0;
        const uint32_t n = vs.vertexCount();
        std::vector<ClipPoint> points;
        bool cut = false;
        for (uint64_t k = 0; k < run.count; ++k) {
            const uint64_t e = uint64_t(run.first) + k;
            if (indices && e >= indexCount)
                return;
            const uint32_t v = indices ? indices[e] : static_cast<uint32_t>(e);
            if (v >= n)
                return;
            points.push_back(clipPoint(vs, v));
            cut = cut || points.back().near() < 0;
        }
        ++recording->primitives;
        recording->behindCamera += cut ? 1 : 0;
        const STextureStream* textures = getTextureStream();
        if (textures && textures->count >= 1 && textures->data)
            ++recording->textured;
        PeerRun out{PeerRun::Points, QColor::fromRgba(colour), {}, {}, {}};
        const size_t c = points.size();
        auto polygon = [&](std::initializer_list<size_t> corners) {
            std::vector<ClipPoint> poly;
            for (size_t k : corners)
                poly.push_back(points[k]);
            const QPolygonF on = cutPolygon(vs, poly);
            if (!on.isEmpty())
                out.path.addPolygon(on);
        };
        switch (static_cast<uint32_t>(run.kind) & 15u) {
        case PK_LINE_STRIP:
        case PK_LINE_LOOP:
            out.kind = PeerRun::Lines;
            for (size_t k = 0; k + 1 < c; ++k)
                addLine(vs, out.lines, points[k], points[k + 1]);
            if ((static_cast<uint32_t>(run.kind) & 15u) == PK_LINE_LOOP && c > 1)
                addLine(vs, out.lines, points[c - 1], points[0]);
            break;
        case PK_LINE_LIST:
            out.kind = PeerRun::Lines;
            for (size_t k = 0; k + 1 < c; k += 2)
                addLine(vs, out.lines, points[k], points[k + 1]);
            break;
        case PK_TRIANGLE_STRIP:
            out.kind = PeerRun::Triangles;
            for (size_t k = 0; k + 2 < c; ++k)
                polygon({k, k + 1, k + 2});
            break;
        case PK_TRIANGLE_LIST:
            out.kind = PeerRun::Triangles;
            for (size_t k = 0; k + 2 < c; k += 3)
                polygon({k, k + 1, k + 2});
            break;
        case PK_QUAD_STRIP:
            out.kind = PeerRun::Triangles;
            for (size_t k = 0; 2 * k + 3 < c; ++k)
                polygon({2 * k, 2 * k + 1, 2 * k + 3, 2 * k + 2});
            break;
        case PK_QUAD_LIST:
            out.kind = PeerRun::Triangles;
            for (size_t k = 0; k + 3 < c; k += 4)
                polygon({k, k + 1, k + 2, k + 3});
            break;
        case PK_TRIANGLE_FAN:
        case PK_POLYGON:
            if (c < 3)
                return;
            out.kind = PeerRun::Polygon;
            out.polygon = cutPolygon(vs, points);
            if (out.polygon.isEmpty())
                return;
            break;
        default:
            for (const ClipPoint& p : points)
                if (p.near() >= 0)
                    out.polygon << screenOf(vs, p);
            break;
        }
        out.path.setFillRule(Qt::WindingFill);
        recording->runs.push_back(std::move(out));
    }
};

void TimedText::drawScreenText(IRender* render, int32_t time, CDrawStageSet* space, const SScreenTextDrawParams& params)
{
    owner_->label([&] { inner_->drawScreenText(render, time, space, params); });
}

void TimedText::drawSpaceText(IRender* render, int32_t time, CDrawStageSet* space, const SSpaceTextDrawParams& params)
{
    owner_->label([&] { inner_->drawSpaceText(render, time, space, params); });
}

class TimedDevice : public vxr::CDeviceStub {
public:
    TimedDevice(uint32_t width, uint32_t height) : CDeviceStub(vxr::SDeviceParameters())
    {
        render = new TimedSoftRender(fileSystem_, vxl::dimension2du{width, height});
        driver_ = render;
    }
    TimedSoftRender* render;
};

// ---------------------------------------------------------------- the view

struct Quiet : nvCarto::IViewNotification {
    void ViewPointChanged(int32_t, int32_t) override {}
    void IdentifyChanged(int32_t, int32_t) override {}
    void SelectionChanged() override {}
};

class BenchView : public nvCarto::CartoView {
public:
    BenchView(uint32_t w, uint32_t h) : CartoView(&quiet_, demo().context), width_(w), height_(h), device_(new TimedDevice(w, h)) {}
    ~BenchView() override { device_->drop(); }
    void Update(int32_t, int32_t) override {}
    void RequestRepaint(const nvCarto::RepaintRect&, int32_t) override {}
    void StartTimer(int32_t, int32_t) override {}
    void StopTimer(int32_t) override {}
    vxr::IRenderDevice* GetRenderDevice() override { return device_; }
    void OnFlightStartedHook() override {}
    void OnFlightFinishedHook() override {}
    nvCarto::RepaintRect GetRepaintRect() override
    {
        return nvCarto::RepaintRect{0, 0, static_cast<int32_t>(width_), static_cast<int32_t>(height_)};
    }
    TimedSoftRender* render() const { return device_->render; }

    // Frames until the content provider is done and a few frames more.
    void settle()
    {
        QElapsedTimer t;
        t.start();
        int quiet = 0;
        while (t.elapsed() < 30000) {
            DrawFrame();
            CNVMSceneContext* scene = GetSceneContext();
            const bool idle = !scene->spaceManager()->isLoading() && !scene->contentProvider()->jobRunning() &&
                              !demo().context->thread()->IsBusy();
            if (idle && ++quiet > 5)
                break;
            QThread::msleep(2);
        }
    }

private:
    Quiet quiet_;
    uint32_t width_, height_;
    TimedDevice* device_;
};

enum FrameKind { Flat, Tilted, Isometric, Overview };
const char* const kKindNames[] = {"flat", "tilted", "isometric", "overview"};

struct FrameCase {
    FrameCase(uint32_t w, uint32_t h, FrameKind kind) : width(w), height(h), view(w, h)
    {
        CNVMSceneContext* scene = view.GetSceneContext();
        view.Resize(static_cast<int32_t>(w), static_cast<int32_t>(h));
        // The label renderer, timed.
        TimedSoftRender* r = view.render();
        r->setTextRenderer(new TimedText(r->getTextRenderer(), r));
        MapCamera* c = scene->camera();
        const int32_t cx = static_cast<int32_t>(w / 2), cy = static_cast<int32_t>(h / 2);
        if (kind == Isometric)
            scene->setIsometric(true);
        if (kind == Overview) {
            // The whole city, as the map opens.
        } else if (kind == Tilted) {
            c->setHeight(c->bounds.minEdge.z);
            view.PlaceMapPointAt(demo().centre, cx, static_cast<int32_t>(h * 5 / 8));
        } else {
            view.PlaceMapPointAt(demo().centre, cx, cy);
            c->setHeight(c->heightForScale(fixed::fromInt(9000)));
            view.PlaceMapPointAt(demo().centre, cx, cy);
        }
        view.settle();
        // One frame recorded for the painter.
        r->recording = &peer;
        view.DrawFrame();
        r->recording = nullptr;
        std::printf("%ux%u %s: tilt %.1f, %zu primitives recorded (%zu cut at the near plane; %zu textured, drawn "
                    "plain), %zu runs, %zu sprite and %zu label images, %zu projections off by more than 2 px\n",
                    w, h, kKindNames[kind], c->tilt.toFloat(), peer.primitives, peer.behindCamera, peer.textured, peer.runs.size(),
                    peer.blits.size(), peer.labelBlits.size(), peer.mismatched);
        size_t drawn = 0;
        {
            const uint32_t* px = static_cast<const uint32_t*>(r->frameImage()->lockPixels());
            for (uint32_t i = 0; i < w * h; ++i)
                drawn += (px[i] & 0xFFFFFFu) != 0xFFFFFFu;
            ours = QImage(reinterpret_cast<const uchar*>(px), static_cast<int>(w), static_cast<int>(h), QImage::Format_RGB32).copy();
        }
        QImage theirs(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGB32);
        paint(theirs);
        size_t painted = 0;
        for (int y = 0; y < theirs.height(); ++y)
            for (int x = 0; x < theirs.width(); ++x)
                painted += (theirs.pixel(x, y) & 0xFFFFFFu) != 0xFFFFFFu;
        std::printf("   drawn pixels: ours %zu, painter %zu\n", drawn, painted);
        const QString shots = qEnvironmentVariable("KELO_BENCH_SHOTS");
        if (!shots.isEmpty()) {
            const QString stem = QString("%1/%2x%3_%4_").arg(shots).arg(w).arg(h).arg(kKindNames[kind]);
            ours.save(stem + "ours.png");
            theirs.save(stem + "painter.png");
        }
    }

    void paint(QImage& image) const
    {
        image.fill(0xFFFFFFFFu);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        for (const PeerRun& run : peer.runs) {
            switch (run.kind) {
            case PeerRun::Lines:
                p.setPen(QPen(run.colour, 0));
                p.drawLines(run.lines);
                break;
            case PeerRun::Triangles:
                p.fillPath(run.path, run.colour);
                break;
            case PeerRun::Polygon:
                p.setPen(Qt::NoPen);
                p.setBrush(run.colour);
                p.drawPolygon(run.polygon, Qt::WindingFill);
                break;
            case PeerRun::Points:
                p.setPen(QPen(run.colour, 0));
                p.drawPoints(run.polygon);
                break;
            }
        }
        for (const auto* list : {&peer.blits, &peer.labelBlits})
            for (const PeerImage& b : *list)
                p.drawImage(b.at, peer.images[size_t(b.image)], b.source);
    }

    uint32_t width, height;
    BenchView view;
    PeerFrame peer;
    QImage ours;
};

std::map<std::string, std::unique_ptr<FrameCase>>& cases()
{
    static std::map<std::string, std::unique_ptr<FrameCase>> c;
    return c;
}

FrameCase& frameCase(uint32_t w, uint32_t h, FrameKind kind)
{
    const std::string key = std::to_string(w) + "x" + std::to_string(h) + "/" + kKindNames[kind];
    std::unique_ptr<FrameCase>& c = cases()[key];
    if (!c)
        c.reset(new FrameCase(w, h, kind));
    return *c;
}

void ourFrame(benchmark::State& state, uint32_t w, uint32_t h, FrameKind kind)
{
    FrameCase& c = frameCase(w, h, kind);
    TimedSoftRender* r = c.view.render();
    r->split.reset();
    const Clock::time_point t0 = Clock::now();
    for (auto _ : state)
        c.view.DrawFrame();
    const double total = double((Clock::now() - t0).count());
    const double n = double(state.iterations()) * 1e6;
    const Split& s = r->split;
    state.counters["clear_ms"] = double(s.clear) / n;
    state.counters["vertex_ms"] = double(s.vertex) / n;
    state.counters["fill_ms"] = double(s.fill) / n;
    state.counters["labels_ms"] = double(s.labels) / n;
    state.counters["other_ms"] = (total - double(s.clear + s.vertex + s.fill + s.labels)) / n;
}

void painterFrame(benchmark::State& state, uint32_t w, uint32_t h, FrameKind kind)
{
    FrameCase& c = frameCase(w, h, kind);
    QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGB32);
    for (auto _ : state)
        c.paint(image);
}

// ---------------------------------------------------------------- tap to identify

struct TapCase {
    TapCase() : view(480, 800)
    {
        CNVMSceneContext* scene = view.GetSceneContext();
        view.Resize(480, 800);
        MapCamera* c = scene->camera();
        view.PlaceMapPointAt(demo().tapPoint, 240, 400);
        c->setHeight(c->heightForScale(fixed::fromInt(9000)));
        view.PlaceMapPointAt(demo().tapPoint, 240, 400);
        view.settle();
        uint32_t id = 0;
        std::string code;
        const bool hit = view.Identify(240, 400, id, code);
        std::printf("tap on house %u in the densest house tile: %s %s, id %u\n", demo().tapHouse, hit ? "hits" : "misses",
                    code.c_str(), id & 0xFFFFFFu);
    }
    BenchView view;
};

TapCase& tap()
{
    static TapCase t;
    return t;
}

void BM_TapToIdentifiedResult(benchmark::State& state)
{
    TapCase& t = tap();
    for (auto _ : state)
        t.view.PickAt(240, 400, false);
    t.view.ClearSelection();
}

void BM_IdentifyOnly(benchmark::State& state)
{
    TapCase& t = tap();
    uint32_t id = 0;
    std::string code;
    for (auto _ : state)
        benchmark::DoNotOptimize(t.view.Identify(240, 400, id, code));
}

struct Size {
    uint32_t w, h;
};
constexpr Size kSizes[] = {{480, 800}, {1024, 768}};

std::string frameName(const char* who, Size s, FrameKind k)
{
    return std::string(who) + "/" + std::to_string(s.w) + "x" + std::to_string(s.h) + "/" + kKindNames[k];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (Size s : kSizes)
        for (FrameKind k : {Flat, Tilted, Isometric, Overview}) {
            benchmark::RegisterBenchmark(frameName("BM_OurFrame", s, k).c_str(),
                                         [s, k](benchmark::State& st) { ourFrame(st, s.w, s.h, k); })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(frameName("BM_PainterFrame", s, k).c_str(),
                                         [s, k](benchmark::State& st) { painterFrame(st, s.w, s.h, k); })
                ->Unit(benchmark::kMillisecond);
        }
    benchmark::RegisterBenchmark("BM_TapToIdentifiedResult", BM_TapToIdentifiedResult)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_IdentifyOnly", BM_IdentifyOnly)->Unit(benchmark::kMillisecond);
    // CPU time per frame in ms (the benchmarks' unit); the median over the repetitions.
    kelo_bench::RatioReporter reporter("");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nFrame times (medians of %zu, CPU ms) and the painter's time over ours (above 1: ours is faster; goal 1.5 "
                "or more):\n",
                reporter.repetitions(frameName("BM_OurFrame", kSizes[0], Flat)));
    for (Size s : kSizes)
        for (FrameKind k : {Flat, Tilted, Isometric, Overview}) {
            const std::string ours = frameName("BM_OurFrame", s, k), theirs = frameName("BM_PainterFrame", s, k);
            if (reporter.figure(ours) <= 0 || reporter.figure(theirs) <= 0)
                continue;
            std::printf("  %4ux%-4u %-9s ours %8.3f  painter %8.3f  ratio %.2f\n", s.w, s.h, kKindNames[k], reporter.figure(ours),
                        reporter.figure(theirs), reporter.ratio(theirs, ours));
        }
    if (const double pick = reporter.figure("BM_TapToIdentifiedResult"); pick > 0)
        std::printf("Tap to identified result: %.3f ms (median); the 350 ms identify delay over it (above 7 meets the goal of "
                    "50 ms): %.1f\n",
                    pick, 350.0 / pick);
    if (const double id = reporter.figure("BM_IdentifyOnly"); id > 0)
        std::printf("Identify alone (pick without selecting): %.3f ms (median)\n", id);
    benchmark::Shutdown();
    return 0;
}
