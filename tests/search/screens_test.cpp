// The search screens: the search box's modes, the result list's typing
// delay, history view and no-results row, the search screen's state across
// a switch away and back and its "Show on map" entry, the dialog's layout
// and choice, the result rows and their factory, and "What nearby?" without
// a map.
#include "SearchTestSupport.h"

#include "core/InputDevices.h"
#include "core/Settings.h"
#include "core/SettingsFormat.h"
#include "core/Theme.h"
#include "directory/objects/DirectoryFrames.h"
#include "directory/objects/MapElements.h"
#include "directory/objects/Organization.h"
#include "gui/Basic/GraphicsLineEdit.h"
#include "gui/Basic/ImageManager.h"
#include "gui/Dialogs/ModalDialogs.h"
#include "gui/Primitives/GraphicsAnimationPrimitive.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "search/SearchDialog.h"
#include "search/SearchEditBox.h"
#include "search/SearchFrame.h"
#include "search/SearchJob.h"
#include "search/SearchRows.h"
#include "search/SearchWidgetList.h"
#include "search/WhoIsThere.h"
#include "gui/Dialogs/NotAvailable.h"
#include "testkit/location.h"
#include "testkit/reference_point.h"
#include "testkit/screen_manager_stub.h"
#include "testkit/skin_pack.h"
#include "testkit/skin_theme.h"

#include "System/LocationInterfaces.h"
#include "System/MapInterfaces.h"

#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QSignalSpy>
#include <QTest>
#include <QTextCodec>

using namespace SearchTest;

