#pragma once
// The scroll area: shows a part of a larger content widget and moves it
// along one axis under the finger, with a fling after a quick stroke, a
// bounce at the ends and a scroll bar that shows while the content moves.
//
// The area watches the mouse events of everything inside it: while it
// decides whether a gesture is a tap or a drag its rows see nothing; a tap
// is replayed to the row under the finger as a synthetic press and a
// release after the click delay. A row held without moving is highlighted
// after the highlight delay. A descendant with OptionNoKineticDrag (a
// nested scroll area, a switch) handles its own gestures.
//
// The offset is the distance by which the content is moved against the
// axis: the content widget sits at -offset along the axis.
//
// On a desktop the mouse wheel stands in for a drag, as a mouse press stands
// in for the finger: one notch moves the content by WheelStep pixels.
#include "gui/Basic/QGraphicsTarnWidget.h"

#include <QAbstractAnimation>
#include <QEasingCurve>

class GraphicsKineticScroll;
class GraphicsScrollAreaPrivate;
class GraphicsScrollBar;

class GraphicsScrollArea : public QGraphicsTarnWidget {
    Q_OBJECT
    Q_PROPERTY(int clickDelay READ ClickDelay WRITE SetClickDelay)
    Q_PROPERTY(QEasingCurve::Type curveType READ CurveType WRITE SetCurveType)
    Q_PROPERTY(int scrollBarSize READ ScrollBarSize WRITE SetScrollBarSize)
    Q_PROPERTY(qreal offset READ Offset WRITE SetOffset)

public:
    // Option flag of bounded scrolling: drags stop at the ends, no bounce,
    // and a gap after the content's end closes by itself.
    static const int OptionBounded = 0x8;

    GraphicsScrollArea(QGraphicsItem* parent, Qt::Orientation orientation);
    ~GraphicsScrollArea() override;

    virtual qreal MinimumOffset() const { return 0; }
    virtual qreal MaximumOffset() const;
    int MaximumOffsetInt() const { return int(MaximumOffset()); }

    qreal Offset() const;
    // Moves the content at once; the value is not bounded.
    void SetOffset(qreal offset);
    // Animates the content to the offset (bounded to 0 .. maximum) over
    // duration ms; 0 or less takes the default duration.
    void ScrollTo(int offset, int duration);
    QGraphicsWidget* ContentWidget() const;
    // The previous content widget (if any) is detached and kept by its owner.
    void SetContentWidget(QGraphicsWidget* widget);

    // True while a fling or an offset animation runs, or a press is held.
    bool IsMoving() const;
    // The area's width per second of the crossing time; 0 when that is 0.
    int CrossingSpeed() const;
    void StopKinetic();
    // The fling ends when its speed falls below this (px/s, absolute).
    int StopVelocity() const;
    void SetStopVelocity(int velocity);

    int ClickDelay() const;
    void SetClickDelay(int delay);
    QEasingCurve::Type CurveType() const;
    void SetCurveType(QEasingCurve::Type type);
    int ScrollBarSize() const;
    // Also moves the bar to the right (vertical) or bottom (horizontal) edge.
    void SetScrollBarSize(int size);
    Qt::Orientation Orientation() const;
    // Pixels that one wheel notch (120 units) moves the content.
    static int WheelStep();

    // Row is highlighted now (on and already pending, or off), or becomes
    // pending until the highlight delay has passed.
    void Highlight(QGraphicsItem* row, bool on);

    GraphicsScrollAreaPrivate* Private() const { return d_; }
    GraphicsKineticScroll* Kinetic() const;
    GraphicsScrollBar* ScrollBar() const;

Q_SIGNALS:
    void offsetChanged();
    void maximumOffsetChanged();
    void kineticMovementFinished();
    void offsetAnimationFinished();

public Q_SLOTS:
    void kineticMove(qreal value);
    void mouseMove(qreal value);
    void OnKineticMovementFinished();
    void OnAnimationStateChanged(QAbstractAnimation::State new_state, QAbstractAnimation::State old_state);
    void OnDelayedHighLight();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    // The desktop's mouse wheel moves the content as a drag of the same
    // length would, stopping at the ends; a nested area of the wheel's axis
    // under the pointer moves first while it can.
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;
    bool sceneEventFilter(QGraphicsItem* watched, QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

private:
    friend class GraphicsScrollAreaPrivate;
    // The gesture handlers; true when the event was taken.
    bool HandlePress(QGraphicsSceneMouseEvent* event);
    bool HandleMove(QGraphicsSceneMouseEvent* event);
    bool HandleRelease(QGraphicsSceneMouseEvent* event);
    // Moves the content by delta wheel units (120 a notch); false when it
    // cannot move that way (at the end, held, or without content).
    bool MoveByWheel(int delta);
    // The coordinate of a scene point along the axis, truncated.
    int AxisPosition(const QPointF& scenePos) const;
    // A descendant that handles its own gestures lies under the point.
    bool ChildHandlesGesture(const QPointF& scenePos) const;
    // Offers a synthetic press to the rows under the point; the row that
    // takes it becomes pending.
    void OfferPress(const QPointF& scenePos);
    // The area or one of its rows holds the scene's mouse grab.
    bool HoldsMouseGrab() const;

    GraphicsScrollAreaPrivate* d_;
    // The descendant that handles the current gesture itself.
    bool childGesture_ = false;
};
