/*
 * Checks the materials that marker, railroad and text symbols build from a style library, along
 * with the fonts behind them. Library runs the real chain on a short symbol text: encoded file,
 * raster and font tables, symbol factory, then the loaded symbols. A material is built on the
 * first GetMaterial call, and UpdateScale afterwards alters that same material for symbols that
 * follow the scale, so the order of these calls matters in the tests. The later tests let several
 * threads ask first, or read text heights while the camera moves, and check that no half-made
 * state shows.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "fixtures/style_library_writer.h"
#include "maprender/text_fonts.h"
#include "stylelib/fonts.h"
#include "stylelib/rasters.h"
#include "stylelib/symbol_container.h"
#include "stylelib/symbol_factory.h"
#include "style_test_support.h"

using namespace vxe;
using Map::Symbol::IO::IStyleLibraryElement;
using Map::Symbol::IO::MemoryFile;
using Map::Symbol::IO::StyleLibraryFile;

namespace {

// Returns a copy, so values taken before a scale change can be compared with those after it. The
// stored bytes are read as floats, with count counting floats and not bytes.
std::vector<float> Params(vxrender::CBasicMaterial* m)
{
    std::vector<float> out(static_cast<size_t>(m->params.count));
    // An empty vector may have a null data pointer, which must not reach memcpy.
    if (!out.empty())
        std::memcpy(out.data(), m->params.data, out.size() * sizeof(float));
    return out;
}

// A symbol set can yield a merge material; the checks then look at its overlay, while other
// materials are returned as they are.
vxrender::CBasicMaterial* Drawn(vxrender::CBasicMaterial* m)
{
    if (auto* merge = dynamic_cast<vxrender::CMergeMaterial*>(m))
        return merge->overlay();
    return m;
}

// A copy in stored order, which the tests rely on to tell the roles of the colours apart.
std::vector<uint32_t> Colours(vxrender::CBasicMaterial* m)
{
    return std::vector<uint32_t>(m->colours.data, m->colours.data + m->colours.count);
}

// The symbols of a library text, made by the factory over the library's
// rasters and fonts; ids are the names' lengths.
struct Library {
    // Loads the symbols completely, so an error in the text leaves the constructor as an
    // exception. The camera is passed on as a plain pointer and has to outlive the library.
    explicit Library(const std::string& symbols, const vxrender::MapCamera* camera = nullptr)
    {
        const auto sample = fixtures::SampleStyleLibrary();
        folder = std::make_shared<styletest::MemoryFolder>(sample.files);
        // Cuts the media section out of the sample text, including its closing tag, whose 8
        // characters are added to the length. The symbols under test can then name the sample's
        // pictures and fonts.
        const std::string media = sample.text.substr(sample.text.find("<media>"), sample.text.find("</media>") + 8 - sample.text.find("<media>"));
        auto bytes = fixtures::EncodeStyleFile(fixtures::StyleLibraryText("", media + "<symbols>" + symbols + "</symbols>"));
        StyleLibraryFile file(std::make_shared<MemoryFile>(unicore::memory_block(bytes), "default.style"));
        // Both tables are filled from the same media section before the factory is made, because
        // symbols look up their picture or font while being created.
        rasters = Map::Symbol::LoadRasters(file.GetElements("media")->GetCursor(), render.get(), folder);
        fonts = LoadFonts(file.GetElements("media")->GetCursor(), render.get(), folder);
        MaterialSymbolFactory factory(rasters, fonts, render.get(), camera,
                                      [](const std::string& name) { return MaterialKey{static_cast<uint32_t>(name.size()), 0}; });
        made = Map::Symbol::DefaultSymbolsStrategy<std::shared_ptr<ISymbol>>::Load(file.GetElements("symbols")->GetCursor(), factory);
    }
    // An unknown name throws through at() instead of adding an empty entry.
    ISymbol& operator[](const std::string& name) { return *made.at(name); }

    // Declared first, so it exists before the constructor body runs and is destroyed after the
    // tables and symbols made with it.
    styletest::RenderPtr render = styletest::MakeRender();
    std::shared_ptr<styletest::MemoryFolder> folder;
    RasterTable rasters;
    FontTable fonts;
    std::map<std::string, std::shared_ptr<ISymbol>> made;
};

// Loading alone is enough to raise these errors; no material is asked for, so no camera is given.
std::string ErrorOf(const std::string& symbols)
{
    try {
        Library library(symbols);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST(MaterialSymbolFactory, KindsAndIds)
{
    // Empty tables and null pointers are enough here, since a line needs neither picture nor font.
    // The name "x" gets its own id, so the check further down shows that the id comes from this
    // function.
    MaterialSymbolFactory factory({}, {}, nullptr, nullptr,
                                  [](const std::string& name) { return MaterialKey{name == "x" ? 77u : 1u, 0}; });
    for (const char* kind : {"area", "line", "raster_marker", "railroad_line", "simple_text", "symbol_set"})
        EXPECT_TRUE(factory.IsSupported(kind)) << kind;
    for (const char* kind : {"font", "raster", "Area", "symbol_ref", ""})
        EXPECT_FALSE(factory.IsSupported(kind)) << kind;

    auto bytes = fixtures::EncodeStyleFile(
        fixtures::StyleLibraryText("", "<symbols><line name=\"x\" color=\"#010203\"/><curve name=\"c\"/></symbols>"));
    StyleLibraryFile file(std::make_shared<MemoryFile>(unicore::memory_block(bytes), "default.style"));
    auto cursor = file.GetElements("symbols")->GetCursor();
    // Throws if consulted, which proves that the line is made without resolving a reference.
    struct NoResolver : SymbolResolver {
        std::shared_ptr<ISymbol> Resolve(const std::string& name) override { throw std::runtime_error(name); }
    } resolver;
    auto line = factory.Create(cursor->Get(), resolver);
    ASSERT_TRUE(dynamic_cast<vxSymbol::LineMaterialSymbol*>(line.get()));
    uint32_t id[2];
    line->GetMaterial(1.0f)->getId(id);
    EXPECT_EQ(id[0], 77u);
    EXPECT_EQ(id[1], 0u);
    cursor->MoveNext();
    try {
        // Create checks the kind itself and does not depend on the caller having asked
        // IsSupported.
        factory.Create(cursor->Get(), resolver);
        FAIL() << "a curve was made";
    } catch (const Map::Symbol::UnsupportedItemTypeException& e) {
        EXPECT_STREQ(e.what(), "Tried to construct unknown item type on the factory");
    }
    // Calling an empty std::function throws bad_function_call, so this shows that the id is asked
    // for during creation and not at the first use.
    MaterialSymbolFactory noIds({}, {}, nullptr, nullptr, nullptr);
    EXPECT_THROW(noIds.Create(file.GetElements("symbols")->GetCursor()->Get(), resolver), std::bad_function_call);
}

TEST(RasterMarker, SizeFromTheScreenUnitAndTheScale)
{
    auto camera = styletest::MakeCamera();
    Library library("<raster_marker name=\"plain\" width=\"50\" raster_ref=\"poi\"/>"
                    "<raster_marker name=\"scaled\" width=\"50;$p;div_b(10,1)\" reference_scale=\"10000\" raster_ref=\"poi\"/>"
                    "<raster_marker name=\"capped\" width=\"500\" width_max=\"16\" raster_ref=\"poi\"/>",
                    camera.get());
    // Casting to a reference throws if the factory made another kind, so no null check is needed.
    auto& plain = dynamic_cast<vxSymbol::RasterMarkerMaterialSymbol&>(library["plain"]);
    auto& scaled = dynamic_cast<vxSymbol::RasterMarkerMaterialSymbol&>(library["scaled"]);
    auto& capped = dynamic_cast<vxSymbol::RasterMarkerMaterialSymbol&>(library["capped"]);
    // 0.005 m at 3779.53 dots per metre is 18.9 dots; 0.0025 m is 9.4.
    struct Case {
        vxSymbol::RasterMarkerMaterialSymbol& symbol;
        float scale;
        uint32_t size;
    } cases[] = {{plain, 1.0f, 19},  {plain, 20000.0f, 19}, {scaled, 20000.0f, 9}, {scaled, 10000.0f, 19},
                 {scaled, 1e9f, 0}, {capped, 1.0f, 16},    {capped, 1e9f, 16}};
    for (const auto& c : cases)
        EXPECT_EQ(c.symbol.MarkerSize(c.scale), c.size) << c.scale;
    // A scale of 0 asks for the largest size rather than dividing into
    // nonsense.
    EXPECT_GT(scaled.MarkerSize(0.0f), 1000000000u);

    // The nearest picture of the set: 19 takes the 16-pixel one, its hotspot
    // as a 16.16 anchor; at 1:5000 the scaled marker wants 38 and gets 32.
    auto* material = dynamic_cast<vxrender::CTextureMaterial*>(plain.GetMaterial(1.0f));
    ASSERT_TRUE(material);
    ASSERT_EQ(material->textures.count, 1);
    ASSERT_TRUE(material->textures.data[0].texture);
    EXPECT_EQ(material->textures.data[0].texture->sourceSize().Width, 16u);
    // In 16.16 form 0x10000 is 1, so 0x8000 puts the anchor at half the picture.
    EXPECT_EQ(material->textures.data[0].anchorX, 0x8000);
    EXPECT_EQ(material->textures.data[0].anchorY, 0x8000);
    // The stored scale is still 1, so the wanted size is 18.9 times 10000 and the largest picture,
    // 32 pixels, is taken.
    auto* scaledMaterial = dynamic_cast<vxrender::CTextureMaterial*>(scaled.GetMaterial(1.0f));
    EXPECT_EQ(scaledMaterial->textures.data[0].texture->sourceSize().Width, 32u) << "built at the stored scale 1";
    // The material is changed in place: the pointer fetched earlier shows the new picture. At
    // 20000 the marker wants 9 dots, and the nearest picture is the 16-pixel one.
    scaled.UpdateScale(20000.0f);
    EXPECT_EQ(scaledMaterial->textures.data[0].texture->sourceSize().Width, 16u);
    scaled.UpdateScale(7000.0f); // wants 27: the 24-pixel inline picture, anchor (0.25, 0.75)
    EXPECT_EQ(scaledMaterial->textures.data[0].texture->sourceSize().Width, 24u);
    EXPECT_EQ(scaledMaterial->textures.data[0].anchorX, 0x4000);
    EXPECT_EQ(scaledMaterial->textures.data[0].anchorY, 0xC000);

    SymbolSet mutables;
    // The marker reports itself as mutable even without a reference scale.
    plain.CollectMutables(mutables);
    EXPECT_EQ(mutables.count(library.made["plain"]), 1u);
}

TEST(RasterMarker, ScaleBeforeTheFirstUseIsOnlyStored)
{
    auto camera = styletest::MakeCamera();
    Library library("<raster_marker name=\"m\" width=\"50\" reference_scale=\"10000\" raster_ref=\"poi\"/>", camera.get());
    auto& marker = library["m"];
    // No material exists yet, so this call can only leave the scale behind for the first
    // GetMaterial.
    marker.UpdateScale(20000.0f);
    auto* material = dynamic_cast<vxrender::CTextureMaterial*>(marker.GetMaterial(1.0f));
    // At 20000 the wanted size is 9, which takes the 16-pixel picture; at 1 it would have been the
    // 32-pixel one, so the width tells the two scales apart.
    EXPECT_EQ(material->textures.data[0].texture->sourceSize().Width, 16u) << "built at the stored 20000, not at 1";
}

TEST(Railroad, ColoursAndAWidthFixedAtTheFirstUse)
{
    auto camera = styletest::MakeCamera(5000.0f);
    Library library("<railroad_line name=\"r\" width=\"3\" border_width=\"2\" reference_scale=\"4000\" black_color=\"#101010\""
                    " white_color=\"#f0f0f0\" border_color=\"#80404040\"/>"
                    "<railroad_line name=\"bare\" width=\"4\" border_width=\"0\"/>",
                    camera.get());
    // The first use fixes the width, so the scale given here matters; a different first call would
    // change the numbers below.
    auto* material = library["r"].GetMaterial(2000.0f);
    // The order is dark dashes, light dashes, outline, and the alpha of 0x80 in the outline colour
    // is kept.
    EXPECT_EQ(Colours(material), (std::vector<uint32_t>{0xFF101010u, 0xFFF0F0F0u, 0x80404040u}));
    // 0.003 at 4000 / 2000 is 0.006, in map units at 1:5000 (0.0079375)
    // halved.
    const auto first = Params(material);
    // Two values: half of the line's width, then the outline width as written.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_NEAR(first[0], 0.00396875f, 1e-6f);
    EXPECT_EQ(first[1], 2.0f);
    // The scale goes up fourfold from 2000, yet the parameters must stay exactly as first built.
    library["r"].UpdateScale(8000.0f);
    EXPECT_EQ(Params(library["r"].GetMaterial(8000.0f)), first);
    // Absent colours: dark dashes black, light ones white, outline black;
    // no outline width when it is 0.
    auto* bare = library["bare"].GetMaterial(1.0f);
    EXPECT_EQ(Colours(bare), (std::vector<uint32_t>{0xFF000000u, 0xFFFFFFFFu, 0xFF000000u}));
    EXPECT_EQ(Params(bare).size(), 1u);
    // Since the width does not follow the scale, the symbol must not register as mutable, even
    // with a reference scale.
    SymbolSet mutables;
    library["r"].CollectMutables(mutables);
    EXPECT_TRUE(mutables.empty());
}

TEST(Text, BitmapAndVectorFonts)
{
    auto camera = styletest::MakeCamera(5000.0f);
    Library library("<simple_text name=\"bitmap\" font=\"labels\" height=\"12\" color=\"#202020\" horizontal_align=\"center\""
                    " vertical_align=\"top\" reference_scale=\"5000\"/>"
                    "<simple_text name=\"vector\" font=\"sans\" height=\"3000\" reference_scale=\"5000\" halo_width=\"2\""
                    " vertical_align=\"center\"/>"
                    "<simple_text name=\"fixed\" font=\"sans\" height=\"3000\"/>",
                    camera.get());
    // Bitmap font: the height is negative, the glyph picture is the
    // material's texture and the font draws with the material; it does not
    // follow the scale.
    auto& bitmap = library["bitmap"];
    // The bitmap font's material is built here and inspected through its three parameters: halo
    // width, height and alignment, in that order.
    auto* material = dynamic_cast<vxrender::CFontMaterial*>(bitmap.GetMaterial(1.0f));
    ASSERT_TRUE(material);
    // The second colour is the halo's, white when the attribute is absent.
    EXPECT_EQ(Colours(material), (std::vector<uint32_t>{0xFF202020u, 0xFFFFFFFFu}));
    const auto p = Params(material);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0], 1.0f) << "halo width 1 when absent";
    // The sign tells the two font kinds apart: negative for a bitmap font, positive for the vector
    // font below.
    EXPECT_LT(p[1], 0.0f);
    // Centring across contributes 1 and centring vertically 2; "top" contributes nothing, so the
    // sum is 1.
    EXPECT_EQ(p[2], 1.0f) << "centred across only";
    // The material keeps its font as an integer, so it is cast back to a pointer before it can be
    // compared and used.
    auto* font = reinterpret_cast<vxrender::CTextureFont*>(material->font);
    ASSERT_EQ(font, library.fonts["labels"]->getFont().get());
    EXPECT_EQ(font->material(), material);
    ASSERT_EQ(material->textures.count, 1);
    EXPECT_EQ(material->textures.data[0].texture, library.fonts["labels"]->getTexture().get());
    ASSERT_TRUE(material->textures.data[0].texture);
    // Neither symbol may register: one has a reference scale but a bitmap font, the other a vector
    // font but no reference scale.
    SymbolSet mutables;
    bitmap.CollectMutables(mutables);
    library["fixed"].CollectMutables(mutables);
    EXPECT_TRUE(mutables.empty());

    // Vector font with a reference scale: 3 mm at 1:5000 is 3.97 map units,
    // and half of that at twice the scale.
    auto& vector = library["vector"];
    // The set is still empty from the check above, so a size of 1 means that this symbol added
    // itself.
    vector.CollectMutables(mutables);
    EXPECT_EQ(mutables.size(), 1u);
    auto* vm = dynamic_cast<vxrender::CFontMaterial*>(vector.GetMaterial(5000.0f));
    EXPECT_EQ(vm->font, reinterpret_cast<uintptr_t>(library.fonts["sans"]->getFont().get()));
    EXPECT_TRUE(dynamic_cast<vxrender::CVectorFont*>(library.fonts["sans"]->getFont().get()));
    // Glyphs of a vector font need no picture, so the material has no texture entry.
    EXPECT_EQ(vm->textures.count, 0);
    // The scale is set explicitly before the height is read, so the result does not depend on the
    // scale stored when the material was built.
    vector.UpdateScale(5000.0f);
    auto at5000 = Params(vm);
    EXPECT_EQ(at5000[0], 2.0f);
    EXPECT_NEAR(at5000[1], 3.96875f, 1e-3f);
    EXPECT_EQ(at5000[2], 2.0f);
    vector.UpdateScale(10000.0f);
    // The camera has not moved, so only the ratio 5000 / 10000 acts: 3.96875 becomes 1.984375.
    EXPECT_NEAR(Params(vm)[1], 1.984375f, 1e-3f);
}

TEST(Text, ItemErrorsAndAlignmentWords)
{
    // A font name that is not in the table is reported just like an absent font attribute. The
    // messages also show how a value is read: colour, reference scale and border width are plain
    // values, whereas halo width and width_max are definitions whose error is the text itself. A
    // symbol that selects itself is a cycle, reported by its name.
    struct Case {
        std::string symbols;
        std::string error;
    } cases[] = {
        {"<simple_text name=\"t\" font=\"nope\" height=\"1\"/>", "Missed mandatory attribute with name :font"},
        {"<simple_text name=\"t\" height=\"1\"/>", "Missed mandatory attribute with name :font"},
        {"<simple_text name=\"t\" font=\"sans\"/>", "Missed mandatory attribute with name :height"},
        {"<simple_text name=\"t\" font=\"sans\" height=\"1\" color=\"red\"/>", "Attribute value format error."},
        {"<simple_text name=\"t\" font=\"sans\" height=\"1\" halo_width=\"x\"/>", "x"},
        {"<raster_marker name=\"m\" width=\"1\" raster_ref=\"pin\" width_max=\"#12\"/>", "#12"},
        {"<raster_marker name=\"m\" width=\"1\" raster_ref=\"pin\" selection_reference=\"m\"/>", "m"},
        {"<raster_marker name=\"m\" width=\"1\" raster_ref=\"pin\" reference_scale=\"-1\"/>", "Attribute value format error."},
        {"<railroad_line name=\"r\" width=\"1\" border_width=\"1.5\"/>", "Attribute value format error."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf(c.symbols), c.error) << c.symbols;

    // An unknown word counts as not centred, and case matters: "Center" adds nothing, so a has
    // just the vertical 2, and "left" is no vertical word, so b has just the horizontal 1.
    Library library("<simple_text name=\"a\" font=\"sans\" height=\"1\" horizontal_align=\"Center\" vertical_align=\"center\"/>"
                    "<simple_text name=\"b\" font=\"sans\" height=\"1\" horizontal_align=\"center\" vertical_align=\"left\"/>");
    EXPECT_EQ(Params(library["a"].GetMaterial(1.0f))[2], 2.0f);
    EXPECT_EQ(Params(library["b"].GetMaterial(1.0f))[2], 1.0f);
}

TEST(Fonts, FilesAndGlyphPictures)
{
    // The picture's name replaces what follows the last dot, so a.b.fnt gives a.b.png, and a name
    // without a dot gets the ending appended. The vector ending is matched in either case but
    // needs its dot: "glf" alone is a bitmap font.
    struct Case {
        const char* file;
        const char* picture;
        bool vector;
    } cases[] = {{"small.fnt", "small.png", false}, {"small", "small.png", false}, {"a.b.fnt", "a.b.png", false},
                 {".fnt", ".png", false},            {"", ".png", false},           {"x.GLF", "", true},
                 {"x.glf", "", true},                {"glf", "glf.png", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsVectorFontName(c.file), c.vector) << c.file;
        if (!c.vector) {
            EXPECT_EQ(GlyphPictureName(c.file), c.picture) << c.file;
        }
    }

    // The picture is opened before the font file; a vector font has none.
    auto folder = std::make_shared<styletest::MemoryFolder>(
        std::map<std::string, std::vector<uint8_t>>{{"small.fnt", {}}, {"big.GLF", {}}, {"a", {}}});
    // The name "a" is declared twice, first as a vector and then as a bitmap font, to show that
    // the later one wins. The image is no font and is passed over.
    auto bytes = fixtures::EncodeStyleFile(fixtures::StyleLibraryText(
        "", "<media><font name=\"a\" file=\"big.GLF\"/><font name=\"a\" file=\"a\"/><font name=\"v\" file=\"big.GLF\"/>"
            "<image name=\"i\"/></media>"));
    StyleLibraryFile file(std::make_shared<MemoryFile>(unicore::memory_block(bytes), "default.style"));
    try {
        LoadFonts(file.GetElements("media")->GetCursor(), nullptr, folder);
        FAIL() << "the second \"a\" (a bitmap font without a picture) should win";
    } catch (const Map::Symbol::IO::FileNotFoundException& e) {
        EXPECT_STREQ(e.what(), "File not found: a.png");
        // The folder keeps a record of opened names; "a" is absent from it because the missing
        // picture stopped the work first.
        EXPECT_EQ(folder->opened.count("a"), 0u);
    }
    // With the picture in place the same file loads from a fresh cursor, giving two fonts for
    // three declarations.
    folder->files["a.png"] = fixtures::StylePicturePng(4, 0xFFFFFFFFu);
    auto fonts = LoadFonts(file.GetElements("media")->GetCursor(), nullptr, folder);
    ASSERT_EQ(fonts.size(), 2u);
    EXPECT_TRUE(fonts["a"]->isTextureFont());
    EXPECT_FALSE(fonts["v"]->isTextureFont());
    EXPECT_FALSE(fonts["v"]->getTexture());
}

TEST(Fonts, MadeOnceWhicheverThreadAsksFirst)
{
    const auto sample = fixtures::SampleStyleLibrary();
    // One vector and one bitmap font, as both go through the same proxy.
    for (const char* name : {"sans.glf", "labels.fnt"}) {
        auto file = std::make_shared<MemoryFile>(unicore::memory_block(sample.files.at(name)), name);
        FontProxy proxy(nullptr, file, nullptr);
        // One slot per thread, so the threads never write to the same object; the slots are read
        // only after the joins.
        std::shared_ptr<vxrender::IFont> seen[4];
        std::vector<std::thread> threads;
        for (auto& s : seen)
            threads.emplace_back([&proxy, &s] { s = proxy.getFont(); });
        for (auto& t : threads)
            t.join();
        for (const auto& s : seen)
            EXPECT_EQ(s, seen[0]) << name;
        ASSERT_TRUE(seen[0]);
        // A width above 0 shows that the shared object is a working font and not merely the same
        // pointer.
        vector2d<float> size;
        seen[0]->measureText(size, u"AB");
        EXPECT_GT(size.x, 0.0f) << name << ": the font was read";
    }
}

TEST(MaterialSymbols, FirstUseFromSeveralThreadsBuildsOnce)
{
    // The GUI thread and the engine worker may both ask first: every caller
    // gets the one material, with one texture entry and one set of
    // parameters.
    auto camera = styletest::MakeCamera();
    Library library("<raster_marker name=\"m\" width=\"50\" reference_scale=\"5000\" raster_ref=\"poi\"/>"
                    "<railroad_line name=\"r\" width=\"3\"/>"
                    "<simple_text name=\"t\" font=\"labels\" height=\"12\"/>"
                    "<symbol_set name=\"s\"><symbol_ref name=\"m\"/><simple_text font=\"sans\" height=\"1\" bound_scale=\"9\"/></symbol_set>",
                    camera.get());
    for (const char* name : {"m", "r", "t", "s"}) {
        auto& symbol = library[name];
        // The material pointers start as null, and each thread fills its own slot.
        vxrender::CMaterial* seen[4] = {};
        std::vector<std::thread> threads;
        for (auto& s : seen)
            threads.emplace_back([&symbol, &s] { s = symbol.GetMaterial(1.0f); });
        // Runs while the threads may still be building, so a scale change races with the first use
        // as well.
        symbol.UpdateScale(20000.0f);
        for (auto& t : threads)
            t.join();
        for (auto* s : seen)
            EXPECT_EQ(s, seen[0]) << name;
        auto* drawn = Drawn(seen[0]);
        // Materials without textures may return no stream, hence the test. Building twice would
        // leave a second texture entry, which the bound of 1 catches.
        if (auto* stream = drawn->getTextureStream()) {
            EXPECT_LE(stream->count, 1) << name;
        }
        // The largest set, that of a text symbol, has three values, so a second set appended to it
        // would exceed the bound.
        EXPECT_LE(drawn->params.count, 3) << name;
    }
}

// The map's loading thread reads a text symbol's height (through the camera's
// map unit) while the GUI thread moves the camera and hands the library the
// new scale: every height read is that of a finished placement, and one read
// after the last change is the final placement's.
TEST(Text, HeightsReadOnAnotherThreadFollowFinishedPlacements)
{
    const auto sample = fixtures::SampleStyleLibrary();
    const std::string media = sample.text.substr(sample.text.find("<media>"), sample.text.find("</media>") + 8 - sample.text.find("<media>"));
    auto files = sample.files;
    files["default.style"] = fixtures::EncodeStyleFile(fixtures::StyleLibraryText(
        "", media + "<symbols><simple_text name=\"t\" font=\"sans\" height=\"3000\" reference_scale=\"5000\"/></symbols>"));
    auto folder = std::make_shared<styletest::MemoryFolder>(files);
    auto render = styletest::MakeRender();
    auto camera = styletest::MakeCamera();
    // Declared after the camera and the renderer, so it is destroyed before the objects whose
    // plain pointers it was given.
    SymbolContainer container(camera.get(), render.get(), nullptr, folder, u"default.style");
    auto text = std::dynamic_pointer_cast<vxSymbol::TextMaterialSymbol>(container.findByName(u"t"));
    ASSERT_TRUE(text);
    // The scale passed equals the reference scale, so their ratio is 1 and the height varies only
    // with the camera's map unit.
    auto height = [&] { return text->Parameters(5000.0f)[1]; };

    const fixed heights[] = {fixed::fromInt(400), fixed::fromInt(900), fixed::fromInt(1800), fixed::fromInt(3500)};
    // Collects the heights of finished placements on one thread, beginning with the starting one,
    // as the set of values allowed later.
    std::set<float> placed{height()};
    EXPECT_NEAR(height(), 3.96875f, 1e-3f);
    for (const fixed& h : heights) {
        // The camera is moved first, because the scale handed to the container is read from it.
        camera->setHeight(h);
        container.setScale(camera->scale);
        placed.insert(height());
    }
    // The start and four placements must all differ; if two matched, a mixed-up reading could pass
    // for a valid one.
    ASSERT_EQ(placed.size(), 5u);
    // Belongs to the last height in the list, which is also where each round of the second loop
    // ends.
    const float atLast = height();

    std::atomic<bool> done{false};
    std::vector<float> seen;
    std::thread loader([&] {
        // Makes at least 2000 reads and goes on until the camera has stopped moving, so the reads
        // overlap the changes whichever thread is faster.
        for (int i = 0; i < 2000 || !done.load(); ++i)
            seen.push_back(height());
        // The last read in the loop may have come before done was set. This one follows a load
        // that saw it true, so it must see the final placement.
        seen.push_back(height());
    });
    for (int round = 0; round < 50; ++round)
        for (const fixed& h : heights) {
            camera->setHeight(h);
            container.setScale(camera->scale);
        }
    // Set only after the last scale has been handed over; an earlier store would let the final
    // read see an older placement.
    done = true;
    // The vector has no lock, so it may be read here only once the loader has finished.
    loader.join();

    // Exact comparison of floats is intended: the same placement gives the same bits, and a value
    // blended from two placements is not in the set.
    for (float h : seen)
        ASSERT_EQ(placed.count(h), 1u) << h;
    EXPECT_EQ(seen.back(), atLast);
}
