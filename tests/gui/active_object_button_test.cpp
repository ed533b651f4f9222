// List rows of active objects: the actions a press runs, per-class theme
// values, the secondary button, and keeping or replacing the row's panels
// when it is bound to another object.
#include "GuiTestSupport.h"
#include "MouseSupport.h"

#include "gui/Basic/ImageManager.h"
#include "gui/Buttons/ActiveObjectButton.h"
#include "gui/Primitives/PanelWrappers.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>

#include <map>

using namespace GuiTest;

namespace {

typedef ActiveObjectButton Row;

// Tallies that test objects raise through a pointer, so a test can read them after the objects
// have been handed to a row.
struct Counters {
    int activated = 0;
    int shown = 0;
    int edits = 0;
    int deletes = 0;
};

// Written over the interface so that plain and editable objects share their counting. The type
// comes from the class registry by name: two objects made with "TestOrg" have equal types even
// when their ids differ, which is what the rebinding tests rely on.
template <class I>
class TestObject : public System::ActiveObject<I> {
public:
    TestObject(const char* className, int id, Counters* counters)
        : type_(System::ClassRegistry::GetClassId(className)), id_(id), counters_(counters)
    {
    }
    System::ActiveObjectType Type() const override { return type_; }
    System::ActiveObjectId Id() const override { return id_; }
    QString Kind() const override { return QString(); }
    void Activate() override { ++counters_->activated; }
    void ShowOnMap() override { ++counters_->shown; }

protected:
    System::ActiveObjectType type_;
    System::ActiveObjectId id_;
    Counters* counters_;
};

// Adds the two operations that only the editable interface has; a plain object lacks them, which
// gives the tests their "not editable" cases.
class EditableObject : public TestObject<System::IEditableActiveObject> {
public:
    using TestObject::TestObject;
    void Edit() override { ++counters_->edits; }
    void Delete() override { ++counters_->deletes; }
};

typedef TestObject<System::IActiveObject> PlainObject;

// The meta-object and the slot section make OnCall reachable by name, which is how a row can run
// it from a theme value or a property.
class TestListPanel : public QGraphicsTarnWidget, public IGraphicsListPanel {
    Q_OBJECT
public:
    System::IActiveObjectPtr GetActiveObject() const override { return object_; }
    void SetActiveObject(const System::IActiveObjectPtr& object) override { object_ = object; }
    QGraphicsWidget* GetWidget() override { return this; }
    QSizeF SizeForWidth(int width) override { return QSizeF(width, 30); }
    QSizeF SizeForHeight(int height) override { return QSizeF(100, height); }

