#pragma once
// The state and mechanics of a scroll area: the offset and its maximum, the
// geometry of content and scroll bar, animated scrolling, drags and fling
// steps with the bounce at the ends, the synthetic click that lets a tap
// reach the row under the finger, and the gesture thresholds.
#include <QAbstractAnimation>
#include <QEasingCurve>
#include <QGraphicsItem>
#include <QGraphicsSceneMouseEvent>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QTimer>

class GraphicsKineticScroll;
class GraphicsScrollArea;
class GraphicsScrollBar;
class QGraphicsWidget;
class QPropertyAnimation;

// A mouse event the scroll area made itself and lets pass to its rows.
class SyntheticMouseEvent : public QGraphicsSceneMouseEvent {
public:
    SyntheticMouseEvent(QEvent::Type type, const QPointF& scenePos);
};

// Paints the scroll area's own background behind its content.
class ScrollAreaBackground : public QGraphicsItem {
public:
    explicit ScrollAreaBackground(GraphicsScrollArea* area);
    // The area's size changed: so does this item's rectangle.
    void AreaResized() { prepareGeometryChange(); }
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    GraphicsScrollArea* area_;
};

class GraphicsScrollAreaPrivate {
public:
    GraphicsScrollAreaPrivate(GraphicsScrollArea* owner, Qt::Orientation orientation);
    virtual ~GraphicsScrollAreaPrivate();

    // Creates the scroll bar and the background, starts the highlight timer
    // and reads the default duration from the screen manager.
    void Init();

    // Moves the content at once (no bounding).
    virtual void SetOffset(qreal value);
    virtual void UpdateScrollBar(qreal offset, qreal maximum);
    // Animates to target (bounded to 0 .. maximum) at speed px/s; 0 or
    // less takes the default duration.
    virtual void ScrollTo(int target, int speed);
    // One fling step.
    virtual void KineticMove(qreal value);
    // One drag step.
    virtual void MouseMove(qreal value);

    // Animates to target (bounded) over duration ms; a running offset
    // animation is stopped first.
    void AnimateTo(int target, int duration);
    void UpdateMaximum();
    void UpdateGeometry();
    void KeepInBounds();
    // Overshoots end by the fling's remaining travel and comes back.
    void Bounce(int end, int velocity);
    int AdjustForDragThreshold(int position) const;
    bool IsWithinClickTolerance(int position) const;
    // Posts a synthetic press to the scene; PostClick adds the release after
    // the click delay.
    void PostPress(qreal x, qreal y);
    void PostClick(qreal x, qreal y);
    // True (and forgotten) when the event is one of ours.
    bool TakeSynthetic(QEvent* event);
    // Places the scroll bar along the far edge.
    void LayoutScrollBar();
    qreal ContentPosition() const;
    qreal AreaLength() const;
    qreal ContentLength() const;

    GraphicsScrollArea* owner;
    qreal offset = 0;
    qreal requestedOffset = 0;
    qreal maximumOffset = 0;
    int defaultDuration = 100;
    bool animating = false;
    QEasingCurve::Type curveType = QEasingCurve::OutQuad;
    int listWord = 0;
    ScrollAreaBackground* background = nullptr;
    GraphicsScrollBar* scrollBar = nullptr;
    QPointer<QGraphicsWidget> contentWidget;
    GraphicsKineticScroll* kinetic = nullptr;
    QPointer<QGraphicsWidget> pressedItem;
    QPointer<QGraphicsWidget> pendingItem;
    bool notATap = false;
    int pressPosition = -1;
    QPointF pressScenePosition;
    int dragThreshold = 15;
    int clickTolerance = 25;
    Qt::Orientation orientation;
    int scrollBarSize = 40;
    int clickDelay = 50;
    QTimer highlightTimer;
    qint64 clockStart = 0;
    int highlightDelay = 100;
    qint64 highlightDue = 0;
    QList<QEvent*> syntheticEvents;
    QPointer<QPropertyAnimation> currentAnimation;
    QPointer<QAbstractAnimation> currentGroup;
    // ms the content takes to cross the area at the crossing speed; 0: none.
    int crossingTime = 0;

    // Milliseconds on the highlight clock.
    qint64 Elapsed() const;
};
