// The map screen with its parts in place: keys reach the view, the settings
// page, the screen state written and applied, and the help indicator on
// keypad devices, over a stand-in view.
#include "cartography/carto_objects.h"
#include "cartography/carto_settings_page.h"
#include "cartography/carto_view_frame.h"
#include "cartography/carto_view_widget.h"
#include "cartography/map_help.h"
#include "screen_doubles.h"

#include "cartography/map_project_component.h"
#include "core/InputDevices.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "maprender/map_context.h"
#include "maprender/vxe_thread.h"
#include "testkit/demo_style_folder.h"
#include "testkit/memory_settings.h"
#include "testkit/screen_manager_stub.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

#include <QKeyEvent>

#include <memory>
#include <string>
#include <vector>

namespace map_screen_parts_test {

using namespace Cartography;

// Builds the demo map on the first call and returns the same context on each later one, so both
// runs of each test share one generated city. The file is opened over the buffer of bytes, which
// is why that string is static too and is written just once. It is declared before context, so at
// exit the context is destroyed first.
std::shared_ptr<vxe::CNVMMapContext> DemoContext()
{
    namespace fc = fixtures::city;
    static std::string bytes;
    static std::shared_ptr<vxe::CNVMMapContext> context;
    if (!context) {
        bytes = fc::city_map_file(
            fc::generate(fc::read_description(fc::demo_description_path()), fc::generator_options::small()));
        vxe::vxl::CMemoryFile* file =
            vxe::vxl::openMemoryFile(&bytes[0], static_cast<int32_t>(bytes.size()), vxe::stringw(u"demo.vx"), false);
        context = std::make_shared<vxe::CNVMMapContext>(file, new vxe::CVxeThread, testkit::DemoStyleFolder());
        // Gives up this function's hold on the file. It has to follow the construction of the
        // context, which is handed the same file.
        file->drop();
    }
    return context;
}

// A project that declares "2D" over the demo map.
class FlatProject : public MapProjectComponent {
public:
    std::shared_ptr<vxe::CNVMMapContext> GetMapContext() override { return DemoContext(); }
    // The mode that the settings page has to show as its checked 2D button.
    int GetMapMode() override { return 1; }
    System::SpatialRect GetMapBounds() override { return System::SpatialRect(0, 0, 100000, 80000); }
    // Accepts any point, so no request in these tests is turned away for lying off the map.
    bool ContainsPoint(const System::SpatialPoint&) override { return true; }
};

// Logs the calls the tests look for in the order they come and answers the rest with empty values.
// It keeps no state: what SetViewState receives is not returned by GetViewState.
class Port : public IMapViewPort {
public:
    nvCarto::QCartoView* View() const override { return nullptr; }
    void SetGeometry(const QRectF&) override {}
    void Shutdown() override {}
    nvCarto::ViewState GetViewState() override { return nvCarto::ViewState(); }
    void SetViewState(const nvCarto::ViewState&) override { calls.push_back("state"); }
    void FitRect(const vxe::rect<vxe::fixed>&) override { calls.push_back("fit"); }
    vxe::rect<vxe::fixed> GetVisibleRect() override { return vxe::rect<vxe::fixed>(); }
    vxe::vector3d<vxe::fixed> ScreenToMap(int, int) override { return vxe::vector3d<vxe::fixed>(); }
    void MapToScreen(const vxe::vector3d<vxe::fixed>&, int& x, int& y) override { x = y = 0; }
    void PlaceMapPoint(const vxe::vector3d<vxe::fixed>&, int, int) override {}
    // Reports no active object, ever. A request to show an object therefore cannot be skipped as
    // already done and ends in ShowDynamicObject.
    bool ActiveElement(std::string&, int&, vxe::rect<vxe::fixed>&) override { return false; }
    void ShowDynamicObject(const std::string& layer, int id, bool) override
    {
        // Layer and id are joined into one entry, for example "show:UMLRHOUS:7"; the flag is left
        // out of it.
        calls.push_back("show:" + layer + ":" + std::to_string(id));
    }
    void SelectObject(const std::string& layer, int id, bool) override
    {
        calls.push_back("select:" + layer + ":" + std::to_string(id));
    }
    void ClearLayer(const std::string&) override {}
    void AddToLayer(const std::string&, const IDynamicGraphicsPtr&) override {}
    void SetLayerVisible(const std::string&, bool) override {}
    void UpdateCamera() override {}
    void Update(int) override {}
    void ZoomIn() override { calls.push_back("zoom in"); }
    void ZoomOut() override { calls.push_back("zoom out"); }
    void ShowAllMap() override { calls.push_back("all map"); }
    bool Camera(vxe::fixed&, vxe::fixed&, vxe::fixed&, vxe::fixed&) override { return false; }
    void SetEventReceiver(vxe::IEventReceiver*) override {}
    std::vector<std::string> calls;
};

// The parameter is true for a device with a touch screen and false for a keypad device.
class MapScreenParts : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        settings = registry.Add(new testkit::MemorySettings);
        // The entry is written and the device data reset before the frame is built, so the frame
        // starts with the kind of device this run asks for.
        settings->Entry("InputDevices", Core::ISettings::EntrySystem).SetInt("TouchScreen", GetParam() ? 1 : 2);
        Core::InputDevices::ResetForTests();
        registry.Add(new testkit::ScreenManagerStub);
        registry.Add(new FlatProject);
        help = registry.Add(new CartoHelp);
        // The maker must be in place before the frame is shown, since that is when the view is
        // asked for. It captures the fixture, so TearDown has to take it away again.
        CartoViewWidget::SetViewMaker([this](CartoViewWidget*, const std::shared_ptr<vxe::CNVMMapContext>&, float) {
            port = new Port;
            // Ownership goes to the caller; port stays behind as a plain pointer for reading the
            // log and is valid just as long as the view lives.
            return std::unique_ptr<IMapViewPort>(port);
        });
        frame = registry.Add(new CartoViewFrame);
        frame->Widget()->resize(480, 640);
        frame->SetState(System::IScreenFrame::StateShowing, System::SwitchFrameContextPtr());
        frame->SetState(System::IScreenFrame::StateShown, System::SwitchFrameContextPtr());
    }
    void TearDown() override
    {
        // Components go first, then the deletions they have queued are carried out by hand,
        // because no event loop runs between tests. Without that, widgets of one test would live
        // on into the next.
        registry.holders.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CartoViewWidget::SetViewMaker(nullptr);
        Core::InputDevices::ResetForTests();
    }

    screen_doubles::Registry registry;
    testkit::MemorySettings* settings = nullptr;
    CartoHelp* help = nullptr;
    // Null until the maker has run, so a test that reads the log without a view would crash; the
    // key test asserts it first.
    Port* port = nullptr;
    CartoViewFrame* frame = nullptr;
};

