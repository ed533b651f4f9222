/*
 * Plays numbered picture states with a timer. The image name selects the picture, the duration
 * divided by the frame count gives the period, and Start runs the timer at that period. Each tick
 * picks the next frame and requests a repaint, and paint draws the current one. The name must be
 * set before the duration, because the frames are counted from the picture.
 */
#include "gui/Primitives/GraphicsAnimationPrimitive.h"

#include "gui/Basic/ToolkitClock.h"
#include "System/Logger.h"

#include <QPainter>
#include <QTimer>

GraphicsAnimationPrimitive::GraphicsAnimationPrimitive(QGraphicsItem* parent, Qt::WindowFlags flags, bool timeBased)
    : QGraphicsTarnWidget(parent, flags), timer_(new QTimer(this)), timeBased_(timeBased)
{
    connect(timer_, SIGNAL(timeout()), this, SLOT(OnTimer()));
    ApplyTheme(this, false);
}

// Setting the same name again keeps the picture and the current frame. Without an image manager
// the picture stays empty, and the sizing and painting methods allow for that.
void GraphicsAnimationPrimitive::setImageName(const QString& name)
{
    if (name == imageName_)
        return;
    imageName_ = name;
    picture_.reset();
    if (boost::shared_ptr<System::IImageManager> manager = System::NVComponentBase::Resolve<System::IImageManager>())
        picture_ = manager->GetPictureCollection(name);
    frame_ = 0;
}

// FrameCount and OnTimer both find the end of the animation by a false answer here, so a missing
// number must not be answered with some other picture.
bool GraphicsAnimationPrimitive::HasFrame(int n)
{
    if (!picture_)
        return false;
    System::PictureInfo info;
    picture_->GetPicture(QString::number(n), 0, 0, System::PictureNoStatelessFallback | System::PictureNoTransformed,
                         &info);
    return info.found;
}

int GraphicsAnimationPrimitive::FrameCount()
{
    int n = 0;
    while (HasFrame(n))
        ++n;
    return n;
}

void GraphicsAnimationPrimitive::setDuration(int duration)
{
    duration_ = duration;
    if (imageName_.isEmpty()) {
        NVLOG(System::LogError, "GraphicsAnimationPrimitive::setDuration",
              QStringLiteral("Wrong property usage (set the name first)"));
        return;
    }
    const int frames = FrameCount();
    if (frames == 0) {
        NVLOG(System::LogError, "GraphicsAnimationPrimitive::setDuration", QStringLiteral("Can't find pictures"));
        return;
    }
    // Whole division: 1000 ms over 8 frames gives 125 ms each. A duration shorter than the number
    // of frames gives 0, and then Start does not run the timer.
    period_ = duration / frames;
}

// With keepRunning a running timer keeps the interval it was started with; the new period reaches
// it at the next Start.
void GraphicsAnimationPrimitive::SetDuration(int duration, bool keepRunning)
{
    setDuration(duration);
    if (!keepRunning)
        Stop();
}

void GraphicsAnimationPrimitive::Start(bool restart)
{
    if (restart)
        frame_ = 0;
    if (period_ != 0 && !imageName_.isEmpty()) {
        startTime_ = ToolkitClock::Now();
        timer_->start(period_);
    }
}

void GraphicsAnimationPrimitive::Stop()
{
    timer_->stop();
    startTime_ = -1;
}

bool GraphicsAnimationPrimitive::IsRunning() const
{
    return timer_->isActive();
}

void GraphicsAnimationPrimitive::OnTimer()
{
    // A period that has become 0 ends the animation.
    if (period_ <= 0) {
        Stop();
        frame_ = 0;
        update();
        return;
    }
    // Time-based playing skips frames when ticks come late: 130 ms after the start with a period
    // of 40 ms it shows frame 3. Otherwise each tick advances by exactly one frame.
    if (timeBased_)
        frame_ = startTime_ >= 0 ? int((ToolkitClock::Now() - startTime_) / period_) : 0;
    else
        ++frame_;
    // Past the last frame the picture returns to frame 0, and a set duration also ends the run.
    // With 8 frames at 125 ms the eighth tick, at 1000 ms, asks for frame 8 and stops.
    if (!HasFrame(frame_)) {
        frame_ = 0;
        if (duration_ != 0)
            Stop();
    }
    update();
}

// A hidden animation costs no timer ticks. Showing it starts the timer without resetting the
// frame, even if Stop was called before it was hidden.
QVariant GraphicsAnimationPrimitive::itemChange(GraphicsItemChange change, const QVariant& value)
{
    if (change == ItemVisibleHasChanged) {
        if (value.toBool())
            Start(false);
        else
            Stop();
    }
    return QGraphicsTarnWidget::itemChange(change, value);
}

// Frame "0" stands for all frames in the layout. Its proportions are kept: a 100 by 50 frame asked
// for width 40 measures 40 by 20.
QSizeF GraphicsAnimationPrimitive::FrameSize(int width, int height)
{
    if (!picture_)
        return QSizeF(0, 0);
    const QImage frame = picture_->GetPicture(QStringLiteral("0"), width, height, System::PictureNoTransformed);
    if (frame.isNull())
        return QSizeF(0, 0);
    return QSizeF(frame.size().scaled(QSize(width, height), Qt::KeepAspectRatio));
}

QSizeF GraphicsAnimationPrimitive::ImageSize()
{
    if (!picture_)
        return QSizeF(0, 0);
    // A negative size from the picture is raised to 0.
    return QSizeF(picture_->GetMinimumSize(QStringLiteral("0")).expandedTo(QSize(0, 0)));
}

QSizeF GraphicsAnimationPrimitive::SizeForWidth(int width)
{
    if (width == 0)
        return QSizeF(-1, -1);
    const QMargins& m = Margins();
    const QSizeF content = FrameSize(width - m.left() - m.right(), MaxLength);
    const QSizeF answer(m.left() + m.right() + content.width(), m.top() + m.bottom() + content.height());
    // The maximum is applied last, so it wins over a larger minimum.
    return answer.expandedTo(minimumSize()).boundedTo(maximumSize());
}

QSizeF GraphicsAnimationPrimitive::SizeForHeight(int height)
{
    if (height == 0)
        return QSizeF(-1, -1);
    const QMargins& m = Margins();
    const QSizeF content = FrameSize(MaxLength, height - m.top() - m.bottom());
    const QSizeF answer(m.left() + m.right() + content.width(), m.top() + m.bottom() + content.height());
    return answer.expandedTo(minimumSize()).boundedTo(maximumSize());
}

void GraphicsAnimationPrimitive::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    QGraphicsTarnWidget::paint(painter, option, widget);
    if (!picture_)
        return;
    const QImage frame = picture_->GetPicture(QString::number(frame_), 0, 0, 8);
    // A frame that can't be had draws nothing.
    if (!frame.isNull())
        painter->drawImage(boundingRect().topLeft(), frame);
}