namespace {

// Turns the event loop for the whole time, whatever happens in it. It is for places without a
// condition to wait for, such as letting the rest of a search's rows arrive after the first; where
// there is a condition, WaitFor() returns sooner.
void Pump(int ms = 50)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Returns as soon as pred holds, so the 20 seconds are a limit and not a cost. The predicate runs
// again for the return value, which lets a change made by the last round of events count; it must
// therefore give the same answer when asked twice.
template <class Pred>
bool WaitFor(Pred pred, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

// Runs switches at once in the screen manager's order, keeps a history of
// saved states and records the dialogs it is asked to show.
class FakeScreens : public testkit::ScreenManagerStub {
    Q_OBJECT
public:
    FakeScreens() : testkit::ScreenManagerStub("FakeScreens", 1) {}
    QGraphicsScene* GetScene() const override { return const_cast<QGraphicsScene*>(&scene); }
    System::IScreenFramePtr GetCurrentFrame() const override { return current; }
    void SwitchToFrame(System::IScreenFramePtr frame, const System::PropertyList& parameters, int,
                       const QVariant&) override
    {
        Switch(frame, parameters, true);
    }
    void ShowPreviousFrame() override
    {
        if (history.empty())
            return;
        // The entry is taken off before the switch, and the switch itself is not recorded. After
        // main, then search, then back, the history is empty and main is current; recording the
        // way back would make a second "back" return to search.
        auto record = history.back();
        history.pop_back();
        Switch(record.first, record.second, false);
    }
    // Dialogs are kept, not shown: a test reads how many there are and what they say, and nothing
    // waits for a click.
    void ShowModalDialog(const System::IModalDialogPtr& dialog) override { dialogs.push_back(dialog); }
    void UpdateStyle(int props) override { refreshes.push_back(props); }

    // The order matters to the screens: the old one is hiding, the new one gets its parameters and
    // is showing, the old one is saved and then hidden, the new one is shown.
    // ComingBackRestoresTheTextWithoutANewSearch relies on the state being saved before the hidden
    // step.
    void Switch(System::IScreenFramePtr frame, const System::PropertyList& parameters, bool record)
    {
        ++switches;
        last = parameters;
        auto context = boost::make_shared<System::SwitchFrameContext>();
        context->next = frame;
        context->previous = current;
        context->parameters = parameters;
        if (QGraphicsWidget* w = frame->GetWidget())
            if (!w->scene())
                scene.addItem(w);
        if (current)
            current->SetState(System::IScreenFrame::StateHiding, context);
        frame->SetParameters(parameters);
        frame->SetState(System::IScreenFrame::StateShowing, context);
        if (current) {
            // On the first switch there is no old screen, so nothing is saved or recorded. Saving
            // runs on the way back too, but the result is then dropped.
            System::PropertyList saved;
            current->SaveState(saved);
            if (record)
                history.push_back({current, saved});
            current->SetState(System::IScreenFrame::StateHidden, context);
        }
        // GetCurrentFrame() gives the old screen until here, so a screen that asks during its
        // showing step still sees the one it replaces; by the shown step it sees itself.
        current = frame;
        frame->SetState(System::IScreenFrame::StateShown, context);
    }

    QGraphicsScene scene;
    System::IScreenFramePtr current;
    std::vector<std::pair<System::IScreenFramePtr, System::PropertyList>> history;
    std::vector<System::IModalDialogPtr> dialogs;
    std::vector<int> refreshes;
    System::PropertyList last;
    int switches = 0;
};

// A screen with a chosen search-box mode.
class PlainScreen : public System::ScreenFrame {
    Q_OBJECT
public:
    // The search box reads the mode from entry 4 of the screen's options; the tests pass 1, 2 or
    // 3. FakeScreens does not tell the box about a switch, so a test that needs the mode applied
    // calls UpdateForScreen() itself.
    PlainScreen(const std::string& name, int mode) : System::ScreenFrame(name), mode_(mode) {}
    System::ScreenOptions GetScreenOptions() const override
    {
        System::ScreenOptions o;
        o[4] = mode_;
        return o;
    }
    QGraphicsWidget* GetWidget() override
    {
        // Made on the first call and the same afterwards, so that Switch() finds it in the scene
        // when the screen comes back. The base method is named in full because the plain name
        // would call this one again.
        if (!ScreenFrame::GetWidget())
            SetWidget(new QGraphicsTarnWidget);
        return ScreenFrame::GetWidget();
    }

private:
    int mode_;
};

// The organisation list screen as far as the search uses it.
class FakeOrganizationList : public System::NVComponentBase, public Directory::IOrganizationListFrame {
    Q_OBJECT
public:
    FakeOrganizationList() : System::NVComponentBase("FakeOrganizationList") {}
    void Initialize() override
    {
        RegisterComponent();
        // Registering the interface is what lets the search find this object when it looks for the
        // organisation list; without it ShowOnMap() and ShowFilials() would not arrive here.
        RegisterInterface<Directory::IOrganizationListFrame>(this);
    }
    void Activate() override {}
    void ShowFilials(const QString&, const QList<int>& ids, int, int, bool) override { filials = ids; }
    void ShowOrganizations(const QString&, const QList<int>&, int, int, bool) override {}
    void ShowOnMap(const QList<int>& ids) override { onMap = ids; }
    QList<int> filials;
    QList<int> onMap;
};

// An object of a class of its own.
class PlainObject : public System::ActiveObject<System::IActiveObject> {
public:
    // The name is turned into a class id at construction. "test:plain" is the class
    // StubPanelFactory serves, and the caption, such as "plain 9" for id 9, is what
    // NearbyRowFollowsTheReferencePoint looks for in the row.
    PlainObject(const char* className, int id) : type_(System::ClassRegistry::GetClassId(className)), id_(id) {}
    System::ActiveObjectType Type() const override { return type_; }
    System::ActiveObjectId Id() const override { return id_; }
    QString Kind() const override { return QString(); }
    QString Caption() const override { return QStringLiteral("plain %1").arg(id_); }

private:
    System::ActiveObjectType type_;
    System::ActiveObjectId id_;
};

// The search-result panel a module would make for its objects.
class StubSearchPanel : public QGraphicsTarnWidget, public Search::IGraphicsSearchPanel {
    Q_OBJECT
public:
    System::IActiveObjectPtr GetActiveObject() const override { return object; }
    void SetActiveObject(const System::IActiveObjectPtr& o) override { object = o; }
    QGraphicsWidget* GetWidget() override { return this; }
    // Counts the calls besides keeping the value, because the match may be null: the counter tells
    // "called with null" from "not called".
    void SetSearchMatch(const System::IActiveObjectPtr& m) override
    {
        match = m;
        ++matches;
    }
    bool CanActivate() override { return canActivate; }
    bool CanShowOnMap() override { return canShowOnMap; }
    QSizeF SizeForWidth(int width) override { return QSizeF(width, 30); }

    System::IActiveObjectPtr object;
    System::IActiveObjectPtr match;
    int matches = 0;
    bool canActivate = true;
    bool canShowOnMap = true;
};

class StubPanelFactory : public GraphicsActiveObjectFactoryBase {
    Q_OBJECT
public:
    StubPanelFactory() : GraphicsActiveObjectFactoryBase("StubPanelFactory") {}
    // Copied into a panel when it is made, so a change here does not reach panels already made or
    // waiting in the pool.
    bool canShowOnMap = true;

protected:
    void GetServedKinds(ServedKinds& kinds) override
    {
        kinds.push_back({PanelFamily::SearchPanel(), int(System::ClassRegistry::GetClassId("test:plain"))});
    }
    IGraphicsActiveObject* CreatePanel(const IGraphicsActiveObject::ClassId&, const System::IActiveObjectPtr& o) override
    {
        StubSearchPanel* panel = new StubSearchPanel;
        panel->canShowOnMap = canShowOnMap;
        panel->SetActiveObject(o);
        return panel;
    }
};

// The reference point, the position, the geocoder, the dialog that waits
// for a position and the map screen, as far as the search uses them.

using testkit::FakeGeocoder;
using testkit::FakeLocationDialog;
using testkit::FakeLocationService;

// Being registered as ICartoView is what counts here: WhatNearbyWithNothingAroundSaysSo adds this
// map and its job runs to the end, while WhatNearbyWithoutAMapClosesTheDialogWithAMessage leaves
// it out.
class FakeMap : public System::NVComponentBase, public Cartography::ICartoView {
    Q_OBJECT
public:
    FakeMap() : System::NVComponentBase("FakeMap") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Cartography::ICartoView>(this);
    }
    void Activate() override {}
    void Redraw(int) override {}
    bool EnsureMapWidget() override { return true; }
};

// The determine-location dialog's side of a custom action.
class FinishSink : public QObject {
    Q_OBJECT
public:
    QList<int> ids;
public Q_SLOTS:
    void OnActionFinished(int id) { ids.append(id); }
};

Search::SearchResultPtr ResultAround(const System::IActiveObjectPtr& object, const QString& text = QStringLiteral("t"))
{
    return Search::SearchResultPtr(new Search::SearchResult(text, object, Search::MakeRawRecord(0)));
}

// Puts the real search box, search screen and row factory on a fake screen manager and a fake
// organisation list. No switch has happened when a test starts, so the first one has no old screen
// to hide, save or record.
class ScreensTest : public SearchFixture {
protected:
    void SetUp() override
    {
        SearchFixture::SetUp();
        screens_ = Add(new FakeScreens());
        box_ = Add(new Search::SearchEditBox());
        frame_ = Add(new Search::SearchFrame());
        Add(new Search::GraphicsActiveObjectFactory());
        lists_ = Add(new FakeOrganizationList());
        // Switch() adds the widgets of screens, and the box is not a screen, so it goes into the
        // scene by hand. Its size is fixed here because the layout checks compare the button with
        // the panel's width.
        screens_->scene.addItem(box_->Widget());
        box_->Widget()->resize(240, 30);
    }
    void TearDown() override
    {
        // The fake screen manager holds shared pointers to screens and dialogs; they are let go
        // while it still exists and before the base fixture takes the components down.
        screens_->current.reset();
        screens_->history.clear();
        screens_->dialogs.clear();
        SearchFixture::TearDown();
    }
    System::IScreenFramePtr SearchScreen() { return System::NVComponentBase::Resolve<System::IScreenFrame>("search_frame"); }
    Search::SearchWidgetList* List() { return dynamic_cast<Search::SearchWidgetList*>(frame_->List()); }

    FakeScreens* screens_ = nullptr;
    Search::SearchEditBox* box_ = nullptr;
    Search::SearchFrame* frame_ = nullptr;
    FakeOrganizationList* lists_ = nullptr;
};

} // namespace

