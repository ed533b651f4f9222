// Loading a style library to a ready material provider (file model, symbols,
// container), next to a bare TinyXML parse of the same document; the ratio
// is printed at the end.
#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fixtures/style_library_writer.h"
#include "ratio_reporter.h"
#include "stylelib/symbol_container.h"
#include "unicore/text_conv.h"

namespace {

// A library of 600 areas, 600 lines and 300 style sets, each set naming two
// lines and holding one inline area.
std::string LibraryText()
{
    std::string symbols;
    char buffer[512];
    for (int i = 0; i < 600; ++i) {
        std::snprintf(buffer, sizeof buffer,
                      "<area name=\"area%d\" color=\"#%06X\" border_ref=\"line%d\"/>"
                      "<line name=\"line%d\" color=\"#80%06X\" width=\"%d\"/>",
                      i, (i * 2654435761u) & 0xFFFFFF, i, i, (i * 40503u) & 0xFFFFFF, 1 + i % 5);
        symbols += buffer;
    }
    for (int i = 0; i < 300; ++i) {
        std::snprintf(buffer, sizeof buffer,
                      "<symbol_set name=\"set%d\"><symbol_ref name=\"line%d\"/><symbol_ref name=\"line%d\" bound_scale=\"5000\"/>"
                      "<area name=\"inner%d\" color=\"#00FF00\" bound_scale=\"20000\"/></symbol_set>",
                      i, i, 599 - i, i);
        symbols += buffer;
    }
    return fixtures::StyleLibraryText("<name>Bench</name><purpose type=\"view\"/>", "<media/><symbols>" + symbols + "</symbols>");
}

struct Factory : vxe::vxSymbol::IInlineSymbolFactory {
    explicit Factory(const vxe::StyleIdRule& rule) : rule(rule) {}
    bool IsSupported(const std::string& kind) const override
    {
        return kind == "area" || kind == "line" || kind == "symbol_set";
    }
    std::shared_ptr<vxe::ISymbol> Create(const std::shared_ptr<Map::Symbol::IO::IStyleLibraryElement>& item,
                                         vxe::SymbolResolver& resolver) override
    {
        const vxe::MaterialKey key = rule(item->GetAttribute("name"));
        if (item->GetName() == "area")
            return std::make_shared<vxe::vxSymbol::AreaMaterialSymbol>(key, *item, resolver);
        if (item->GetName() == "line")
            return std::make_shared<vxe::vxSymbol::LineMaterialSymbol>(key, *item, resolver);
        return std::make_shared<vxe::vxSymbol::StyleSetMaterialSymbol>(key, *item, *this, resolver);
    }
    const vxe::StyleIdRule& rule;
};

const std::vector<uint8_t>& FileBytes()
{
    static const std::vector<uint8_t> bytes = fixtures::EncodeStyleFile(LibraryText());
    return bytes;
}

void BM_LoadToProvider(benchmark::State& state)
{
    const auto& bytes = FileBytes();
    const std::vector<std::string> names{"area0", "line0", "set0"};
    for (auto _ : state) {
        auto file = std::make_shared<Map::Symbol::IO::MemoryFile>(unicore::memory_block(bytes), "default.style");
        Map::Symbol::IO::StyleLibraryFile library(file);
        vxe::StyleIdRule rule(names);
        Factory factory(rule);
        auto symbols = Map::Symbol::DefaultSymbolsStrategy<std::shared_ptr<vxe::ISymbol>>::Load(
            library.GetElements("symbols")->GetCursor(), factory);
        auto container = std::make_shared<vxe::SymbolContainer>(names, symbols);
        vxe::StyleLibraryMaterialProvider provider(container, nullptr);
        const uint32_t id[2] = {0, 0};
        benchmark::DoNotOptimize(provider.getMaterialById(id));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_LoadToProvider)->Unit(benchmark::kMillisecond);

void BM_TinyXml(benchmark::State& state)
{
    const auto& bytes = FileBytes();
    for (auto _ : state) {
        // The same file: its UTF-16 text to UTF-8, then one parse.
        std::u16string units(bytes.size() / 2 - 1, u'\0');
        std::memcpy(&units[0], bytes.data() + 2, units.size() * 2);
        TiXmlDocument doc;
        doc.Parse(unicore::Utf16ToUtf8(units).c_str(), nullptr, TIXML_ENCODING_UTF8);
        benchmark::DoNotOptimize(doc.RootElement());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_TinyXml)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kelo_bench::RatioReporter reporter("bytes_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double tiny = reporter.figure("BM_TinyXml"), mine = reporter.figure("BM_LoadToProvider");
    if (tiny > 0 && mine > 0)
        std::printf("load to provider: %.1f MB/s, bare TinyXML parse: %.1f MB/s, ratio %.2f\n", mine / 1e6, tiny / 1e6,
                    mine / tiny);
    benchmark::Shutdown();
    return 0;
}