    int calls = 0;

public slots:
    void OnCall() { ++calls; }

private:
    System::IActiveObjectPtr object_;
};

// Remembers the last object it was given, so a test can tell an icon that was rebound from one
// that was left alone.
class TestCornerIcon : public GraphicsCornerIconBase {
public:
    void SetActiveObject(const System::IActiveObjectPtr& object) override { bound = object; }
    System::IActiveObjectPtr bound;
};

// Makes the list panel, favourite icon and corner icon a row asks for, and counts constructions by
// the text of the family. A count that stays the same after a rebinding therefore means that no
// new panel was built.
class TestFactory : public GraphicsActiveObjectFactoryBase {
public:
    TestFactory() : GraphicsActiveObjectFactoryBase("TestRowFactory") {}
    std::map<QString, int> created;

protected:
    void GetServedKinds(ServedKinds& kinds) override
    {
        kinds.push_back(std::make_pair(PanelFamily::ListPanel(), -1));
        kinds.push_back(std::make_pair(PanelFamily::FavIcon(), -1));
        kinds.push_back(std::make_pair(ActiveObjectButton::CornerIconClassId(), -1));
    }
    IGraphicsActiveObject* CreatePanel(const IGraphicsActiveObject::ClassId& kind,
                                       const System::IActiveObjectPtr& object) override
    {
        // A family outside the three gives null and is not counted.
        IGraphicsActiveObject* panel = nullptr;
        if (kind == PanelFamily::ListPanel())
            panel = new TestListPanel;
        else if (kind == PanelFamily::FavIcon())
            panel = new GraphicsFavIconBase;
        else if (kind == ActiveObjectButton::CornerIconClassId())
            panel = new TestCornerIcon;
        if (panel) {
            ++created[kind.Text()];
            panel->SetActiveObject(object);
        }
        return panel;
    }
};

// A row that lets its list panel's "OnCall" be named by the theme.
class CallingRow : public ActiveObjectButton {
public:
    using ActiveObjectButton::ActiveObjectButton;

protected:
    // The row's list of permitted method names: a configured name that is absent from it is not
    // invoked, even if the panel has such a slot.
    QStringList InvokableActions() const override { return QStringList{QStringLiteral("OnCall")}; }
};

// Registers an image manager and the counting factory around each test and draws the pictures on
// disk. The objects count into the fixture's counters, and the temporary folder lasts until the
// fixture itself is destroyed, after TearDown.
class ActiveObjectButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The secondary picture: 20 x 16 in every state the tests use.
        QImage image(20, 16, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        // The suffix stands before the extension: "-own" is saved as arrow-own.png, while the row
        // is only told the base name arrow.png.
        for (const char* suffix : {"", "-ClickActionShowOnMap", "-ClickActionActivate", "-ClickActionEdit", "-own"})
            image.save(dir.path() + "/arrow" + suffix + ".png");
        arrow = dir.path() + "/arrow.png";
        images = System::NVComponentBase::Register(new System::ImageManager(QString()));
        // The raw pointer is kept beside the holder because the tests read the creation counts and
        // pool sizes through it.
        factory = new TestFactory;
        factoryHolder = System::NVComponentBase::Register(factory);
        System::NVComponentBase::Resolve<IGraphicsActiveObjectFactory>(); // initialise it
    }
    void TearDown() override
    {
        // No event loop runs here, so pending deleteLater calls have to be carried out by hand,
        // while the factory and the images are still registered.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        factoryHolder.reset();
        images.reset();
        // The cache is reached through a static call, not through the fixture, so it is emptied
        // here to keep pictures of this test's folder out of the next test.
        System::DrawnPictureCache::Clear();
    }

    System::IActiveObjectPtr Plain(const char* className, int id = 1)
    {
        return System::IActiveObjectPtr(new PlainObject(className, id, &counters));
    }

    QTemporaryDir dir;
    QString arrow;
    Counters counters;
    TestFactory* factory = nullptr;
    System::ComponentHolderPtr images;
    System::ComponentHolderPtr factoryHolder;
};

// Clicks a fresh row once per case, with the secondary action switched off, so that whatever is
// counted comes from the primary action.
TEST_F(ActiveObjectButtonTest, PrimaryActionsRunAsTheTableSays)
{
    struct Case {
        Row::ClickAction action;
        bool editable;
        // The counts expected after one click, in the order they are checked below.
        int buttonSignals, activated, shown, edits, deletes;
    };
    const Case cases[] = {
        {Row::ClickActionNoAction, false, 0, 0, 0, 0, 0},
        {Row::ClickActionEmitSignal, false, 1, 0, 0, 0, 0},
        {Row::ClickActionActivate, false, 0, 1, 0, 0, 0},
        {Row::ClickActionShowOnMap, false, 0, 0, 1, 0, 0},
        {Row::ClickActionEdit, true, 0, 0, 0, 1, 0},
        {Row::ClickActionDelete, true, 0, 0, 0, 0, 1},
        {Row::ClickActionEdit, false, 0, 0, 0, 0, 0}, // not editable: nothing
        {Row::ClickActionDelete, false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.action));
        // Resets in place, since the objects hold the address of this member; each expected number
        // is then absolute instead of a running total.
        counters = Counters();
        QGraphicsScene scene;
        Row* row = new Row(nullptr, c.action, Row::ClickActionNoAction);
        // The scene owns the row from here and deletes it at the end of the case.
        scene.addItem(row);
        System::IActiveObjectPtr object =
            c.editable ? System::IActiveObjectPtr(new EditableObject("TestBookmark", 1, &counters)) : Plain("TestOrg");
        row->SetActiveObject(object);
        row->setGeometry(0, 0, 200, 40);
        QSignalSpy clicked(row, &GraphicsButtonPrimitive::SignalClicked);
        QSignalSpy emitted(row, &Row::SignalButtonClicked);
        ClickAt(scene, QPointF(10, 10));
        // The click itself is reported once in every case, even for no action; only
        // ClickActionEmitSignal adds the row's own signal.
        EXPECT_EQ(clicked.count(), 1);
        EXPECT_EQ(emitted.count(), c.buttonSignals);
        // Reading the first emission of an empty spy would be out of range.
        if (!emitted.isEmpty()) {
            EXPECT_EQ(emitted.at(0).at(0).value<System::IActiveObjectPtr>(), object);
        }
        EXPECT_EQ(counters.activated, c.activated);
        EXPECT_EQ(counters.shown, c.shown);
        EXPECT_EQ(counters.edits, c.edits);
        EXPECT_EQ(counters.deletes, c.deletes);
    }
}