TEST_F(ScreensTest, SearchBoxFollowsTheScreensModeWithAKeyboard)
{
    ASSERT_TRUE(Core::InputDevices::HasKeyboard());
    ASSERT_TRUE(SearchScreen());
    EXPECT_TRUE(System::NVComponentBase::ResolveList<System::ISimpleButton>("search_frame").empty());
    Search::SearchEditBoxPanel* panel = box_->Panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->Field()->LineEdit(), nullptr);
    struct Case {
        int mode;
        int fieldMode;
        Search::RubricsSwitchButton::State state;
    };
    // Mode 2 shows the field and the rubrics button, mode 1 hides the field and shows the search
    // button, mode 3 shows neither. Mode 2 comes twice to check that the box finds its way back
    // from the hidden state.
    const Case cases[] = {
        {2, 1, Search::RubricsSwitchButton::StateRubrics},
        {1, 0, Search::RubricsSwitchButton::StateSearch},
        {3, 0, Search::RubricsSwitchButton::StateNone},
        {2, 1, Search::RubricsSwitchButton::StateRubrics},
    };
    for (const Case& c : cases) {
        auto screen = boost::make_shared<PlainScreen>("plain", c.mode);
        box_->UpdateForScreen(screen);
        EXPECT_EQ(panel->Field()->Mode(), c.fieldMode) << c.mode;
        EXPECT_EQ(panel->Field()->isVisible(), c.fieldMode == 1) << c.mode;
        EXPECT_EQ(panel->SwitchButton()->GetState(), c.state) << c.mode;
        EXPECT_EQ(panel->SwitchButton()->isVisible(), c.state != Search::RubricsSwitchButton::StateNone) << c.mode;
        EXPECT_EQ(box_->IsFieldShown(), c.fieldMode == 1);
    }
    // On the search screen typing hides the rubrics button, emptying shows it.
    box_->SetText(QStringLiteral("a"));
    EXPECT_EQ(panel->SwitchButton()->GetState(), Search::RubricsSwitchButton::StateNone);
    box_->SetText(QString());
    EXPECT_EQ(panel->SwitchButton()->GetState(), Search::RubricsSwitchButton::StateRubrics);
    EXPECT_TRUE(panel->SwitchButton()->RubricsButton()->isVisible());
    EXPECT_FALSE(panel->SwitchButton()->SearchButton()->isVisible());
    // The button sits at the right end of the field, centred vertically.
    const QRectF b = panel->SwitchButton()->geometry();
    EXPECT_DOUBLE_EQ(b.right(), panel->size().width() - panel->Margins().right());
    // It is as wide as its picture asks, not the whole field.
    EXPECT_LT(b.width(), panel->size().width() / 2);
    EXPECT_EQ(box_->InputRect(), panel->geometry());
}

TEST(SearchBoxWithoutPanel, AnswersEmpty)
{
    // A box that was not added to the fixture has no panel. Its questions must then have an empty
    // answer and its setters do nothing, instead of following a null pointer.
    Search::SearchEditBox box;
    EXPECT_TRUE(box.InputRect().isNull());
    EXPECT_TRUE(box.Text().isEmpty());
    EXPECT_FALSE(box.IsFieldShown());
    box.SetText(QStringLiteral("x")); // nothing to set
    box.Clear();
}

TEST_F(ScreensTest, SearchButtonAndFocusOpenTheSearchScreenOnce)
{
    auto other = boost::make_shared<PlainScreen>("other", 1);
    // Set directly and not by a switch, so the counter is still 0 and the one switch counted below
    // is the box's own.
    screens_->current = other;
    box_->Panel()->OnShowSearchFrame();
    ASSERT_EQ(screens_->switches, 1);
    EXPECT_EQ(screens_->current->GetFrameId(), frame_->GetId());
    EXPECT_TRUE(screens_->last.GetOr<bool>("focus_searchbox", false));
    // Focusing the field on the search screen itself switches nothing.
    box_->OnFocused();
    box_->Panel()->OnShowSearchFrame();
    EXPECT_EQ(screens_->switches, 1);
}

TEST_F(ScreensTest, TypingWaitsTheDelayAndAnEmptyTextShowsTheHistory)
{
    OpenDemo();
    manager_->AddToHistory(QStringLiteral("b"));
    manager_->AddToHistory(QStringLiteral("a"));
    screens_->SwitchToFrame(SearchScreen(), System::PropertyList(), 1, QVariant());
    Search::SearchWidgetList* list = List();
    ASSERT_NE(list, nullptr);
    // Entering with no text shows the history view: the phrases, newest first.
    EXPECT_TRUE(list->HistoryShown());
    ASSERT_EQ(list->Count(), 2);
    auto* first = qobject_cast<Search::HistoryButton*>(list->ItemAt(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Phrase(), QStringLiteral("a"));
    list->ForceLayout(true);
    EXPECT_EQ(qobject_cast<QGraphicsTarnWidget*>(list->ItemAt(0))->ModeWord(), 1);
    EXPECT_EQ(qobject_cast<QGraphicsTarnWidget*>(list->ItemAt(1))->ModeWord(), 2);

    // The delay shrinks as the text grows: 3000 ms for one letter, 1500 for two. A change of the
    // text sets the interval again, and an empty text stops the timer, since there is nothing to
    // search for.
    box_->SetText(QStringLiteral("к"));
    EXPECT_TRUE(list->Timer()->isActive());
    EXPECT_EQ(list->Timer()->interval(), 3000);
    box_->SetText(QStringLiteral("ко"));
    EXPECT_EQ(list->Timer()->interval(), 1500);
    box_->SetText(QString());
    EXPECT_FALSE(list->Timer()->isActive());
    EXPECT_TRUE(list->HistoryShown());
    EXPECT_EQ(list->Count(), 2);
}

TEST_F(ScreensTest, EnterSearchesAtOnceAndRowsShowTheResultsTargets)
{
    OpenDemo();
    screens_->SwitchToFrame(SearchScreen(), System::PropertyList(), 1, QVariant());
    Search::SearchWidgetList* list = List();
    // The spy finds the signal by its text, so the argument type has to be written just as in the
    // declaration. It is set up before the search starts, so that no emission is missed.
    QSignalSpy results(list, SIGNAL(SignalNewSearchResults(Search::SearchRawResultList)));
    box_->OnEnterPressed(QStringLiteral("колесо"));
    EXPECT_TRUE(list->SearchingBox()->isVisible());
    ASSERT_TRUE(WaitFor([&] { return list->RowsAdded() > 0; }));
    Pump();
    EXPECT_FALSE(list->SearchingBox()->isVisible());
    EXPECT_GE(results.count(), 1);
    auto* row = qobject_cast<Search::ActiveObjectButtonSearch*>(list->ItemAt(0));
    ASSERT_NE(row, nullptr);
    // The row answers the result; it shows the result's target.
    auto result = boost::dynamic_pointer_cast<Search::SearchResult>(row->GetActiveObject());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Text(), QStringLiteral("колесо"));
    EXPECT_EQ(row->Result(), result);
    // The same text again is not searched twice, also not with spaces around.
    const int id = list->AsyncList().SearchId();
    list->Search(QStringLiteral("  колесо "));
    EXPECT_EQ(list->AsyncList().SearchId(), id);
}

