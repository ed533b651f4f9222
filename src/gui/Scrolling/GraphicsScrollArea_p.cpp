/*
 * Moves a content widget along one axis and keeps the offset, its maximum and the scroll bar in
 * step. Drags and fling steps compute a new offset and hand it to SetOffset, which places the
 * widget at minus that offset; animated scrolls and the bounce drive the widget's x or y directly
 * instead. UpdateGeometry fits everything to new sizes and needs the new maximum before it applies
 * the offset again. Taps are replayed as synthetic events that are remembered here by pointer but
 * owned by whoever delivers them. Init has to run before there is a bar, a background or a
 * highlight tick.
 */
#include "gui/Scrolling/GraphicsScrollArea_p.h"

#include "gui/Basic/QDelayedEvent.h"
#include "gui/Basic/ToolkitClock.h"
#include "gui/Scrolling/GraphicsKineticScroll.h"
#include "gui/Scrolling/GraphicsScrollArea.h"
#include "gui/Scrolling/GraphicsScrollBar.h"
#include "System/ComponentBase.h"
#include "System/ScreenInterfaces.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsWidget>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>

#include <cmath>
#include <cstdlib>

SyntheticMouseEvent::SyntheticMouseEvent(QEvent::Type type, const QPointF& scenePos) : QGraphicsSceneMouseEvent(type)
{
    setButton(Qt::LeftButton);
    // buttons() tells what is held after the event, so a release reports none while button() still
    // names the left one.
    setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
    setScenePos(scenePos);
    setScreenPos(scenePos.toPoint());
    setButtonDownScenePos(Qt::LeftButton, scenePos);
    setButtonDownScreenPos(Qt::LeftButton, scenePos.toPoint());
    // The last position equals the current one, so a receiver that computes a movement from the
    // two gets zero.
    setLastScenePos(scenePos);
    setLastScreenPos(scenePos.toPoint());
}

ScrollAreaBackground::ScrollAreaBackground(GraphicsScrollArea* area) : QGraphicsItem(area), area_(area)
{
    // Without this flag a child item would be painted over its parent instead of beneath it.
    setFlag(ItemStacksBehindParent);
}

QRectF ScrollAreaBackground::boundingRect() const
{
    QRectF rect = area_->boundingRect();
    rect.moveTo(0, 0);
    return rect;
}

void ScrollAreaBackground::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    area_->paint(painter, option, widget);
}

GraphicsScrollAreaPrivate::GraphicsScrollAreaPrivate(GraphicsScrollArea* o, Qt::Orientation orient)
    : owner(o), orientation(orient)
{
}

GraphicsScrollAreaPrivate::~GraphicsScrollAreaPrivate()
{
    // The synthetic events belong to the scene or the delayed sender.
    highlightTimer.stop();
    // Drops the pointers without deleting the events; deleting a posted event here would free it
    // twice.
    syntheticEvents.clear();
}

// Needs the owner's graphics item to be constructed already, because the bar and the background
// become its children.
void GraphicsScrollAreaPrivate::Init()
{
    if (orientation == Qt::Vertical)
        scrollBar = new GraphicsVScrollBar(owner);
    else
        scrollBar = new GraphicsHScrollBar(owner);
    scrollBar->SetStyleName(QStringLiteral("GraphicsScrollArea_scrollBar"));
    clockStart = ToolkitClock::Now();
    highlightTimer.setInterval(25);
    highlightTimer.start();
    // Without a screen manager the default duration keeps its initial 100 ms.
    if (boost::shared_ptr<System::IScreenManager> manager = System::NVComponentBase::Resolve<System::IScreenManager>())
        defaultDuration = manager->AnimationDuration();
    background = new ScrollAreaBackground(owner);
    QObject::connect(&highlightTimer, SIGNAL(timeout()), owner, SLOT(OnDelayedHighLight()));
}

qint64 GraphicsScrollAreaPrivate::Elapsed() const
{
    return ToolkitClock::Now() - clockStart;
}

qreal GraphicsScrollAreaPrivate::ContentPosition() const
{
    if (!contentWidget)
        return 0;
    return orientation == Qt::Vertical ? contentWidget->y() : contentWidget->x();
}

