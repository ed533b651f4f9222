// Fill rate of the software renderer at 480 x 800 next to the raster
// painter filling the same two triangles on a QImage (no antialiasing on
// either side), in Mpixel/s; every fill at each span-kernel width the
// processor has, so that the scalar floor is printed beside the widest.
// Beside them: the machine's limits for a frame (memset, memcpy, and an
// AVX2 loop of the flat blend's own formula), and a map-like workload of
// 20,000 small flat and blended triangles and 5,000 anti-aliased line
// segments next to the painter drawing the same polygons and lines.
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <immintrin.h>
#include <random>
#include <string>
#include <QTransform>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/driver/pixel_kernels.h"
#include "engine/softrender/pixel_shader.h"
#include "engine/softrender/soft_render.h"
#include "ratio_reporter.h"

using namespace vxe;
using namespace vxe::vxrender;

namespace {
constexpr uint32_t kWidth = 480, kHeight = 800;
// Counts as the items of one full-frame iteration: 480 * 800 = 384,000. As a double it makes
// iterations() * kPixels a floating-point product, which the callers cast back to int64_t.
constexpr double kPixels = double(kWidth) * kHeight;

// Lets unique_ptr give the driver back through drop() instead of delete.
struct DriverDeleter {
    void operator()(CSoftRender* d) const { d->drop(); }
};

QImage checkerImage()
{
    QImage image(64, 64, QImage::Format_ARGB32);
    // Squares of 8 pixels: x / 8 + y / 8 is even at (0, 0), which gives the blue 0xFF3060C0, and
    // odd at (8, 0), which gives the yellow 0xFFF0C040.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, ((x / 8 + y / 8) & 1) ? 0xFFF0C040u : 0xFF3060C0u);
    return image;
}

// The whole frame as two triangles: a quad list in normalised coordinates
// slightly beyond the view, so each draw covers every pixel once.
struct SoftScene {
    // Sets up what stays constant between draws, so that the timed loop in softRun holds nothing
    // but drawRun. The caller still has to set an index stream before drawing.
    explicit SoftScene(bool textured, bool perspective)
    {
        const vxl::dimension2du size{kWidth, kHeight};
        driver.reset(makeSoftRender(&size, nullptr, nullptr, 96.0f));
        const matrix4 id = matrix4::identity();
        driver->beginTransformState(perspective ? 4u : 0x1000004u, id, perspective ? 2u : 1u, id, id);
        if (perspective) {
            // Values in 16.16 fixed point: 0x10000 is 1.0, 0x4000 is 0.25 and 0x14000 is 1.25.
            const int32_t m[16] = {0x10000, 0, 0, 0, 0, 0x10000, 0, 0x4000, 0, 0, 0x10000, 0, 0, 0, 0, 0x14000};
            driver->loadFixedTransform(m);
        }
        // Four corners of x, y, u, v, in order around the quad; the indices in softRun rely on
        // this order.
        const double xyuv[] = {-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, 1, 0, 1};
        const uint32_t format = textured ? SVertexStream::TexCoords : 0u;
        const uint32_t stride = vertexStride(format);
        uint8_t* bytes = new uint8_t[4 * stride];
        // Writes 32-bit 16.16 values from the start of each vertex: x at byte 0, y at 4, and for a
        // textured scene u at 8 and v at 12. A coordinate of -1 becomes -65536. Untextured
        // vertices stop after y, so the inner loop must agree with the format that the stride was
        // computed from. The memcpy avoids writing int32_t values through a cast byte pointer.
        for (int v = 0; v < 4; ++v)
            for (int k = 0; k < (textured ? 4 : 2); ++k) {
                const int32_t w = static_cast<int32_t>(xyuv[4 * v + k] * 65536.0);
                std::memcpy(bytes + v * stride + 4 * k, &w, 4);
            }
        vertices.setData(bytes, 4, format);
        if (textured) {
            // A named local, because the image below is built from its raw bits; they stay valid
            // until this block ends, which is after the texture is created and bound.
            QImage q = checkerImage();
            vxr::CImage* image = new vxr::CImage(vxr::PF_A8R8G8B8, vxl::dimension2du{64, 64}, q.bits(), false);
            vxr::ITexture* tex = driver->createTexture(stringw(u"checker"), image);
            image->drop();
            STextureEntry entries[1];
            entries[0].assign(0, tex, nullptr, 0x8000, 0x8000);
            // The local reference is given up only once the entry has been assigned the texture.
            tex->drop();
            textures.setEntries(entries, 1);
            driver->setTextureStream(&textures);
        }
        driver->setVertexStream(&vertices);
    }
    // Takes the pointer to textures away from the driver first. Members are destroyed in reverse
    // order, so textures goes before driver, and the driver would otherwise outlive a stream it
    // had been given.
    ~SoftScene() { driver->setTextureStream(nullptr); }