TEST_F(ScreensTest, NoResultsRowShowsTheTypedTextAsPlainText)
{
    OpenDemo();
    screens_->SwitchToFrame(SearchScreen(), System::PropertyList(), 1, QVariant());
    Search::SearchWidgetList* list = List();
    // A text with markup that matches nothing. The spaces around it are dropped in the message,
    // while the tags must come out as typed and not turn the word bold.
    list->Search(QStringLiteral("  <b>zzqqxx</b> "));
    // Both conditions are needed: the list may hold rows while the search still runs, and whether
    // there are no results is known at its end.
    ASSERT_TRUE(WaitFor([&] { return list->Count() > 0 && !list->SearchingBox()->isVisible(); }));
    auto* text = qobject_cast<GraphicsTextPrimitive*>(list->ItemAt(list->Count() - 1));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->objectName(), QStringLiteral("NoResultsText"));
    EXPECT_EQ(text->Text(), QStringLiteral("Not match any documents to the phrase \"<b>zzqqxx</b>\""));
    EXPECT_EQ(text->ModeWord(), 3);
}

TEST_F(ScreensTest, ComingBackRestoresTheTextWithoutANewSearch)
{
    OpenDemo();
    screens_->SwitchToFrame(SearchScreen(), System::PropertyList(), 1, QVariant());
    Search::SearchWidgetList* list = List();
    box_->OnEnterPressed(QStringLiteral("колесо"));
    ASSERT_TRUE(WaitFor([&] { return list->RowsAdded() > 0; }));
    Pump();
    const int rows = list->Count();
    const int id = list->AsyncList().SearchId();
    // The box gets the text that the screen is to save. Setting it counts as typing and starts the
    // timer, which is stopped again: a timer found running after the return would then come from
    // the return itself.
    box_->SetText(QStringLiteral("колесо"));
    list->Timer()->stop();

    screens_->SwitchToFrame(boost::make_shared<PlainScreen>("other", 3), System::PropertyList(), 1, QVariant());
    EXPECT_TRUE(box_->Text().isEmpty());
    // The newest history entry is the search screen's saved state. ShowPreviousFrame() hands it
    // back as parameters, and the text returns from there.
    ASSERT_EQ(screens_->history.back().second.GetOr<QString>("search_string", QString()), QStringLiteral("колесо"));
    screens_->ShowPreviousFrame();
    EXPECT_EQ(box_->Text(), QStringLiteral("колесо"));
    EXPECT_FALSE(list->Timer()->isActive());
    EXPECT_EQ(list->AsyncList().SearchId(), id);
    EXPECT_EQ(list->Count(), rows);
}

TEST_F(ScreensTest, ShowOnMapFollowsTheFoundOrganisationsAndBranches)
{
    screens_->SwitchToFrame(SearchScreen(), System::PropertyList(), 1, QVariant());
    System::SimpleButton* button = frame_->ShowOnMapButton();
    ASSERT_NE(button, nullptr);
    const int org = System::ClassRegistry::GetClassId("inf:org");
    const int fil = System::ClassRegistry::GetClassId("inf:fil");
    const int rub = System::ClassRegistry::GetClassId("inf:rub3");
    const int street = System::ClassRegistry::GetClassId("inf:street");
    struct Case {
        QList<QPair<int, int>> hits;
        bool grouped;
        bool enabled;
    };
    // The hits are pairs of class id and object id. One organisation or branch is enough, also
    // behind a rubric; a rubric and a street alone are not. In a grouped list the button stays
    // disabled for the same organisation that enables it in the next case.
    const Case cases[] = {
        {{{rub, 1}, {street, 2}}, false, false},
        {{{rub, 1}, {fil, 5}}, false, true},
        {{{org, 1}}, true, false},
        {{{org, 1}}, false, true},
        {{}, false, false},
    };
    for (const Case& c : cases) {
        Search::SearchRawResultList list;
        list.hits = c.hits;
        list.grouped = c.grouped;
        frame_->OnNewSearchResults(list);
        EXPECT_EQ(button->IsEnabled(), c.enabled);
    }
    EXPECT_FALSE(screens_->refreshes.empty());
}

TEST_F(ScreensTest, ShowOnMapSendsTheBranchesOfOrganisationsInResultOrder)
{
    OpenDemo();
    // Two organisations with their branch rows, then one branch of its own.
    const auto& fil = Demo().data.fil;
    std::map<int, std::vector<int>> branches;
    // A branch's id is its index in the table plus 1, so the entry at index 2 is the branch with
    // id 3. The map keeps the organisations in rising order of id, so orgs[0] is smaller than
    // orgs[1].
    for (size_t i = 0; i < fil.size(); ++i)
        branches[int(fil[i].org)].push_back(int(i + 1));
    std::vector<int> orgs;
    for (const auto& entry : branches)
        if (entry.second.size() >= 2)
            orgs.push_back(entry.first);
    ASSERT_GE(orgs.size(), 2u);
    const int orgClass = System::ClassRegistry::GetClassId("inf:org");
    Search::SearchRawResultList list;
    // The organisation with the higher id comes first, so a list sorted by id would fail the
    // check. The rubric adds nothing, branch 3 stands for itself, and an organisation gives its
    // branches in rising order of id.
    list.hits = {{orgClass, orgs[1]}, {System::ClassRegistry::GetClassId("inf:rub3"), 1},
                 {System::ClassRegistry::GetClassId("inf:fil"), 3}, {orgClass, orgs[0]}};
    frame_->OnNewSearchResults(list);
    frame_->OnShowOnMap();
    QList<int> expected;
    for (int id : branches[orgs[1]])
        expected.append(id);
    expected.append(3);
    for (int id : branches[orgs[0]])
        expected.append(id);
    EXPECT_EQ(lists_->onMap, expected);
}