qreal GraphicsScrollAreaPrivate::AreaLength() const
{
    return orientation == Qt::Vertical ? owner->size().height() : owner->size().width();
}

qreal GraphicsScrollAreaPrivate::ContentLength() const
{
    if (!contentWidget)
        return 0;
    return orientation == Qt::Vertical ? contentWidget->size().height() : contentWidget->size().width();
}

void GraphicsScrollAreaPrivate::SetOffset(qreal value)
{
    // Without content the value is dropped entirely; it is not kept for a widget that is set
    // later.
    if (!contentWidget)
        return;
    // Stored before the early return, so that UpdateGeometry can apply the last requested value
    // again after a resize.
    requestedOffset = value;
    // Both tests are needed because an animation moves the widget without passing through here.
    // With offset 100 and the widget at -160, a call with 100 must still put it back to -100.
    if (value == offset && value == -ContentPosition())
        return;
    offset = value;
    if (orientation == Qt::Vertical)
        contentWidget->setY(-value);
    else
        contentWidget->setX(-value);
    UpdateScrollBar(offset, maximumOffset);
    emit owner->offsetChanged();
}

void GraphicsScrollAreaPrivate::UpdateScrollBar(qreal value, qreal maximum)
{
    // Also guards the division below; with a maximum of 0 the bar keeps its last position.
    if (!scrollBar || maximum <= 0)
        return;
    const bool fits = ContentLength() < AreaLength();
    scrollBar->SetSliderHidden(fits);
    scrollBar->SetContentFits(fits);
    // The bar gets a fraction of a range of 1: offset 150 with maximum 600 gives position 0.25.
    scrollBar->SetPosition(value / maximum);
    scrollBar->SetMaximum(1.0);
}

void GraphicsScrollAreaPrivate::UpdateMaximum()
{
    int m = 0;
    if (contentWidget) {
        // The area's length is truncated before the subtraction and the result after it: content
        // 1000.5 in an area of 600.7 gives 400. Content that is shorter than the area ends up at
        // 0.
        m = int(ContentLength() - qreal(int(AreaLength())));
        if (m < 1)
            m = 0;
    }
    if (qreal(m) != maximumOffset) {
        maximumOffset = m;
        emit owner->maximumOffsetChanged();
    }
    // Runs even when the maximum is unchanged, since the lengths behind it may have changed
    // together.
    UpdateScrollBar(offset, maximumOffset);
}

void GraphicsScrollAreaPrivate::LayoutScrollBar()
{
    if (!scrollBar)
        return;
    const QSizeF size = owner->size();
    if (orientation == Qt::Vertical)
        scrollBar->setGeometry(size.width() - scrollBarSize, 0, scrollBarSize, size.height());
    else
        scrollBar->setGeometry(0, size.height() - scrollBarSize, size.width(), scrollBarSize);
}

// The order matters: the content gets its size across the axis first, then the maximum is computed
// from the lengths, then the requested offset is applied, and KeepInBounds judges the resulting
// position last.
void GraphicsScrollAreaPrivate::UpdateGeometry()
{
    if (background)
        background->AreaResized();
    LayoutScrollBar();
    if (!contentWidget) {
        if (scrollBar)
            scrollBar->SetContentFits(true);
        return;
    }
    const QSizeF area = owner->size();
    QSizeF content = contentWidget->size();
    // Just the size across the axis follows the area; the length along it stays the content's own.
    if (orientation == Qt::Vertical)
        content.setWidth(area.width());
    else
        content.setHeight(area.height());
    if (content != contentWidget->size())
        contentWidget->resize(content);
    if (scrollBar)
        scrollBar->SetContentFits(AreaLength() >= ContentLength());
    UpdateMaximum();
    owner->SetOffset(requestedOffset);
    KeepInBounds();
}

