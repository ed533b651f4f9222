// The scroll area on an offscreen scene with synthetic mouse events and a
// replaced clock: bounds and offsets, animated scrolls, drags with the drag
// threshold and half-speed overdrag, taps replayed to the row below, the
// delayed highlight, flings that end in a bounce, nested gesture handlers
// and bounded scrolling.
#include "gui/Basic/ToolkitClock.h"
#include "gui/Buttons/GraphicsSwitchButton.h"
#include "gui/Scrolling/GraphicsKineticScroll.h"
#include "gui/Scrolling/GraphicsScrollArea.h"
#include "gui/Scrolling/GraphicsScrollArea_p.h"
#include "gui/Scrolling/GraphicsScrollBar.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

qint64 g_now = 0;
qint64 Clock()
{
    return g_now;
}

// A row that takes presses and counts clicks (press and release inside).
class Row : public QGraphicsTarnWidget {
public:
    explicit Row(QGraphicsItem* parent) : QGraphicsTarnWidget(parent) {}
    int presses = 0;
    int clicks = 0;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override
    {
        ++presses;
        event->accept();
    }
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override
    {
        if (contains(event->pos()))
            ++clicks;
    }
};

class ScrollAreaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_now = 50000;
        ToolkitClock::Set(&Clock);
        scene_.reset(new QGraphicsScene(0, 0, 240, 400));
        area_ = new GraphicsScrollArea(nullptr, Qt::Vertical);
        scene_->addItem(area_);
        area_->setGeometry(0, 50, 200, 300);
        content_ = new QGraphicsTarnWidget;
        content_->resize(200, 1000);
        for (int i = 0; i < 10; ++i) {
            rows_.push_back(new Row(content_));
            rows_.back()->setGeometry(0, 100 * i, 200, 100);
        }
        area_->SetContentWidget(content_);
    }
    void TearDown() override
    {
        scene_.reset();
        ToolkitClock::Set(nullptr);
    }

    void Mouse(QEvent::Type type, QPointF scenePos, Qt::MouseButtons buttons)
    {
        QGraphicsSceneMouseEvent event(type);
        event.setScenePos(scenePos);
        event.setScreenPos(scenePos.toPoint());
        event.setLastScenePos(last_);
        event.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
        event.setButtons(buttons);
        event.setButtonDownScenePos(Qt::LeftButton, down_);
        if (type == QEvent::GraphicsSceneMousePress)
            down_ = scenePos;
        last_ = scenePos;
        QCoreApplication::sendEvent(scene_.get(), &event);
    }
    void Press(QPointF p) { Mouse(QEvent::GraphicsSceneMousePress, p, Qt::LeftButton); }
    void Move(QPointF p) { Mouse(QEvent::GraphicsSceneMouseMove, p, Qt::LeftButton); }
    void Release(QPointF p) { Mouse(QEvent::GraphicsSceneMouseRelease, p, Qt::NoButton); }
    // Drags from y0 to y1 at x = 100 in steps of `step` ms each.
    void Drag(int y0, int y1, int steps, int stepMs, bool release = true)
    {
        Press(QPointF(100, y0));
        for (int i = 1; i <= steps; ++i) {
            g_now += stepMs;
            Move(QPointF(100, y0 + (y1 - y0) * i / steps));
        }
        if (release)
            Release(QPointF(100, y1));
    }
    // Runs the posted events and timers for ms of real time.
    static void Spin(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        do
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        while (timer.elapsed() < ms);
    }
    GraphicsScrollAreaPrivate* D() const { return area_->Private(); }

    std::unique_ptr<QGraphicsScene> scene_;
    GraphicsScrollArea* area_ = nullptr;
    QGraphicsTarnWidget* content_ = nullptr;
    std::vector<Row*> rows_;
    QPointF down_, last_;
};

} // namespace

