// COLLADA document reading: a large generated mesh document parsed to a
// document root, next to expat streaming over the same bytes and parsing the
// numbers of the same arrays into vectors (the fair peer: the same work as
// ours), and next to expat streaming alone (no numbers parsed: it does less
// than ours); the engine's number parser next to strtof over the same
// numbers. Speed ratios are printed at the end; the parse also reports its
// peak heap use.
#include <benchmark/benchmark.h>

#include <expat.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <string>
#include <vector>

#include "engine/collada/collada_root.h"
#include "engine/foundation/files.h"
#include "engine/foundation/parse_number.h"
#include "fixtures/collada_writer.h"
#include "ratio_reporter.h"

// Heap accounting for the peak-memory figure: every C++ allocation of the
// program goes through these.
namespace {
// Bytes now held through the operators below, in malloc_usable_size units. Memory that C code
// takes straight from malloc is not counted.
std::atomic<int64_t> g_current{0};
// Highest value g_current has reached since the last reset. Freeing memory never lowers it;
// BM_ColladaParseToRoot sets it back to the current level before each parse.
std::atomic<int64_t> g_peak{0};

void* allocate(size_t size)
{
    // malloc(0) may return null, which would be taken here for exhausted memory, so an empty
    // request asks for one byte.
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    // The block's usable size is counted, not the requested one, because release() has only the
    // pointer and must subtract the same amount. The atomic += yields this thread's own new total.
    const int64_t now = g_current += static_cast<int64_t>(malloc_usable_size(p));
    int64_t peak = g_peak.load();
    // Raises the peak without a lock. A failed exchange reloads peak, so the loop ends once our
    // value is stored or another thread has stored one at least as high.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void release(void* p)
{
    // Deleting null is legal and must leave the count alone.
    if (!p)
        return;
    // The size has to be read before free, after which the pointer may no longer be queried.
    g_current -= static_cast<int64_t>(malloc_usable_size(p));
    std::free(p);
}
} // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    // allocate() reports failure by throwing, but the nothrow form must return null; an exception
    // leaving this noexcept function would end the program.
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void* operator new[](size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
// The size passed in is not needed, since release() asks the allocator for it, so sized and
// unsized deletes keep the same count.
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }

namespace {

// About a million numbers (some 6.7 MB).
const std::string& meshDocument()
{
    // Built on the first call and then shared. The benchmarks call this before their timed loops,
    // so generating the text is not measured.
    static const std::string doc = fixtures::collada::meshDocument(1000000, 1);
    return doc;
}

void BM_ColladaParseToRoot(benchmark::State& state)
{
    // A copy, because openMemoryFile is given a pointer to writable characters while the shared
    // document is const. It is made before the baseline is read, so it does not count towards the
    // peak.
    std::string doc = meshDocument();
    int64_t peak = 0;
    for (auto _ : state) {
        // The level before the parse is the baseline: with 20 MB already held and a high mark of
        // 50 MB, the reported peak is 30 MB.
        const int64_t before = g_current.load();
        g_peak = before;
        auto* file = vxe::vxl::openMemoryFile(&doc[0], static_cast<int32_t>(doc.size()), vxe::stringw(u"mesh.dae"), false);
        auto root = vxe::vxrender::collada::readColladaDocument(file);
        file->drop();
        benchmark::DoNotOptimize(root.get());
        // Freed inside the round, so the root's destruction is timed too and the next round's
        // baseline does not include it.
        root.reset();
        // Overwritten each round, so the counters show the last one.
        peak = g_peak.load() - before;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["peak_per_input_byte"] = static_cast<double>(peak) / static_cast<double>(doc.size());
}
BENCHMARK(BM_ColladaParseToRoot)->Unit(benchmark::kMillisecond);

struct ExpatCounts {
    size_t elements = 0;
    size_t textBytes = 0;
};

void BM_ExpatStreaming(benchmark::State& state)
{
    const std::string& doc = meshDocument();
    for (auto _ : state) {
        ExpatCounts counts;
        // A parser takes one document, so each round makes and frees its own, and that cost is
        // part of the time.
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, &counts);
        // The handlers are C function pointers, so the lambdas capture nothing and reach the
        // counts through the user pointer set above.
        XML_SetElementHandler(
            parser, [](void* user, const XML_Char*, const XML_Char**) { ++static_cast<ExpatCounts*>(user)->elements; },
            [](void*, const XML_Char*) {});
        XML_SetCharacterDataHandler(parser, [](void* user, const XML_Char*, int len) {
            static_cast<ExpatCounts*>(user)->textBytes += static_cast<size_t>(len);
        });
        // The final 1 marks this as the last piece of input, so an unfinished document is an error
        // as well. The length is an int, which limits the document to 2 GB.
        if (XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1) != XML_STATUS_OK)
            state.SkipWithError("expat refused the document");
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(counts.elements);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_ExpatStreaming)->Unit(benchmark::kMillisecond);

// expat over the document, every number of the float arrays (<float_array>)
// and index lists (<p>) parsed by std::from_chars into a vector, as the
// document root holds them. Text arrives in pieces, so each array's text is
// gathered until its element ends.
struct ExpatArrays {
    // The kind of array being read. Any end tag sets it back to none, so an array element is
    // expected to hold text and no child elements.
    enum class In { none, floats, indices } in = In::none;
    std::string text;
    std::vector<std::vector<float>> floats;
    std::vector<std::vector<uint32_t>> indices;
    // Turns false at the first number that cannot be read and stays false for the rest of the
    // round.
    bool ok = true;

