// The shell's fallback panel factory: its families and served pairs, the
// panels it makes for objects no module has panels for, the plain two-line
// panel's texts, and the search result panel around a list panel.
#include "System/ActiveObjectGroups.h"
#include "System/ComponentBase.h"
#include "gui/Buttons/ActiveObjectButton.h"
#include "gui/ListWidget/ListPanels.h"
#include "gui/Primitives/PanelWrappers.h"
#include "shell/GraphicsActiveObjectFactoryDefault.h"
#include "shell/GraphicsDefaultLisPanel.h"
#include "shell/GraphicsDefaultSearchPanel.h"

#include <QGraphicsScene>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

const int kOrganisation = 7001;
const int kStreet = 7002;
const int kBookmark = 7003;

// The least a panel needs from an object: a type, a name and a description. Every Thing has Id 1,
// so the tests tell objects apart by pointer or text.
class Thing : public System::ActiveObject<System::IActiveObject> {
public:
    Thing(int type, const QString& name, const QString& description = QString())
        : type_(type), name_(name), description_(description)
    {
    }
    System::ActiveObjectType Type() const override { return type_; }
    System::ActiveObjectId Id() const override { return 1; }
    QString Kind() const override { return QString(); }
    QString Caption() const override { return name_; }
    QString Description() const override { return description_; }

private:
    int type_;
    QString name_;
    QString description_;
};

System::IActiveObjectPtr Make(int type, const QString& name, const QString& description = QString())
{
    return System::IActiveObjectPtr(new Thing(type, name, description));
}

// A module's own list panel: reports fixed size answers and counts binds.
class ModulePanel : public QGraphicsTarnWidget, public virtual IGraphicsListPanel {
public:
    System::IActiveObjectPtr GetActiveObject() const override { return object; }
    void SetActiveObject(const System::IActiveObjectPtr& o) override
    {
        object = o;
        ++binds;
    }
    // Panel and widget are one object, so deleting the widget deletes the panel.
    QGraphicsWidget* GetWidget() override { return this; }
    void Reset() override { ++resets; }
    // The width comes back as asked with a height of 40, while SizeForHeight gives a width of 70,
    // so a test can see from the numbers which of the two was called.
    QSizeF SizeForWidth(int width) override { return QSizeF(width, 40); }
    QSizeF SizeForHeight(int height) override { return QSizeF(70, height); }

    System::IActiveObjectPtr object;
    int binds = 0;
    int resets = 0;
};

// A module that makes list panels for organisations only.
class ModuleFactory : public GraphicsActiveObjectFactoryBase {
public:
    ModuleFactory() : GraphicsActiveObjectFactoryBase("ModuleFactory") {}

protected:
    // One exact pair and no other: a search panel for an organisation still comes from the default
    // factory, and so does a list panel for any other class.
    void GetServedKinds(ServedKinds& kinds) override { kinds.emplace_back(PanelFamily::ListPanel(), kOrganisation); }
    IGraphicsActiveObject* CreatePanel(const IGraphicsActiveObject::ClassId& kind,
                                       const System::IActiveObjectPtr& object) override
    {
        if (kind != PanelFamily::ListPanel())
            return nullptr;
        auto* panel = new ModulePanel;
        panel->SetActiveObject(object);
        return panel;
    }
};

// Deletes a panel made in a test (or gives it back to its factory).
struct PanelDeleter {
    void operator()(IGraphicsActiveObject* panel) const
    {
        if (panel)
            delete panel->GetWidget();
    }
};
typedef std::unique_ptr<IGraphicsActiveObject, PanelDeleter> PanelPtr;

PanelPtr Create(const IGraphicsActiveObject::ClassId& kind, const System::IActiveObjectPtr& object)
{
    // With false, a class that no factory names exactly still gets a panel through the any-class
    // pairs, as kBookmark does below.
    return PanelPtr(GraphicsActiveObjectFactoryBase::CreateGraphicsObject(kind, object, false));
}

class PanelFactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaultFactory = new GraphicsActiveObjectFactoryDefault;
        holders.push_back(System::NVComponentBase::Register(defaultFactory));
    }
    void TearDown() override
    {
        // Released one at a time from the back, so modules go before the default factory that was
        // registered first; clear() promises no such order.
        while (!holders.empty())
            holders.pop_back();
    }
    ModuleFactory* AddModule()
    {
        auto* module = new ModuleFactory;
        holders.push_back(System::NVComponentBase::Register(module));
        return module;
    }

    GraphicsActiveObjectFactoryDefault* defaultFactory = nullptr;
    std::vector<System::ComponentHolderPtr> holders;
};

