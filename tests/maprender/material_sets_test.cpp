/*
 * Checks how a material set picks one of its members by camera height, and how references to
 * members and the layer's list of animated materials follow the life of a set and its copy.
 */
#include "maprender/material_sets.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/numbers/map_camera.h"
#include "map_test_support.h"
#include "maprender/draw_stages.h"
#include "maprender/layer.h"
#include "maprender/scene_node.h"

using namespace vxe;
using namespace vxe::vxrender;

namespace maprender_test {
namespace {

TEST(MaterialSets, ThresholdsPickTheMemberForTheCameraHeight)
{
    auto camera = std::make_unique<MapCamera>(nullptr, rect<int>(0, 0, 480, 800), fixed::fromInt(96), 1000,
                                              box3d<fixed>({F(0), F(0), F(0)}, {F(10000), F(10000), F(9000)}),
                                              vector3d<fixed>(F(5000), F(5000), F(1000)));
    CDrawStageSet stages(nullptr, camera.get(), nullptr);
    CSceneNode root(&stages, nullptr);
    CMap map(&stages);
    CLayer layer(1, &map, nullptr, 0, 0);

    auto* set = new CVXMaterialSet(&layer, 1, 40, 0);
    // The test's own reference, given back by the final drop, which destroys the set and takes it
    // off the layer's list.
    set->grab();
    EXPECT_EQ(layer.animatedMaterials, (std::vector<CBasicMaterial*>{set}));
    EXPECT_EQ(layer.findMaterial(40, 1), set);
    CMaterial* members[3];
    for (int i = 0; i < 3; ++i) {
        members[i] = new CMaterial(100 + i, 1, 0);
        set->addMember(members[i]);
    }
    // The last threshold above the height decides: 1000 is below 5000 and 2000 but not 500, so
    // member 1 is active. At 6000 none is above, and member 0 is used.
    set->thresholds = {5000, 2000, 500};
    struct Case {
        float height;
        uint32_t member;
    } cases[] = {{3000, 0}, {1000, 1}, {100, 2}, {6000, 0}};
    for (const Case& c : cases) {
        camera->position.z = F(c.height);
        // The layer's update is what passes the camera on to the set.
        layer.updateForCamera(camera.get(), false);
        EXPECT_EQ(set->active, c.member) << c.height;
        EXPECT_EQ(set->activeMember(), members[c.member]);
    }

    // Past the members: member 0.
    set->active = 7;
    EXPECT_EQ(set->activeMember(), members[0]);

    // A copy: bit 24 in its record id, the same owner, one use more per member.
    std::unique_ptr<CBasicMaterial, void (*)(CBasicMaterial*)> copy(set->combine(nullptr), [](CBasicMaterial* m) {
        m->grab();
        m->drop();
    });
    uint32_t id[2];
    copy->getId(id);
    EXPECT_EQ(id[0], 40u | 0x1000000u);
    EXPECT_EQ(members[1]->referenceCount, 2);
    EXPECT_EQ(layer.animatedMaterials.size(), 2u);
    copy.reset();
    EXPECT_EQ(members[1]->referenceCount, 1);
    set->drop();
    EXPECT_TRUE(layer.animatedMaterials.empty());
}

} // namespace
} // namespace maprender_test
