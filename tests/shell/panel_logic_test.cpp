// What the context menu, the bottom and top panels and the buttons grid
// decide for a screen.
#include "shell/ButtonsGrid.h"
#include "shell/PanelLogic.h"
#include "shell/ScreenButtonsGraphicsWidget.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QParallelAnimationGroup>
#include <QTest>

#include <boost/make_shared.hpp>
#include <gmock/gmock.h>

#include <vector>

using namespace Shell;
using System::NVComponentBase;

namespace panel_logic_test {
namespace {

class Button : public NVComponentBase, public System::ISimpleButton {
public:
    Button(const std::string& id, std::set<std::string> panels, std::string order = std::string(), bool visible = true)
        : NVComponentBase(id)
        , panels_(std::move(panels))
        , order_(std::move(order))
        , visible_(visible)
    {
    }
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterfaceAndNames<System::ISimpleButton>(this, panels_);
    }
    void Activate() override {}
    QString Caption() const override { return QString::fromStdString(GetName()) + " caption"; }
    QString ShortCaption() const override { return QString::fromStdString(GetName()).toUpper(); }
    std::string OrderKey() const override { return order_; }
    QString Name() const override { return QString::fromStdString(GetName()); }
    QString PictureName() const override { return QString(); }
    bool IsVisible() const override { return visible_; }
    void SetVisible(bool visible) override { visible_ = visible; }
    int CheckState() const override { return 0; }
    void Click() override { ++clicks; }
    int clicks = 0;

private:
    std::set<std::string> panels_;
    std::string order_;
    bool visible_;
};

class Screen : public System::IScreenFrame {
public:
    explicit Screen(std::list<std::string> ids) : ids_(std::move(ids)) {}
    int GetFrameId() const override { return 999; }
    void GetPanelButtonIds(std::list<std::string>& ids) override { ids = ids_; }
    System::ScreenOptions GetScreenOptions() const override { return options; }
    QString GetCaption() const override { return "Caption"; }
    QString GetMenuCaption() const override { return menuCaption; }
    System::ScreenOptions options;
    QString menuCaption;

private:
    std::list<std::string> ids_;
};

class PanelLogicTest : public ::testing::Test {
protected:
    Button* Add(Button* b)
    {
        holders_.push_back(NVComponentBase::Register(b));
        return b;
    }
    std::vector<std::string> Names(const std::vector<System::ISimpleButtonPtr>& entries)
    {
        std::vector<std::string> names;
        for (const auto& e : entries)
            names.push_back(e->Name().toStdString());
        return names;
    }
    std::vector<System::ComponentHolderPtr> holders_;
};

TEST_F(PanelLogicTest, ContextMenuListsVisibleEntriesOnceEachSortedByOrderKey)
{
    Add(new Button("b", {"Context:Test"}, "b"));
    Add(new Button("a", {"Context:Test"}, "a"));
    Add(new Button("hidden", {"Context:Test"}, "0", false));
    Add(new Button("c", {"Context:Test", "extra"}, "c"));
    Add(new Button("elsewhere", {"other"}, "0"));
    auto screen = boost::make_shared<Screen>(std::list<std::string>{"Context:Test", "extra"});
    // "c" ends the first name and starts the second: shown once.
    EXPECT_THAT(Names(ContextMenuEntries(screen, nullptr)), ::testing::ElementsAre("a", "b", "c"));
    // The same name twice with one visible entry: once.
    auto twice = boost::make_shared<Screen>(std::list<std::string>{"extra", "extra"});
    EXPECT_THAT(Names(ContextMenuEntries(twice, nullptr)), ::testing::ElementsAre("c"));
    // Byte order of the keys, ties in registration order.
    Add(new Button("B2", {"keys"}, "B"));
    Add(new Button("a2", {"keys"}, "a"));
    Add(new Button("B3", {"keys"}, "B"));
    auto keys = boost::make_shared<Screen>(std::list<std::string>{"keys"});
    EXPECT_THAT(Names(ContextMenuEntries(keys, nullptr)), ::testing::ElementsAre("B2", "B3", "a2"));
}

TEST_F(PanelLogicTest, BottomPanelRunsASingleEntryDirectlyAndNamesTheMenuOtherwise)
{
    Button* only = Add(new Button("only", {"Context:One"}));
    auto one = boost::make_shared<Screen>(std::list<std::string>{"Context:One"});
    BottomPanelInput input;
    BottomPanelState state = ComputeBottomPanel(one, nullptr, input);
    EXPECT_TRUE(state.back);
    EXPECT_TRUE(state.menu);
    EXPECT_TRUE(state.menuEnabled);
    EXPECT_FALSE(state.keyboard); // field 7 is 1 by default: no toggle
    EXPECT_EQ(state.menuText, "ONLY");
    EXPECT_EQ(state.singleEntryId, only->GetId());
    // First screen of the run without its own back caption.
    EXPECT_EQ(state.backText, "Minimize");
    input.hasPrevious = true;
    EXPECT_EQ(ComputeBottomPanel(one, nullptr, input).backText, "BACK");

    Add(new Button("second", {"Context:One"}));
    state = ComputeBottomPanel(one, nullptr, input);
    EXPECT_EQ(state.menuText, "MENU");
    EXPECT_EQ(state.singleEntryId, 0);
    one->menuCaption = "Actions";
    EXPECT_EQ(ComputeBottomPanel(one, nullptr, input).menuText, "Actions");

    // Field 6: 0 shows the menu disabled, 2 hides it; field 5 = 2 hides back.
    one->options[6] = 0;
    state = ComputeBottomPanel(one, nullptr, input);
    EXPECT_TRUE(state.menu);
    EXPECT_FALSE(state.menuEnabled);
    one->options[6] = 2;
    one->options[5] = 2;
    state = ComputeBottomPanel(one, nullptr, input);
    EXPECT_FALSE(state.menu);
    EXPECT_FALSE(state.back);

    // A screen that asks for the keyboard toggle gets it on a touch screen;
    // while the menu is open only back is offered; without a touch screen or
    // with the platform's keyboard there is no keyboard toggle.
    one->options[7] = 0;
    EXPECT_TRUE(ComputeBottomPanel(one, nullptr, input).keyboard);
    input.menuOpen = true;
    state = ComputeBottomPanel(one, nullptr, input);
    EXPECT_TRUE(state.back);
    EXPECT_FALSE(state.menu);
    EXPECT_FALSE(state.keyboard);
    input.menuOpen = false;
    input.touchScreen = false;
    EXPECT_FALSE(ComputeBottomPanel(one, nullptr, input).keyboard);
    input.touchScreen = true;
    input.useSystemKeyboard = true;
    EXPECT_FALSE(ComputeBottomPanel(one, nullptr, input).keyboard);
    EXPECT_FALSE(ComputeBottomPanel(System::IScreenFramePtr(), nullptr, input).back);
}

TEST(TopPanel, ButtonAndModeFollowTheScreenTheDeviceAndTheCity)
{
    auto screen = boost::make_shared<Screen>(std::list<std::string>{});
    screen->options[4] = 1;
    TopPanelState s = ComputeTopPanel(screen, true, true, false, false);
    EXPECT_TRUE(s.mainMenuButton);
    EXPECT_EQ(s.mode, 1);
    EXPECT_EQ(s.caption, "Caption");
    EXPECT_FALSE(ComputeTopPanel(screen, true, true, true, false).mainMenuButton);  // the main menu itself
    EXPECT_FALSE(ComputeTopPanel(screen, true, false, false, false).mainMenuButton); // no city open
    EXPECT_FALSE(ComputeTopPanel(screen, false, true, false, false).mainMenuButton); // no touch screen
    EXPECT_EQ(ComputeTopPanel(screen, false, true, false, false).mode, 3);
    EXPECT_EQ(ComputeTopPanel(screen, false, true, false, true).mode, 1);
    screen->options[3] = 2;
    EXPECT_FALSE(ComputeTopPanel(screen, true, true, false, false).mainMenuButton);
}

TEST(TopPanel, CaptionEndsBeforeTheSearchTextAndStartsAfterTheButton)
{
    const QRectF r(0, 0, 240, 30);
    TopPanelLayout l = LayoutTopPanel(r, 8, QSizeF(20, 20), false, 1, true, 150);
    EXPECT_TRUE(l.searchBoxPlaced);
    EXPECT_EQ(l.caption.left(), 0);
    EXPECT_EQ(l.caption.right(), 142);
    l = LayoutTopPanel(r, 8, QSizeF(20, 20), true, 3, true, 150);
    EXPECT_EQ(l.button, QRectF(0, 5, 20, 20));
    EXPECT_EQ(l.caption.left(), 28);
    EXPECT_EQ(l.caption.right(), 232);
    EXPECT_FALSE(l.searchBoxPlaced);
    l = LayoutTopPanel(r, 8, QSizeF(20, 20), true, 2, true, 150);
    EXPECT_FALSE(l.captionVisible);
    EXPECT_EQ(l.searchBox, QRectF(28, 0, 212, 30));
    // Without a search box the caption shows whatever the mode.
    l = LayoutTopPanel(r, 8, QSizeF(20, 20), false, 2, false, 150);
    EXPECT_TRUE(l.captionVisible);
    EXPECT_FALSE(l.searchBoxPlaced);
}

TEST(ButtonsGrid, SevenButtonsIn240By200GiveFourColumnsAndTwoRows)
{
    EXPECT_EQ(ButtonsGrid::FitCounts(240, 50, 10), (std::map<int, int>{{1, 2}, {2, 40}, {3, 40}, {4, 13}}));
    EXPECT_EQ(ButtonsGrid::FitCounts(200, 50, 10), (std::map<int, int>{{1, 2}, {2, 40}, {3, 25}}));
    ButtonsGrid grid;
    grid.SetButtonCount(7);
    grid.Compute(240, 200);
    EXPECT_EQ(grid.Columns(), 4);
    EXPECT_EQ(grid.Rows(), 2);
    EXPECT_EQ(grid.ColumnSpacing(), 13);
    EXPECT_EQ(grid.RowSpacing(), 40);
    EXPECT_EQ(grid.VisibleCount(), 7);
    // The block of two rows is 140 high, 30 below the top; the first row spans 239.
    EXPECT_EQ(grid.ButtonRect(0), QRectF(0.5, 30, 50, 50));
    EXPECT_EQ(grid.ButtonRect(3), QRectF(189.5, 30, 50, 50));
    // The last row of three is centred on its own: 176 wide.
    EXPECT_EQ(grid.ButtonRect(4), QRectF(32, 120, 50, 50));
    EXPECT_EQ(grid.ButtonRect(6), QRectF(158, 120, 50, 50));
    EXPECT_TRUE(grid.ButtonRect(7).isNull());
}

TEST(ButtonsGrid, ExactFitWinsAndAnAreaWithoutSizeShowsNothing)
{
    ButtonsGrid grid;
    grid.SetButtonCount(5);
    grid.Compute(300, 60); // fits 5 x 1 exactly
    EXPECT_EQ(grid.Columns(), 5);
    EXPECT_EQ(grid.Rows(), 1);
    grid.Compute(0.5, 100);
    EXPECT_EQ(grid.VisibleCount(), 0);
    // Nothing fits along an axis: one place with spacing 1, one button placed.
    EXPECT_EQ(ButtonsGrid::FitCounts(30, 50, 10), (std::map<int, int>{{1, 1}}));
    grid.SetButtonCount(3);
    grid.Compute(30, 30);
    EXPECT_EQ(grid.VisibleCount(), 1);
    // More buttons than places: the extra ones are left out.
    grid.SetButtonCount(20);
    grid.Compute(240, 200);
    EXPECT_EQ(grid.VisibleCount(), grid.Columns() * grid.Rows());
    grid.SetButtonCount(0);
    EXPECT_EQ(grid.ButtonCount(), 1);
    // Margins come off the area.
    grid.SetButtonCount(1);
    grid.Compute(120, 120, QMarginsF(10, 20, 10, 0));
    EXPECT_EQ(grid.ButtonRect(0), QRectF(35, 45, 50, 50));
}

TEST_F(PanelLogicTest, ButtonsGridPlacesItsButtonsAndGlidesOnlyWhenAllowed)
{
    QGraphicsScene scene;
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&scene, &activate);
    ScreenButtonsGraphicsWidget* grid = new ScreenButtonsGraphicsWidget;
    scene.addItem(grid);
    std::vector<ScreenButtonsGraphicsWidget::Button*> buttons;
    grid->SetButtonCount(7);
    for (int i = 0; i < 7; ++i) {
        Button* entry = Add(new Button("e" + std::to_string(i), {"grid"}));
        auto pointer = NVComponentBase::ResolveFirst<System::ISimpleButton>(entry->GetId());
        buttons.push_back(new ScreenButtonsGraphicsWidget::Button(grid, i, pointer));
        buttons.back()->resize(grid->ButtonSize());
    }
    // Suppressed: a resize places the buttons at once.
    grid->resize(240, 200);
    EXPECT_EQ(grid->Grid().Columns(), 4);
    EXPECT_EQ(buttons[4]->geometry(), QRectF(32, 120, 50, 50));
    EXPECT_EQ(grid->FocusedIndex(), -1);
    grid->SetFocusedIndex(7); // beyond the visible count: nothing
    EXPECT_EQ(grid->FocusedIndex(), -1);
    grid->SetFocusedIndex(2);
    EXPECT_EQ(grid->FocusedIndex(), 2);