TEST(PanelFactoryFamilies, AreTheToolkitFamiliesServedInOrder)
{
    // Addresses are compared, not values: each function must return the very family object the
    // toolkit uses, not an equal copy.
    EXPECT_EQ(&GraphicsActiveObjectFactoryDefault::ClassId1(), &PanelFamily::Row());
    EXPECT_EQ(&GraphicsActiveObjectFactoryDefault::ClassId2(), &PanelFamily::FavIcon());
    EXPECT_EQ(&GraphicsActiveObjectFactoryDefault::ClassId3(), &PanelFamily::ListPanel());
    EXPECT_EQ(&GraphicsActiveObjectFactoryDefault::ClassId4(), &PanelFamily::Callout());
    EXPECT_EQ(&GraphicsActiveObjectFactoryDefault::ClassId5(), &PanelFamily::SearchPanel());

    GraphicsActiveObjectFactoryDefault factory;
    EXPECT_EQ(factory.GetName(), std::string("GraphicsActiveObjectFactoryDefault"));
    // The order counts, as the two lists are compared item by item. A class of -1 stands for any
    // class; the last pair names the group class exactly, which is what lets a search panel wrap a
    // group's list panel.
    const GraphicsActiveObjectFactoryBase::ServedKinds expected = {
        {PanelFamily::Row(), -1},
        {PanelFamily::FavIcon(), -1},
        {PanelFamily::ListPanel(), -1},
        {PanelFamily::Callout(), -1},
        {PanelFamily::SearchPanel(), -1},
        {PanelFamily::ListPanel(), System::UntypedObjectsGroup::GetClassIdRef()},
    };
    EXPECT_EQ(factory.ServedPairs(), expected);
    for (const auto& pair : expected)
        EXPECT_TRUE(pair.first.Text().startsWith(QStringLiteral("ClassId("))) << pair.first.Text().toStdString();
}

TEST_F(PanelFactoryTest, MakesAPlainPanelOfEveryFamilyForAnyClass)
{
    const System::IActiveObjectPtr street = Make(kStreet, QStringLiteral("Lenina"));
    PanelPtr row = Create(PanelFamily::Row(), street);
    auto* button = dynamic_cast<ActiveObjectButton*>(row.get());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->primaryAction(), ActiveObjectButton::ClickActionActivate);
    EXPECT_EQ(button->secondaryAction(), ActiveObjectButton::ClickActionNoAction);
    EXPECT_EQ(button->GetActiveObject(), street);
    EXPECT_EQ(button->parentItem(), nullptr);

    PanelPtr icon = Create(PanelFamily::FavIcon(), street);
    EXPECT_NE(dynamic_cast<GraphicsFavIconBase*>(icon.get()), nullptr);

    for (const auto* kind : {&PanelFamily::ListPanel(), &PanelFamily::Callout(), &PanelFamily::SearchPanel()}) {
        PanelPtr panel = Create(*kind, street);
        auto* plain = dynamic_cast<GraphicsDefaultLisPanel*>(panel.get());
        ASSERT_NE(plain, nullptr) << kind->Text().toStdString();
        EXPECT_EQ(plain->GetActiveObject(), street);
        EXPECT_EQ(plain->FirstLine()->Text(), QStringLiteral("Lenina"));
    }

    // A family the factory does not serve.
    const IGraphicsActiveObject::ClassId other = IGraphicsActiveObject::ClassId::Create();
    // A newly created id equals no served family, so creation gives null and not some default
    // panel.
    EXPECT_EQ(GraphicsActiveObjectFactoryBase::CreateGraphicsObject(other, street, false), nullptr);
}

