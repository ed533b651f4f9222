/*
 * Gives the items that open over the map their default life cycle and, for draggable ones, an
 * anchor tied to a map point. The owning widget opens and closes an item, and deletion is deferred
 * to the event loop. For a draggable item the map point is the lasting value: the screen point is
 * recomputed from it when the view moves. Press, move and release share pressPoint_ and dragging_,
 * and a drop goes through MoveTo to SetAnchor.
 */
#include "cartography/carto_view_popup.h"

#include "System/ScreenInterfaces.h"
#include "cartography/carto_view_widget.h"
#include "cartography/qcarto_view.h"

#include <QGraphicsSceneMouseEvent>

#include <cmath>

namespace Cartography {

CartoViewPopupItem::CartoViewPopupItem(CartoViewWidget* owner) : QGraphicsTarnWidget(owner), owner_(owner)
{
    ApplyTheme(this, false);
    if (auto manager = System::NVComponentBase::Resolve<System::IScreenManager>())
        animationDuration_ = manager->AnimationDuration();
    // Above the indicator panels (1.0 to 1.2) and below the target cross (10.0).
    setZValue(2.0);
    // Show does nothing on a visible item, so the item has to start hidden for OnShown to run.
    hide();
    setAcceptTouchEvents(false);
}

void CartoViewPopupItem::Close(bool animated)
{
    // Deletion is deferred because the call may come from the item's own mouse handler, which
    // still runs after it.
    if (!animated) {
        hide();
        deleteLater();
        return;
    }
    Hide(AnimationDuration(), true);
}

bool CartoViewPopupItem::HandleKey(QKeyEvent*) { return false; }

void CartoViewPopupItem::Show(int)
{
    if (isVisible())
        return;
    show();
    OnShown();
}

void CartoViewPopupItem::Hide(int, bool destroy)
{
    if (!isVisible())
        return;
    if (destroy)
        deleteLater();
    else
        hide();
}

void CartoViewPopupItem::FadeOutAnimationFinished() { hide(); }

void CartoViewPopupItem::OnValueChanged(QVariant)
{
    if (QGraphicsItem* parent = parentItem())
        parent->update();
}

void CartoViewPopupItem::OnShowFinished() { OnShown(); }

void CartoViewPopupItem::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsTarnWidget::resizeEvent(event);
    Relayout();
}

QVariant CartoViewPopupItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    if (change == ItemVisibleHasChanged)
        Relayout();
    return QGraphicsTarnWidget::itemChange(change, value);
}

void CartoViewPopupItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Accepting the press makes this item the mouse grabber, so the release that closes it arrives
    // here.
    if (event->button() == Qt::LeftButton)
        event->accept();
}

void CartoViewPopupItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (owner_)
        owner_->ClosePopupItem(true);
    event->accept();
}

// ------------------------------------------------------------ draggable

CartoViewDragableItem::CartoViewDragableItem(CartoViewWidget* owner) : CartoViewPopupItem(owner)
{
    ApplyTheme(this, false);
    // Without a monitor the threshold stays 0, and a move of one whole pixel already starts a
    // drag.
    if (auto monitor = System::NVComponentBase::Resolve<System::ILMUConvertor>("monitor"))
        dragThreshold_ = monitor->LmuToPixels(kDragThresholdLmu);
    if (owner && owner->View())
        connect(owner->View(), SIGNAL(SignalViewPointChanged()), this, SLOT(OnViewPointChanged()));
    setAcceptTouchEvents(false);
}

QPointF CartoViewDragableItem::DefaultAnchor() const
{
    // An owner 800 wide and the default padding give (400, 10).
    const qreal width = Owner() ? Owner()->size().width() : 0;
    return QPointF(width * 0.5, padding_.top());
}

bool CartoViewDragableItem::HitTest(const QPointF&) const { return true; }

bool CartoViewDragableItem::AcceptDrop(const QPointF&) const { return true; }

