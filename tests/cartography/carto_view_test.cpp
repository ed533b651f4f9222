// The engine side of a map view: frames through the view's render device,
// the active element, the deferred identify on the view timer, tool capture
// and choice, and restoring a saved view state.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <QImage>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testkit/demo_style_folder.h"
#include "cartography/carto_view.h"
#include "cartography/render_device.h"
#include "engine/foundation/files.h"
#include "engine/softrender/soft_render.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "fixtures/style_library_writer.h"
#include "stylelib/style_io.h"
#include "maprender/map_context.h"
#include "maprender/map_file.h"
#include "maprender/map_graphics.h"
#include "maprender/vxe_thread.h"
#include "mapscene/scene_context.h"

using namespace nvCarto;

namespace carto_view_test {
namespace {


struct DemoMap {
    DemoMap()
    {
        namespace fc = fixtures::city;
        bytes = fc::city_map_file(fc::generate(fc::read_description(fc::demo_description_path()), fc::generator_options::small()));
        vxe::vxl::CMemoryFile* file =
            vxe::vxl::openMemoryFile(&bytes[0], static_cast<int32_t>(bytes.size()), vxe::stringw(u"demo.vx"), false);
        context = std::make_shared<vxe::CNVMMapContext>(file, new vxe::CVxeThread, testkit::DemoStyleFolder());
        file->drop();
    }
    std::string bytes;
    std::shared_ptr<vxe::CNVMMapContext> context;
};

DemoMap& demoMap()
{
    static DemoMap m;
    return m;
}

struct Heard : IViewNotification {
    void ViewPointChanged(int32_t, int32_t) override { ++viewPoints; }
    void IdentifyChanged(int32_t x, int32_t y) override { identified.push_back({x, y}); }
    void SelectionChanged() override { ++selections; }
    int viewPoints = 0, selections = 0;
    std::vector<std::pair<int32_t, int32_t>> identified;
};

// A view whose widget side records what it is asked.
class TestView : public CartoView, public IRenderDeviceOwner {
public:
    explicit TestView(std::shared_ptr<vxe::CNVMMapContext> context) : CartoView(&heard, std::move(context)) {}
    ~TestView() override
    {
        // As the widget does: the scene, and with it the map's loading job,
        // goes first. The job calls back into this view (Update, the space
        // notes) and draws with the device until it has ended.
        ResetScene();
        if (device)
            device->drop();
    }
    // The engine thread's redraw requests at the end of a load are not
    // recorded: the widget hands them on to the GUI thread, and the tests
    // read what the view asked on its own thread.
    void Update(int32_t mask, int32_t flag) override
    {
        if (std::this_thread::get_id() != owner)
            return;
        updates.push_back({mask, flag});
    }
    void RequestRepaint(const RepaintRect&, int32_t) override {}
    void StartTimer(int32_t id, int32_t ms) override { started.push_back({id, ms}); }
    void StopTimer(int32_t id) override { stopped.push_back(id); }
    vxe::vxr::IRenderDevice* GetRenderDevice() override
    {
        if (!device) {
            vxe::vxr::SDeviceParameters p;
            p.DriverType = vxe::vxrender::kSoftRenderDriverType;
            p.WindowWidth = 200;
            p.WindowHeight = 150;
            device = new QRenderDevice(this, p);
        }
        return device;
    }
    void OnFlightStartedHook() override {}
    void OnFlightFinishedHook() override {}
    RepaintRect GetRepaintRect() override { return RepaintRect{0, 0, 200, 150}; }

    float deviceDpiX() const override { return 96.0f; }
    float deviceDpiY() const override { return 96.0f; }
    bool isActivePanel() const override { return true; }
    bool hasViewFocus() const override { return true; }
    QSize deviceImageSize() const override { return QSize(200, 150); }
    int doubleClickTime() const override { return 400; }