TEST_F(PanelFactoryTest, UntypedGroupsGetGroupPanels)
{
    auto group = boost::make_shared<System::UntypedObjectsGroup>();
    group->AddObject(Make(kStreet, QStringLiteral("a")));
    group->AddObject(Make(kStreet, QStringLiteral("b")));

    // The callout family has no exact pair for groups, only the any-class one, so the group panel
    // there comes from looking at the object itself.
    for (const auto* kind : {&PanelFamily::ListPanel(), &PanelFamily::Callout()}) {
        PanelPtr panel = Create(*kind, group);
        auto* groupPanel = dynamic_cast<GraphicsGroupObjectPanel*>(panel.get());
        ASSERT_NE(groupPanel, nullptr);
        EXPECT_EQ(groupPanel->NumberItem()->Text(), QStringLiteral("2"));
    }

    // The exact pair for the list-panel family puts a group panel inside the
    // search panel.
    PanelPtr search = Create(PanelFamily::SearchPanel(), group);
    auto* searchPanel = dynamic_cast<GraphicsDefaultSearchPanel*>(search.get());
    ASSERT_NE(searchPanel, nullptr);
    EXPECT_NE(dynamic_cast<GraphicsGroupObjectPanel*>(searchPanel->Wrapped()), nullptr);
    EXPECT_EQ(searchPanel->GetActiveObject(), group);
    EXPECT_EQ(searchPanel->Wrapped()->GetWidget()->parentItem(), searchPanel);
}

TEST_F(PanelFactoryTest, ModulePanelsWinForTheirClassAndOthersFallBack)
{
    AddModule();
    const System::IActiveObjectPtr shop = Make(kOrganisation, QStringLiteral("Shop"));
    const System::IActiveObjectPtr note = Make(kBookmark, QStringLiteral("Home"));

    PanelPtr modulePanel = Create(PanelFamily::ListPanel(), shop);
    EXPECT_NE(dynamic_cast<ModulePanel*>(modulePanel.get()), nullptr);
    PanelPtr fallback = Create(PanelFamily::ListPanel(), note);
    EXPECT_NE(dynamic_cast<GraphicsDefaultLisPanel*>(fallback.get()), nullptr);

    // Exact-only list panels: only the module's class gets one.
    IGraphicsListPanel* exact = GraphicsActiveObjectFactoryDefault::CreateListPanel(shop, QStringLiteral("styled"), true);
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(exact->GetWidget()->objectName(), QStringLiteral("styled"));
    delete exact->GetWidget();
    // With true, a panel is made only when a factory names the object's class. The module names
    // kOrganisation, so shop got one above; kBookmark is served only through -1 and gets null.
    EXPECT_EQ(GraphicsActiveObjectFactoryDefault::CreateListPanel(note, QString(), true), nullptr);
    IGraphicsListPanel* loose = GraphicsActiveObjectFactoryDefault::CreateListPanel(note, QString(), false);
    EXPECT_NE(dynamic_cast<GraphicsDefaultLisPanel*>(loose), nullptr);
    delete loose->GetWidget();

    // Search results: a search panel around the module's list panel, a plain
    // panel for the rest.
    PanelPtr search = Create(PanelFamily::SearchPanel(), shop);
    // The exact rule decides here too: shop has a list panel of its own class, so that one is
    // wrapped; note has none, so the plain panel itself serves as the search panel.
    auto* searchPanel = dynamic_cast<GraphicsDefaultSearchPanel*>(search.get());
    ASSERT_NE(searchPanel, nullptr);
    EXPECT_NE(dynamic_cast<ModulePanel*>(searchPanel->Wrapped()), nullptr);
    PanelPtr plainSearch = Create(PanelFamily::SearchPanel(), note);
    EXPECT_NE(dynamic_cast<GraphicsDefaultLisPanel*>(plainSearch.get()), nullptr);
}

