// Reads one style-library file from the input: its header alone, then its
// references and sections, and makes the areas, lines and style sets of its
// symbols into a container whose materials are all asked for.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "stylelib/symbol_container.h"

namespace {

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

void Walk(const std::shared_ptr<Map::Symbol::IO::ElementCursor>& cursor, int depth)
{
    for (; cursor->IsValid() && depth < 8; cursor->MoveNext()) {
        auto e = cursor->Get();
        e->GetText();
        e->GetAttribute("name");
        if (e->HasChildren())
            Walk(e->GetChildren(), depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Map::Symbol::IO;
    auto file = std::make_shared<MemoryFile>(unicore::memory_block(std::vector<uint8_t>(data, data + size)), "default.style");
    try {
        StyleLibraryFile library(file);
        try {
            library.GetHeader()->GetPurposes();
        } catch (const std::exception&) {
        }
        for (auto c = library.GetReferences()->GetCursor(); c->IsValid(); c->MoveNext())
            c->Get();
        Walk(library.GetElements("media")->GetCursor(), 0);
        const std::vector<std::string> names{"a", "b", "road"};
        vxe::StyleIdRule rule(names);
        Factory factory(rule);
        auto symbols = Map::Symbol::DefaultSymbolsStrategy<std::shared_ptr<vxe::ISymbol>>::Load(
            library.GetElements("symbols")->GetCursor(), factory);
        vxe::SymbolContainer container(names, symbols);
        vxe::StyleLibraryMaterialProvider provider(std::shared_ptr<vxe::SymbolContainer>(&container, [](auto*) {}), nullptr);
        for (uint32_t key : {0u, 1u, 2u, 3u, 0x04000000u, 0x02000001u, 0x01000002u}) {
            const uint32_t id[2] = {key, 0};
            provider.getMaterialById(id);
        }
        const vxe::fixed scale = vxe::fixed::fromFloat(5000.0f);
        provider.setScale(&scale);
        for (const auto& s : symbols)
            provider.getMaterialByName(std::u16string(s.first.begin(), s.first.end()));
    } catch (const std::exception&) {
    }
    return 0;
}
