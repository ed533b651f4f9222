// Stepped lists and spin controls: option lengths, margins and offsets, the
// selection following the offset, snapping back to the selected option,
// size hints, move buttons and keys.
#include "GuiTestSupport.h"
#include "MouseSupport.h"

#include "gui/ListWidget/SteppedListWidget.h"
#include "System/ScreenInterfaces.h"
#include "testkit/screen_manager_stub.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QSignalSpy>

using namespace GuiTest;

namespace {

// Animations take no time.
class Instant : public testkit::ScreenManagerStub {
public:
    Instant() : testkit::ScreenManagerStub("screen_manager", 1) {}
    int AnimationDuration() const override { return 0; }
};

class Option : public QGraphicsTarnWidget {
public:
    explicit Option(QSizeF size = QSizeF(50, 20)) : size_(size) {}
    QSizeF SizeForWidth(int) override { return size_; }
    QSizeF SizeForHeight(int) override { return size_; }

private:
    QSizeF size_;
};

class SteppedListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        holder = System::NVComponentBase::Register(new Instant);
        System::NVComponentBase::Resolve<System::IScreenManager>();
    }
    void TearDown() override { holder.reset(); }

    static void Fill(SteppedListWidget& list, int n)
    {
        for (int i = 0; i < n; ++i)
            list.AddItem(new Option);
        list.ForceLayout(true);
    }

    System::ComponentHolderPtr holder;
};

TEST_F(SteppedListTest, FactorGivesOptionLengthMarginsAndOffsets)
{
    SteppedListWidget list(nullptr, Qt::Horizontal);
    list.SetFactor(33);
    list.resize(240, 40);
    Fill(list, 5);
    EXPECT_EQ(list.Margins().left(), 80);
    EXPECT_EQ(list.Margins().right(), 80);
    ASSERT_EQ(list.Count(), 5);
    EXPECT_NEAR(list.ItemAt(0)->size().width(), 79.2, 1e-9);
    EXPECT_EQ(list.ItemAt(0)->size().height(), 40);
    // Indices outside the options give the nearest option's offset: the
    // count itself (one past the last) gives the last one's.
    const struct {
        int index, offset;
    } offsets[] = {{-3, 0}, {-1, 0}, {0, 0}, {1, 79}, {2, 158}, {4, 316}, {5, 316}, {9, 316}};
    for (const auto& o : offsets)
        EXPECT_EQ(list.OffsetOfIndex(o.index), o.offset) << o.index;
    EXPECT_EQ(list.OffsetOfIndex(list.Count()), list.OffsetOfIndex(list.Count() - 1));
    EXPECT_EQ(list.MaximumOffset(), list.OffsetOfIndex(4));

    // The selected option sits in the middle; every option can be reached
    // by an animated step, the last one too.
    for (int i = 0; i < 5; ++i) {
        list.SetSelectedIndex(i, true);
        EXPECT_EQ(list.Offset(), list.OffsetOfIndex(i)) << i;
        EXPECT_EQ(list.SelectedIndex(), i);
        const QRectF row = list.mapRectFromItem(list.ItemAt(i), list.ItemAt(i)->rect());
        EXPECT_NEAR(row.center().x(), 120, 1.0) << i;
    }
    // Three options: the content ends at 157.6, short of the last option's
    // offset; the step still reaches it.
    SteppedListWidget three(nullptr, Qt::Horizontal);
    three.SetFactor(33);
    three.resize(240, 40);
    Fill(three, 3);
    three.SetSelectedIndex(2, true);
    EXPECT_EQ(three.Offset(), 158);
    EXPECT_EQ(three.SelectedIndex(), 2);

    list.SetSelectedIndex(17, false);
    EXPECT_EQ(list.SelectedIndex(), 4);
    list.SetSelectedIndex(-2, false);
    EXPECT_EQ(list.SelectedIndex(), 0);

    SteppedListWidget empty(nullptr, Qt::Horizontal);
    EXPECT_EQ(empty.SelectedIndex(), -1);
    for (int factor : {0, -5}) {
        empty.SetFactor(factor);
        EXPECT_EQ(empty.Factor(), 1);
    }
    SteppedListWidget whole(nullptr, Qt::Vertical);
    whole.resize(100, 60);
    Fill(whole, 2);
    EXPECT_EQ(whole.Margins().top(), 0);
    EXPECT_EQ(whole.Margins().bottom(), 0);
    EXPECT_EQ(whole.ItemAt(1)->size(), QSizeF(100, 60));
    EXPECT_EQ(whole.OffsetOfIndex(1), 60);
}