TEST_F(ScreensTest, DialogLayoutAndChoice)
{
    Search::SearchDialog dialog;
    Search::SearchDialogWidget* widget = dialog.Widget();
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(dialog.Caption(), QStringLiteral("Find something"));
    EXPECT_EQ(dialog.ButtonText(System::IModalDialog::LeftButton), ModalDialogBase::CancelText());
    EXPECT_TRUE(widget->List()->Count() == 0);
    // With a margin of 10 and a field 30 high, a size of 300 x 400 gives a width of 300 - 2 * 10 =
    // 280; the list starts at 10 + 30 + 10 = 50 and is 400 - 50 - 10 = 340 high.
    widget->resize(300, 400);
    EXPECT_EQ(widget->LineEdit()->geometry(), QRectF(10, 10, 280, 30));
    EXPECT_EQ(widget->List()->geometry(), QRectF(10, 50, 280, 340));

    // The dialog closes first, then reports the result's target.
    std::vector<std::string> order;
    System::IActiveObjectPtr chosen;
    QObject::connect(&dialog, &ModalDialogBase::SignalWantClose, [&] { order.push_back("close"); });
    QObject::connect(&dialog, &Search::SearchDialog::SignalSelectActiveObject, [&](System::IActiveObjectPtr o) {
        order.push_back("select");
        chosen = o;
    });
    System::IActiveObjectPtr plain(new PlainObject("test:plain", 7));
    widget->List()->OnRowChosen(ResultAround(plain));
    EXPECT_EQ(chosen, plain);
    EXPECT_EQ(order, (std::vector<std::string>{"close", "select"}));
    dialog.OnSelectActiveObjectPrivate(plain);
    EXPECT_EQ(chosen, plain);
}

TEST_F(ScreensTest, RowsAskTheInnerPanelAboutTheirSecondaryButton)
{
    StubPanelFactory* panels = Add(new StubPanelFactory());
    System::NVComponentBase::Resolve<IGraphicsActiveObjectFactory>();
    for (bool can : {true, false}) {
        panels->canShowOnMap = can;
        // Empties the pool, so the next panel is made anew and takes the changed flag; a panel
        // kept from the first round would still answer true.
        panels->TrimPool(0);
        System::IActiveObjectPtr plain(new PlainObject("test:plain", can ? 1 : 2));
        Search::SearchResultPtr result = ResultAround(plain);
        IGraphicsActiveObject* made = GraphicsActiveObjectFactoryBase::CreateGraphicsObject(
            Search::GraphicsActiveObjectFactory::SearchButtonClassId(), result, false);
        auto* row = dynamic_cast<Search::ActiveObjectButtonSearch*>(made);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->GetActiveObject(), result);
        auto* inner = dynamic_cast<StubSearchPanel*>(row->ListPanel());
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(inner->object, plain);
        // The inner panel is told about the match even when there is none: at least one call, with
        // a null match.
        EXPECT_GE(inner->matches, 1);
        EXPECT_FALSE(inner->match);
        EXPECT_EQ(row->Secondary()->isVisible(), can);
        EXPECT_EQ(row->CanShowOnMap(), can);
        // The row goes back to its factory here, so row and inner must not be used after this
        // line.
        IGraphicsActiveObject::ReleaseToFactory(row, true);
    }
    // The default row kind gives the search button too; another object none.
    IGraphicsActiveObject* row = GraphicsActiveObjectFactoryBase::CreateGraphicsObject(
        PanelFamily::Row(), ResultAround(System::IActiveObjectPtr(new PlainObject("test:plain", 3))), true);
    EXPECT_NE(dynamic_cast<Search::ActiveObjectButtonSearch*>(row), nullptr);
    if (row)
        IGraphicsActiveObject::ReleaseToFactory(row, true);
    // The button takes search results: a bare object is not wrapped for it but refused, and both
    // getters stay null.
    Search::ActiveObjectButtonSearch button;
    button.SetActiveObject(System::IActiveObjectPtr(new PlainObject("test:plain", 4)));
    EXPECT_FALSE(button.GetActiveObject());
    EXPECT_FALSE(button.Result());
}

TEST_F(ScreensTest, ListIgnoresResultsWithoutObjectAndFilteredClasses)
{
    // The first result has no object behind it; the second has one, but its class is not in the
    // set of accepted classes. The list is built on the stack, apart from the search screen's, so
    // its counters start at 0.
    std::set<int> only{int(System::ClassRegistry::GetClassId("inf:rub3"))};
    Search::SearchWidgetList list(only);
    // No factory makes "test:none" objects: no row.
    list.OnNewObject(Search::SearchResultPtr(
        new Search::SearchResult(QStringLiteral("x"), System::ClassRegistry::GetClassId("test:none"), 1,
                                 Search::MakeRawRecord(0))));
    list.OnNewObject(ResultAround(System::IActiveObjectPtr(new PlainObject("test:plain", 1))));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.RowsAdded(), 0);
}