// Follows one point on the secondary button through two set-ups: with a different action the
// button takes the press, with the same action as the row it lets the press through.
TEST_F(ActiveObjectButtonTest, SecondaryButtonShowsItsActionAndPassesEqualPressesToTheRow)
{
    QGraphicsScene scene;
    Row* row = new Row(nullptr, Row::ClickActionActivate, Row::ClickActionNoAction);
    scene.addItem(row);
    row->setSecondaryImageName(arrow);
    // A picture alone does not show the button; it stays hidden as long as its action is
    // ClickActionNoAction.
    EXPECT_FALSE(row->Secondary()->isVisible());

    row->setSecondaryAction(Row::ClickActionShowOnMap);
    EXPECT_TRUE(row->Secondary()->isVisible());
    // With no subtype set, the name of the action serves, which matches the picture
    // arrow-ClickActionShowOnMap.png made in SetUp.
    EXPECT_EQ(row->secondaryImageSubtype(), QStringLiteral("ClickActionShowOnMap"));
    EXPECT_EQ(row->Secondary()->minimumSize(), QSizeF(20, 16));
    EXPECT_TRUE(row->Secondary()->TakesPresses());
    row->SetActiveObject(Plain("TestOrg"));
    row->setGeometry(0, 0, 200, 40);
    // Taken after the row has its geometry, because the button's place depends on it. The same
    // point serves for both clicks.
    const QPointF onSecondary = row->Secondary()->mapToScene(row->Secondary()->rect().center());
    // The button must lie near the right end of the 200 px row; otherwise the clicks below would
    // test something else, so the test stops here.
    ASSERT_GT(onSecondary.x(), 150);

    // A press on the secondary button runs the secondary action only.
    QSignalSpy clicked(row, &GraphicsButtonPrimitive::SignalClicked);
    ClickAt(scene, onSecondary);
    EXPECT_EQ(counters.shown, 1);
    EXPECT_EQ(counters.activated, 0);
    EXPECT_EQ(clicked.count(), 0);

    // Equal to the primary action: the press falls through to the row.
    row->setSecondaryAction(Row::ClickActionActivate);
    // Both actions are now ClickActionActivate. The next click raises activated from 0 to 1 and
    // leaves shown at 1, and this time the row reports it.
    EXPECT_FALSE(row->Secondary()->TakesPresses());
    ClickAt(scene, onSecondary);
    EXPECT_EQ(counters.activated, 1);
    EXPECT_EQ(counters.shown, 1);
    EXPECT_EQ(clicked.count(), 1);

    // An own subtype wins over the action's name; states are appended.
    row->setSecondaryImageSubtype(QStringLiteral("own"));
    EXPECT_EQ(row->secondaryImageSubtype(), QStringLiteral("own"));
    row->Secondary()->SetStateFlag(QGraphicsTarnWidget::StatePressed, true);
    EXPECT_EQ(row->secondaryImageSubtype(), QStringLiteral("own-pressed"));
}