    Heard heard;
    QRenderDevice* device = nullptr;
    const std::thread::id owner = std::this_thread::get_id();
    std::vector<std::pair<int32_t, int32_t>> updates, started;
    std::vector<int32_t> stopped;
};

struct NamedTool : BaseTool {
    NamedTool(CartoView* v, std::string n) : BaseTool(v), name(std::move(n)) {}
    std::string Name() const override { return name; }
    bool Activate(bool on) override
    {
        activations.push_back(on);
        return true;
    }
    std::string name;
    std::vector<bool> activations;
};

TEST(CartoView, WithoutAMapNothingIsDrawnAndNoSceneMade)
{
    TestView view(nullptr);
    EXPECT_EQ(view.DrawFrame(), RepaintRect());
    EXPECT_EQ(view.SceneIfMade(), nullptr);
    EXPECT_EQ(view.GetCamera(), nullptr);
    EXPECT_EQ(view.Resize(10, 10), 0);
}

TEST(CartoView, AFrameOfTheMapReachesTheDevicesImage)
{
    TestView view(demoMap().context);
    EXPECT_EQ(view.DrawFrame(), (RepaintRect{0, 0, 200, 150}));
    ASSERT_NE(view.GetCamera(), nullptr);
    const QImage* image = view.device->GetImage();
    ASSERT_EQ(image->size(), QSize(200, 150));
    EXPECT_EQ(image->pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_FALSE(view.IsDirty());
    view.DragBy(10, 0);
    EXPECT_TRUE(view.IsDirty());
    view.DrawFrame();
    EXPECT_FALSE(view.IsDirty());
    EXPECT_EQ(view.Resize(120, 90), 1);
}

TEST(CartoView, TheObjectsOfACodeInABoxAreNewGraphicsTheCallerDeletesUnderTheEngineLock)
{
    TestView view(demoMap().context);
    const std::vector<float>& st = demoMap().context->map()->settings();
    const vxe::box3d<vxe::fixed> all({vxe::fixed::fromFloat(st[41]), vxe::fixed::fromFloat(st[42]), vxe::fixed()},
                                     {vxe::fixed::fromFloat(st[44]), vxe::fixed::fromFloat(st[45]), vxe::fixed()});
    // The content provider is loading on the engine thread meanwhile.
    view.DrawFrame();
    std::vector<vxe::vxrender::IGraphics*> houses = view.QueryObjects("UMLRHOUS", all);
    ASSERT_FALSE(houses.empty());
    std::vector<uint32_t> ids;
    for (vxe::vxrender::IGraphics* g : houses)
        ids.push_back(g->getKey() & 0xFFFFFFu);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    // The same object as FindObjectGraphics gives for its id.
    vxe::vxrender::CVXGraphicsObject* one = view.FindObjectGraphics("UMLRHOUS", ids.front());
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->getKey() & 0xFFFFFFu, ids.front());
    view.DeleteUnderEngineLock(houses.data(), static_cast<int32_t>(houses.size()));
    vxe::vxrender::IGraphics* single = one;
    view.DeleteUnderEngineLock(&single, 1);
    EXPECT_TRUE(view.QueryObjects("NOSUCHCODE", all).empty());

    // Without a map: nothing, and no crash.
    TestView empty(nullptr);
    EXPECT_TRUE(empty.QueryObjects("UMLRHOUS", all).empty());
}

TEST(CartoView, TheActiveElementChangesAndRepaintsOnlyWhenItIsAnother)
{
    TestView view(nullptr);
    view.ResetActiveElement(true);
    EXPECT_TRUE(view.updates.empty());

    auto* element = new vxe::vxrender::CMapSelection(nullptr, nullptr, nullptr, nullptr);
    const vxe::vector3d<vxe::fixed> p(vxe::fixed::fromInt(5), vxe::fixed::fromInt(6), vxe::fixed());
    view.SetActiveElement(element, true, p);
    ASSERT_EQ(view.updates.size(), 1u);
    EXPECT_EQ(view.updates[0], std::make_pair(CartoView::kUpdateAll, 1));
    view.SetActiveElement(element, true, vxe::vector3d<vxe::fixed>());
    EXPECT_EQ(view.updates.size(), 1u);
    EXPECT_EQ(view.GetActivePoint()->x.toInt(), 5);
    EXPECT_EQ(view.GetActiveElement(), element);

    view.ResetActiveElement(true);
    EXPECT_EQ(view.GetActiveElement(), nullptr);
    EXPECT_EQ(view.updates.size(), 2u);
}

TEST(CartoView, ATapIdentifiesWhenTheViewTimerFires)
{
    TestView view(nullptr);
    ASSERT_TRUE(view.SelectIdentifyTool());
    const int32_t id = CartoView::ViewTimerId();

    // A tick without a pending identify only stops the timer.
    EXPECT_TRUE(view.OnTimer(id, 0));
    EXPECT_EQ(view.stopped, std::vector<int32_t>{id});
    EXPECT_TRUE(view.heard.identified.empty());

    ToolPtr tool = view.GetCurrentTool();
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->Name(), "identify");
    tool->OnTapPress(40, 30);
    ASSERT_EQ(view.started.size(), 1u);
    EXPECT_EQ(view.started[0], std::make_pair(id, 350));
    tool->OnTapRelease(40, 30);
    EXPECT_TRUE(view.IsIdentifyPending());
    EXPECT_TRUE(view.OnTimer(id, 0));
    ASSERT_EQ(view.heard.identified.size(), 1u);
    EXPECT_EQ(view.heard.identified[0], std::make_pair(40, 30));