TEST_P(MapScreenParts, ZoomKeysReachTheViewAndTheHelpIndicatorIsOnKeypadDevices)
{
    ASSERT_NE(port, nullptr);
    QKeyEvent plus(QEvent::KeyPress, Qt::Key_Plus, Qt::NoModifier, QStringLiteral("+"));
    frame->KeyPress(&plus);
    // This event has no key code, just the text "j", so the frame can recognise it by its text
    // alone.
    QKeyEvent j(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("j"));
    frame->KeyPress(&j);
    EXPECT_EQ(std::count(port->calls.begin(), port->calls.end(), "zoom in"), 1);
    EXPECT_EQ(std::count(port->calls.begin(), port->calls.end(), "zoom out"), 1);
    bool listed = false;
    for (const auto& entry : frame->IndicatorItems())
        listed = listed || entry.first.get() == help;
    // The help indicator has to be in the table with the parameter false and absent with it true.
    EXPECT_EQ(listed, !GetParam());
}

TEST_P(MapScreenParts, ThePlacedSettingsPageGoesWithItsListAndAnUnplacedOneWithItsPointer)
{
    // The settings list holds the page as a row: letting go of the pointer
    // must not delete it under the list.
    Mine::ISettingsWidgetPtr page = frame->CreateSettingsWidget("map_and_navigation_settings");
    ASSERT_TRUE(page);
    auto* list = new QGraphicsWidget;
    // A QPointer turns null when its object is deleted, which lets the test see who deletes the
    // widget and when.
    QPointer<QGraphicsWidget> placed(page->GetWidget());
    placed->setParentItem(list);
    page.reset();
    // Carries out any queued deletion, so the next check would also catch a page that was merely
    // scheduled to go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(placed);
    delete list;
    EXPECT_FALSE(placed);

    // This page gets no parent item, so letting go of the pointer has to delete its widget.
    page = frame->CreateSettingsWidget("map_and_navigation_settings");
    QPointer<QGraphicsWidget> unplaced(page->GetWidget());
    page.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(unplaced);
}

TEST_P(MapScreenParts, TheSettingsPageAndTheStateThroughTheHistory)
{
    Mine::ISettingsWidgetPtr page = frame->CreateSettingsWidget("map_and_navigation_settings");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->GetPriority(), QStringLiteral("b"));
    // "2D" declared by the project.
    EXPECT_TRUE(dynamic_cast<CartoSettingsWidget*>(page.get())->Mode2dButton()->IsChecked());

    System::PropertyList request;
    // Restoring a state that names object 7 must lead to the show call in the log, not just to a
    // stored value.
    request.Set<QList<MapObject>>("carto_view_select_map_objects", QList<MapObject>{MapObject{7, "UMLRHOUS"}});
    frame->RestoreState(request);
    EXPECT_NE(std::find(port->calls.begin(), port->calls.end(), "show:UMLRHOUS:7"), port->calls.end());

    System::PropertyList saved;
    frame->SaveState(saved);
    // Each default is the opposite of the expected value, so a key that SaveState leaves out fails
    // the check instead of passing unnoticed.
    EXPECT_TRUE(saved.GetOr<bool>("history", false));
    EXPECT_FALSE(saved.GetOr<bool>("carto_view_need_scale", true));
    EXPECT_FALSE(saved.GetOr<bool>("carto_view_need_callaut", true));
    EXPECT_TRUE(saved.Has<Position>("carto_view_select_position"));
}

// Runs each test twice: index 0 with a touch screen, index 1 with a keypad.
INSTANTIATE_TEST_SUITE_P(TouchAndKeypad, MapScreenParts, ::testing::Values(true, false));

} // namespace map_screen_parts_test
