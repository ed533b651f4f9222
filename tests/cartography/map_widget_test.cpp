// The map widget's own behaviour: rectangles widened for showing, the last
// position kept with its kind, the engine's log events, the indicator
// panels with their gaps and fades on a scripted animation clock, the
// long-press animation, the draggable popup item and its 3 mm threshold,
// and the camera constants behind the kinematics properties.
#include <gtest/gtest.h>

#include <QPropertyAnimation>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cartography/carto_indicators.h"
#include "cartography/carto_view_frame.h"
#include "cartography/carto_view_popup.h"
#include "cartography/carto_view_widget.h"
#include "cartography/kinematics_properties.h"
#include "cartography/map_project_component.h"
#include "core/CoordinateTransformation.h"
#include "core/InputDevices.h"
#include "engine/numbers/camera_settings.h"
#include "testkit/fake_map_project.h"
#include "testkit/linear_geo.h"
#include "testkit/location.h"
#include "testkit/memory_settings.h"
#include "testkit/screen_manager_stub.h"

using namespace Cartography;
using System::NVComponentBase;

namespace map_widget_test {
namespace {

// Goes through float, so whole numbers up to 2^24 arrive exactly. The map units in these tests
// stay far below that, which is why they can be compared with EXPECT_EQ after a round trip through
// D.
vxe::fixed F(double v) { return vxe::fixed::fromFloat(float(v)); }
double D(vxe::fixed v) { return v.toFloat(); }

// A view that keeps a camera state and writes what it is asked into a
// journal that outlives it. Screen points are map units / 10.
class JournalPort : public IMapViewPort {
public:
    // The journal is borrowed and must outlive the port. The fixture owns it, so a test can still
    // read what was written while the widget let go of its view.
    explicit JournalPort(std::vector<std::string>* journal) : journal_(journal) {}
    nvCarto::QCartoView* View() const override { return nullptr; }
    void SetGeometry(const QRectF&) override {}
    void Shutdown() override { journal_->push_back("shutdown"); }
    nvCarto::ViewState GetViewState() override { return state; }
    void SetViewState(const nvCarto::ViewState& s) override { state = s; }
    void FitRect(const vxe::rect<vxe::fixed>&) override {}
    vxe::rect<vxe::fixed> GetVisibleRect() override { return vxe::rect<vxe::fixed>(); }
    // The inverse of MapToScreen: the shift is taken off before scaling. With shift 0, screen
    // (470, 200) gives map (4700, 2000); with shift 15 the same pixel gives x = 4550.
    vxe::vector3d<vxe::fixed> ScreenToMap(int x, int y) override
    {
        vxe::vector3d<vxe::fixed> p;
        p.x = F((x - shift) * 10.0);
        p.y = F(y * 10.0);
        return p;
    }
    // Scales first and then adds the shift, so the shift counts in pixels. Map x 4700 lies at 470
    // with shift 0 and at 485 with shift 15.
    void MapToScreen(const vxe::vector3d<vxe::fixed>& p, int& x, int& y) override
    {
        x = int(std::lround(D(p.x) / 10.0 + shift));
        y = int(std::lround(D(p.y) / 10.0));
    }
    // Writes the request down and moves nothing: neither state nor shift changes. After a call the
    // map point therefore still maps to its old pixel, and expectations on screen positions have
    // to allow for that.
    void PlaceMapPoint(const vxe::vector3d<vxe::fixed>& p, int x, int y) override
    {
        journal_->push_back("place:" + std::to_string(int(D(p.x))) + "," + std::to_string(int(D(p.y))) + "@" +
                            std::to_string(x) + "," + std::to_string(y));
    }
    bool ActiveElement(std::string&, int&, vxe::rect<vxe::fixed>&) override { return false; }
    void ShowDynamicObject(const std::string&, int, bool) override {}
    void SelectObject(const std::string&, int, bool) override {}
    void ClearLayer(const std::string&) override {}
    void AddToLayer(const std::string&, const IDynamicGraphicsPtr&) override {}
    void SetLayerVisible(const std::string&, bool) override {}
    void UpdateCamera() override {}
    void Update(int flags) override { journal_->push_back("update:" + std::to_string(flags)); }
    void ZoomIn() override {}
    void ZoomOut() override {}
    // Leaves the state alone, so a test can tell "went to the default point" (an entry in the
    // journal) from "restored a position" (a changed state).
    void ShowAllMap() override { journal_->push_back("allmap"); }
    bool Camera(vxe::fixed&, vxe::fixed&, vxe::fixed&, vxe::fixed&) override { return false; }
    // Setting and resetting the receiver give different entries, which lets a test check that the
    // reset comes before the shutdown.
    void SetEventReceiver(vxe::IEventReceiver* r) override
    {
        journal_->push_back(r ? "receiver" : "receiver:none");
    }

