/*
 * Scrolls one content widget along one axis by drag, fling, wheel or animation. Mouse events reach
 * the area directly or, when aimed at its descendants, through sceneEventFilter; both ways lead to
 * HandlePress, HandleMove and HandleRelease, which feed the kinetic tracker. The tracker's signals
 * come back through mouseMove and kineticMove, which pass them to the private object. A descendant
 * that handles its own drags keeps the gesture, remembered in childGesture_ from press to release.
 * pressPosition is set by a press and returns to -1 at the release; several methods read it to
 * know whether the pointer is down.
 */
#include "gui/Scrolling/GraphicsScrollArea.h"

#include "gui/Scrolling/GraphicsKineticScroll.h"
#include "gui/Scrolling/GraphicsScrollArea_p.h"
#include "gui/Scrolling/GraphicsScrollBar.h"
#include "System/ComponentBase.h"
#include "System/ScreenInterfaces.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QAbstractAnimation>
#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneWheelEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPropertyAnimation>

GraphicsScrollArea::GraphicsScrollArea(QGraphicsItem* parent, Qt::Orientation orientation)
    : QGraphicsTarnWidget(parent), d_(new GraphicsScrollAreaPrivate(this, orientation))
{
    d_->Init();
    setFlag(ItemHasNoContents);
    setFlag(ItemClipsChildrenToShape);
    // Presses on the rows inside the content must come to sceneEventFilter first, or a row could
    // take them and no drag would start there.
    setFiltersChildEvents(true);
    d_->kinetic = new GraphicsKineticScroll(this);
    connect(d_->kinetic, SIGNAL(kineticMoveOffset(qreal)), this, SLOT(kineticMove(qreal)));
    connect(d_->kinetic, SIGNAL(mouseMoveOffset(qreal)), this, SLOT(mouseMove(qreal)));
    // Direct connections run in the order they were made, so outside listeners hear the end of the
    // fling before the bar turns Inactive.
    connect(d_->kinetic, SIGNAL(kineticMovementFinished()), this, SIGNAL(kineticMovementFinished()));
    connect(d_->kinetic, SIGNAL(kineticMovementFinished()), this, SLOT(OnKineticMovementFinished()));
    // Marks this area for an enclosing one, whose ChildHandlesGesture finds the option and leaves
    // drags that start in here alone.
    SetOptionFlag(OptionNoKineticDrag, true);
    ApplyTheme(this, false);
}

GraphicsScrollArea::~GraphicsScrollArea()
{
    // eventFilter reads d_, and the content is still alive at this point, so the filter is taken
    // off before d_ goes.
    if (d_->contentWidget)
        d_->contentWidget->removeEventFilter(this);
    delete d_;
    d_ = nullptr;
}

qreal GraphicsScrollArea::MaximumOffset() const
{
    return d_->maximumOffset;
}

qreal GraphicsScrollArea::Offset() const
{
    return d_->offset;
}

void GraphicsScrollArea::SetOffset(qreal offset)
{
    d_->SetOffset(offset);
}

void GraphicsScrollArea::ScrollTo(int offset, int duration)
{
    d_->AnimateTo(offset, duration > 0 ? duration : d_->defaultDuration);
}

QGraphicsWidget* GraphicsScrollArea::ContentWidget() const
{
    return d_->contentWidget.data();
}

void GraphicsScrollArea::SetContentWidget(QGraphicsWidget* widget)
{
    // The old content is only detached, not deleted. Setting the same widget again changes
    // nothing, and null leaves the area without content.
    if (QGraphicsWidget* previous = d_->contentWidget.data()) {
        if (previous == widget)
            return;
        previous->removeEventFilter(this);
        previous->setParentItem(nullptr);
    }
    d_->contentWidget = widget;
    if (widget) {
        widget->setParentItem(this);
        widget->installEventFilter(this);
        widget->setPos(0, 0);
        widget->setFlag(ItemStacksBehindParent);
        widget->setFlag(ItemSendsGeometryChanges);
    }
    d_->UpdateGeometry();
}

// A held press counts as moving. HandlePress therefore asks before it stores pressPosition, and
// HandleRelease after it has reset it to -1; the other way round both would get true.
bool GraphicsScrollArea::IsMoving() const
{
    return d_->kinetic->IsActive() || d_->animating || d_->pressPosition >= 0;
}

