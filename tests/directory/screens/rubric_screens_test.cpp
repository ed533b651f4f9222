// The rubric catalogue: the panels of rubrics and rubric adverts, the root
// and sub-rubric screens over a small city and the demo city, the module's
// components and the directory's panel factory.
#include "ScreensTestSupport.h"

#include "directory/objects/Organization.h"
#include "directory/screens/DirectoryIcons.h"
#include "directory/screens/DirectoryModule.h"
#include "directory/screens/FilialPanels.h"
#include "directory/screens/RubricPanels.h"
#include "directory/screens/RubricScreens.h"
#include "gui/Buttons/SimpleButton.h"

#include <gmock/gmock.h>

using namespace Directory;
using namespace DirectoryTest;
using namespace ScreensTest;
using fixtures::city::city_data;

namespace {

// First-level rubrics "Food" (seven second-level rubrics, each with one
// third-level rubric) and "Auto" (one second-level rubric with two).
city_data RubricCity()
{
    city_data c;
    c.rub1.push_back({u"Food", 0, 0, 0, {}});
    c.rub1.push_back({u"Auto", 0, 0, 0, {}});
    // Seven names are more than the five a rubric panel lists, so the cut after "Grills" can be
    // tested.
    const char16_t* food[] = {u"Bakeries", u"Cafes", u"Dairies", u"Fish", u"Grills", u"Pizza", u"Sushi"};
    for (const char16_t* name : food)
        c.rub2.push_back({name, 1, 0, 0, {}});
    // This is row 8 of the second level, after the seven under "Food", and its parent is row 2,
    // "Auto". The two third-level rubrics below refer to it by that 8.
    c.rub2.push_back({u"Repair", 2, 0, 0, {}});
    // Rows count from 1 but the array from 0, hence i - 1. For i = 2 this makes "Cafes shops"
    // under "Cafes", and it becomes third-level row 2. "Tyres" and "Body work" follow as rows 8
    // and 9, ids which the tests use directly.
    for (std::uint32_t i = 1; i <= 7; ++i)
        c.rub3.push_back({std::u16string(food[i - 1]) + u" shops", i, 0, 0, {}});
    c.rub3.push_back({u"Tyres", 8, 0, 0, {}});
    c.rub3.push_back({u"Body work", 8, 0, 0, {}});
    c.org.push_back({u"Org", 0, u"", 0, 0, 0, u"", 0, 0, false, {}});
    fixtures::city::fil_row branch;
    branch.org = 1;
    // The same row is added twice, which gives the organisation two branches, with ids 1 and 2.
    c.fil.push_back(branch);
    c.fil.push_back(branch);
    return c;
}

class RubricScreens : public ScreensFixture {
protected:
    // Ids are the one-based rows of RubricCity, counted separately for each type: id 1 is "Food"
    // on the first level and "Bakeries" on the second.
    System::IActiveObjectPtr Get(System::ActiveObjectType type, int id) { return Manager()->GetObject(type, id); }
};

TEST_F(RubricScreens, RubricPanelShowsFirstSubRubricsOnlyForFirstLevelWithSeveral)
{
    Open(RubricCity());
    RubricPanel panel;
    // The second text is empty where no second line is expected. "Food" has seven sub-rubrics, of
    // which "Pizza" and "Sushi" are left out.
    struct Case {
        System::ActiveObjectType type;
        int id;
        const char* first;
        const char* second;
    } cases[] = {
        {Rubric1Type(), 1, "Food", "Bakeries, Cafes, Dairies, Fish, Grills"},
        {Rubric1Type(), 2, "Auto", ""}, // a single sub-rubric: no second line
        {Rubric2Type(), 1, "Bakeries", ""},
        {Rubric3Type(), 8, "Tyres", ""},
    };
    // One panel serves all the cases, so "Auto" right after "Food" also shows that the earlier
    // list of names is cleared.
    for (const Case& c : cases) {
        panel.SetActiveObject(Get(c.type, c.id));
        EXPECT_EQ(panel.FirstLine()->Text(), QString::fromUtf8(c.first));
        EXPECT_EQ(panel.SecondText(), QString::fromUtf8(c.second)) << c.first;
        EXPECT_EQ(panel.SecondLine()->isVisible(), *c.second != 0) << c.first;
    }
    // A search match replaces the sub-rubric names, also on the first level.
    panel.SetActiveObject(Get(Rubric1Type(), 1));
    // "Body work" belongs to "Auto", not to "Food". The panel shows the match it is given even
    // when it lies under another first-level rubric.
    panel.SetSearchMatch(Get(Rubric3Type(), 9));
    EXPECT_EQ(panel.SecondText(), QStringLiteral("Body work"));
    // Anything but a rubric empties the panel.
    panel.SetActiveObject(Get(Organization::StaticType(), 1));
    EXPECT_FALSE(panel.GetActiveObject());
    EXPECT_EQ(panel.FirstLine()->Text(), QString());
}

TEST_F(RubricScreens, AdvertPanelShowsOnlyItsNonEmptyTexts)
{
    city_data c = RubricCity();
    // Adverts refer to this list by one-based row in their fifth field: the first advert has 1 and
    // shows a warning, the second has 0 and shows none.
    c.ad_warnings.push_back(u"Licensed");
    c.rub3_advertisement.push_back({9, 1, u"Best tyres", u"All seasons", 1, {}});
    c.rub3_advertisement.push_back({9, 1, u"Plain", u"", 0, {}});
    Open(c);
    RubAdvertisementPanel panel;
    const System::ActiveObjectType type = System::ClassRegistry::GetClassId("inf:rub3_advertisement");
    panel.SetActiveObject(Get(type, 1));
    EXPECT_EQ(panel.CaptionText()->Text(), QStringLiteral("Best tyres"));
    EXPECT_EQ(panel.BodyText()->Text(), QStringLiteral("All seasons"));
    EXPECT_TRUE(panel.WarningText()->isVisible());
    // The same panel goes on to an advert without a body or a warning, so the texts of the first
    // advert have to be hidden again. The caption stays, as it is not empty.
    panel.SetActiveObject(Get(type, 2));
    EXPECT_TRUE(panel.CaptionText()->isVisible());
    EXPECT_FALSE(panel.BodyText()->isVisible());
    EXPECT_FALSE(panel.WarningText()->isVisible());
    panel.SetActiveObject(System::IActiveObjectPtr());
    EXPECT_FALSE(panel.CaptionText()->isVisible());
}

TEST_F(RubricScreens, RootScreenListsEveryFirstLevelRubricOncePerDataFile)
{
    Open(RubricCity());
    Rubric0Frame* frame = Add(new Rubric0Frame());
    Rubric0Widget* list = static_cast<Rubric0Widget*>(frame->GetWidget());
    scene_.addItem(list);
    list->setGeometry(0, 0, 240, 320);
    // The order is to restore the state, pass through states 0 and 1, and then drain the list. The
    // rows are read only after that.
    frame->RestoreState(System::PropertyList());
    frame->SetState(0, System::SwitchFrameContextPtr());
    frame->SetState(1, System::SwitchFrameContextPtr());
    Drain(list);
    QList<System::IActiveObjectPtr> rows = RowObjects(list);
    // An assertion rather than an expectation, because the rows are indexed right after it.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->Caption(), QStringLiteral("Food")); // the name scan's order: by row
    EXPECT_EQ(rows[1]->Caption(), QStringLiteral("Auto"));
    EXPECT_TRUE(frame->Loaded());
    // Showing it again keeps the list; a data-file close empties it and the
    // next showing fills it from the new city.
    frame->SetState(3, System::SwitchFrameContextPtr());
    frame->SetState(0, System::SwitchFrameContextPtr());
    // No drain comes between showing the screen again and this check, so the two rows are those
    // already loaded.
    EXPECT_EQ(RowObjects(list).size(), 2);
    frame->Activate();
    city_data other = RubricCity();
    // A third first-level rubric makes the new city's list differ in length from the old one, so 3
    // rows later on can only come from the new data.
    other.rub1.push_back({u"Zoo", 0, 0, 0, {}});
    Open(other);
    // Opening the other city closes the first one. The frame has to forget its rows at that point,
    // before its state changes again.
    EXPECT_FALSE(frame->Loaded());
    EXPECT_TRUE(RowObjects(list).isEmpty());
    frame->SetState(3, System::SwitchFrameContextPtr());
    frame->SetState(0, System::SwitchFrameContextPtr());
    frame->SetState(1, System::SwitchFrameContextPtr());
    Drain(list);
    EXPECT_EQ(RowObjects(list).size(), 3);
    // A graphics scene deletes the items it still holds. Taking the list out hands it back, so the
    // scene does not delete a widget that belongs to the frame's side.
    scene_.removeItem(list);
}

TEST_F(RubricScreens, SubRubricScreenListsThirdLevelRubricsUnderCaptionAndKeepsThemForTheSameId)
{
    Open(RubricCity());
    Rubric1r3Frame* frame = Add(new Rubric1r3Frame());
    Rubric1r3Widget* list = static_cast<Rubric1r3Widget*>(frame->GetWidget());
    scene_.addItem(list);
    list->setGeometry(0, 0, 240, 320);
    System::PropertyList state;
    // The screen learns from this key which first-level rubric to show; 2 is "Auto".
    state.Set<int>("rubric1_id", 2);
    frame->RestoreState(state);
    frame->SetState(0, System::SwitchFrameContextPtr());
    frame->SetState(1, System::SwitchFrameContextPtr());
    Drain(list);
    // The caption is the first item of the list itself, ahead of the rows. RowObjects returns just
    // the rubrics, so the caption does not disturb the ids compared below.
    auto* caption = dynamic_cast<GraphicsTextPrimitive*>(list->ItemAt(0));
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->Text(), QStringLiteral("Auto"));
    EXPECT_EQ(caption->objectName(), QStringLiteral("Rubric1Caption"));
    QList<System::IActiveObjectPtr> rows = RowObjects(list);
    // The expected ids and their order come from the rubric object, so the test asks that the
    // screen and the rubric agree and does not fix an order of its own.
    boost::shared_ptr<Rubric1> auto1 = boost::dynamic_pointer_cast<Rubric1>(Manager()->GetObject(Rubric1Type(), 2));
    QList<int> ids;
    for (const auto& r : rows) {
        EXPECT_EQ(r->Type(), Rubric3Type());
        ids.append(r->Id());
    }
    EXPECT_EQ(ids, auto1->Rubric3Ids());
    EXPECT_EQ(ids.size(), 2);