    nvCarto::ViewState state;
    // Pixels by which the map has moved to the right. Changing it stands in for a camera movement;
    // no signal goes out, so a test has to call the follower's slot itself.
    double shift = 0;

private:
    std::vector<std::string>* journal_;
};

// Fixed display measures, so that thresholds given in millimetres come out as whole pixels: at 4
// pixels per millimetre, 3 mm are 12 pixels.
class Monitor : public NVComponentBase, public System::ILMUConvertor {
public:
    Monitor() : NVComponentBase("LmuConverterImpl") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterfaceAndNames<System::ILMUConvertor>(this, {"monitor"});
    }
    void Activate() override {}
    double GetScale() const override { return 1.0; }
    double PixelsPerMillimetre() const override { return 4.0; }
    // Adding 0.5 before the cut rounds to the nearest pixel for values from 0 up: 10 gives
    // int(4.5) = 4, and PixelsToLmu(4) gives int(10.5) = 10 again. Below 0 the cut goes towards
    // zero, so -10 gives -3 and not -4.
    int LmuToPixels(int lmu) const override { return int(lmu * 0.4 + 0.5); }
    int PixelsToLmu(int px) const override { return int(px * 2.5 + 0.5); }
    int PixelsToPoints(int) const override { return 0; }
};

// An indicator whose state the test sets by hand. The alignment passed in is the number under
// which the tests look up its panel, 2 or 32 here, and the order decides its place within that
// panel.
class Indicator : public NVComponentBase, public System::IIndicator {
    Q_OBJECT
public:
    Indicator(int flags, float order) : NVComponentBase("Indicator")
    {
        placement.alignment = uint32_t(flags);
        placement.order = order;
    }
    void Initialize() override { RegisterComponent(); }
    void Activate() override {}
    bool IsActive() const override { return active; }
    const char* Name() const override { return "test"; }
    // Points into this object, so the result is valid only as long as the indicator lives. The
    // tests hold their indicators in shared pointers for that reason.
    const System::IndicatorPlacement* Placement() const override { return &placement; }
    QGraphicsWidget* CreateWidget(QGraphicsItem* parent) override { return new QGraphicsTarnWidget(parent); }
    // Writing this field emits nothing. A test that changes it must call UpdateIndicators() itself
    // before the widget can react.
    bool active = true;
    System::IndicatorPlacement placement;

signals:
    void SignalStatusChanged();
};

// Moves the widget's running animations on by hand.
class ScriptedAnimationClock {
public:
    explicit ScriptedAnimationClock(QObject* owner) : owner_(owner) {}
    // Looks through the owner's whole QObject tree, so an animation is found only if it descends
    // from the owner. Stopped ones are left alone. Qt caps the time at the animation's end and
    // stops it there, so a step past the end finishes the fade: 200 ms and then 250 ms complete
    // one of 400 ms.
    void Advance(int ms)
    {
        for (QPropertyAnimation* a : owner_->findChildren<QPropertyAnimation*>())
            if (a->state() == QAbstractAnimation::Running)
                a->setCurrentTime(a->currentTime() + ms);
    }

private:
    QObject* owner_;
};

// Counts the drags that really began, which separates a tap from a drag without looking at
// positions.
class Drag : public CartoViewDragableItem {
public:
    using CartoViewDragableItem::CartoViewDragableItem;
    bool Prepare() override { return true; }
    void OnDragStarted() override
    {
        ++started;
        // The override hides the base handler, so it has to be called on here; otherwise the item
        // would miss its own reaction to the start of a drag.
        CartoViewDragableItem::OnDragStarted();
    }
    int started = 0;
};

// Registers the components the widget looks up and puts a JournalPort in place of the real view. A
// test then calls either MakeWidget() for a bare widget or Frame() for one inside its frame;
// `port` is null until one of them has attached a view. Several settings made here are static, so
// TearDown has to put them back for the next test.
class MapWidget : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The holder pushed next keeps the component registered. This plain pointer is for the
        // tests' convenience and must not be used once the holders are cleared.
        settings = new testkit::MemorySettings;
        holders.push_back(NVComponentBase::Register(settings));
        // The entry is 1 with a touch screen and 2 without. It is read from `touch` here, so a
        // derived fixture has to set that field before calling this SetUp.
        settings->Entry("InputDevices", Core::ISettings::EntrySystem).SetInt("TouchScreen", touch ? 1 : 2);
        Core::InputDevices::ResetForTests();
        holders.push_back(NVComponentBase::Register(new testkit::ScreenManagerStub));
        holders.push_back(NVComponentBase::Register(new Monitor));
        // The project covers 0 to 100000 on both axes, which puts the positions used by the tests,
        // such as (25000, 40000), inside the map.
        holders.push_back(NVComponentBase::Register(
            new testkit::FakeMapProject(testkit::FakeMapProject::StandInContext(), System::SpatialRect(0, 0, 100000, 100000))));
        // The maker is stored statically and captures this fixture, so it may not outlive the
        // test. Ownership of the port passes to the caller with the unique_ptr; the fixture keeps
        // a plain pointer to steer it, good only while the view is attached.
        CartoViewWidget::SetViewMaker([this](CartoViewWidget*, const std::shared_ptr<vxe::CNVMMapContext>&, float) {
            port = new JournalPort(&journal);
            return std::unique_ptr<IMapViewPort>(port);
        });
        MapProjectComponent::MapUnitScale = 1.0f;
    }
    void TearDown() override
    {
        // The widget goes first, while the components are still registered and the journal still
        // exists, since both may be needed as it releases its view. After Frame() this pointer is
        // null and the delete does nothing.
        delete widget;
        frameHolder.reset();
        holders.clear();
        // Drops the lambda that captured this fixture. It comes after the widget and the frame are
        // gone, so nothing can ask for a view in between.
        CartoViewWidget::SetViewMaker(nullptr);
        Core::InputDevices::ResetForTests();
        MapProjectComponent::MapUnitScale = 0.0f;
        // No event loop runs at this point, so objects handed to deleteLater() would otherwise
        // stay alive into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A widget of 480 x 320 with its view, in a scene.
    CartoViewWidget* MakeWidget()
    {
        // The scene takes the widget in, but TearDown deletes it; a graphics item removes itself
        // from its scene when destroyed. The size is set before the view is attached, and popup
        // positions expected by the tests follow from the width of 480.
        widget = new CartoViewWidget;
        scene.addItem(widget);
        widget->setPos(0, 0);
        widget->resize(480, 320);
        widget->AttachView();
        return widget;
    }
    // The frame answers ICartoView for the position operations.
    CartoViewFrame* Frame()
    {
        // `widget` stays null on this path, so tests must reach the widget through
        // frame->Widget(). The holder keeps the frame registered until TearDown releases it, ahead
        // of the other components.
        auto* frame = new CartoViewFrame;
        frameHolder = NVComponentBase::Register(frame);
        NVComponentBase::Resolve<ICartoView>();
        frame->Widget()->resize(480, 320);
        frame->EnsureMapShown();
        return frame;
    }
    // The items of a panel: "gap" or the entry order of the item.
    std::vector<std::string> Contents(IndicatorLayputPanel* panel,
                                      const std::vector<std::pair<QGraphicsWidget*, std::string>>& names)
    {
        std::vector<std::string> out;
        for (int i = 0; i < panel->Count(); ++i) {
            QGraphicsTarnWidget* item = panel->ItemAt(i);
            // Gaps are recognised by their class and not by position, so the result shows exactly
            // where the panel put them.
            if (qobject_cast<IndicatorLayoutPlaceHolder*>(item)) {
                out.push_back("gap");
                continue;
            }
            // Stays "?" for an item that is missing from the names, so a stray item makes the
            // comparison fail instead of going unnoticed.
            std::string name = "?";
            for (const auto& n : names)
                if (n.first == item)
                    name = n.second;
            out.push_back(name);
        }
        return out;
    }

    bool touch = false;
    testkit::MemorySettings* settings = nullptr;
    std::vector<System::ComponentHolderPtr> holders;
    System::ComponentHolderPtr frameHolder;
    std::vector<std::string> journal;
    // Set by the view maker and owned by the widget; do not touch it after DetachView().
    JournalPort* port = nullptr;
    QGraphicsScene scene;
    CartoViewWidget* widget = nullptr;
};