int GraphicsScrollArea::CrossingSpeed() const
{
    if (d_->crossingTime == 0)
        return 0;
    // Pixels per second: a width of 480 and a crossing time of 800 ms give 600.
    return int(size().width() / (qreal(d_->crossingTime) / 1000.0));
}

void GraphicsScrollArea::StopKinetic()
{
    // Ends the fling without kineticMovementFinished, so the scroll bar's state is not touched
    // here.
    d_->kinetic->Stop();
}

int GraphicsScrollArea::StopVelocity() const
{
    return d_->kinetic->StopVelocity();
}

void GraphicsScrollArea::SetStopVelocity(int velocity)
{
    d_->kinetic->SetStopVelocity(velocity);
}

int GraphicsScrollArea::ClickDelay() const
{
    return d_->clickDelay;
}

void GraphicsScrollArea::SetClickDelay(int delay)
{
    d_->clickDelay = delay;
}

QEasingCurve::Type GraphicsScrollArea::CurveType() const
{
    return d_->curveType;
}

void GraphicsScrollArea::SetCurveType(QEasingCurve::Type type)
{
    d_->curveType = type;
}

int GraphicsScrollArea::ScrollBarSize() const
{
    return d_->scrollBarSize;
}

void GraphicsScrollArea::SetScrollBarSize(int size)
{
    d_->scrollBarSize = size;
    d_->LayoutScrollBar();
}

Qt::Orientation GraphicsScrollArea::Orientation() const
{
    return d_->orientation;
}

GraphicsKineticScroll* GraphicsScrollArea::Kinetic() const
{
    return d_->kinetic;
}

GraphicsScrollBar* GraphicsScrollArea::ScrollBar() const
{
    return d_->scrollBar;
}

void GraphicsScrollArea::kineticMove(qreal value)
{
    d_->KineticMove(value);
}

void GraphicsScrollArea::mouseMove(qreal value)
{
    d_->MouseMove(value);
}

void GraphicsScrollArea::OnKineticMovementFinished()
{
    if (d_->scrollBar)
        d_->scrollBar->SetState(GraphicsScrollBar::Inactive);
}

void GraphicsScrollArea::OnAnimationStateChanged(QAbstractAnimation::State new_state,
                                                 QAbstractAnimation::State old_state)
{
    if (old_state != QAbstractAnimation::Running || new_state != QAbstractAnimation::Stopped)
        return;
    d_->animating = false;
    qreal value = d_->ContentPosition();
    if (QPropertyAnimation* animation = d_->currentAnimation.data()) {
        // The last value reached: the end value unless stopped early.
        value = animation->currentValue().toReal();
        d_->currentAnimation.clear();
    }
    // Content position and offset have opposite signs: content at -120 means an offset of 120.
    // Setting it brings the stored offset in line with where the animation ended.
    d_->SetOffset(-value);
    emit offsetAnimationFinished();
}

// Lights a row in two calls. The first call with on makes the row pending and sets the due time;
// OnDelayedHighLight then calls again with the same row, which is now the pending one, so it is
// lit and becomes pressedItem. Switching off works at once, for a lit or a pending row, and
// cancels the timing. Items that are not widgets are ignored.
void GraphicsScrollArea::Highlight(QGraphicsItem* item, bool on)
{
    QGraphicsWidget* row = item ? item->isWidget() ? static_cast<QGraphicsWidget*>(item) : nullptr : nullptr;
    if (!row)
        return;
    if (!d_->contentWidget) {
        d_->pendingItem.clear();
        d_->pressedItem.clear();
        d_->highlightDue = 0;
        return;
    }
    if (on) {
        if (d_->pressedItem && d_->pressedItem != row)
            Highlight(d_->pressedItem, false);
        // Without the grab the press no longer belongs to this area, so a late highlight must not
        // appear.
        if (!HoldsMouseGrab()) {
            if (d_->pressedItem)
                Highlight(d_->pressedItem, false);
            d_->pendingItem.clear();
            d_->pressedItem.clear();
            d_->highlightDue = 0;
            return;
        }
    }
    if (QGraphicsTarnWidget* widget = qobject_cast<QGraphicsTarnWidget*>(row)) {
        if (d_->pendingItem == row || !on) {
            widget->SetHighLighted(on);
            // When switching off, this lasts only until the block below, which finds pressedItem
            // equal to the row and clears both items, even for a row that was only pending.
            d_->pressedItem = row;
            d_->highlightDue = 0;
        } else {
            d_->pendingItem = row;
            d_->highlightDue = d_->Elapsed() + d_->highlightDelay;
        }
    }
    if (!on) {
        if (d_->pressedItem == row) {
            d_->pressedItem.clear();
            d_->pendingItem.clear();
        } else if (d_->pendingItem == row) {
            d_->pendingItem.clear();
        }
        d_->highlightDue = 0;
    }
    if (d_->pressedItem && d_->pressedItem == d_->pendingItem)
        d_->pendingItem.clear();
}

