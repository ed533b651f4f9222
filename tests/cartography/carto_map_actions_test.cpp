// The map screen's buttons, soft-key contexts, zoom help and keypad
// commands, over a recording map widget.
#include "cartography/carto_map_actions.h"
#include "cartography/map_help.h"
#include "screen_doubles.h"

#include "System/DeviceInterfaces.h"
#include "System/ScreenInterfaces.h"
#include "gui/Basic/ToolkitClock.h"
#include "gui/Buttons/SimpleButton.h"
#include "search/SearchInterfaces.h"
#include "testkit/location.h"
#include "testkit/screen_manager_stub.h"
#include "testkit/reference_point.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QSignalSpy>
#include <QStringList>

namespace carto_map_actions_test {

using namespace Cartography;

// Global, so its value outlives a test; the fixture's constructor puts it back to 5000 each time,
// and a test moves time by adding to it.
qint64 g_now = 0;
qint64 Clock()
{
    return g_now;
}

// Stands between the actions and a real map: questions are answered from the public fields, which
// a test sets, and commands are appended to calls as text. One list comparison thus checks the
// arguments of the commands and their order together.
class FakeWidget : public IMapActionsHost {
public:
    bool EnsureWidget() override { return widget; }
    bool HasWidget() override { return widget; }
    bool HasMapView() override { return view; }
    int OpenPopupKind() override { return popup; }
    System::IActiveObjectPtr PopupActiveObject() override { return popupObject; }
    // True means the popup has used the key up, so the actions must do nothing more with it.
    bool OfferKeyToPopup(QKeyEvent*) override { return popupTakesKeys; }
    // Also resets the popup kind, so code that asks for it after closing sees no popup. The flag
    // is printed as a number: "close 1" is an animated close, "close 0" an immediate one.
    void ClosePopup(bool animate) override
    {
        calls << QStringLiteral("close %1").arg(animate);
        popup = PopupNone;
    }
    void ReleaseActiveElement(bool redraw) override { calls << QStringLiteral("release %1").arg(redraw); }
    void ClearSelection() override { calls << QStringLiteral("clear selection"); }
    int SelectionCount() override { return selection; }
    bool HasActiveElement() override { return active; }
    void ShowInitialView() override { calls << QStringLiteral("initial view"); }
    void Redraw(int flags) override { calls << QStringLiteral("redraw %1").arg(flags); }
    // The bookmark test expects these two numbers at the head of the geocoder's query when no
    // popup supplies an object.
    FollowCenter Center() override
    {
        FollowCenter c;
        c.x = 1500, c.y = 2500;
        return c;
    }
    // The two spans differ on purpose: 1000 to 1800 is 800, 2000 to 3100 is 1100. The nearby
    // search test expects 1100, so taking the wrong span would show.
    LocalRect VisibleRect() override { return LocalRect{1000, 2000, 1800, 3100}; }
    void Zoom(bool in) override { calls << (in ? QStringLiteral("zoom in") : QStringLiteral("zoom out")); }
    void Pan(int dx, int dy) override { calls << QStringLiteral("pan %1 %2").arg(dx).arg(dy); }
    bool TargetCrossVisible() override { return cross; }
    // The fractions tell two paths apart: identifying receives 120 and 160, cut and not rounded
    // (120.7 would round to 121), while the point menu receives 120.7 and 160.2 unchanged.
    QPointF TargetCrossPosition() override { return QPointF(120.7, 160.2); }
    void ShowTargetCross() override { calls << QStringLiteral("cross"); }
    void HideTargetCross() override { calls << QStringLiteral("hide cross"); }
    void IdentifyAt(int x, int y) override { calls << QStringLiteral("identify %1 %2").arg(x).arg(y); }
    void OpenPointContextAt(const QPointF& p) override { calls << QStringLiteral("menu %1 %2").arg(p.x()).arg(p.y()); }
    // Counted apart from calls, so the expected command lists need not mention panel refreshes.
    void RefreshPanels() override { ++refreshes; }