    std::unique_ptr<CSoftRender, DriverDeleter> driver;
    SVertexStream vertices;
    STextureStream textures;
};

// Runs the body at a kernel width (the benchmark's argument) and restores
// the widest afterwards; skipped when the processor lacks the width.
bool atWidth(benchmark::State& state)
{
    // The argument is the numeric value of the Width enumerator, as registered by widths() below.
    // On false the caller must return before it builds its scene.
    const auto w = static_cast<pixelspan::Width>(state.range(0));
    if (!pixelspan::force(w)) {
        state.SkipWithError("width not available");
        return false;
    }
    state.SetLabel(pixelspan::widthName(w));
    return true;
}

// Restores in a destructor so that an early return is covered too. Declare it before calling
// atWidth: the forced width outlasts the benchmark function and would otherwise carry over into
// whatever runs next.
struct WidthRestore {
    ~WidthRestore() { pixelspan::force(pixelspan::bestWidth()); }
};

// One iteration draws the whole quad once. The top byte of colour is its alpha: callers pass 0xFF
// for the opaque runs and 0x80 for the blended one. The target is not cleared between iterations,
// so a blended draw works on the result of the one before.
void softRun(benchmark::State& state, bool textured, bool perspective, uint32_t colour)
{
    WidthRestore restore;
    if (!atWidth(state))
        return;
    SoftScene scene(textured, perspective);
    // Both triangles share the diagonal from corner 0 to corner 2, the same split that painterRun
    // uses.
    const uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
    SIndexStream indices;
    indices.data = new uint32_t[6];
    std::memcpy(indices.data, idx, sizeof idx);
    indices.count = 6;
    scene.driver->setIndexStream(&indices);
    const SPrimitiveRun tris{6, 0, 6};
    for (auto _ : state) {
        scene.driver->drawRun(tris, 0, &colour);
        // Makes the compiler assume that memory has been read and written, so the pixel stores of
        // an iteration cannot be optimised away as unused.
        benchmark::ClobberMemory();
    }
    // The total over the whole run, not per iteration: 1,000 iterations report 384,000,000 pixels.
    // The library divides by the time, and main scales the rate to Mpixel/s.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPixels));
}

void painterRun(benchmark::State& state, const QBrush& brush, const QTransform* perspective)
{
    QImage target(kWidth, kHeight, QImage::Format_RGB32);
    target.fill(0xFFFFFFFFu);
    QPolygonF a, b;
    a << QPointF(0, 0) << QPointF(kWidth, 0) << QPointF(kWidth, kHeight);
    b << QPointF(0, 0) << QPointF(kWidth, kHeight) << QPointF(0, kHeight);
    for (auto _ : state) {
        // The painter is created and ended inside the loop, so its setup is part of the measured
        // time. A new painter starts from default state, which is why hints, pen, transform and
        // brush are set again every time.
        QPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing, false);
        // Asks for bilinear filtering of the texture brushes, to match the bilinear soft runs; it
        // does not matter for plain colours.
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.setPen(Qt::NoPen);
        if (perspective)
            p.setTransform(*perspective);
        p.setBrush(brush);
        p.drawPolygon(a);
        p.drawPolygon(b);
        p.end();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPixels));
}


// ---------------------------------------------------------------- limits

std::vector<uint32_t>& limitFrame()
{
    // Allocated on the first call and shared by the three limit benchmarks, so its contents depend
    // on which of them ran before. The fill also touches its 1,536,000 bytes before a timed loop
    // starts.
    static std::vector<uint32_t> f(kWidth * kHeight, 0xFF808080u);
    return f;
}