void GraphicsScrollArea::OnDelayedHighLight()
{
    // Calling this early or often does no harm, and 0 means that nothing is due. With a delay of
    // 100, a press at 5000 lights the row in the first call at 5100 or later.
    if (d_->highlightDue == 0 || d_->Elapsed() < d_->highlightDue)
        return;
    d_->highlightDue = 0;
    if (d_->pressPosition < 0) {
        d_->pendingItem.clear();
        return;
    }
    if (QGraphicsWidget* row = d_->pendingItem.data())
        Highlight(row, true);
}

bool GraphicsScrollArea::HoldsMouseGrab() const
{
    QGraphicsScene* s = scene();
    QGraphicsItem* grabber = s ? s->mouseGrabberItem() : nullptr;
    // A press caught by sceneEventFilter leaves the grab with the descendant it was aimed at, so
    // descendants count as well.
    return grabber && (grabber == this || isAncestorOf(grabber));
}

// Measured in the area's coordinates, not the content's, so the positions of a drag do not shift
// as the content scrolls beneath it.
int GraphicsScrollArea::AxisPosition(const QPointF& scenePos) const
{
    const QPointF local = mapFromScene(scenePos);
    return int(d_->orientation == Qt::Vertical ? local.y() : local.x());
}

bool GraphicsScrollArea::ChildHandlesGesture(const QPointF& scenePos) const
{
    QGraphicsScene* s = scene();
    if (!s)
        return false;
    // The content stacks behind the area, so every descendant is looked at.
    for (QGraphicsItem* item : s->items(scenePos)) {
        // isAncestorOf is false for the area itself, so its own OptionNoKineticDrag, set in the
        // constructor, does not block its own drags.
        if (!isAncestorOf(item) || !item->isWidget())
            continue;
        QGraphicsTarnWidget* widget = qobject_cast<QGraphicsTarnWidget*>(static_cast<QGraphicsWidget*>(item));
        if (widget && widget->TestOptionFlag(OptionNoKineticDrag) && widget->isVisible())
            return true;
    }
    return false;
}

// Finds the row under the pointer by asking: the items come topmost first, and the first one in
// the content that accepts a synthetic press is passed to Highlight. sceneEventFilter lets these
// events through, so they do not start a gesture of their own.
void GraphicsScrollArea::OfferPress(const QPointF& scenePos)
{
    QGraphicsScene* s = scene();
    QGraphicsWidget* content = d_->contentWidget.data();
    if (!s || !content)
        return;
    for (QGraphicsItem* item : s->items(scenePos)) {
        if (item != content && !content->isAncestorOf(item))
            continue;
        SyntheticMouseEvent press(QEvent::GraphicsSceneMousePress, scenePos);
        press.setPos(item->mapFromScene(scenePos));
        press.setButtonDownPos(Qt::LeftButton, press.pos());
        // Accepted beforehand, so an item refuses by calling ignore(), as Qt's default press
        // handler does.
        press.accept();
        if (!s->sendEvent(item, &press) || !press.isAccepted())
            continue;
        // Only a probe: a release far outside ends the row's press without
        // a click. The highlight shows the press instead.
        const QPointF away(-1e6, -1e6);
        SyntheticMouseEvent release(QEvent::GraphicsSceneMouseRelease, away);
        release.setPos(away);
        s->sendEvent(item, &release);
        Highlight(item, true);
        return;
    }
}

