// City data file benchmarks: CRC-32 throughput (our checksum and the data
// file's region validation path) against zlib's crc32 over the same bytes,
// printed as ratios, sequential column scans and index
// seek latency on a generated file of 100k rows.
#include "database/container.h"
#include "database/index.h"
#include "database/table_directory.h"
#include "database/table_scan.h"
#include "database/tarn_data_file.h"
#include "fixtures/datafile_sample.h"
#include "unicore/crc32.h"

#include <QLibrary>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include "ratio_reporter.h"

namespace w = fixtures::datafile;
using namespace TarnData;

namespace {

using zlib_crc32_fn = unsigned long (*)(unsigned long, const unsigned char*, unsigned int);

// The lookup runs once, on the first call, and the result is kept in the static. It is null when
// the library or its crc32 symbol can't be resolved, so a caller has to test it before use. The
// pointer outlives the local QLibrary because destroying that object does not unload the library.
zlib_crc32_fn zlib_crc32()
{
    static zlib_crc32_fn fn = [] {
        QLibrary z(QStringLiteral("z"), 1);
        return reinterpret_cast<zlib_crc32_fn>(z.resolve("crc32"));
    }();
    return fn;
}

// Input shared by the benchmarks below. Members are destroyed in reverse order, so table_file is
// closed before dir, declared first, removes the directory that holds its file. Keep dir at the
// top.
struct fixture {
    QTemporaryDir dir;
    std::u16string crc_path, table_path;
    std::string crc_bytes;
    std::unique_ptr<tarn_data_file> table_file;

