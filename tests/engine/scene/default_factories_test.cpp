/*
 * Pins down what the default factories of a new scene manager offer: which node and animator kinds
 * they list, the names these carry, and which of them can really be made. The tables are read by
 * index, by code and through the manager, and the answers must agree. Objects are then made from
 * names, and their parent, identifier or reference count shows how they were hooked up. Unknown
 * names must give null and not some default object.
 */
#include "engine/scene/scene.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/scene/scene_node_animators.h"

using namespace vxe;
using namespace vxe::vxs;

namespace {

struct FactoryScene {
    FactoryScene() : driver(vxr::makeBaseDriver(nullptr, vxl::dimension2du{320, 240}, 96)), manager(new CSceneManager(driver, nullptr)) {}
    // The manager goes first because it was built on the driver.
    ~FactoryScene()
    {
        manager->drop();
        driver->drop();
    }
    // Has to stay declared before manager: members are initialised in declaration order, and the
    // manager's initialiser reads this one.
    vxr::IVideoDriver* driver;
    CSceneManager* manager;
};

// Reads four characters, so a shorter string must not be passed. The first character lands in the
// lowest byte: "cube" gives 0x65627563, where 0x63 is 'c'.
uint32_t code(const char* c) { return kindCode(c[0], c[1], c[2], c[3]); }

} // namespace

TEST(DefaultFactories, NodeTypeTable)
{
    FactoryScene s;
    ASSERT_EQ(1u, s.manager->nodeFactoryCount());
    ISceneNodeFactory* f = s.manager->defaultNodeFactory();
    ASSERT_NE(nullptr, f);
    const char* codes[] = {"cube", "sphr", "text", "watr", "terr", "shdw", "octt", "mesh", "lght", "emty", "dmmy", "cam_", "bill", "amsh", "camW"};
    const char* names[] = {"cube",  "sphere", "text",  "waterSurface", "terrain", "shadowVolume", "octTree", "mesh", "light", "empty",
                           "dummyTransformation", "camera", "billBoard", "animatedMesh", "cameraWalk"};
    ASSERT_EQ(15u, f->nodeTypeCount());
    for (uint32_t i = 0; i < 15; ++i) {
        EXPECT_EQ(code(codes[i]), f->nodeTypeAt(i)) << i;
        EXPECT_STREQ(names[i], f->nodeTypeNameAt(i)) << i;
        EXPECT_STREQ(names[i], f->nodeTypeName(code(codes[i]))) << i;
        EXPECT_STREQ(names[i], s.manager->nodeTypeNameOf(code(codes[i]))) << i;
    }
    EXPECT_EQ(0x65627563u, f->nodeTypeAt(0));
    // Index 15 is one past the end. The code lookup answers with a fixed value there, the name
    // lookup with null.
    EXPECT_EQ(0x6e6b6e75u, f->nodeTypeAt(15));
    EXPECT_EQ(nullptr, f->nodeTypeNameAt(15));
    EXPECT_EQ(nullptr, f->nodeTypeName(code("zzzz")));

    // Made through the manager: light, empty, dummy, camera, cube, sphere and billboard; "camW", "shdw" and unknown names give null.
    struct Case { const char* name; uint32_t kind; };
    for (const Case& c : {Case{"light", code("lght")}, Case{"empty", code("emty")}, Case{"dummyTransformation", code("dmmy")},
                          Case{"camera", code("cam_")}, Case{"cube", code("cube")}, Case{"sphere", code("sphr")},
                          Case{"billBoard", code("bill")}}) {
        ISceneNode* n = s.manager->newNodeByTypeName(c.name);
        ASSERT_NE(nullptr, n) << c.name;
        EXPECT_EQ(c.kind, n->kindCode());
        // The manager is itself a node and becomes the parent when none is given, so the test has
        // nothing to drop.
        EXPECT_EQ(s.manager, n->parent());
        EXPECT_EQ(-1, n->identifier());
    }
    EXPECT_EQ(code("cam_"), static_cast<ISceneNode*>(s.manager->activeCamera())->kindCode());
    // Both codes stand in the table above, yet neither can be made here: being listed is no
    // promise, and callers have to check for null.
    EXPECT_EQ(nullptr, f->makeNode(code("camW")));
    EXPECT_EQ(nullptr, f->makeNode(code("shdw")));
    EXPECT_EQ(nullptr, f->makeNodeByName("Empty")); // names are case-sensitive
    EXPECT_EQ(nullptr, f->makeNodeByName(nullptr));
    ISceneNode* holder = s.manager->newEmptyNode();
    ISceneNode* under = f->makeNodeByName("empty", holder);
    EXPECT_EQ(holder, under->parent());
}

TEST(DefaultFactories, AnimatorKinds)
{
    FactoryScene s;
    ISceneNodeAnimatorFactory* f = s.manager->defaultAnimatorFactory();
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(9u, f->animatorKindCount());
    EXPECT_EQ(8, f->animatorKindAt(8));
    // The valid indices are 0 to 8; one past the end gives 10.
    EXPECT_EQ(10, f->animatorKindAt(9));
    const char* names[] = {"flyCircle", "flyStraight", "followSpline", "rotation", "texture", "deletion"};
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_STREQ(names[i], f->animatorKindName(i));
        EXPECT_STREQ(names[i], f->animatorKindNameAt(static_cast<uint32_t>(i)));
        EXPECT_STREQ(names[i], s.manager->animatorTypeNameOf(i));
    }
    // Kinds 6 to 8 lie within the count of nine but have no name, so a null name does not mean
    // that the kind is out of range.
    for (int32_t k : {6, 7, 8, 9, 10, -1})
        EXPECT_EQ(nullptr, f->animatorKindName(k)) << k;
    EXPECT_EQ(nullptr, f->animatorKindNameAt(6));

    ISceneNode* node = s.manager->newEmptyNode();
    struct Case { const char* name; uint32_t kind; };
    for (const Case& c : {Case{"flyCircle", AnimatorFlyCircle}, Case{"flyStraight", AnimatorFlyStraight}, Case{"rotation", AnimatorRotation},
                          Case{"texture", AnimatorTexture}, Case{"deletion", AnimatorDelete}}) {
        ISceneNodeAnimator* a = f->makeAnimatorByName(c.name, node);
        ASSERT_NE(nullptr, a) << c.name;
        EXPECT_EQ(c.kind, a->animatorKind());
        EXPECT_EQ(2, a->getReferenceCount()); // the caller's and the node's
        a->drop();
    }
    EXPECT_EQ(5u, node->animators().size());
    EXPECT_EQ(nullptr, f->makeAnimatorByName("followSpline", node));
    EXPECT_EQ(nullptr, f->makeAnimatorByName("Rotation", node));
    // Still five: a failed request attaches nothing to the node.
    EXPECT_EQ(5u, node->animators().size());
    // Kind 3 is "rotation" in the names above. With no node to attach to, the caller's reference
    // is the only one, and drop() frees the animator.
    ISceneNodeAnimator* loose = f->makeAnimator(3, nullptr);
    ASSERT_NE(nullptr, loose);
    EXPECT_EQ(1, loose->getReferenceCount());
    loose->drop();
}
