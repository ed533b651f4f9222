/*
 * Tests how materials are found in a SymbolContainer through StyleLibraryMaterialProvider, by
 * numeric style id or by name, and how a scale change reaches them. MakeContainer loads symbols
 * from an encoded style file, numbering them with a StyleIdRule made from the same style names
 * that the container gets. Lookups that find nothing give a shared grey material, while certain id
 * bits give null. The last test runs lookups on a second thread while the main thread moves the
 * camera, with a probe symbol recording the scales that arrive.
 */
#include "stylelib/symbol_container.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "fixtures/style_library_writer.h"
#include "style_test_support.h"

using namespace vxe;
using Map::Symbol::IO::IStyleLibraryElement;

namespace {

// Makes areas, lines and style sets with ids from the id rule.
struct Factory : vxSymbol::IInlineSymbolFactory {
    explicit Factory(const StyleIdRule& rule) : rule(rule) {}
    bool IsSupported(const std::string& kind) const override
    {
        return kind == "area" || kind == "line" || kind == "symbol_set";
    }
    std::shared_ptr<ISymbol> Create(const std::shared_ptr<IStyleLibraryElement>& item, SymbolResolver& resolver) override
    {
        const MaterialKey key = rule(item->GetAttribute("name"));
        if (item->GetName() == "area")
            return std::make_shared<vxSymbol::AreaMaterialSymbol>(key, *item, resolver);
        if (item->GetName() == "line")
            return std::make_shared<vxSymbol::LineMaterialSymbol>(key, *item, resolver);
        return std::make_shared<vxSymbol::StyleSetMaterialSymbol>(key, *item, *this, resolver);
    }
    // Held by reference, so the rule must outlive the factory.
    const StyleIdRule& rule;
};

std::shared_ptr<SymbolContainer> MakeContainer(const std::vector<std::string>& styleNames, const std::string& symbols)
{
    auto bytes = fixtures::EncodeStyleFile(fixtures::StyleLibraryText("", "<symbols>" + symbols + "</symbols>"));
    Map::Symbol::IO::StyleLibraryFile file(
        std::make_shared<Map::Symbol::IO::MemoryFile>(unicore::memory_block(bytes), "default.style"));
    // Rule and container need the same list: a symbol's id is the position of its name in it, and
    // the container is asked by that position.
    StyleIdRule rule(styleNames);
    Factory factory(rule);
    auto made = Map::Symbol::DefaultSymbolsStrategy<std::shared_ptr<ISymbol>>::Load(file.GetElements("symbols")->GetCursor(), factory);
    return std::make_shared<SymbolContainer>(styleNames, made);
}

// Looks through a merge material at its overlay, so style sets and plain symbols compare alike.
// Gives 0 for null or for a material without colours.
uint32_t ColourOf(vxrender::CBasicMaterial* m)
{
    if (auto* merge = dynamic_cast<vxrender::CMergeMaterial*>(m))
        m = merge->overlay();
    return m && m->colours.count ? m->colours.data[0] : 0;
}

// Returns the first id word only; the material must not be null.
uint32_t IdOf(vxrender::CBasicMaterial* m)
{
    uint32_t id[2];
    m->getId(id);
    return id[0];
}

// The unsupported curve yields no symbol, and unlisted has one but is absent from the style names
// used below. Both cases are needed by the name lookups.
const char kSymbols[] = "<area name=\"house\" color=\"#c0c0c0\" border_ref=\"wall\" selection_reference=\"picked\"/>"
                        "<line name=\"wall\" color=\"#404040\" width=\"2\"/>"
                        "<line name=\"picked\" color=\"#ff0000\"/>"
                        "<symbol_set name=\"road\"><line color=\"#000001\"/><line color=\"#000002\" bound_scale=\"5000\"/></symbol_set>"
                        "<line name=\"unlisted\" color=\"#0000ff\"/>"
                        "<curve name=\"curve\"/>";

} // namespace

