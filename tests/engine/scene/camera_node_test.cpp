/*
 * Checks the scene camera without a real renderer: how its projection, view matrix and view volume
 * follow from its settings, and how it takes part in a frame. A null driver subclass, a small
 * manager and a scripted animator form its surroundings and record what the camera asks of them. A
 * test sets up a camera, calls resume(0) where it needs a fresh view matrix, and compares the
 * matrices or the records. Cameras made with new start with one reference, which the test gives
 * back with drop().
 */
#include "engine/scene/camera_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/driver/video_driver.h"
#include "engine/attributes/attributes.h"

using namespace vxe;
using namespace vxe::vxs;

namespace {

// Keeps the state numbers in call order but only the latest matrix, so a test can check the order
// of the calls and the matrix that came last.
class MatrixDriver : public vxr::CNullDriver {
public:
    explicit MatrixDriver(vxl::dimension2du size) : CNullDriver(nullptr, size, 96) {}
    void setTransformMatrix(uint32_t state, const CMatrix4<float>& m) override
    {
        states.push_back(state);
        last = m;
    }
    std::vector<uint32_t> states;
    CMatrix4<float> last;
};

// Holds drv and active as plain pointers that it neither grabs nor drops, so the test keeps both
// alive for as long as a camera may ask for them. An enlistment is accepted and stored together
// with its pass.
class FakeManager : public ISceneManager {
public:
    vxr::IVideoDriver* driver() override { return drv; }
    ICameraSceneNode* activeCamera() const override { return active; }
    bool enlistForPass(ISceneNode* node, uint32_t pass) override
    {
        enlisted.push_back({node, pass});
        return true;
    }
    void queueForDeletion(ISceneNode*) override {}
    vxl::IAttributes* parameters() override { return nullptr; }
    vxr::IVideoDriver* drv = nullptr;
    ICameraSceneNode* active = nullptr;
    std::vector<std::pair<ISceneNode*, uint32_t>> enlisted;
};

// The count goes up before the answer is returned, so a declined event is counted as well. A copy
// gives the same answer but starts counting from zero.
class EventAnimator : public ISceneNodeAnimator {
public:
    explicit EventAnimator(bool takes) : takes_(takes) {}
    void applyToNode(ISceneNode*, uint32_t) override {}
    ISceneNodeAnimator* copyFor(ISceneNode*, ISceneManager*) override { return new EventAnimator(takes_); }
    bool wantsEvents() const override { return true; }
    bool OnEvent(const SEvent&) override
    {
        ++asked;
        return takes_;
    }
    bool takes_;
    int asked = 0;
};

// The expected value comes first. Only the second argument is printed on failure, so swapping them
// would give a misleading message.
void expectNear(const vector3d<float>& e, const vector3d<float>& a, float tol = 1e-4f)
{
    EXPECT_TRUE(e.equals(a, tol)) << a.x << ", " << a.y << ", " << a.z;
}

} // namespace

TEST(CameraNode, DefaultProjection)
{
    CCameraSceneNode* cam = new CCameraSceneNode(nullptr, nullptr);
    const CMatrix4<float>& p = cam->projection();
    EXPECT_FLOAT_EQ(4.0f / 3.0f, cam->aspect());
    // 1.7320508 is 1 / tan 30, for a field of view of 60 degrees; divided by 4/3 it gives about
    // 1.299. Entries 10 and 14 are far / (near - far) and near * far / (near - far): with near 1
    // and far 10 both come to 10 / -9 = -1.1111.
    EXPECT_FLOAT_EQ(1.7320508f / cam->aspect(), p[0]);
    EXPECT_FLOAT_EQ(-1.7320508f, p[5]);
    EXPECT_FLOAT_EQ(-1.1111112f, p[10]);
    EXPECT_EQ(-1.0f, p[11]);
    EXPECT_FLOAT_EQ(-1.1111112f, p[14]);
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15})
        EXPECT_EQ(0.0f, p[i]) << i;
    EXPECT_EQ(kindCode('c', 'a', 'm', '_'), cam->kindCode());
    EXPECT_EQ(0.0f, cam->auxValue());
    // The projection setters rebuild it.
    cam->setFarDistance(100);
    EXPECT_FLOAT_EQ(100.0f / (1.0f - 100.0f), cam->projection()[10]);
    cam->drop();

    // The aspect comes from the driver's target size.
    MatrixDriver driver({400, 200});
    FakeManager manager;
    // Set before the camera is built, so the driver is there whenever the camera first asks for
    // its size: 400 / 200 = 2 replaces the 4/3 of a camera without a manager.
    manager.drv = &driver;
    CCameraSceneNode wide(nullptr, &manager);
    EXPECT_EQ(2.0f, wide.aspect());
}