    // Too small for all: the extra buttons are hidden, never squeezed.
    grid->resize(120, 60);
    EXPECT_EQ(grid->Grid().VisibleCount(), 2);
    EXPECT_TRUE(buttons[1]->isVisible());
    EXPECT_FALSE(buttons[2]->isVisible());
    grid->resize(240, 200);

    // Unsuppressed, the buttons glide to their places; without a screen
    // manager the default period is 0, so a move places them at once.
    grid->SetAnimationSuppressed(false);
    const QPointF before = buttons[0]->scenePos();
    grid->setPos(20, 0);
    EXPECT_EQ(buttons[0]->scenePos(), before + QPointF(20, 0));
    buttons[0]->setPos(0, 0);
    QParallelAnimationGroup* group = grid->AnimateLayout(100, true);
    ASSERT_TRUE(group);
    EXPECT_EQ(buttons[0]->pos(), QPointF(0, 0)); // deferred: not started
    group->start(QAbstractAnimation::DeleteWhenStopped);
    QTest::qWait(250);
    EXPECT_EQ(buttons[0]->geometry(), grid->ButtonRect(0));

    // A tap runs the entry: the scene hands the release to the button that
    // took the press.
    const QPointF tap = buttons[3]->mapToScene(QPointF(5, 5));
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    press.setScenePos(tap);
    press.setButton(Qt::LeftButton);
    press.setButtons(Qt::LeftButton);
    QCoreApplication::sendEvent(&scene, &press);
    EXPECT_EQ(scene.mouseGrabberItem(), buttons[3]);
    QGraphicsSceneMouseEvent release(QEvent::GraphicsSceneMouseRelease);
    release.setScenePos(tap);
    release.setButton(Qt::LeftButton);
    QCoreApplication::sendEvent(&scene, &release);
    auto entry = boost::dynamic_pointer_cast<Button>(buttons[3]->SimpleButton());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->clicks, 1);
}

} // namespace

}  // namespace panel_logic_test