// In bounded mode, closes a gap that a size change left. With area 600, content 1000 and offset
// 500, the content ends at 500, short of 600; the target 401 is bounded to 400, and the 100 px are
// covered at 500 px/s in 200 ms. Content that fits but is not at the start goes back to 0.
void GraphicsScrollAreaPrivate::KeepInBounds()
{
    if (!owner->TestOptionFlag(GraphicsScrollArea::OptionBounded) || !contentWidget)
        return;
    const QRectF geometry = owner->mapRectFromItem(contentWidget, contentWidget->rect());
    const qreal s = orientation == Qt::Vertical ? geometry.y() : geometry.x();
    const qreal l = orientation == Qt::Vertical ? geometry.height() : geometry.width();
    const qreal a = AreaLength();
    // -1 stands for nothing to correct, as real targets are 0 or more.
    int target = -1;
    if (s + l < a && l >= a)
        target = int(maximumOffset) + 1; // bounded to the maximum by ScrollTo
    else if (l <= a && s != 0)
        target = 0;
    if (target < 0)
        return;
    const int bounded = qBound(0, target, int(maximumOffset));
    // A difference below one pixel is left alone, so no animation is started for a rounding
    // remainder.
    if (int(bounded - offset) == 0)
        return;
    ScrollTo(target, 500);
}

void GraphicsScrollAreaPrivate::ScrollTo(int target, int speed)
{
    target = qBound(0, target, int(maximumOffset));
    int duration = defaultDuration;
    // The speed is turned into a time by the distance: 250 px at 500 px/s take 500 ms.
    if (speed > 0)
        duration = int(std::fabs(qreal(target) - offset) * 1000.0 / qreal(speed));
    AnimateTo(target, duration);
}

