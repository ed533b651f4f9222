// Frame registration and culling of 10,000 nodes, and the screen point of a
// 16.16 marker position, in microseconds per frame and per marker.
#include "engine/scene/scene.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "ratio_reporter.h"

using namespace vxe;
using namespace vxe::vxs;

namespace {

constexpr int kNodes = 10000;

// A node that enlists itself in the solid pass.
class SolidNode : public ISceneNode {
public:
    // Each node's box is 2 units wide, and the grid below spaces nodes 4 units apart, so
    // neighbouring boxes do not touch.
    SolidNode(ISceneNode* parent, ISceneManager* m, const vector3d<float>& pos, uint32_t culling)
        : ISceneNode(parent, m, 0, false, pos), box_(vector3d<float>(-1, -1, -1), vector3d<float>(1, 1, 1))
    {
        AutomaticCullingMode = culling;
    }
    void registerForRendering() override
    {
        owningManager()->enlistForPass(this, PassSolid);
        ISceneNode::registerForRendering();
    }
    // Empty, so that a frame's time goes to registration and culling and not to the nodes' own
    // drawing.
    void draw() override {}
    const box3d<float>& localBounds() const override { return box_; }
    box3d<float> box_;
};

struct BenchScene {
    // The manager is built from the driver, so the driver member must stay declared before it:
    // members are initialised in declaration order.
    explicit BenchScene(uint32_t culling)
        : driver(vxr::makeBaseDriver(nullptr, vxl::dimension2du{480, 800}, 96)), manager(new CSceneManager(driver, nullptr))
    {
        ICameraSceneNode* cam = manager->newCameraNode(nullptr, {0, 0, -100}, {0, 0, 0});
        cam->setFarDistance(1000);
        // A grid of 100 x 100 nodes, about half of them in view.
        for (int i = 0; i < kNodes; ++i) {
            // Column i % 100 and row i / 100, 4 units apart. Node 0 is at (-100, -200), node 250
            // at (100, -192) and node 9999 at (296, 196), all on the plane z = 50.
            SolidNode* n = new SolidNode(manager, manager, vector3d<float>(float(i % 100) * 4 - 100, float(i / 100) * 4 - 200, 50), culling);
            // Gives up the creator's reference; the node stays in the scene through its parent,
            // the manager.
            n->drop();
        }
    }
    ~BenchScene()
    {
        // Released in the reverse of the order of creation, as the manager was made with the
        // driver.
        manager->drop();
        driver->drop();
    }
    vxr::IVideoDriver* driver;
    CSceneManager* manager;
};

void runFrames(benchmark::State& state, uint32_t culling)
{
    BenchScene scene(culling);
    for (auto _ : state)
        scene.manager->renderFrame();
    // Read once after the loop, so it is not an average over the iterations.
    state.counters["culled"] = scene.manager->parameters()->getInt("culled");
}

void BM_frame_box_culling(benchmark::State& s) { runFrames(s, CullingBox); }
void BM_frame_frustum_culling(benchmark::State& s) { runFrames(s, CullingFrustumBox); }
void BM_frame_no_culling(benchmark::State& s) { runFrames(s, CullingOff); }

void BM_screen_point_of_fixed(benchmark::State& state)
{
    BenchScene scene(CullingOff);
    // A full frame runs before the timing, so its cost is not charged to the marker.
    scene.manager->renderFrame();
    ISceneCollisionManager* c = scene.manager->collisionManager();
    // 50 << 16 is 50.0 in 16.16, the same plane as the nodes.
    int32_t p[3] = {0, 0, 50 << 16};
    for (auto _ : state) {
        // Moves x by 4099 / 65536, about 0.063 units, and the mask wraps it below 64 units. The
        // step is odd, so x takes every value under the mask before it repeats.
        p[0] = (p[0] + 4099) & 0x3FFFFF;
        benchmark::DoNotOptimize(c->screenPointOfFixed(p));
    }
}

BENCHMARK(BM_frame_box_culling)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_frame_frustum_culling)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_frame_no_culling)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_screen_point_of_fixed)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kelo_bench::RatioReporter reporter("");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nmicroseconds per frame of %d nodes (registration, culling, drawing) and per marker:\n", kNodes);
    for (const char* name : {"BM_frame_box_culling", "BM_frame_frustum_culling", "BM_frame_no_culling", "BM_screen_point_of_fixed"})
        std::printf("  %-26s %10.3f us\n", name, reporter.figure(name));
    benchmark::Shutdown();
    return 0;
}
