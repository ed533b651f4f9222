/*
 * Checks how the scene manager makes map-related nodes through an installed set of builders. A
 * recording builder notes its arguments and returns an empty node, so a test can compare what was
 * given to the manager with what reached the builder. Other tests follow the manager's memory of
 * its current map node: set by a build, cleared when the node leaves or is moved, and matched to
 * the duplicate in a copied manager. The fixture creates driver, manager and builders but does not
 * install the builders, so a test that wants nodes does that first.
 */
#include "engine/scene/map_node_makers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/empty_node.h"
#include "engine/scene/scene.h"

using namespace vxe;
using namespace vxe::vxs;

namespace {

// What one builder call received.
struct MakerCall {
    std::string kind;
    // The raw words in the order the builder received them: one for graphics, marker and text, two
    // for a map, three for a frame, four for the layers.
    std::vector<MapWord> words;
    ISceneNode* parent = nullptr;
    ISceneManager* manager = nullptr;
    // Layer and batch calls carry no id and leave 0 here. The byte below is likewise 0 for layers,
    // frames and maps.
    int32_t id = 0;
    uint8_t byte = 0;
    uint32_t flag = 0;
};

// Records every call and builds an empty node under the parent it was given
// (for layers and frames the scene parent is the third word). With
// `orphans` set the node is built without a parent.
class RecordingMapMakers : public IMapNodeMakers {
public:
    ISceneNode* makeGraphicsNode(MapWord word, ISceneNode* parent, ISceneManager* manager, int32_t id, uint8_t byte,
                                 uint32_t flag) override
    {
        return record("graphics", {word}, parent, manager, id, byte, flag);
    }
    ISceneNode* makeMarkerNode(MapWord word, ISceneNode* parent, ISceneManager* manager, int32_t id, uint8_t byte,
                               uint32_t flag) override
    {
        return record("marker", {word}, parent, manager, id, byte, flag);
    }
    ISceneNode* makeTextNode(MapWord word, ISceneNode* parent, ISceneManager* manager, int32_t id, uint8_t byte,
                             uint32_t flag) override
    {
        return record("text", {word}, parent, manager, id, byte, flag);
    }
    ISceneNode* makeLayerNode(MapWord a, MapWord b, MapWord c, MapWord d, ISceneManager* manager, uint32_t flag) override
    {
        // The third word is turned back into a node pointer, so it has to be zero or the address
        // of a live ISceneNode.
        return record("layer", {a, b, c, d}, reinterpret_cast<ISceneNode*>(c), manager, 0, 0, flag);
    }
    ISceneNode* makeBatchLayerNode(MapWord a, MapWord b, MapWord c, MapWord d, ISceneManager* manager, uint32_t flag) override
    {
        return record("batch", {a, b, c, d}, reinterpret_cast<ISceneNode*>(c), manager, 0, 0, flag);
    }
    ISceneNode* makeFrameNode(MapWord a, MapWord b, MapWord c, ISceneManager* manager, int32_t id, uint32_t flag) override
    {
        return record("frame", {a, b, c}, reinterpret_cast<ISceneNode*>(c), manager, id, 0, flag);
    }
    ISceneNode* makeMapNode(MapWord a, MapWord b, ISceneNode* parent, ISceneManager* manager, int32_t id, uint32_t flag) override
    {
        return record("map", {a, b}, parent, manager, id, 0, flag);
    }

