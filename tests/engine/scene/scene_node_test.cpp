/*
 * Exercises the scene node base class through small trees of TestNode: transforms, ownership,
 * visibility, animation, attributes and copying. Nodes live on the heap and are reference counted,
 * with a parent holding one reference to each child, so a test may drop its own and keep using the
 * pointer while the parent lives. Draws and animator calls append text to the shared events list,
 * which shows both what ran and in which order. World positions are read after animate(),
 * RecomputeWorldTransform() or readAttributes() has brought them up to date.
 */
#include "engine/scene/scene_node.h"
#include "engine/scene/triangle_selectors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/attributes/attributes.h"

using namespace vxe;
using namespace vxe::vxs;

namespace {

// Shared by the tests in this file, so it must be cleared just before the step whose calls are
// compared.
std::vector<std::string> events;

// A drawable node that records its draws and can copy itself.
class TestNode : public ISceneNode {
public:
    TestNode(ISceneNode* parent, const char* n, int32_t id = 0, const vector3d<float>& pos = vector3d<float>(0, 0, 0),
             const vector3d<float>& rot = vector3d<float>(0, 0, 0), const vector3d<float>& scale = vector3d<float>(1, 1, 1))
        : ISceneNode(parent, nullptr, id, false, pos, rot, scale), box(vector3d<float>(-1, -1, -1), vector3d<float>(1, 1, 1))
    {
        assignName(n);
    }
    void draw() override { events.push_back(std::string("draw ") + name()); }
    const box3d<float>& localBounds() const override { return box; }
    // The new node has one reference from new and one from its parent; drop() gives up the first,
    // so the returned pointer is borrowed from the parent. Either newParent or this node's own
    // parent must be set, since nothing else keeps the copy alive.
    ISceneNode* duplicate(ISceneNode* newParent, ISceneManager* newManager) override
    {
        TestNode* copy = new TestNode(newParent ? newParent : parent(), "", 0);
        copy->copyNodeState(this, newManager);
        copy->drop();
        return copy;
    }
    box3d<float> box;
};

// Records each application; can detach itself or delete a sibling's child.
class TestAnimator : public ISceneNodeAnimator {
public:
    explicit TestAnimator(const std::string& n, bool detachSelf = false) : name(n), detach(detachSelf) {}
    // Logs before detaching, since detaching gives up the node's reference. A caller that wants to
    // use a self-detaching animator afterwards must hold one of its own.
    void applyToNode(ISceneNode* node, uint32_t t) override
    {
        events.push_back(name + " " + node->name() + " " + std::to_string(t));
        if (detach)
            node->detachAnimator(this);
    }
    // The added apostrophe tells a copy from its source in the checks. The copy does not detach
    // itself.
    ISceneNodeAnimator* copyFor(ISceneNode*, ISceneManager*) override { return new TestAnimator(name + "'"); }
    std::string name;
    bool detach;
};

void expectPoint(const vector3d<float>& expected, const vector3d<float>& actual)
{
    EXPECT_TRUE(expected.equals(actual, 1e-5f)) << actual.x << ", " << actual.y << ", " << actual.z;
}

} // namespace

