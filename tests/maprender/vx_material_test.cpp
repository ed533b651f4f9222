// Layer materials from their records: colours, parameters, texture layers
// and fonts from resource blocks, material sets with their thresholds and
// members, and records whose ranges do not fit their resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../engine/foundation/log_capture.h"
#include "engine/foundation/files.h"
#include "engine/numbers/map_camera.h"
#include "engine/softrender/soft_texture.h"
#include "fixtures/map_project_writer.h"
#include "map_test_support.h"
#include "maprender/content_providers.h"
#include "maprender/map_file.h"
#include "maprender/render_resources.h"
#include "maprender/vx_material.h"
#include "recording_render.h"

using namespace vxe;
using namespace vxe::vxrender;

namespace vx_material_test {
namespace {

namespace mpw = fixtures::mapproject;
using maprender_test::F;

// Packs each word lowest byte first by shifting, so the bytes come out the same on any host:
// 0x01020304 becomes 04 03 02 01.
std::string le(std::initializer_list<uint32_t> words)
{
    std::string s;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            s.push_back(static_cast<char>((w >> (8 * i)) & 0xFF));
    return s;
}

// Carries each float over as its bit pattern and leaves the byte order to le(): 0.5f is 0x3F000000
// and is stored as 00 00 00 3F.
std::string lef(std::initializer_list<float> values)
{
    std::string s;
    for (float f : values) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        s += le({w});
    }
    return s;
}

// A texture part: the file's name in UTF-16 with its NUL, then its bytes.
std::string part(const std::u16string& name, const std::string& content)
{
    std::string s;
    // The terminator is added as a counted string because appending a u"" literal would add no
    // character at all. Each unit goes out low byte first.
    for (char16_t c : name + std::u16string(1, u'\0')) {
        s.push_back(static_cast<char>(c & 0xFF));
        s.push_back(static_cast<char>(c >> 8));
    }
    return s + content;
}

// Keeps plain pointers and deletes nothing: whoever grabbed a material must drop it while the
// owner still lives, because the material takes itself off these lists when it goes.
struct Owner : IMaterialOwner {
    CBasicMaterial* findMaterial(uint32_t a, uint32_t b) const override
    {
        // The first match in order of registration wins, so when a set and a plain material share
        // an id, the one registered earlier is found.
        for (CBasicMaterial* m : all) {
            uint32_t id[2];
            m->getId(id);
            if (id[0] == a && id[1] == b)
                return m;
        }
        return nullptr;
    }
    void addMaterial(CBasicMaterial* m) override { all.push_back(m); }
    // std::remove only moves the kept pointers forward, and erase cuts off the rest. A pointer
    // that is not in the list leaves it unchanged.
    void removeMaterial(CBasicMaterial* m) override { all.erase(std::remove(all.begin(), all.end(), m), all.end()); }
    void addAnimatedMaterial(CBasicMaterial* m) override
    {
        // An animated material stands in both lists, so that findMaterial sees it too. Removing it
        // must therefore clear both.
        all.push_back(m);
        animated.push_back(m);
    }
    void removeAnimatedMaterial(CBasicMaterial* m) override
    {
        removeMaterial(m);
        animated.erase(std::remove(animated.begin(), animated.end(), m), animated.end());
    }
    std::vector<CBasicMaterial*> all, animated;
};

// Hands out a texture for every file and notes its name and size.
struct TextureRender : maprender_test::RecordingRender {
    vxr::ITexture* createTextureFromFile(vxl::IReadFile* file) override
    {
        // The size shows where the file handed over begins: a part passed on with its name still
        // in front would give 20 here instead of 8.
        files.push_back(std::to_string(file->getSize()));
        return new CSoftTexture(nullptr, stringw(u"t"), 0, vxr::PF_A8R8G8B8);
    }
    std::vector<std::string> files;
};

// "a.png" and its NUL take 6 units or 12 bytes, and the content 8 more, so the part is 20 bytes
// long.
const std::string kTexture = part(u"a.png", "PNGDATA!");

struct Materials {
    Materials()
    {
        p = mpw::layer_sample("UMLRPARK", 0);
        mpw::resource colours, params, textures, thresholds;
        // The word resources share type 4, while the texture resource gets another type below.
        // Style 3 relies on that difference.
        colours.type = params.type = thresholds.type = 4;
        colours.count = 3;
        colours.data = le({0xFF000001u, 0xFF000002u, 0xFF000003u});
        params.count = 2;
        params.data = lef({0.5f, 2.0f});
        textures.type = 0xF;
        textures.id = 77;
        textures.data = kTexture;
        thresholds.count = 3;
        thresholds.data = lef({5000, 2000, 500});
        // The position in this list is the number by which records name a resource: 0 colours, 1
        // parameters, 2 textures, 3 thresholds.
        p.resources = {colours, params, textures, thresholds};
        const uint32_t none = 0xFFFFFFFFu;
        const uint32_t textureSize = static_cast<uint32_t>(kTexture.size());
        auto& l = p.layers[0];
        // Style 0 stays within its resources. Style 1 runs past both of its own: colours 2 + 5 = 7
        // of 3, parameters 1 + 4 = 5 of 2.
        l.styles = {
            // id, flags, colours (first, count, resource), texture 0 (offset,
            // size, resource, flags), texture 1, parameters (first, count,
            // resource), font (offset, size, resource)
            {21, 0x1, 1, 2, 0, 0, textureSize, 2, 0x60, none, 0, none, 0, 0, 2, 1, 0, 0, none},
            {22, 0, 2, 5, 0, 0, 0, none, 0, 0, 0, none, 0, 1, 4, 1, 0, 0, none},
            {23, 0, 0, 1, 0, 0, 0, none, 0, 0, 0, none, 0, 0, 0, none, 0, 0, none},
            // colours from a resource of bytes, off a word boundary
            {24, 0, 1, 1, 2, 0, 0, none, 0, 0, 0, none, 0, 0, 0, none, 0, 0, none},
        };
        // The third and fourth words are the first member record and the member count, the last
        // three the threshold range and its resource. Set 0 takes records 0 to 2, set 1 asks for
        // nine from record 1, and set 2 takes record 2, whose id 23 equals its own.
        l.style_sets = {{30, 0, 0, 3, 0, 3, 3}, {31, 2, 1, 9, 0, 3, 3}, {23, 0, 2, 1, 0, 0, 0xFFFFFFFFu}};
        bytes = mpw::write(p);
        file = vxl::openMemoryFile(&bytes[0], static_cast<int32_t>(bytes.size()), stringw(u"m.vx"), false);
        project = std::make_unique<CNVMMapFile>(file, nullptr);
        cache = std::make_unique<CResourceCache>(project.get());
    }
    ~Materials()
    {
        // Taken down in the reverse order of construction, since the cache was built on the
        // project and the project on the file.
        cache.reset();
        project.reset();
        file->drop();
    }
    std::vector<uint32_t> style(uint32_t i)
    {
        std::vector<uint32_t> w;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a failed read the caller gets whatever w holds.
        EXPECT_TRUE(project->readStyleRecord(project->layer(0), i, w));
        return w;
    }
    std::vector<uint32_t> styleSet(uint32_t i)
    {
        std::vector<uint32_t> w;
        EXPECT_TRUE(project->readStyleSetRecord(project->layer(0), i, w));
        return w;
    }

