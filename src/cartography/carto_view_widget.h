#pragma once
// The map widget: the content of the map screen. It hosts the map view and
// lays over it what is drawn above the map: the target cross, the four
// indicator panels with the map buttons, the long-press animation and at
// most one popup item (a callout or the point menu). It turns the view's
// notifications into popup items, keeps the zoom buttons in step with the
// camera, saves and restores the last map position ("CartoViewWidget") and
// writes the engine's warnings and errors to the program log.
//
// The widget reaches its view through a port (IMapViewPort); the real one
// drives the QCartoView it creates, tests put a recording one in its place.
#include "System/MapInterfaces.h"
#include "System/NotificationInterfaces.h"
#include "cartography/carto_view.h"
#include "engine/foundation/engine_log.h"
#include "gui/Basic/QGraphicsTarnWidget.h"

#include <QPointer>
#include <QString>

#include <boost/shared_ptr.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class GraphicsImagePrimitive;
class GraphicsPanelPrimitive;

namespace vxe {
class CNVMMapContext;
}

namespace Cartography {

class CartoViewPopupItem;
class CartoLongPressAnimation;
class IndicatorLayputPanel;
class ZoomInButton;
class ZoomOutButton;

typedef boost::shared_ptr<IMapElement> IMapElementPtr;

// What the map screen and the widget ask of a map view.
class IMapViewPort {
public:
    virtual ~IMapViewPort() = default;
    // The view item itself, null for stand-ins.
    virtual nvCarto::QCartoView* View() const = 0;
    virtual void SetGeometry(const QRectF& rect) = 0;
    virtual void Shutdown() = 0;
    virtual nvCarto::ViewState GetViewState() = 0;
    virtual void SetViewState(const nvCarto::ViewState& state) = 0;
    virtual void FitRect(const vxe::rect<vxe::fixed>& rect) = 0;
    virtual vxe::rect<vxe::fixed> GetVisibleRect() = 0;
    virtual vxe::vector3d<vxe::fixed> ScreenToMap(int x, int y) = 0;
    virtual void MapToScreen(const vxe::vector3d<vxe::fixed>& point, int& x, int& y) = 0;
    virtual void PlaceMapPoint(const vxe::vector3d<vxe::fixed>& point, int x, int y) = 0;
    // The active element's layer code, object id and box; false without one.
    virtual bool ActiveElement(std::string& layerCode, int& id, vxe::rect<vxe::fixed>& box) = 0;
    virtual void ShowDynamicObject(const std::string& layerCode, int id, bool animate) = 0;
    virtual void SelectObject(const std::string& layerCode, int id, bool flag) = 0;
    virtual void ClearLayer(const std::string& tag) = 0;
    virtual void AddToLayer(const std::string& tag, const IDynamicGraphicsPtr& graphic) = 0;
    virtual void SetLayerVisible(const std::string& tag, bool visible) = 0;
    virtual void UpdateCamera() = 0;
    virtual void Update(int flags) = 0;
    virtual void ZoomIn() = 0;
    virtual void ZoomOut() = 0;
    virtual void ShowAllMap() = 0;
    // The camera's zoom value and its height with the height's limits; false
    // without a camera.
    virtual bool Camera(vxe::fixed& zoom, vxe::fixed& height, vxe::fixed& minHeight, vxe::fixed& maxHeight) = 0;
    virtual void SetEventReceiver(vxe::IEventReceiver* receiver) = 0;
};

class CartoViewWidget : public QGraphicsTarnWidget, public vxe::IEventReceiver {
    Q_OBJECT

public:
    // Makes the port of a new view over a map context for the widget, with
    // the screen's pixels per inch.
    typedef std::function<std::unique_ptr<IMapViewPort>(CartoViewWidget*, const std::shared_ptr<vxe::CNVMMapContext>&,
                                                        float)>
        ViewMaker;
    // The maker of real views; a test replaces it (an empty one restores it).
    static void SetViewMaker(ViewMaker maker);

    // What the screens built on the widget make: the point callout, the point
    // menu and the callout of a map element's item. Empty makers open nothing.
    struct PopupMakers {
        std::function<CartoViewPopupItem*(CartoViewWidget*, const QPointF&)> pointCallout;
        std::function<CartoViewPopupItem*(CartoViewWidget*, const QPointF&)> pointContext;
        std::function<CartoViewPopupItem*(CartoViewWidget*, const IMapElementPtr&, int)> elementCallout;
        // The classes of the callout and of the point menu, by meta-object name.
        const char* calloutClass = "Cartography::CartoViewCallout";
        const char* pointContextClass = "Cartography::CartoViewPointContext";
    };
    // Whether the open popup item is a callout / the point menu.
    bool IsCalloutOpen() const;
    bool IsPointContextOpen() const;
    static PopupMakers& Popups();

    // One indicator item and where it goes.
    struct IndicatorEntry {
        int flags = 0;
        float order = 0;
        QGraphicsWidget* item = nullptr;
        boost::shared_ptr<System::IIndicator> indicator;
    };