    // The defaults describe a working map with a visible cross, no popup and nothing selected; a
    // test changes just the fields its case is about.
    bool widget = true, view = true, cross = true, active = false, popupTakesKeys = false;
    int popup = PopupNone, selection = 0, refreshes = 0;
    System::IActiveObjectPtr popupObject;
    QStringList calls;
};

// A length converter with fixed figures, so that distances in pixels come out the same on every
// machine.
class Lengths : public System::NVComponentBase, public System::ILMUConvertor {
public:
    Lengths() : System::NVComponentBase("monitor") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<System::ILMUConvertor>(this);
    }
    void Activate() override {}
    double GetScale() const override { return 1; }
    double PixelsPerMillimetre() const override { return 4; }
    // Integer division drops the fraction, so the two conversions are not exact inverses: 1 pixel
    // gives 10 / 4 = 2 units, and 2 units give 8 / 10 = 0 pixels.
    int LmuToPixels(int lmu) const override { return lmu * 4 / 10; }
    int PixelsToLmu(int pixels) const override { return pixels * 10 / 4; }
    int PixelsToPoints(int pixels) const override { return pixels; }
};

// Keeps the objects handed to it in order, so a test can count them. It must be registered before
// the init buttons are created, or the point context gets no bookmark button.
class Bookmarks : public System::NVComponentBase, public Mine::IBookmarkManager {
public:
    Bookmarks() : System::NVComponentBase("BookmarkManager") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Mine::IBookmarkManager>(this);
    }
    void Activate() override {}
    void AddAndEditBookmark(const System::IActiveObjectPtr& object) override { added.push_back(object); }
    std::vector<System::IActiveObjectPtr> added;
};

// Counts how often the search was opened. The other calls do nothing and the two creators return
// null, so it suits tests that go no further than opening.
class Searches : public System::NVComponentBase, public Search::ISearchManager {
public:
    Searches() : System::NVComponentBase("SearchManager") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Search::ISearchManager>(this);
    }
    void Activate() override {}
    Search::ISearchWidgetList* CreateSearchWidgetList() override { return nullptr; }
    Search::ISearchDialog* CreateSearchDialog() override { return nullptr; }
    void AddToHistory(const QString&) override {}
    QStringList GetHistory() const override { return QStringList(); }
    void OpenSearch() override { ++opened; }
    void ShowSearch(const QString&, const QList<System::ASyncId>&) override {}
    void LoadHistory() override {}
    int opened = 0;
};

// A user layer reduced to a visibility flag and a marker count. The flag answers both enabled
// questions and is what SetLayerEnabled writes, so a test can read the effect of hiding straight
// from the field. The object and marker getters return null pointers; just the counts carry
// meaning.
class Layer : public System::NVComponentBase, public IUserLayer, public IMapElement {
public:
    Layer(bool shown, int markers) : System::NVComponentBase("layer"), shown(shown), markers(markers) {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<IUserLayer>(this);
    }
    void Activate() override {}
    QString LayerName() const override { return QStringLiteral("layer"); }
    bool IsLayerEnabled() const override { return shown; }
    void SetLayerEnabled(bool enabled) override { shown = enabled; }
    int ElementId() const override { return 1; }
    std::string LayerTag() const override { return "dyn:inf:fil"; }
    bool IsEnabled() const override { return shown; }
    System::ISpatialObjectPtr Extent() override { return System::ISpatialObjectPtr(); }
    int MarkerCount() override { return markers; }
    System::ISpatialObjectPtr MarkerPosition(int) override { return System::ISpatialObjectPtr(); }
    IDynamicGraphicsPtr MarkerGraphics(int) override { return IDynamicGraphicsPtr(); }
    int ObjectCount() override { return markers; }
    System::IActiveObjectPtr Object(int) override { return System::IActiveObjectPtr(); }
    int FirstObjectOfMarker(int) override { return 0; }
    int MarkerOfObject(int) override { return 0; }
    int IndexOfObject(const System::IActiveObjectPtr&) override { return -1; }
    void EmitUpdate(int) override {}
    bool shown;
    int markers;
};

// The screen whose children the buttons become.
class Screen : public System::NVComponentBase {
public:
    Screen() : System::NVComponentBase("CartoViewFrame") {}
    void Initialize() override { RegisterComponent(); }
    void Activate() override {}
};

