/*
 * Checks area and line material symbols from style text to finished material. Each test passes
 * symbol elements to Load, which encodes them as a style file, reads that back from memory and
 * lets the factory make one symbol per item. The resulting map is keyed by name, and the tests
 * compare material pointers as well as values, since references between symbols should lead to the
 * same material object.
 */
#include "stylelib/material_symbols.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fixtures/style_library_writer.h"

using namespace vxe;
using Map::Symbol::IO::IStyleLibraryElement;

namespace {

// Makes areas and lines; the material id is the name's length.
struct AreaLineFactory {
    // Create makes a line of whatever is not "area", so a kind added here needs its own branch
    // there.
    bool IsSupported(const std::string& kind) const { return kind == "area" || kind == "line"; }
    std::shared_ptr<ISymbol> Create(const std::shared_ptr<IStyleLibraryElement>& item, SymbolResolver& resolver)
    {
        // Names of equal length share an id: "park", "wall" and "path" all get 4.
        const MaterialKey key{static_cast<uint32_t>(item->GetAttribute("name").size()), 0};
        if (item->GetName() == "area")
            return std::make_shared<vxSymbol::AreaMaterialSymbol>(key, *item, resolver);
        return std::make_shared<vxSymbol::LineMaterialSymbol>(key, *item, resolver);
    }
};

std::map<std::string, std::shared_ptr<ISymbol>> Load(const std::string& symbols)
{
    // The file and the factory end with this call, so the returned symbols must not refer back to
    // them.
    auto bytes = fixtures::EncodeStyleFile(fixtures::StyleLibraryText("", "<symbols>" + symbols + "</symbols>"));
    Map::Symbol::IO::StyleLibraryFile file(
        std::make_shared<Map::Symbol::IO::MemoryFile>(unicore::memory_block(bytes), "default.style"));
    AreaLineFactory factory;
    return Map::Symbol::DefaultSymbolsStrategy<std::shared_ptr<ISymbol>>::Load(file.GetElements("symbols")->GetCursor(), factory);
}

uint32_t Colour(vxrender::CMaterial* m)
{
    // A failed EXPECT does not stop the test, hence the second check of the count before the array
    // is read.
    EXPECT_EQ(m->colours.count, 1);
    return m->colours.count == 1 ? m->colours.data[0] : 0;
}

std::vector<float> Widths(vxrender::CMaterial* m)
{
    std::vector<float> widths(static_cast<size_t>(m->params.count));
    if (!widths.empty())
        std::memcpy(widths.data(), m->params.data, widths.size() * sizeof(float));
    return widths;
}

} // namespace

TEST(AreaLineSymbols, ColoursWidthsBordersAndSelections)
{
    auto symbols = Load("<area name=\"park\" color=\"#00ff00\"/>"
                        "<area name=\"house\" color=\"#80C0C0C0\" border_ref=\"wall\" selection_reference=\"sel\"/>"
                        "<line name=\"wall\" color=\"#404040\" width=\"3\"/>"
                        "<line name=\"path\" color=\"4278190335\" selection_reference=\"sel\"/>"
                        "<line name=\"sel\" color=\"#ff0000\"/>");
    auto* park = symbols["park"]->GetMaterial(1.0f);
    // Six digits carry no alpha, so FF is put in front; eight digits, as for "house", begin with
    // the alpha.
    EXPECT_EQ(Colour(park), 0xFF00FF00u);
    EXPECT_EQ(park->getKind(), 0u);
    uint32_t id[2];
    park->getId(id);
    EXPECT_EQ(id[0], 4u);
    EXPECT_EQ(id[1], 0u);
    // Still 1 after GetMaterial, so the call added no reference for the caller to give back.
    EXPECT_EQ(park->referenceCount, 1);
    // Without a border_ref the area's own material serves as its border.
    EXPECT_EQ(dynamic_cast<IBorderedMaterialSymbol&>(*symbols["park"]).GetBorderMaterial(1.0f), park);
    EXPECT_EQ(symbols["park"]->GetMaterial(50000.0f), park);

    auto* wall = symbols["wall"]->GetMaterial(1.0f);
    EXPECT_EQ(Colour(wall), 0xFF404040u);
    EXPECT_EQ(Widths(wall), std::vector<float>{3.0f});
    EXPECT_EQ(Colour(symbols["house"]->GetMaterial(1.0f)), 0x80C0C0C0u);
    // "house" stands before "wall" in the text, so a reference may point forward.
    EXPECT_EQ(dynamic_cast<IBorderedMaterialSymbol&>(*symbols["house"]).GetBorderMaterial(1.0f), wall);
    // A colour without # is read as decimal: 4278190335 is 0xFF0000FF.
    EXPECT_EQ(Colour(symbols["path"]->GetMaterial(1.0f)), 0xFF0000FFu);
    EXPECT_TRUE(Widths(symbols["path"]->GetMaterial(1.0f)).empty());
    EXPECT_EQ(dynamic_cast<IBorderedMaterialSymbol*>(symbols["path"].get()), nullptr);

    SelectionMap selections;
    for (const auto& s : symbols)
        s.second->CollectSelections(selections);
    // Must precede the lookups, because operator[] would insert an entry for a missing material.
    ASSERT_EQ(selections.size(), 2u);
    EXPECT_EQ(selections[symbols["house"]->GetMaterial(1.0f)].get(), static_cast<IMaterialSymbol*>(symbols["sel"].get()));
    EXPECT_EQ(selections[symbols["path"]->GetMaterial(1.0f)].get(), static_cast<IMaterialSymbol*>(symbols["sel"].get()));

    // Neither kind follows the scale, nor do the symbols they refer to.
    SymbolSet mutables;
    for (const auto& s : symbols)
        s.second->CollectMutables(mutables);
    EXPECT_TRUE(mutables.empty());
}

TEST(AreaLineSymbols, BadItems)
{
    struct Case {
        std::string symbols;
        std::string error;
    } cases[] = {
        {"<area name=\"a\"/>", "Attribute value format error."},
        {"<line name=\"a\" color=\"\"/>", "Attribute value format error."},
        {"<line name=\"a\" color=\"#fff\"/>", "Attribute value format error."},
        {"<line name=\"a\" color=\"#ffffff\" width=\"3.5\"/>", "Attribute value format error."},
        {"<area name=\"a\" color=\"1\" border_ref=\"a\"/>", "a"},
        {"<area name=\"a\" color=\"1\" selection_reference=\"nowhere\"/>", "nowhere"},
    };
    for (const auto& c : cases) {
        // Stays in place when Load throws nothing, so the comparison then fails.
        std::string error = "(no error)";
        try {
            Load(c.symbols);
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.symbols;
    }
}
