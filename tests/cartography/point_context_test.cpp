// The point menu on the map widget: its rows in order, and a press beside
// any building captioned by the geocoded description of the point.
#include "cartography/carto_view_widget.h"
#include "cartography/point_context.h"
#include "screen_doubles.h"

#include "gui/Buttons/SimpleButton.h"
#include "gui/Basic/ScreenFrame.h"

#include <gtest/gtest.h>

namespace point_context_test {

using namespace Cartography;

TEST(PointContext, RowsInOrderAndNoWhoIsHereBesideBuildings)
{
    screen_doubles::Registry registry;
    registry.Add(screen_doubles::PointAction("b", QStringLiteral("B")));
    registry.Add(screen_doubles::PointAction("a", QStringLiteral("A")));
    registry.Add(screen_doubles::PointAction("c", QStringLiteral("C")));
    CartoViewWidget widget;
    widget.resize(480, 640);
    auto* menu = new CartoViewPointContext(QPointF(100, 200), &widget);
    EXPECT_TRUE(menu->Prepare());
    ASSERT_NE(menu->Menu(), nullptr);
    ASSERT_EQ(menu->Menu()->Count(), 5);
    EXPECT_EQ(menu->Rows().caption->ModeWord(), 1);
    ASSERT_EQ(menu->Rows().actions.size(), 3);
    EXPECT_EQ(menu->Rows().actions[0]->SimpleButton()->Caption(), QStringLiteral("A"));
    EXPECT_EQ(menu->Rows().actions[2]->SimpleButton()->Caption(), QStringLiteral("C"));
    EXPECT_EQ(menu->Rows().actions[2]->ModeWord(), 2);
    // No view: the pressed point itself, no building, no count.
    EXPECT_FALSE(menu->Rows().whoIsHere->isVisibleTo(menu));
    EXPECT_EQ(menu->PressedPoint(), QPointF(100, 200));
    EXPECT_TRUE(menu->ActiveObject());
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    EXPECT_TRUE(menu->HandleKey(&key));
    delete menu;
}

TEST(PointContext, TheMenuLeavesThePressedPlaceInSight)
{
    screen_doubles::Registry registry;
    registry.Add(screen_doubles::PointAction("a", QStringLiteral("A")));
    registry.Add(screen_doubles::PointAction("b", QStringLiteral("B")));
    CartoViewWidget widget;
    widget.resize(480, 640);
    for (const QPointF pressed : {QPointF(240, 320), QPointF(100, 60), QPointF(400, 600), QPointF(240, 250)}) {
        auto* menu = new CartoViewPointContext(pressed, &widget);
        menu->setGeometry(QRectF(0, 0, 480, 640));
        // Rows as tall as the skin makes them (no skin is loaded here).
        menu->Menu()->setMinimumHeight(200);
        menu->Relayout();
        const QRectF placed = menu->Menu()->geometry();
        EXPECT_GT(placed.height(), 0) << pressed.y();
        EXPECT_GE(placed.top(), 0) << pressed.y();
        EXPECT_LE(placed.bottom(), 640) << pressed.y();
        // The house at the pressed point (32 px around it) stays in sight.
        EXPECT_TRUE(placed.top() >= pressed.y() + 32 || placed.bottom() <= pressed.y() - 32)
            << pressed.y() << ": " << placed.top() << ".." << placed.bottom();
        delete menu;
    }
}

} // namespace point_context_test