TEST(ExpandBounds, WidensByATenthOfTheLargerSideOrMakesASquareAroundAPoint)
{
    // A point grows by 15000 each way: 100 - 15000 = -14900 and 200 + 15000 = 15200. For 50 x 200
    // the margin is 200 / 10 = 20 on all sides. For 9 x 5 a tenth comes to 0 in whole units, so
    // nothing changes. A flat line of 100 x 0 is no point: it gets a margin of 10, also across its
    // height.
    struct Case {
        System::SpatialRect in, out;
    } cases[] = {
        {{100, 200, 100, 200}, {-14900, -14800, 15100, 15200}},
        {{0, 0, 50, 200}, {-20, -20, 70, 220}},
        {{0, 0, 9, 5}, {0, 0, 9, 5}},
        {{0, 0, 100, 0}, {-10, -10, 110, 10}},
    };
    for (const Case& c : cases) {
        const System::SpatialRect r = CartoViewWidget::ExpandBounds(c.in);
        EXPECT_EQ(r, c.out) << c.in.x1 << "," << c.in.y1 << "," << c.in.x2 << "," << c.in.y2;
    }
}

TEST_F(MapWidget, TheLastPositionIsSavedAndRestoredWithItsKind)
{
    CartoViewFrame* frame = Frame();
    CartoViewWidget* w = frame->Widget();
    ASSERT_TRUE(w->HasView());
    port->state.x = F(25000);
    port->state.y = F(40000);
    port->state.scale = 9;
    // A reference to the same entry that the widget writes, so the values can be read, changed and
    // erased between a save and a restore.
    testkit::MemoryEntry& entry = settings->Entry("CartoViewWidget", Core::ISettings::EntryCity);

    // No coordinate transformation: kept as local units, restored as such.
    w->SaveLastPosition();
    // The kind tells how the centre is to be read: 1 for local units, 0 for degrees. Mixing them
    // up would send the map to a wrong place without any error.
    EXPECT_EQ(entry.values["LastPositionCenterX"].toDouble(), 25000.0);
    EXPECT_EQ(entry.values["LastPositionKind"].toInt(), 1);
    EXPECT_EQ(entry.values["LastPositionScale"].toDouble(), 9.0);
    // Overwritten so that the values checked next can only come from the record. The y is left as
    // it was.
    port->state.x = F(1);
    port->state.scale = 2;
    w->RestoreLastPosition();
    EXPECT_EQ(D(port->state.x), 25000);
    EXPECT_EQ(port->state.scale, 9);

    // With it: degrees.
    holders.push_back(NVComponentBase::Register(new testkit::LinearGeo));
    w->SaveLastPosition();
    EXPECT_DOUBLE_EQ(entry.values["LastPositionCenterX"].toDouble(), 30.25);
    EXPECT_EQ(entry.values["LastPositionKind"].toInt(), 0);
    port->state.x = F(1);
    w->RestoreLastPosition();
    EXPECT_EQ(D(port->state.x), 25000);
    EXPECT_EQ(D(port->state.y), 40000);

    // A record without its kind is in degrees; without a scale the map goes
    // to its default point.
    entry.values.erase("LastPositionKind");
    // Read as degrees, 30.5 gives 50000. Taken for local units it would give about 30, so the
    // check on x shows which kind was assumed.
    entry.values["LastPositionCenterX"] = 30.5;
    port->state.x = F(1);
    w->RestoreLastPosition();
    EXPECT_EQ(D(port->state.x), 50000);
    entry.values.erase("LastPositionScale");
    // Removes the entries from attaching the view, so that the comparison below covers this
    // restore alone.
    journal.clear();
    port->state.x = F(1);
    w->RestoreLastPosition();
    EXPECT_EQ(D(port->state.x), 1);
    EXPECT_EQ(journal, std::vector<std::string>{"allmap"});
}