bool GraphicsScrollArea::HandlePress(QGraphicsSceneMouseEvent* event)
{
    if (ChildHandlesGesture(event->scenePos())) {
        childGesture_ = true;
        return false;
    }
    childGesture_ = false;
    const QPointF scenePos = event->scenePos();
    const int position = AxisPosition(scenePos);
    if (!IsMoving())
        OfferPress(scenePos);
    d_->pressPosition = position;
    d_->pressScenePosition = scenePos;
    d_->notATap = false;
    // Press answers false when it halted a fling; that touch must not count as a tap.
    if (!d_->kinetic->Press(position))
        d_->notATap = true;
    if (d_->scrollBar)
        d_->scrollBar->SetState(GraphicsScrollBar::Active);
    event->accept();
    return true;
}

bool GraphicsScrollArea::HandleMove(QGraphicsSceneMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return false;
    if (boost::shared_ptr<System::IScreenManager> manager = System::NVComponentBase::Resolve<System::IScreenManager>())
        manager->ShowKeyboard(false, nullptr);
    if (d_->pressPosition >= 0) {
        const int position = AxisPosition(event->scenePos());
        // Two separate limits: passing clickTolerance ends the tap, passing dragThreshold starts
        // the scrolling. Both are exclusive, so with a threshold of 10 a distance of exactly 10
        // does not scroll yet.
        if (std::abs(position - d_->pressPosition) > d_->clickTolerance)
            d_->notATap = true;
        if (std::abs(d_->pressPosition - position) > d_->dragThreshold) {
            d_->kinetic->Move(d_->AdjustForDragThreshold(position));
            if (d_->pressedItem)
                Highlight(d_->pressedItem, false);
        }
    }
    event->accept();
    return true;
}

bool GraphicsScrollArea::HandleRelease(QGraphicsSceneMouseEvent* event)
{
    if (d_->pressedItem)
        Highlight(d_->pressedItem, false);
    if (d_->pressPosition >= 0) {
        const int position = AxisPosition(event->scenePos());
        // One of three endings: a tap is posted and the tracker reset, an offset beyond the limits
        // scrolls back to the nearer one (530 with limits 0 and 500 goes to 500), or the tracker
        // decides whether a fling starts.
        if (d_->IsWithinClickTolerance(position)) {
            d_->PostClick(event->scenePos().x(), event->scenePos().y());
            d_->kinetic->Cancel();
        } else if (d_->offset < MinimumOffset() || d_->offset > MaximumOffset()) {
            d_->ScrollTo(int(qBound(MinimumOffset(), d_->offset, MaximumOffset())), 0);
        } else {
            d_->kinetic->Release(d_->AdjustForDragThreshold(position));
        }
    }
    d_->pressPosition = -1;
    event->accept();
    // Once a fling has begun the bar stays Active until OnKineticMovementFinished.
    if (!IsMoving() && d_->scrollBar)
        d_->scrollBar->SetState(GraphicsScrollBar::Inactive);
    return true;
}

void GraphicsScrollArea::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (d_->TakeSynthetic(event) || !HandlePress(event))
        event->ignore();
}

void GraphicsScrollArea::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (d_->TakeSynthetic(event) || childGesture_ || !HandleMove(event))
        event->ignore();
}

void GraphicsScrollArea::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (d_->TakeSynthetic(event) || childGesture_) {
        childGesture_ = false;
        event->ignore();
        return;
    }
    HandleRelease(event);
}

// Three lines per notch give 60 pixels; a setting of 0 still gives 20.
int GraphicsScrollArea::WheelStep()
{
    // The desktop's lines per notch, at a row's height of 20 pixels.
    return qMax(1, QApplication::wheelScrollLines()) * 20;
}

