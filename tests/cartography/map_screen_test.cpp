// The map screen and its module: the module's ten components, the map load
// with a stand-in map project and a recording view, the map interface's
// positions and rectangles, the batched map-element updates and the
// indicator table; and the map screen opened on the demo city with the real
// view (saved as a PNG when KELO_SCREENS names a folder).
#include <gtest/gtest.h>

#include <QDir>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QSignalSpy>
#include <QTest>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testkit/shown_screen.h"
#include "System/Module.h"
#include "System/NotificationInterfaces.h"
#include "System/DeviceInterfaces.h"
#include "cartography/carto_view_frame.h"
#include "cartography/carto_view_popup.h"
#include "cartography/carto_view_widget.h"
#include "cartography/cartography_module.h"
#include "cartography/map_project_component.h"
#include "cartography/qcarto_view.h"
#include "core/CoordinateTransformation.h"
#include "core/InputDevices.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "maprender/map_context.h"
#include "maprender/vxe_thread.h"
#include "testkit/linear_geo.h"
#include "testkit/demo_style_folder.h"
#include "testkit/fake_data_file.h"
#include "testkit/fake_map_project.h"
#include "testkit/location.h"
#include "testkit/memory_settings.h"
#include "testkit/screen_manager_stub.h"

using namespace Cartography;
using System::NVComponentBase;

namespace map_screen_test {
namespace {

namespace fc = fixtures::city;

// One map context serves all the fixture's tests, as generating the city for each would be slow.
// The string holding the file's bytes is static because the memory file is opened over its buffer;
// changing or freeing it while the context lives would pull the data from under the map.
std::shared_ptr<vxe::CNVMMapContext> DemoContext()
{
    static std::string bytes;
    static std::shared_ptr<vxe::CNVMMapContext> context;
    if (!context) {
        bytes = fc::city_map_file(fc::generate(fc::read_description(fc::demo_description_path()),
                                               fc::generator_options::small()));
        vxe::vxl::CMemoryFile* file =
            vxe::vxl::openMemoryFile(&bytes[0], static_cast<int32_t>(bytes.size()), vxe::stringw(u"demo.vx"), false);
        context = std::make_shared<vxe::CNVMMapContext>(file, new vxe::CVxeThread, testkit::DemoStyleFolder());
        // The context has been given the file by now, so this function's own hold on it can go.
        // Dropping earlier would hand over a file already let go.
        file->drop();
    }
    return context;
}

// Values pass through float on the way in and out. The whole numbers used here, up to 200000, are
// exact in a float, which is why the tests can compare them with EXPECT_EQ.
vxe::fixed F(double v) { return vxe::fixed::fromFloat(float(v)); }
double D(vxe::fixed v) { return v.toFloat(); }

// A view that records what the map screen asks of it.
class RecordingPort : public IMapViewPort {
public:
    nvCarto::QCartoView* View() const override { return nullptr; }
    void SetGeometry(const QRectF& rect) override { geometry = rect; }
    void Shutdown() override { calls.push_back("shutdown"); }
    nvCarto::ViewState GetViewState() override { return state; }
    // Besides logging the call it keeps the state, so a position set through the map interface can
    // be read back, and a test can plant a state for GetCenter to report.
    void SetViewState(const nvCarto::ViewState& s) override
    {
        state = s;
        calls.push_back("state");
    }
    void FitRect(const vxe::rect<vxe::fixed>& r) override { fitted.push_back(r); }
    vxe::rect<vxe::fixed> GetVisibleRect() override { return visible; }
    // One pixel is ten map units, with no offset. MapToScreen is the inverse and cuts to whole
    // pixels: y 1990 becomes 199.
    vxe::vector3d<vxe::fixed> ScreenToMap(int x, int y) override
    {
        vxe::vector3d<vxe::fixed> p;
        p.x = F(x * 10.0);
        p.y = F(y * 10.0);
        return p;
    }
    void MapToScreen(const vxe::vector3d<vxe::fixed>& p, int& x, int& y) override
    {
        x = int(D(p.x) / 10.0 + shift);
        y = int(D(p.y) / 10.0);
    }
    void PlaceMapPoint(const vxe::vector3d<vxe::fixed>& p, int x, int y) override
    {
        placed.push_back({D(p.x), D(p.y), double(x), double(y)});
    }
    // While no layer name is set, nothing is active and the output arguments stay untouched. A
    // test sets activeBox itself, because showing an object fills in the layer and id but not the
    // box.
    bool ActiveElement(std::string& layer, int& id, vxe::rect<vxe::fixed>& box) override
    {
        if (activeLayer.empty())
            return false;
        layer = activeLayer;
        id = activeId;
        box = activeBox;
        return true;
    }
    // Makes the object the active one, as well as logging the call. A second request for the same
    // object then finds it active, which is how the tests can tell that it is not shown twice.
    void ShowDynamicObject(const std::string& layer, int id, bool) override
    {
        calls.push_back("show:" + layer + ":" + std::to_string(id));
        activeLayer = layer;
        activeId = id;
    }
    void SelectObject(const std::string& layer, int id, bool) override
    {
        calls.push_back("select:" + layer + ":" + std::to_string(id));
    }
    // Indexing the map creates the entry, so a layer that has been cleared exists even when it is
    // empty. A tag missing from layers has therefore been neither cleared nor filled.
    void ClearLayer(const std::string& tag) override
    {
        calls.push_back("clear:" + tag);
        layers[tag].clear();
    }
    void AddToLayer(const std::string& tag, const IDynamicGraphicsPtr& g) override { layers[tag].push_back(g); }
    void SetLayerVisible(const std::string& tag, bool v) override { calls.push_back("visible:" + tag + (v ? ":1" : ":0")); }
    void UpdateCamera() override {}
    void Update(int flags) override { updates.push_back(flags); }
    void ZoomIn() override { calls.push_back("zoomin"); }
    void ZoomOut() override { calls.push_back("zoomout"); }
    void ShowAllMap() override { calls.push_back("allmap"); }
    // Reports a fixed height of 100 between the limits 10 and 1000; just the zoom can be changed
    // by a test.
    bool Camera(vxe::fixed& zoom, vxe::fixed& height, vxe::fixed& minH, vxe::fixed& maxH) override
    {
        zoom = F(cameraZoom);
        height = F(100), minH = F(10), maxH = F(1000);
        return true;
    }
    void SetEventReceiver(vxe::IEventReceiver* r) override { receiver = r; }

