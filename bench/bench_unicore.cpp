// CRC-32 throughput of our checksum next to libdeflate's crc32 (the fair
// peer: it folds with the processor's carry-less multiply as ours does) and
// zlib's crc32 (table-driven, kept as the older reference), over the same
// bytes in the same run: a 16 MB block (a city file's region) and a 4 KB one
// (a zip entry or a small region). All three give the same value, checked
// before timing. The speed ratios are printed at the end.
#include "unicore/crc32.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "ratio_reporter.h"

namespace {

const std::string& crcBytes()
{
    static const std::string bytes = [] {
        std::string b(16u << 20, '\0');
        std::mt19937 rng(5);
        for (auto& c : b)
            c = char(rng());
        return b;
    }();
    return bytes;
}

// Checks the peers' value against ours once per size; false skips the run.
bool sameValues(benchmark::State& state, std::size_t size)
{
    const std::string& b = crcBytes();
    const std::uint32_t ours = unicore::crc32(0, b.data(), size);
    const auto deflate = std::uint32_t(libdeflate_crc32(0, b.data(), size));
    const auto zlib = std::uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(b.data()), uInt(size)));
    if (ours != deflate || ours != zlib) {
        state.SkipWithError("CRC values differ between the implementations");
        return false;
    }
    return true;
}

void BM_CrcOurs(benchmark::State& state)
{
    const std::size_t size = std::size_t(state.range(0));
    const char* data = crcBytes().data();
    if (!sameValues(state, size))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(unicore::crc32(0, data, size));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}

void BM_CrcLibdeflate(benchmark::State& state)
{
    const std::size_t size = std::size_t(state.range(0));
    const char* data = crcBytes().data();
    if (!sameValues(state, size))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(libdeflate_crc32(0, data, size));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}

void BM_CrcZlib(benchmark::State& state)
{
    const std::size_t size = std::size_t(state.range(0));
    const auto* data = reinterpret_cast<const Bytef*>(crcBytes().data());
    if (!sameValues(state, size))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(::crc32(0, data, uInt(size)));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}

constexpr std::int64_t kLarge = 16 << 20, kSmall = 4096;
BENCHMARK(BM_CrcOurs)->Arg(kLarge)->Arg(kSmall);
BENCHMARK(BM_CrcLibdeflate)->Arg(kLarge)->Arg(kSmall);
BENCHMARK(BM_CrcZlib)->Arg(kLarge)->Arg(kSmall);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kelo_bench::RatioReporter reporter("bytes_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nCRC-32 speed ratios, bytes per CPU second, ours / peer (above 1: ours is faster):\n");
    for (const std::int64_t size : {kLarge, kSmall}) {
        const std::string arg = "/" + std::to_string(size);
        for (const char* peer : {"BM_CrcLibdeflate", "BM_CrcZlib"}) {
            const double ratio = reporter.ratio("BM_CrcOurs" + arg, peer + arg);
            if (ratio > 0)
                std::printf("  %8lld bytes, ours / %-16s %.2f  (ours %.0f MB/s)\n", static_cast<long long>(size),
                            peer + 3, ratio, reporter.figure("BM_CrcOurs" + arg) / 1e6);
            else
                std::printf("  %8lld bytes, ours / %-16s not measured\n", static_cast<long long>(size), peer + 3);
        }
    }
    benchmark::Shutdown();
    return 0;
}