TEST_F(ScrollAreaTest, BoundsOffsetsAndScrollBarPlace)
{
    EXPECT_EQ(area_->MaximumOffset(), 700);
    EXPECT_EQ(area_->MaximumOffsetInt(), 700);
    EXPECT_EQ(content_->size().width(), 200); // fitted across the axis
    EXPECT_EQ(content_->pos(), QPointF(0, 0));
    EXPECT_TRUE(area_->TestOptionFlag(QGraphicsTarnWidget::OptionNoKineticDrag));
    EXPECT_TRUE(area_->flags() & QGraphicsItem::ItemClipsChildrenToShape);

    QSignalSpy offsets(area_, &GraphicsScrollArea::offsetChanged);
    area_->SetOffset(120);
    area_->SetOffset(120);
    EXPECT_EQ(offsets.count(), 1);
    EXPECT_EQ(content_->y(), -120);
    EXPECT_EQ(area_->property("offset").toReal(), 120);

    area_->setProperty("scrollBarSize", 30);
    EXPECT_EQ(area_->ScrollBar()->geometry(), QRectF(170, 0, 30, 300));

    QSignalSpy maxima(area_, &GraphicsScrollArea::maximumOffsetChanged);
    content_->resize(200, 250);
    EXPECT_EQ(area_->MaximumOffset(), 0);
    EXPECT_EQ(maxima.count(), 1);
    EXPECT_TRUE(area_->ScrollBar()->ContentFits());

    GraphicsScrollArea horizontal(nullptr, Qt::Horizontal);
    horizontal.resize(300, 100);
    horizontal.SetScrollBarSize(20);
    EXPECT_EQ(horizontal.ScrollBar()->geometry(), QRectF(0, 80, 300, 20));
    horizontal.SetContentWidget(nullptr);
    EXPECT_EQ(horizontal.MaximumOffset(), 0);
}

TEST_F(ScrollAreaTest, AnimatedScrollsAndTheirDurations)
{
    QSignalSpy finished(area_, &GraphicsScrollArea::offsetAnimationFinished);
    D()->ScrollTo(700, 500);
    ASSERT_NE(D()->currentAnimation, nullptr);
    EXPECT_EQ(D()->currentAnimation->duration(), 1400);
    EXPECT_EQ(D()->currentAnimation->endValue().toReal(), -700);
    EXPECT_TRUE(area_->IsMoving());

    // A new scroll stops the running one first; its offset is committed
    // where the content was, and the new one starts from there.
    QPointer<QAbstractAnimation> first = D()->currentGroup.data();
    first->setCurrentTime(700);
    const qreal reached = -content_->y();
    ASSERT_GT(reached, 350);
    ASSERT_LT(reached, 700);
    D()->ScrollTo(5000, 0); // bounded to the maximum; default duration
    EXPECT_TRUE(first.isNull() || first->state() == QAbstractAnimation::Stopped);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(area_->Offset(), reached);
    ASSERT_NE(D()->currentAnimation, nullptr);
    EXPECT_EQ(D()->currentAnimation->startValue().toReal(), -reached);
    EXPECT_EQ(D()->currentAnimation->endValue().toReal(), -700);
    EXPECT_EQ(D()->currentAnimation->duration(), D()->defaultDuration);

    // Running to its end commits the end value.
    D()->currentGroup->setCurrentTime(D()->currentGroup->totalDuration());
    EXPECT_EQ(area_->Offset(), 700);
    EXPECT_EQ(finished.count(), 2);
    EXPECT_FALSE(area_->IsMoving());

    // The same target again: nothing at all.
    D()->ScrollTo(700, 500);
    EXPECT_EQ(D()->currentAnimation, nullptr);
    EXPECT_EQ(finished.count(), 2);

    // The public scroll takes a duration.
    area_->ScrollTo(100, 500);
    EXPECT_EQ(D()->currentAnimation->duration(), 500);
}

