// Image transfers of the engine (copy, fill, blended fill, alpha-blended
// copy) at 480x800 next to Qt's raster painter doing the same operation on
// QImage in the same run, the engine at each span-kernel width the processor
// has. After the table, Mpixel/s and the ratios engine/painter are printed
// for the widest width and for the scalar floor, with memcpy and memset of
// the frame as the machine's limits.
#include "engine/driver/image.h"
#include "engine/driver/pixel_kernels.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstring>
#include <vector>
#include <string>

#include "ratio_reporter.h"

using namespace vxe;
using namespace vxe::vxr;

namespace {

constexpr uint32_t kWidth = 480, kHeight = 800;
// 480 x 800 is 384,000 pixels, or 1,536,000 bytes at four bytes each. This is the item count per
// iteration everywhere, so items per second are pixels per second.
constexpr int64_t kPixels = int64_t(kWidth) * kHeight;

// Makes a new image that the caller owns and must drop. The pixels are written as one unbroken
// run, which relies on rows that follow each other without padding.
CImage* patterned(uint32_t alpha)
{
    auto* img = new CImage(PF_A8R8G8B8, dimension2du{kWidth, kHeight});
    auto* p = static_cast<uint32_t*>(img->lockPixels());
    // The product is cut to its low 24 bits for the colour, and alpha goes on top. Pixel 1 with
    // alpha 0xFF gives 0x9E3779B1, then 0x3779B1, then 0xFF3779B1. The scattered colours keep
    // neighbouring pixels from being alike.
    for (int64_t i = 0; i < kPixels; ++i)
        p[i] = (alpha << 24) | (uint32_t(i * 2654435761u) & 0x00FFFFFFu);
    return img;
}

// The same colours as patterned, pixel for pixel, but stored premultiplied as this QImage format
// requires. At alpha 0xFF the stored values are equal; at 0x80 a red of 55 is stored as 28. Rows
// are reached through scanLine, so padding would do no harm here.
QImage patternedQ(uint32_t alpha)
{
    QImage img(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
    for (uint32_t y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(int(y)));
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint32_t c = uint32_t((y * kWidth + x) * 2654435761u);
            row[x] = qPremultiply(qRgba(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF), int(alpha)));
        }
    }
    return img;
}