    std::vector<MakerCall> calls;
    bool orphans = false;

private:
    ISceneNode* record(const char* kind, std::vector<MapWord> words, ISceneNode* parent, ISceneManager* manager, int32_t id,
                       uint8_t byte, uint32_t flag)
    {
        // Noted before the node is built, so a call counts even when the manager then gives no
        // node back.
        calls.push_back(MakerCall{kind, std::move(words), parent, manager, id, byte, flag});
        // The node is returned with its creation reference. A parent adds a second one, so the
        // node outlives the manager's release of the first; an orphan does not.
        return new CEmptySceneNode(orphans ? nullptr : parent, manager, id);
    }
};

struct MapMakerScene {
    MapMakerScene()
        : driver(vxr::makeBaseDriver(nullptr, vxl::dimension2du{320, 240}, 96)), manager(new CSceneManager(driver, nullptr)),
          makers(new RecordingMapMakers)
    {
    }
    // Gives back the creation references. The manager goes first, because it works with the driver
    // and may still hold the builders.
    ~MapMakerScene()
    {
        manager->drop();
        makers->drop();
        driver->drop();
    }
    // Declared before the manager because members are initialised in this order and the manager's
    // constructor takes the driver.
    vxr::IVideoDriver* driver;
    CSceneManager* manager;
    RecordingMapMakers* makers;
};

// For a word that a builder will read back as a parent, pass an ISceneNode pointer: the cast back
// does not adjust the address for another base class.
MapWord wordOf(const void* p) { return reinterpret_cast<MapWord>(p); }

TEST(MapNodeMakers, EveryMakerAnswersNullWithNothingInstalled)
{
    MapMakerScene s;
    ISceneManager* m = s.manager;
    EXPECT_EQ(m->mapNodeMakers(), nullptr);
    EXPECT_EQ(m->newNVGraphicsNode(1, nullptr, 2, 3), nullptr);
    EXPECT_EQ(m->newNVMarkerNode(1, nullptr, 2, 3), nullptr);
    EXPECT_EQ(m->newNVTextNode(1, nullptr, 2, 3), nullptr);
    EXPECT_EQ(m->newNVLayerNode(1, 2, wordOf(s.manager), 4), nullptr);
    EXPECT_EQ(m->newNVBatchLayerNode(1, 2, wordOf(s.manager), 4), nullptr);
    EXPECT_EQ(m->newNVFrameNode(1, 2, wordOf(s.manager)), nullptr);
    EXPECT_EQ(m->newNVMapNode(1, 2), nullptr);
    EXPECT_EQ(m->mapNode(), nullptr);
    // None of the refused calls left a node behind in the scene.
    EXPECT_EQ(s.manager->children().size(), 0u);
    // Installing and then removing the builders leaves the makers without them again.
    m->installMapNodeMakers(s.makers);
    // The fixture's reference plus the manager's. Removing the builders gives the second one back.
    EXPECT_EQ(s.makers->getReferenceCount(), 2);
    m->installMapNodeMakers(nullptr);
    EXPECT_EQ(s.makers->getReferenceCount(), 1);
    EXPECT_EQ(m->newNVMapNode(1, 2), nullptr);
    EXPECT_TRUE(s.makers->calls.empty());
}

TEST(MapNodeMakers, NodeMakersPassTheirArgumentsWithTheParentDefault)
{
    MapMakerScene s;
    ISceneManager* m = s.manager;
    m->installMapNodeMakers(s.makers);
    ISceneNode* holder = m->newEmptyNode();
    using Make = ISceneNode* (ISceneManager::*)(MapWord, ISceneNode*, int32_t, uint8_t);
    // The three makers share one signature, so a table of member pointers runs the same checks on
    // each.
    const struct {
        Make make;
        const char* kind;
    } makers[] = {{&ISceneManager::newNVGraphicsNode, "graphics"},
                  {&ISceneManager::newNVMarkerNode, "marker"},
                  {&ISceneManager::newNVTextNode, "text"}};
    for (const auto& maker : makers) {
        SCOPED_TRACE(maker.kind);
        for (ISceneNode* parent : {static_cast<ISceneNode*>(nullptr), holder}) {
            // Emptied for each round so that calls[0] belongs to the call just below.
            s.makers->calls.clear();
            // The word and the byte both have their top bit set, so a sign extension on the way to
            // the builder would show up in the comparisons.
            ISceneNode* node = (m->*maker.make)(0xABCD1234u, parent, 77, 0xFE);
            ASSERT_NE(node, nullptr);
            ASSERT_EQ(s.makers->calls.size(), 1u);
            const MakerCall& c = s.makers->calls[0];
            EXPECT_EQ(c.kind, maker.kind);
            EXPECT_EQ(c.words, std::vector<MapWord>{0xABCD1234u});
            // A null parent stands for the manager's own node part. The cast picks that base
            // class, which is the type the builder is given.
            ISceneNode* expectedParent = parent ? parent : static_cast<ISceneNode*>(s.manager);
            EXPECT_EQ(c.parent, expectedParent);
            EXPECT_EQ(c.manager, m);
            EXPECT_EQ(c.id, 77);
            EXPECT_EQ(c.byte, 0xFE);
            // The caller passes no such value; the manager supplies the 1 itself.
            EXPECT_EQ(c.flag, 1u);
            // Only the parent holds the node.
            EXPECT_EQ(node->parent(), expectedParent);
            // The manager has released the creation reference by now, so callers must not drop the
            // returned node.
            EXPECT_EQ(node->getReferenceCount(), 1);
        }
    }
    // Graphics, marker and text nodes do not become the current map node.
    EXPECT_EQ(m->mapNode(), nullptr);
}

TEST(MapNodeMakers, LayerAndFrameMakersPassTheirWordsUnchanged)
{
    MapMakerScene s;
    ISceneManager* m = s.manager;
    m->installMapNodeMakers(s.makers);
    ISceneNode* owner = m->newEmptyNode();
    const MapWord ownerWord = wordOf(owner);

    // The words differ from one another, so two swapped arguments would be noticed.
    ISceneNode* layer = m->newNVLayerNode(11, 22, ownerWord, 44);
    ISceneNode* batch = m->newNVBatchLayerNode(55, 66, ownerWord, 88);
    ISceneNode* frame = m->newNVFrameNode(5, 6, ownerWord);
    ASSERT_EQ(s.makers->calls.size(), 3u);
    EXPECT_EQ(s.makers->calls[0].kind, "layer");
    EXPECT_EQ(s.makers->calls[0].words, (std::vector<MapWord>{11, 22, ownerWord, 44}));
    EXPECT_EQ(s.makers->calls[1].kind, "batch");
    EXPECT_EQ(s.makers->calls[1].words, (std::vector<MapWord>{55, 66, ownerWord, 88}));
    EXPECT_EQ(s.makers->calls[2].kind, "frame");
    EXPECT_EQ(s.makers->calls[2].words, (std::vector<MapWord>{5, 6, ownerWord}));
    // The caller gave no id, and -1 is what arrives.
    EXPECT_EQ(s.makers->calls[2].id, -1);
    for (const MakerCall& c : s.makers->calls) {
        EXPECT_EQ(c.manager, m);
        EXPECT_EQ(c.flag, 1u);
    }
    for (ISceneNode* node : {layer, batch, frame}) {
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->parent(), owner);
        EXPECT_EQ(node->getReferenceCount(), 1);
    }
    // A zero word stays zero: layers get no parent default.
    s.makers->calls.clear();
    s.makers->orphans = true;
    // The builder does run and sees the zero, but its node has no parent, so nothing holds it once
    // the manager lets go and null comes back.
    EXPECT_EQ(m->newNVLayerNode(1, 2, 0, 4), nullptr);
    ASSERT_EQ(s.makers->calls.size(), 1u);
    EXPECT_EQ(s.makers->calls[0].words, (std::vector<MapWord>{1, 2, 0, 4}));
}