TEST(GraphicsDefaultLisPanel, TextsFromNameDescriptionAndSearchMatch)
{
    struct Case {
        const char* name;
        const char* description;
        const char* match; // null: no second object
        const char* first;
        const char* second;
    };
    // A match takes the place of the description even if its name is empty, and then an empty
    // first line is filled from the second. So "" and "History" with the match "Lenina 5" give
    // "Lenina 5" as second line, which moves up and leaves the second line empty.
    const Case cases[] = {
        {"Museum", "History", nullptr, "Museum", "History"},
        {"Museum", "", nullptr, "Museum", ""},
        {"", "History", nullptr, "History", ""},
        {"", "", nullptr, "", ""},
        {"Museum", "History", "Lenina 5", "Museum", "Lenina 5"},
        {"Museum", "History", "", "Museum", ""},
        {"", "History", "Lenina 5", "Lenina 5", ""},
    };
    for (const Case& c : cases) {
        GraphicsDefaultLisPanel panel;
        // Set before the object, so the match must be kept until the object comes; the next test
        // sets them the other way round.
        if (c.match)
            panel.SetSearchMatch(Make(kStreet, QString::fromUtf8(c.match)));
        panel.SetActiveObject(Make(kOrganisation, QString::fromUtf8(c.name), QString::fromUtf8(c.description)));
        EXPECT_EQ(panel.FirstLine()->Text(), QString::fromUtf8(c.first)) << c.name << "/" << c.description;
        EXPECT_EQ(panel.SecondLine()->Text(), QString::fromUtf8(c.second)) << c.name << "/" << c.description;
        // isVisibleTo asks about the line relative to the panel, whatever the panel's own
        // visibility. An empty second line must be hidden and not merely blank.
        EXPECT_EQ(panel.SecondLine()->isVisibleTo(&panel), *c.second != 0);
    }

    GraphicsDefaultLisPanel empty;
    // metaObject gives the base class's name when a class lacks Q_OBJECT, so this shows that the
    // panel has a meta-object of its own.
    EXPECT_EQ(empty.metaObject()->className(), std::string("GraphicsDefaultLisPanel"));
    EXPECT_FALSE(empty.GetActiveObject());
    EXPECT_EQ(empty.GetWidget(), &empty);
    // A cast to a reference throws when the interface is missing, so a panel that lost one fails
    // here rather than on a null pointer.
    EXPECT_EQ(dynamic_cast<Cartography::ICalloutGraphicsActiveObject&>(empty).CalloutOption(), 0);
    auto& search = dynamic_cast<Search::IGraphicsSearchPanel&>(empty);
    EXPECT_TRUE(search.CanActivate());
    EXPECT_TRUE(search.CanShowOnMap());
    // qobject_cast finds an interface only if the class or a base lists it in Q_INTERFACES, which
    // the dynamic casts above do not need.
    EXPECT_EQ(qobject_cast<IGraphicsListPanel*>(&empty), static_cast<IGraphicsListPanel*>(&empty));
}

TEST(GraphicsDefaultLisPanel, RebindingTheSameObjectKeepsTextsButTheSameMatchRefreshes)
{
    GraphicsDefaultLisPanel panel;
    const System::IActiveObjectPtr museum = Make(kOrganisation, QStringLiteral("Museum"), QStringLiteral("History"));
    panel.SetActiveObject(museum);
    // Neither object has this text, so it stays only if the next binding does not rebuild the
    // lines.
    panel.SetTexts(QStringLiteral("stale"), QString());
    panel.SetActiveObject(museum);
    EXPECT_EQ(panel.FirstLine()->Text(), QStringLiteral("stale"));

    const System::IActiveObjectPtr street = Make(kStreet, QStringLiteral("Lenina"));
    panel.SetSearchMatch(street);
    EXPECT_EQ(panel.SecondLine()->Text(), QStringLiteral("Lenina"));
    panel.SetTexts(QStringLiteral("stale"), QString());
    // Unlike SetActiveObject, setting the same match again rebuilds both lines from the object and
    // the match: "stale" gives way to "Museum".
    panel.SetSearchMatch(street);
    EXPECT_EQ(panel.FirstLine()->Text(), QStringLiteral("Museum"));
    EXPECT_EQ(panel.SecondLine()->Text(), QStringLiteral("Lenina"));

    // Without an object there is no name, but the match stays, so "Lenina" moves up to the first
    // line and the second is empty.
    panel.SetActiveObject(System::IActiveObjectPtr());
    EXPECT_EQ(panel.FirstLine()->Text(), QStringLiteral("Lenina"));
    EXPECT_TRUE(panel.SecondLine()->Text().isEmpty());
}