    mpw::project p;
    std::string bytes;
    vxl::CMemoryFile* file = nullptr;
    std::unique_ptr<CNVMMapFile> project;
    std::unique_ptr<CResourceCache> cache;
    TextureRender render;
    Owner owner;
    CCommonProvider common;
};

TEST(LayerMaterials, AMaterialRecordGivesColoursParametersAndTextures)
{
    Materials m;
    // Record 0 as it lies in the file: nineteen words.
    const std::vector<uint32_t> record = m.style(0);
    ASSERT_EQ(record.size(), 19u);
    EXPECT_EQ(record, (std::vector<uint32_t>{21, 1, 1, 2, 0, 0, static_cast<uint32_t>(kTexture.size()), 2, 0x60,
                                             0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0, 0, 2, 1, 0, 0, 0xFFFFFFFFu}));
    auto* mat = new CVXMaterial(&m.owner, 5, &m.render, m.cache.get(), record, &m.common);
    // This one grab pairs with the one drop at the end, after which the owner's list must be
    // empty.
    mat->grab();
    uint32_t id[2];
    mat->getId(id);
    EXPECT_EQ(id[0], 21u);
    EXPECT_EQ(id[1], 5u);
    EXPECT_EQ(mat->getKind(), 1u);
    EXPECT_EQ(m.owner.findMaterial(21, 5), mat);
    // First 1, count 2 selects the second and third of the three colours.
    ASSERT_EQ(mat->colours.count, 2);
    EXPECT_EQ(mat->colours.data[0], 0xFF000002u);
    EXPECT_EQ(mat->colours.data[1], 0xFF000003u);
    ASSERT_EQ(mat->params.count, 2);
    float p0;
    // Parameters are kept as raw words, so the float has to be copied out bit by bit, not
    // converted.
    std::memcpy(&p0, &mat->params.data[0], 4);
    EXPECT_EQ(p0, 0.5f);
    // The texture file is the part's bytes after its name.
    EXPECT_EQ(m.render.files, (std::vector<std::string>{"8"}));
    // Texture 1 names no resource and adds no layer. The flags word of texture 0 comes back as the
    // layer's index.
    ASSERT_EQ(mat->textures.count, 1);
    EXPECT_EQ(mat->textures.data[0].index, 0x60u);
    EXPECT_NE(mat->getCurrentEntry(), nullptr);
    mat->apply(m.render);
    EXPECT_EQ(m.render.calls, (std::vector<std::string>{"colours", "textures"}));

    // A copy belongs to no owner.
    CBasicMaterial* copy = mat->combine(nullptr);
    copy->grab();
    copy->getId(id);
    EXPECT_EQ(id[0], 21u);
    // Still one entry: the copy did not register, so dropping it must not take the original off
    // the list either.
    EXPECT_EQ(m.owner.all.size(), 1u);
    EXPECT_EQ(copy->colours.count, 2);
    copy->drop();
    mat->drop();
    EXPECT_TRUE(m.owner.all.empty());
}

TEST(LayerMaterials, RangesOutsideTheirResourcesLeaveThePartEmpty)
{
    Materials m;
    vxetest::LogCapture log;
    auto* bad = new CVXMaterial(&m.owner, 5, &m.render, m.cache.get(), m.style(1), &m.common);
    bad->grab();
    // A range that does not fit is refused whole, not shortened: colour 2 does exist, yet none is
    // kept.
    EXPECT_EQ(bad->colours.count, 0);
    EXPECT_EQ(bad->params.count, 0);
    EXPECT_TRUE(log.contains("the colours of a material lie outside"));
    EXPECT_TRUE(log.contains("the parameters of a material lie outside"));
    // No texture resources: no texture layers, and apply binds none.
    EXPECT_EQ(bad->textures.count, 0);
    EXPECT_EQ(bad->getCurrentEntry(), nullptr);
    bad->apply(m.render);
    EXPECT_EQ(m.render.calls, (std::vector<std::string>{"no colours", "no textures"}));
    bad->drop();

    // Colours must be words of a resource made of words.
    auto* bytes = new CVXMaterial(&m.owner, 5, &m.render, m.cache.get(), m.style(3), &m.common);
    bytes->grab();
    // The range itself, one entry from 1, would fit into the 20 bytes. It is the kind of resource
    // that rules it out.
    EXPECT_EQ(bytes->colours.count, 0);
    bytes->drop();

    // A record cut short gives an empty material with the record's id.
    auto* shortRecord = new CVXMaterial(&m.owner, 5, &m.render, m.cache.get(), {40, 3, 0}, &m.common);
    shortRecord->grab();
    uint32_t id[2];
    shortRecord->getId(id);
    EXPECT_EQ(id[0], 40u);
    EXPECT_EQ(shortRecord->colours.count, 0);
    shortRecord->drop();
}

TEST(LayerMaterials, ASetTakesItsThresholdsAndMembersFromTheProject)
{
    Materials m;
    // Has to be registered before the set is built, so that the set can find it by id instead of
    // making its own.
    auto* known = new CVXMaterial(&m.owner, 5, &m.render, m.cache.get(), m.style(0), &m.common);
    known->grab();
    CVXMaterialSet* set = buildMaterialSet(&m.owner, 5, &m.render, m.cache.get(), *m.project, m.project->layer(0),
                                           m.styleSet(0), &m.common);
    set->grab();
    EXPECT_EQ(set->recordId, 30u);
    EXPECT_EQ(m.owner.animated, (std::vector<CBasicMaterial*>{set}));
    EXPECT_EQ(set->thresholds, (std::vector<float>{5000, 2000, 500}));
    ASSERT_EQ(set->members.size(), 3u);
    EXPECT_EQ(set->members[0], known); // found in the owner
    // No material with id 23 existed before, so the set's new member was registered with the
    // owner, where later sets can find it.
    EXPECT_EQ(m.owner.findMaterial(23, 5), set->members[2]);

    MapCamera camera(nullptr, rect<int>(0, 0, 480, 800), fixed::fromInt(96), 1000,
                     box3d<fixed>({F(0), F(0), F(0)}, {F(16), F(16), F(9000)}), vector3d<fixed>(F(8), F(8), F(1000)));
    // With thresholds 5000, 2000 and 500, height 3000 lies under the first only and picks member
    // 0, 1000 is under two and picks 1, and 100 is under all three and picks 2. 6000 is above them
    // all and still gives member 0.
    const struct {
        float height;
        uint32_t member;
    } picks[] = {{3000, 0}, {1000, 1}, {100, 2}, {6000, 0}};
    for (const auto& pick : picks) {
        camera.position.z = F(pick.height);
        set->select(&camera);
        EXPECT_EQ(set->active, pick.member) << pick.height;
    }

    // A set naming more members than its layer has records keeps those it has.
    vxetest::LogCapture log;
    CVXMaterialSet* wide = buildMaterialSet(&m.owner, 5, &m.render, m.cache.get(), *m.project, m.project->layer(0),
                                            m.styleSet(1), &m.common);
    wide->grab();
    EXPECT_TRUE(log.contains("more members than its layer has materials"));
    // The nine members asked for are cut to the layer's four records, but counting starts at
    // record 1. The slots stand for records 1 to 4, so the last stays null and code walking the
    // members must expect that.
    ASSERT_EQ(wide->members.size(), 4u);
    EXPECT_EQ(wide->members[0], m.owner.findMaterial(22, 5));
    EXPECT_EQ(wide->members[3], nullptr); // record 4 does not exist
    wide->drop();

    // A set whose member record has the set's own id gets that material, not
    // itself (the set is registered first).
    Owner fresh;
    // Needs an owner of its own: in m.owner the first set has already registered a material with
    // id 23, which would be found and hide the case.
    CVXMaterialSet* same = buildMaterialSet(&fresh, 5, &m.render, m.cache.get(), *m.project, m.project->layer(0),
                                            m.styleSet(2), &m.common);
    same->grab();
    ASSERT_EQ(same->members.size(), 1u);
    EXPECT_NE(same->members[0], same);
    // A lookup by id alone would return the set here, so the member's type is checked as well.
    EXPECT_NE(dynamic_cast<CVXMaterial*>(same->members[0]), nullptr);
    same->drop();
    // Dropping the set must also release the member it made, as nobody else holds it.
    EXPECT_TRUE(fresh.all.empty());
    // The set goes first and takes the members it made with it, while the known material lives on
    // through the test's own reference until the next line.
    set->drop();
    known->drop();
    EXPECT_TRUE(m.owner.all.empty());
}

} // namespace
} // namespace vx_material_test
