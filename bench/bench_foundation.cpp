// XML reader throughput: the engine's pull readers against TinyXML 2.6
// parsing the same document in the same run; the ratio is printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include <tinyxml.h>

#include "engine/foundation/xml_reader.h"
#include "ratio_reporter.h"

namespace {

// A scene-like document of about 2 MB: nested elements, attributes, texts,
// entities and comments.
const std::string& document()
{
    static const std::string doc = [] {
        std::string d = "<?xml version=\"1.0\"?>\n<scene name=\"city\">\n";
        unsigned seed = 12345;
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
        while (d.size() < 2u * 1024 * 1024) {
            const unsigned id = next() % 100000;
            d += "  <node type=\"mesh\" id=\"" + std::to_string(id) + "\" visible=\"true\">\n";
            d += "    <attributes>\n";
            d += "      <vector3d name=\"Position\" value=\"" + std::to_string(next() % 1000) + ".250000, " +
                 std::to_string(next() % 1000) + ".500000, 0.000000\" />\n";
            d += "      <string name=\"Caption\" value=\"House &amp; garden " + std::to_string(id) + "\" />\n";
            d += "      <int name=\"Floors\" value=\"" + std::to_string(next() % 30) + "\" />\n";
            d += "    </attributes>\n";
            d += "    <!-- generated -->\n";
            d += "    <text>Street &lt;" + std::to_string(id) + "&gt; with some longer descriptive text</text>\n";
            d += "  </node>\n";
        }
        d += "</scene>\n";
        return d;
    }();
    return doc;
}

template <class Reader>
void walk(Reader* r, benchmark::State& state)
{
    size_t nodes = 0;
    while (r->read()) {
        ++nodes;
        benchmark::DoNotOptimize(r->getNodeName());
        for (uint32_t i = 0; i < r->getAttributeCount(); ++i)
            benchmark::DoNotOptimize(r->getAttributeValue(i));
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    r->drop();
}

void BM_EngineNarrowReader(benchmark::State& state)
{
    std::string doc = document();
    for (auto _ : state) {
        auto* file = vxe::vxl::openMemoryFile(&doc[0], static_cast<int32_t>(doc.size()), vxe::stringw(u"bench.xml"), false);
        walk(vxe::vxl::openNarrowXmlReader(file), state);
        file->drop();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_EngineNarrowReader)->Unit(benchmark::kMillisecond);

void BM_EngineWideReader(benchmark::State& state)
{
    std::string doc = document();
    for (auto _ : state) {
        auto* file = vxe::vxl::openMemoryFile(&doc[0], static_cast<int32_t>(doc.size()), vxe::stringw(u"bench.xml"), false);
        walk(vxe::vxl::openXmlReader(file), state);
        file->drop();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_EngineWideReader)->Unit(benchmark::kMillisecond);

void BM_TinyXml(benchmark::State& state)
{
    const std::string& doc = document();
    for (auto _ : state) {
        TiXmlDocument parsed;
        parsed.Parse(doc.c_str(), nullptr, TIXML_ENCODING_UTF8);
        benchmark::DoNotOptimize(parsed.RootElement());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_TinyXml)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kelo_bench::RatioReporter reporter("bytes_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double tiny = reporter.figure("BM_TinyXml");
    if (tiny > 0) {
        for (const char* name : {"BM_EngineNarrowReader", "BM_EngineWideReader"}) {
            const double mine = reporter.figure(name);
            if (mine > 0)
                std::printf("%s: %.1f MB/s, TinyXML 2.6: %.1f MB/s, ratio %.2f\n", name, mine / 1e6, tiny / 1e6,
                            mine / tiny);
        }
    }
    benchmark::Shutdown();
    return 0;
}