// The map turned by the course: the view state holds radians, the course
// is in degrees; with the rotation mode off the map turns north up.
TEST_F(MapWidget, TurningByTheCourseWritesTheNegatedCourseInRadians)
{
    MakeWidget();
    ASSERT_TRUE(widget->HasView());
    auto* service = new testkit::FakeLocationService;
    holders.push_back(NVComponentBase::Register(service));
    service->SetAccuracy(10.0);
    service->location.course = 90.0;
    testkit::MemoryEntry& entry = settings->Entry("EntryCartoViewFrame", Core::ISettings::EntrySystem);
    // A course of 90 degrees gives -pi/2, about -1.5708, with pi written as acos(-1). The second
    // case starts from 1.0 and not from 0, so that its 0.0 proves the rotation was written and not
    // just left alone.
    const struct {
        bool rotationMode;
        double before, after;
    } cases[] = {
        {true, 0.0, -std::acos(-1.0) / 2},
        {false, 1.0, 0.0},
    };
    for (const auto& c : cases) {
        // The mode changes between the two clicks on one widget, so the test also needs the
        // setting to be looked up anew at the click.
        entry.SetBool("MapRotationMode", c.rotationMode);
        port->state.rotation = c.before;
        widget->OnRotateMapClicked();
        EXPECT_NEAR(port->state.rotation, c.after, 1e-9) << c.rotationMode;
    }
}

TEST_F(MapWidget, TheEngineLogReceiverIsResetBeforeTheViewGoes)
{
    MakeWidget();
    // The receiver is the first thing the view hears about, so log events from the rest of the
    // attaching already have somewhere to go.
    EXPECT_EQ(journal.front(), "receiver");
    vxe::SEvent event{};
    event.EventType = vxe::EET_LOG_TEXT_EVENT;
    event.LogEvent.Text = "engine says";
    for (vxe::LogLevel level : {vxe::LogLevel::information, vxe::LogLevel::warning, vxe::LogLevel::error}) {
        event.LogEvent.Level = level;
        EXPECT_TRUE(widget->OnEvent(event));
    }
    // With any type other than the log text event the widget should answer false, which leaves the
    // event to others; this value stands for that case.
    event.EventType = 1;
    EXPECT_FALSE(widget->OnEvent(event));
    journal.clear();
    widget->DetachView();
    // Exactly two calls, in this order: once the receiver is reset, the view can no longer call
    // into the widget while it shuts down.
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0], "receiver:none");
    EXPECT_EQ(journal[1], "shutdown");
    EXPECT_EQ(widget->LastZoom(), -1);
}

TEST_F(MapWidget, RedrawFlagsPassOrBecomeZero)
{
    MakeWidget();
    journal.clear();
    // A flag of 3 arrives at the view as 0, while 65535 and 4 arrive unchanged. The update is
    // still passed on in the first case; it is not swallowed.
    widget->OnRedraw(3);
    widget->OnRedraw(65535);
    widget->OnRedraw(4);
    EXPECT_EQ(journal, (std::vector<std::string>{"update:0", "update:65535", "update:4"}));
}