// Gives each test a fresh widget and actions object on a keypad device, with the clock under the
// test's control.
class MapActionsTest : public ::testing::Test {
protected:
    // Whether the zoom help was already shown is remembered for the whole run, not per object, so
    // it is reset here or one test would silence it for the next. Members are built before this
    // body runs: actions already exists, but the clock and the converter are in place before the
    // first key arrives.
    MapActionsTest()
    {
        MapActions::ResetZoomHelpForTests();
        ToolkitClock::Set(&Clock);
        g_now = 5000;
        registry.Add(new Lengths);
        actions.SetTouchScreen(false);
    }
    // The clock is process-wide; without this, code run after the fixture would go on reading the
    // frozen time.
    ~MapActionsTest() override { ToolkitClock::Set(nullptr); }
    // Sends command 0, no keypad command, so the actions have to decide from the key code and the
    // text.
    void Press(int key, const QString& text = QString(), bool repeat = false)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text, repeat);
        actions.KeyPress(&event, 0);
    }
    // The key is F20 without text, so the outcome depends on the command number alone.
    void PressCommand(int command, bool repeat = false)
    {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_F20, Qt::NoModifier, QString(), repeat);
        actions.KeyPress(&event, command);
    }
    // A release carries no command, and its key, Return, differs from the F20 that PressCommand
    // sends. The actions therefore have to remember by themselves that an action press is under
    // way.
    void Release(bool repeat = false)
    {
        QKeyEvent event(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QString(), repeat);
        actions.KeyRelease(&event);
    }
    // Buttons are registered as components under the name of the menu or soft-key context they
    // belong to, so resolving that name lists what the place would show.
    QList<System::ISimpleButtonPtr> Buttons(const std::string& name)
    {
        QList<System::ISimpleButtonPtr> list;
        for (auto& b : System::NVComponentBase::ResolveList<System::ISimpleButton>(name))
            list.append(b);
        return list;
    }

    // The order of these members matters: they are destroyed in reverse, so actions goes before
    // the widget it points to, and both go before the registry.
    screen_doubles::Registry registry;
    FakeWidget widget;
    MapActions actions{&widget};
};

TEST_F(MapActionsTest, ZoomKeysZoomAndHideTheZoomHelpOnKeypadDevices)
{
    CartoHelp* help = registry.Add(new CartoHelp);
    actions.ShowZoomHelp();
    EXPECT_EQ(help->CurrentHelp(), QStringLiteral("zoom_help"));
    Press(Qt::Key_Plus, QStringLiteral("+"));
    EXPECT_FALSE(help->IsActive());
    // A zoom key is known by its code or by its text. The last two presses have code 0 and leave
    // just the text; "г" sits on the U key of the Russian layout and zooms in as "u" does.
    Press(Qt::Key_U, QStringLiteral("u"));
    Press(Qt::Key_Minus, QStringLiteral("-"));
    Press(0, QStringLiteral("j"));
    Press(0, QStringLiteral("г"));
    EXPECT_EQ(widget.calls, (QStringList{"zoom in", "zoom in", "zoom out", "zoom out", "zoom in"}));
    // Never again in the run.
    actions.ShowZoomHelp();
    EXPECT_FALSE(help->IsActive());
}

TEST_F(MapActionsTest, NoZoomHelpOnTouchDevices)
{
    CartoHelp* help = registry.Add(new CartoHelp);
    actions.SetTouchScreen(true);
    actions.ShowZoomHelp();
    EXPECT_FALSE(help->IsActive());
    // The call refused on the touch device did not use up the one showing per run, so the help
    // still appears after the switch back.
    actions.SetTouchScreen(false);
    actions.ShowZoomHelp();
    EXPECT_TRUE(help->IsActive());
}

TEST_F(MapActionsTest, PanningStartsAtTheBaseStepAndReachesSixTimesIt)
{
    PressCommand(CommandPanLeft);
    // The map moves first, then the cross is shown and the popup closed; the close is sent even
    // though no popup is open.
    EXPECT_EQ(widget.calls, (QStringList{"pan -20 0", "cross", "close 1"}));
    widget.calls.clear();
    // Holding the key speeds panning up with the time since the first press: 6000 later a repeated
    // press moves 120, which is 6 * 20.
    g_now += 6000;
    PressCommand(CommandPanDown, true);
    EXPECT_EQ(widget.calls.front(), QStringLiteral("pan 0 120"));
    // A press that is not a repeat starts a new hold, so the step falls back to 20 although no
    // release was sent.
    PressCommand(CommandPanUp, false);
    // Each pan leaves three calls (pan, cross, close), so the second pan since the clear stands at
    // index 3.
    EXPECT_EQ(widget.calls[3], QStringLiteral("pan 0 -20"));
    // Nothing without a view, or when the popup takes the key.
    widget.calls.clear();
    widget.popup = IMapActionsHost::PopupCallout;
    widget.popupTakesKeys = true;
    PressCommand(CommandPanRight);
    widget.popup = IMapActionsHost::PopupNone;
    widget.view = false;
    PressCommand(CommandPanRight);
    // One check covers both presses, as calls was not cleared between them.
    EXPECT_TRUE(widget.calls.isEmpty());
}