    System::PropertyList saved;
    // The saved state holds the rubric's id and a scroll offset, and it can be given back to
    // RestoreState as it is.
    frame->SaveState(saved);
    EXPECT_EQ(saved.Get<int>("rubric1_id"), 2);
    EXPECT_TRUE(saved.Has<int>("offset"));
    frame->RestoreState(saved); // same id: the list stays
    // The lists hold shared pointers, so this compares the objects themselves and not just their
    // ids. Nothing is drained after the restore, so the rows have to be there at once.
    EXPECT_EQ(RowObjects(list), rows);

    // A state without the id is refused.
    EXPECT_THROW(frame->RestoreState(System::PropertyList()), System::PropertyList::property_not_found);
    // A first-level rubric that does not exist leaves the list empty, without caption.
    state.Set<int>("rubric1_id", 77);
    frame->RestoreState(state);
    Drain(list);
    // Count includes the caption, so zero means that it is gone along with the rows.
    EXPECT_EQ(list->Count(), 0);
    scene_.removeItem(list);
}

TEST_F(RubricScreens, RowsOpenTheNextScreenThroughTheirRubric)
{
    Open(RubricCity());
    // The two fake screens stand for the targets of the rubrics. The switches are recorded in
    // screens_ and checked below.
    Add(new FakeScreen<IRubric1r3Frame>("Rubric1r3Frame"));
    Add(new FakeListScreen());
    IGraphicsActiveObject* row =
        GraphicsActiveObjectFactoryBase::CreateGraphicsObject(PanelFamily::Row(), Get(Rubric1Type(), 1), false);
    auto* button = dynamic_cast<ActiveObjectButton*>(row);
    ASSERT_TRUE(button);
    // A click on the row activates its object, which is why the test can then call Activate on the
    // rubrics directly and needs no click.
    EXPECT_EQ(button->primaryAction(), ActiveObjectButton::ClickActionActivate);
    EXPECT_EQ(button->secondaryAction(), ActiveObjectButton::ClickActionNoAction);
    IGraphicsActiveObject::ReleaseToFactory(row, true);
    Get(Rubric1Type(), 1)->Activate();
    Get(Rubric3Type(), 9)->Activate();
    ASSERT_EQ(screens_->switches.size(), 2u);
    // A first-level rubric opens the sub-rubric screen and passes its own id under the key that
    // screen's RestoreState requires.
    EXPECT_EQ(screens_->switches[0].screen, "Rubric1r3Frame");
    EXPECT_EQ(screens_->switches[0].state.Get<int>("rubric1_id"), 1);
    EXPECT_EQ(screens_->switches[1].screen, "OrganizationListFrame");
    // A third-level rubric opens the organisation list instead; its hash is "rub" followed by the
    // id, here 9.
    EXPECT_EQ(screens_->switches[1].state.Get<QString>("hash"), QStringLiteral("rub9"));
    EXPECT_EQ(screens_->switches[1].state.Get<int>("behavior"), 0x40);
}