TEST_F(ScrollAreaTest, DragsFollowTheFingerPastTheThresholdAndAtHalfSpeedBeyondTheEnds)
{
    Press(QPointF(100, 250));
    EXPECT_EQ(area_->ScrollBar()->CurrentState(), GraphicsScrollBar::Active);
    g_now += 20;
    Move(QPointF(100, 230)); // 20 px: the content moves 5
    EXPECT_EQ(area_->Offset(), 5);
    g_now += 20;
    Move(QPointF(100, 130));
    EXPECT_EQ(area_->Offset(), 105);
    EXPECT_EQ(rows_[2]->clicks, 0); // the rows saw nothing but the probe
    g_now += 600;
    Release(QPointF(100, 130)); // a long, slow stroke: no fling
    EXPECT_FALSE(area_->Kinetic()->IsActive());
    EXPECT_EQ(area_->Offset(), 105);
    EXPECT_EQ(area_->ScrollBar()->CurrentState(), GraphicsScrollBar::Inactive);

    // Past the start the content moves at half speed, and comes back.
    area_->SetOffset(0);
    Drag(100, 160, 2, 20, false);
    // 60 px down, less the threshold: 45 px at half speed.
    EXPECT_EQ(area_->Offset(), -22.5);
    g_now += 300;
    Release(QPointF(100, 160));
    ASSERT_NE(D()->currentAnimation, nullptr);
    EXPECT_EQ(D()->currentAnimation->endValue().toReal(), 0);
    D()->currentGroup->setCurrentTime(D()->currentGroup->totalDuration());
    EXPECT_EQ(area_->Offset(), 0);
}

TEST_F(ScrollAreaTest, TapIsReplayedToTheRowBelowAfterTheClickDelay)
{
    Press(QPointF(120, 190)); // row 1 (content y 140)
    g_now += 40;
    Release(QPointF(122, 196));
    EXPECT_EQ(rows_[1]->clicks, 0);
    EXPECT_EQ(D()->syntheticEvents.size(), 2);
    QElapsedTimer timer;
    timer.start();
    while (rows_[1]->clicks == 0 && timer.elapsed() < 2000)
        Spin(5);
    EXPECT_GE(timer.elapsed(), 40); // the release follows 50 ms later
    EXPECT_EQ(rows_[1]->clicks, 1);
    EXPECT_EQ(rows_[0]->clicks + rows_[2]->clicks, 0);
    EXPECT_TRUE(D()->syntheticEvents.isEmpty());

    // A stroke beyond the click tolerance is no tap.
    Drag(190, 160, 3, 10);
    Spin(100);
    EXPECT_EQ(rows_[1]->clicks, 1);
}

TEST_F(ScrollAreaTest, HeldRowIsHighlightedAfterTheDelayAndADragRemovesIt)
{
    Press(QPointF(100, 120)); // row 0
    EXPECT_EQ(D()->pendingItem, rows_[0]);
    g_now += 75;
    area_->OnDelayedHighLight();
    EXPECT_FALSE(rows_[0]->IsHighLighted());
    g_now += 25;
    area_->OnDelayedHighLight();
    EXPECT_TRUE(rows_[0]->IsHighLighted());
    g_now += 20;
    Move(QPointF(100, 90)); // beyond the drag threshold
    EXPECT_FALSE(rows_[0]->IsHighLighted());
    Release(QPointF(100, 90));

    // Released before the delay: never highlighted.
    Press(QPointF(100, 220));
    g_now += 30;
    Release(QPointF(100, 220));
    g_now += 200;
    area_->OnDelayedHighLight();
    EXPECT_FALSE(rows_[1]->IsHighLighted());
    EXPECT_EQ(D()->pendingItem, nullptr);
    Spin(100);

    // Without the mouse grab nothing is highlighted, and a shown highlight goes.
    rows_[3]->SetHighLighted(true);
    D()->pressedItem = rows_[3];
    area_->Highlight(rows_[4], true);
    EXPECT_FALSE(rows_[4]->IsHighLighted());
    EXPECT_FALSE(rows_[3]->IsHighLighted());
}

