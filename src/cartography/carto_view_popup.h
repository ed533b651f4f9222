#pragma once
// What the map widget opens over the map. A popup item covers the whole
// widget and draws its parts at their places; the widget opens, closes and
// refits it, and the map screen offers it keys. A draggable item has an
// anchor on the map: it follows the anchor when the map moves, and the user
// may drag it elsewhere, where the item decides whether it may stay.
#include "System/ActiveObject.h"
#include "engine/numbers/fixed_geometry.h"
#include "gui/Basic/QGraphicsTarnWidget.h"

#include <QMargins>
#include <QPointF>
#include <QVariant>

#include <memory>

class QKeyEvent;

namespace Cartography {

class CartoViewWidget;

class CartoViewPopupItem : public QGraphicsTarnWidget {
    Q_OBJECT

public:
    explicit CartoViewPopupItem(CartoViewWidget* owner);

    // The subclass fills itself and answers whether it may open.
    virtual bool Prepare() = 0;
    virtual void Close(bool animated);
    // Whether the item consumed the key.
    virtual bool HandleKey(QKeyEvent* event);
    // Places the item's parts.
    virtual void Relayout() {}
    // Run when the item has become visible.
    virtual void OnShown() {}
    virtual void Show(int duration);
    virtual void Hide(int duration, bool destroy);
    virtual int AnimationDuration() const { return animationDuration_; }
    virtual void SetActiveObject(const System::IActiveObjectPtr& object) { activeObject_ = object; }

    System::IActiveObjectPtr ActiveObject() const { return activeObject_; }
    CartoViewWidget* Owner() const { return owner_; }

signals:
    void SignalPopupItemChanged();

private slots:
    void FadeOutAnimationFinished();
    void OnValueChanged(QVariant value);
    void OnShowFinished();

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    CartoViewWidget* owner_;
    System::IActiveObjectPtr activeObject_;
    int animationDuration_ = 0;
};

class CartoViewDragableItem : public CartoViewPopupItem {
    Q_OBJECT
    Q_PROPERTY(QMargins padding READ Padding WRITE SetPadding)

public:
    // The drag threshold: 3 mm.
    static constexpr int kDragThresholdLmu = 30;

    explicit CartoViewDragableItem(CartoViewWidget* owner);

    // Where the map is moved to bring the anchor.
    virtual QPointF DefaultAnchor() const;
    // Whether a press at the point may start a drag.
    virtual bool HitTest(const QPointF& point) const;
    // Whether the item may stay at a new screen point.
    virtual bool AcceptDrop(const QPointF& point) const;
    virtual vxe::vector3d<vxe::fixed> ScreenToAnchor(const QPointF& point) const;
    virtual void OnDragStarted();
    virtual void OnDragFinished();

    void SetAnchor(const vxe::vector3d<vxe::fixed>& mapPoint);
    bool MoveTo(const QPointF& screenPoint);

    QMargins Padding() const { return padding_; }
    void SetPadding(const QMargins& padding) { padding_ = padding; }
    QPointF AnchorScreenPoint() const { return anchorScreen_; }
    const vxe::vector3d<vxe::fixed>& AnchorMapPoint() const { return anchorMap_; }
    int DragThreshold() const { return dragThreshold_; }
    bool IsDragging() const { return dragging_; }
    QPointF PressPoint() const { return pressPoint_; }

private slots:
    void OnViewPointChanged();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

    // Spare values of subclasses (the callout's arrow size) and their picture.
    qreal spareA_ = -1.0, spareB_ = -1.0;
    std::shared_ptr<void> picture_;

private:
    QPointF anchorScreen_;
    vxe::vector3d<vxe::fixed> anchorMap_;
    QMargins padding_ = QMargins(10, 10, 10, 10);
    int dragThreshold_ = 0;
    QPointF pressPoint_ = QPointF(-1.0, -1.0);
    bool dragging_ = false;
};

} // namespace Cartography
