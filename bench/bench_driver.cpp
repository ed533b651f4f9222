// Image transfers of the engine (copy, fill, blended fill, alpha-blended
// copy) at 480x800 next to Qt's raster painter doing the same operation on
// QImage in the same run. After the table, Mpixel/s and the ratios
// engine/painter are printed.
#include "engine/driver/image.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cstdio>
#include <string>

#include "ratio_reporter.h"

using namespace vxe;
using namespace vxe::vxr;

namespace {

constexpr uint32_t kWidth = 480, kHeight = 800;
constexpr int64_t kPixels = int64_t(kWidth) * kHeight;

CImage* patterned(uint32_t alpha)
{
    auto* img = new CImage(PF_A8R8G8B8, dimension2du{kWidth, kHeight});
    auto* p = static_cast<uint32_t*>(img->lockPixels());
    for (int64_t i = 0; i < kPixels; ++i)
        p[i] = (alpha << 24) | (uint32_t(i * 2654435761u) & 0x00FFFFFFu);
    return img;
}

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

void engineRun(benchmark::State& state, EBlitOperation op, uint32_t sourceAlpha, uint32_t colour)
{
    CImage* target = patterned(0xFF);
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
}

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
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, source);
    });
}

void BM_engine_fill(benchmark::State& s) { engineRun(s, BLIT_FILL, 0, 0xFF336699u); }
void BM_painter_fill(benchmark::State& s)
{
    painterRun(s, [](QPainter& p) { p.fillRect(0, 0, int(kWidth), int(kHeight), QColor(0x33, 0x66, 0x99)); });
}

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

BENCHMARK(BM_engine_copy);
BENCHMARK(BM_painter_copy);
BENCHMARK(BM_engine_fill);
BENCHMARK(BM_painter_fill);
BENCHMARK(BM_engine_fill_blend);
BENCHMARK(BM_painter_fill_blend);
BENCHMARK(BM_engine_alpha_blend);
BENCHMARK(BM_painter_alpha_blend);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kelo_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n480x800 transfers, Mpixel/s, engine / raster painter:\n");
    for (const char* op : {"copy", "fill", "fill_blend", "alpha_blend"}) {
        const std::string engine = std::string("BM_engine_") + op, painter = std::string("BM_painter_") + op;
        if (const double ratio = reporter.ratio(engine, painter); ratio > 0)
            std::printf("  %-12s engine %9.1f  painter %9.1f  ratio %.3f\n", op, reporter.figure(engine) / 1e6,
                        reporter.figure(painter) / 1e6, ratio);
    }
    benchmark::Shutdown();
    return 0;
}