TEST_F(MapWidget, IndicatorsAreOrderedBetweenGapsAndFadeOnTheScriptedClock)
{
    MakeWidget();
    ScriptedAnimationClock clock(widget);
    EXPECT_EQ(widget->IndicatorsAnimationDuration(), 400);
    std::vector<boost::shared_ptr<Indicator>> side, top;
    std::vector<std::pair<QGraphicsWidget*, std::string>> names;
    // Added out of order on purpose, so that the sorted panel below is the widget's doing. The
    // index follows the adding: side[2] and names[2] belong to the indicator of order 2.
    for (float order : {3.0f, 1.0f, 2.0f}) {
        side.push_back(boost::make_shared<Indicator>(2, order));
        QGraphicsWidget* item = side.back()->CreateWidget(widget);
        names.push_back({item, std::to_string(int(order))});
        widget->AddIndicatorObject(item, side.back());
    }
    for (float order : {5.0f, 4.0f}) {
        top.push_back(boost::make_shared<Indicator>(32, order));
        QGraphicsWidget* item = top.back()->CreateWidget(widget);
        names.push_back({item, std::to_string(int(order))});
        widget->AddIndicatorObject(item, top.back());
    }
    // This panel puts a gap before, between and after its items, so three items make seven
    // entries. Panel 32 has gaps between items only, and panel 1, with no items, still holds a
    // single gap.
    EXPECT_EQ(Contents(widget->Panel(2), names),
              (std::vector<std::string>{"gap", "1", "gap", "2", "gap", "3", "gap"}));
    EXPECT_EQ(Contents(widget->Panel(32), names), (std::vector<std::string>{"4", "gap", "5"}));
    EXPECT_EQ(Contents(widget->Panel(1), names), (std::vector<std::string>{"gap"}));

    // "Not shown" while visible: fades out over 400 ms, still in its place.
    QGraphicsWidget* two = names[2].first;
    // The indicator sends no signal here, so the update is called by hand. The fade then starts,
    // but the layout keeps the item until the fade is over.
    side[2]->active = false;
    widget->UpdateIndicators();
    EXPECT_TRUE(two->isVisible());
    clock.Advance(200);
    EXPECT_TRUE(two->isVisible());
    EXPECT_GT(two->opacity(), 0.0);
    EXPECT_LT(two->opacity(), 1.0);
    EXPECT_EQ(Contents(widget->Panel(2), names),
              (std::vector<std::string>{"gap", "1", "gap", "2", "gap", "3", "gap"}));
    // 200 + 250 = 450 ms is past the duration of 400, so the animation ends and the layout that
    // follows it runs.
    clock.Advance(250);
    EXPECT_FALSE(two->isVisible());
    EXPECT_EQ(two->opacity(), 0.0);
    // Laid out again at the end of the fade: no place at all.
    EXPECT_EQ(Contents(widget->Panel(2), names), (std::vector<std::string>{"gap", "1", "gap", "3", "gap"}));

    // Wanted again: fades in from 0.
    side[2]->active = true;
    widget->UpdateIndicators();
    EXPECT_TRUE(two->isVisible());
    // No time has been given to the clock since the fade began, so the opacity must still be near
    // 0. A jump to full opacity would show here.
    EXPECT_LT(two->opacity(), 0.05);
    clock.Advance(450);
    EXPECT_EQ(two->opacity(), 1.0);

    // A duration from the dynamic property.
    widget->setProperty("indicatorsAnimationDuration", 100);
    EXPECT_EQ(widget->IndicatorsAnimationDuration(), 100);

    // Removing an item never added leaves the panels as they were.
    QGraphicsTarnWidget stranger;
    // The pointer belongs to no indicator, so the call must find nothing and return without laying
    // anything out differently.
    widget->RemoveIndicator(&stranger);
    EXPECT_EQ(Contents(widget->Panel(2), names),
              (std::vector<std::string>{"gap", "1", "gap", "2", "gap", "3", "gap"}));
    // Releasing the view drops the indicators' entries.
    widget->DetachView();
    EXPECT_TRUE(widget->Indicators().empty());
}

// The same fixture with a touch screen. The flag has to be set before the base SetUp, which writes
// it into the settings.
class TouchMapWidget : public MapWidget {
protected:
    void SetUp() override
    {
        touch = true;
        MapWidget::SetUp();
    }
};

TEST_F(TouchMapWidget, HasTheMapButtonsWhichNeverFadeAndHidesTheCross)
{
    MakeWidget();
    ASSERT_NE(widget->ZoomIn(), nullptr);
    ASSERT_NE(widget->ZoomOut(), nullptr);
    ASSERT_EQ(widget->Indicators().size(), 2u);
    EXPECT_FALSE(widget->IsTargetCrossVisible());
    widget->UpdateTargetCross(true);
    EXPECT_TRUE(widget->IsTargetCrossVisible());
    // The up-menu panel spans the top, the zoom panel sits on the right.
    EXPECT_EQ(widget->Panel(32)->Count(), 1);
    // One item with a gap on either side, as in the indicator test. The top panel has no outer
    // gaps, hence its count of 1.
    EXPECT_EQ(widget->Panel(2)->Count(), 3);
    for (const auto& entry : widget->Indicators()) {
        EXPECT_TRUE(entry.item->isVisible());
        EXPECT_EQ(entry.item->opacity(), 1.0);
    }
    journal.clear();
    // Enabled first, then the slot is called by name, so no mouse events have to be synthesised.
    widget->ZoomIn()->setEnabled(true);
    QMetaObject::invokeMethod(widget, "OnZoomIn");
    widget->DetachView();
    // The buttons stay with the widget.
    EXPECT_EQ(widget->Indicators().size(), 2u);
}

