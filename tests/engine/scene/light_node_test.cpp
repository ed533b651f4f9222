#include "engine/scene/light_node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/attributes/attributes.h"

using namespace vxe;
using namespace vxe::vxs;

namespace {

// Switching and debug drawing are noted here, while adding lights is left to the base class, whose
// count the tests read through lightCount().
class LightDriver : public vxr::CNullDriver {
public:
    LightDriver() : CNullDriver(nullptr, vxl::dimension2du{10, 10}, 96) {}
    void switchLight(uint32_t index, bool on) override { switches.push_back({index, on}); }
    void drawBox3D(const box3d<float>& b, SColor32 c) override
    {
        boxes.push_back(b);
        colours.push_back(c.color);
    }
    // Keeps the end point alone, so a test can tell where a line goes but not where it starts or
    // its colour.
    void drawLine3D(const vector3d<float>&, const vector3d<float>& end, SColor32) override { lineEnds.push_back(end); }
    std::vector<std::pair<uint32_t, bool>> switches;
    std::vector<box3d<float>> boxes;
    std::vector<uint32_t> colours;
    std::vector<vector3d<float>> lineEnds;
};

class LightManager : public ISceneManager {
public:
    vxr::IVideoDriver* driver() override { return drv; }
    ICameraSceneNode* activeCamera() const override { return nullptr; }
    bool enlistForPass(ISceneNode*, uint32_t pass) override
    {
        // The node itself is not noted, and the answer is true whatever is passed.
        passes.push_back(pass);
        return true;
    }
    void queueForDeletion(ISceneNode*) override {}
    vxl::IAttributes* parameters() override { return nullptr; }
    // Borrowed: the manager neither grabs nor drops it. It stays null in tests that do not draw.
    vxr::IVideoDriver* drv = nullptr;
    std::vector<uint32_t> passes;
};

} // namespace

TEST(LightNode, NewLightAndRecalculation)
{
    LightManager manager;
    CLightSceneNode* light = new CLightSceneNode(nullptr, &manager, 1, {1, 2, 3}, SColorFloat(1, 0, 0, 1), 100);
    // A reference into the node, so the later checks through r see each change without fetching
    // the record again.
    const vxr::SLight& r = light->lightRecord();
    // The middle term agrees with 1 / radius: 1 / 100 = 0.01.
    EXPECT_EQ(vector3d<float>(0, 0.01f, 0), r.Attenuation);
    // The specular values fit a blend of 70% light colour and 30% white: green is 0.7 * 0 + 0.3 =
    // 0.3, red is 0.7 * 1 + 0.3 = 1.
    EXPECT_FLOAT_EQ(0.3f, r.SpecularColor.g);
    EXPECT_FLOAT_EQ(0.3f, r.SpecularColor.b);
    EXPECT_FLOAT_EQ(1.0f, r.SpecularColor.r);
    EXPECT_FLOAT_EQ(1.0f, r.SpecularColor.a);
    light->registerForRendering();
    EXPECT_EQ((std::vector<uint32_t>{2}), manager.passes);
    // Half the squared radius on each side: 100 * 100 * 0.5 = 5000.
    EXPECT_EQ(vector3d<float>(-5000, -5000, -5000), light->localBounds().minEdge);
    EXPECT_EQ(vector3d<float>(5000, 5000, 5000), light->localBounds().maxEdge);
    EXPECT_EQ(uint32_t(CullingBox), light->AutomaticCullingMode);
    EXPECT_EQ(vector3d<float>(1, 2, 3), r.Position);
    EXPECT_EQ(kindCode('l', 'g', 'h', 't'), light->kindCode());

    // setLightKind changes nothing else until the next registration.
    light->setLightKind(LightDirectional);
    EXPECT_EQ(vector3d<float>(5000, 5000, 5000), light->localBounds().maxEdge);
    light->setRelativeRotation({0, 90, 0});
    light->animate(0); // the world transform follows at the next update
    light->registerForRendering();
    // As a directional light the box shrinks to the origin, and culling by that box is switched
    // off along with it.
    EXPECT_EQ(vector3d<float>(0, 0, 0), light->localBounds().maxEdge);
    EXPECT_EQ(uint32_t(CullingOff), light->AutomaticCullingMode);
    // (0, 0, 1) turned 90 degrees about y: (1, 0, 0).
    EXPECT_TRUE(r.Direction.equals({1, 0, 0}, 1e-5f));
    // Hidden: not registered.
    light->ISceneNode::setShown(false);
    // The qualified call above runs the base version without virtual dispatch. The count stays at
    // 2, from the two earlier registrations.
    light->registerForRendering();
    EXPECT_EQ(2u, manager.passes.size());
    light->drop();
}

