// The scroll bar: layout of its parts, states by position and maximum, and
// the slider drawn along its track.
#include "GuiTestSupport.h"

#include "gui/Basic/ImageManager.h"
#include "gui/Scrolling/GraphicsScrollBar.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QPainter>

#include <gmock/gmock.h>

namespace {

// Runs the event loop for at least 30 ms of real time, so that changes the bar makes over time
// have ended before a test reads its visibility, opacity or pixels.
void Settle()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Both bars get their spacing before the resize, and the expected rectangles follow from size,
// margins and spacing alone.
TEST(ScrollBar, PartsAreLaidOutInsideTheMargins)
{
    GraphicsHScrollBar horizontal;
    horizontal.SetSpacing(2);
    horizontal.resize(300, 40);
    // The margins are left at their default, 4 on each side. The arrows are squares of the inner
    // height, 40 - 8 = 32, so the slider starts at 4 + 32 + 2 = 38 and ends 2 before the forward
    // arrow at 264, which leaves 224.
    EXPECT_EQ(horizontal.BackArrow()->objectName(), QStringLiteral("arrowLeft"));
    EXPECT_EQ(horizontal.BackArrow()->geometry(), QRectF(4, 4, 32, 32));
    EXPECT_EQ(horizontal.ForwardArrow()->geometry(), QRectF(264, 4, 32, 32));
    EXPECT_EQ(horizontal.SliderElement()->geometry(), QRectF(38, 4, 224, 32));

    GraphicsVScrollBar vertical;
    vertical.SetSpacing(2);
    vertical.SetMargins(QMargins(2, 3, 2, 3));
    vertical.resize(20, 200);
    EXPECT_EQ(vertical.SliderElement()->objectName(), QStringLiteral("vSlider"));
    // Here the inner width sets the arrow size: 20 - 2 - 2 = 16. The forward arrow starts at 200 -
    // 3 - 16 = 181, and the slider runs from 3 + 16 + 2 = 21 to 179, a length of 158.
    EXPECT_EQ(vertical.BackArrow()->geometry(), QRectF(2, 3, 16, 16));
    EXPECT_EQ(vertical.ForwardArrow()->geometry(), QRectF(2, 181, 16, 16));
    EXPECT_EQ(vertical.SliderElement()->geometry(), QRectF(2, 21, 16, 158));
}

TEST(ScrollBar, StatesFollowPositionAndMaximum)
{
    using B = GraphicsScrollBar;
    GraphicsVScrollBar bar;
    EXPECT_EQ(bar.CurrentState(), B::Inactive);
    bar.SetContentFits(false);
    bar.SetMaximum(1.0);
    // At an end, the arrow pointing to that end and the slider are both invisible. The middle
    // position comes twice, so that the parts hidden at 0.0 must also come back.
    const struct {
        qreal position;
        int back, slider, forward;
    } cases[] = {
        {0.5, B::Active, B::Active, B::Active},
        {0.0, B::Invisible, B::Invisible, B::Active},
        {0.5, B::Active, B::Active, B::Active},
        {1.0, B::Active, B::Invisible, B::Invisible},
    };
    for (const auto& c : cases) {
        bar.SetPosition(c.position);
        EXPECT_EQ(bar.BackArrow()->State(), c.back) << c.position;
        EXPECT_EQ(bar.SliderElement()->State(), c.slider) << c.position;
        EXPECT_EQ(bar.ForwardArrow()->State(), c.forward) << c.position;
    }
    bar.SetState(B::Undefined);
    EXPECT_EQ(bar.CurrentState(), B::Inactive);
    // The state changes at once, but the item is only expected to be hidden after the event loop
    // has run. A maximum above zero brings it back without any wait.
    bar.SetMaximum(0);
    EXPECT_EQ(bar.CurrentState(), B::Invisible);
    Settle();
    EXPECT_FALSE(bar.isVisible());
    bar.SetMaximum(1.0);
    EXPECT_EQ(bar.CurrentState(), B::Inactive);
    EXPECT_TRUE(bar.isVisible());
    bar.SetState(B::Active);
    Settle();
    EXPECT_DOUBLE_EQ(bar.opacity(), 0.75);
    // While the bar is active a new active opacity applies immediately, unlike the change of state
    // above, which needs the loop to reach 0.75.
    bar.SetActiveOpacity(0.5);
    EXPECT_DOUBLE_EQ(bar.opacity(), 0.5);
}

TEST(ScrollBar, TheSliderMovesAlongItsTrack)
{
    QTemporaryDir dir;
    QImage knob(10, 10, QImage::Format_ARGB32);
    knob.fill(Qt::red);
    knob.save(dir.path() + "/knob.png");
    System::ComponentHolderPtr images = System::NVComponentBase::Register(new System::ImageManager(QString()));

    QGraphicsScene scene(0, 0, 300, 40);
    GraphicsHScrollBar* bar = new GraphicsHScrollBar;
    scene.addItem(bar);
    bar->SetSpacing(2);
    bar->resize(300, 40);
    bar->SetSliderPicture(dir.path() + "/knob.png");
    bar->SetActiveOpacity(1.0);
    bar->SetContentFits(false);
    bar->SetMaximum(1.0);
    bar->SetPosition(0.5);
    bar->SetState(GraphicsScrollBar::Active);
    Settle();
    // Draws the scene at scale 1 on white, so pixel coordinates equal scene coordinates and a
    // white pixel means that nothing was drawn there.
    auto render = [&scene]() {
        QImage shot(300, 40, QImage::Format_ARGB32);
        shot.fill(Qt::white);
        QPainter painter(&shot);
        scene.render(&painter, QRectF(0, 0, 300, 40), QRectF(0, 0, 300, 40));
        return shot;
    };
    QImage shot = render();
    // Track 224 - 10: the knob starts at 38 + 107 and is centred across.
    EXPECT_EQ(QColor(shot.pixel(38 + 107 + 5, 20)), QColor(Qt::red));
    // Pixel 138 lies on the track, 7 px before the knob's start at 145.
    EXPECT_EQ(QColor(shot.pixel(38 + 100, 20)), QColor(Qt::white));
    // Nothing is drawn while the content fits.
    bar->SetContentFits(true);
    shot = render();
    EXPECT_EQ(QColor(shot.pixel(38 + 107 + 5, 20)), QColor(Qt::white));

    // A knob 30 long needs a free track longer than a third of itself (10).
    QImage longKnob(30, 10, QImage::Format_ARGB32);
    longKnob.fill(Qt::red);
    longKnob.save(dir.path() + "/long.png");
    bar->SetSliderPicture(dir.path() + "/long.png");
    bar->SetContentFits(false);
    const struct {
        int track;
        bool drawn;
    } tracks[] = {{9, false}, {10, false}, {11, true}, {40, true}};
    for (const auto& t : tracks) {
        // The arrows, margins and spacing take 38 px on each side, 76 in all, so the slider is the
        // knob plus the free track: for 11 the bar is 117 wide and the slider 41.
        bar->resize(76 + 30 + t.track, 40);
        ASSERT_EQ(bar->SliderElement()->size().width(), 30 + t.track);
        shot = render();
        // At position 0.5 the knob starts half the free track in.
        EXPECT_EQ(QColor(shot.pixel(38 + t.track / 2 + 15, 20)), t.drawn ? QColor(Qt::red) : QColor(Qt::white)) << t.track;
    }
    // The scene would delete the bar only at the end of the function. Taking it out and deleting
    // it here makes it go before the image manager is released.
    scene.removeItem(bar);
    delete bar;
    images.reset();
    System::DrawnPictureCache::Clear();
}

} // namespace