void GraphicsScrollAreaPrivate::AnimateTo(int target, int duration)
{
    target = qBound(0, target, int(maximumOffset));
    // A running animation ends first: it commits where the content is, so
    // the new one starts from there.
    if (currentGroup && currentGroup->state() != QAbstractAnimation::Stopped)
        currentGroup->stop();
    // Tested only after the stop above, because committing the stopped animation can change the
    // offset.
    if (qreal(target) == offset || !contentWidget)
        return;
    // A fling still running would move the content against the animation.
    if (kinetic)
        kinetic->Stop();
    QParallelAnimationGroup* group = new QParallelAnimationGroup(contentWidget);
    QPropertyAnimation* animation =
        new QPropertyAnimation(contentWidget, orientation == Qt::Vertical ? "y" : "x", group);
    // The animated property is the widget's position, hence the negated offsets.
    animation->setStartValue(-offset);
    animation->setEndValue(-qreal(target));
    animation->setDuration(qMax(0, duration));
    animation->setEasingCurve(curveType);
    group->addAnimation(animation);
    QObject::connect(group, SIGNAL(stateChanged(QAbstractAnimation::State, QAbstractAnimation::State)), owner,
                     SLOT(OnAnimationStateChanged(QAbstractAnimation::State, QAbstractAnimation::State)));
    // These fields are set before start(), which reports the change to Running at once, so the
    // owner's slot already finds them filled in.
    animating = true;
    currentAnimation = animation;
    currentGroup = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

// A positive value moves the content forward along the axis and so lowers the offset. A step that
// would leave 0 .. maximum is taken at half length as resistance: from offset 10, a value of 30
// would give -20, so the result is 10 - 15 = -5. In bounded mode the value is clamped beforehand.
void GraphicsScrollAreaPrivate::MouseMove(qreal value)
{
    qreal next = offset - value;
    if (owner->TestOptionFlag(GraphicsScrollArea::OptionBounded))
        next = qBound(qreal(int(owner->MinimumOffset())), next, qreal(int(owner->MaximumOffset())));
    if (next < 0 || next > qreal(int(maximumOffset)))
        next = offset - value * 0.5;
    SetOffset(next);
}

// A step that stays within the limits is applied as it is. One that would cross a limit is not
// applied; the fling stops and Bounce takes over from the limit that was crossed.
void GraphicsScrollAreaPrivate::KineticMove(qreal value)
{
    const qreal next = offset - value;
    if (owner->MinimumOffset() <= next && next <= owner->MaximumOffset()) {
        SetOffset(next);
        return;
    }
    if (kinetic && kinetic->IsActive())
        kinetic->Stop();
    const qreal velocity = kinetic ? kinetic->Velocity() : 0;
    const int end = int(next < owner->MinimumOffset() ? owner->MinimumOffset() : owner->MaximumOffset());
    Bounce(end, int(velocity));
    if (!owner->IsMoving() && scrollBar)
        scrollBar->SetState(2);
}

// Treats the rest of the fling as constant braking at 10 * k: the distance is v * v / 2 over that,
// the time v over that. With v = 1000 and k = 500 the content goes 100 px past the end in 200 ms
// and returns in another 200 ms. Squaring loses the sign of v, so the side of the overshoot
// follows the sign of k.
void GraphicsScrollAreaPrivate::Bounce(int end, int velocity)
{
    if (kinetic && kinetic->IsActive())
        kinetic->Stop();
    if (owner->TestOptionFlag(GraphicsScrollArea::OptionBounded) || !contentWidget)
        return;
    const qreal k = kinetic ? kinetic->Deceleration() : 0;
    if (k == 0)
        return; // no fling ran: nothing to carry past the end
    const qreal v = velocity;
    const int overshoot = int(end + v * v * 0.5 / (10.0 * k));
    const int leg = int(std::fabs(1000.0 * v / (10.0 * k)));
    const char* property = orientation == Qt::Vertical ? "y" : "x";
    QSequentialAnimationGroup* group = new QSequentialAnimationGroup(contentWidget);
    QPropertyAnimation* out = new QPropertyAnimation(contentWidget, property, group);
    out->setStartValue(-qreal(end));
    out->setEndValue(-qreal(overshoot));
    out->setDuration(leg);
    out->setEasingCurve(curveType);
    QPropertyAnimation* back = new QPropertyAnimation(contentWidget, property, group);
    back->setStartValue(-qreal(overshoot));
    back->setEndValue(-qreal(end));
    back->setDuration(leg);
    back->setEasingCurve(curveType);
    group->addAnimation(out);
    group->addAnimation(back);
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

// Takes the threshold out of a drag, so that its first pixels do not count. With a press at 100
// and threshold 15, position 130 becomes 115 and 70 becomes 85, while 110 is returned unchanged.
int GraphicsScrollAreaPrivate::AdjustForDragThreshold(int position) const
{
    const int d = pressPosition - position;
    if (std::abs(d) <= dragThreshold)
        return position;
    return position > pressPosition ? position - dragThreshold : position + dragThreshold;
}

bool GraphicsScrollAreaPrivate::IsWithinClickTolerance(int position) const
{
    // A negative pressPosition means that no press is recorded. The limit is inclusive: with a
    // press at 100 and tolerance 25, 125 still counts and 126 does not.
    return !notATap && pressPosition >= 0 && std::abs(position - pressPosition) <= clickTolerance;
}

void GraphicsScrollAreaPrivate::PostPress(qreal x, qreal y)
{
    QGraphicsScene* scene = owner->scene();
    if (!scene)
        return;
    // Allocated on the heap because postEvent takes ownership; removing an entry from the list
    // therefore must not delete it.
    SyntheticMouseEvent* press = new SyntheticMouseEvent(QEvent::GraphicsSceneMousePress, QPointF(x, y));
    // Events that went elsewhere are never seen back; keep the list short.
    while (syntheticEvents.size() >= 16)
        syntheticEvents.removeFirst();
    syntheticEvents.append(press);
    QCoreApplication::postEvent(scene, press);
}

void GraphicsScrollAreaPrivate::PostClick(qreal x, qreal y)
{
    QGraphicsScene* scene = owner->scene();
    if (!scene)
        return;
    // The press is queued first and the release follows after clickDelay, so the row stays pressed
    // for that time.
    PostPress(x, y);
    SyntheticMouseEvent* release = new SyntheticMouseEvent(QEvent::GraphicsSceneMouseRelease, QPointF(x, y));
    syntheticEvents.append(release);
    QDelayedEvent::Post(scene, release, clickDelay);
}

bool GraphicsScrollAreaPrivate::TakeSynthetic(QEvent* event)
{
    // The type decides, not the list, so an event that was already pushed out of the list is still
    // let through.
    if (!dynamic_cast<SyntheticMouseEvent*>(event))
        return false;
    // Ours or another area's: either way it is meant for the rows.
    syntheticEvents.removeOne(event);
    return true;
}
