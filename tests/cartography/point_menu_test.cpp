// The point context menu's rules and rows: the order of the contributed
// actions, the layer code read from a picker's buffer, the building centre
// as the target point, and the rows with their mode words and counts.
#include "cartography/point_menu.h"
#include "screen_doubles.h"

#include "gui/Basic/ScreenFrame.h"
#include "gui/Buttons/SimpleButton.h"

#include <gtest/gtest.h>

#include <cstring>

namespace point_menu_test {

using namespace Cartography;

// The button names decide the order, not the captions. The digits of "100" come before the capital
// S of a generated "SimpleButton_..." name, and that comes before the lower-case a, b and c. So
// Search nearby leads and Add Bookmark stands ahead of A.
TEST(PointMenuRules, ActionsAreOrderedByButtonNameWithGeneratedNamesAfterDigits)
{
    screen_doubles::Registry registry;
    registry.Add(screen_doubles::PointAction("b", QStringLiteral("B")));
    registry.Add(screen_doubles::PointAction("a", QStringLiteral("A")));
    registry.Add(screen_doubles::PointAction("c", QStringLiteral("C")));
    registry.Add(screen_doubles::PointAction("", QStringLiteral("Add Bookmark"))); // "SimpleButton_..."
    registry.Add(screen_doubles::PointAction("100", QStringLiteral("Search nearby")));
    // PointActions takes no list, so it has to find the buttons through the registry filled above.
    QList<System::ISimpleButtonPtr> actions = PointActions();
    QStringList order;
    for (const System::ISimpleButtonPtr& a : actions)
        order << a->Caption();
    EXPECT_EQ(order.join(QStringLiteral(", ")), QStringLiteral("Search nearby, Add Bookmark, A, B, C"));
}

TEST(PointMenuRules, RepeatsAndEmptyEntriesAreDroppedAndEqualNamesKeepTheirOrder)
{
    screen_doubles::Registry registry;
    System::ISimpleButtonPtr b(screen_doubles::PointAction("b")), a(screen_doubles::PointAction("a")), b2(screen_doubles::PointAction("b"));
    // The second b is the same object as the first and goes, as does the empty pointer. b2 shares
    // only its name with b, so it stays, and it remains behind b because equal names keep their
    // order.
    QList<System::ISimpleButtonPtr> list{b, b, System::ISimpleButtonPtr(), a, b2};
    SortPointActions(list);
    EXPECT_EQ(list, (QList<System::ISimpleButtonPtr>{a, b, b2}));
}

TEST(PointMenuRules, TheLayerCodeIsReadUpToItsZeroAndNeverPastTheBuffer)
{
    char buffer[255];
    std::memset(buffer, 'x', sizeof buffer);
    // Nine bytes bring the terminating zero along with the eight letters. The x bytes behind it
    // would show up in the result if the reading ran on.
    std::memcpy(buffer, "UMLRHOUS", 9);
    EXPECT_EQ(LayerCodeFromBuffer(buffer, sizeof buffer), "UMLRHOUS");
    std::memset(buffer, 'y', sizeof buffer); // a picker that filled the buffer
    // With no zero in the buffer, only the size ends the reading.
    EXPECT_EQ(LayerCodeFromBuffer(buffer, sizeof buffer), std::string(255, 'y'));
    EXPECT_EQ(LayerCodeFromBuffer(nullptr, 10), "");
    EXPECT_EQ(LayerCodeFromBuffer(buffer, 0), "");
}

TEST(PointMenuRules, APressOnABuildingTargetsItsCentre)
{
    int created = 0;
    // The counter shows how many picks get as far as having an object built. Object 9 is made with
    // false as its last argument and yields no centre, although its id and layer code are
    // acceptable.
    auto create = [&](const std::string&, int32_t id) {
        ++created;
        return System::IActiveObjectPtr(
            new screen_doubles::PlacedObject(id, System::SpatialRect(100, 200, 141, 251), id != 9));
    };
    System::SpatialPoint centre;
    PointPick pick{true, 17, "UMLRHOUS"};
    ASSERT_TRUE(BuildingCentre(pick, "UMLRHOUS", create, centre));
    // The centre is in whole units: (100 + 141) / 2 = 120.5 becomes 120, and (200 + 251) / 2 =
    // 225.5 becomes 225.
    EXPECT_EQ(centre, System::SpatialPoint(120, 225));

    const PointPick misses[] = {
        {false, 17, "UMLRHOUS"}, {true, 0, "UMLRHOUS"}, {true, 17, ""}, {true, 17, "UMLRULIC"}, {true, 9, "UMLRHOUS"}};
    for (const PointPick& p : misses)
        EXPECT_FALSE(BuildingCentre(p, "UMLRHOUS", create, centre)) << p.id << p.layerCode;
    // One object was built for the hit and one for id 9. The other four picks are turned away
    // before create is called.
    EXPECT_EQ(created, 2);
    EXPECT_FALSE(BuildingCentre(pick, "", create, centre));
}

TEST(PointMenuRows, CaptionWhoIsHereAndActionRowsWithTheirModeWords)
{
    screen_doubles::Registry registry;
    QList<System::ISimpleButtonPtr> actions{System::ISimpleButtonPtr(screen_doubles::PointAction("a", QStringLiteral("A"))),
                                            System::ISimpleButtonPtr(screen_doubles::PointAction("b", QStringLiteral("B"))),
                                            System::ISimpleButtonPtr(screen_doubles::PointAction("c", QString()))};
    MenuItemList list;
    PointMenuRows rows = FillPointMenu(&list, QStringLiteral("Main street, 1"), actions);
    ASSERT_EQ(list.Count(), 5);
    EXPECT_EQ(rows.caption->Text(), QStringLiteral("Main street, 1"));
    EXPECT_EQ(rows.caption->objectName(), QStringLiteral("ContextPointMenuCaption"));
    EXPECT_EQ(rows.caption->ModeWord(), 1);
    EXPECT_EQ(list.ItemAt(1), rows.whoIsHere);
    EXPECT_EQ(rows.whoIsHere->Label()->Text(), QStringLiteral("Who is here?"));
    ASSERT_EQ(rows.actions.size(), 3);
    EXPECT_EQ(rows.actions[0]->ModeWord(), 0);
    EXPECT_EQ(rows.actions[1]->ModeWord(), 0);
    // The last action row is told apart by 2, while the actions before it keep 0.
    EXPECT_EQ(rows.actions[2]->ModeWord(), 2);
    EXPECT_EQ(rows.actions[0]->SimpleButton(), actions[0]);
    EXPECT_EQ(rows.actions[2]->childItems().size(), 0); // no caption, no text

    rows.whoIsHere->SetCount(12);
    EXPECT_EQ(rows.whoIsHere->Number()->Text(), QStringLiteral("12"));
    EXPECT_TRUE(rows.whoIsHere->Number()->isVisible());
    rows.whoIsHere->SetCount(0);
    EXPECT_FALSE(rows.whoIsHere->Number()->isVisible());

    MenuItemList bare;
    PointMenuRows only = FillPointMenu(&bare, QStringLiteral("unknown"), {});
    EXPECT_EQ(bare.Count(), 2);
    // The caption's 1 depends on action rows being there; the who-is-here row alone leaves it at
    // 0.
    EXPECT_EQ(only.caption->ModeWord(), 0);
}

TEST(PointMenuRows, TheListIsAsHighAsItsVisibleRowsWithinItsLimits)
{
    MenuItemList list;
    list.SetSpacing(4);
    for (int i = 0; i < 3; ++i) {
        auto* row = new GraphicsTextPrimitive(QStringLiteral("row"), GraphicsTextPrimitive::DefaultFlags, &list);
        row->setMinimumHeight(30);
        list.AddItem(row);
    }
    list.ItemAt(1)->setVisible(false);
    const qreal two = list.SizeForWidth(200).height();
    // Each of the two visible rows takes at least its 30 plus the spacing of 4, so 68 in all. This
    // is a lower bound, as the text may need more than the minimum.
    EXPECT_GE(two, 2 * (30 + 4));
    // 50 is less than the 68 the rows need, so the maximum decides the height while the requested
    // width is kept.
    list.setMaximumHeight(50);
    EXPECT_EQ(list.SizeForWidth(200).height(), 50);
    EXPECT_EQ(list.SizeForWidth(200).width(), 200);
}

} // namespace point_menu_test