TEST_F(MapActionsTest, AShortActionPressIdentifiesUnderTheCrossAndALongOneOpensTheMenu)
{
    // The spies connect by signature text, which must match the signal's declared parameter types;
    // a mismatch would leave the spy invalid and its count at zero.
    QSignalSpy starts(&actions, SIGNAL(SignalKeyLongPressStart(qreal, qreal)));
    QSignalSpy stops(&actions, SIGNAL(SignalKeyLongPressStop(bool)));
    PressCommand(CommandAction);
    ASSERT_EQ(starts.count(), 1);
    EXPECT_DOUBLE_EQ(starts.at(0).at(0).toReal(), 120.7);
    Release(true); // an auto-repeated release changes nothing
    Release();
    EXPECT_EQ(widget.calls, QStringList{"identify 120 160"});
    EXPECT_EQ(stops.count(), 1);

    widget.calls.clear();
    // Shortened so that the hold runs out while the test waits, without slowing the run.
    actions.ActionKey().SetDelay(20);
    PressCommand(CommandAction);
    // An auto-repeat during the hold must not begin another press; the final count of two starts,
    // one per real press, proves it.
    PressCommand(CommandAction, true);
    // Waiting runs an event loop, without which the hold timer could not fire. The 2000 ms are
    // just an upper limit.
    ASSERT_TRUE(stops.wait(2000));
    EXPECT_EQ(widget.calls, QStringList{"menu 120.7 160.2"});
    // The long press has already opened the menu, so letting go must not identify as well.
    Release();
    EXPECT_EQ(widget.calls.size(), 1);
    EXPECT_EQ(starts.count(), 2);
}

TEST_F(MapActionsTest, SoftKeyContextsWhileAPopupIsOpenOnKeypadDevices)
{
    // The screen's own context, expected back unchanged unless a callout or a point menu replaces
    // it.
    const std::list<std::string> base{"Context:Cartography::CartoViewFrame"};
    EXPECT_EQ(actions.QueryContext(base), base);
    widget.popup = IMapActionsHost::PopupCallout;
    EXPECT_EQ(actions.QueryContext(base), std::list<std::string>{"callout_actions"});
    widget.popup = IMapActionsHost::PopupPointContext;
    EXPECT_EQ(actions.QueryContext(base), std::list<std::string>{"ctx_point_actions"});
    widget.popup = IMapActionsHost::PopupOther;
    EXPECT_EQ(actions.QueryContext(base), base);
    widget.popup = IMapActionsHost::PopupCallout;
    // With touch there are no soft keys to relabel, so the same callout leaves the list alone.
    actions.SetTouchScreen(true);
    EXPECT_EQ(actions.QueryContext(base), base);
}