TEST_F(ScrollAreaTest, FlingBouncesAtTheEndAndAPressStopsItWithoutATap)
{
    area_->SetOffset(500);
    Drag(300, 200, 5, 10); // 100 px in 50 ms: 2000 px/s, bounded to 1000
    ASSERT_TRUE(area_->Kinetic()->IsActive());
    QSignalSpy finished(area_, &GraphicsScrollArea::kineticMovementFinished);
    for (int i = 0; i < 20 && area_->Kinetic()->IsActive(); ++i) {
        g_now += GraphicsKineticScroll::TickMs;
        area_->Kinetic()->animator();
    }
    // The end was reached: the fling stopped there and the content bounces.
    EXPECT_FALSE(area_->Kinetic()->IsActive());
    EXPECT_LE(area_->Offset(), 700);
    auto* bounce = content_->findChild<QSequentialAnimationGroup*>();
    ASSERT_NE(bounce, nullptr);
    ASSERT_EQ(bounce->animationCount(), 2);
    auto* out = qobject_cast<QPropertyAnimation*>(bounce->animationAt(0));
    auto* back = qobject_cast<QPropertyAnimation*>(bounce->animationAt(1));
    EXPECT_EQ(out->startValue().toReal(), -700);
    EXPECT_LT(out->endValue().toReal(), -700);
    EXPECT_GE(out->endValue().toReal(), -700 - 84);
    EXPECT_EQ(back->endValue().toReal(), -700);
    EXPECT_EQ(out->duration(), back->duration());
    EXPECT_LE(out->duration(), 167);
    bounce->stop();

    // A press during a fling stops it; its release is no tap.
    area_->SetOffset(100);
    Drag(300, 200, 5, 10);
    ASSERT_TRUE(area_->Kinetic()->IsActive());
    g_now += 15;
    Press(QPointF(100, 230));
    EXPECT_FALSE(area_->Kinetic()->IsActive());
    g_now += 20;
    Release(QPointF(100, 230));
    Spin(100);
    for (Row* row : rows_)
        EXPECT_EQ(row->clicks, 0);
}

TEST_F(ScrollAreaTest, BounceWithoutAFlingDoesNothing)
{
    // No fling ran, so there is no deceleration to carry the content on.
    D()->Bounce(700, 500);
    EXPECT_EQ(content_->findChild<QSequentialAnimationGroup*>(), nullptr);
    EXPECT_EQ(content_->y(), 0);
}

TEST_F(ScrollAreaTest, BoundedAreaStopsDeadAndClosesAGap)
{
    area_->SetOptionFlag(GraphicsScrollArea::OptionBounded, true);
    area_->SetOffset(690);
    Drag(300, 200, 5, 10);
    for (int i = 0; i < 20 && area_->Kinetic()->IsActive(); ++i) {
        g_now += GraphicsKineticScroll::TickMs;
        area_->Kinetic()->animator();
    }
    EXPECT_EQ(content_->findChild<QSequentialAnimationGroup*>(), nullptr);

    // Shrinking the content opens a gap of 120 px after its end.
    if (D()->currentGroup)
        D()->currentGroup->stop();
    area_->SetOffset(700);
    content_->resize(200, 880);
    ASSERT_NE(D()->currentAnimation, nullptr);
    EXPECT_EQ(D()->currentAnimation->endValue().toReal(), -580);
    EXPECT_EQ(D()->currentAnimation->duration(), 240); // 120 px at 500 px/s
}

TEST_F(ScrollAreaTest, DescendantWithItsOwnGesturesTakesThePress)
{
    auto* inner = new GraphicsScrollArea(rows_[1], Qt::Horizontal);
    inner->setGeometry(0, 0, 200, 100);
    auto* strip = new QGraphicsTarnWidget;
    strip->resize(600, 100);
    inner->SetContentWidget(strip);
    Drag(190, 190, 1, 10, false);
    Move(QPointF(40, 190));
    Release(QPointF(40, 190));
    EXPECT_EQ(area_->Offset(), 0);
    EXPECT_GT(inner->Offset(), 0);
}

TEST_F(ScrollAreaTest, SwitchInARowGetsItsOwnTap)
{
    auto* toggle = new GraphicsSwitchButton(rows_[1]);
    toggle->setGeometry(10, 10, 80, 40);
    const bool was = toggle->IsOn();
    Press(QPointF(50, 180));
    g_now += 30;
    Release(QPointF(50, 180));
    EXPECT_NE(toggle->IsOn(), was);
    EXPECT_TRUE(D()->syntheticEvents.isEmpty()); // no replay: the switch had it
    EXPECT_EQ(area_->Offset(), 0);
    EXPECT_EQ(D()->pressPosition, -1);
}