    explicit CartoViewWidget(QGraphicsItem* parent = nullptr);
    ~CartoViewWidget() override;

    void AttachView();
    void DetachView();
    void ShowLoadError(const QString& text);
    const QString& LoadError() const { return loadError_; }
    void SaveLastPosition();
    void RestoreLastPosition();

    bool HasView() const { return port_ != nullptr; }
    IMapViewPort* Port() const { return port_.get(); }
    nvCarto::QCartoView* View() const;

    bool HasPopupItem() const { return popup_ != nullptr; }
    CartoViewPopupItem* PopupItem() const { return popup_; }
    System::IActiveObjectPtr PopupActiveObject() const;
    void ClosePopupItem(bool animated);
    void ShowPopupItem(CartoViewPopupItem* item);
    void OpenPopupForElement(const IMapElementPtr& element, int item, bool openCallout, bool fitView);
    void OpenPointCallout(const QPointF& point);
    void OpenPointContext(const QPointF& point);
    void ShowDynamicObjectCallout(int id, const std::string& layerCode, const QPointF& point);
    void FitPopupItem(CartoViewPopupItem* item);

    bool IsTargetCrossVisible() const;
    void UpdateTargetCross(bool forceVisible);
    void HideTargetCross();
    QPointF TargetCrossViewPosition() const;
    GraphicsImagePrimitive* TargetCross() const { return targetCross_; }

    QPointF MapToScreen(const vxe::vector3d<vxe::fixed>& point) const;
    void ScreenToMap(const QPointF& point, vxe::vector3d<vxe::fixed>& out) const;
    QPointF MapToScreen2D(const vxe::vector2d<vxe::fixed>& point) const;
    vxe::vector2d<vxe::fixed> ScreenToMap2D(const QPointF& point) const;
    // Widens a rectangle of local map units by a tenth of its larger side on
    // every side; a single point becomes a square of 15000 units around it.
    static System::SpatialRect ExpandBounds(const System::SpatialRect& rect);

    // Engine numbers and local map units.
    static vxe::fixed ToEngine(double local);
    static double ToLocal(vxe::fixed value);
    // The view state turns the map in radians; map positions and the map
    // screen's settings in degrees.
    static double RotationDegrees(double viewRotation);
    static double ViewRotation(double degrees);

    // Indicators.
    void AddIndicator(QGraphicsWidget* item, const System::IndicatorPlacement& placement);
    void AddIndicatorObject(QGraphicsWidget* item, const boost::shared_ptr<System::IIndicator>& indicator);
    void RemoveIndicator(QGraphicsWidget* item);
    void UpdateIndicators();
    void LayoutIndicators(const QRectF& rect, bool animated);
    void ShowIndicator(QGraphicsWidget* item, bool animated);
    void HideIndicator(QGraphicsWidget* item, bool animated);
    int IndicatorsAnimationDuration() const;
    const std::vector<IndicatorEntry>& Indicators() const { return indicators_; }
    IndicatorLayputPanel* Panel(int flag) const;

    CartoLongPressAnimation* LongPressAnimation() const { return animation_; }
    ZoomInButton* ZoomIn() const { return zoomIn_; }
    ZoomOutButton* ZoomOut() const { return zoomOut_; }
    int LastZoom() const { return lastZoom_; }

    // The engine's events (log texts).
    bool OnEvent(const vxe::SEvent& event) override;

signals:
    void SignalPopupItemOpened(CartoViewPopupItem* item);
    void SignalPopupItemClosed();
    void SignalPopupItemChanged();
    void SignalResized();
    void SignalSelectionChanged();

public slots:
    void OnMapRedraw();
    void OnRedraw(int flags);
    void OnViewPointChanged();
    void OnIdentifyChanged(int x, int y);
    void OnCartoLongPressStart(qreal x, qreal y);
    void OnCartoLongPressFinished(bool success);
    void OnCartoDoubleClick(qreal x, qreal y);
    void OnRotateMapClicked();

private slots:
    void OnAnimationFadeOut();
    void OnZoomIn();
    void OnZoomOut();
    void OnPopupItemOpened(CartoViewPopupItem* item);
    void OnPopupItemClosed();

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    bool sceneEventFilter(QGraphicsItem* watched, QEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

private:
    int lastZoom_ = -1;
    QString loadError_;
    std::unique_ptr<IMapViewPort> port_;
    CartoViewPopupItem* popup_ = nullptr;
    std::vector<IndicatorEntry> indicators_;
    GraphicsImagePrimitive* targetCross_ = nullptr;
    CartoLongPressAnimation* animation_ = nullptr;
    ZoomOutButton* zoomOut_ = nullptr;
    ZoomInButton* zoomIn_ = nullptr;
    IndicatorLayputPanel* top_ = nullptr;
    IndicatorLayputPanel* bottom_ = nullptr;
    IndicatorLayputPanel* left_ = nullptr;
    IndicatorLayputPanel* right_ = nullptr;
};

} // namespace Cartography