TEST(CameraNode, ViewTransformAndVolume)
{
    // The target is 10 away and the default near and far distances are 1 and 10, so the near plane
    // lies at -10 + 1 = -9 and the far plane passes through the target.
    CCameraSceneNode cam(nullptr, nullptr, 1, {0, 0, -10}, {0, 0, 0});
    cam.resume(0);
    const CMatrix4<float>& v = cam.viewTransform();
    // zAxis (0, 0, -1), xAxis (-1, 0, 0), yAxis (0, 1, 0); translation (0, 0, -10).
    const float expected[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, -10, 1};
    // Points are row vectors multiplied from the left: (0, 0, -5) gets z = -5 * -1 - 10 = -5, five
    // units in front of a camera that looks along its own -z.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(expected[i], v[i], 1e-6f) << i;

    const SViewVolume& vol = cam.viewVolume();
    EXPECT_EQ(vector3d<float>(0, 0, -10), vol.cameraPosition);
    // Outward normals: the near plane at z = -9 faces -z, the far plane at z = 0 faces +z.
    expectNear({0, 0, -1}, vol.planes[SViewVolume::Near].normal);
    // A plane holds the points with normal * p + D = 0. At z = -9 the normal -z gives 9 + D = 0,
    // so D = -9. The point at z = -5 then measures 5 - 9 = -4, inside, and z = -9.5 measures 0.5,
    // outside.
    EXPECT_NEAR(-9.0f, vol.planes[SViewVolume::Near].D, 1e-4f);
    expectNear({0, 0, 1}, vol.planes[SViewVolume::Far].normal);
    EXPECT_NEAR(0.0f, vol.planes[SViewVolume::Far].D, 1e-4f);
    for (const plane3d<float>& p : vol.planes)
        EXPECT_LT(p.distanceTo({0, 0, -5}), 0.0f);
    EXPECT_GT(vol.planes[SViewVolume::Near].distanceTo({0, 0, -9.5f}), 0.0f);
    // Bounds: the camera and the far corners at z = 0, half height 10 tan 30 = 5.7735, half width x 4/3.
    expectNear({-7.698004f, -5.773503f, -10}, vol.bounds.minEdge, 1e-3f);
    expectNear({7.698004f, 5.773503f, 0}, vol.bounds.maxEdge, 1e-3f);
    // Compares addresses: the node's local box is the volume's own box and not a copy, so the two
    // cannot drift apart.
    EXPECT_EQ(&vol.bounds, &cam.localBounds());

    // Up parallel to the view: still a finite view; the stored up stays.
    cam.setLookTarget({0, 10, -10});
    // The view direction (0, 10, 0) and the up vector have a zero cross product, and dividing that
    // by its own length would give NaN.
    cam.resume(0);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::isfinite(cam.viewTransform()[i])) << i;
    EXPECT_EQ(vector3d<float>(0, 1, 0), cam.upDirection());

    // A view adjustment is multiplied on.
    CMatrix4<float> shift;
    shift[12] = 1;
    cam.setLookTarget({0, 0, 0});
    // The sign found below fixes the order of the product. With the shift before the view, entry
    // 12 is 1 * -1 + 0 = -1; the other way round it would be +1.
    cam.setViewAdjustment(shift);
    cam.resume(0);
    EXPECT_NEAR(-1.0f, cam.viewTransform()[12], 1e-6f); // x axis is -1: the shift turns into -1
}

TEST(CameraNode, TargetBindingAndStaleness)
{
    CCameraSceneNode cam(nullptr, nullptr, 1, {5, 0, 0}, {5, 0, 10});
    // Asking also clears the mark, so the second call, with no change in between, answers false.
    EXPECT_TRUE(cam.refreshIfChanged()); // stale from construction
    EXPECT_FALSE(cam.refreshIfChanged());
    cam.setRelativeRotation({0, 90, 0});
    EXPECT_EQ(vector3d<float>(5, 0, 10), cam.lookTarget()); // unbound: target unchanged
    EXPECT_TRUE(cam.refreshIfChanged());
    cam.setTargetBinding(true);
    cam.setRelativeRotation({0, 90, 0});
    // A yaw of 90 turns +z into +x, and the target is put one unit from the position: (5, 0, 0) +
    // (1, 0, 0). The earlier distance of 10 is not kept.
    expectNear({6, 0, 0}, cam.lookTarget());
    cam.setLookTarget({5, 0, 20});
    expectNear({0, 0, 0}, cam.relativeRotation()); // straight along +z
    cam.setLookTarget({6, 0, 0});
    expectNear({0, 90, 0}, cam.relativeRotation());
    cam.setTargetBinding(false);
    cam.setLookTarget({5, 10, 0});
    expectNear({0, 90, 0}, cam.relativeRotation());
}