TEST_F(MapWidget, WithoutATouchScreenTheCrossShowsAndNoButtonsExist)
{
    MakeWidget();
    EXPECT_EQ(widget->ZoomIn(), nullptr);
    EXPECT_TRUE(widget->Indicators().empty());
    EXPECT_TRUE(widget->IsTargetCrossVisible());
}

TEST_F(MapWidget, TheLongPressAnimationFollowsItsStartDelay)
{
    MakeWidget();
    CartoLongPressAnimation* a = widget->LongPressAnimation();
    a->SetStartDelay(300);
    a->SetPressDuration(1000);
    // What is left of the press after the delay: 1000 - 300 = 700 ms. With a delay of 1500 the
    // difference would be negative and is held at 0, since a negative duration makes no sense for
    // an animation.
    EXPECT_EQ(a->duration(), 700);
    a->SetStartDelay(1500);
    a->SetPressDuration(1000);
    EXPECT_EQ(a->duration(), 0);
    a->SetStartDelay(300);
    widget->OnCartoLongPressStart(100, 80);
    // The start only arms the timer. A press shorter than the delay therefore never flashes the
    // animation on the screen.
    EXPECT_FALSE(a->isVisible());
    EXPECT_TRUE(a->DelayTimer()->isActive());
    EXPECT_EQ(a->DelayTimer()->interval(), 300);
    // Calls the timer's slot directly, which saves waiting the 300 ms.
    QMetaObject::invokeMethod(a, "OnLongPressDelayTimer");
    EXPECT_TRUE(a->isVisible());
    widget->OnCartoLongPressFinished(false);
    EXPECT_FALSE(a->isVisible());
    EXPECT_FALSE(a->DelayTimer()->isActive());
}

TEST_F(MapWidget, ADraggableItemStaysBelowThreeMillimetresAndFollowsTheMap)
{
    MakeWidget();
    auto* drag = new Drag(widget);
    widget->ShowPopupItem(drag);
    ASSERT_TRUE(widget->HasPopupItem());
    EXPECT_EQ(drag->DragThreshold(), 12); // 3 mm at 4 pixels per millimetre
    drag->SetPadding(QMargins(10, 40, 10, 10));
    // x is the middle of the 480 pixel width, as the paddings on the left and right are equal; y
    // is the top padding of 40.
    EXPECT_EQ(drag->DefaultAnchor(), QPointF(240, 40));
    vxe::vector3d<vxe::fixed> anchor;
    anchor.x = F(1000);
    anchor.y = F(2000);
    journal.clear();
    drag->SetAnchor(anchor);
    EXPECT_TRUE(drag->isVisible());
    // The view was asked to bring the anchor to (240, 40), but the port only records this. The
    // item therefore stands where the port still maps the point: 1000 / 10 and 2000 / 10.
    EXPECT_EQ(drag->AnchorScreenPoint(), QPointF(100, 200));
    EXPECT_EQ(journal, std::vector<std::string>{"place:1000,2000@240,40"});

    // Sends the event straight to the item, past the scene's search for the item under the mouse.
    // It starts out not accepted, so a result of true means that the item took it. A move names no
    // button of its own and carries the held ones in buttons().
    auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QGraphicsSceneMouseEvent e(type);
        e.setPos(at);
        e.setScenePos(at);
        e.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
        e.setButtons(buttons);
        e.setAccepted(false);
        scene.sendEvent(drag, &e);
        return e.isAccepted();
    };
    // Within 12 pixels both ways: no drag, a tap.
    EXPECT_TRUE(mouse(QEvent::GraphicsSceneMousePress, {100, 100}, Qt::LeftButton));
    // 12 pixels right and 12 up: exactly the threshold, which does not yet count as a drag. The
    // release is then left unaccepted.
    mouse(QEvent::GraphicsSceneMouseMove, {112, 88}, Qt::LeftButton);
    EXPECT_FALSE(mouse(QEvent::GraphicsSceneMouseRelease, {112, 88}, Qt::NoButton));
    EXPECT_EQ(drag->started, 0);
    EXPECT_EQ(drag->AnchorScreenPoint(), QPointF(100, 200));
    EXPECT_FALSE(drag->IsDragging());

    // Beyond: dragged, faded while moving, dropped where it was let go.
    mouse(QEvent::GraphicsSceneMousePress, {100, 100}, Qt::LeftButton);
    mouse(QEvent::GraphicsSceneMouseMove, {130, 100}, Qt::LeftButton);
    EXPECT_EQ(drag->started, 1);
    EXPECT_EQ(drag->opacity(), 0.3);
    // The anchor moves by the finger's full way, 130 - 100 = 30, with the threshold not taken off.
    // The y stays because the finger kept its height.
    EXPECT_EQ(drag->AnchorScreenPoint(), QPointF(130, 200));
    // A move beyond the widget's edge drags only up to the edge.
    mouse(QEvent::GraphicsSceneMouseMove, {600, 100}, Qt::LeftButton);
    // The finger at 600 would carry the anchor to 600; it is held at the width of 480.
    EXPECT_EQ(drag->AnchorScreenPoint(), QPointF(480, 200));
    EXPECT_TRUE(mouse(QEvent::GraphicsSceneMouseRelease, {470, 100}, Qt::NoButton));
    EXPECT_EQ(drag->opacity(), 1.0);
    EXPECT_FALSE(drag->IsDragging());
    // Let go at 470, and the anchor follows to the same pixel: 470 * 10 = 4700 map units. From
    // here on this map point is what the item holds on to.
    EXPECT_EQ(D(drag->AnchorMapPoint().x), 4700);

    // The map moves: the item follows its anchor.
    port->shift = 15;
    // The port sends no signal when its shift changes, so the slot is called by name. The result,
    // 470 + 15 = 485, lies beyond the width of 480: the edge limits dragging, not following.
    QMetaObject::invokeMethod(drag, "OnViewPointChanged");
    EXPECT_EQ(drag->AnchorScreenPoint(), QPointF(485, 200));
    widget->ClosePopupItem(false);
}