TEST_F(PanelFactoryTest, SearchPanelKeepsRebindsAndReplacesItsListPanel)
{
    ModuleFactory* module = AddModule();
    const System::IActiveObjectPtr shop = Make(kOrganisation, QStringLiteral("Shop"));
    const System::IActiveObjectPtr bank = Make(kOrganisation, QStringLiteral("Bank"));
    const System::IActiveObjectPtr street = Make(kStreet, QStringLiteral("Lenina"));

    GraphicsDefaultSearchPanel panel(nullptr);
    EXPECT_EQ(panel.metaObject()->className(), std::string("GraphicsDefaultSearchPanel"));
    EXPECT_EQ(panel.GetWidget(), &panel);
    // Sized before anything is bound: the list panel made later must take this size at binding, as
    // no resize follows.
    panel.resize(200, 50);

    panel.SetActiveObject(shop);
    auto* first = dynamic_cast<ModulePanel*>(panel.Wrapped());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->parentItem(), &panel);
    EXPECT_EQ(first->geometry(), QRectF(0, 0, 200, 50));
    EXPECT_EQ(panel.GetActiveObject(), shop);

    // Same class: the list panel stays and shows the new object.
    panel.SetActiveObject(bank);
    EXPECT_EQ(panel.Wrapped(), first);
    EXPECT_EQ(first->object, bank);

    // The match is ignored, the hook reaches the list panel.
    panel.SetSearchMatch(street);
    EXPECT_EQ(first->object, bank);
    panel.Reset();
    EXPECT_EQ(first->resets, 1);
    EXPECT_TRUE(panel.CanActivate());
    EXPECT_TRUE(panel.CanShowOnMap());

    // Another class: the organisation's panel goes back to its factory and
    // the any-class fallback makes the new one.
    panel.SetActiveObject(street);
    // The pool is kept per class and family, and the panel is put back rather than deleted, so
    // first stays valid for the checks that follow.
    EXPECT_EQ(module->PoolSize(kOrganisation, PanelFamily::ListPanel()), 1);
    // A pooled panel must not stay a child item, or the search panel would take it along when
    // destroyed.
    EXPECT_EQ(first->parentItem(), nullptr);
    auto* plain = dynamic_cast<GraphicsDefaultLisPanel*>(panel.Wrapped());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->parentItem(), &panel);
    EXPECT_EQ(plain->FirstLine()->Text(), QStringLiteral("Lenina"));
    EXPECT_EQ(panel.GetActiveObject(), street);

    // Back to an organisation: the pooled panel is handed out again.
    panel.SetActiveObject(shop);
    EXPECT_EQ(panel.Wrapped(), first);
    // The plain panel is served by the any-class pair, yet it is pooled under kStreet, the type of
    // the object it was made for.
    EXPECT_EQ(defaultFactory->PoolSize(kStreet, PanelFamily::ListPanel()), 1);

    // Emptied: the list panel goes back and the panel reports no object.
    panel.SetActiveObject(System::IActiveObjectPtr());
    EXPECT_EQ(panel.Wrapped(), nullptr);
    EXPECT_FALSE(panel.GetActiveObject());
    EXPECT_EQ(module->PoolSize(kOrganisation, PanelFamily::ListPanel()), 1);
}

TEST_F(PanelFactoryTest, SearchPanelSizeFollowsItsListPanel)
{
    AddModule();
    {
        GraphicsDefaultSearchPanel empty(nullptr);
        // There is no list panel to ask, so both answers are -1 by -1, which Qt treats as a size
        // that is not set.
        EXPECT_EQ(empty.SizeForWidth(120), QSizeF(-1, -1));
        EXPECT_EQ(empty.SizeForHeight(30), QSizeF(-1, -1));
        empty.resize(100, 20); // nothing to lay out
        EXPECT_FALSE(empty.GetActiveObject());
    }

    auto* inner = new ModulePanel;
    // The object is put straight into the field before wrapping, so the search panel gets a list
    // panel already bound to an organisation.
    inner->object = Make(kOrganisation, QStringLiteral("Bank"));
    GraphicsDefaultSearchPanel panel(inner);
    EXPECT_EQ(inner->parentItem(), &panel);
    EXPECT_EQ(panel.SizeForWidth(120), QSizeF(120, 40));
    EXPECT_EQ(panel.SizeForHeight(30), QSizeF(70, 30));
    // The -1 leaves the height open, so the hint goes by the width: 150 wide gives 150 by 40, as
    // SizeForWidth answers.
    EXPECT_EQ(panel.effectiveSizeHint(Qt::PreferredSize, QSizeF(150, -1)), QSizeF(150, 40));

    // The last size is lower than the 40 the list panel asks for; the list panel must still fill
    // exactly the area given, with no minimum.
    const QSizeF sizes[] = {QSizeF(240, 48), QSizeF(480, 64), QSizeF(10, 5)};
    for (const QSizeF& size : sizes) {
        panel.resize(size);
        EXPECT_EQ(inner->geometry(), QRectF(QPointF(0, 0), size));
    }

    // Bound to an object of the wrapped panel's class: kept and refitted.
    panel.resize(300, 60);
    // Moved out of place by hand. The search panel's own size does not change after this, so only
    // the binding can put the list panel back to 300 by 60.
    inner->setGeometry(QRectF(5, 5, 1, 1));
    panel.SetActiveObject(Make(kOrganisation, QStringLiteral("Shop")));
    EXPECT_EQ(panel.Wrapped(), inner);
    EXPECT_EQ(inner->geometry(), QRectF(0, 0, 300, 60));
}

} // namespace