    // A camera step in between cancels it.
    tool->OnTapPress(1, 2);
    tool->OnTapRelease(1, 2);
    view.CancelIdentify();
    EXPECT_TRUE(view.OnTimer(id, 0));
    EXPECT_EQ(view.heard.identified.size(), 1u);

    // Other ids go to the tools; none takes them.
    EXPECT_FALSE(view.OnTimer(CartoView::NextTimerId(), 0));
}

TEST(CartoView, ToolsAreCapturedOnceAndChosenByName)
{
    TestView view(nullptr);
    auto pan = boost::make_shared<NamedTool>(&view, "pan");
    auto other = boost::make_shared<NamedTool>(&view, "other");
    view.AddTool(pan);
    ASSERT_TRUE(view.SelectDefaultTool("pan"));
    EXPECT_EQ(pan->activations, std::vector<bool>{true});
    EXPECT_EQ(view.GetCurrentTool(), pan);

    EXPECT_TRUE(view.CaptureTool(other));
    EXPECT_FALSE(view.CaptureTool(pan));
    EXPECT_TRUE(view.IsCapturedTool(other));
    EXPECT_EQ(view.GetCurrentTool(), other);
    view.ReleaseCapturedTool();
    EXPECT_EQ(view.GetCurrentTool(), pan);

    // A name no tool has leaves no default tool and still repaints.
    view.updates.clear();
    EXPECT_FALSE(view.SelectDefaultTool("nothing"));
    EXPECT_EQ(pan->activations, (std::vector<bool>{true, false}));
    EXPECT_FALSE(view.GetCurrentTool());
    EXPECT_EQ(view.updates, (std::vector<std::pair<int32_t, int32_t>>{{CartoView::kUpdateTool, 0}}));
    EXPECT_EQ(view.ToolCommand(1, 0), 0);
}

TEST(CartoView, ASavedViewStateIsRestoredButScaleOneAndSmallTurnsAreNot)
{
    TestView view(demoMap().context);
    const ViewState start = view.GetViewState();

    ViewState same = start;
    same.scale = 1;
    view.updates.clear();
    view.SetViewState(same);
    EXPECT_TRUE(view.updates.empty());
    EXPECT_EQ(view.GetViewState().scale, start.scale);

    ViewState moved = start;
    moved.x = vxe::fixed::fromFloat(start.x.toFloat() + 0.25f);
    moved.rotation = start.rotation + 0.5;
    view.SetViewState(moved);
    EXPECT_FALSE(view.updates.empty());
    EXPECT_TRUE(view.IsDirty());
    const ViewState now = view.GetViewState();
    EXPECT_NEAR(now.x.toFloat(), moved.x.toFloat(), 0.005);
    EXPECT_NEAR(now.rotation, moved.rotation, 0.01);
}

TEST(CartoView, ATurnOfMoreThanATenthOfADegreeIsApplied)
{
    // The course that the position follower turns the map by changes in
    // steps from 5 degrees on; every such turn reaches the camera, and only
    // turns of a tenth of a degree or less are left out.
    const double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
    const struct {
        double degrees;
        bool applied;
    } cases[] = {{0.05, false}, {-0.09, false}, {0.2, true}, {5.0, true}, {5.5, true}, {-5.6, true}, {30.0, true}};
    TestView view(demoMap().context);
    ViewState east = view.GetViewState();
    east.rotation = 90 * kRadiansPerDegree;
    view.SetViewState(east);
    for (const auto& c : cases) {
        const ViewState before = view.GetViewState();
        ViewState turned = before;
        turned.rotation = before.rotation + c.degrees * kRadiansPerDegree;
        view.updates.clear();
        view.SetViewState(turned);
        EXPECT_EQ(!view.updates.empty(), c.applied) << c.degrees << " degrees";
        const double expected = c.applied ? turned.rotation : before.rotation;
        EXPECT_NEAR(view.GetViewState().rotation, expected, 0.01 * kRadiansPerDegree) << c.degrees << " degrees";
    }
}

} // namespace
} // namespace carto_view_test