void BM_memset_frame(benchmark::State& state)
{
    auto& f = limitFrame();
    for (auto _ : state) {
        std::memset(f.data(), 0x5A, f.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPixels));
}

void BM_memcpy_frame(benchmark::State& state)
{
    auto& f = limitFrame();
    // A buffer of its own, since memcpy needs ranges that do not overlap; static, so that
    // repetitions reuse it.
    static std::vector<uint32_t> src(kWidth * kHeight, 0xFF102030u);
    for (auto _ : state) {
        std::memcpy(f.data(), src.data(), f.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPixels));
}

// The flat blend's formula, fill + ((D * inverse) >> 8) per channel, as a
// plain AVX2 loop over the frame: the blend's ceiling on this machine.
__attribute__((target("avx2"))) void avx2Blend(uint32_t* d, size_t n, uint32_t fill, uint32_t inverse)
{
    const __m256i f = _mm256_set1_epi32(static_cast<int>(fill));
    // One 16-bit factor per lane. It has to stay within 0 to 255: the largest product, 255 * 255 =
    // 65025, then still fits the unsigned 16 bits that mullo keeps.
    const __m256i inv = _mm256_set1_epi16(static_cast<short>(inverse));
    const __m256i rbMask = _mm256_set1_epi32(0x00FF00FF), gMask = _mm256_set1_epi32(0x0000FF00);
    size_t i = 0;
    // Stores at 32-byte boundaries from the first one on, as the engine's
    // own kernels store: a store across two cache lines costs about two.
    for (; i < n && (reinterpret_cast<uintptr_t>(d + i) & 31u); ++i)
        d[i] = pixelspan::formula::blendFill(d[i], fill, inverse);
    // Whole groups of eight only; the loop after it takes the remaining pixels, at most seven. If
    // four pixels were needed to reach the boundary, 383,996 are left: 47,999 groups and a tail of
    // four.
    for (; i + 8 <= n; i += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        // Red and blue each sit alone in a 16-bit lane, so one multiply serves both. A channel of
        // 128 with inverse 127 gives 16256, and the shift by 8 leaves 63.
        const __m256i rb = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_and_si256(x, rbMask), inv), 8);
        // Green is moved down to bit 0 before the multiply, so the high byte of its product
        // already lies at bits 8 to 15, where green belongs. The mask therefore replaces a shift
        // down and back up. The alpha of the destination is discarded here; the result takes its
        // alpha from fill alone.
        const __m256i g =
            _mm256_and_si256(_mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi32(x, 8), _mm256_set1_epi32(0xFF)), inv), gMask);
        // Plain 32-bit adds are enough as long as fill plus the scaled destination stays within
        // 255 per channel, otherwise a carry would spill into the neighbour. For the fill used
        // below, blue peaks at 72 + 126 = 198.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_add_epi32(f, _mm256_add_epi32(rb, g)));
    }
    for (; i < n; ++i)
        d[i] = pixelspan::formula::blendFill(d[i], fill, inverse);
}

void BM_avx2_blend_frame(benchmark::State& state)
{
    // Must come before the call: avx2Blend is compiled for AVX2 whatever the build flags are, and
    // would stop with an illegal instruction on a processor without it.
    if (!__builtin_cpu_supports("avx2")) {
        state.SkipWithError("no AVX2");
        return;
    }
    auto& f = limitFrame();
    for (auto _ : state) {
        // 0x7F is 255 - 0x80, the complement of the alpha used by the blended runs.
        avx2Blend(f.data(), f.size(), 0xFF193348u, 0x7F);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPixels));
}

// ---------------------------------------------------------------- map-like

struct MapWork {
    // Corners in pixel coordinates with an ARGB colour. Both map-like benchmarks read the same
    // list and convert it to their own vertex types.
    struct Tri {
        float x[3], y[3];
        uint32_t colour;
    };
    struct Seg {
        float x0, y0, x1, y1;
        uint32_t colour;
    };
    std::vector<Tri> tris;
    std::vector<Seg> segs;
};

