// Software-number throughput against native float doing the same work in the
// same run. After the table, the ratios float/soft are printed.
#include "engine/numbers/camera_view.h"
#include "engine/numbers/softfloat.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>
#include "ratio_reporter.h"

using vxe::fixed;

namespace {

// Operand pairs, or points, handled in one benchmark iteration. The item counts below multiply by
// it, so each timed loop must do exactly this many operations.
constexpr int kBatch = 1024;

// Both instantiations seed the generator alike and draw in the same order, so the software and the
// float side work on the same values. Every b lies from 0.5 up to 1000, which keeps divisors away
// from zero and square roots away from negative input.
template <class T>
struct Operands {
    std::vector<T> a, b;
    Operands()
    {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> d(0.5f, 1000.0f);
        for (int i = 0; i < kBatch; ++i) {
            // Even indices give a positive a, odd ones a negative a, so sums and differences meet
            // both equal and mixed signs.
            a.push_back(make(d(rng) * (i & 1 ? -1.0f : 1.0f)));
            b.push_back(make(d(rng)));
        }
    }
    static T make(float f)
    {
        // Conversion happens here, while the operands are made, so its cost stays out of the timed
        // loops.
        if constexpr (std::is_same_v<T, float>)
            return f;
        else
            return fixed::fromFloat(f);
    }
};

template <class T, class Op>
void runBinary(benchmark::State& state, Op op)
{
    // Built on the first call, before timing starts. Each lambda is a type of its own, so each
    // benchmark has its own array with the same contents.
    static const Operands<T> ops;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            T r = op(ops.a[i], ops.b[i]);
            // Without this the compiler could see that r is unused and drop the operation being
            // measured.
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// The one expression is compiled twice, with a and b as fixed and then as float, so the two sides
// cannot drift apart. main rebuilds the BM_soft_ and BM_float_ names from strings, so keep the
// prefixes in step.
#define BINARY_PAIR(name, expr)                                                                              \
    void BM_soft_##name(benchmark::State& s) { runBinary<fixed>(s, [](fixed a, fixed b) { return expr; }); } \
    void BM_float_##name(benchmark::State& s) { runBinary<float>(s, [](float a, float b) { return expr; }); } \
    BENCHMARK(BM_soft_##name);                                                                               \
    BENCHMARK(BM_float_##name);

BINARY_PAIR(add, a + b)
BINARY_PAIR(sub, a - b)
BINARY_PAIR(mul, a * b)
BINARY_PAIR(div, a / b)

void BM_soft_sqrt(benchmark::State& s) { runBinary<fixed>(s, [](fixed, fixed b) { return b.sqrt(); }); }
// Written out by hand because fixed has a member sqrt() and float needs std::sqrt, so no single
// expression fits both.
void BM_float_sqrt(benchmark::State& s) { runBinary<float>(s, [](float, float b) { return std::sqrt(b); }); }
BENCHMARK(BM_soft_sqrt);
BENCHMARK(BM_float_sqrt);

// A camera view with round values and the same view in floats.
vxe::vxrender::CameraView& exampleView()
{
    static vxe::vxrender::CameraView view(vxe::vector3d<fixed>(0.0f, -100.0f, 100.0f), vxe::vector3d<fixed>(),
                                          vxe::vector3d<fixed>(0.0f, 0.0f, 1.0f),
                                          vxe::rect<fixed>(fixed::fromInt(0), fixed::fromInt(0), fixed::fromInt(480), fixed::fromInt(640)),
                                          fixed::fromInt(60), fixed::fromInt(1), fixed::fromInt(1000),
                                          vxe::vector3d<fixed>(10.0f, 10.0f, 10.0f));
    return view;
}

std::vector<vxe::vector3d<fixed>> points()
{
    std::vector<vxe::vector3d<fixed>> p;
    // The fixed seed gives both transformPoint benchmarks the same points. The order in which the
    // two d(rng) arguments below are evaluated is the compiler's choice, but both callers share
    // this function and so agree.
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> d(-300.0f, 300.0f);
    for (int i = 0; i < kBatch; ++i)
        p.emplace_back(d(rng), d(rng), 0.0f);
    return p;
}

void BM_soft_transformPoint(benchmark::State& state)
{
    const auto& view = exampleView();
    static const auto pts = points();
    int32_t x = 0, y = 0;
    for (auto _ : state) {
        for (const auto& p : pts) {
            view.transformPoint(x, y, p);
            benchmark::DoNotOptimize(x);
            benchmark::DoNotOptimize(y);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_soft_transformPoint);

void BM_float_transformPoint(benchmark::State& state)
{
    const auto& view = exampleView();
    // Taken from the software view's own matrix, so both sides apply the same transform. Elements
    // 12 to 15 hold the translation column: x uses 0, 4, 8, 12 and the divisor uses 3, 7, 11, 15.
    float m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = view.viewProjectionMatrix[i].toFloat();
    // Half of the view's 480 by 640 rectangle, as scale and as centre. A qx of 0.5 gives 0.5 * 240
    // + 240 = 360. Change these together with exampleView.
    const float sx = 240.0f, cx = 240.0f, sy = 320.0f, cy = 320.0f;
    static const auto pts = points();
    std::vector<float> fp;
    for (const auto& p : pts) {
        fp.push_back(p.x.toFloat());
        fp.push_back(p.y.toFloat());
        fp.push_back(p.z.toFloat());
    }
    int32_t x = 0, y = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            const float px = fp[3 * i], py = fp[3 * i + 1], pz = fp[3 * i + 2];
            // One division serves both coordinates, which are then multiplied by the reciprocal.
            const float r = 1.0f / (m[3] * px + m[7] * py + m[11] * pz + m[15]);
            const float qx = (m[0] * px + m[4] * py + m[8] * pz + m[12]) * r;
            const float qy = (m[1] * px + m[5] * py + m[9] * pz + m[13]) * r;
            x = static_cast<int32_t>(std::ceil(qx * sx + cx));
            y = static_cast<int32_t>(std::ceil(qy * sy + cy));
            benchmark::DoNotOptimize(x);
            benchmark::DoNotOptimize(y);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_float_transformPoint);

} // namespace

int main(int argc, char** argv)
{
    // Must come before the benchmarks run. The operands, the view and the points are
    // function-local statics, so no software number in this file is made before this call.
    vxmath::softfloat::initNumberTables();
    benchmark::Initialize(&argc, argv);
    kelo_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nsoftware number per second / native float per second:\n");
    for (const char* op : {"add", "sub", "mul", "div", "sqrt", "transformPoint"}) {
        const std::string soft = std::string("BM_soft_") + op, native = std::string("BM_float_") + op;
        // An operation without a positive ratio gets no line.
        if (const double ratio = reporter.ratio(soft, native); ratio > 0)
            std::printf("  %-15s soft %12.0f/s  float %12.0f/s  ratio %.3f\n", op, reporter.figure(soft),
                        reporter.figure(native), ratio);
    }
    benchmark::Shutdown();
    return 0;
}