TEST(LightNode, DrawingAndSwitching)
{
    LightDriver driver;
    LightManager manager;
    manager.drv = &driver;
    CLightSceneNode light(nullptr, &manager, 1, {0, 0, 0}, SColorFloat(0, 1, 0, 1), 2);
    light.setShown(false); // never drawn: only the flag
    EXPECT_FALSE(light.isShown());
    EXPECT_TRUE(light.lightOn());
    EXPECT_TRUE(driver.switches.empty());
    // With this flag set, draw() also emits debug shapes: a box for this light, a line for the
    // directional one below.
    light.setDebugDataFlags(1);
    light.draw();
    // The first draw adds the light to the driver and keeps the index it got there.
    EXPECT_EQ(0, light.driverLightIndex());
    EXPECT_EQ(1u, driver.lightCount());
    ASSERT_EQ(1u, driver.boxes.size());
    EXPECT_EQ(vector3d<float>(2, 2, 2), driver.boxes[0].maxEdge); // 2 * 2 * 0.5
    // Green (0, 1, 0, 1) packed as alpha, red, green, blue.
    EXPECT_EQ(0xFF00FF00u, driver.colours[0]);
    // The draw ends with setShown (lightOn): shown again, light switched on.
    EXPECT_TRUE(light.isShown());
    ASSERT_EQ(1u, driver.switches.size());
    EXPECT_EQ((std::pair<uint32_t, bool>{0, true}), driver.switches[0]);
    light.setShown(false);
    EXPECT_FALSE(light.lightOn());
    // Now that the light has a driver index, hiding it also reaches the driver, unlike the call
    // before the first draw.
    EXPECT_EQ((std::pair<uint32_t, bool>{0, false}), driver.switches.back());

    CLightSceneNode sun(nullptr, &manager, 2, {0, 0, 0}, SColorFloat(1, 1, 1, 1), 10);
    sun.setLightKind(LightDirectional);
    sun.resume(0);
    sun.setDebugDataFlags(1);
    sun.draw();
    ASSERT_EQ(1u, driver.lineEnds.size());
    // The direction (0, 0, 1) scaled by the radius 10.
    EXPECT_EQ(vector3d<float>(0, 0, 10), driver.lineEnds[0]);
    EXPECT_EQ(1, sun.driverLightIndex());
}

TEST(LightNode, AttributesAndDuplicate)
{
    // Null managers are enough here, since nothing is registered or drawn.
    CLightSceneNode* holder = new CLightSceneNode(nullptr, nullptr, 0);
    CLightSceneNode* light = new CLightSceneNode(holder, nullptr, 4, {1, 1, 1}, SColorFloat(0.5f, 0.5f, 0.5f, 1), 50);
    light->setCastsShadows(false);
    light->lightRecord().OuterCone = 30;
    light->setLightKind(LightSpot);
    vxl::CAttributes a;
    light->writeAttributes(&a);
    EXPECT_EQ(19u, a.count());
    EXPECT_STREQ("Spot", a.getEnum("LightType"));
    EXPECT_STREQ("LightType", a.nameAt(18));

    CLightSceneNode back(nullptr, nullptr);
    back.readAttributes(&a);
    EXPECT_EQ(uint32_t(LightSpot), back.lightKind());
    EXPECT_EQ(30.0f, back.lightRecord().OuterCone);
    EXPECT_FALSE(back.castsShadows());
    EXPECT_EQ(50.0f, back.lightRadius());
    EXPECT_EQ(4, back.identifier());

    // Without "Attenuation" the old attenuation stays, though the radius changed.
    vxl::CAttributes partial;
    partial.addFloat("Radius", 7);
    CLightSceneNode other(nullptr, nullptr, 0, {0, 0, 0}, SColorFloat(1, 1, 1, 1), 100);
    other.readAttributes(&partial);
    EXPECT_EQ(7.0f, other.lightRadius());
    // Deriving it from the new radius would have given 1 / 7, about 0.14.
    EXPECT_EQ(0.01f, other.lightRecord().Attenuation.y);

    ISceneNode* copy = light->duplicate();
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(holder, copy->parent());
    EXPECT_EQ(30.0f, static_cast<CLightSceneNode*>(copy)->lightRecord().OuterCone);
    // The holder has the one reference to the copy, so dropping the holder below releases the copy
    // as well.
    EXPECT_EQ(1, copy->getReferenceCount());
    light->drop();
    holder->drop();
}