TEST(MapNodeMakers, MapMakerRemembersItsNodeUntilItLeavesTheScene)
{
    MapMakerScene s;
    ISceneManager* m = s.manager;
    m->installMapNodeMakers(s.makers);
    EXPECT_EQ(m->mapNode(), nullptr);
    ISceneNode* map = m->newNVMapNode(0x1000, 0x2000);
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(s.makers->calls.size(), 1u);
    const MakerCall& c = s.makers->calls[0];
    EXPECT_EQ(c.kind, "map");
    EXPECT_EQ(c.words, (std::vector<MapWord>{0x1000, 0x2000}));
    EXPECT_EQ(c.parent, static_cast<ISceneNode*>(s.manager));
    EXPECT_EQ(c.manager, m);
    EXPECT_EQ(c.id, -1);
    EXPECT_EQ(c.flag, 1u);
    EXPECT_EQ(m->mapNode(), map);
    // Remembering does not count: the manager's node part holds the only reference.
    EXPECT_EQ(map->getReferenceCount(), 1);
    EXPECT_EQ(map->parent(), static_cast<ISceneNode*>(s.manager));

    // Removed directly, through the deletion queue, or with the whole scene:
    // the manager forgets the node as it goes.
    map->detachFromParent();
    // Detaching gave up the last reference, so the local pointer is dead from here until it is
    // assigned again.
    EXPECT_EQ(m->mapNode(), nullptr);

    map = m->newNVMapNode(1, 2);
    EXPECT_EQ(m->mapNode(), map);
    m->queueForDeletion(map);
    // Queueing alone does not remove the node; it goes when the queue is processed.
    s.manager->processDeletionQueue();
    EXPECT_EQ(m->mapNode(), nullptr);

    map = m->newNVMapNode(1, 2);
    // Builds a child under the map node, so that clearing the scene has to take down a small tree.
    ISceneNode* graphics = m->newNVGraphicsNode(3, map, 4, 5);
    EXPECT_EQ(graphics->parent(), map);
    m->clearScene();
    EXPECT_EQ(m->mapNode(), nullptr);

    // A later map node replaces the earlier one.
    ISceneNode* first = m->newNVMapNode(1, 2);
    ISceneNode* second = m->newNVMapNode(3, 4);
    EXPECT_EQ(m->mapNode(), second);
    // Losing an older one keeps the current one.
    first->detachFromParent();
    // The manager compares the leaving node with the one it remembers, so an older map node going
    // away changes nothing.
    EXPECT_EQ(m->mapNode(), second);
    // Moved under another node it is no longer the map's root.
    ISceneNode* holder = m->newEmptyNode();
    // The node stays alive under the holder, so being forgotten here comes from the move and not
    // from its end.
    second->reparent(holder);
    EXPECT_EQ(m->mapNode(), nullptr);
}

