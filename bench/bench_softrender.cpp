// Fill rate of the software renderer at 480 x 800 next to the raster
// painter filling the same two triangles on a QImage (no antialiasing on
// either side), in Mpixel/s.
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/softrender/soft_render.h"
#include "ratio_reporter.h"

using namespace vxe;
using namespace vxe::vxrender;

namespace {
constexpr uint32_t kWidth = 480, kHeight = 800;
constexpr double kPixels = double(kWidth) * kHeight;

struct DriverDeleter {
    void operator()(CSoftRender* d) const { d->drop(); }
};

QImage checkerImage()
{
    QImage image(64, 64, QImage::Format_ARGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, ((x / 8 + y / 8) & 1) ? 0xFFF0C040u : 0xFF3060C0u);
    return image;
}

// The whole frame as two triangles: a quad list in normalised coordinates
// slightly beyond the view, so each draw covers every pixel once.
struct SoftScene {
    explicit SoftScene(bool textured, bool perspective)
    {
        const vxl::dimension2du size{kWidth, kHeight};
        driver.reset(makeSoftRender(&size, nullptr, nullptr, 96.0f));
        const matrix4 id = matrix4::identity();
        driver->beginTransformState(perspective ? 4u : 0x1000004u, id, perspective ? 2u : 1u, id, id);
        if (perspective) {
            const int32_t m[16] = {0x10000, 0, 0, 0, 0, 0x10000, 0, 0x4000, 0, 0, 0x10000, 0, 0, 0, 0, 0x14000};
            driver->loadFixedTransform(m);
        }
        const double xyuv[] = {-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, 1, 0, 1};
        const uint32_t format = textured ? SVertexStream::TexCoords : 0u;
        const uint32_t stride = vertexStride(format);
        uint8_t* bytes = new uint8_t[4 * stride];
        for (int v = 0; v < 4; ++v)
            for (int k = 0; k < (textured ? 4 : 2); ++k) {
                const int32_t w = static_cast<int32_t>(xyuv[4 * v + k] * 65536.0);
                std::memcpy(bytes + v * stride + 4 * k, &w, 4);
            }
        vertices.setData(bytes, 4, format);
        if (textured) {
            QImage q = checkerImage();
            vxr::CImage* image = new vxr::CImage(vxr::PF_A8R8G8B8, vxl::dimension2du{64, 64}, q.bits(), false);
            vxr::ITexture* tex = driver->createTexture(stringw(u"checker"), image);
            image->drop();
            STextureEntry entries[1];
            entries[0].assign(0, tex, nullptr, 0x8000, 0x8000);
            tex->drop();
            textures.setEntries(entries, 1);
            driver->setTextureStream(&textures);
        }
        driver->setVertexStream(&vertices);
    }
    ~SoftScene() { driver->setTextureStream(nullptr); }

    std::unique_ptr<CSoftRender, DriverDeleter> driver;
    SVertexStream vertices;
    STextureStream textures;
};

void softRun(benchmark::State& state, bool textured, bool perspective, uint32_t colour)
{
    SoftScene scene(textured, perspective);
    const uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
    SIndexStream indices;
    indices.data = new uint32_t[6];
    std::memcpy(indices.data, idx, sizeof idx);
    indices.count = 6;
    scene.driver->setIndexStream(&indices);
    const SPrimitiveRun tris{6, 0, 6};
    for (auto _ : state) {
        scene.driver->drawRun(tris, 0, &colour);
        benchmark::ClobberMemory();
    }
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
        QPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing, false);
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

void BM_soft_flat(benchmark::State& s) { softRun(s, false, false, 0xFF336699u); }
void BM_painter_flat(benchmark::State& s) { painterRun(s, QBrush(QColor(0x33, 0x66, 0x99)), nullptr); }
void BM_soft_blended(benchmark::State& s) { softRun(s, false, false, 0x80336699u); }
void BM_painter_blended(benchmark::State& s) { painterRun(s, QBrush(QColor(0x33, 0x66, 0x99, 0x80)), nullptr); }
void BM_soft_bilinear(benchmark::State& s) { softRun(s, true, false, 0xFFFFFFFFu); }
void BM_painter_bilinear(benchmark::State& s)
{
    QBrush brush(checkerImage());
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
    to << QPointF(0, 0) << QPointF(kWidth, 0) << QPointF(kWidth * 0.8, kHeight) << QPointF(kWidth * 0.2, kHeight);
    QTransform::quadToQuad(from, to, t);
    painterRun(s, brush, &t);
}

BENCHMARK(BM_soft_flat);
BENCHMARK(BM_painter_flat);
BENCHMARK(BM_soft_blended);
BENCHMARK(BM_painter_blended);
BENCHMARK(BM_soft_bilinear);
BENCHMARK(BM_painter_bilinear);
BENCHMARK(BM_soft_perspective);
BENCHMARK(BM_painter_perspective);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kelo_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n480x800 triangle fills, Mpixel/s, software renderer / raster painter:\n");
    for (const char* op : {"flat", "blended", "bilinear", "perspective"}) {
        const std::string soft = std::string("BM_soft_") + op, painter = std::string("BM_painter_") + op;
        if (const double ratio = reporter.ratio(soft, painter); ratio > 0)
            std::printf("  %-12s soft %9.1f  painter %9.1f  ratio %.3f\n", op, reporter.figure(soft) / 1e6,
                        reporter.figure(painter) / 1e6, ratio);
    }
    benchmark::Shutdown();
    return 0;
}
