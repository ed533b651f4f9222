/*
 * Checks style sets, symbols whose material stands for one of several members picked by map scale.
 * Load encodes a symbols fragment as a style file, reads it back and has DefaultSymbolsStrategy
 * build the symbols through SetFactory; the tests then look at the overlay inside the resulting
 * merge material. A set is built at its first GetMaterial call, and later UpdateScale calls swap
 * the overlay while the material pointer stays the same. The last test covers sets that must fail
 * while loading.
 */
#include "stylelib/material_symbols.h"

#include <gtest/gtest.h>

#include "fixtures/style_library_writer.h"

using namespace vxe;
using Map::Symbol::IO::IStyleLibraryElement;

namespace style_set_symbol_test {
namespace {

// Makes areas, lines and style sets; the material id is the name's length.
struct SetFactory : vxSymbol::IInlineSymbolFactory {
    bool IsSupported(const std::string& kind) const override
    {
        return kind == "area" || kind == "line" || kind == "symbol_set";
    }
    std::shared_ptr<ISymbol> Create(const std::shared_ptr<IStyleLibraryElement>& item, SymbolResolver& resolver) override
    {
        // Gives predictable ids: "road" has four letters, so its key is {4, 0}, which the first
        // test reads back with getId.
        const MaterialKey key{static_cast<uint32_t>(item->GetAttribute("name").size()), 0};
        if (item->GetName() == "area")
            return std::make_shared<vxSymbol::AreaMaterialSymbol>(key, *item, resolver);
        if (item->GetName() == "line")
            return std::make_shared<vxSymbol::LineMaterialSymbol>(key, *item, resolver);
        // Relies on IsSupported having been asked first, as another kind would be built as a set
        // here. The factory passes itself on for the set's inline members.
        return std::make_shared<vxSymbol::StyleSetMaterialSymbol>(key, *item, *this, resolver);
    }
};

// The returned symbols outlive file and factory, which are locals here, so a symbol must not go
// back to either after loading.
std::map<std::string, std::shared_ptr<ISymbol>> Load(const std::string& symbols)
{
    auto bytes = fixtures::EncodeStyleFile(fixtures::StyleLibraryText("", "<symbols>" + symbols + "</symbols>"));
    Map::Symbol::IO::StyleLibraryFile file(
        std::make_shared<Map::Symbol::IO::MemoryFile>(unicore::memory_block(bytes), "default.style"));
    SetFactory factory;
    return Map::Symbol::DefaultSymbolsStrategy<std::shared_ptr<ISymbol>>::Load(file.GetElements("symbols")->GetCursor(), factory);
}

// The cast is unchecked, so pass only materials that really are a CMergeMaterial, as a style set's
// own and border materials are.
vxrender::CBasicMaterial* Overlay(vxrender::CMaterial* m) { return static_cast<vxrender::CMergeMaterial*>(m)->overlay(); }

uint32_t OverlayColour(vxrender::CMaterial* m) { return Overlay(m)->colours.data[0]; }

} // namespace

TEST(StyleSet, MembersChosenByScale)
{
    // The factory doesn't support curve, so that member is skipped without an error. This leaves
    // thin as the default and the bounds 5000 and 20000. The symbols wide, edge and sel come after
    // the set, so references must also resolve forwards.
    auto symbols = Load("<symbol_set name=\"road\" selection_reference=\"sel\">"
                        "<line name=\"thin\" color=\"#000001\" bound_scale=\"\"/>"
                        "<symbol_ref name=\"wide\" bound_scale=\"5000\"/>"
                        "<curve bound_scale=\"7000\"/>"
                        "<area name=\"big\" color=\"#000003\" border_ref=\"edge\" bound_scale=\"20000\"/>"
                        "</symbol_set>"
                        "<line name=\"wide\" color=\"#000002\"/><line name=\"edge\" color=\"#000004\"/>"
                        "<line name=\"sel\" color=\"#ff0000\"/>");
    auto& set = *symbols["road"];
    auto& bordered = dynamic_cast<IBorderedMaterialSymbol&>(set);
    vxrender::CMaterial* material = set.GetMaterial(7.0f);
    uint32_t id[2];
    material->getId(id);
    EXPECT_EQ(id[0], 4u);
    EXPECT_EQ(id[1], 0u);
    // The border material differs from the set's own by the top bit of the second id word.
    bordered.GetBorderMaterial(1.0f)->getId(id);
    EXPECT_EQ(id[1], 0x80000000u);

    // Built at the stored scale 1.0: the default member, a line, whose
    // border is the set's own material.
    EXPECT_EQ(OverlayColour(material), 0xFF000001u);
    EXPECT_EQ(Overlay(bordered.GetBorderMaterial(1.0f)), material);
    EXPECT_EQ(set.GetMaterial(1.0f), material);

    // A member applies from its bound upwards: 4999.9 still gives thin, 5000 gives wide. A
    // negative scale falls back to the default, and 1e20, far above the 32-bit range, gives the
    // highest member. Going from 100000 to -5 also checks that the border returns from edge to the
    // set's own material.
    struct Step {
        float scale;
        uint32_t colour;
        uint32_t borderColour; // 0: the set's own material
    } steps[] = {
        {4999.9f, 0xFF000001u, 0}, {5000.0f, 0xFF000002u, 0}, {100000.0f, 0xFF000003u, 0xFF000004u},
        {-5.0f, 0xFF000001u, 0},   {1e20f, 0xFF000003u, 0xFF000004u},
    };
    for (const auto& s : steps) {
        set.UpdateScale(s.scale);
        EXPECT_EQ(set.GetMaterial(s.scale), material);
        EXPECT_EQ(OverlayColour(material), s.colour) << s.scale;
        auto* border = Overlay(bordered.GetBorderMaterial(s.scale));
        if (s.borderColour)
            EXPECT_EQ(border->colours.data[0], s.borderColour) << s.scale;
        else
            EXPECT_EQ(border, material) << s.scale;
    }
    // The referenced member is the top-level symbol itself.
    set.UpdateScale(5000.0f);
    EXPECT_EQ(Overlay(material), symbols["wide"]->GetMaterial(1.0f));

    SymbolSet mutables;
    SelectionMap selections;
    for (const auto& s : symbols) {
        s.second->CollectMutables(mutables);
        s.second->CollectSelections(selections);
    }
    // Only the set changes with the scale, so it alone is mutable. It is also the only symbol with
    // a selection_reference, hence the single entry, keyed by its material.
    EXPECT_EQ(mutables, SymbolSet{symbols["road"]});
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections.begin()->first, material);
}