namespace {

// One wheel event through the scene; true when an item took it.
bool Wheel(QGraphicsScene& scene, QPointF at, int delta, Qt::Orientation orientation = Qt::Vertical)
{
    QGraphicsSceneWheelEvent event(QEvent::GraphicsSceneWheel);
    event.setScenePos(at);
    event.setScreenPos(at.toPoint());
    event.setDelta(delta);
    event.setOrientation(orientation);
    event.setAccepted(false);
    QCoreApplication::sendEvent(&scene, &event);
    return event.isAccepted();
}

} // namespace

TEST_F(ScrollAreaTest, WheelMovesTheContentLikeADragAndStopsAtTheEnds)
{
    const int step = GraphicsScrollArea::WheelStep();
    ASSERT_GT(step, 0);
    // Wheel down: the content moves up by one step a notch, as a drag up.
    EXPECT_TRUE(Wheel(*scene_, QPointF(100, 200), -120));
    EXPECT_EQ(area_->Offset(), step);
    EXPECT_TRUE(Wheel(*scene_, QPointF(100, 200), -240));
    EXPECT_EQ(area_->Offset(), 3 * step);
    EXPECT_TRUE(Wheel(*scene_, QPointF(100, 200), 120));
    EXPECT_EQ(area_->Offset(), 2 * step);
    EXPECT_EQ(rows_[2]->presses + rows_[2]->clicks, 0); // no tap
    // At the end the content stops dead: no overshoot, no bounce.
    for (int i = 0; i < 40; ++i)
        Wheel(*scene_, QPointF(100, 200), -120);
    EXPECT_EQ(area_->Offset(), area_->MaximumOffset());
    EXPECT_FALSE(Wheel(*scene_, QPointF(100, 200), -120));
    EXPECT_EQ(D()->currentAnimation, nullptr);
    for (int i = 0; i < 40; ++i)
        Wheel(*scene_, QPointF(100, 200), 120);
    EXPECT_EQ(area_->Offset(), 0);
    EXPECT_FALSE(Wheel(*scene_, QPointF(100, 200), 120));
    // Outside the area nothing moves.
    EXPECT_FALSE(Wheel(*scene_, QPointF(100, 20), -120));
    EXPECT_EQ(area_->Offset(), 0);
    // From any offset the wheel moves on from there.
    area_->SetOffset(300);
    EXPECT_TRUE(Wheel(*scene_, QPointF(100, 200), 120));
    EXPECT_EQ(area_->Offset(), 300 - step);
}

TEST_F(ScrollAreaTest, WheelMovesTheInnermostAreaOfItsAxisFirst)
{
    auto* inner = new GraphicsScrollArea(rows_[1], Qt::Vertical);
    inner->setGeometry(0, 0, 200, 100);
    auto* strip = new QGraphicsTarnWidget;
    strip->resize(200, 100 + 2 * GraphicsScrollArea::WheelStep());
    inner->SetContentWidget(strip);
    auto* across = new GraphicsScrollArea(rows_[2], Qt::Horizontal);
    across->setGeometry(0, 0, 200, 100);
    auto* wide = new QGraphicsTarnWidget;
    wide->resize(600, 100);
    across->SetContentWidget(wide);
    const QPointF overInner(100, 200); // row 1 sits at 150 .. 250 on the scene
    EXPECT_TRUE(Wheel(*scene_, overInner, -240));
    EXPECT_EQ(inner->Offset(), 2 * GraphicsScrollArea::WheelStep());
    EXPECT_EQ(area_->Offset(), 0);
    // The inner area is at its end: the outer one moves.
    EXPECT_TRUE(Wheel(*scene_, overInner, -120));
    EXPECT_EQ(area_->Offset(), GraphicsScrollArea::WheelStep());
    // Over a strip of the other axis the vertical wheel moves the list.
    area_->SetOffset(0);
    EXPECT_TRUE(Wheel(*scene_, QPointF(100, 300), -120));
    EXPECT_EQ(across->Offset(), 0);
    EXPECT_EQ(area_->Offset(), GraphicsScrollArea::WheelStep());
    EXPECT_TRUE(Wheel(*scene_, QPointF(100, 300 - GraphicsScrollArea::WheelStep()), -120, Qt::Horizontal));
    EXPECT_EQ(across->Offset(), GraphicsScrollArea::WheelStep());
}
