/*
 * Three host interfaces meet in one QObject, so the follower, the map actions and the state
 * templates drive the screen through virtual calls and do not touch the frame themselves. Where
 * two interfaces ask the same question, a single override answers both: IsPopupOpen serves
 * following and state, HasWidget and ClosePopup serve actions and state. SaveMapState and
 * RestoreMapState run against the IStateHost part.
 */
#pragma once
// The map screen's own behaviour beside its frame and widget: position
// following and the map modes, the buttons, keys and soft-key contexts, and
// the screen state. The frame owns one and lends it its widget's view.
#include "System/MapInterfaces.h"
#include "System/PropertyList.h"
#include "cartography/carto_following.h"
#include "cartography/carto_map_actions.h"
#include "cartography/carto_state.h"

#include <QObject>

namespace Cartography {

class CartoViewFrame;

class MapScreenParts : public QObject,
                       public IFollowHost,
                       public IMapActionsHost,
                       public IStateHost<Position> {
    Q_OBJECT
public:
    explicit MapScreenParts(CartoViewFrame* frame);

    PositionFollower& Follower() { return follower_; }
    MapActions& Actions() { return actions_; }

    // IFollowHost
    bool HasMapView() override;
    bool IsPopupOpen() override;
    bool GeoBounds(double& minLon, double& minLat, double& maxLon, double& maxLat) override;
    bool GeoToLocal(double lon, double lat, double& x, double& y) override;
    LocalRect VisibleRect() override;
    FollowCenter GetCenter() override;
    void SetCenter(const FollowCenter& center) override;
    QRectF ViewRect() override;
    QPointF MapToScreen(double x, double y) override;
    void PlaceMapPointAt(double x, double y, int sx, int sy) override;
    int ScreenState() override;
    void SetIsometric(bool on) override;
    void SetFlatMode(bool on) override;

    // IMapActionsHost
    bool EnsureWidget() override;
    bool HasWidget() override;
    int OpenPopupKind() override;
    System::IActiveObjectPtr PopupActiveObject() override;
    bool OfferKeyToPopup(QKeyEvent* event) override;
    void ClosePopup(bool animate) override;
    void ReleaseActiveElement(bool redraw) override;
    void ClearSelection() override;
    int SelectionCount() override;
    bool HasActiveElement() override;
    void ShowInitialView() override;
    void Redraw(int flags) override;
    // Forwards to the follower's getter, so actions and following work from the same centre.
    FollowCenter Center() override { return GetCenter(); }
    void Zoom(bool in) override;
    void Pan(int dx, int dy) override;
    bool TargetCrossVisible() override;
    QPointF TargetCrossPosition() override;
    void ShowTargetCross() override;
    void HideTargetCross() override;
    void IdentifyAt(int x, int y) override;
    void OpenPointContextAt(const QPointF& point) override;
    void RefreshPanels() override;

    // IStateHost
    Position StateCenter() override;
    // RestoreMapState calls this before selecting when no scaling is wanted, and otherwise only
    // when the state names nothing else to show.
    void SetStateCenter(const Position& position) override;
    // SaveMapState asks only while a popup is open; on false it writes no callout keys but still
    // closes the popup.
    bool OpenCallout(CalloutState& callout) override;
    QList<MapObject> GetSelectedMapObjects() override;
    void ClearSelection(bool redraw) override;
    void SelectObjects(const QList<System::IActiveObjectPtr>& objects, bool fit) override;
    void ShowMapObject(const std::string& layerCode, int id, bool fit, bool callout) override;
    // RestoreMapState comes here with two or more objects; a list of one goes to ShowMapObject,
    // which can also open a callout.
    void ShowMapObjects(const QList<MapObject>& objects, bool fit) override;
    void RestoreLastPosition() override;
    void ShowDynamicObjectCallout(int mapOid, const std::string& layerCode, const CalloutPoint& point) override;
    void OpenElementCallout(const QString& tag, int objectType, int objectId, bool fit) override;

private:
    CartoViewFrame* frame_;
    // What ShowMapObjects selected last, in order.
    QList<MapObject> selected_;
    // Declared after frame_ and selected_, so both helpers are constructed after those members and
    // destroyed before them.
    PositionFollower follower_;
    MapActions actions_;
};

} // namespace Cartography
