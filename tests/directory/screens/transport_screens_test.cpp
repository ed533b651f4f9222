// The route and station screens over the demo city: stop rows by direction,
// fold state, reverse, history state, route rows of a station and the plural
// form of the route count.
#include "CardsTestSupport.h"
#include "directory/screens/DirectoryGraphicsFactory.h"
#include "directory/screens/TransportScreens.h"
#include "System/ActiveObjectFactory.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTranslator>

using namespace CardsTest;
using namespace Directory;

namespace {

// Checks the public transport route and station frames by reading back the rows they build. The
// fixture registers a platform source that makes a fake platform for whatever id is asked, then
// opens the demo city. Tests hand a frame a property list through Show and compare its page's rows
// by object name, mode word and active object id. The route test also saves a frame's state and
// shows it again from that. The plural-form test stands apart from the fixture and compiles its
// own translation.
class PlatformFactory : public System::ActiveObjectFactory<System::IActiveObjectFactory> {
public:
    PlatformFactory() : System::ActiveObjectFactory<System::IActiveObjectFactory>("Platforms")
    {
        // The class id is looked up once, here; Types() hands out a reference to this set, so it
        // has to live as long as the factory.
        types_.insert(System::ClassRegistry::GetClassId("inf:geo_umlrostp"));
    }
    void Activate() override {}
    const std::set<System::ActiveObjectType>& Types() const override { return types_; }
    // Platforms can't be found by listing or by place, only by id through GetObject.
    QList<System::IActiveObjectPtr> Query(intptr_t, intptr_t, const System::ActiveObjectType&) override { return {}; }
    QList<System::IActiveObjectPtr> AllObjects(const System::ActiveObjectType&) override { return {}; }
    // Never null, and a new object on each call whatever the type: two lookups of one id give
    // different pointers, so the tests compare ids.
    System::IActiveObjectPtr GetObject(const System::ActiveObjectType&, const System::ActiveObjectId& id) override
    {
        return System::IActiveObjectPtr(new DirectoryTest::FakePlatform(id));
    }

private:
    std::set<System::ActiveObjectType> types_;
};

class TransportScreens : public DirectoryTest::DirectoryFixture {
protected:
    void SetUp() override
    {
        DirectoryFixture::SetUp();
        Add(new PlatformFactory());
        Add(new GraphicsActiveObjectFactory());
        OpenDemo();
    }
    void TearDown() override
    {
        // No event loop runs here to carry out deleteLater, so pending deletions are flushed by
        // hand: once while the base fixture is still up, and again for whatever its own teardown
        // posts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DirectoryFixture::TearDown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Null when MakeRoute gives nothing or an object of another type, so callers check it before
    // use.
    boost::shared_ptr<PublicTransportRoute> Route(int id)
    {
        return boost::dynamic_pointer_cast<PublicTransportRoute>(PublicTransportRouteWidget::MakeRoute(id));
    }
    // The parameters must be set before StateShowing, which is what fills the page from them. The
    // context is a null pointer: state travels through SetParameters alone.
    static void Show(System::ScreenFrame* frame, const System::PropertyList& state)
    {
        frame->GetWidget();
        frame->SetParameters(state);
        frame->SetState(System::IScreenFrame::StateShowing, System::SwitchFrameContextPtr());
    }
    static System::PropertyList RouteState(int id, bool forward)
    {
        System::PropertyList state;
        state.Set<int>("route_index", id);
        state.Set<bool>("forward_route", forward);
        return state;
    }
    // The platform ids of the stop rows, in row order (folded ones included).
    static QList<int> StopIds(PublicTransportRouteWidget* page)
    {
        QList<int> ids;
        auto add = [&ids](QGraphicsItem* item) {
            // Rows that are not stops are skipped. A stop without an object gives -1 instead of
            // vanishing, so a comparison with the expected ids fails at its own position.
            if (auto* stop = dynamic_cast<StoppingPlatformActiveButton*>(item))
                ids.append(stop->GetActiveObject() ? stop->GetActiveObject()->Id() : -1);
        };
        for (QGraphicsWidget* row : page->Items()) {
            add(row);
            // The intermediate stops are children of one collapsible row, not rows of the page.
            // Descending at that row's place puts them between the first and the last stop, which
            // gives the route's order.
            if (row == page->Folded())
                for (int i = 0; i < page->Folded()->Content()->Count(); ++i)
                    add(page->Folded()->Content()->ItemAt(i));
        }
        return ids;
    }
    static QStringList Styles(GraphicsListWidget* page)
    {
        QStringList styles;
        for (QGraphicsWidget* row : page->Items())
            styles.append(row->objectName());
        return styles;
    }
};

QList<int> PlatformIds(const QList<System::IActiveObjectPtr>& platforms)
{
    QList<int> ids;
    for (const auto& p : platforms)
        ids.append(p->Id());
    return ids;
}

} // namespace

TEST_F(TransportScreens, RouteListsItsStopsByDirectionAndReverses)
{
    Add(new FakeReferencePoint());
    auto* frame = Add(new PublicTransportRouteFrame());
    ASSERT_TRUE(System::NVComponentBase::Resolve<IPublicTransportRouteFrame>());
    EXPECT_EQ(frame->GetScreenOptions()[4], 1);
    auto route = Route(1);
    ASSERT_TRUE(route && !route->IsCircular());
    // Platforms takes the opposite flag to the state: false is the forward direction, where
    // "forward_route" is true.
    const QList<int> forward = PlatformIds(route->Platforms(false));
    const QList<int> back = PlatformIds(route->Platforms(true));
    // The two ends have rows of their own, so at least three stops are needed for the folded block
    // to hold one.
    ASSERT_GE(forward.size(), 3);

    Show(frame, RouteState(1, true));
    PublicTransportRouteWidget* page = frame->Page();
    ASSERT_TRUE(page);
    EXPECT_EQ(StopIds(page), forward);
    // The unnamed row at index 5 is the folded block, with the first and last stops at 4 and 6.
    // The indexes into the mode words below follow this order.
    EXPECT_EQ(Styles(page),
              QStringList({"PublicTransportRouteCaption", "PublicTransportRoute_place_holder",
                           "PublicTransportRoute_show_on_map", "PublicTransportRoute_place_holder",
                           "PublicTransportRouteWidget_finite_station", "",
                           "PublicTransportRouteWidget_finite_station", "PublicTransportRoute_place_holder",
                           "PublicTransportRoute_reverse_rout"}));
    QList<int> modes;
    for (QGraphicsWidget* row : page->Items())
        modes.append(static_cast<QGraphicsTarnWidget*>(row)->ModeWord());
    EXPECT_EQ(modes[0], 0);
    EXPECT_EQ(modes[2], 3);
    EXPECT_EQ(modes[4], 1);
    EXPECT_EQ(modes[5], 0);
    EXPECT_EQ(modes[6], 2);
    EXPECT_EQ(modes[8], 3);
    auto* first = dynamic_cast<StoppingPlatformActiveButton*>(page->Items()[4]);
    ASSERT_TRUE(first);
    EXPECT_EQ(static_cast<QGraphicsTarnWidget*>(page->Items()[0])->objectName(), "PublicTransportRouteCaption");
    EXPECT_FALSE(page->Folded()->IsExpanded());
    EXPECT_EQ(page->FoldButton()->Text(), QStringLiteral("Show intermediate stations"));

    // Unfold, then reverse: the back direction from the top, the fold kept.
    page->FoldButton()->SetChecked(true);
    EXPECT_EQ(page->FoldButton()->Text(), QStringLiteral("Hide intermediate stations"));
    // Unfolding alone doesn't raise the state-changed flag; reversing does, and taking the flag
    // clears it, hence the true and then false below.
    EXPECT_FALSE(frame->TakeStateChanged());
    Q_EMIT page->SignalRoutIsInverted();
    EXPECT_EQ(StopIds(page), back);
    EXPECT_TRUE(page->Folded()->IsExpanded());
    EXPECT_EQ(page->Offset(), 0);
    EXPECT_TRUE(frame->TakeStateChanged());
    EXPECT_FALSE(frame->TakeStateChanged());
    // Saved while the route is reversed and unfolded. The second reverse below turns the page
    // forward again, so the later restore can only get the back direction from this list.
    System::PropertyList saved;
    frame->SaveState(saved);
    EXPECT_EQ(saved.Get<int>("route_index"), 1);
    EXPECT_FALSE(saved.Get<bool>("forward_route"));
    EXPECT_TRUE(saved.Get<bool>("show_all_stations"));
    Q_EMIT page->SignalRoutIsInverted();
    EXPECT_EQ(StopIds(page), forward);

    // Back from history: the saved direction and fold come back.
    frame->SetState(System::IScreenFrame::StateHidden, System::SwitchFrameContextPtr());
    // The page is deleted later, not at once, so Page() is checked after the flush. The old page
    // pointer is dead from here and is read again after Show.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(frame->Page());
    Show(frame, saved);
    page = frame->Page();
    EXPECT_EQ(StopIds(page), back);
    EXPECT_TRUE(page->FoldButton()->IsChecked());
    EXPECT_TRUE(frame->Reversed());
}

TEST_F(TransportScreens, RouteWithoutDataShowsItsFixedRows)
{
    auto* frame = Add(new PublicTransportRouteFrame());
    Show(frame, RouteState(100000, true));
    PublicTransportRouteWidget* page = frame->Page();
    EXPECT_TRUE(StopIds(page).isEmpty());
    // With no stops there is nothing to fold, so the fold button is null and callers must allow
    // for that.
    EXPECT_FALSE(page->FoldButton());
    EXPECT_GE(page->Count(), 4);
}

TEST_F(TransportScreens, StationListsItsRoutesOnceInIdOrderAndRefillsForAnotherId)
{
    auto* frame = Add(new PublicTransportStationFrame());
    EXPECT_EQ(frame->GetCaption(), QStringLiteral("Station"));
    // A station served by the most routes.
    int best = 0, bestCount = -1;
    for (int id = 1; id <= int(DirectoryTest::Demo().data.station_name.size()); ++id) {
        auto s = boost::dynamic_pointer_cast<PublicTransportStation>(PublicTransportStationWidget::MakeStation(id));
        // Strictly greater, so the lowest id wins a tie. Starting from -1 lets even a station
        // without routes be picked, and the assertion after the loop then rejects it.
        if (s && s->Routes().size() > bestCount) {
            best = id;
            bestCount = s->Routes().size();
        }
    }
    ASSERT_GT(bestCount, 0);
    System::PropertyList state;
    state.Set<int>("station_index", best);
    Show(frame, state);
    PublicTransportStationWidget* page = frame->Page();
    // Four fixed rows come before the routes, the name at 0 and the count at 1; with 7 routes the
    // page has 11 rows, the routes at 4 to 10.
    ASSERT_EQ(page->Count(), 4 + bestCount);
    EXPECT_EQ(static_cast<GraphicsTextPrimitive*>(page->ItemAt(0))->Text(), page->Station()->Caption());
    EXPECT_EQ(static_cast<GraphicsTextPrimitive*>(page->ItemAt(1))->Text(),
              PublicTransportStationWidget::RouteCountText(bestCount));
    int last = 0;
    for (int i = 4; i < page->Count(); ++i) {
        auto* button = dynamic_cast<ActiveObjectButton*>(page->ItemAt(i));
        ASSERT_TRUE(button);
        EXPECT_EQ(button->objectName(), QStringLiteral("PublicTransportStationWidget-rout_panel"));
        // Strictly rising ids prove both the order and the absence of duplicates: 3, 5, 5 would
        // fail at the second 5.
        EXPECT_GT(button->GetActiveObject()->Id(), last);
        last = button->GetActiveObject()->Id();
    }

    // Another station on the same widget: the rows are those of the new one.
    const int other = best == 1 ? 2 : 1;
    state.Set<int>("station_index", other);
    Show(frame, state);
    // Shown again without being hidden, the frame keeps its page and refills it, so the pointer
    // taken earlier stays good.
    EXPECT_EQ(frame->Page(), page);
    EXPECT_EQ(page->StationId(), other);
    EXPECT_EQ(static_cast<GraphicsTextPrimitive*>(page->ItemAt(0))->Text(), page->Station()->Caption());
}

TEST(RouteCount, RussianPluralForms)
{
    QTemporaryDir dir;
    const QString ts = dir.filePath(QStringLiteral("ru.ts"));
    QFile f(ts);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The context must be the class's full name and the source its exact text, or the lookup falls
    // back to the untranslated string. The three forms stand in the order Russian rules expect: as
    // for 1, for 2 and for 5.
    f.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"ru_RU\">\n"
            "<context><name>Directory::PublicTransportStationWidget</name>\n"
            "<message numerus=\"yes\"><source>%n public transports</source><translation>"
            "<numerusform>%n \xd0\xbc\xd0\xb0\xd1\x80\xd1\x88\xd1\x80\xd1\x83\xd1\x82</numerusform>"
            "<numerusform>%n \xd0\xbc\xd0\xb0\xd1\x80\xd1\x88\xd1\x80\xd1\x83\xd1\x82\xd0\xb0</numerusform>"
            "<numerusform>%n \xd0\xbc\xd0\xb0\xd1\x80\xd1\x88\xd1\x80\xd1\x83\xd1\x82\xd0\xbe\xd0\xb2</numerusform>"
            "</translation></message></context></TS>\n");
    // Closing writes out the buffered text before another process reads the file.
    f.close();
    const QString qm = dir.filePath(QStringLiteral("ru.qm"));
    // A negative result means the tool didn't start or crashed, a positive one that it failed;
    // each skips the test.
    if (QProcess::execute(QStringLiteral("lrelease"), {QStringLiteral("-silent"), ts, QStringLiteral("-qm"), qm}) != 0)
        GTEST_SKIP() << "lrelease is not available";
    QTranslator translator;
    ASSERT_TRUE(translator.load(qm));
    QCoreApplication::installTranslator(&translator);
    struct Case {
        int n;
        const char* text;
    };
    // The last digit picks the form, except that 11 to 14 take the third: 21 goes with 1 and 22
    // with 2, but 111 ends in 11 and so goes with 5.
    const Case cases[] = {
        {1, "1 маршрут"},    {21, "21 маршрут"},    {101, "101 маршрут"}, {2, "2 маршрута"},  {4, "4 маршрута"},
        {22, "22 маршрута"}, {0, "0 маршрутов"},    {5, "5 маршрутов"},   {11, "11 маршрутов"}, {12, "12 маршрутов"},
        {13, "13 маршрутов"}, {14, "14 маршрутов"}, {111, "111 маршрутов"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PublicTransportStationWidget::RouteCountText(c.n), QString::fromUtf8(c.text)) << c.n;
    // The translator is global to the application, so it is taken out again to leave later tests
    // the source texts. A failed EXPECT in the loop doesn't return, so this line is still reached.
    QCoreApplication::removeTranslator(&translator);
}