TEST_F(SteppedListTest, SelectionFollowsTheOffsetAndSnapsBack)
{
    SteppedListWidget list(nullptr, Qt::Horizontal);
    list.SetFactor(33);
    list.resize(240, 40);
    Fill(list, 5);
    EXPECT_EQ(list.CurveType(), QEasingCurve::OutBack);
    QSignalSpy changed(&list, &SteppedListWidget::selectionChanged);
    for (int offset = 0; offset <= 240; ++offset)
        list.SetOffset(offset);
    // A change each time an option's start passes the middle.
    ASSERT_EQ(changed.count(), 3);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 1);
    EXPECT_EQ(changed.at(2).at(0).toInt(), 3);
    EXPECT_EQ(list.SelectedIndex(), 3);

    // A fling ending two thirds into an option goes back to its start.
    list.SetOffset(list.OffsetOfIndex(3) + 53);
    emit list.kineticMovementFinished();
    EXPECT_EQ(list.Offset(), list.OffsetOfIndex(3));
    EXPECT_EQ(list.SelectedIndex(), 3);

    // So does a tap that ends a gesture on the list.
    QGraphicsScene scene;
    scene.addItem(&list);
    list.SetOffset(100);
    EXPECT_EQ(list.SelectedIndex(), 1);
    ClickAt(scene, QPointF(5, 20));
    QCoreApplication::processEvents();
    EXPECT_EQ(list.Offset(), list.OffsetOfIndex(1));
    scene.removeItem(&list);
}

TEST_F(SteppedListTest, SizeHintsComeFromTheLargestOption)
{
    SteppedListWidget list(nullptr, Qt::Horizontal);
    list.SetFactor(50);
    list.AddItem(new Option(QSizeF(40, 12)));
    list.AddItem(new Option(QSizeF(60, 18)));
    EXPECT_EQ(list.SizeForHeight(30), QSizeF(120, 30));
    EXPECT_EQ(list.SizeForWidth(200), QSizeF(200, 18));
    list.SetFactor(0); // clamped to 1: no division by zero
    EXPECT_EQ(list.SizeForHeight(30).width(), 6000);
}

TEST_F(SteppedListTest, SpinControlButtonsAndKeys)
{
    // Without the theme value there are no buttons.
    {
        QSpinControl plain(nullptr, Qt::Vertical);
        EXPECT_EQ(plain.LeftButton(), nullptr);
        EXPECT_EQ(plain.Count(), 1);
    }
    // The theme is applied while the control is built: its entry is the
    // base class's.
    QSettings::SettingsMap keys;
    keys.insert("css/QSpinControl/haveMoveButtons", true);
    ScopedTheme theme(keys);
    QHSpinControl spin;
    ASSERT_NE(spin.LeftButton(), nullptr);
    ASSERT_NE(spin.RightButton(), nullptr);
    EXPECT_EQ(spin.LeftButton()->objectName(), QStringLiteral("move_left"));
    EXPECT_EQ(spin.List()->objectName(), QStringLiteral("stepped_list"));
    EXPECT_EQ(spin.IndexOf(spin.List()), 1);
    EXPECT_TRUE(spin.TestOptionFlag(QGraphicsTarnWidget::OptionNoKineticDrag));
    spin.List()->SetFactor(50);
    spin.resize(300, 40);
    for (int i = 0; i < 3; ++i)
        spin.AddOption(new Option);
    spin.List()->ForceLayout(true);
    spin.List()->resize(spin.List()->size());
    QSignalSpy changed(&spin, &QSpinControl::optionChanged);

    emit spin.LeftButton()->SignalClicked();
    EXPECT_EQ(spin.SelectedIndex(), 0);
    emit spin.RightButton()->SignalClicked();
    emit spin.RightButton()->SignalClicked();
    emit spin.RightButton()->SignalClicked();
    EXPECT_EQ(spin.SelectedIndex(), 2);
    EXPECT_EQ(changed.count(), 2);

    QGraphicsScene scene;
    scene.addItem(&spin);
    auto press = [&](int key, bool repeat) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
        scene.sendEvent(&spin, &event);
    };
    press(Qt::Key_Left, false);
    EXPECT_EQ(spin.SelectedIndex(), 1);
    press(Qt::Key_Return, true); // a held select steps once only
    EXPECT_EQ(spin.SelectedIndex(), 1);
    press(Qt::Key_Return, false);
    EXPECT_EQ(spin.SelectedIndex(), 2);
    press(Qt::Key_Left, true); // held Left keeps stepping
    press(Qt::Key_Left, true);
    EXPECT_EQ(spin.SelectedIndex(), 0);
    spin.SetSelectedIndex(1, false);
    EXPECT_EQ(spin.SelectedIndex(), 1);
    scene.removeItem(&spin);
}

} // namespace