bool GraphicsScrollArea::MoveByWheel(int delta)
{
    if (!d_->contentWidget || !isVisible() || d_->pressPosition >= 0)
        return false;
    // The drag's step: a move of value pixels along the axis takes the
    // offset to offset - value; the wheel stops at the ends without a bounce.
    const qreal wanted = qreal(delta) * WheelStep() / 120.0;
    // Including the current offset in the bounds keeps an area that is already past an end from
    // being pulled back, yet lets it go no further out. With offset 100, delta -120 and a
    // WheelStep of 60, the target is 160 and the result -60; with a maximum of 130 it is -30.
    auto step = [this, wanted] {
        const qreal low = qMin(MinimumOffset(), d_->offset);
        const qreal high = qMax(qreal(int(MaximumOffset())), d_->offset);
        return d_->offset - qBound(low, d_->offset - wanted, high);
    };
    // Tested before anything is stopped, so an area that cannot move is left undisturbed and the
    // next one out gets the wheel.
    if (step() == 0)
        return false;
    // A fling or an animated scroll ends where it is; the wheel goes on from there.
    StopKinetic();
    if (d_->currentGroup && d_->currentGroup->state() != QAbstractAnimation::Stopped)
        d_->currentGroup->stop();
    // Stopping the animation can change the offset through OnAnimationStateChanged, so the step is
    // worked out anew. The wheel counts as used even if no step is left.
    const qreal value = step();
    if (value != 0)
        d_->MouseMove(value);
    return true;
}

void GraphicsScrollArea::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    // The content stacks behind the area, so the outermost area under the
    // pointer hears the wheel first: the innermost area of the wheel's axis
    // that can still move takes it, then the next one out.
    std::vector<std::pair<int, GraphicsScrollArea*>> areas;
    auto depth = [](const QGraphicsItem* item) {
        int n = 0;
        for (; item; item = item->parentItem())
            ++n;
        return n;
    };
    if (QGraphicsScene* s = scene())
        for (QGraphicsItem* item : s->items(event->scenePos()))
            if (item != this && item->isWidget() && isAncestorOf(item))
                if (auto* inner = qobject_cast<GraphicsScrollArea*>(static_cast<QGraphicsWidget*>(item)))
                    areas.emplace_back(depth(inner), inner);
    // Deepest first; the stable sort keeps the topmost first among equals. This area contains all
    // the others and so is added last.
    std::stable_sort(areas.begin(), areas.end(),
                     [](const std::pair<int, GraphicsScrollArea*>& a, const std::pair<int, GraphicsScrollArea*>& b) {
                         return a.first > b.first;
                     });
    areas.emplace_back(0, this);
    for (const auto& entry : areas)
        if (entry.second->Orientation() == event->orientation() && entry.second->MoveByWheel(event->delta())) {
            event->accept();
            return;
        }
    event->ignore();
}

bool GraphicsScrollArea::sceneEventFilter(QGraphicsItem* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::GraphicsSceneMousePress:
    case QEvent::GraphicsSceneMouseMove:
    case QEvent::GraphicsSceneMouseRelease:
    case QEvent::GraphicsSceneMouseDoubleClick:
        break;
    default:
        return QGraphicsTarnWidget::sceneEventFilter(watched, event);
    }
    // Our own replayed events, and the events of another area's rows that
    // this area only contains, pass.
    if (dynamic_cast<SyntheticMouseEvent*>(event)) {
        d_->TakeSynthetic(event);
        return false;
    }
    auto* mouse = static_cast<QGraphicsSceneMouseEvent*>(event);
    switch (event->type()) {
    case QEvent::GraphicsSceneMousePress:
    // The second press of a quick pair arrives as a double click and has to start a gesture as
    // well.
    case QEvent::GraphicsSceneMouseDoubleClick:
        return HandlePress(mouse);
    case QEvent::GraphicsSceneMouseMove:
        return childGesture_ ? false : HandleMove(mouse);
    default:
        if (childGesture_) {
            childGesture_ = false;
            return false;
        }
        return HandleRelease(mouse);
    }
}

bool GraphicsScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    // The content can change its size without the area being resized, so its resize events are
    // watched too; they still go on to the content.
    if (watched == d_->contentWidget.data() && event->type() == QEvent::GraphicsSceneResize)
        d_->UpdateGeometry();
    return QGraphicsTarnWidget::eventFilter(watched, event);
}

void GraphicsScrollArea::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsTarnWidget::resizeEvent(event);
    d_->UpdateGeometry();
}