TEST_F(MapWidget, APopupClosesOnDoubleClickAndAnEmptyClick)
{
    MakeWidget();
    auto* drag = new Drag(widget);
    widget->ShowPopupItem(drag);
    QSignalSpy closed(widget, SIGNAL(SignalPopupItemClosed()));
    widget->OnCartoDoubleClick(1, 1);
    EXPECT_FALSE(widget->HasPopupItem());
    EXPECT_EQ(closed.count(), 1);
    // With no popup open the call does nothing and emits nothing, so the count stays at 1.
    widget->ClosePopupItem(true);
    EXPECT_EQ(closed.count(), 1);
    // Without a touch screen the cross comes back when the popup closes.
    EXPECT_TRUE(widget->IsTargetCrossVisible());
}

// A popup that stays open, named as the screens built on the widget name theirs.
class Callout : public CartoViewDragableItem {
    Q_OBJECT
public:
    using CartoViewDragableItem::CartoViewDragableItem;
    bool Prepare() override { return true; }
};

// Q_OBJECT is needed here and in Callout: without it staticMetaObject would be that of the base
// class, and the class names given to the widget below would no longer tell the two popups apart.
class PointMenu : public CartoViewPopupItem {
    Q_OBJECT
public:
    using CartoViewPopupItem::CartoViewPopupItem;
    bool Prepare() override { return true; }
};

TEST_F(MapWidget, IdentifyAndLongPressOpenTheirPopupsThroughTheMakers)
{
    MakeWidget();
    std::vector<QPointF> callouts, menus;
    // The makers are static and these lambdas capture local variables by reference, so they must
    // be replaced before the test returns; its last line does that.
    CartoViewWidget::Popups().pointCallout = [&](CartoViewWidget* w, const QPointF& at) -> CartoViewPopupItem* {
        callouts.push_back(at);
        return new Callout(w);
    };
    CartoViewWidget::Popups().pointContext = [&](CartoViewWidget* w, const QPointF& at) -> CartoViewPopupItem* {
        menus.push_back(at);
        return new PointMenu(w);
    };
    CartoViewWidget::Popups().calloutClass = Callout::staticMetaObject.className();
    CartoViewWidget::Popups().pointContextClass = PointMenu::staticMetaObject.className();
    QSignalSpy opened(widget, SIGNAL(SignalPopupItemOpened(CartoViewPopupItem*)));
    widget->OnIdentifyChanged(30, 40);
    ASSERT_EQ(callouts.size(), 1u);
    EXPECT_EQ(callouts[0], QPointF(30, 40));
    EXPECT_EQ(opened.count(), 1);
    // A second identify while a callout is open opens nothing.
    widget->OnIdentifyChanged(50, 60);
    // The check is on the maker's calls: the second identify must not even ask for a new popup.
    EXPECT_EQ(callouts.size(), 1u);
    // A successful long press opens the point menu at the animation's centre.
    widget->LongPressAnimation()->SetStartDelay(0);
    widget->OnCartoLongPressStart(100, 120);
    widget->OnCartoLongPressFinished(true);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], QPointF(100, 120));
    // The point menu has taken the place of the callout that was still open; the widget shows one
    // popup at a time.
    EXPECT_TRUE(widget->IsPointContextOpen());
    EXPECT_FALSE(widget->IsCalloutOpen());
    // A failed one opens nothing.
    widget->OnCartoLongPressStart(10, 10);
    widget->OnCartoLongPressFinished(false);
    EXPECT_EQ(menus.size(), 1u);
    widget->ClosePopupItem(false);
    CartoViewWidget::Popups() = CartoViewWidget::PopupMakers();
}