TEST(SceneNode, TransformsOfAThreeLevelTree)
{
    TestNode* root = new TestNode(nullptr, "root", 1, {10, 0, 0});
    TestNode* mid = new TestNode(root, "mid", 2, {0, 5, 0}, {0, 0, 90});
    TestNode* leaf = new TestNode(mid, "leaf", 3, {1, 0, 0}, {0, 0, 0}, {2, 2, 2});
    mid->drop();
    leaf->drop();
    // Brings the world transforms up to date before they are read below.
    root->animate(0);
    // mid turns +x onto +y: leaf at local (1, 0, 0) sits at (10, 5, 0) + (0, 1, 0).
    expectPoint({10, 6, 0}, leaf->worldPosition());
    // A point (1, 0, 0) of the leaf is scaled first (2, 0, 0), then turned and moved: (10, 8, 0).
    vector3d<float> p(1, 0, 0);
    leaf->worldTransform().transformPoint(p);
    expectPoint({10, 8, 0}, p);
    // The leaf's box of -1 to 1 doubles to -2 to 2 around (10, 6, 0). The 90 degree turn leaves a
    // cube's extent unchanged.
    const box3d<float> wb = leaf->worldBounds();
    expectPoint({8, 4, -2}, wb.minEdge);
    expectPoint({12, 8, 2}, wb.maxEdge);

    // Scale tolerance: 1.0000005 is no scale, 1.00001 is.
    leaf->setRelativeScale({1, 1, 1.0000005f});
    EXPECT_TRUE(leaf->relativeTransform() == CMatrix4<float>(leaf->relativeTransform()));
    // Element 10 holds the z scale when there is no rotation. Exactly 1 shows that the tiny
    // difference was dropped, not multiplied in.
    EXPECT_EQ(1.0f, leaf->relativeTransform()[10]);
    leaf->setRelativeScale({1, 1, 1.00001f});
    EXPECT_EQ(1.00001f, leaf->relativeTransform()[10]);
    root->drop();
}

TEST(SceneNode, AttachDetachAndReparent)
{
    TestNode* a = new TestNode(nullptr, "a");
    TestNode* b = new TestNode(nullptr, "b");
    TestNode* c = new TestNode(a, "c");
    EXPECT_EQ(2, c->getReferenceCount());
    // Attaching a node to itself or attaching null must change nothing, so c stays the only child.
    a->attachChild(a);
    a->attachChild(nullptr);
    EXPECT_EQ(1u, a->children().size());
    // b gains a reference and a gives one up, so the count is 2 before and after the move.
    b->attachChild(c); // moves it
    EXPECT_EQ(0u, a->children().size());
    EXPECT_EQ(1u, b->children().size());
    EXPECT_EQ(b, c->parent());
    EXPECT_EQ(2, c->getReferenceCount());
    // Asking a node that is not the parent fails and must not touch the link to b.
    EXPECT_FALSE(a->DetachChild(c));
    EXPECT_EQ(b, c->parent());
    c->reparent(a);
    EXPECT_EQ(a, c->parent());
    EXPECT_EQ(2, c->getReferenceCount());
    // Leaves c without a parent, held only by the test's own reference.
    c->reparent(nullptr);
    EXPECT_EQ(nullptr, c->parent());
    EXPECT_EQ(1, c->getReferenceCount());
    a->attachChild(c);
    // From here a holds the last reference, so removeAllChildren() frees c and the pointer must
    // not be used again.
    c->drop();
    a->removeAllChildren();
    EXPECT_EQ(0u, a->children().size());
    a->drop();
    b->drop();
}

TEST(SceneNode, VisibilityDrawingAndWalks)
{
    TestNode* root = new TestNode(nullptr, "root");
    TestNode* shown = new TestNode(root, "shown");
    TestNode* hidden = new TestNode(root, "hidden");
    TestNode* under = new TestNode(hidden, "under");
    TestNode* paused = new TestNode(root, "paused");
    for (ISceneNode* n : {static_cast<ISceneNode*>(shown), static_cast<ISceneNode*>(hidden), static_cast<ISceneNode*>(under),
                          static_cast<ISceneNode*>(paused)})
        n->drop();
    hidden->setShown(false);
    paused->suspend();
    // isShownInTree() also looks at the ancestors, while isShown() reports only the node's own
    // flag.
    EXPECT_FALSE(under->isShownInTree());
    EXPECT_TRUE(under->isShown());
    EXPECT_TRUE(shown->isShownInTree());
    events.clear();
    // Draws the descendants but not root itself. The hidden node takes its child with it, and the
    // suspended one is passed over.
    root->drawChildren();
    EXPECT_EQ((std::vector<std::string>{"draw shown"}), events);
    // Resuming clears only the suspension; hidden stays out of the next draw.
    root->resumeChildren();
    EXPECT_FALSE(paused->isSuspended());
    events.clear();
    root->drawChildren();
    EXPECT_EQ((std::vector<std::string>{"draw shown", "draw paused"}), events);

    EXPECT_EQ(0u, root->materialCount());
    // The base class hands out one shared material whatever the node or index, even though
    // materialCount() is 0. Writing to it would show through other nodes.
    EXPECT_EQ(&root->materialAt(0), &shown->materialAt(7));
    EXPECT_EQ(kindCode('u', 'n', 'k', 'n'), root->kindCode());
    // The first character sits in the lowest byte: 'u' is 0x75, then 0x6E, 0x6B and 0x6E.
    EXPECT_EQ(0x6E6B6E75u, root->kindCode());
    // The qualified call gets past TestNode's override to the base version, which makes no copy.
    EXPECT_EQ(nullptr, root->ISceneNode::duplicate(nullptr, nullptr));
    EXPECT_EQ(0u, root->hitTest(1, 2).value);
    root->drop();
}