TEST(CameraNode, RegistrationDrawingAndEvents)
{
    MatrixDriver driver({320, 240});
    FakeManager manager;
    manager.drv = &driver;
    CCameraSceneNode* active = new CCameraSceneNode(nullptr, &manager, 1, {0, 0, -10}, {0, 0, 0});
    CCameraSceneNode* other = new CCameraSceneNode(nullptr, &manager, 2);
    manager.active = active;
    active->registerForRendering();
    other->registerForRendering();
    // Fatal on failure, because the next lines read entry 0. Both cameras register, but only the
    // one the manager calls active enlists itself.
    ASSERT_EQ(1u, manager.enlisted.size());
    EXPECT_EQ(active, manager.enlisted[0].first);
    EXPECT_EQ(uint32_t(PassCamera), manager.enlisted[0].second);
    active->draw();
    // State 2 is set before state 0, so the matrix kept as the last one belongs to state 0 and has
    // to be the view.
    EXPECT_EQ((std::vector<uint32_t>{2, 0}), driver.states);
    EXPECT_TRUE(driver.last == active->viewTransform());

    EventAnimator* declines = new EventAnimator(false);
    EventAnimator* takes = new EventAnimator(true);
    active->attachAnimator(declines);
    active->attachAnimator(takes);
    // The first animator declines, so the event moves on to the next, whose acceptance becomes the
    // camera's answer.
    EXPECT_TRUE(active->OnEvent(SEvent()));
    EXPECT_EQ(1, declines->asked);
    EXPECT_EQ(1, takes->asked);
    active->setInputEnabled(false);
    EXPECT_FALSE(active->OnEvent(SEvent()));
    EXPECT_EQ(1, takes->asked);
    // The camera holds its own references to the animators; these calls give back the creating
    // ones.
    declines->drop();
    takes->drop();
    active->drop();
    other->drop();
}

TEST(CameraNode, AttributesAndDuplicate)
{
    CCameraSceneNode* root = new CCameraSceneNode(nullptr, nullptr, 0);
    CCameraSceneNode* cam = new CCameraSceneNode(root, nullptr, 7, {1, 2, 3}, {4, 5, 6});
    cam->setNearDistance(2);
    cam->setFarDistance(500);
    cam->setFieldOfView(0.5f);
    cam->setAspect(1.5f);
    cam->setTargetBinding(true);
    cam->setUpDirection({0, 0, 1});
    vxl::CAttributes a;
    cam->writeAttributes(&a);
    EXPECT_EQ(16u, a.count());
    // Nine entries come before the target, so the order of writing is checked as well as the
    // count.
    EXPECT_STREQ("Target", a.nameAt(9));
    EXPECT_STREQ("Binding", a.nameAt(15));
    CCameraSceneNode back(nullptr, nullptr);
    // Starts from the defaults, so the changed values below must have come through the attributes.
    // The equal projection shows that reading rebuilds the matrix too.
    back.readAttributes(&a);
    EXPECT_EQ(vector3d<float>(4, 5, 6), back.lookTarget());
    EXPECT_EQ(vector3d<float>(0, 0, 1), back.upDirection());
    EXPECT_EQ(0.5f, back.fieldOfView());
    EXPECT_EQ(1.5f, back.aspect());
    EXPECT_EQ(2.0f, back.nearDistance());
    EXPECT_EQ(500.0f, back.farDistance());
    EXPECT_TRUE(back.targetBinding());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(cam->projection()[i], back.projection()[i]) << i;

    ISceneNode* copy = cam->duplicate(nullptr, nullptr);
    ASSERT_NE(nullptr, copy);
    // A null parent passed to duplicate() means the original's own parent. The test holds no
    // reference to the copy and must not drop it; it goes with root.
    EXPECT_EQ(root, copy->parent());
    EXPECT_EQ(1, copy->getReferenceCount()); // the parent's reference only
    auto* c = static_cast<CCameraSceneNode*>(copy);
    EXPECT_EQ(500.0f, c->farDistance());
    EXPECT_EQ(7, c->identifier());
    EXPECT_EQ(2u, root->children().size());
    cam->drop();
    root->drop();
}