TEST_F(ScreensTest, WhatNearbyWithoutAMapClosesTheDialogWithAMessage)
{
    // No map is registered, so the action cannot search. It still has to finish, with id -1, or
    // the dialog that started it would stay open.
    Search::WhoIsThere* who = Add(new Search::WhoIsThere());
    Search::RangeFilter action(who);
    EXPECT_EQ(action.GetText(), QStringLiteral("Search"));
    FinishSink sink;
    action.Start(&sink, SLOT(OnActionFinished(int)));
    Pump(100);
    EXPECT_EQ(sink.ids, QList<int>{-1});
    ASSERT_EQ(screens_->dialogs.size(), 1u);
    auto* box = dynamic_cast<GlassDlg*>(screens_->dialogs.front().get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Caption(), QStringLiteral("What nearby?"));
    // The answer for the ignored id opens nothing.
    who->OnDetermineLocation(true, -1);
    EXPECT_TRUE(lists_->filials.isEmpty());
    EXPECT_EQ(screens_->dialogs.size(), 1u);
}

TEST_F(ScreensTest, NearbyRowFollowsTheReferencePoint)
{
    System::IActiveObjectPtr place(new PlainObject("test:plain", 9));
    struct Case {
        int kind;
        bool service;
        QStringList texts; // empty: no nearby row
    };
    // Kind 2 names an object in its own text, kind 1 is the user's position. Kind 0 has no point,
    // and the row then depends on a location service: without one there is no row, with one the
    // text is that for the user's position.
    const Case cases[] = {
        {2, false, {QStringLiteral("Search near"), QStringLiteral("plain 9")}},
        {1, false, {QStringLiteral("Search near me")}},
        {0, false, {}},
        {0, true, {QStringLiteral("Search near me")}},
    };
    for (const Case& c : cases) {
        // Holds the service for one round of the loop. Declared before the list, it is let go
        // after it, so the service is there for the list's whole life.
        std::vector<System::ComponentHolderPtr> extra;
        if (c.service)
            extra.push_back(System::NVComponentBase::Register(new FakeLocationService()));
        Search::SearchWidgetList list{std::set<int>()};
        list.SetReferencePoint({c.kind == 2 ? place : System::IActiveObjectPtr(), 0, c.kind});
        list.ShowHistory();
        EXPECT_TRUE(list.HistoryShown());
        if (c.texts.isEmpty()) {
            EXPECT_EQ(list.Count(), 0) << c.kind;
            continue;
        }
        ASSERT_EQ(list.Count(), 1) << c.kind;
        auto* row = qobject_cast<GraphicsPanelPrimitive*>(list.ItemAt(0));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->objectName(), QStringLiteral("SearchWidgetList-SearchNearMe"));
        QStringList texts;
        for (int i = 0; i < row->Count(); ++i)
            if (auto* t = qobject_cast<GraphicsTextPrimitive*>(row->ItemAt(i)))
                texts << t->Text().trimmed();
        EXPECT_EQ(texts, c.texts) << c.kind;
    }
}

TEST_F(ScreensTest, SearchNearMeTakesPositionsUpToTheAccuracyLimit)
{
    testkit::FakeReferencePoint* point = Add(new testkit::FakeReferencePoint());
    FakeLocationService* location = Add(new FakeLocationService());
    FakeGeocoder* geocoder = Add(new FakeGeocoder());
    FakeLocationDialog* dialog = Add(new FakeLocationDialog());
    // The two values lie on either side of the limit: exactly 2000 is still taken, 2000.5 leaves
    // the reference point unset. The same 2000 is handed to the dialog as the accuracy to wait
    // for, with 30 as the waiting time.
    for (double accuracy : {2000.0, 2000.5}) {
        // Reset, or the point set in the first round would hide that the second sets none.
        point->data = {};
        location->SetAccuracy(accuracy, 55.75, 37.62);
        Search::SearchWidgetList list{std::set<int>()};
        list.OnSearchNearMe();
        ASSERT_TRUE(dialog->IsOpen());
        EXPECT_EQ(dialog->lastAccuracy, 2000);
        EXPECT_EQ(dialog->lastWait, 30);
        list.OnSearchNearMe(); // already open: nothing more
        dialog->Close(true, 0);
        if (accuracy <= 2000) {
            EXPECT_EQ(point->data.kind, 1);
            EXPECT_EQ(point->data.value, 150000);
            ASSERT_FALSE(geocoder->asked.empty());
            // The geocoder gets the two coordinates in the opposite order from SetAccuracy():
            // 37.62 first, then 55.75.
            EXPECT_DOUBLE_EQ(geocoder->asked.back()[0], 37.62);
            EXPECT_DOUBLE_EQ(geocoder->asked.back()[1], 55.75);
            EXPECT_TRUE(list.HistoryShown());
        } else {
            EXPECT_EQ(point->data.kind, 0);
        }
    }
    EXPECT_EQ(dialog->opens, 2);
}

namespace {

// The branch card as far as the directory opens it.
class FakeCardScreen : public PlainScreen, public Directory::IOrganizationFilialFrame {
    Q_OBJECT
public:
    FakeCardScreen() : PlainScreen("FakeCardScreen", 1) {}
    void Initialize() override
    {
        PlainScreen::Initialize();
        RegisterInterface<Directory::IOrganizationFilialFrame>(this);
    }
};

} // namespace

TEST_F(ScreensTest, AnOrganisationFoundByAnAddressStandsForItsBranchThere)
{
    OpenDemo();
    Add(new FakeCardScreen());
    for (const QString& text : {QStringLiteral("Лермонтова"), QStringLiteral("Лермонтва")}) {
        Search::SearchRequest request;
        // The request is run by a direct call, with a cancel flag that stays false, so its results
        // can be read as soon as the call returns.
        System::JobCancelFlag flag{false};
        Search::RunSearchRequest(1, flag, text, Search::SearchProperties(), request);
        ASSERT_TRUE(request.succeeded);
        Search::SearchResultPtr smile;
        for (const Search::SearchResultPtr& result : request.results)
            if (result->Caption() == QStringLiteral("ЗАО «Улыбка»"))
                smile = result;
        ASSERT_TRUE(smile) << Utf8(text);
        // The row shows the branch on the street searched for, not the
        // organisation's first branch.
        auto branch = boost::dynamic_pointer_cast<Directory::OrganizationFilial>(smile->GetTarget());
        ASSERT_TRUE(branch) << Utf8(text);
        EXPECT_EQ(Utf8(branch->Description()), "улица Лермонтова, 5") << Utf8(text);
        EXPECT_EQ(smile->Target()->Type(), Directory::OrganizationFilial::StaticType());
        // Opening the row opens that branch's card.
        smile->Activate();
        // Opening the row ends in a switch, whose parameters the fake screen manager keeps in
        // last. The card screen added above gives that switch somewhere to go.
        ASSERT_TRUE(screens_->last.Has<int>("filial_id")) << Utf8(text);
        EXPECT_EQ(screens_->last.Get<int>("filial_id"), branch->Id()) << Utf8(text);
        // Every organisation in the list stands for a branch on that street.
        for (const Search::SearchResultPtr& result : request.results) {
            if (auto other = boost::dynamic_pointer_cast<Directory::OrganizationFilial>(result->GetTarget())) {
                EXPECT_TRUE(other->Description().contains(QStringLiteral("Лермонтова")))
                    << Utf8(result->Caption()) << " " << Utf8(other->Description());
            }
        }
    }
}