TEST(SceneNode, AnimatorsRunInOrderAndMayLeave)
{
    TestNode* root = new TestNode(nullptr, "root");
    TestNode* child = new TestNode(root, "child");
    child->drop();
    TestAnimator* once = new TestAnimator("once", true);
    TestAnimator* always = new TestAnimator("always");
    root->attachAnimator(once);
    root->attachAnimator(always);
    root->attachAnimator(nullptr);
    child->attachAnimator(always);
    // One reference each from the test, root and child.
    EXPECT_EQ(3, always->getReferenceCount());
    events.clear();
    // A node's animators run in the order attached, before its children are visited. The one that
    // leaves during the walk must not make the next one be skipped.
    root->animate(5);
    EXPECT_EQ((std::vector<std::string>{"once root 5", "always root 5", "always child 5"}), events);
    EXPECT_EQ(1, once->getReferenceCount()); // it detached itself
    events.clear();
    root->animate(6);
    EXPECT_EQ((std::vector<std::string>{"always root 6", "always child 6"}), events);
    // Hidden: no animation of the subtree.
    root->setShown(false);
    events.clear();
    root->animate(7);
    EXPECT_TRUE(events.empty());
    root->detachAnimator(once); // not attached: nothing
    // Gives back only the child's reference; root and the test keep theirs.
    child->removeAllAnimators();
    EXPECT_EQ(2, always->getReferenceCount());
    once->drop();
    always->drop();
    root->drop();
}

TEST(SceneNode, AttributesRoundTrip)
{
    TestNode* parent = new TestNode(nullptr, "parent", 0, {1, 2, 3});
    TestNode* n = new TestNode(parent, "Tower", 42, {4, 5, 6}, {0, 90, 0}, {2, 1, 1});
    n->setShown(false);
    n->AutomaticCullingMode = CullingFrustumBox;
    n->setDebugDataFlags(33);
    n->IsDebugObject = 1;
    vxl::CAttributes a;
    n->writeAttributes(&a);
    const char* names[] = {"Name", "Id", "Position", "Rotation", "Scale", "Visible", "AutomaticCulling", "DebugDataVisible",
                           "IsDebugObject"};
    // The count and order are both fixed here, so a new or moved attribute needs a change to this
    // list.
    ASSERT_EQ(9u, a.count());
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_STREQ(names[i], a.nameAt(i));
    EXPECT_STREQ("frustum_box", a.getEnum("AutomaticCulling"));

    // Shares n's parent because the parent is not stored as an attribute, and the world transforms
    // can match only under the same one.
    TestNode* back = new TestNode(parent, "other", 0);
    back->readAttributes(&a);
    EXPECT_STREQ("Tower", back->name());
    EXPECT_EQ(42, back->identifier());
    EXPECT_EQ(vector3d<float>(4, 5, 6), back->relativePosition());
    EXPECT_EQ(vector3d<float>(0, 90, 0), back->relativeRotation());
    EXPECT_EQ(vector3d<float>(2, 1, 1), back->RelativeScale());
    EXPECT_FALSE(back->isShown());
    EXPECT_EQ(uint32_t(CullingFrustumBox), back->AutomaticCullingMode);
    EXPECT_EQ(33, back->debugDataFlags());
    EXPECT_EQ(1, back->IsDebugObject);
    // Only n is refreshed by hand, so the comparison also shows that readAttributes() left back's
    // world transform current: (1, 2, 3) + (4, 5, 6) = (5, 7, 9).
    n->RecomputeWorldTransform();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(n->worldTransform()[i], back->worldTransform()[i], 1e-6f) << i;
    expectPoint({5, 7, 9}, back->worldPosition());
    n->drop();
    back->drop();
    parent->drop();
}

