// The layers screen: rows for the registered layers, choices applied when
// the screen is left, and a redraw of the map.
#include "cartography/layers_screen.h"
#include "screen_doubles.h"

#include <gtest/gtest.h>

namespace layers_screen_test {

// A layer whose caption is its component name. It counts every write, even one that leaves the
// state as it was, so tests can tell a rewrite from no call.
class FakeLayer : public System::NVComponentBase, public Cartography::IUserLayer {
public:
    FakeLayer(const std::string& name, bool shown) : System::NVComponentBase(name), shown(shown) {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Cartography::IUserLayer>(this);
    }
    void Activate() override {}
    QString LayerName() const override { return QString::fromStdString(GetName()); }
    bool IsLayerEnabled() const override { return shown; }
    void SetLayerEnabled(bool enabled) override
    {
        shown = enabled;
        ++writes;
    }
    bool shown;
    int writes = 0;
};

// A map that draws nothing and records the argument of each redraw, so a test can check both how
// many came and what they asked for.
class FakeMap : public System::NVComponentBase, public Cartography::ICartoView {
public:
    FakeMap() : System::NVComponentBase("CartoViewFrame") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<Cartography::ICartoView>(this);
    }
    void Activate() override {}
    void Redraw(int what) override { redraws.push_back(what); }
    std::vector<int> redraws;
};

// Registers two layers, one shown and one hidden, then the map and the screen. The rows are
// expected in the order the layers were added.
class LayersScreenTest : public ::testing::Test {
protected:
    LayersScreenTest()
    {
        routes = registry.Add(new FakeLayer("Routes", true));
        branches = registry.Add(new FakeLayer("Branches", false));
        map = registry.Add(new FakeMap);
        frame = registry.Add(new Cartography::LayersFrame);
    }
    // Asking for the widget is what opens the screen, so tests also call this for its effect
    // alone. A widget of another type gives an empty list.
    QList<Cartography::LayerButton*> Rows()
    {
        QList<Cartography::LayerButton*> rows;
        auto* list = qobject_cast<Cartography::LayersWidget*>(frame->GetWidget());
        if (list)
            for (QGraphicsWidget* item : list->Items())
                rows.append(qobject_cast<Cartography::LayerButton*>(item));
        return rows;
    }
    // Hiding the frame is the step that applies the choices.
    void Leave() { frame->SetState(System::IScreenFrame::StateHidden, System::SwitchFrameContextPtr()); }

    screen_doubles::Registry registry;
    FakeLayer* routes = nullptr;
    FakeLayer* branches = nullptr;
    FakeMap* map = nullptr;
    Cartography::LayersFrame* frame = nullptr;
};

TEST_F(LayersScreenTest, ShowsOneRowPerLayerAndAppliesTheChoicesWhenLeft)
{
    EXPECT_EQ(frame->GetCaption(), QStringLiteral("Map object layers"));
    EXPECT_EQ(frame->GetBackCaption(), QStringLiteral("OK"));
    EXPECT_EQ(frame->GetScreenOptions()[3], 2);
    EXPECT_EQ(frame->GetScreenOptions()[4], 3);

    QList<Cartography::LayerButton*> rows = Rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->Text(), QStringLiteral("Routes"));
    EXPECT_TRUE(rows[0]->IsChecked());
    EXPECT_EQ(rows[1]->Text(), QStringLiteral("Branches"));
    EXPECT_FALSE(rows[1]->IsChecked());
    EXPECT_EQ(rows[0]->objectName(), QStringLiteral("layers_button"));

    rows[0]->SetChecked(false);
    EXPECT_TRUE(routes->shown); // nothing until the screen is left
    Leave();
    EXPECT_FALSE(routes->shown);
    EXPECT_FALSE(branches->shown);
    // One redraw serves the whole screen, not one per layer.
    EXPECT_EQ(map->redraws, std::vector<int>{0xFFFF});
}

TEST_F(LayersScreenTest, LeavingUntouchedWritesTheStatesBackAndHidingWithoutRowsTouchesNothing)
{
    // The result is not needed; without this call there would be no rows to write back.
    Rows();
    Leave();
    EXPECT_EQ(routes->writes, 1);
    EXPECT_EQ(branches->writes, 1);
    EXPECT_TRUE(routes->shown);
    // Deferred deletions wait for an event loop, which the test does not run. Sending them by hand
    // removes the old widget before the screen is hidden again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // No widget was asked for since: hiding touches no layer.
    Leave();
    // The counts still stand at 1 from the first leaving, so the second wrote nothing.
    EXPECT_EQ(routes->writes, 1);
    EXPECT_EQ(map->redraws.size(), 1u);
}

TEST_F(LayersScreenTest, ALayerRegisteredWhileShownIsListedOnTheNextOpening)
{
    EXPECT_EQ(Rows().size(), 2);
    registry.Add(new FakeLayer("Stops", true));
    // The open screen keeps the rows it was built with, so the new layer does not show yet.
    EXPECT_EQ(Rows().size(), 2);
    Leave();
    // The old widget must be gone first, so that the next request builds new rows: 2 + 1 = 3.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Rows().size(), 3);
    Leave();
}

} // namespace layers_screen_test