TEST(SymbolContainer, LookupsByIdWithVariantBitsAndByName)
{
    // Style ids: 0 house, 1 wall, 2 house again, 3 a style without a symbol, 4 road.
    auto container = MakeContainer({"house", "wall", "house", "missing", "road"}, kSymbols);
    StyleLibraryMaterialProvider provider(container, nullptr);
    auto byId = [&](uint32_t key) {
        // The second word is 7, which no symbol has, to show that the lookup ignores it.
        const uint32_t id[2] = {key, 7};
        return provider.getMaterialById(id);
    };
    const uint32_t grey = 0x7F7F7F7Fu, house = 0xFFC0C0C0u, wall = 0xFF404040u;
    // The low 16 bits are the style position. Bit 26 asks for the border: 0x04000000 turns house
    // into wall, while 0x04000001 stays wall, which has no border of its own. Bits 24, 27 and 28
    // give null, even for the missing style in 0x01000003. The other high bits tried here change
    // nothing, so 0x00FF0000 is still house.
    struct Case {
        uint32_t key;
        uint32_t colour; // 0: null
    } cases[] = {
        {0, house},           {2, house},           {0x00FF0000u, house}, {0xE0000000u, house}, {0x04000000u, wall},
        {0x02000000u, house}, {0x06000000u, wall},  {0x01000000u, 0},     {0x08000000u, 0},     {0x10000000u, 0},
        {0x04000001u, wall},  {3, grey},            {5, grey},            {0xFFFFu, grey},      {0x01000003u, 0},
        {4, 0xFF000001u},
    };
    for (const auto& c : cases) {
        auto* m = byId(c.key);
        if (c.colour == 0)
            EXPECT_EQ(m, nullptr) << std::hex << c.key;
        else
            EXPECT_EQ(ColourOf(m), c.colour) << std::hex << c.key;
    }
    // A name listed twice takes its first position as id, yet both positions lead to the same
    // material.
    EXPECT_EQ(IdOf(byId(0)), 0u);
    EXPECT_EQ(byId(0), byId(2));
    EXPECT_EQ(IdOf(byId(3)), 0xFFFFFFFFu);

    EXPECT_EQ(provider.getMaterialByName(u"house"), byId(0));
    EXPECT_EQ(ColourOf(provider.getMaterialByName(u"unlisted")), 0xFF0000FFu);
    // An unlisted symbol is numbered from the list's length, 5, upwards, so it can't clash with a
    // listed style.
    EXPECT_GE(IdOf(provider.getMaterialByName(u"unlisted")), 5u);
    EXPECT_EQ(provider.getMaterialByName(u"curve"), byId(3));
    EXPECT_EQ(provider.getMaterialByName(u"nothing"), byId(3));

    EXPECT_EQ(ColourOf(container->getSelectionSymbol(byId(0))->GetMaterial(1.0f)), 0xFFFF0000u);
    // Style 1 is wall, which has no selection_reference.
    EXPECT_EQ(container->getSelectionSymbol(byId(1)), nullptr);
}

TEST(SymbolContainer, ScaleChangesReachStyleSets)
{
    auto container = MakeContainer({"road"}, kSymbols);
    StyleLibraryMaterialProvider provider(container, nullptr);
    const uint32_t road[2] = {0, 0};
    auto* material = provider.getMaterialById(road);
    EXPECT_EQ(ColourOf(material), 0xFF000001u);
    const fixed zoomedIn = fixed::fromFloat(5000.0f);
    provider.setScale(&zoomedIn);
    // The pointer must survive the change, since callers may hold it; only the colour behind it
    // moves to the member with the bound 5000.
    EXPECT_EQ(provider.getMaterialById(road), material);
    EXPECT_EQ(ColourOf(material), 0xFF000002u);
    const fixed zero = fixed::fromFloat(0.0f);
    provider.setScale(&zero);
    EXPECT_EQ(ColourOf(material), 0xFF000001u);
}