// Runs one operation at the kernel width given by the benchmark's argument. The target is not
// restored between iterations, so a blended operation works on its own earlier result. A width
// that can't be forced is reported as an error before images are made.
void engineRun(benchmark::State& state, EBlitOperation op, uint32_t sourceAlpha, uint32_t colour)
{
    const auto w = static_cast<pixelspan::Width>(state.range(0));
    if (!pixelspan::force(w)) {
        state.SkipWithError("width not available");
        return;
    }
    state.SetLabel(pixelspan::widthName(w));
    CImage* target = patterned(0xFF);
    // Fills take their colour from the parameter and have no source image, so the pointer is null
    // for them and is tested again before the drop below.
    CImage* source = op == BLIT_FILL || op == BLIT_FILL_BLEND ? nullptr : patterned(sourceAlpha);
    const recti all(0, 0, int32_t(kWidth), int32_t(kHeight));
    for (auto _ : state) {
        blitImage(op, target, nullptr, nullptr, source, &all, colour);
        benchmark::DoNotOptimize(target->lockPixels());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
    if (source)
        source->drop();
    target->drop();
    // The forced width outlasts this function, so the widest one is put back for whatever runs
    // next.
    pixelspan::force(pixelspan::bestWidth());
}

void BM_memcpy_frame(benchmark::State& state)
{
    std::vector<uint32_t> a(kPixels, 0xFF102030u), b(kPixels, 0xFF405060u);
    for (auto _ : state) {
        std::memcpy(a.data(), b.data(), a.size() * 4);
        // Makes the compiler assume that the copied memory is read, so it can't drop a copy whose
        // result is otherwise unused.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_memset_frame(benchmark::State& state)
{
    std::vector<uint32_t> a(kPixels, 0xFF102030u);
    for (auto _ : state) {
        std::memset(a.data(), 0x5A, a.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

// Adds one run per width the processor has, with the enum's value as argument. That value becomes
// the suffix of the benchmark's name, such as "/0", by which main finds the figures again.
void widths(benchmark::internal::Benchmark* b)
{
    for (int i = 0; i < pixelspan::kWidthCount; ++i)
        if (pixelspan::available(static_cast<pixelspan::Width>(i)))
            b->Arg(i);
}

// A new painter is made and ended in each iteration, so its set-up is part of the painter's
// figure. Its state also starts from the defaults each time, and draw has to set any mode it needs
// on each call.
template <class Draw>
void painterRun(benchmark::State& state, Draw draw)
{
    QImage target = patternedQ(0xFF);
    for (auto _ : state) {
        QPainter p(&target);
        draw(p);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_engine_copy(benchmark::State& s) { engineRun(s, BLIT_COPY, 0xFF, 0); }
void BM_painter_copy(benchmark::State& s)
{
    const QImage source = patternedQ(0xFF);
    painterRun(s, [&](QPainter& p) {
        // The default mode blends the source over the target. Source mode replaces the pixels,
        // which is what makes this a match for BLIT_COPY.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, source);
    });
}

void BM_engine_fill(benchmark::State& s) { engineRun(s, BLIT_FILL, 0, 0xFF336699u); }
void BM_painter_fill(benchmark::State& s)
{
    painterRun(s, [](QPainter& p) { p.fillRect(0, 0, int(kWidth), int(kHeight), QColor(0x33, 0x66, 0x99)); });
}

// The top byte of the colour is alpha: 0x80 is 128 of 255, about half. The painter's QColor below
// carries the same four values with alpha last.
void BM_engine_fill_blend(benchmark::State& s) { engineRun(s, BLIT_FILL_BLEND, 0, 0x80336699u); }
void BM_painter_fill_blend(benchmark::State& s)
{
    painterRun(s, [](QPainter& p) { p.fillRect(0, 0, int(kWidth), int(kHeight), QColor(0x33, 0x66, 0x99, 0x80)); });
}

void BM_engine_alpha_blend(benchmark::State& s) { engineRun(s, BLIT_COPY_ALPHA, 0x80, 0); }
void BM_painter_alpha_blend(benchmark::State& s)
{
    const QImage source = patternedQ(0x80);
    painterRun(s, [&](QPainter& p) { p.drawImage(0, 0, source); });
}

BENCHMARK(BM_engine_copy)->Apply(widths);
BENCHMARK(BM_painter_copy);
BENCHMARK(BM_engine_fill)->Apply(widths);
BENCHMARK(BM_painter_fill);
BENCHMARK(BM_engine_fill_blend)->Apply(widths);
BENCHMARK(BM_painter_fill_blend);
BENCHMARK(BM_engine_alpha_blend)->Apply(widths);
BENCHMARK(BM_painter_alpha_blend);
BENCHMARK(BM_memcpy_frame);
BENCHMARK(BM_memset_frame);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kelo_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string best = std::to_string(static_cast<int>(pixelspan::bestWidth()));
    std::printf("\n480x800 transfers, Mpixel/s (medians of %zu); ratio = engine / painter, above 1 means the engine "
                "is faster; floor = the scalar width; limit = the engine against memcpy (copies) or memset (fills) of "
                "the frame:\n",
                reporter.repetitions("BM_painter_copy"));
    std::printf("  %-12s %9s %9s %9s %7s %7s %7s\n", "kind", "engine", "floor", "painter", "ratio", "floor", "limit");
    for (const char* op : {"copy", "fill", "fill_blend", "alpha_blend"}) {
        // The names must match the registered ones exactly. If the widest width has the value 2,
        // "copy" gives "BM_engine_copy/2", "BM_engine_copy/0" and "BM_painter_copy"; the painter's
        // name has no suffix because it takes no argument.
        const std::string engine = std::string("BM_engine_") + op + "/" + best,
                          floor = std::string("BM_engine_") + op + "/0", painter = std::string("BM_painter_") + op;
        // True only when the name begins with "fill": searching backwards from position 0 can
        // match nowhere else. So "fill" and "fill_blend" are set against memset, "copy" and
        // "alpha_blend" against memcpy.
        const bool fills = std::string(op).rfind("fill", 0) == 0;
        const double limit = reporter.ratio(engine, fills ? "BM_memset_frame" : "BM_memcpy_frame");
        // Pixels per second divided by a million. A frame drawn in 1 ms is 384,000,000 pixels per
        // second and prints as 384.0.
        std::printf("  %-12s %9.1f %9.1f %9.1f %7.3f %7.3f %7.3f\n", op, reporter.figure(engine) / 1e6,
                    reporter.figure(floor) / 1e6, reporter.figure(painter) / 1e6, reporter.ratio(engine, painter),
                    reporter.ratio(floor, painter), limit);
    }
    benchmark::Shutdown();
    return 0;
}