TEST_F(ScreensTest, WhatNearbyWithoutAPositionSourceSaysItIsNotAvailable)
{
    Search::WhoIsThere* who = Add(new Search::WhoIsThere());
    // No determine-location dialog: no source of the user's position.
    who->OnWhoIsThere();
    ASSERT_EQ(screens_->dialogs.size(), 1u);
    auto* box = dynamic_cast<GlassDlg*>(screens_->dialogs.front().get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Caption(), QStringLiteral("What nearby?"));
    EXPECT_EQ(box->Widget()->TextPrimitive()->Text(), System::NotAvailableText());
    EXPECT_EQ(box->ButtonText(System::IModalDialog::LeftButton), ModalDialogBase::BackText());
    EXPECT_TRUE(lists_->filials.isEmpty());
}

TEST_F(ScreensTest, WhatNearbyWithNothingAroundSaysSo)
{
    Search::WhoIsThere* who = Add(new Search::WhoIsThere());
    FakeLocationDialog* dialog = Add(new FakeLocationDialog());
    Add(new FakeMap());
    // No geocoder or proximity filter: the job ends with an empty list.
    who->OnWhoIsThere();
    ASSERT_TRUE(dialog->IsOpen());
    EXPECT_EQ(dialog->lastAccuracy, 2000);
    EXPECT_EQ(dialog->lastWait, 30);
    ASSERT_TRUE(dialog->action);
    who->OnWhoIsThere(); // the dialog is open: nothing new
    EXPECT_EQ(dialog->opens, 1);
    // The test plays the dialog's part: it starts the action the dialog was given and passes the
    // dialog as receiver, so the finish reaches OnActionFinished() and closes it.
    dialog->action->Start(dialog, SLOT(OnActionFinished(int)));
    ASSERT_TRUE(WaitFor([&] { return !dialog->IsOpen(); }));
    ASSERT_EQ(screens_->dialogs.size(), 1u);
    auto* box = dynamic_cast<GlassDlg*>(screens_->dialogs.front().get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Widget()->TextPrimitive()->Text(), QStringLiteral("No organizations nearby found."));
    EXPECT_EQ(box->ButtonText(System::IModalDialog::LeftButton), ModalDialogBase::BackText());
    EXPECT_TRUE(lists_->filials.isEmpty());
}

TEST_F(ScreensTest, StateValuesOfAnotherTypeCountAsAbsent)
{
    OpenDemo();
    System::PropertyList parameters;
    // These values have a type other than the one their key is read with, such as a number for the
    // text. They count as missing, so the screen opens as it does without parameters: history
    // view, no forced list.
    parameters.Set<QString>("force_search_list", QStringLiteral("not a list"));
    parameters.Set<int>("search_string", 5);
    parameters.Set<QString>("refpoint", QStringLiteral("x"));
    parameters.Set<QString>("focus_searchbox", QStringLiteral("yes"));
    screens_->SwitchToFrame(SearchScreen(), parameters, 1, QVariant());
    EXPECT_TRUE(List()->HistoryShown());
    EXPECT_FALSE(List()->ForcedShown());
}

TEST_F(ScreensTest, WithoutAKeyboardTheSearchEntryIsOfferedAndTheSwitchNeverShows)
{
    // Resets the detection at the end of the test, also when an ASSERT leaves it early, so that
    // the answer found here does not stay for the tests that follow.
    struct KeyboardBack {
        ~KeyboardBack() { Core::InputDevices::ResetForTests(); }
    } back;
    // The changed setting takes effect when detection runs again, hence the reset after it. Both
    // come before the test resolves the search screen and asks for its button entry, which is
    // offered when there is no keyboard.
    Core::Settings::GetSettingEntry(QStringLiteral("InputDevices"), Core::ISettings::EntrySystem)
        ->SetValue(QStringLiteral("Keyboard"), 2);
    Core::InputDevices::ResetForTests();
    ASSERT_FALSE(Core::InputDevices::HasKeyboard());
    ASSERT_TRUE(SearchScreen());
    const auto entries = System::NVComponentBase::ResolveList<System::ISimpleButton>("search_frame");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front()->Caption(), QStringLiteral("Search [1]"));
    EXPECT_EQ(entries.front()->ShortCaption(), QStringLiteral("SEARCH"));
    for (int mode : {2, 1}) {
        box_->UpdateForScreen(boost::make_shared<PlainScreen>("plain", mode));
        EXPECT_EQ(box_->Panel()->SwitchButton()->GetState(), Search::RubricsSwitchButton::StateNone);
        EXPECT_FALSE(box_->Panel()->SwitchButton()->isVisible());
    }
    // The entry opens the search screen with the focus in the box.
    entries.front()->Click();
    EXPECT_EQ(screens_->current->GetFrameId(), frame_->GetId());
    EXPECT_TRUE(screens_->last.GetOr<bool>("focus_searchbox", false));
}