// 20,000 triangles of 10 to 400 pixels, every other one blended, and 5,000
// segments of 4 to 60 pixels, spread over the frame; the same every run.
const MapWork& mapWork()
{
    // Built once, on the first call, and then shared read-only. The callers fetch it before their
    // timed loops, so generating it is not measured.
    static const MapWork work = [] {
        MapWork w;
        // The fixed seed makes the workload repeatable. The shapes depend on the order of the
        // draws below, so adding, removing or reordering one changes the whole scene and the
        // figures with it.
        std::mt19937 rng(480800);
        std::uniform_real_distribution<float> px(2.0f, kWidth - 3.0f), py(2.0f, kHeight - 3.0f), unit(0.0f, 1.0f);
        static const uint32_t palette[] = {0xFFE8E0D0u, 0xFFB8D8A0u, 0xFFA0C8F0u, 0xFFF0C080u, 0xFFD0D0D0u};
        while (w.tris.size() < 20000) {
            const float cx = px(rng), cy = py(rng);
            const float area = 10.0f + unit(rng) * 390.0f;
            // The corner at (cx, cy) is a right angle with legs size * aspect and size / aspect,
            // so aspect cancels out of the area. An area of 200 gives size 20; with aspect 0.8 the
            // legs are 16 and 25, and 16 * 25 / 2 is 200 again.
            const float size = std::sqrt(2.0f * area);
            const float a = unit(rng) * 6.2831853f;
            const float aspect = 0.5f + unit(rng);
            MapWork::Tri t;
            t.x[0] = cx;
            t.y[0] = cy;
            t.x[1] = cx + std::cos(a) * size * aspect;
            t.y[1] = cy + std::sin(a) * size * aspect;
            t.x[2] = cx + std::cos(a + 1.5707963f) * size / aspect;
            t.y[2] = cy + std::sin(a + 1.5707963f) * size / aspect;
            // A triangle with a corner too near the edge is thrown away and drawn anew, so the
            // loop still ends with exactly 20,000. With the corners inside the frame the whole
            // triangle is, and clipping plays no part in the timing.
            bool inside = true;
            for (int k = 0; k < 3; ++k)
                inside = inside && t.x[k] >= 1 && t.x[k] < kWidth - 2 && t.y[k] >= 1 && t.y[k] < kHeight - 2;
            if (!inside)
                continue;
            // Uses the index the triangle is about to get, so it must precede push_back. Index 7
            // takes palette[2] and, being odd, alpha 0x80: 0x80A0C8F0. As 5 and 2 share no factor,
            // every palette colour occurs both opaque and blended.
            t.colour = palette[w.tris.size() % 5];
            if (w.tris.size() % 2)
                t.colour = (t.colour & 0x00FFFFFFu) | 0x80000000u;
            w.tris.push_back(t);
        }
        while (w.segs.size() < 5000) {
            const float x0 = px(rng), y0 = py(rng);
            const float len = 4.0f + unit(rng) * 56.0f, a = unit(rng) * 6.2831853f;
            const float x1 = x0 + std::cos(a) * len, y1 = y0 + std::sin(a) * len;
            // The start point is already in range from px and py, so only the end point needs the
            // test.
            if (x1 < 2 || x1 >= kWidth - 3 || y1 < 2 || y1 >= kHeight - 3)
                continue;
            // The index modulo 7 goes into bits 20 to 22, part of the red channel: segment 3 gets
            // 0xFF704040.
            w.segs.push_back({x0, y0, x1, y1, 0xFF404040u | (static_cast<uint32_t>(w.segs.size() % 7) << 20)});
        }
        return w;
    }();
    return work;
}