    // The log mixes several kinds of call in the order they arrive, so tests can check both which
    // call came last and that no further one was added.
    std::vector<std::string> calls;
    std::vector<vxe::rect<vxe::fixed>> fitted;
    std::vector<std::vector<double>> placed;
    std::vector<int> updates;
    std::map<std::string, std::vector<IDynamicGraphicsPtr>> layers;
    nvCarto::ViewState state;
    vxe::rect<vxe::fixed> visible;
    QRectF geometry;
    std::string activeLayer;
    int activeId = 0;
    vxe::rect<vxe::fixed> activeBox;
    double cameraZoom = 5.0;
    double shift = 0;
    // The port merely notes who is to receive the events; it does not own the receiver.
    vxe::IEventReceiver* receiver = nullptr;
};

// Supplies the screen density. The unit lmu is a tenth of a millimetre by this arithmetic, and a
// test picks the density through the constructor.
class Monitor : public NVComponentBase, public System::ILMUConvertor {
public:
    explicit Monitor(double perMm) : NVComponentBase("LmuConverterImpl"), perMm_(perMm) {}
    void Initialize() override
    {
        RegisterComponent();
        // Registered under a name as well as by its interface, so it can be looked up as
        // "monitor".
        RegisterInterfaceAndNames<System::ILMUConvertor>(this, {"monitor"});
    }
    void Activate() override {}
    double GetScale() const override { return 1.0; }
    double PixelsPerMillimetre() const override { return perMm_; }
    // Adding a half before cutting rounds values from zero up to the nearest pixel. One inch is
    // 254 units: at 4 pixels per millimetre that is 101.6, and 102.1 cut to 102.
    int LmuToPixels(int lmu) const override { return int(lmu * perMm_ * 0.1 + 0.5); }
    int PixelsToLmu(int px) const override { return int(px / perMm_ * 10.0 + 0.5); }
    int PixelsToPoints(int) const override { return 0; }

private:
    double perMm_;
};

// Has no content, as the tests just count the graphics in a layer and don't draw them.
class Graphic : public IDynamicGraphics {};

// A map element with one marker group per item.
class Element : public NVComponentBase, public IMapElement {
    Q_OBJECT
public:
    explicit Element(const std::string& tag) : NVComponentBase("Element"), tag_(tag) {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<IMapElement>(this);
    }
    void Activate() override {}
    // The element goes by its component id, so the id from GetId is the key in the frame's table
    // and the value to send with an update.
    int ElementId() const override { return GetId(); }
    std::string LayerTag() const override { return tag_; }
    bool IsEnabled() const override { return enabled; }
    // The fixed extent is 10000 wide and 2000 high. The sides differ so that a margin taken from
    // the wrong one would show in the result.
    System::ISpatialObjectPtr Extent() override
    {
        return System::ISpatialObjectPtr(new System::SpatialObject(System::SpatialRect(1000, 2000, 11000, 4000)));
    }
    // Counts how often the graphics are rebuilt, on the understanding that a rebuild asks for the
    // number of markers once. Two markers give two graphics in the layer.
    int MarkerCount() override
    {
        ++builds;
        return 2;
    }
    System::ISpatialObjectPtr MarkerPosition(int) override { return Extent(); }
    IDynamicGraphicsPtr MarkerGraphics(int) override { return IDynamicGraphicsPtr(new Graphic); }
    int ObjectCount() override { return 2; }
    System::IActiveObjectPtr Object(int) override { return System::IActiveObjectPtr(); }
    // Marker and object numbers are the same here, so the two conversions are each other's
    // inverse.
    int FirstObjectOfMarker(int m) override { return m; }
    int MarkerOfObject(int i) override { return i; }
    int IndexOfObject(const System::IActiveObjectPtr&) override { return -1; }
    void EmitUpdate(int value) override { emit SignalUpdate(value); }

