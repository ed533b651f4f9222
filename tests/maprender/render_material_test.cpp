/*
 * Checks how materials are counted, matched, combined, merged and bound to a renderer. A material
 * starts with a count of zero, so a grab followed by a drop deletes it, and the tests lean on this
 * to free what they create. An owner that logs letters and a material that counts its destructor
 * runs make registration and deletion visible. The last test binds to a real software renderer and
 * compares stream addresses.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/softrender/soft_render.h"
#include "maprender/render_material.h"

using namespace vxe;
using namespace vxe::vxrender;

namespace {
// One letter per callback, capitals for the animated pair, so a single string shows both which
// callbacks ran and in what order.
struct Owner : IMaterialOwner {
    void addMaterial(CBasicMaterial*) override { log += "a"; }
    void removeMaterial(CBasicMaterial*) override { log += "r"; }
    void addAnimatedMaterial(CBasicMaterial*) override { log += "A"; }
    void removeAnimatedMaterial(CBasicMaterial*) override { log += "R"; }
    std::string log;
};

// Counts its deletions.
struct Tracked : CMaterial {
    Tracked(int* deaths) : CMaterial(1, 0, 0), deaths_(deaths) {}
    ~Tracked() override { ++*deaths_; }
    int* deaths_;
};

struct DriverDeleter {
    void operator()(CSoftRender* d) const { d->drop(); }
};
} // namespace

TEST(RenderMaterials, CountingAndIds)
{
    int deaths = 0;
    Tracked* m = new Tracked(&deaths);
    EXPECT_EQ(m->referenceCount, 0);
    m->drop(); // -1 is below 1
    EXPECT_EQ(deaths, 1);

    // a and b differ only in the third argument and still match; c differs in the second and does
    // not.
    CMaterial a(7, 2, 0), b(7, 2, 5), c(7, 3, 0);
    EXPECT_TRUE(a.matches(&b));
    EXPECT_FALSE(a.matches(&c));
    CBasicMaterial plain;
    EXPECT_FALSE(plain.matches(&a));
    EXPECT_EQ(plain.combine(&a), nullptr);

    Owner owner;
    registerWithOwner(&a, &owner, false);
    registerWithOwner(&a, &owner, true);
    unregisterFromOwner(&a, &owner, true);
    unregisterFromOwner(&a, &owner, false);
    EXPECT_EQ(owner.log, "aARr");
}

TEST(RenderMaterials, CombineOverridesStreamByStream)
{
    CMaterial mine(4, 0, 0), other(9, 0, 0);
    mine.colours.fill(1, 0xFF0000FFu);
    other.params.data = new uint32_t[1]{0x40400000u};
    other.params.count = 1;
    // Each side fills one stream only, so the result must take its colours from mine and its
    // parameters from other, while the first id stays mine's 4.
    CBasicMaterial* r = mine.combine(&other);
    ASSERT_NE(r, nullptr);
    r->grab();
    uint32_t id[2];
    r->getId(id);
    EXPECT_EQ(id[0], 4u);
    ASSERT_EQ(r->colours.count, 1);
    EXPECT_EQ(r->colours.data[0], 0xFF0000FFu);
    ASSERT_EQ(r->params.count, 1);
    EXPECT_EQ(r->params.data[0], 0x40400000u);
    r->drop();

    CFontMaterial font(1, 0, 0);
    font.font = 0x1234;
    CMaterial noFont(2, 0, 0);
    CBasicMaterial* f = font.combine(&noFont);
    EXPECT_EQ(f->getFont(), 0u); // merging a material without a font clears it
    f->grab();
    f->drop();
}

TEST(RenderMaterials, MergeFollowsTheOverlay)
{
    int deaths = 0;
    CMaterial* a = new CMaterial(1, 0, 0);
    a->colours.fill(1, 0xFFAA0000u);
    Tracked* b = new Tracked(&deaths);
    Tracked* c = new Tracked(&deaths);
    c->colours.fill(1, 0xFF00BB00u);
    // The merge holds its own references, so the test drops neither a, b nor c itself. deaths
    // reaches 1 when b is replaced and 2 when c goes with the merge; a is not counted.
    CMergeMaterial* m = new CMergeMaterial(3, 0, 0, a, b);
    m->grab();
    EXPECT_EQ(m->colours.data[0], 0xFFAA0000u); // overlay without colours: the base's
    m->setOverlay(c);
    EXPECT_EQ(m->colours.data[0], 0xFF00BB00u);
    EXPECT_EQ(deaths, 1); // the old overlay was dropped and deleted
    m->update(0);
    EXPECT_EQ(m->colours.data[0], 0xFF00BB00u);
    m->drop();
    EXPECT_EQ(deaths, 2); // A and B dropped with the merge
}

TEST(RenderMaterials, ApplyBindsStreams)
{
    const vxl::dimension2du size{8, 8};
    std::unique_ptr<CSoftRender, DriverDeleter> d(makeSoftRender(&size, nullptr, nullptr, 96.0f));
    CTextureMaterial empty(1, 0, 0);
    // An index past the end of an empty stream must give null, not an address beyond the data.
    empty.currentEntry = 3;
    EXPECT_EQ(empty.getCurrentEntry(), nullptr);
    // Bound beforehand so that the null seen after apply can only come from apply itself.
    SColorStream stale;
    d->setColorStream(&stale);
    empty.apply(*d);
    EXPECT_EQ(d->getColorStream(), nullptr); // an empty stream binds nothing
    EXPECT_EQ(d->getTextureStream(), nullptr);

    CTextureMaterial t(1, 0, 0);
    t.colours.fill(1, 0xFF123456u);
    STextureEntry entries[1];
    t.textures.setEntries(entries, 1);
    t.apply(*d);
    EXPECT_EQ(d->getColorStream(), &t.colours);
    EXPECT_EQ(d->getTextureStream(), &t.textures);
    EXPECT_EQ(t.getCurrentEntry(), &t.textures.data[0]);

    CMaterial* a = new CMaterial(1, 0, 0);
    CMergeMaterial* m = new CMergeMaterial(5, 0, 0, a, &t);
    t.grab(); // keep the stack object alive past the merge's drop
    m->grab();
    m->apply(*d);
    EXPECT_EQ(d->getTextureStream(), &t.textures); // B's texture stream
    EXPECT_EQ(d->getColorStream(), &m->colours);
    m->drop();
    // The colour stream went with the merge, and t is destroyed before d because it was declared
    // later. Unbinding both keeps the renderer from holding addresses of dead streams.
    d->setColorStream(nullptr);
    d->setTextureStream(nullptr);
}