TEST_F(RubricScreens, FactoryMakesThePanelOfEachKindAndType)
{
    Open(RubricCity());
    // Each case asks for one kind of panel for object 1 of a type. An empty class name means that
    // the factory has to return null: third-level rubrics have a search panel, first-level ones do
    // not.
    struct Case {
        System::ActiveObjectType type;
        IGraphicsActiveObject::ClassId kind;
        const char* className; // empty: not served
    } cases[] = {
        {Rubric1Type(), PanelFamily::ListPanel(), "Directory::RubricPanel"},
        {Rubric3Type(), PanelFamily::SearchPanel(), "Directory::RubricPanel"},
        {Rubric1Type(), PanelFamily::SearchPanel(), ""},
        {Rubric2Type(), PanelFamily::FavIcon(), "Directory::RubricFavIcon"},
        {Organization::StaticType(), PanelFamily::ListPanel(), "Directory::OrganizationListPanel"},
        {Organization::StaticType(), GraphicsActiveObjectFactory::OrganizationPanelClassId(), "Directory::OrganizationPanel"},
        {Organization::StaticType(), ActiveObjectButton::CornerIconClassId(), "Directory::DiscountCornerIcon"},
    };
    for (const Case& c : cases) {
        System::IActiveObjectPtr object = Get(c.type, 1);
        ASSERT_TRUE(object);
        IGraphicsActiveObject* panel = GraphicsActiveObjectFactoryBase::CreateGraphicsObject(c.kind, object, true);
        if (!*c.className) {
            EXPECT_FALSE(panel) << c.type;
            continue;
        }
        ASSERT_TRUE(panel) << c.className;
        // The class name comes from Qt's meta-object, so it is that of the actual widget, with its
        // namespace, and not that of the interface the factory returns.
        EXPECT_STREQ(panel->GetWidget()->metaObject()->className(), c.className);
        if (c.kind == PanelFamily::SearchPanel()) {
            // A rubric in search results is opened, never shown on the map.
            auto* search = dynamic_cast<Search::IGraphicsSearchPanel*>(panel);
            ASSERT_TRUE(search);
            EXPECT_TRUE(search->CanActivate());
            EXPECT_FALSE(search->CanShowOnMap());
        }
        // A panel may come back without an object, and then the type is compared with itself and
        // passes. If it does hold an object, the type has to match.
        EXPECT_EQ(panel->GetActiveObject() ? panel->GetActiveObject()->Type() : c.type, c.type);
        IGraphicsActiveObject::ReleaseToFactory(panel, true);
    }
    // A released panel is handed out again for the next object of its type.
    IGraphicsActiveObject* first =
        GraphicsActiveObjectFactoryBase::CreateGraphicsObject(PanelFamily::ListPanel(), Get(Rubric3Type(), 1), true);
    // The second argument is false here, while the other calls pass true. The next request for a
    // list panel of the same type then has to return this very instance.
    IGraphicsActiveObject::ReleaseToFactory(first, false);
    IGraphicsActiveObject* again =
        GraphicsActiveObjectFactoryBase::CreateGraphicsObject(PanelFamily::ListPanel(), Get(Rubric3Type(), 2), true);
    EXPECT_EQ(again, first);
    // Being the same instance is not enough: the panel has to show the new object, row 2, and not
    // the "Bakeries shops" it held before.
    EXPECT_EQ(static_cast<RubricPanel*>(again->GetWidget())->FirstLine()->Text(), QStringLiteral("Cafes shops"));
    IGraphicsActiveObject::ReleaseToFactory(again, true);
}