    template <class T>
    void parse(std::vector<T>& out)
    {
        const char* p = text.data();
        const char* const end = p + text.size();
        while (true) {
            // from_chars does not skip leading blanks as strtof does. For "1.5 2\n" the loop reads
            // 1.5, steps over the space, reads 2, steps over the newline and stops at the end.
            while (p != end && (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r'))
                ++p;
            if (p == end)
                break;
            T v;
            const std::from_chars_result r = std::from_chars(p, end, v);
            // Covers malformed and out-of-range numbers, and a minus sign in an index list, as T
            // is unsigned there. Stopping matters: on malformed text r.ptr equals p and the loop
            // would not advance.
            if (r.ec != std::errc()) {
                ok = false;
                break;
            }
            out.push_back(v);
            p = r.ptr;
        }
    }
};

void BM_ExpatWithNumbers(benchmark::State& state)
{
    const std::string& doc = meshDocument();
    size_t numbers = 0;
    for (auto _ : state) {
        ExpatArrays arrays;
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, &arrays);
        XML_SetElementHandler(
            parser,
            [](void* user, const XML_Char* name, const XML_Char**) {
                auto& a = *static_cast<ExpatArrays*>(user);
                if (std::strcmp(name, "float_array") == 0)
                    a.in = ExpatArrays::In::floats;
                else if (std::strcmp(name, "p") == 0)
                    a.in = ExpatArrays::In::indices;
                a.text.clear();
            },
            [](void* user, const XML_Char*) {
                auto& a = *static_cast<ExpatArrays*>(user);
                if (a.in == ExpatArrays::In::floats) {
                    // The vector is added first and filled in place, which avoids a copy; an empty
                    // array still leaves an empty vector.
                    a.floats.emplace_back();
                    a.parse(a.floats.back());
                } else if (a.in == ExpatArrays::In::indices) {
                    a.indices.emplace_back();
                    a.parse(a.indices.back());
                }
                a.in = ExpatArrays::In::none;
            });
        XML_SetCharacterDataHandler(parser, [](void* user, const XML_Char* text, int len) {
            auto& a = *static_cast<ExpatArrays*>(user);
            if (a.in != ExpatArrays::In::none)
                a.text.append(text, static_cast<size_t>(len));
        });
        if (XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1) != XML_STATUS_OK || !arrays.ok)
            state.SkipWithError("expat or the number parse refused the document");
        XML_ParserFree(parser);
        // Restarted each round, so the counter gives the numbers in one document, not the sum over
        // the rounds.
        numbers = 0;
        for (const auto& f : arrays.floats)
            numbers += f.size();
        for (const auto& i : arrays.indices)
            numbers += i.size();
        benchmark::DoNotOptimize(arrays.floats.data());
    }
    state.counters["numbers"] = static_cast<double>(numbers);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_ExpatWithNumbers)->Unit(benchmark::kMillisecond);

// The numbers of the mesh document's first float array.
const std::string& numberText()
{
    static const std::string text = [] {
        const std::string& doc = meshDocument();
        // The inner find locates the tag, the outer one its closing '>'. From <float_array
        // count="3">1 2 3</float_array> the text kept is "1 2 3", up to the next '<'.
        const size_t start = doc.find('>', doc.find("<float_array")) + 1;
        return doc.substr(start, doc.find('<', start) - start);
    }();
    return text;
}

void BM_EngineParseFloat(benchmark::State& state)
{
    const std::string& text = numberText();
    size_t count = 0;
    for (auto _ : state) {
        count = 0;
        const char* p = text.c_str();
        float sum = 0;
        while (*p) {
            while (*p == ' ')
                ++p;
            // Blanks after the last number lead here, so parseFloat is never called on empty text.
            if (!*p)
                break;
            float v;
            // The returned pointer is where the next number is looked for, so the loop relies on
            // each call moving forward.
            p = vxe::parseFloat(p, v);
            sum += v;
            ++count;
        }
        // Using the sum keeps the compiler from dropping the parsing as dead work.
        benchmark::DoNotOptimize(sum);
    }
    // count holds one pass over the text, hence the multiplication by the rounds.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EngineParseFloat)->Unit(benchmark::kMillisecond);

void BM_Strtof(benchmark::State& state)
{
    const std::string& text = numberText();
    size_t count = 0;
    for (auto _ : state) {
        count = 0;
        const char* p = text.c_str();
        float sum = 0;
        while (*p) {
            char* end;
            const float v = std::strtof(p, &end);
            // strtof skips blanks itself and leaves end at p when no number follows, which also
            // ends the loop on trailing blanks.
            if (end == p)
                break;
            p = end;
            sum += v;
            ++count;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Strtof)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kelo_bench::RatioReporter bytes("bytes_per_second");
    benchmark::RunSpecifiedBenchmarks(&bytes);
    std::printf("\nSpeed ratios, bytes per CPU second, ours / peer (above 1: ours is faster):\n");
    // Figures are looked up by benchmark name, so these strings must match the registered
    // functions.
    const double parse = bytes.figure("BM_ColladaParseToRoot");
    for (const auto& peer : {std::make_pair("BM_ExpatWithNumbers", "expat + from_chars of the arrays (same work)"),
                             std::make_pair("BM_ExpatStreaming", "expat streaming alone (parses no numbers)")}) {
        const double theirs = bytes.figure(peer.first);
        // A ratio is printed only when both figures are positive, which also rules out a division
        // by zero. For example, 100 MB/s against 80 MB/s prints 1.25.
        if (parse > 0 && theirs > 0)
            std::printf("  COLLADA parse to root %.1f MB/s, %s %.1f MB/s, speed ratio %.2f\n", parse / 1e6,
                        peer.second, theirs / 1e6, parse / theirs);
    }
    const double engine = bytes.figure("BM_EngineParseFloat"), strtof = bytes.figure("BM_Strtof");
    if (engine > 0 && strtof > 0)
        std::printf("  number parsing: engine %.1f MB/s, strtof %.1f MB/s, speed ratio %.2f\n", engine / 1e6,
                    strtof / 1e6, engine / strtof);
    benchmark::Shutdown();
    return 0;
}