TEST_F(MapActionsTest, TheButtonsAndTheClearActionFollowingMarkersSelectionAndPopups)
{
    Screen* screen = registry.Add(new Screen);
    actions.CreateRegisterButtons(screen, "Context:Cartography::CartoViewFrame");
    actions.CreateInitButtons(screen, "Context:Cartography::CartoViewFrame");
    QList<System::ISimpleButtonPtr> menu = Buttons("main_menu");
    ASSERT_EQ(menu.size(), 1);
    EXPECT_EQ(menu[0]->Caption(), QStringLiteral("Carto"));
    EXPECT_EQ(menu[0]->OrderKey(), "2");
    EXPECT_EQ(menu[0]->Name(), QStringLiteral("cartography"));
    QList<System::ISimpleButtonPtr> own = Buttons("Context:Cartography::CartoViewFrame");
    ASSERT_EQ(own.size(), 3);
    EXPECT_TRUE(Buttons("carto_context_point").isEmpty()); // no bookmarks, no search

    ASSERT_NE(actions.ClearButton(), nullptr);
    EXPECT_FALSE(actions.ClearButton()->IsEnabled());
    actions.UpdateClearAction();
    EXPECT_FALSE(actions.ClearButton()->IsEnabled());
    // Creating the buttons refreshed nothing; the panels are refreshed when the clear action is
    // updated.
    EXPECT_EQ(widget.refreshes, 1);
    // The popup, the active element and the visible markers are tried one at a time, each
    // withdrawn before the next, so each is shown to enable the button by itself.
    widget.popup = IMapActionsHost::PopupCallout;
    actions.UpdateClearAction();
    EXPECT_TRUE(actions.ClearButton()->IsEnabled());
    widget.popup = IMapActionsHost::PopupNone;
    widget.active = true;
    actions.UpdateClearAction();
    EXPECT_TRUE(actions.ClearButton()->IsEnabled());
    widget.active = false;
    Layer* layer = registry.Add(new Layer(true, 2));
    actions.UpdateClearAction();
    EXPECT_TRUE(actions.ClearButton()->IsEnabled());

    // "Clear markers on map" hides every user layer, and the target cross.
    actions.ClearButton()->Click();
    EXPECT_FALSE(layer->shown);
    // The element is released without a redraw of its own, because one redraw with all sixteen low
    // flags set (65535) follows once everything is gone.
    EXPECT_EQ(widget.calls, (QStringList{"close 1", "release 0", "clear selection", "hide cross", "redraw 65535"}));
    // The layer still reports two markers, but a hidden layer no longer counts.
    actions.UpdateClearAction();
    EXPECT_FALSE(actions.ClearButton()->IsEnabled());

    widget.calls.clear();
    // Found by order key, so the test does not rely on the order in which buttons are listed.
    for (const System::ISimpleButtonPtr& button : own)
        if (button->OrderKey() == "150")
            button->Click(); // "Show all map"
    // The popup closes at once, without animation, before the view jumps.
    EXPECT_EQ(widget.calls, (QStringList{"close 0", "initial view"}));

    // "Map object layers" opens the layers screen.
    class Manager : public testkit::ScreenManagerStub {
    public:
        void SwitchToFrame(System::IScreenFramePtr frame, const System::PropertyList&, int, const QVariant&) override
        {
            switched.push_back(frame);
        }
        std::vector<System::IScreenFramePtr> switched;
    };
    // The manager and the layers screen are registered after the buttons were made, so the click
    // has to look both up at that moment.
    Manager* manager = registry.Add(new Manager);
    auto* layersScreen = registry.Add(new System::ScreenFrame("LayersFrame"));
    for (const System::ISimpleButtonPtr& button : own)
        if (button->OrderKey() == "250") {
            EXPECT_EQ(button->Caption(), QStringLiteral("Map object layers"));
            button->Click();
        }
    ASSERT_EQ(manager->switched.size(), 1u);
    EXPECT_EQ(manager->switched[0].get(), static_cast<System::IScreenFrame*>(layersScreen));
}

TEST_F(MapActionsTest, BookmarkAndNearbySearchUseThePopupsObjectOrAGeocodedCentre)
{
    // The buttons for bookmarks and nearby search are created just when their managers can be
    // found, so these doubles come before CreateInitButtons.
    Bookmarks* bookmarks = registry.Add(new Bookmarks);
    Searches* search = registry.Add(new Searches);
    testkit::FakeGeocoder* geocoder = registry.Add(new testkit::FakeGeocoder);
    testkit::FakeReferencePoint* reference = registry.Add(new testkit::FakeReferencePoint);
    Screen* screen = registry.Add(new Screen);
    actions.CreateInitButtons(screen, "Context:Cartography::CartoViewFrame");
    QList<System::ISimpleButtonPtr> point = Buttons("carto_context_point");
    ASSERT_EQ(point.size(), 2);
    QList<System::ISimpleButtonPtr> own = Buttons("Context:Cartography::CartoViewFrame");
    // CreateRegisterButtons was not called here, so the context holds the nearby search button and
    // none of the three seen in the test above.
    ASSERT_EQ(own.size(), 1);
    EXPECT_EQ(own[0]->Name(), QStringLiteral("refpoint"));
    EXPECT_EQ(own[0]->OrderKey(), "100");

    // The popup has no object yet, so the map centre is geocoded and the result is bookmarked.
    actions.OnAddAndEditBookmark();
    ASSERT_EQ(bookmarks->added.size(), 1u);
    ASSERT_EQ(geocoder->asked.size(), 1u);
    EXPECT_EQ(geocoder->asked[0], (std::array<double, 4>{1500, 2500, 2, 0}));

    widget.popupObject = System::IActiveObjectPtr(new screen_doubles::PlacedObject(3, System::SpatialRect()));
    own[0]->Click();
    EXPECT_EQ(search->opened, 1);
    EXPECT_EQ(reference->data.object, widget.popupObject);
    EXPECT_EQ(reference->data.value, 1100);
    EXPECT_EQ(reference->data.kind, 2);
    // Still one query: the popup's object was used directly and the geocoder was not asked again.
    EXPECT_EQ(geocoder->asked.size(), 1u);
}

} // namespace carto_map_actions_test