TEST(DirectoryModule, CreatesItsComponentsInOrderAndTheMainMenuEntry)
{
    Modules::MDirectory module;
    module.Init();
    std::vector<std::string> names;
    // Starting from 0 requires the first id to be positive, and each later id has to be larger
    // than the one before. The ids therefore follow the order in which the module creates its
    // components.
    int last = 0;
    for (const System::ComponentHolderPtr& holder : module.Components()) {
        auto component = System::NVComponentBase::ResolveFirst<System::INVComponent>(holder->GetId());
        ASSERT_TRUE(component);
        names.push_back(component->GetName());
        EXPECT_GT(holder->GetId(), last);
        last = holder->GetId();
    }
    // ElementsAre compares the order and the number of names, so a component that is added,
    // removed or moved has to be changed here too.
    EXPECT_THAT(names, ::testing::ElementsAre("PublicTransportFactory", "StationFrame", "RouteFrame", "DirectoryManager",
                                              "Rubric0Frame", "Rubric1r3Frame", "OrganizationListFrame",
                                              "OrganizationFilialFrame", "OrganizationFilialListFrame",
                                              "GraphicsActiveObjectFactoryDirectory",
                                              "SpecifyFilterFrame", "MapElementOrganization", "MapElementRoute",
                                              "AdvertisingArticleFrame", "DiscountFrame"));
    // The root screen is found by its screen id and offers the main menu entry.
    EXPECT_TRUE(System::NVComponentBase::Resolve<System::IScreenFrame>("rubrics_frame"));
    auto entries = System::NVComponentBase::ResolveList<System::ISimpleButton>("main_menu");
    // The assertion guards the calls of front() below, which need a list that is not empty.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front()->Name(), QStringLiteral("directory"));
    EXPECT_EQ(entries.front()->OrderKey(), "1");
    EXPECT_EQ(entries.front()->Caption(), QStringLiteral("Directory"));
    EXPECT_EQ(entries.front()->ShortCaption(), QStringLiteral("DIRECTORY"));
    // Tapping it opens the root rubric screen.
    DirectoryTest::FakeScreenManager* screens = new DirectoryTest::FakeScreenManager();
    System::ComponentHolderPtr manager = System::NVComponentBase::Register(screens);
    entries.front()->Click();
    ASSERT_EQ(screens->switches.size(), 1u);
    EXPECT_EQ(screens->switches[0].screen, "Rubric0Frame");
    manager.reset();
    // Releasing the components has to undo their registration, so the root screen can no longer be
    // found by its id.
    module.ReleaseComponents();
    EXPECT_FALSE(System::NVComponentBase::Resolve<System::IScreenFrame>("rubrics_frame"));
}

} // namespace