TEST(SceneNode, CopyNodeStateDuplicatesChildrenAndAnimators)
{
    TestNode* src = new TestNode(nullptr, "src", 9, {1, 0, 0});
    TestNode* kid = new TestNode(src, "kid", 10);
    kid->drop();
    TestAnimator* anim = new TestAnimator("spin");
    src->attachAnimator(anim);
    anim->drop();
    ITriangleSelector* sel = new CMetaTriangleSelector;
    src->setSelector(sel);
    // Setting the same selector again must neither free it nor add a reference: one is the test's,
    // one is src's.
    src->setSelector(sel);
    EXPECT_EQ(2, sel->getReferenceCount());
    src->suspend();
    src->OrderWords[1] = 77;

    TestNode* copy = new TestNode(nullptr, "", 0);
    // The kid is copied through TestNode::duplicate() and the animator through copyFor(), so the
    // copy gets its own objects. The selector is shared instead.
    copy->copyNodeState(src, nullptr);
    EXPECT_STREQ("src", copy->name());
    EXPECT_EQ(9, copy->identifier());
    EXPECT_EQ(77, copy->OrderWords[1]);
    EXPECT_FALSE(copy->isSuspended()); // not copied
    EXPECT_EQ(sel, copy->selector());
    ASSERT_EQ(1u, copy->children().size());
    EXPECT_STREQ("kid", (*copy->children().begin())->name());
    ASSERT_EQ(1u, copy->animators().size());
    EXPECT_EQ("spin'", static_cast<TestAnimator*>(*copy->animators().begin())->name);
    // The copied node is the sole owner of its new animator, so dropping the node frees it.
    EXPECT_EQ(1, (*copy->animators().begin())->getReferenceCount());
    copy->drop();
    src->drop();
    // Both nodes must have given back their references, leaving only the test's.
    EXPECT_EQ(1, sel->getReferenceCount());
    sel->drop();
}

TEST(DummyTransformationNode, OwnMatrixPlacesChildren)
{
    TestNode* root = new TestNode(nullptr, "root");
    CDummyTransformationSceneNode* dummy = new CDummyTransformationSceneNode(root, nullptr, 5);
    dummy->setRelativePosition({7, 7, 7}); // not used
    dummy->RecomputeWorldTransform();
    EXPECT_TRUE(dummy->worldTransform().isNearIdentity());
    TestNode* child = new TestNode(dummy, "child");
    // Elements 12 to 14 are the translation. The edit reaches the child once animate() recomputes
    // the transforms from root down.
    dummy->transformToEdit()[12] = 1;
    dummy->transformToEdit()[13] = 2;
    dummy->transformToEdit()[14] = 3;
    root->animate(0);
    expectPoint({1, 2, 3}, child->worldPosition());
    // Lowest byte first, this spells 'd', 'm', 'm', 'y'.
    EXPECT_EQ(0x796D6D64u, dummy->kindCode());
    EXPECT_EQ(nullptr, dummy->duplicate(nullptr, nullptr));
    EXPECT_EQ(vector3d<float>(-1, -1, -1), dummy->localBounds().minEdge);
    EXPECT_EQ(uint32_t(CullingOff), dummy->AutomaticCullingMode);
    child->drop();
    dummy->drop();
    root->drop();
}