TEST_F(ScreensTest, OpeningTheSearchWithATextSwitchesOnlyFromAnotherScreen)
{
    OpenDemo();
    auto other = boost::make_shared<PlainScreen>("other", 3);
    screens_->SwitchToFrame(other, System::PropertyList(), 1, QVariant());
    // From another screen: a switch with both keys, the forced list also when empty.
    manager_->ShowSearch(QStringLiteral("колесо"), QList<System::ASyncId>());
    ASSERT_EQ(screens_->current->GetFrameId(), frame_->GetId());
    EXPECT_TRUE(screens_->last.Has<QList<System::ASyncId>>("force_search_list"));
    EXPECT_EQ(screens_->last.GetOr<QString>("search_string", QString()), QStringLiteral("колесо"));
    const int switches = screens_->switches;
    // On the search screen: no switch, the text goes into the box unsearched
    // by the typing path and is searched at once.
    manager_->ShowSearch(QStringLiteral("стоматология"), QList<System::ASyncId>());
    EXPECT_EQ(screens_->switches, switches);
    EXPECT_EQ(box_->Text(), QStringLiteral("стоматология"));
    EXPECT_FALSE(List()->Timer()->isActive());
    EXPECT_EQ(List()->LastText(), QStringLiteral("стоматология"));
    // The handler's own opening puts the text in the box like typing.
    screens_->SwitchToFrame(other, System::PropertyList(), 1, QVariant());
    // There are two ways to open with a text: the manager's searches at once and leaves the timer
    // idle, the screen's own fills the box and waits for the typing delay, so here the timer runs.
    frame_->ShowSearch(QStringLiteral("ко"));
    EXPECT_EQ(screens_->current->GetFrameId(), frame_->GetId());
    EXPECT_TRUE(screens_->last.GetOr<bool>("focus_searchbox", false));
    EXPECT_EQ(box_->Text(), QStringLiteral("ко"));
    EXPECT_TRUE(List()->Timer()->isActive());
}

// As a user goes: the search box tapped on the main screen and a word typed,
// back to the main screen, the box tapped again and another word typed,
// then the map button at the right end of an organisation's row tapped in
// the window. The rows of the first search went back to their factory and
// came out again for the second: their map buttons still work.
TEST_F(ScreensTest, TheMapButtonOfARowWorksAfterASearchAndBack)
{
    // The rows drawn with our skin, as on a phone's screen.
    ASSERT_TRUE(testkit::HasSkinPack()) << "the build makes KeloMobile.nvres";
    testkit::ScopedSkinTheme skin("size300");
    ASSERT_TRUE(skin.Registered());
    Add(new System::ImageManager(QString()));
    OpenDemo();
    Add(new Directory::MapElementOrganization());
    auto organisations = System::NVComponentBase::Resolve<Directory::MapElementOrganization>();
    ASSERT_TRUE(organisations);
    // A real view is needed, as the test sends mouse and key events to its viewport and lets Qt
    // find the item hit. No frame, no scroll bars and a scene of the window's size keep scene and
    // window points the same, so a tap lands where the geometry says.
    QGraphicsView window(&screens_->scene);
    window.setFrameStyle(0);
    window.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    window.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    window.resize(480, 800);
    screens_->scene.setSceneRect(0, 0, 480, 800);
    box_->Widget()->setGeometry(0, 0, 480, 50);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto main = boost::make_shared<PlainScreen>("main", 2);
    screens_->SwitchToFrame(main, System::PropertyList(), 1, QVariant());

    // The box shows its field as the screen shown asks, as the main
    // window has it do after each switch.
    box_->UpdateForScreen(main);
    auto tap = [&](const QPointF& scenePos) {
        QTest::mouseClick(window.viewport(), Qt::LeftButton, Qt::NoModifier, window.mapFromScene(scenePos));
    };
    // Taps the box, which opens the search screen by focus, then lays the screen out below the
    // box, which is 50 high, and types letter by letter. An ASSERT in here leaves this lambda and
    // not the test.
    auto search = [&](const QString& text) {
        GraphicsLineEdit* edit = box_->Panel()->Field()->LineEdit();
        ASSERT_TRUE(edit->isVisible());
        tap(edit->sceneBoundingRect().center());
        ASSERT_EQ(screens_->current.get(), frame_);
        box_->UpdateForScreen(screens_->current);
        frame_->GetWidget()->setGeometry(0, 50, 480, 680);
        // Qt has no key codes for Cyrillic letters, so the key is unknown and the letter travels
        // as the event's text.
        for (const QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, window.viewport(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        ASSERT_EQ(box_->Text(), text);
        ASSERT_TRUE(WaitFor([&] { return List()->RowsAdded() > 0 && !List()->Timer()->isActive(); }));
        Pump(200);
    };
    search(QStringLiteral("Мира"));
    ASSERT_GT(List()->RowsAdded(), 2);
    // "Back": the tap on it takes the focus from the box.
    screens_->scene.clearFocus();
    screens_->ShowPreviousFrame();
    ASSERT_EQ(screens_->current, main);
    box_->UpdateForScreen(main);
    search(QStringLiteral("Автомир"));

    Search::ActiveObjectButtonSearch* row = nullptr;
    for (int i = 0; i < List()->Count() && !row; ++i) {
        auto* r = qobject_cast<Search::ActiveObjectButtonSearch*>(List()->ItemAt(i));
        // Rows of other kinds, rows without a result and targets that are not organisations end as
        // null here and are passed over.
        auto target = r && r->Result() ? boost::dynamic_pointer_cast<Directory::Organization>(r->Result()->GetTarget())
                                       : Directory::OrganizationPtr();
        if (target && target->Caption().contains(QStringLiteral("Автомир-37")))
            row = r;
    }
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->Secondary()->isVisible());
    // The button's place is read from the layout, so that is brought up to date first. The check
    // below makes sure the point is in the visible part of the window, as a tap outside it would
    // hit nothing.
    List()->ForceLayout(true);
    const QRectF button = row->Secondary()->sceneBoundingRect();
    ASSERT_TRUE(window.mapToScene(window.viewport()->rect()).boundingRect().contains(button.center()));
    tap(button.center());
    EXPECT_TRUE(WaitFor([&] { return !organisations->Markers().isEmpty(); }, 3000)) << "the map button did nothing";
    int branches = 0;
    // A marker can stand for several branches, so the ids are added up: 5 branches are expected on
    // the map, in however many markers.
    for (const Directory::OrganizationMarker& marker : organisations->Markers())
        branches += marker.ids.size();
    EXPECT_EQ(branches, 5);
}

#include "screens_test.moc"
