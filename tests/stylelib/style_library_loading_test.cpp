/*
 * Checks the whole way from a style library to the materials a map is drawn with. A library is
 * placed in a folder on disk, in memory or inside a data file; SymbolContainer loads it together
 * with the style names of a map, and StyleLibraryMaterialProvider answers requests by id or by
 * name. Small helpers then read the id, first colour, first parameter and texture width back from
 * the material. A style or name with no symbol to draw it is expected to give the grey material,
 * while a broken library is expected to throw.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/foundation/files.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "fixtures/datafile_writer.h"
#include "fixtures/map_project_writer.h"
#include "fixtures/style_library_writer.h"
#include "maprender/map_context.h"
#include "style_test_support.h"
#include "stylelib/fonts.h"
#include "stylelib/rasters.h"
#include "stylelib/symbol_container.h"
#include "testkit/temp_files.h"

using namespace vxe;

namespace style_library_loading_test {
namespace {

// A map project whose style-name table (block E) holds the given names.
class MapData {
public:
    explicit MapData(const std::vector<std::u16string>& names)
    {
        // The sample project supplies everything but the names; the position of a name in the list
        // is the style id used by the tests.
        auto project = fixtures::mapproject::sample(3);
        project.style_names = names;
        bytes_ = fixtures::mapproject::write(project);
        file_ = vxl::openMemoryFile(&bytes_[0], static_cast<int32_t>(bytes_.size()), stringw(u"city.vx"), false);
        context_ = std::make_unique<CNVMMapContext>(file_, nullptr, nullptr);
    }
    ~MapData()
    {
        // The context was given the file, so it has to go first. Left to the member's own
        // destruction it would outlive the drop below.
        context_.reset();
        file_->drop();
    }
    const CNVMMapContext* get() const { return context_.get(); }

private:
    std::string bytes_;
    vxl::CMemoryFile* file_;
    std::unique_ptr<CNVMMapContext> context_;
};

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// An id consists of two words; the first holds the style's index, or 0xFFFFFFFF for the grey
// material.
uint32_t IdOf(vxrender::CBasicMaterial* m)
{
    uint32_t id[2];
    m->getId(id);
    return id[0];
}

// The material that draws: the overlay of a style set's merge material.
vxrender::CBasicMaterial* Drawn(vxrender::CBasicMaterial* m)
{
    // A null material fails the cast and comes back as null, which ColourOf and FirstParam turn
    // into 0.
    if (auto* merge = dynamic_cast<vxrender::CMergeMaterial*>(m))
        return merge->overlay();
    return m;
}

// 0 stands for no material or no colour, so expected colours in the tests must not be 0.
uint32_t ColourOf(vxrender::CBasicMaterial* m)
{
    m = Drawn(m);
    return m && m->colours.count ? m->colours.data[0] : 0;
}

float FirstParam(vxrender::CBasicMaterial* m)
{
    m = Drawn(m);
    float f = 0;
    // Parameters are stored as 32-bit words; the copy reads the bits as a float without converting
    // the value.
    if (m && m->params.count)
        std::memcpy(&f, &m->params.data[0], sizeof f);
    return f;
}

// The material must not be null here, unlike in the two helpers above. 0 means that no texture is
// set.
uint32_t TextureWidth(vxrender::CBasicMaterial* m)
{
    auto* stream = Drawn(m)->getTextureStream();
    return stream && stream->count && stream->data[0].texture ? stream->data[0].texture->sourceSize().Width : 0;
}

// Colour of the fallback material, by which the tests recognise a style or name that was not
// found.
const uint32_t kGrey = 0x7F7F7F7Fu;

std::vector<uint8_t> Prefix(std::vector<uint8_t> bytes, size_t n)
{
    bytes.resize(n);
    return bytes;
}

// The name of an exception that carries no text.
std::string Describe(const std::exception& e)
{
    using namespace Map::Symbol;
    // The first three types are told apart by name alone. The other two put the item's name after
    // the type, in the same "type message" form that the table of broken libraries is compared
    // with.
    if (dynamic_cast<const EmptyComplexItemException*>(&e))
        return "EmptyComplexItemException";
    if (dynamic_cast<const DefaultItemNotFoundException*>(&e))
        return "DefaultItemNotFoundException";
    if (dynamic_cast<const EmptyRasterSetException*>(&e))
        return "EmptyRasterSetException";
    if (dynamic_cast<const UnresolvedItemReferenceException*>(&e))
        return std::string("UnresolvedItemReferenceException ") + e.what();
    if (dynamic_cast<const CyclicItemReferenceException*>(&e))
        return std::string("CyclicItemReferenceException ") + e.what();
    return e.what();
}

} // namespace

TEST(StyleLibraryLoading, SampleLibraryColoursWidthsTexturesAndVariants)
{
    const auto sample = fixtures::SampleStyleLibrary();
    testkit::TempFolder dir;
    ASSERT_TRUE(sample.write(dir.StdPath()));
    // The same library is packed a second time as parts of one data file, so that both kinds of
    // folder can be held to the same results.
    fixtures::datafile::part_dir parts;
    for (const auto& p : sample.parts())
        parts.add(p.first, p.second);
    const std::string partBytes = parts.build();
    {
        // The stream is a temporary and closes at the end of this statement, so the bytes are on
        // disk before data_file opens them.
        std::ofstream(dir.StdPath() + "/city.dat", std::ios::binary)
            .write(partBytes.data(), static_cast<std::streamsize>(partBytes.size()));
    }
    unicore::data_file data(Wide(dir.StdPath() + "/city.dat"));
    // The style ids of the map: "house" twice, a name without a symbol.
    MapData map({u"house", u"water", u"road", u"stop", u"station", u"railway", u"label", u"street_label", u"park", u"house",
                 u"nothing"});
    auto camera = styletest::MakeCamera(5000.0f);
    auto render = styletest::MakeRender();

    const std::shared_ptr<Map::Symbol::IO::IFolder> folders[] = {
        makeDiskFolder(Wide(dir.StdPath())),
        makeFileDiskFolder(unicore::data_view(data, 0, static_cast<uint32_t>(partBytes.size())))};
    // Container and provider are built anew for each folder, because the scale changes at the end
    // of the body would otherwise carry over.
    for (const auto& folder : folders) {
        auto container = std::make_shared<SymbolContainer>(camera.get(), render.get(), map.get(), folder, u"default.style");
        StyleLibraryMaterialProvider provider(container, camera.get());
        // The low 16 bits of the key are the style id and the top byte selects a variant:
        // 0x04000002 asks for the border of style 2. The second word is fixed at 3 here and at 0
        // in the other tests.
        auto byId = [&](uint32_t key) {
            const uint32_t id[2] = {key, 3};
            return provider.getMaterialById(id);
        };
        // Null is expected where colour and texture are both 0. Otherwise a 0 colour or width is
        // not checked, while a 0 texture demands that there is none.
        struct Case {
            uint32_t key;
            uint32_t colour; // 0: null
            float width;     // first parameter, 0: none
            uint32_t texture; // texture width, 0: none
        } cases[] = {
            {0, 0xFFD9C8B4u, 0, 0},            // house
            {0x04000000u, 0xFFA08C78u, 1, 0},  // house border: its outline line
            {0x02000000u, 0xFFD9C8B4u, 0, 0},  // no inner fill: the plain material
            {0x00FF0000u, 0xFFD9C8B4u, 0, 0},  // bits 16-23 ignored
            {0x01000000u, 0, 0, 0},            // variant 24 alone: nothing
            {9, 0xFFD9C8B4u, 0, 0},            // house again
            {1, 0xFFA8CFF0u, 0, 0},            // water
            {0x04000001u, 0xFFA8CFF0u, 0, 0},  // water has no border: its own material
            {2, 0xFFFFFFFFu, 4, 0},            // road at the stored scale 1: the default member
            {0x04000002u, 0xFFFFFFFFu, 4, 0},  // a line member: the set's own material as border
            {3, 0, 0, 16},                     // stop: 19 dots wanted, capped at 20, nearest picture 16
            {0x04000003u, 0, 0, 16},           // not bordered: the plain material
            {4, 0, 0, 32},                     // station: its single picture
            {5, 0xFF101010u, 0.00396875f / 2, 0}, // railway: half of 0.003 at 1:5000 in map units
            {6, 0xFF202020u, 1, 128},          // label: halo width 1, the glyph picture
            {7, 0xFF303030u, 2, 0},            // street label: halo width 2
            {8, 0xFFB8E0A0u, 0, 0},            // park
            {10, kGrey, 0, 0},                 // a style without a symbol
            {11, kGrey, 0, 0},                 // beyond the table
            {0xFFFF, kGrey, 0, 0},
        };
        for (const auto& c : cases) {
            auto* m = byId(c.key);
            if (c.colour == 0 && c.texture == 0) {
                EXPECT_EQ(m, nullptr) << std::hex << c.key;
                continue;
            }
            ASSERT_NE(m, nullptr) << std::hex << c.key;
            if (c.colour) {
                EXPECT_EQ(ColourOf(m), c.colour) << std::hex << c.key;
            }
            // The tolerance has to stay far below the smallest width in the table, the railway's,
            // which is about 0.00198.
            if (c.width) {
                EXPECT_NEAR(FirstParam(m), c.width, 1e-6f) << std::hex << c.key;
            }
            EXPECT_EQ(TextureWidth(m), c.texture) << std::hex << c.key;
        }
        // Material ids: the first index of the name; the same material for both ids of "house".
        EXPECT_EQ(byId(9), byId(0));
        // Style 0 is "house", which is also listed as style 9; the lower index becomes the id of
        // the shared material.
        EXPECT_EQ(IdOf(byId(0)), 0u);
        EXPECT_EQ(IdOf(byId(7)), 7u);
        EXPECT_EQ(IdOf(byId(10)), 0xFFFFFFFFu);
        // The map's 11 names use ids 0 to 10, so a symbol the map does not list is numbered from
        // 11 on.
        EXPECT_GE(IdOf(provider.getMaterialByName(u"selected")), 11u) << "not a style of the map";
        // Texts: the bitmap font's height is negative, the vector font's positive.
        float height = 0;
        // The second parameter of a text material is its height, again stored as the bits of a
        // float.
        std::memcpy(&height, &byId(6)->params.data[1], sizeof height);
        EXPECT_LT(height, 0.0f);
        std::memcpy(&height, &byId(7)->params.data[1], sizeof height);
        EXPECT_GT(height, 0.0f);
        EXPECT_EQ(byId(7)->colours.data[1], 0xC0FFFFFFu);
        // Selected forms.
        const uint32_t red = 0xFFFF2A00u;
        // Asserted first, because the next check dereferences the selection symbol of style 0.
        for (uint32_t key : {0u, 2u, 3u})
            ASSERT_TRUE(container->getSelectionSymbol(byId(key))) << key;
        EXPECT_EQ(ColourOf(container->getSelectionSymbol(byId(0))->GetMaterial(1.0f)), red);
        // Water has no selected form, which is reported as an empty pointer and not as a grey
        // symbol.
        EXPECT_FALSE(container->getSelectionSymbol(byId(1)));
        // By name, unknown names grey.
        EXPECT_EQ(ColourOf(provider.getMaterialByName(u"road_wide")), 0xFFFFF4D0u);
        EXPECT_EQ(ColourOf(provider.getMaterialByName(u"curve")), kGrey);
        EXPECT_EQ(ColourOf(provider.getMaterialByName(u"poi")), kGrey);

        // A scale change switches the road's member and refits the station.
        for (float s : {5000.0f, 4999.0f, 60000.0f}) {
            const fixed scale = fixed::fromFloat(s);
            provider.setScale(&scale);
        }
        // The material is asked for again after the change, as another member of the set now
        // stands for the road.
        EXPECT_EQ(ColourOf(byId(2)), 0xFFE0E0E0u);
        const fixed near = fixed::fromFloat(5000.0f);
        provider.setScale(&near);
        // The table above found white and width 4 although the camera was made with 5000 as well.
        // The member changes only once setScale has been called.
        EXPECT_EQ(ColourOf(byId(2)), 0xFFFFF4D0u);
        EXPECT_EQ(FirstParam(byId(2)), 8.0f);
        // The border variant of a line follows the new member too.
        EXPECT_EQ(ColourOf(byId(0x04000002u)), 0xFFFFF4D0u);
    }
}

TEST(StyleLibraryLoading, NoLibraryGivesTheGreyMaterial)
{
    testkit::TempFolder dir;
    auto camera = styletest::MakeCamera();
    MapData map({u"a", u"b"});
    // The library itself is valid and paints "a" green, so grey below proves that nothing of it
    // was used.
    const auto text = fixtures::StyleLibraryText("", "<symbols><area name=\"a\" color=\"#00ff00\"/></symbols>");
    // Four ways in which opening fails: the file is absent, it is not UTF-16, it is one byte below
    // the minimum of 42, or its root tag does not come first.
    struct Case {
        const char* what;
        std::map<std::string, std::vector<uint8_t>> files;
    } cases[] = {
        {"no file", {{"other.style", fixtures::EncodeStyleFile(text)}}},
        {"UTF-8", {{"default.style", std::vector<uint8_t>(text.begin(), text.end())}}},
        {"41 bytes", {{"default.style", Prefix(fixtures::EncodeStyleFile(text), 41)}}},
        {"XML declaration", {{"default.style", fixtures::EncodeStyleFile("<?xml version=\"1.0\"?>" + text)}}},
    };
    for (const auto& c : cases) {
        auto folder = std::make_shared<styletest::MemoryFolder>(c.files);
        auto container = std::make_shared<SymbolContainer>(camera.get(), nullptr, map.get(), folder, u"default.style");
        StyleLibraryMaterialProvider provider(container, camera.get());
        // Covers both styles of the map, the first id beyond its table and a border variant;
        // without a library they all end in grey.
        for (uint32_t key : {0u, 1u, 2u, 0x04000000u}) {
            const uint32_t id[2] = {key, 0};
            EXPECT_EQ(ColourOf(provider.getMaterialById(id)), kGrey) << c.what;
        }
        EXPECT_EQ(ColourOf(provider.getMaterialByName(u"a")), kGrey) << c.what;
    }
    // A null folder is accepted and means the same as a folder without the library.
    SymbolContainer none(camera.get(), nullptr, map.get(), nullptr, u"default.style");
    EXPECT_EQ(ColourOf(none.findById(0)->GetMaterial(1.0f)), kGrey);
    // The folder's own path rules hold for the library's name too.
    auto disk = makeDiskFolder(Wide(dir.StdPath()));
    SymbolContainer outside(camera.get(), nullptr, map.get(), disk, u"../default.style");
    EXPECT_EQ(ColourOf(outside.findByName(u"a")->GetMaterial(1.0f)), kGrey);
}

// The reader field of each entry says how far to go: open the file, read its header, parse the
// sections and then read the header, or load it all through SymbolContainer. The exception caught
// on the way is turned into text and compared with the entry's type and message.
TEST(StyleLibraryLoading, EveryBrokenLibraryGivesItsError)
{
    auto camera = styletest::MakeCamera();
    auto render = styletest::MakeRender();
    for (const auto& bad : fixtures::BadStyleLibraries()) {
        auto folder = std::make_shared<styletest::MemoryFolder>(bad.files);
        folder->files["default.style"] = bad.file;
        // Remains in place if nothing is thrown, so a library that loads by mistake fails the
        // comparison.
        std::string error = "(no error)";
        try {
            if (bad.reader == "open") {
                Map::Symbol::IO::StyleLibraryFile file(folder->OpenFile("default.style"));
            } else if (bad.reader == "header") {
                Map::Symbol::IO::StyleLibraryFile(folder->OpenFile("default.style")).GetHeader();
            } else if (bad.reader == "sections then header") {
                Map::Symbol::IO::StyleLibraryFile file(folder->OpenFile("default.style"));
                // Parsing the sections first sends GetHeader through the parsed document instead
                // of the header on its own.
                file.GetElements("symbols");
                file.GetHeader();
            } else {
                // Loading happens in the constructor, so building the container is enough to raise
                // the error.
                SymbolContainer container(camera.get(), render.get(), nullptr, folder, u"default.style");
            }
        } catch (const std::exception& e) {
            error = Describe(e);
        }
        // An entry may give a message, a type or both; with both they are joined by a space, as
        // Describe does.
        const std::string expected = bad.type.empty() ? bad.message : bad.message.empty() ? bad.type : bad.type + " " + bad.message;
        EXPECT_EQ(error, expected) << bad.what;
        if (bad.reader == "open") {
            // The loader takes such a file for no library at all.
            SymbolContainer container(camera.get(), render.get(), nullptr, folder, u"default.style");
            EXPECT_EQ(ColourOf(container.findById(0)->GetMaterial(1.0f)), kGrey) << bad.what;
        }
    }
}

TEST(StyleLibraryLoading, IdsOfNamesInAndOutsideTheMap)
{
    const auto text = fixtures::StyleLibraryText(
        "", "<symbols><area name=\"a\" color=\"#000001\"/><area name=\"b\" color=\"#000002\"/>"
            "<area name=\"extra\" color=\"#000003\"/></symbols>");
    auto folder = std::make_shared<styletest::MemoryFolder>(
        std::map<std::string, std::vector<uint8_t>>{{"default.style", fixtures::EncodeStyleFile(text)}});
    auto camera = styletest::MakeCamera();
    // Name "b" is both style 0 and style 3, style 2 is empty, and the library's "extra" is not
    // listed at all.
    MapData map({u"b", u"a", u"", u"b"});
    // Two containers over the same map and library show which ids repeat and which do not. First
    // must be built and asked before second for the comparison at the end to hold.
    SymbolContainer first(camera.get(), nullptr, map.get(), folder, u"default.style");
    SymbolContainer second(camera.get(), nullptr, map.get(), folder, u"default.style");
    for (const SymbolContainer* c : {&first, &second}) {
        // Ids follow the order of the map's names and not of the library, where "a" comes before
        // "b".
        EXPECT_EQ(IdOf(c->findById(0)->GetMaterial(1)), 0u);
        EXPECT_EQ(IdOf(c->findById(1)->GetMaterial(1)), 1u);
        EXPECT_EQ(c->findById(3), c->findById(0)) << "a name listed twice: one symbol";
        // An empty style name matches no symbol.
        EXPECT_EQ(ColourOf(c->findById(2)->GetMaterial(1)), kGrey);
    }
    const uint32_t extra1 = IdOf(const_cast<SymbolContainer&>(first).findByName(u"extra")->GetMaterial(1));
    const uint32_t extra2 = IdOf(const_cast<SymbolContainer&>(second).findByName(u"extra")->GetMaterial(1));
    // The map has four names, so ids outside it start at 4 or above. The exact value depends on
    // the containers built earlier in the process.
    EXPECT_GE(extra1, 4u);
    EXPECT_GT(extra2, extra1) << "the counter of names outside the map is never reset";

    // A map without style names: every symbol by name only.
    MapData empty({});
    SymbolContainer unnamed(camera.get(), nullptr, empty.get(), folder, u"default.style");
    StyleLibraryMaterialProvider provider(std::make_shared<SymbolContainer>(camera.get(), nullptr, empty.get(), folder, u"default.style"),
                                          camera.get());
    for (uint32_t key : {0u, 1u, 0x04000000u}) {
        const uint32_t id[2] = {key, 0};
        EXPECT_EQ(ColourOf(provider.getMaterialById(id)), kGrey);
    }
    // Variant 24 on its own gives null and not grey, even when the map has no styles.
    const uint32_t id[2] = {0x01000000u, 0};
    EXPECT_EQ(provider.getMaterialById(id), nullptr);
    // The library writes the colour as "#000001"; the alpha FF is added on reading.
    EXPECT_EQ(ColourOf(provider.getMaterialByName(u"a")), 0xFF000001u);
}

// Guards the demo library against falling behind the demo city: a style added to the map without a
// symbol shows up here as the grey id. It also covers symbols that are asked for by name.
TEST(StyleLibraryLoading, DemoCityLibraryHasASymbolForEveryStyleOfItsMap)
{
    using namespace fixtures::city;
    const city_data data = generate(read_description(demo_description_path()), generator_options::small());
    const auto project = city_map_project(data);
    // Only the style names of the generated city are taken over; the rest of the map is the sample
    // project of MapData.
    MapData map(project.style_names);
    const auto library = fixtures::DemoCityStyleLibrary();
    auto folder = std::make_shared<styletest::MemoryFolder>(library.files);
    folder->files["default.style"] = fixtures::EncodeStyleFile(library.text);
    auto camera = styletest::MakeCamera();
    auto render = styletest::MakeRender();
    auto container = std::make_shared<SymbolContainer>(camera.get(), render.get(), map.get(), folder, u"default.style");
    StyleLibraryMaterialProvider provider(container, camera.get());
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(project.style_names.empty());
    for (uint32_t i = 0; i < project.style_names.size(); ++i) {
        const uint32_t id[2] = {i, 0};
        auto* m = provider.getMaterialById(id);
        ASSERT_NE(m, nullptr);
        // The id has to be tested as well, because the grey material has a colour and would
        // satisfy the next check.
        EXPECT_EQ(IdOf(m) == 0xFFFFFFFFu, false) << std::string(project.style_names[i].begin(), project.style_names[i].end());
        // A symbol must have something to draw with, either a colour or a picture.
        EXPECT_TRUE(ColourOf(m) != 0 || TextureWidth(m) != 0) << i;
    }
    for (const char16_t* name : {u"water", u"park", u"railway", u"selected"})
        EXPECT_NE(IdOf(provider.getMaterialByName(name)), 0xFFFFFFFFu);
    // A route shown on the map asks for its line and its stops by name: a
    // line in a colour of its own, over the map's route lines, and pictures.
    auto* line = provider.getMaterialByName(u"public_route");
    // The id is asserted before the colours, so that a missing symbol is reported as such and not
    // as a wrong colour.
    ASSERT_NE(IdOf(line), 0xFFFFFFFFu);
    EXPECT_EQ(ColourOf(line), 0xFF0096E6u);
    EXPECT_NE(ColourOf(line), ColourOf(provider.getMaterialByName(u"route")));
    // Stops are drawn as pictures, so their texture is checked instead of a colour.
    for (const char* name : {"bus_route", "metro_route"}) {
        auto* marker = provider.getMaterialByName(Wide(name));
        ASSERT_NE(IdOf(marker), 0xFFFFFFFFu) << name;
        EXPECT_GT(TextureWidth(marker), 0u) << name;
    }
}

}  // namespace style_library_loading_test
