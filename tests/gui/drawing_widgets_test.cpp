// Delayed events, simple background outlines, frame animations and the
// two-line text composites.
#include "GuiTestSupport.h"

#include "gui/Basic/Backgrounds.h"
#include "gui/Basic/ImageManager.h"
#include "gui/Basic/QDelayedEvent.h"
#include "gui/Basic/ToolkitClock.h"
#include "gui/Primitives/DoubleLineTextPanelPrimitive.h"
#include "gui/Primitives/GraphicsAnimationPrimitive.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <gmock/gmock.h>

using namespace GuiTest;

namespace {

// Checks time-driven and painted GUI parts without waiting on real time where that can be avoided.
// Delayed events are followed with a probe event that counts its living instances, while a short
// spin of the event loop lets them arrive. Backgrounds are painted into small images and judged by
// single pixels. Animations read numbered picture files written by a fixture and are stepped by
// calling their timer handler by hand, or through a replaced clock that the fixture puts back
// afterwards.
const QEvent::Type kProbeType = QEvent::Type(QEvent::registerEventType());

struct ProbeEvent : QEvent {
    explicit ProbeEvent(int* alive) : QEvent(kProbeType), alive_(alive) { ++*alive_; }
    ~ProbeEvent() override { --*alive_; }
    // Not owned. The counter must outlive every probe, also those still waiting for delivery,
    // because the destructor writes to it.
    int* alive_;
};

struct Receiver : QObject {
    int received = 0;
    // Only probes are counted and consumed; everything else goes to QObject, which needs its own
    // events to work as usual.
    bool event(QEvent* e) override
    {
        if (e->type() == kProbeType) {
            ++received;
            return true;
        }
        return QObject::event(e);
    }
};

// Handles events for at least the given time. Each pass is limited to 5 ms so that the elapsed
// time is checked again even when events keep coming.
void Spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Post takes over the event in every case. The live count shows when it is destroyed: at once
// without a receiver, after delivery, or together with the receiver.
TEST(DelayedEvent, DeliversOnceOrDropsWithTheReceiver)
{
    int alive = 0;
    QDelayedEvent::Post(nullptr, new ProbeEvent(&alive), 0);
    EXPECT_EQ(alive, 0);

    Receiver receiver;
    QDelayedEvent::Post(&receiver, new ProbeEvent(&alive), 0);
    // Even a delay of 0 does not deliver inside Post; the event waits for the event loop.
    EXPECT_EQ(alive, 1);
    Spin(30);
    EXPECT_EQ(receiver.received, 1);
    EXPECT_EQ(alive, 0);

    Receiver* gone = new Receiver;
    QDelayedEvent::Post(gone, new ProbeEvent(&alive), 20);
    delete gone;
    // The pending event goes as soon as its receiver is deleted, before the loop runs again.
    EXPECT_EQ(alive, 0);
    // Waits past the 20 ms delay, so that a delivery to the deleted receiver would still happen
    // inside this test.
    Spin(40);
}

int Dark(const QImage& image, int x, int y)
{
    return qGray(image.pixel(x, y)) < 128;
}

TEST(SimpleBackground, OutlinesFollowTheCornerFlags)
{
    GraphicsSimpleBackground background(QPen(Qt::black, 1), QBrush(), QSizeF(20, 20));
    // The background is captured by reference, so later calls see the radius and pen set in
    // between.
    auto draw = [&background](int mode) {
        QImage image(20, 20, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        background.Paint(&painter, QRectF(0, 0, 20, 20), mode);
        // The painter has to let go of the image before it is returned.
        painter.end();
        return image;
    };
    // Only the top edge depends on the mode: it is drawn for 3 and 1 and missing for 2 and 0, so
    // the lowest bit decides. The other three edges are always there.
    const struct {
        int mode;
        bool top, left, bottom, right;
    } cases[] = {
        {3, true, true, true, true}, {1, true, true, true, true}, {2, false, true, true, true}, {0, false, true, true, true}};
    for (const auto& c : cases) {
        const QImage image = draw(c.mode);
        // Samples the middle of each edge; in a 20 pixel image the last row and column are 19. The
        // centre must stay clear because the brush is empty.
        EXPECT_EQ(Dark(image, 10, 0), c.top) << c.mode;
        EXPECT_EQ(Dark(image, 0, 10), c.left) << c.mode;
        EXPECT_EQ(Dark(image, 10, 19), c.bottom) << c.mode;
        EXPECT_EQ(Dark(image, 19, 10), c.right) << c.mode;
        EXPECT_FALSE(Dark(image, 10, 10)) << c.mode;
    }
    // Rounded: the corner stays clear, the edges are drawn; the pen width
    // does not move the outline in.
    background.SetRadius(4);
    background.SetPen(QPen(Qt::black, 1));
    const QImage rounded = draw(3);
    EXPECT_FALSE(Dark(rounded, 0, 0));
    EXPECT_TRUE(Dark(rounded, 10, 0));
    EXPECT_TRUE(Dark(rounded, 0, 10));
    // Rendering to a picture starts from a clear image.
    background.SetBrush(QBrush());
    // An invalid size makes ToPixmap use the 20 by 20 size given to the constructor.
    const QImage rendered = background.ToPixmap(QSizeF()).toImage();
    EXPECT_EQ(rendered.size(), QSize(20, 20));
    EXPECT_EQ(qAlpha(rendered.pixel(10, 10)), 0);
}

class AnimationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto save = [this](const QString& name) {
            QImage image(6, 4, QImage::Format_ARGB32);
            image.fill(Qt::red);
            image.save(dir.path() + "/" + name);
        };
        // Ten frames without a gap, spin-0 to spin-9, so a duration of 1000 gives a round period
        // of 100.
        for (int i = 0; i < 10; ++i)
            save(QStringLiteral("spin-%1.png").arg(i));
        // Number 2 is left out on purpose, to show where the frame count ends.
        for (int i : {0, 1, 3})
            save(QStringLiteral("gap-%1.png").arg(i));
        images = System::NVComponentBase::Register(new System::ImageManager(QString()));
    }
    void TearDown() override
    {
        images.reset();
        // Puts the normal clock back, so a fake one set by a test does not reach later tests.
        ToolkitClock::Set(nullptr);
    }
    QTemporaryDir dir;
    System::ComponentHolderPtr images;
};