    // A test changes this and then calls EmitUpdate; setting it alone tells the frame nothing.
    bool enabled = true;
    int builds = 0;

signals:
    void SignalUpdate(int id);

private:
    std::string tag_;
};

class Indicator : public NVComponentBase, public System::IIndicator {
    Q_OBJECT
public:
    Indicator() : NVComponentBase("Indicator") {}
    void Initialize() override
    {
        RegisterComponent();
        // The name has to match the one the frame collects its indicators by, letter for letter.
        RegisterInterfaceAndNames<System::IIndicator>(this, {"cat_carto_defoult_indicators"});
    }
    void Activate() override {}
    bool IsActive() const override { return active; }
    const char* Name() const override { return "test"; }
    const System::IndicatorPlacement* Placement() const override { return &placement; }
    // Each call makes a new widget under the given parent and is counted, so a test can tell a
    // rebuilt item from a kept one.
    QGraphicsWidget* CreateWidget(QGraphicsItem* parent) override
    {
        ++made;
        auto* w = new QGraphicsTarnWidget(parent);
        w->resize(20, 20);
        return w;
    }
    // QObject::receivers is protected, so the class has to offer it. It counts connections, and
    // one receiver connected twice counts as two.
    int StatusReceivers() const { return receivers(SIGNAL(SignalStatusChanged())); }
    bool active = true;
    int made = 0;
    System::IndicatorPlacement placement;

signals:
    void SignalStatusChanged();
};

// Registers a name and no interface, which is enough to fill a module slot and be found in the
// component table.
class Named : public NVComponentBase {
public:
    explicit Named(const std::string& name) : NVComponentBase(name) {}
    void Initialize() override { RegisterComponent(); }
    void Activate() override {}
};

// The map screen with a stand-in map project and a recording view.
class MapScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = new testkit::MemorySettings;
        holders.push_back(NVComponentBase::Register(settings));
        // Written before the reset and before any frame exists, so the screen comes up for the
        // kind of device chosen by touch.
        settings->Entry("InputDevices", Core::ISettings::EntrySystem).SetInt("TouchScreen", touch ? 1 : 2);
        Core::InputDevices::ResetForTests();
        holders.push_back(NVComponentBase::Register(new testkit::ScreenManagerStub));
        holders.push_back(NVComponentBase::Register(new Monitor(4.0)));
        // Each view the widget asks for adds a port and the density it was asked with. The number
        // of ports is thus the number of views built so far, and the last one is the newest.
        CartoViewWidget::SetViewMaker([this](CartoViewWidget*, const std::shared_ptr<vxe::CNVMMapContext>&, float dpi) {
            auto* p = new RecordingPort;
            ports.push_back(p);
            dpis.push_back(dpi);
            // The widget's side owns the port from here on. The pointer kept in ports is not
            // cleared when the view closes.
            return std::unique_ptr<IMapViewPort>(p);
        });
    }
    void TearDown() override
    {
        // The frame goes while the project, settings and other components it works with are still
        // registered. The maker is removed afterwards, since it captures this fixture.
        frameHolder.reset();
        holders.clear();
        CartoViewWidget::SetViewMaker(nullptr);
        Core::InputDevices::ResetForTests();
        // Nothing runs an event loop here, so deletions queued during the test are carried out now
        // instead of in a later one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void AddProject()
    {
        // Kept out of SetUp so that a test can show the screen without a project first. The map
        // measures 100000 by 80000 units.
        project = new testkit::FakeMapProject(DemoContext(), System::SpatialRect(0, 0, 100000, 80000));
        holders.push_back(NVComponentBase::Register(project));
    }
    // Registers the frame and activates it (which makes its widget).
    CartoViewFrame* Frame()
    {
        // The frame is made on first use, so a test decides which components are already
        // registered when it activates. Later calls return the same frame.
        if (!frame) {
            frame = new CartoViewFrame;
            frameHolder = NVComponentBase::Register(frame);
            view = NVComponentBase::Resolve<ICartoView>();
        }
        return frame;
    }
    CartoViewWidget* Widget() { return Frame()->Widget(); }
    // Gives the newest view, or null when none has been built. After a project has closed, the
    // pointer must not be used until a new view is there.
    RecordingPort* Port() { return ports.empty() ? nullptr : ports.back(); }
    void Show()
    {
        // The size is set before the states, and at ten units a pixel it spans 4800 by 3200 map
        // units. The check for a centred position depends on these numbers.
        Widget()->resize(480, 320);
        Frame()->SetState(System::IScreenFrame::StateShowing, System::SwitchFrameContextPtr());
        Frame()->SetState(System::IScreenFrame::StateShown, System::SwitchFrameContextPtr());
    }

    // Read in SetUp, so a change made in a test body comes too late to matter.
    bool touch = true;
    testkit::MemorySettings* settings = nullptr;
    testkit::FakeMapProject* project = nullptr;
    CartoViewFrame* frame = nullptr;
    boost::shared_ptr<ICartoView> view;
    // Held apart from the other holders so that TearDown can release the frame ahead of them.
    System::ComponentHolderPtr frameHolder;
    std::vector<System::ComponentHolderPtr> holders;
    std::vector<RecordingPort*> ports;
    std::vector<float> dpis;
};

TEST(CartographyModule, RegistersItsTenComponentsInOrderWithRisingIds)
{
    using Modules::MCartography;
    System::Module* module = nullptr;
    for (System::Module* m : System::Module::GetModules())
        if (m->GetName() == "Cartography")
            module = m;
    // Asserted, as the rest of the test works through this pointer.
    ASSERT_NE(module, nullptr);
    // The slots whose components are built beside the module get stand-ins.
    static const char* const names[] = {nullptr, "CartoObjectFactory", "CartoViewFrame", "mapproject", "geocoder",
                                        "LayersFrame", "ProximityFilterFactory", "ReferencePointImpl",
                                        "GraphicsActiveObjectFactoryCartography", "CartoHelp", "StationFrame"};
    // The creators are shared by the whole program. They are saved here and put back at the end,
    // so that other tests find the module as it was.
    std::map<int, System::Module::Creator> saved;
    for (int s = 1; s <= MCartography::SlotCount; ++s)
        saved[s] = MCartography::GetCreator(s);
    // Stand-ins by name for the missing slots.
    auto standIn = [](int s) -> System::Module::Creator {
        switch (s) {
        case 1: return [] { return static_cast<NVComponentBase*>(new Named("CartoObjectFactory")); };
        case 4: return [] { return static_cast<NVComponentBase*>(new Named("geocoder")); };
        case 5: return [] { return static_cast<NVComponentBase*>(new Named("LayersFrame")); };
        case 6: return [] { return static_cast<NVComponentBase*>(new Named("ProximityFilterFactory")); };
        case 8: return [] { return static_cast<NVComponentBase*>(new Named("GraphicsActiveObjectFactoryCartography")); };
        case 9: return [] { return static_cast<NVComponentBase*>(new Named("CartoHelp")); };
        case 10: return [] { return static_cast<NVComponentBase*>(new Named("StationFrame")); };
        // Slots 2, 3 and 7 get nothing here: the frame, the project and the reference point must
        // come from creators the module already has.
        default: return nullptr;
        }
    };
    // Just the empty slots are filled, so a real component is used wherever one is present.
    for (int s = 1; s <= MCartography::SlotCount; ++s)
        if (!saved[s])
            MCartography::SetCreator(s, standIn(s));

    testkit::MemorySettings* settings = new testkit::MemorySettings;
    // Settings are registered before the module starts, and released after its components have
    // gone.
    System::ComponentHolderPtr settingsHolder = NVComponentBase::Register(settings);
    module->Init();
    // An assertion, since the loop below indexes names by position and would run past its end with
    // more than ten components. Position 0 of names is unused, so that an index equals a slot
    // number.
    ASSERT_EQ(module->Components().size(), 10u);
    int last = 0, i = 1;
    for (const System::ComponentHolderPtr& holder : module->Components()) {
        // Ids have to rise strictly from above zero, which shows that the components were
        // registered in slot order.
        EXPECT_GT(holder->GetId(), last);
        last = holder->GetId();
        const auto found = NVComponentBase::ComponentTable().find(holder->GetId());
        ASSERT_NE(found, NVComponentBase::ComponentTable().end());
        EXPECT_EQ(found->second.component->GetName(), names[i]);
        ++i;
    }
    // The map screen is found by its interface.
    auto map = NVComponentBase::Resolve<ICartoView>();
    ASSERT_TRUE(map);
    // The cast goes across from the interface to the component base of the same object, which is
    // where the name is.
    EXPECT_EQ(dynamic_cast<NVComponentBase*>(map.get())->GetName(), "CartoViewFrame");
    module->ReleaseComponents();
    for (int s = 1; s <= MCartography::SlotCount; ++s)
        MCartography::SetCreator(s, saved[s]);
    settingsHolder.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(CartographyModule, RegistersTypesCountersEventTypeAndMetaTypeAtStart)
{
    EXPECT_EQ(System::ClassRegistry::GetClassId("ActiveGeocodedPoint", true), Types().geocodedPoint);
    EXPECT_EQ(System::ClassRegistry::GetClassId("AddressObjectsGroup", true), Types().addressObjectsGroup);
    EXPECT_EQ(System::ClassRegistry::GetClassId("inf:street_alias", true), Types().streetAlias);
    EXPECT_NE(Types().fakeBuilding, Types().organisation);
    // The count has to start at 1, so nothing earlier in the same process may have taken an id,
    // and this part cannot pass twice in one run.
    EXPECT_EQ(TakeGeocodedPointId(), 1);
    EXPECT_EQ(TakeGeocodedPointId(), 2);
    const int metaType = QMetaType::type("Cartography::AddressObjectsGroupPtr");
    // QMetaType::type gives 0 for a name that has not been registered.
    EXPECT_NE(metaType, 0);
    EXPECT_EQ(TakeAddressObjectsGroupId(), metaType);
    // Qt keeps the event numbers below QEvent::User for itself, so a type of one's own has to lie
    // at or above it.
    EXPECT_GE(int(MapElementsEventType()), int(QEvent::User));
    EXPECT_EQ(std::string(kLayerCodes[3]), "UMLRHOUS");
}

TEST_F(MapScreen, WithoutAMapProjectShowsLoadMapFailedAndTriesAgainOnEveryShow)
{
    Show();
    EXPECT_FALSE(Widget()->HasView());
    EXPECT_EQ(Widget()->LoadError(), "Load map failed.");
    // With no view there is no visible rectangle, and the result is recognised by x1 holding the
    // largest 32-bit integer.
    EXPECT_EQ(view->GetVisibleRect().x1, 2147483647);
    EXPECT_EQ(view->GetMapView(), nullptr);
    AddProject();
    // The second show has to try the load again; a failure must not be remembered. The error text
    // is cleared once it succeeds.
    Show();
    EXPECT_TRUE(Widget()->HasView());
    EXPECT_TRUE(Widget()->LoadError().isEmpty());
    // One inch of the "monitor" at 4 pixels per millimetre.
    EXPECT_FLOAT_EQ(dpis.back(), 102.0f);
    // The cast picks the receiver base of the widget, whose address can differ from that of the
    // widget itself.
    EXPECT_EQ(Port()->receiver, static_cast<vxe::IEventReceiver*>(Widget()));
}

TEST_F(MapScreen, ProjectCloseThenChangeRebuildsTheViewAndEntersTheElementsAgain)
{
    AddProject();
    Element* element = new Element("dyn:test");
    holders.push_back(NVComponentBase::Register(element));
    Show();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(Frame()->MapElements().count(element->GetId()), 1u);
    // The signal is called by its name as text, so it must be spelled as the project declares it;
    // a wrong name would merely print a warning and the later checks would fail.
    QMetaObject::invokeMethod(project, "SiganlMapProjectAboutToClose");
    EXPECT_FALSE(Widget()->HasView());
    // Closing takes the view away without building another. The list still has one entry, now for
    // a view that is gone.
    EXPECT_EQ(ports.size(), 1u);
    QMetaObject::invokeMethod(project, "SiganlMapProjectChanged");
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_TRUE(Widget()->HasView());
    // The element was not registered again, so the frame itself has to enter it for the new view,
    // and once only.
    EXPECT_EQ(Frame()->MapElements().count(element->GetId()), 1u);
}

TEST_F(MapScreen, CentreIsReadAndSetInGeographicAndLocalPositions)
{
    AddProject();
    Show();
    // With a scale of 1, map units and local units are the same numbers. The value is static and
    // outlives the test, so it goes back to 0 at the end.
    MapProjectComponent::MapUnitScale = 1.0f;
    Port()->state.x = F(25000);
    Port()->state.y = F(40000);
    Port()->state.scale = 7;
    // The view turns in radians, map positions in degrees.
    Port()->state.rotation = 0.5;
    Position local = view->GetCenter(ICartoView::Local);
    EXPECT_EQ(local.kind, ICartoView::Local);
    EXPECT_EQ(local.x, 25000);
    // Scale and rotation are optional in a position, so they are read through a dereference and
    // have to be present here.
    EXPECT_EQ(*local.scale, 7);
    // Half a radian times 180 / pi is 28.64789 degrees.
    EXPECT_NEAR(*local.rotation, 28.64789, 1e-5);
    // No transformation: geographic falls back to local units.
    EXPECT_EQ(view->GetCenter(ICartoView::Geographic).kind, ICartoView::Local);

    holders.push_back(NVComponentBase::Register(new testkit::LinearGeo));
    Position geo = view->GetCenter(ICartoView::Geographic);
    EXPECT_EQ(geo.kind, ICartoView::Geographic);
    // The numbers follow longitude = 30 + x / 100000 and latitude = 50 + y / 100000: 25000 gives
    // 30.25 and 40000 gives 50.4.
    EXPECT_NEAR(geo.x, 30.25, 1e-9);
    EXPECT_NEAR(geo.y, 50.4, 1e-9);

    Position to;
    to.kind = ICartoView::Geographic;
    to.x = 30.5;
    to.y = 50.1;
    // The same rule backwards: 30.5 becomes 50000 and 50.1 becomes 10000. Neither scale nor
    // rotation is set in this position, so both must stay as they were.
    view->SetCenter(to);
    EXPECT_EQ(D(Port()->state.x), 50000);
    EXPECT_EQ(D(Port()->state.y), 10000);
    EXPECT_EQ(Port()->state.scale, 7); // unset: kept
    EXPECT_EQ(Port()->state.rotation, 0.5);
    // Outside the map's bounds: ignored; local with scale and rotation.
    to.x = 29.0;
    // Longitude 29 would be x -100000, left of the map, and the whole request is dropped rather
    // than moved to the edge.
    view->SetCenter(to);
    EXPECT_EQ(D(Port()->state.x), 50000);
    Position l;
    l.x = 60000.9;
    l.y = 70000;
    l.scale = 3;
    l.rotation = 315.0;
    view->SetCenter(l);
    // The fraction of 60000.9 is cut off, not rounded up.
    EXPECT_EQ(D(Port()->state.x), 60000);
    EXPECT_EQ(Port()->state.scale, 3);
    // 315 degrees is 5.497787 radians. Reading it back has to give 315 again, not -45.
    EXPECT_NEAR(Port()->state.rotation, 5.497787, 1e-6);
    EXPECT_NEAR(*view->GetCenter(ICartoView::Local).rotation, 315.0, 1e-9);
    l.x = 200000; // not on the map
    view->SetCenter(l);
    EXPECT_EQ(D(Port()->state.x), 60000);
    MapProjectComponent::MapUnitScale = 0.0f;
}

TEST_F(MapScreen, ShowBoundsClipsGeographicRectanglesAndShowMapObjectKeepsTenthMargins)
{
    AddProject();
    Show();
    MapProjectComponent::MapUnitScale = 1.0f;
    holders.push_back(NVComponentBase::Register(new testkit::LinearGeo));
    MapBounds b;
    b.kind = ICartoView::Geographic;
    b.minX = 29.5, b.minY = 50.5, b.maxX = 30.2, b.maxY = 52;
    // In map units the request runs from -50000 to 20000 across and from 50000 to 200000 up. The
    // left side is cut to 0 and the top to 100000, which is latitude 51; the other two sides lie
    // inside and stay.
    view->ShowBounds(b);
    ASSERT_EQ(Port()->fitted.size(), 1u);
    EXPECT_EQ(D(Port()->fitted[0].minX), 0);
    EXPECT_EQ(D(Port()->fitted[0].minY), 50000);
    EXPECT_EQ(D(Port()->fitted[0].maxX), 20000);
    EXPECT_EQ(D(Port()->fitted[0].maxY), 100000);
    b.minX = 31.5, b.maxX = 32; // wholly outside
    // With nothing left after clipping, the view must not be asked to fit an empty rectangle.
    view->ShowBounds(b);
    EXPECT_EQ(Port()->fitted.size(), 1u);

    // Not active yet: shown through the view, then fitted with a tenth on
    // every side, widened again by ExpandBounds.
    Port()->activeBox = vxe::rect<vxe::fixed>(F(1000), F(2000), F(2000), F(2500));
    // The box has to be planted before this call, as it is read as soon as the object has become
    // active. The tenth of its 1000 by 500 units is 100 across and 50 up and down.
    view->ShowMapObject("UMLRHOUS", 42, false);
    ASSERT_EQ(Port()->calls.back(), "show:UMLRHOUS:42");
    ASSERT_EQ(Port()->fitted.size(), 2u);
    // 900..2100 x 1950..2550, then a tenth of 1200 on each side.
    EXPECT_EQ(D(Port()->fitted[1].minX), 780);
    // The second margin is 120 on all four sides, taken from the longer side: 1950 - 120 = 1830.
    EXPECT_EQ(D(Port()->fitted[1].minY), 1830);
    EXPECT_EQ(D(Port()->fitted[1].maxX), 2220);
    EXPECT_EQ(D(Port()->fitted[1].maxY), 2670);
    // Already active: not shown again, but fitted again.
    const size_t calls = Port()->calls.size();
    view->ShowMapObject("UMLRHOUS", 42, false);
    // The length of the log is compared, so an extra call of any logged kind would be noticed, not
    // just a second show.
    EXPECT_EQ(Port()->calls.size(), calls);
    EXPECT_EQ(Port()->fitted.size(), 3u);
    MapProjectComponent::MapUnitScale = 0.0f;

    // Both bounds are read with the scale already back at 0 and still have to come out whole.
    MapBounds m = view->GetMapBounds(ICartoView::Local);
    EXPECT_EQ(m.maxX, 100000);
    EXPECT_EQ(view->GetMapBounds(ICartoView::Geographic).minY, 50);
}

TEST_F(MapScreen, ShowsAnElementsBoundsWidenedByATenthAndReadsTheVisibleRectangle)
{
    AddProject();
    Element* element = new Element("dyn:test");
    holders.push_back(NVComponentBase::Register(element));
    Show();
    MapProjectComponent::MapUnitScale = 1.0f;
    // Here each axis gets a tenth of its own length, and no second margin follows as it does for a
    // single map object.
    view->ShowMapElementBounds(element->GetId());
    ASSERT_EQ(Port()->fitted.size(), 1u);
    // (1000, 2000, 11000, 4000) widened by 1000 across and 200 up and down.
    EXPECT_EQ(D(Port()->fitted[0].minX), 0);
    EXPECT_EQ(D(Port()->fitted[0].minY), 1800);
    EXPECT_EQ(D(Port()->fitted[0].maxX), 12000);
    EXPECT_EQ(D(Port()->fitted[0].maxY), 4200);
    view->ShowMapElementBounds(9999); // no such element
    EXPECT_EQ(Port()->fitted.size(), 1u);
    Port()->visible = vxe::rect<vxe::fixed>(F(10.7), F(20), F(3000.9), F(4000));
    // The view's fractions are cut off: 10.7 becomes 10 and 3000.9 becomes 3000.
    EXPECT_EQ(view->GetVisibleRect(), System::SpatialRect(10, 20, 3000, 4000));
    MapProjectComponent::MapUnitScale = 0.0f;
}

TEST_F(MapScreen, ThreeUpdatesInOnePassRebuildOnceAndAnUnregisteredElementsLayerGoes)
{
    AddProject();
    Element* element = new Element("dyn:test");
    // Held in a variable of its own, so that the element can be unregistered in the middle of the
    // test.
    System::ComponentHolderPtr elementHolder = NVComponentBase::Register(element);
    Show();
    QSignalSpy redraws(Frame(), SIGNAL(SignalRedraw(int)));
    element->EmitUpdate(element->GetId());
    element->EmitUpdate(element->GetId());
    element->EmitUpdate(element->GetId());
    // Neither loading the map nor sending the updates builds graphics. The updates only wait, and
    // the count stays 0 until the posted event is delivered.
    EXPECT_EQ(element->builds, 0);
    // Delivers just the frame's own batch event, which makes the moment of the rebuild exact
    // without running an event loop.
    QCoreApplication::sendPostedEvents(Frame(), MapElementsEventType());
    EXPECT_EQ(element->builds, 1);
    EXPECT_EQ(Port()->layers["dyn:test"].size(), 2u);
    EXPECT_EQ(redraws.count(), 1);
    // The batch must have been emptied by the first pass; anything left in it would raise the
    // count to 2.
    QCoreApplication::sendPostedEvents(Frame(), MapElementsEventType());
    EXPECT_EQ(element->builds, 1);

    // Registered after the load: entered at once, drawn on its first update.
    Element* late = new Element("dyn:late");
    System::ComponentHolderPtr lateHolder = NVComponentBase::Register(late);
    EXPECT_EQ(Frame()->MapElements().count(late->GetId()), 1u);
    // The tag is not even a key yet, so the layer has been neither cleared nor filled for the new
    // element.
    EXPECT_EQ(Port()->layers.count("dyn:late"), 0u);
    EXPECT_EQ(Frame()->FindMapElementByTag("dyn:late").get(), static_cast<IMapElement*>(late));

    // Flying to an element's object applies what waits first; the queued
    // batch then has nothing left to do.
    element->EmitUpdate(element->GetId());
    Frame()->FlyToElementObject(element->GetId(), 7, true);
    // The count rises inside the call itself, before any event is delivered, so the object can be
    // selected among up-to-date graphics. The selection has to be the last call, after the layer
    // was cleared and filled.
    EXPECT_EQ(element->builds, 2);
    EXPECT_EQ(Port()->calls.back(), "select:dyn:test:7");
    QCoreApplication::sendPostedEvents(Frame(), MapElementsEventType());
    EXPECT_EQ(element->builds, 2);

    // The id is read first, because the element may be gone once its holder is released.
    const int elementId = element->GetId();
    elementHolder.reset();
    EXPECT_EQ(Frame()->MapElements().count(elementId), 0u);
    EXPECT_TRUE(Port()->layers["dyn:test"].empty());
}

// Carries the id of its element as a property, so that a callout can be matched to the element it
// belongs to.
class ElementCallout : public CartoViewPopupItem {
    Q_OBJECT
public:
    ElementCallout(CartoViewWidget* owner, int element) : CartoViewPopupItem(owner)
    {
        setProperty("mapElementId", element);
    }
    bool Prepare() override { return true; }
};

TEST_F(MapScreen, AnElementThatTurnsInvisibleClosesItsOwnCalloutOnly)
{
    AddProject();
    Element* element = new Element("dyn:a");
    holders.push_back(NVComponentBase::Register(element));
    Element* other = new Element("dyn:b");
    holders.push_back(NVComponentBase::Register(other));
    Show();
    // The class name is what tells a callout from other popup items, so it has to be set along
    // with the maker for IsCalloutOpen to answer true.
    CartoViewWidget::Popups().calloutClass = ElementCallout::staticMetaObject.className();
    CartoViewWidget::Popups().elementCallout = [](CartoViewWidget* w, const IMapElementPtr& e, int) {
        return static_cast<CartoViewPopupItem*>(new ElementCallout(w, e->ElementId()));
    };
    view->ShowMapElement(element->GetId(), 0);
    ASSERT_TRUE(Widget()->IsCalloutOpen());
    other->enabled = false;
    other->EmitUpdate(other->GetId());
    // No event is delivered between the update and this check or the one below, so closing has to
    // happen at once and not wait for the batch.
    EXPECT_TRUE(Widget()->HasPopupItem());
    element->enabled = false;
    element->EmitUpdate(element->GetId());
    EXPECT_FALSE(Widget()->HasPopupItem());
    // The popup makers are shared by all widgets of the program and are put back to their defaults
    // for later tests.
    CartoViewWidget::Popups() = CartoViewWidget::PopupMakers();
}

TEST_F(MapScreen, AnIndicatorRegisteredTwiceIsConnectedOnceAndKeepsItsLatestItem)
{
    AddProject();
    Indicator* indicator = new Indicator;
    indicator->placement.alignment = 2;
    holders.push_back(NVComponentBase::Register(indicator));
    Show();
    ASSERT_EQ(Frame()->IndicatorItems().size(), 1u);
    auto ptr = NVComponentBase::Resolve<System::IIndicator>("cat_carto_defoult_indicators");
    // Adds the indicator a second time, as a repeated registration would.
    Frame()->AddIndicator(ptr);
    // One widget comes from the first entry and one from the repeat. The table still has a single
    // row, so the new item replaced the old one.
    EXPECT_EQ(indicator->made, 2);
    ASSERT_EQ(Frame()->IndicatorItems().size(), 1u);
    // A second connection would make each status change run the frame's handling twice.
    EXPECT_EQ(indicator->StatusReceivers(), 1);
}

TEST_F(MapScreen, BackClosesAnOpenPopupItemFirst)
{
    AddProject();
    Show();
    // False means there was nothing to close, which leaves the step back to the caller.
    EXPECT_FALSE(Frame()->Back());
    struct Popup : CartoViewPopupItem {
        using CartoViewPopupItem::CartoViewPopupItem;
        bool Prepare() override { return true; }
    };
    Widget()->ShowPopupItem(new Popup(Widget()));
    ASSERT_TRUE(Widget()->HasPopupItem());
    // Entry 6 of the screen options is set while a popup item is open.
    EXPECT_EQ(Frame()->GetScreenOptions()[6], 1);
    EXPECT_TRUE(Frame()->Back());
    EXPECT_FALSE(Widget()->HasPopupItem());
    // The popup used up the first step back; the next one finds nothing to close and is passed on
    // again.
    EXPECT_FALSE(Frame()->Back());
    EXPECT_EQ(Frame()->GetCaption(), "Unknown city");
}

class Device : public NVComponentBase, public Mobility::IDeviceManager {
public:
    Device() : NVComponentBase("DeviceManager") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Mobility::IDeviceManager>(this);
    }
    void Activate() override {}
    void SetActive(bool) override {}
    // Counts the requests to look at the backlight again, so a test can see when the frame asks.
    void UpdateBacklightRequirement() override { ++asked; }
    bool IsActive() override { return true; }
    int asked = 0;
};

TEST_F(MapScreen, RequiresTheBacklightWhileShownWithARunningLocationService)
{
    AddProject();
    Device* device = new Device;
    holders.push_back(NVComponentBase::Register(device));
    auto* location = new testkit::FakeLocationService;
    holders.push_back(NVComponentBase::Register(location));
    EXPECT_FALSE(Frame()->IsBacklightRequired()); // hidden
    Show();
    // Show goes through two states, Showing and Shown, but may ask for the backlight just once.
    EXPECT_EQ(device->asked, 1);
    EXPECT_FALSE(Frame()->IsBacklightRequired()); // not running
    location->running = true;
    // The service is looked at on each call, so no change of the screen's state is needed to
    // notice that it now runs.
    EXPECT_TRUE(Frame()->IsBacklightRequired());
    Frame()->SetState(System::IScreenFrame::StateHidden, System::SwitchFrameContextPtr());
    EXPECT_EQ(device->asked, 2);
    // The service is still running, so being hidden is enough on its own to end the requirement.
    EXPECT_FALSE(Frame()->IsBacklightRequired());
}

TEST_F(MapScreen, TheMainMenuEntryOpensTheMapScreen)
{
    // Registering the frame must be enough to add the entry; the screen is not shown in this test.
    Frame();
    bool found = false;
    for (const System::ISimpleButtonPtr& button : NVComponentBase::ResolveList<System::ISimpleButton>("main_menu"))
        if (button->Caption() == "Carto") {
            found = true;
            EXPECT_EQ(button->OrderKey(), "2");
        }
    EXPECT_TRUE(found);
}

TEST_F(MapScreen, APositionIsCentredInsideTheMiddleBoxOfTheWidget)
{
    AddProject();
    Show();
    MapProjectComponent::MapUnitScale = 1.0f;
    auto* location = new testkit::FakeLocationService;
    holders.push_back(NVComponentBase::Register(location));
    // Without a transformation the position cannot be placed on the map, and the answer has to be
    // no rather than a guess.
    EXPECT_FALSE(view->IsPositionCentred()); // no coordinate transformation
    holders.push_back(NVComponentBase::Register(new testkit::LinearGeo));
    // Longitude 30.024 becomes x 2400 and pixel 240; latitude 50.017 becomes y 1700 and pixel 170.
    location->location.longitude = 30.024;
    location->location.latitude = 50.017;
    location->location.accuracy = 10;
    Port()->visible = vxe::rect<vxe::fixed>(F(0), F(0), F(4800), F(3200));
    // Screen point = map / 10: (240, 170) lies in [192, 288] x [144, 192].
    EXPECT_TRUE(view->IsPositionCentred());
    // The latitude becomes y 1990 and pixel 199, past the lower edge at 192, while x is still
    // inside.
    location->location.latitude = 50.0199; // y 199 is below the box
    EXPECT_FALSE(view->IsPositionCentred());
    location->location.accuracy = 0;
    // The latitude goes back to the value that passed before, so the accuracy of 0 alone decides
    // the next answer.
    location->location.latitude = 50.017;
    EXPECT_FALSE(view->IsPositionCentred());
    MapProjectComponent::MapUnitScale = 0.0f;
}

// The map screen on the demo city with the real view, as the program opens it.
TEST(MapScreenDemo, OpensOnTheDemoCity)
{
    const fc::description d = fc::read_description(fc::demo_description_path());
    const fc::city_data data = fc::generate(d, fc::generator_options::small());
    const std::string map = fc::city_map_file(data);
    const std::string city = fc::generate_file(d, data, std::nullopt, fc::map3d_part(map));

    // This test does not use the fixture, so no view maker is set and the widget builds the real
    // view. The fixture's TearDown has to have cleared its maker for that to hold.
    std::vector<System::ComponentHolderPtr> holders;
    holders.push_back(NVComponentBase::Register(new testkit::MemorySettings));
    holders.push_back(NVComponentBase::Register(new testkit::ScreenManagerStub));
    auto* file = new testkit::FakeDataFile("Demo");
    holders.push_back(NVComponentBase::Register(file));
    holders.push_back(NVComponentBase::Register(new MapProjectComponent));
    // The file is opened after the project component is registered and before the frame is, so the
    // map is ready when the screen first asks for it.
    file->Open(city, std::nullopt, "Demo.nvdat");
    auto* frame = new CartoViewFrame;
    System::ComponentHolderPtr frameHolder = NVComponentBase::Register(frame);
    ASSERT_TRUE(NVComponentBase::Resolve<ICartoView>());

    QGraphicsScene scene;
    QGraphicsView window;
    QGraphicsWidget* widget = frame->GetWidget();
    testkit::ShowScreen(window, scene, *frame, widget, 480, 360);
    ASSERT_NE(frame->GetMapView(), nullptr);
    EXPECT_EQ(frame->GetCaption(), "Demo");
    QImage shot;
    // Redraws and waits by turns for at least a second in all. The waits let events through, so
    // map data that arrives later still gets drawn; the picture of the last pass is the one
    // examined.
    for (int i = 0; i < 40; ++i) {
        frame->Redraw(65535);
        QTest::qWait(25);
        shot = window.grab().toImage();
    }
    EXPECT_EQ(shot.size(), QSize(480, 360));
    // Something besides the background was drawn.
    int colours = 0;
    // Takes the corner pixel as the background and samples every seventh pixel both ways, 69 by 52
    // points. The count is of points that differ from the corner, not of distinct colours.
    QRgb first = shot.pixel(0, 0);
    for (int y = 0; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width(); x += 7)
            if (shot.pixel(x, y) != first)
                ++colours;
    EXPECT_GT(colours, 10);
    // Without a touch screen the cross shows until the map is pressed.
    auto* widgetOfMap = static_cast<CartoViewWidget*>(widget);
    EXPECT_TRUE(widgetOfMap->IsTargetCrossVisible());
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    press.setButton(Qt::LeftButton);
    press.setButtons(Qt::LeftButton);
    press.setScenePos(QPointF(200, 200));
    press.setPos(QPointF(200, 200));
    // Sent straight to the map item through the scene, so the result does not depend on a real
    // pointer or on which item lies on top.
    scene.sendEvent(frame->GetMapView(), &press);
    EXPECT_FALSE(widgetOfMap->IsTargetCrossVisible());
    const QString shots = qEnvironmentVariable("KELO_SCREENS");
    // Without the variable nothing is written; with it the folder is created first, since saving
    // does not do that.
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        shot.save(shots + "/map_screen_demo.png");
    }
    // The frame goes before the project and the data file it has been showing, and queued
    // deletions are carried out last, while the scene and window still exist.
    frameHolder.reset();
    holders.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
} // namespace map_screen_test

#include "map_screen_test.moc"