// Words of the camera settings block, counted from 0.
uint32_t Word(int index)
{
    // Copies the bits and does no conversion, so a stored number is seen in its raw form. The
    // index is not checked; callers stay within words 0 to 25.
    uint32_t w = 0;
    std::memcpy(&w, reinterpret_cast<const char*>(&vxe::vxrender::CameraSettings::instance()) + 4 * index, 4);
    return w;
}

TEST(KinematicsProperties, EachPropertyWritesItsOwnWordOfTheCameraBlock)
{
    static const char* const names[] = {
        "SlopeStartScale",  "MaxMapSlope",       "TicksPerSecond",   "BasicGroundSpeed", "BasicFriction",
        "BreakingRadius",   "ImpulseStopCoeff",  "MTouchZoomCoeff",  "MTouchRotateCoeff", "MouseSlopeSpeed",
        "MouseFlyPower",    "MouseFlyFriction",  "MouseZoomPower",   "MouseZoomFriction", "MouseZoomSpeed",
        "ParamZoomPower",   "ParamZoomFriction", "ParamZoomSpeed",   "BasicTrackSpeed",  "BasicTrackScale",
        "ZoomStartSpeed",   "ZoomAcceleration",  "ZoomHardMin",      "ZoomHardMax",      "MinCameraHeight"};
    // The word of each property in the block; word 20 is the integer 1000.
    static const int words[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                21, 22, 23, 24, 25};
    static const double starts[] = {8000, 60, 10, 0.05, 1.1, 500, 0.01, 0.1, 0.01, 0.2, 0.5, 1.02, 0.03,
                                    1.1, 0.05, 0.03, 1.1, 0.05, 50, 1000, 0.5, 2, 0.9, 1.1, 250};
    KinematicsProperties k;
    // The offset leaves out the properties inherited from QObject, so the difference counts the
    // class's own. They are numbered in the order of declaration, and the loop relies on that
    // order matching the names, words and starts.
    ASSERT_EQ(k.metaObject()->propertyCount() - k.metaObject()->propertyOffset(), 25);
    EXPECT_EQ(Word(20), 1000u); // the plain integer between the numbers
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(k.metaObject()->property(k.metaObject()->propertyOffset() + i).name(), std::string(names[i]));
        EXPECT_NEAR(k.property(names[i]).toDouble(), starts[i], starts[i] * 1e-6) << names[i];
        // A copy of the whole block before the write. Comparing all 26 words afterwards catches a
        // setter that hits a neighbour as well as one that misses its own word.
        uint32_t before[26];
        for (int w = 0; w < 26; ++w)
            before[w] = Word(w);
        // 1.5 is held exactly by the engine's number, so the word and the value read back can be
        // compared without a tolerance. The start values get one, as fractions such as 0.05 are
        // not exact.
        ASSERT_TRUE(k.setProperty(names[i], 1.5));
        for (int w = 0; w < 26; ++w) {
            if (w == words[i])
                EXPECT_EQ(Word(w), 0x6000003Fu) << names[i]; // 1.5 in the engine's number
            else
                EXPECT_EQ(Word(w), before[w]) << names[i] << " touched word " << w;
        }
        EXPECT_EQ(k.property(names[i]).toDouble(), 1.5);
        // The camera block is a single shared instance, so a value left behind would reach later
        // tests.
        k.setProperty(names[i], starts[i]);
    }
}

TEST(KinematicsProperties, ConversionsAreExactInRangeAndZeroOutside)
{
    struct Case {
        double value;
        uint32_t word;
        double back;
    } cases[] = {
        {1.5, 0x6000003Fu, 1.5},
        {-2.25, 0xB8000040u, -2.25},
        {0.0, 0, 0.0},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0.0},
        {1e30, 0, 0.0},
        {-std::numeric_limits<double>::infinity(), 0, 0.0},
        {1e-30, 0, 0.0},
    };
    // NaN, infinity, 1e30 and 1e-30 must all give the word 0 and so read back as 0.0: too large,
    // too small and not a number end alike. Both signs are covered by 1.5 and -2.25, which come
    // back exactly.
    for (const Case& c : cases) {
        EXPECT_EQ(KinematicsProperties::WordFromReal(c.value), c.word) << c.value;
        EXPECT_EQ(KinematicsProperties::RealFromWord(KinematicsProperties::WordFromReal(c.value)), c.back);
        // The engine's own conversion agrees.
        EXPECT_EQ(vxe::fixed::fromFloat(float(c.value)).word, c.word);
    }
    KinematicsProperties k;
    const double old = k.BasicFriction();
    k.SetBasicFriction(std::numeric_limits<double>::quiet_NaN());
    // Word 4 is the friction's place in the block. The setter does not reject NaN and keep the old
    // value: it stores 0, so the old one is put back afterwards.
    EXPECT_EQ(Word(4), 0u);
    EXPECT_EQ(k.BasicFriction(), 0.0);
    k.SetBasicFriction(old);
}

} // namespace
} // namespace map_widget_test

#include "map_widget_test.moc"