TEST(MapNodeMakers, NodeHeldByNobodyIsNotReturned)
{
    MapMakerScene s;
    ISceneManager* m = s.manager;
    m->installMapNodeMakers(s.makers);
    s.makers->orphans = true;
    EXPECT_EQ(m->newNVGraphicsNode(1, nullptr, 2, 3), nullptr);
    EXPECT_EQ(m->newNVMapNode(1, 2), nullptr);
    EXPECT_EQ(m->mapNode(), nullptr);
    // Both requests reached the builder, so the nulls above come from the released nodes and not
    // from a refusal up front.
    EXPECT_EQ(s.makers->calls.size(), 2u);
}

TEST(MapNodeMakers, CopiedManagerKnowsTheDuplicateOfTheMapNode)
{
    MapMakerScene s;
    ISceneManager* m = s.manager;
    m->installMapNodeMakers(s.makers);
    // A sibling added ahead of the map node, so taking the first child of the copy would give the
    // wrong duplicate.
    m->newEmptyNode(nullptr, 5);
    ISceneNode* map = m->newNVMapNode(1, 2);
    map->assignName("map");

    // With false the new manager starts without the scene's nodes, and so without a map node.
    ISceneManager* bare = m->newSceneManager(false);
    EXPECT_EQ(bare->mapNode(), nullptr);
    // The copy builds map nodes with the same builders.
    EXPECT_EQ(bare->mapNodeMakers(), s.makers);
    ISceneNode* own = bare->newNVMapNode(7, 8);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(bare->mapNode(), own);
    // Each manager remembers its own map node; building one in the new manager leaves this one
    // alone.
    EXPECT_EQ(m->mapNode(), map);
    bare->drop();

    ISceneManager* copy = m->newSceneManager(true);
    ISceneNode* duplicate = copy->mapNode();
    ASSERT_NE(duplicate, nullptr);
    // The copy must point to its own clone. Keeping the original's address would leave it dangling
    // once the original scene is cleared.
    EXPECT_NE(duplicate, map);
    EXPECT_STREQ(duplicate->name(), "map");
    EXPECT_EQ(duplicate->owningManager(), copy);
    // Clearing the original leaves the copy's map node alone, and the other way round.
    m->clearScene();
    EXPECT_EQ(m->mapNode(), nullptr);
    EXPECT_EQ(copy->mapNode(), duplicate);
    copy->clearScene();
    EXPECT_EQ(copy->mapNode(), nullptr);
    copy->drop();
    // The fixture's reference and the original manager's. Both dropped managers have given theirs
    // back.
    EXPECT_EQ(s.makers->getReferenceCount(), 2);
}

} // namespace
