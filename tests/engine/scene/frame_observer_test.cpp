/*
 * Checks what a frame observer is told while a scene is rendered, and that its presence decides
 * whether lights beyond the driver's limit are added. A driver counts the lights, and an observer
 * writes its calls as lines of text, so a whole frame can be compared as one list. The same scene
 * is drawn without an observer, with one, and after it is taken away.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/scene.h"
#include "engine/scene/shape_nodes.h"
#include "recording_driver.h"

using namespace vxe;
using namespace vxe::vxs;

namespace {

// Counts a light before passing it on, so the tally does not depend on what the base class does
// with it.
class CountingDriver : public scenetest::RecordingDriver {
public:
    int32_t addLight(const vxr::SLight& light) override
    {
        ++lightsAdded;
        return RecordingDriver::addLight(light);
    }
    int lightsAdded = 0;
};

// End calls get a leading slash or "end". Nodes are logged by name, so the drawn ones need names
// to be told apart.
class Observer : public IFrameObserver {
public:
    void frameBegins(const array<ISceneNode*>& lights) override { log.push_back("frame " + std::to_string(lights.size())); }
    void frameEnds() override { log.push_back("end"); }
    void passBegins(uint32_t pass) override { log.push_back("pass " + std::to_string(pass)); }
    void passEnds(uint32_t pass) override { log.push_back("/pass " + std::to_string(pass)); }
    void nodeBegins(ISceneNode* node) override { log.push_back(std::string("node ") + node->name()); }
    void nodeEnds(ISceneNode* node) override { log.push_back(std::string("/node ") + node->name()); }
    std::vector<std::string> log;
};

} // namespace

TEST(FrameObserver, HearsEveryPassAndEveryDrawnNodeAndLetsAllLightsThrough)
{
    auto* driver = new CountingDriver;
    auto* manager = new CSceneManager(driver, nullptr);
    manager->newCameraNode(nullptr, {0, 0, -50}, {0, 0, 0})->setShown(true);
    manager->newLightNode(nullptr, {0, 10, 0});
    manager->newLightNode(nullptr, {0, -10, 0});
    manager->newCubeNode(2.0f)->assignName("box");
    IVolumeLightSceneNode* beam = manager->newVolumeLightNode();
    beam->assignName("beam");

    // Without an observer the base driver's light limit (none) holds.
    manager->renderFrame();
    EXPECT_EQ(0, driver->lightsAdded);

    auto* observer = new Observer;
    manager->setFrameObserver(observer);
    manager->renderFrame();
    // The tally is never reset; the first frame added none, so both come from this one.
    EXPECT_EQ(2, driver->lightsAdded);
    // Passes that draw nothing are still opened and closed. Their order is not numeric: 64 runs
    // between 8 and 16.
    const std::vector<std::string> expected{"frame 2", "pass 1",    "/pass 1",  "pass 2",      "/pass 2",  "pass 4",
                                            "/pass 4", "pass 8",    "node box", "/node box",   "/pass 8",  "pass 64",
                                            "/pass 64", "pass 16",  "node beam", "/node beam", "/pass 16", "pass 32",
                                            "/pass 32", "end"};
    EXPECT_EQ(expected, observer->log);

    // The manager holds its own reference until the observer is replaced.
    observer->log.clear();
    manager->setFrameObserver(nullptr);
    manager->renderFrame();
    // Readable because the test still holds its own reference.
    EXPECT_TRUE(observer->log.empty());
    observer->drop();
    manager->drop();
    driver->drop();
}