    fixture()
    {
        // 16 << 20 is 16,777,216 bytes. The fixed seed below makes the bytes the same in each run,
        // so figures can be compared between runs.
        crc_bytes.resize(16u << 20);
        std::mt19937 rng(5);
        for (auto& c : crc_bytes)
            c = char(rng());
        crc_path = dir.filePath("crc.bin").toStdU16String();
        w::write_file(dir.filePath("crc.bin").toStdString(), crc_bytes);
        table_path = dir.filePath("city.nvdat").toStdU16String();
        // The 100000 is repeated as a literal in the SetItemsProcessed calls of both sequential
        // scans. Change them together, or their items per second will be wrong.
        w::write_file(dir.filePath("city.nvdat").toStdString(), w::sample_file(100000, 11, 16));
        table_file = std::make_unique<tarn_data_file>(table_path, crc_check::skip);
    }
};

// Built on the first call and then shared. The benchmarks call it before their timed loops, so
// generating and writing the files is not part of a measured figure.
fixture& data()
{
    static fixture f;
    return f;
}

// Ties the table name to a type: get_table<idx_pk>() takes no argument, and the name comes from
// the static function here. The string is a function static, so the returned reference stays
// valid.
struct idx_pk : srv_idx_impl {
    using srv_idx_impl::srv_idx_impl;
    static const std::string& table_name()
    {
        static const std::string n = "pk_to_street";
        return n;
    }
};

// Two lookups, one inside the other: the "street" part is found in the file's data part, then the
// column's part is found by name inside it. The column readers below are built on the result.
part_directory street_column(const char* name)
{
    const part_directory table(data().table_file->data_part().parts().get("street").view);
    return part_directory(table.get(name).view);
}

void BM_CrcValidationOfAFileView(benchmark::State& state)
{
    // Opened as a city file is: mapped, the view lying in the mapping.
    const unicore::data_file file(data().crc_path, unicore::file_open::mapped);
    const unicore::data_view view(file, 0, std::uint32_t(data().crc_bytes.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32_of_view(view, nullptr));
    // Bytes are counted, not items, because main builds its reporter on bytes_per_second. A CRC
    // benchmark without this call would have no figure there to compare.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(view.length()));
}
BENCHMARK(BM_CrcValidationOfAFileView)->Unit(benchmark::kMillisecond);

void BM_CrcOursInMemory(benchmark::State& state)
{
    const std::string& b = data().crc_bytes;
    for (auto _ : state)
        benchmark::DoNotOptimize(unicore::crc32(0, b.data(), b.size()));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(b.size()));
}
BENCHMARK(BM_CrcOursInMemory)->Unit(benchmark::kMillisecond);

void BM_CrcZlibInMemory(benchmark::State& state)
{
    const std::string& b = data().crc_bytes;
    const zlib_crc32_fn fn = zlib_crc32();
    if (!fn) {
        state.SkipWithError("zlib not found");
        return;
    }
    // One untimed comparison before the loop: a speed ratio means something only if both functions
    // give the same checksum for the same bytes. The length is cast to unsigned because zlib's
    // parameter is that narrow; 16 MiB fits easily.
    if (fn(0, reinterpret_cast<const unsigned char*>(b.data()), unsigned(b.size())) != unicore::crc32(0, b.data(), b.size())) {
        state.SkipWithError("CRC mismatch against zlib");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(fn(0, reinterpret_cast<const unsigned char*>(b.data()), unsigned(b.size())));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(b.size()));
}
BENCHMARK(BM_CrcZlibInMemory)->Unit(benchmark::kMillisecond);

// Walks the name column from its first row to its last. The column reader is made once, outside
// the timing, while the scan object is made anew in each iteration, so its construction is part of
// the figure.
void BM_SequentialScanNames(benchmark::State& state)
{
    const srv_fld_data_file_gen gen(street_column("name"));
    for (auto _ : state) {
        scan::data_field_scan<std::u16string, srv_field_separate_val_file, srv_fld_data_file_gen> s(gen, buffer_names);
        std::size_t chars = 0;
        // Rows are numbered from 1, and the false result of seek past the last row ends the loop.
        // Adding up the sizes makes each value needed, so the reads can't be optimised away.
        for (std::uint32_t r = 1; s.seek(r); ++r)
            chars += s.value_ref()->size();
        benchmark::DoNotOptimize(chars);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 100000);
}
BENCHMARK(BM_SequentialScanNames)->Unit(benchmark::kMillisecond);

void BM_SequentialScanUnsigned(benchmark::State& state)
{
    const srv_fld_data_file_gen gen(street_column("map_oid"));
    for (auto _ : state) {
        scan::data_field_scan<std::uint32_t, srv_field_separate_val_file, srv_fld_data_file_gen> s(gen, buffer_unsigned);
        // 64 bits wide, since 100,000 values of up to 4,294,967,295 can add up to about 4.3e14,
        // far beyond 32 bits.
        std::uint64_t sum = 0;
        for (std::uint32_t r = 1; s.seek(r); ++r)
            sum += s.value();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 100000);
}
BENCHMARK(BM_SequentialScanUnsigned)->Unit(benchmark::kMillisecond);

void BM_IndexSeekRandomKey(benchmark::State& state)
{
    auto* idx = data().table_file->data_part().get_table<idx_pk>();
    if (!idx) {
        state.SkipWithError("no index");
        return;
    }
    // One cursor serves the whole run, so the figure is that of repeated seeks on an open cursor,
    // without the cost of making one.
    index_cursor c(*idx);
    std::mt19937 rng(3);
    std::uniform_int_distribution<std::uint32_t> key(3, 300000);
    std::uint64_t found = 0;
    // Drawing the random key is inside the timed loop and adds its small cost to each seek. The
    // fixed seed gives the same sequence of keys in each run.
    for (auto _ : state)
        found += c.seek(key(rng));
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}
BENCHMARK(BM_IndexSeekRandomKey);

void BM_IndexFilterFirstRandomKey(benchmark::State& state)
{
    const srv_ifld_data_file_gen gen(street_column("rubric"));
    qit_table_idxfilter it;
    // The filter is handed over by unique_ptr, so the iterator owns it from here on. It is set
    // once, and the loop then restarts the same iterator with a new key through first.
    it.set_index_filter(std::make_unique<scan::data_field_idxfilter<srv_field_separate_val_file>>(gen, buffer_unsigned));
    std::mt19937 rng(4);
    std::uniform_int_distribution<std::uint32_t> key(1, 50000);
    std::uint64_t found = 0;
    for (auto _ : state)
        found += it.first(key(rng));
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_IndexFilterFirstRandomKey);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kelo_bench::RatioReporter reporter("bytes_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double zlib = reporter.figure("BM_CrcZlibInMemory");
    // With no zlib figure, as when a command-line filter leaves that benchmark out, there is
    // nothing to divide by and the whole block is left out. For example, 3.0e9 bytes per second
    // for ours against 1.5e9 for zlib prints 2.00.
    if (zlib > 0) {
        std::printf("CRC-32 speed relative to zlib crc32, bytes per CPU second (above 1: ours is faster; zlib's is "
                    "table-driven, bench_unicore sets ours beside libdeflate, the fair peer):\n");
        for (const char* name : {"BM_CrcOursInMemory", "BM_CrcValidationOfAFileView"})
            if (const double ratio = reporter.ratio(name, "BM_CrcZlibInMemory"); ratio > 0)
                std::printf("  %-30s %.2f\n", name, ratio);
    }
    benchmark::Shutdown();
    return 0;
}