TEST(StyleSet, ScaleBeforeTheFirstBuildIsOnlyStored)
{
    auto symbols = Load("<symbol_set name=\"s\"><line name=\"a\" color=\"1\"/><line name=\"b\" color=\"2\" bound_scale=\"0\"/>"
                        "<line name=\"c\" color=\"3\" bound_scale=\"10\"/></symbol_set>");
    auto& set = *symbols["s"];
    // No material exists yet. The stored 12 counts at the first GetMaterial, so c with its bound
    // of 10 is picked although the argument is 1.
    set.UpdateScale(12.0f);
    EXPECT_EQ(OverlayColour(set.GetMaterial(1.0f)), 3u);
    set.UpdateScale(9.99f);
    // Of two members with the bound 0 the later one counts.
    EXPECT_EQ(OverlayColour(set.GetMaterial(1.0f)), 2u);
}

TEST(StyleSet, BadSets)
{
    struct Case {
        // Bounds must be whole numbers that fit 32 unsigned bits; 4294967296 is 2^32, one too
        // many. A set left with no supported member counts as empty, and one whose bounds all lie
        // above 0 has no default. A reference to the set itself or to an unknown name fails with
        // that name as the text.
        std::string symbols;
        std::string error;
    } cases[] = {
        {"<symbol_set name=\"s\"><curve/></symbol_set>", "empty"},
        {"<symbol_set name=\"s\"/>", "empty"},
        {"<symbol_set name=\"s\"><line color=\"1\" bound_scale=\"5\"/><line color=\"1\" bound_scale=\"6\"/></symbol_set>", "no default"},
        {"<symbol_set name=\"s\"><line color=\"1\" bound_scale=\"5k\"/></symbol_set>", "Wrong attribute '5k' format."},
        {"<symbol_set name=\"s\"><line color=\"1\" bound_scale=\"-1\"/></symbol_set>", "Wrong attribute '-1' format."},
        {"<symbol_set name=\"s\"><line color=\"1\" bound_scale=\"1.5\"/></symbol_set>", "Wrong attribute '1.5' format."},
        {"<symbol_set name=\"s\"><line color=\"1\" bound_scale=\"4294967296\"/></symbol_set>", "Wrong attribute '4294967296' format."},
        {"<symbol_set name=\"s\"><symbol_ref name=\"s\"/></symbol_set>", "s"},
        {"<symbol_set name=\"s\"><symbol_ref name=\"t\"/></symbol_set>", "t"},
        {"<symbol_set name=\"s\"><line color=\"1\"/></symbol_set>", "(no error)"},
    };
    for (const auto& c : cases) {
        std::string error = "(no error)";
        // The specific handlers must stay ahead of std::exception, because the first one that
        // matches wins.
        try {
            Load(c.symbols);
        } catch (const Map::Symbol::EmptyComplexItemException&) {
            error = "empty";
        } catch (const Map::Symbol::DefaultItemNotFoundException&) {
            error = "no default";
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.symbols;
    }
}

}  // namespace style_set_symbol_test