// Global because the clock is replaced by a plain function pointer, which cannot carry state of
// its own.
qint64 g_now = 0;
qint64 FakeClock()
{
    return g_now;
}

TEST_F(AnimationTest, FramesCountAndOnePlayEndsOnFrameZero)
{
    GraphicsAnimationPrimitive animation;
    animation.setDuration(500); // no name yet: logged, nothing changes
    EXPECT_EQ(animation.period(), 0);
    animation.setImageName(dir.path() + "/spin.png");
    EXPECT_EQ(animation.FrameCount(), 10);
    animation.setDuration(1000);
    EXPECT_EQ(animation.period(), 100);
    EXPECT_EQ(animation.ImageSize(), QSizeF(6, 4));
    // The 6 by 4 picture keeps its proportions: height 8 is twice 4, so the width becomes 12. A
    // width of 0 gives the invalid size (-1, -1).
    EXPECT_EQ(animation.SizeForHeight(8), QSizeF(12, 8));
    EXPECT_EQ(animation.SizeForWidth(0), QSizeF(-1, -1));
    animation.Start(true);
    EXPECT_TRUE(animation.IsRunning());
    for (int i = 1; i < 10; ++i) {
        // Each call moves one frame on. No event loop runs in this test, so a real timer cannot
        // add steps.
        animation.OnTimer();
        EXPECT_EQ(animation.CurrentFrame(), i);
    }
    // The tenth step wraps from frame 9 to 0 and ends the single play.
    animation.OnTimer();
    EXPECT_EQ(animation.CurrentFrame(), 0);
    EXPECT_FALSE(animation.IsRunning());

    animation.setDuration(0);
    EXPECT_EQ(animation.period(), 0);
    animation.Start(true);
    EXPECT_FALSE(animation.IsRunning());

    // A period set directly with no duration loops for ever.
    animation.setPeriod(50);
    animation.Start(true);
    for (int i = 0; i < 25; ++i)
        animation.OnTimer();
    // 25 steps over 10 frames are two full rounds and 5 more, and the animation is still running.
    EXPECT_EQ(animation.CurrentFrame(), 5);
    EXPECT_TRUE(animation.IsRunning());
    // Hidden it stops; shown it goes on from the frame it reached.
    animation.hide();
    EXPECT_FALSE(animation.IsRunning());
    animation.show();
    EXPECT_TRUE(animation.IsRunning());
    EXPECT_EQ(animation.CurrentFrame(), 5);
    // A period that becomes 0 while running ends the animation.
    animation.setPeriod(0);
    animation.OnTimer();
    EXPECT_FALSE(animation.IsRunning());

    GraphicsAnimationPrimitive gap;
    gap.setImageName(dir.path() + "/gap.png");
    // Counting stops at the first missing number: 0 and 1 exist, 2 does not, so gap-3 is not
    // reached.
    EXPECT_EQ(gap.FrameCount(), 2);
}

TEST_F(AnimationTest, TimeBasedFramesFollowTheClock)
{
    ToolkitClock::Set(&FakeClock);
    GraphicsAnimationPrimitive animation(nullptr, Qt::WindowFlags(), true);
    animation.setImageName(dir.path() + "/spin.png");
    animation.SetDuration(1000, true);
    g_now = 5000;
    animation.Start(true);
    g_now = 5350;
    animation.OnTimer();
    // One tick after 350 of 1000 gives frame 350 / 100 = 3; counting ticks would give 1.
    EXPECT_EQ(animation.CurrentFrame(), 3);
    g_now = 6050;
    animation.OnTimer();
    // 1050 have passed, more than the whole duration, so the play ends on frame 0.
    EXPECT_EQ(animation.CurrentFrame(), 0);
    EXPECT_FALSE(animation.IsRunning());
}

TEST(TwoLinePanels, SecondLinesShowOnlyWithText)
{
    DoubleLineTextPanelPrimitive panel;
    EXPECT_EQ(panel.FirstLine()->objectName(), QStringLiteral("text1"));
    EXPECT_EQ(panel.SecondLine()->objectName(), QStringLiteral("text2"));
    panel.SetTexts(QStringLiteral("Main"), QString());
    EXPECT_FALSE(panel.SecondLine()->isVisible());
    EXPECT_EQ(panel.FirstLine()->Text(), QStringLiteral("Main"));
    panel.SetTexts(QStringLiteral("Main"), QStringLiteral("Second"));
    EXPECT_TRUE(panel.SecondLine()->isVisible());
    EXPECT_EQ(panel.SecondText(), QStringLiteral("Second"));

    MessageDlgWidget message(QStringLiteral("No space left"), QString());
    // Unlike the panel above, the message widget keeps its second line visible with an empty text.
    EXPECT_TRUE(message.SecondLine()->isVisible());
    EXPECT_GT(message.SizeForWidth(200).height(), message.FirstLine()->SizeForWidth(200).height());
    message.SetText2(QStringLiteral("12 MB needed"));
    EXPECT_EQ(message.SecondLine()->Text(), QStringLiteral("12 MB needed"));
}

} // namespace
