/*
 * Checks how empty scene nodes enlist themselves and their children for a frame, and how a subtree
 * is copied. A small manager notes the enlistments in order. Parents hold references to their
 * children, so the tests give up their own early and free the whole tree through its topmost node.
 */
#include "engine/scene/empty_node.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vxe;
using namespace vxe::vxs;

namespace {

// Entry i of both lists comes from the same call, so the two are always pushed together.
class ListManager : public ISceneManager {
public:
    vxr::IVideoDriver* driver() override { return nullptr; }
    ICameraSceneNode* activeCamera() const override { return nullptr; }
    bool enlistForPass(ISceneNode* node, uint32_t pass) override
    {
        enlisted.push_back(node);
        passes.push_back(pass);
        return true;
    }
    void queueForDeletion(ISceneNode*) override {}
    vxl::IAttributes* parameters() override { return nullptr; }
    std::vector<ISceneNode*> enlisted;
    std::vector<uint32_t> passes;
};

} // namespace

TEST(EmptyNode, RegistersInTheAutomaticPass)
{
    ListManager manager;
    CEmptySceneNode* root = new CEmptySceneNode(nullptr, &manager, 1);
    CEmptySceneNode* a = new CEmptySceneNode(root, &manager, 2);
    CEmptySceneNode* b = new CEmptySceneNode(a, &manager, 3);
    a->drop();
    b->drop();
    EXPECT_TRUE(root->isSuspended());
    root->registerForRendering();
    EXPECT_EQ((std::vector<ISceneNode*>{root, a, b}), manager.enlisted);
    EXPECT_EQ((std::vector<uint32_t>{24, 24, 24}), manager.passes);
    // Hidden: neither it nor its children.
    manager.enlisted.clear();
    // Hiding a also cuts off b, which is itself still shown. Only the node list was cleared;
    // passes keeps its old entries and is not compared again.
    a->setShown(false);
    root->registerForRendering();
    EXPECT_EQ((std::vector<ISceneNode*>{root}), manager.enlisted);
    EXPECT_EQ(kindCode('e', 'm', 't', 'y'), root->kindCode());
    EXPECT_EQ(vector3d<float>(1, 1, 1), root->localBounds().maxEdge);
    EXPECT_EQ(uint32_t(CullingOff), root->AutomaticCullingMode);
    root->drop();
}

TEST(EmptyNode, DuplicateCopiesTheSubtree)
{
    CEmptySceneNode* holder = new CEmptySceneNode(nullptr, nullptr, 0);
    CEmptySceneNode* node = new CEmptySceneNode(holder, nullptr, 5);
    new CEmptySceneNode(node, nullptr, 6);
    new CEmptySceneNode(node, nullptr, 7);
    // Gives back the creating references, which were kept in no variable. The parent's own
    // references keep the children alive while the list is walked.
    for (ISceneNode* c : node->children())
        c->drop();
    node->drop();
    // node lives on through holder's reference after the drop above.
    ISceneNode* copy = node->duplicate();
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(holder, copy->parent());
    EXPECT_EQ(5, copy->identifier());
    ASSERT_EQ(2u, copy->children().size());
    EXPECT_EQ(6, (*copy->children().begin())->identifier());
    EXPECT_EQ(2u, holder->children().size());
    EXPECT_EQ(1, copy->getReferenceCount());
    holder->drop();
}