// Drives the pixel shader directly with finished screen coordinates, so no transform or stream
// setup is measured. Triangles come first and lines over them, in the same order as in the
// painter's version.
void BM_soft_maplike(benchmark::State& state)
{
    WidthRestore restore;
    if (!atWidth(state))
        return;
    const MapWork& work = mapWork();
    std::vector<uint32_t> frame(kWidth * kHeight, 0xFFF4F0E8u);
    CSoftPixelShader shader(false);
    shader.setTarget(frame.data(), kWidth, kHeight);
    // Pixels to 16.16, truncating: 100.5 becomes 6,586,368. Coordinates below 800 stay far from
    // the int32_t limit.
    auto fx = [](float v) { return static_cast<int32_t>(v * 65536.0f); };
    std::vector<SScreenVertex> tv(work.tris.size() * 3), lv(work.segs.size() * 2);
    // Converted before timing into flat arrays: triangle i owns vertices 3 * i to 3 * i + 2, and
    // segment i owns 2 * i and 2 * i + 1. The draw calls below compute the same indices.
    for (size_t i = 0; i < work.tris.size(); ++i)
        for (int k = 0; k < 3; ++k)
            tv[3 * i + k] = {fx(work.tris[i].x[k]), fx(work.tris[i].y[k]), 0, 0x10000};
    for (size_t i = 0; i < work.segs.size(); ++i) {
        lv[2 * i] = {fx(work.segs[i].x0), fx(work.segs[i].y0), 0, 0x10000};
        lv[2 * i + 1] = {fx(work.segs[i].x1), fx(work.segs[i].y1), 0, 0x10000};
    }
    for (auto _ : state) {
        for (size_t i = 0; i < work.tris.size(); ++i) {
            shader.setColor(work.tris[i].colour);
            shader.drawTriangle(tv.data(), 3 * i, 3 * i + 1, 3 * i + 2);
        }
        for (size_t i = 0; i < work.segs.size(); ++i) {
            shader.setColor(work.segs[i].colour);
            shader.drawLine(lv.data(), 2 * i, 2 * i + 1);
        }
        benchmark::ClobberMemory();
    }
    // One item per frame instead of per pixel, so the rate is in frames per second; main leaves it
    // unscaled for this reason.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_painter_maplike(benchmark::State& state)
{
    const MapWork& work = mapWork();
    QImage target(kWidth, kHeight, QImage::Format_RGB32);
    target.fill(0xFFF4F0E8u);
    std::vector<QPolygonF> polys;
    for (const auto& t : work.tris)
        polys.push_back(QPolygonF() << QPointF(t.x[0], t.y[0]) << QPointF(t.x[1], t.y[1]) << QPointF(t.x[2], t.y[2]));
    for (auto _ : state) {
        QPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        for (size_t i = 0; i < polys.size(); ++i) {
            const uint32_t c = work.tris[i].colour;
            // fromRgba keeps the alpha byte; constructing a QColor straight from the 32-bit value
            // would ignore it and turn the blended half opaque.
            p.setBrush(QColor::fromRgba(c));
            p.drawPolygon(polys[i]);
        }
        // Switched on only after the polygons, which are filled without it; the next iteration's
        // new painter turns it off again.
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setBrush(Qt::NoBrush);
        for (const auto& s : work.segs) {
            p.setPen(QPen(QColor::fromRgba(s.colour), 1.0));
            p.drawLine(QPointF(s.x0, s.y0), QPointF(s.x1, s.y1));
        }
        p.end();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// main finds these results by name, joining BM_soft_ or BM_painter_ to the kind, so a renamed
// function must be changed there as well.
void BM_soft_flat(benchmark::State& s) { softRun(s, false, false, 0xFF336699u); }
void BM_painter_flat(benchmark::State& s) { painterRun(s, QBrush(QColor(0x33, 0x66, 0x99)), nullptr); }
void BM_soft_blended(benchmark::State& s) { softRun(s, false, false, 0x80336699u); }
void BM_painter_blended(benchmark::State& s) { painterRun(s, QBrush(QColor(0x33, 0x66, 0x99, 0x80)), nullptr); }
void BM_soft_bilinear(benchmark::State& s) { softRun(s, true, false, 0xFFFFFFFFu); }
void BM_painter_bilinear(benchmark::State& s)
{
    QBrush brush(checkerImage());
    // Stretches the 64-pixel checker once over the frame, by 7.5 across and 12.5 down, to match
    // texture coordinates that run from 0 to 1.
    brush.setTransform(QTransform::fromScale(kWidth / 64.0, kHeight / 64.0));
    painterRun(s, brush, nullptr);
}
void BM_soft_perspective(benchmark::State& s) { softRun(s, true, true, 0xFFFFFFFFu); }
void BM_painter_perspective(benchmark::State& s)
{
    QBrush brush(checkerImage());
    brush.setTransform(QTransform::fromScale(kWidth / 64.0, kHeight / 64.0));
    QTransform t;
    QPolygonF from, to;
    from << QPointF(0, 0) << QPointF(kWidth, 0) << QPointF(kWidth, kHeight) << QPointF(0, kHeight);
    // Keeps the top edge at full width and draws the bottom edge in to x = 96 to 384, which makes
    // the mapping a true perspective one.
    to << QPointF(0, 0) << QPointF(kWidth, 0) << QPointF(kWidth * 0.8, kHeight) << QPointF(kWidth * 0.2, kHeight);
    QTransform::quadToQuad(from, to, t);
    painterRun(s, brush, &t);
}

// Registers one run per width the processor has; the number becomes the suffix of the run's name,
// as in BM_soft_flat/0. Apply calls this during static initialisation, before main, so
// pixelspan::available has to work that early.
void widths(benchmark::internal::Benchmark* b)
{
    for (int i = 0; i < pixelspan::kWidthCount; ++i)
        if (pixelspan::available(static_cast<pixelspan::Width>(i)))
            b->Arg(i);
}

BENCHMARK(BM_soft_flat)->Apply(widths);
BENCHMARK(BM_painter_flat);
BENCHMARK(BM_soft_blended)->Apply(widths);
BENCHMARK(BM_painter_blended);
BENCHMARK(BM_soft_bilinear)->Apply(widths);
BENCHMARK(BM_painter_bilinear);
BENCHMARK(BM_soft_perspective)->Apply(widths);
BENCHMARK(BM_painter_perspective);
BENCHMARK(BM_memset_frame);
BENCHMARK(BM_memcpy_frame);
BENCHMARK(BM_avx2_blend_frame);
BENCHMARK(BM_soft_maplike)->Apply(widths);
BENCHMARK(BM_painter_maplike);

} // namespace

int main(int argc, char** argv)
{
    // Takes the library's own flags out of argv and must come before the run. The reporter has
    // figures to give only after RunSpecifiedBenchmarks returns.
    benchmark::Initialize(&argc, argv);
    kelo_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The same number that widths() passed as argument, so that it completes the name of the
    // widest run.
    const std::string best = std::to_string(static_cast<int>(pixelspan::bestWidth()));
    const double memsetRate = reporter.figure("BM_memset_frame"), blendCeiling = reporter.figure("BM_avx2_blend_frame");
    std::printf("\n480x800, Mpixel/s (medians of %zu). ratio = soft / painter, above 1 means the software renderer is "
                "faster; the floor is the scalar width. Limits: flat against memset of the frame, blends against an "
                "AVX2 loop of the blend's formula (fractions, 1 = the limit).\n",
                reporter.repetitions("BM_painter_flat"));
    std::printf("  %-12s %9s %9s %9s %7s %7s %8s\n", "kind", "soft", "floor", "painter", "ratio", "floor", "limit");
    for (const char* op : {"flat", "blended", "bilinear", "perspective", "maplike"}) {
        const std::string soft = std::string("BM_soft_") + op + "/" + best, floor = std::string("BM_soft_") + op + "/0",
                          painter = std::string("BM_painter_") + op;
        // Stays 0 for the kinds that have no limit to compare with, and when the limit's own rate
        // is not above zero, which also avoids dividing by zero.
        double limit = 0;
        if (std::string(op) == "flat" && memsetRate > 0)
            limit = reporter.figure(soft) / memsetRate;
        if (std::string(op) == "blended" && blendCeiling > 0)
            limit = reporter.figure(soft) / blendCeiling;
        // Pixel rates are divided down to Mpixel/s, so 600,000,000 prints as 600.0. The ratios are
        // asked for by name and do not depend on this scale.
        const double scale = std::string(op) == "maplike" ? 1.0 : 1e6;
        std::printf("  %-12s %9.1f %9.1f %9.1f %7.3f %7.3f %8.3f\n", op, reporter.figure(soft) / scale,
                    reporter.figure(floor) / scale, reporter.figure(painter) / scale, reporter.ratio(soft, painter),
                    reporter.ratio(floor, painter), limit);
    }
    std::printf("  (maplike in frames/s: 20,000 triangles and 5,000 lines a frame)\n");
    benchmark::Shutdown();
    return 0;
}