vxe::vector3d<vxe::fixed> CartoViewDragableItem::ScreenToAnchor(const QPointF& point) const
{
    vxe::vector3d<vxe::fixed> out;
    if (Owner())
        Owner()->ScreenToMap(point, out);
    return out;
}

void CartoViewDragableItem::OnDragStarted() { setOpacity(0.3); }

void CartoViewDragableItem::OnDragFinished() { setOpacity(1.0); }

void CartoViewDragableItem::OnViewPointChanged()
{
    if (Owner())
        anchorScreen_ = Owner()->MapToScreen(anchorMap_);
    Relayout();
    update();
}

// Lays the item out before showing it, so that it appears at its place, and only then asks the
// view to bring the map point to DefaultAnchor.
void CartoViewDragableItem::SetAnchor(const vxe::vector3d<vxe::fixed>& mapPoint)
{
    anchorMap_ = mapPoint;
    if (Owner())
        anchorScreen_ = Owner()->MapToScreen(mapPoint);
    Relayout();
    update();
    if (!isVisible())
        Show(AnimationDuration());
    if (Owner() && Owner()->Port()) {
        const QPointF at = DefaultAnchor();
        Owner()->Port()->PlaceMapPoint(mapPoint, int(at.x()), int(at.y()));
    }
}

bool CartoViewDragableItem::MoveTo(const QPointF& screenPoint)
{
    if (!AcceptDrop(screenPoint))
        return false;
    // Converted before SetAnchor, which may move the map and so change what lies under the screen
    // point.
    const vxe::vector3d<vxe::fixed> mapPoint = ScreenToAnchor(screenPoint);
    anchorScreen_ = screenPoint;
    SetAnchor(mapPoint);
    return true;
}

void CartoViewDragableItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (HitTest(event->pos())) {
        pressPoint_ = event->pos();
        event->accept();
        return;
    }
    // A press beside the item closes it; ignoring the event lets the items beneath receive the
    // press.
    if (Owner())
        Owner()->ClosePopupItem(true);
    event->ignore();
}

void CartoViewDragableItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || pressPoint_ == QPointF(-1.0, -1.0))
        return;
    const QRectF r = rect();
    QPointF p = event->pos();
    p.setX(qBound(r.left(), p.x(), r.left() + r.width()));
    p.setY(qBound(r.top(), p.y(), r.top() + r.height()));
    const QPointF d = p - pressPoint_;
    // With a threshold of 11, a press at x 100 and a move to 108 change nothing and keep 100 as
    // the reference. At 113 the drag starts with a shift of 13, and from then on even a step of 1
    // counts.
    if (std::abs(int(d.x())) <= dragThreshold_ && std::abs(int(d.y())) <= dragThreshold_ && !dragging_)
        return;
    anchorScreen_ += d;
    if (!dragging_) {
        OnDragStarted();
        dragging_ = true;
    }
    Relayout();
    update();
    event->accept();
    pressPoint_ = p;
}

void CartoViewDragableItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (pressPoint_ == QPointF(-1.0, -1.0)) {
        if (Owner())
            Owner()->ClosePopupItem(true);
        event->accept();
        return;
    }
    // Only the step since the last handled move; the earlier ones are already in anchorScreen_.
    const QPointF d = event->pos() - pressPoint_;
    if (std::abs(int(d.x())) <= dragThreshold_ && std::abs(int(d.y())) <= dragThreshold_ && !dragging_) {
        event->ignore();
        return;
    }
    anchorScreen_ += d;
    // A refused drop leaves the map anchor unchanged and closes the popup.
    if (MoveTo(anchorScreen_)) {
        OnDragFinished();
        update();
    } else if (Owner()) {
        Owner()->ClosePopupItem(true);
    }
    event->accept();
    pressPoint_ = QPointF(-1.0, -1.0);
    dragging_ = false;
}

} // namespace Cartography