TEST(SymbolContainer, EmptyContainerAndIdsOfUnlistedNames)
{
    auto empty = std::make_shared<SymbolContainer>();
    StyleLibraryMaterialProvider provider(empty, nullptr);
    const uint32_t plain[2] = {0, 0}, border[2] = {0x04000005u, 0}, bit24[2] = {0x01000000u, 0};
    auto* grey = provider.getMaterialById(plain);
    EXPECT_EQ(ColourOf(grey), 0x7F7F7F7Fu);
    // Without any styles the border bit has nothing to act on and gives grey, but bit 24 still
    // gives null.
    EXPECT_EQ(provider.getMaterialById(border), grey);
    EXPECT_EQ(provider.getMaterialById(bit24), nullptr);
    EXPECT_EQ(provider.getMaterialByName(u"house"), grey);

    StyleIdRule first({"a", "b", "a"}), second({"a", "b", "a"});
    EXPECT_EQ(first("a"), (MaterialKey{0, 0}));
    EXPECT_EQ(first("b"), (MaterialKey{1, 0}));
    const auto x = first("x");
    EXPECT_GE(x.first, 3u);
    // Both rules have equal lists, so a larger id from the second shows that the numbering of
    // unlisted names goes on across rule objects.
    EXPECT_GT(second("y").first, x.first);
    EXPECT_EQ(StyleIdRule({})("a").second, 0u);
}

namespace {

// Remembers the scales its lookups were given (by one thread at a time).
struct ScaleProbe : ISymbol {
    void CollectMutables(SymbolSet&) override {}
    void CollectSelections(SelectionMap&) override {}
    vxrender::CMaterial* GetMaterial(float scale) override
    {
        // No lock guards seen: only the loader thread appends, and the test reads it after the
        // join.
        seen.push_back(scale);
        return nullptr;
    }
    void UpdateScale(float) override {}
    std::vector<float> seen;
};

} // namespace

// The map's loading thread looks materials up while the GUI thread moves the
// camera and tells the provider (as the space manager does at every camera
// change): every lookup gets the scale of a finished placement, and a lookup
// made after the last change gets the camera's final scale.
TEST(StyleLibraryMaterialProvider, LookupsOnAnotherThreadSeeTheScaleOfAFinishedPlacement)
{
    auto camera = styletest::MakeCamera();
    const fixed heights[] = {fixed::fromInt(400), fixed::fromInt(900), fixed::fromInt(1800), fixed::fromInt(3500)};
    std::set<float> placed{camera->scale.toFloat()};
    for (const fixed& h : heights) {
        camera->setHeight(h);
        placed.insert(camera->scale.toFloat());
    }
    // The set merges equal scales, so five entries prove that the start and the four heights are
    // all distinct.
    ASSERT_EQ(placed.size(), 5u);

    auto probe = std::make_shared<ScaleProbe>();
    StyleLibraryMaterialProvider provider(std::make_shared<SymbolContainer>(std::vector<std::string>{"probe"},
                                                                            std::map<std::string, std::shared_ptr<ISymbol>>{{"probe", probe}}),
                                          camera.get());
    std::atomic<bool> done{false};
    std::thread loader([&] {
        const uint32_t key[2] = {0, 0};
        // Runs at least 2000 lookups and goes on until done is set, so that lookups overlap the
        // camera moves even if one thread starts late.
        for (int i = 0; i < 2000 || !done.load(); ++i)
            provider.getMaterialById(key);
        // The loop's last lookup may have begun before the final setScale. This one starts after
        // done was seen as true, so it must get the final scale.
        provider.getMaterialById(key);
    });
    for (int round = 0; round < 50; ++round)
        for (const fixed& h : heights) {
            camera->setHeight(h);
            provider.setScale(&camera->scale);
        }
    const float last = camera->scale.toFloat();
    done = true;
    // Join before the checks: a failing ASSERT returns from the test, and destroying a thread that
    // is still joinable ends the program.
    loader.join();

    ASSERT_GE(probe->seen.size(), 2001u);
    // Exact float comparison works because both sides come from the same conversion of the same
    // camera scales.
    for (float s : probe->seen)
        ASSERT_EQ(placed.count(s), 1u) << s;
    EXPECT_EQ(probe->seen.back(), last);
}
