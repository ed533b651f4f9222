// XML reader throughput: the engine's pull readers against TinyXML 2.6
// parsing the same document to a tree, against pugixml parsing it to its tree
// and walking it (the fair peer: like our readers it resolves entities and
// checks little, only that end tags match their start tags) and against expat
// streaming over it (a conforming parser: it checks well-formedness and
// names, work our readers do not do), every element name and attribute value
// handed out as the pull readers hand them out, in the same run; the speed
// ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include <expat.h>
#include <pugixml.hpp>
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

// pugixml's default parse (entities and line ends resolved, no checks of
// names or nesting beyond matching end tags), comments and whitespace-only
// texts kept as our readers hand them out, then a walk of the tree in
// document order handing out every name, text and attribute value. (Our
// readers also report each end tag as a node: the node counts differ.)
void BM_Pugixml(benchmark::State& state)
{
    const std::string& doc = document();
    size_t nodes = 0;
    for (auto _ : state) {
        pugi::xml_document parsed;
        const pugi::xml_parse_result result =
            parsed.load_buffer(doc.data(), doc.size(), pugi::parse_default | pugi::parse_comments | pugi::parse_ws_pcdata, pugi::encoding_utf8);
        if (!result) {
            state.SkipWithError("pugixml refused the document");
            break;
        }
        nodes = 0;
        struct Walker : pugi::xml_tree_walker {
            size_t* count;
            bool for_each(pugi::xml_node& node) override
            {
                ++*count;
                benchmark::DoNotOptimize(node.name());
                benchmark::DoNotOptimize(node.value());
                for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
                    benchmark::DoNotOptimize(a.value());
                return true;
            }
        } walker;
        walker.count = &nodes;
        parsed.traverse(walker);
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_Pugixml)->Unit(benchmark::kMillisecond);

struct ExpatCounts {
    size_t nodes = 0;
};

void BM_Expat(benchmark::State& state)
{
    const std::string& doc = document();
    size_t nodes = 0;
    for (auto _ : state) {
        ExpatCounts counts;
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, &counts);
        XML_SetElementHandler(
            parser,
            [](void* user, const XML_Char* name, const XML_Char** attributes) {
                ++static_cast<ExpatCounts*>(user)->nodes;
                benchmark::DoNotOptimize(name);
                for (const XML_Char** a = attributes; *a; a += 2)
                    benchmark::DoNotOptimize(a[1]);
            },
            [](void* user, const XML_Char*) { ++static_cast<ExpatCounts*>(user)->nodes; });
        XML_SetCharacterDataHandler(parser, [](void* user, const XML_Char* text, int) {
            ++static_cast<ExpatCounts*>(user)->nodes;
            benchmark::DoNotOptimize(text);
        });
        XML_SetCommentHandler(parser, [](void* user, const XML_Char* text) {
            ++static_cast<ExpatCounts*>(user)->nodes;
            benchmark::DoNotOptimize(text);
        });
        if (XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1) != XML_STATUS_OK)
            state.SkipWithError("expat refused the document");
        XML_ParserFree(parser);
        nodes = counts.nodes;
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_Expat)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kelo_bench::RatioReporter reporter("bytes_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nSpeed ratios, bytes per CPU second, ours / peer (above 1: ours is faster):\n");
    for (const auto& peer : {std::make_pair("BM_Pugixml", "pugixml (fair peer, checks little)"),
                             std::make_pair("BM_Expat", "expat (checks well-formedness)"),
                             std::make_pair("BM_TinyXml", "TinyXML 2.6 (to a tree)")}) {
        const double theirs = reporter.figure(peer.first);
        if (theirs <= 0)
            continue;
        for (const char* name : {"BM_EngineNarrowReader", "BM_EngineWideReader"}) {
            const double mine = reporter.figure(name);
            if (mine > 0)
                std::printf("  %s: %.1f MB/s, %s: %.1f MB/s, speed ratio %.2f\n", name, mine / 1e6, peer.second,
                            theirs / 1e6, mine / theirs);
        }
    }
    benchmark::Shutdown();
    return 0;
}