// Values carry the class name as a suffix, as in primaryAction-TestStreet, and apply once an
// object of that class is bound. They win over the constructor's actions, and a method name counts
// only if the row lists it.
TEST_F(ActiveObjectButtonTest, PerClassValuesChooseActionsPicturesAndOnlyListedMethods)
{
    QSettings::SettingsMap keys;
    keys.insert("css/ActiveObjectButton/primaryAction-TestStreet", "ClickActionShowOnMap");
    keys.insert("css/ActiveObjectButton/secondaryAction-TestStreet", "ClickActionEdit");
    keys.insert("css/ActiveObjectButton/secondaryImageName-TestStreet", arrow);
    // A theme naming a method the row does not list: never invoked.
    keys.insert("css/ActiveObjectButton/primaryAction-TestOrg", "deleteLater");
    // Declared before the scene, so it is destroyed after it and the theme stays in place for as
    // long as the rows live.
    ScopedTheme theme(keys);

    QGraphicsScene scene;
    Row* row = new Row(nullptr, Row::ClickActionActivate, Row::ClickActionNoAction);
    scene.addItem(row);
    row->SetActiveObject(Plain("TestStreet"));
    row->setGeometry(0, 0, 200, 40);
    // The constructor asked for no secondary action; the value for TestStreet replaces it as soon
    // as the object is bound.
    EXPECT_EQ(row->secondaryAction(), Row::ClickActionEdit);
    EXPECT_TRUE(row->Secondary()->isVisible());
    EXPECT_EQ(row->secondaryImageName(), arrow);
    ClickAt(scene, QPointF(10, 10));
    EXPECT_EQ(counters.shown, 1);
    EXPECT_EQ(counters.activated, 0);

    // Another class without values: the defaults come back.
    row->SetActiveObject(Plain("TestOrg"));
    EXPECT_EQ(row->secondaryAction(), Row::ClickActionNoAction);
    EXPECT_FALSE(row->Secondary()->isVisible());
    // Becomes null if the widget is deleted, which is how a wrongly invoked deleteLater would
    // show.
    QPointer<QGraphicsWidget> panel = row->ListPanel()->GetWidget();
    QSignalSpy clicked(row, &GraphicsButtonPrimitive::SignalClicked);
    ClickAt(scene, QPointF(10, 10));
    // Two steps are needed: the first would deliver a queued call of deleteLater, the second would
    // carry out the deletion that call had posted.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(panel.isNull());
    EXPECT_EQ(clicked.count(), 1);
    // The unlisted name is passed over and the constructor's ClickActionActivate runs instead.
    EXPECT_EQ(counters.activated, 1);

    // A listed method is invoked, queued, instead of any action or signal.
    CallingRow* calling = new CallingRow(nullptr, Row::ClickActionActivate, Row::ClickActionActivate);
    scene.addItem(calling);
    // Dynamic properties take the place of theme keys here, under the same names with the class
    // suffix. They are set before the object is bound, since binding picks the values for its
    // class.
    calling->setProperty("primaryAction-TestOrg", QStringLiteral("OnCall"));
    calling->setProperty("secondaryAction-TestOrg", QStringLiteral("OnMissing"));
    calling->SetActiveObject(Plain("TestOrg", 2));
    // Placed at y 100, clear of the first row, which ends at 40; the click at y 110 can only reach
    // this one.
    calling->setGeometry(0, 100, 200, 40);
    TestListPanel* listPanel = dynamic_cast<TestListPanel*>(calling->ListPanel());
    ASSERT_NE(listPanel, nullptr);
    // One side names a method, the other an unlisted name: the secondary
    // button takes its own presses.
    EXPECT_TRUE(calling->Secondary()->TakesPresses());
    QSignalSpy callingClicked(calling, &GraphicsButtonPrimitive::SignalClicked);
    ClickAt(scene, QPointF(10, 110));
    // Still 0 straight after the click: the call waits in the event queue until posted events are
    // sent.
    EXPECT_EQ(listPanel->calls, 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(listPanel->calls, 1);
    EXPECT_EQ(callingClicked.count(), 0);
    // Unchanged since the first row's click, so the named method replaced the activation.
    EXPECT_EQ(counters.activated, 1);

    // The unlisted secondary name falls back to the row's own action.
    calling->OnSecondaryClicked();
    EXPECT_EQ(counters.activated, 2);
    EXPECT_EQ(listPanel->calls, 1);
}

// Takes one row through the same object, another of its class, no object and another class.
// Comparing panel addresses shows what was kept, and the factory's counts show what was built.
TEST_F(ActiveObjectButtonTest, RebindingKeepsOrReplacesPanels)
{
    const QString listFamily = PanelFamily::ListPanel().Text();
    const QString cornerFamily = ActiveObjectButton::CornerIconClassId().Text();
    QGraphicsScene scene;
    Row* row = new Row(nullptr, Row::ClickActionActivate, Row::ClickActionNoAction);
    scene.addItem(row);
    // A row without an object holds a placeholder in the slot where the list panel goes later.
    EXPECT_EQ(row->IndexOf(row->Placeholder()), 0);
    EXPECT_FALSE(row->GetActiveObject());

    System::IActiveObjectPtr first = Plain("TestOrg", 1);
    row->SetActiveObject(first);
    IGraphicsActiveObject* panel = row->ListPanel();
    IGraphicsCornerIcon* corner = row->CornerIcon();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(row->GetActiveObject(), first);
    EXPECT_EQ(row->IndexOf(row->Placeholder()), -1);
    EXPECT_EQ(row->IndexOf(qobject_cast<QGraphicsTarnWidget*>(panel->GetWidget())), 0);
    // The corner icon is a child item laid over the row, not an entry of its layout, so it does
    // not add to the Count of 2 below.
    EXPECT_EQ(corner->GetWidget()->parentItem(), row);

    // The same pointer again: nothing at all.
    row->SetActiveObject(first);
    EXPECT_EQ(factory->created[listFamily], 1);

    // Same class: the panels stay and get the object.
    System::IActiveObjectPtr second = Plain("TestOrg", 2);
    row->SetActiveObject(second);
    EXPECT_EQ(row->ListPanel(), panel);
    EXPECT_EQ(row->CornerIcon(), corner);
    // The cast is valid because the registered factory builds nothing but TestCornerIcon for this
    // family.
    EXPECT_EQ(static_cast<TestCornerIcon*>(corner)->bound, second);
    EXPECT_EQ(row->GetActiveObject(), second);

    // Empty: the panel stays with an empty object, the corner icon as it is.
    row->SetActiveObject(System::IActiveObjectPtr());
    EXPECT_EQ(row->ListPanel(), panel);
    EXPECT_FALSE(row->GetActiveObject());
    EXPECT_EQ(static_cast<TestCornerIcon*>(corner)->bound, second);

    // Another class: new panels, the old ones go back to the pool.
    System::IActiveObjectPtr street = Plain("TestStreet", 3);
    // Coming back from empty to TestOrg builds nothing, as the total of 2 below shows: one list
    // panel for TestOrg and one for TestStreet.
    row->SetActiveObject(first);
    row->SetActiveObject(street);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(row->ListPanel(), nullptr);
    EXPECT_EQ(factory->created[listFamily], 2);
    EXPECT_EQ(factory->created[cornerFamily], 2);
    // Pools are asked by object type and family; the panel that left the row is filed under the
    // type of its old object.
    EXPECT_EQ(factory->PoolSize(first->Type(), PanelFamily::ListPanel()), 1);
    EXPECT_EQ(factory->PoolSize(first->Type(), ActiveObjectButton::CornerIconClassId()), 1);
    EXPECT_EQ(row->GetActiveObject(), street);
    EXPECT_EQ(row->IndexOf(qobject_cast<QGraphicsTarnWidget*>(row->ListPanel()->GetWidget())), 0);
    EXPECT_EQ(row->Count(), 2); // panel and secondary button

    // The corner icon sits at its offset with its picture size.
    TestCornerIcon* icon = static_cast<TestCornerIcon*>(row->CornerIcon());
    icon->SetImageOffsetF(QPointF(3, 4));
    // Two different widths make sure that at least one call really changes the size, whatever it
    // was before.
    row->resize(200, 40);
    row->resize(210, 40);
    // The position is the offset set above; the size is 0 by 0 because the icon was given no
    // picture.
    EXPECT_EQ(icon->geometry(), QRectF(3, 4, 0, 0));
}

// Needs no scene, since nothing is clicked; the row lives on the stack and is inspected directly.
TEST_F(ActiveObjectButtonTest, FavouriteIconComesFirstAndGoes)
{
    Row row(nullptr, Row::ClickActionActivate, Row::ClickActionNoAction);
    row.SetActiveObject(Plain("TestOrg"));
    row.setFavIconEnabled(true);
    ASSERT_NE(row.FavIcon(), nullptr);
    QGraphicsTarnWidget* icon = qobject_cast<QGraphicsTarnWidget*>(row.FavIcon()->GetWidget());
    EXPECT_EQ(row.IndexOf(icon), 0);
    // Favourite icon, list panel and secondary button; without the icon it is 2 again.
    EXPECT_EQ(row.Count(), 3);
    // Same class: the icon stays.
    row.SetActiveObject(Plain("TestOrg", 2));
    EXPECT_EQ(row.FavIcon()->GetWidget(), icon);
    // Icons never report an object.
    EXPECT_FALSE(row.FavIcon()->GetActiveObject());
    row.setFavIconEnabled(false);
    EXPECT_EQ(row.FavIcon(), nullptr);
    EXPECT_EQ(row.IndexOf(icon), -1);
    EXPECT_EQ(row.Count(), 2);
}

} // namespace

#include "active_object_button_test.moc"
