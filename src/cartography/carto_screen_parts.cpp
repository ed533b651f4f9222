/*
 * Gives the map screen's helpers one plain interface to the frame, its widget, the view inside it
 * and the engine port. The follower and the actions object are both built on this object and reach
 * the map through it. The widget and its view may not exist yet, so calls that need them check
 * first and otherwise do nothing or return an empty value. Selecting objects ends in
 * ShowMapObjects, which clears the old state, selects, and moves the map if asked. The callout
 * methods read an open callout into a state record and open callouts from stored ids.
 */
#include "cartography/carto_screen_parts.h"

#include "System/ActiveObjectFactory.h"
#include "System/ComponentBase.h"
#include "cartography/carto_callout_item.h"
#include "cartography/carto_objects.h"
#include "cartography/carto_view_frame.h"
#include "cartography/carto_view_popup.h"
#include "cartography/carto_view_widget.h"
#include "cartography/qcarto_view.h"
#include "core/CoordinateTransformation.h"

#include <QKeyEvent>

#include <algorithm>
#include <cmath>

namespace Cartography {

// The frame is the QObject parent and deletes this object with its other children. The two helpers
// receive this while it is still being constructed.
MapScreenParts::MapScreenParts(CartoViewFrame* frame)
    : QObject(frame), frame_(frame), follower_(this, this), actions_(this, this)
{
}

// ---- following

bool MapScreenParts::HasMapView()
{
    return frame_->Widget() && frame_->Widget()->HasView();
}

bool MapScreenParts::IsPopupOpen()
{
    return frame_->Widget() && frame_->Widget()->HasPopupItem();
}

// On false the four outputs are left untouched, so callers must test the result before reading
// them. In geographic bounds x is the longitude and y the latitude.
bool MapScreenParts::GeoBounds(double& minLon, double& minLat, double& maxLon, double& maxLat)
{
    if (!frame_->MapProject())
        return false;
    const MapBounds b = frame_->GetMapBounds(ICartoView::Geographic);
    minLon = b.minX, minLat = b.minY, maxLon = b.maxX, maxLat = b.maxY;
    return true;
}

// Fails when no transformation component is registered or when it rejects the point. x and y are
// written only on success.
bool MapScreenParts::GeoToLocal(double lon, double lat, double& x, double& y)
{
    auto geo = System::NVComponentBase::Resolve<Core::ICoordinateTransformationGeo>();
    if (!geo)
        return false;
    Core::GeoPoint in;
    in.longitude = lon;
    in.latitude = lat;
    Core::LocalPoint out;
    if (!geo->GeoToLocal(in, out))
        return false;
    x = out.x, y = out.y;
    return true;
}

LocalRect MapScreenParts::VisibleRect()
{
    const System::SpatialRect r = frame_->GetVisibleRect();
    return LocalRect{double(r.x1), double(r.y1), double(r.x2), double(r.y2)};
}

FollowCenter MapScreenParts::GetCenter()
{
    const Position p = frame_->GetCenter(ICartoView::Local);
    FollowCenter c;
    c.x = p.x, c.y = p.y;
    c.rotation = p.rotation;
    c.scale = p.scale;
    return c;
}

// The kind must be Local to match what GetCenter reads, so that a centre taken from there can be
// changed and put back in the same coordinates.
void MapScreenParts::SetCenter(const FollowCenter& center)
{
    Position p;
    p.x = center.x, p.y = center.y;
    p.kind = ICartoView::Local;
    p.rotation = center.rotation;
    p.scale = center.scale;
    frame_->SetCenter(p);
}

// Prefers the rectangle of the view, then the whole widget measured from its own origin. Without a
// widget the rectangle is empty.
QRectF MapScreenParts::ViewRect()
{
    CartoViewWidget* widget = frame_->Widget();
    if (!widget)
        return QRectF();
    if (QGraphicsWidget* view = widget->View())
        return view->geometry();
    return QRectF(QPointF(0, 0), widget->size());
}

// Without a widget the answer is the point (0, 0), which cannot be told from a real position
// there; check for the widget first where that matters.
QPointF MapScreenParts::MapToScreen(double x, double y)
{
    vxe::vector2d<vxe::fixed> p;
    p.x = CartoViewWidget::ToEngine(x);
    p.y = CartoViewWidget::ToEngine(y);
    return frame_->Widget() ? frame_->Widget()->MapToScreen2D(p) : QPointF();
}

void MapScreenParts::PlaceMapPointAt(double x, double y, int sx, int sy)
{
    if (!HasMapView())
        return;
    frame_->Widget()->Port()->PlaceMapPoint(
        vxe::vector3d<vxe::fixed>(CartoViewWidget::ToEngine(x), CartoViewWidget::ToEngine(y), vxe::fixed()), sx,
        sy);
    // Placing the point and updating the picture are separate calls to the port.
    frame_->Widget()->Port()->Update(0xFFFF);
}

int MapScreenParts::ScreenState()
{
    return frame_->State();
}

void MapScreenParts::SetIsometric(bool on)
{
    if (HasMapView() && frame_->Widget()->View())
        frame_->Widget()->View()->SetIsometric(on);
}

// 2D is the view's camera limit switch: the map never tilts, at any height.
void MapScreenParts::SetFlatMode(bool on)
{
    if (HasMapView() && frame_->Widget()->View())
        frame_->Widget()->View()->SetCameraLimitOff(on);
}

// ---- commands

bool MapScreenParts::EnsureWidget()
{
    // Called for its effect, not its result: the frame makes its widget on request, and the next
    // line checks that it did. HasWidget asks the same without creating anything.
    frame_->GetWidget();
    return frame_->Widget() != nullptr;
}

bool MapScreenParts::HasWidget()
{
    return frame_->Widget() != nullptr;
}

// inherits() compares class names as text, namespace included, and also accepts derived classes.
// Renaming or moving either popup class means changing its string here, as the compiler will not
// notice.
int MapScreenParts::OpenPopupKind()
{
    CartoViewPopupItem* popup = frame_->Widget() ? frame_->Widget()->PopupItem() : nullptr;
    if (!popup)
        return PopupNone;
    if (popup->inherits("Cartography::CartoViewCallout"))
        return PopupCallout;
    if (popup->inherits("Cartography::CartoViewPointContext"))
        return PopupPointContext;
    return PopupOther;
}

System::IActiveObjectPtr MapScreenParts::PopupActiveObject()
{
    return frame_->Widget() ? frame_->Widget()->PopupActiveObject() : System::IActiveObjectPtr();
}

// False means that no popup is open or that it did not use the key, so the caller may handle it.
bool MapScreenParts::OfferKeyToPopup(QKeyEvent* event)
{
    CartoViewPopupItem* popup = frame_->Widget() ? frame_->Widget()->PopupItem() : nullptr;
    return popup && popup->HandleKey(event);
}

void MapScreenParts::ClosePopup(bool animate)
{
    if (frame_->Widget())
        frame_->Widget()->ClosePopupItem(animate);
}

void MapScreenParts::ReleaseActiveElement(bool redraw)
{
    if (nvCarto::QCartoView* view = HasMapView() ? frame_->Widget()->View() : nullptr)
        view->ResetActiveElement(redraw);
}

void MapScreenParts::ClearSelection()
{
    if (nvCarto::QCartoView* view = HasMapView() ? frame_->Widget()->View() : nullptr)
        view->ClearSelection();
}

int MapScreenParts::SelectionCount()
{
    nvCarto::QCartoView* view = HasMapView() ? frame_->Widget()->View() : nullptr;
    return view ? int(view->GetSelection()->size()) : 0;
}

// Only the yes or no matters; the layer, id and box are there because the port needs somewhere to
// write them.
bool MapScreenParts::HasActiveElement()
{
    std::string layer;
    int id = 0;
    vxe::rect<vxe::fixed> box;
    return HasMapView() && frame_->Widget()->Port()->ActiveElement(layer, id, box);
}

void MapScreenParts::ShowInitialView()
{
    if (HasMapView())
        frame_->Widget()->Port()->ShowAllMap();
}

void MapScreenParts::Redraw(int flags)
{
    frame_->Redraw(flags);
}

void MapScreenParts::Zoom(bool in)
{
    if (!HasMapView())
        return;
    if (in)
        frame_->Widget()->Port()->ZoomIn();
    else
        frame_->Widget()->Port()->ZoomOut();
}

void MapScreenParts::Pan(int dx, int dy)
{
    // The signs are reversed because dragging moves the map's content while panning moves the
    // viewpoint: Pan(10, 0) becomes DragBy(-10, 0).
    if (nvCarto::QCartoView* view = HasMapView() ? frame_->Widget()->View() : nullptr)
        view->DragBy(-dx, -dy);
}

bool MapScreenParts::TargetCrossVisible()
{
    return frame_->Widget() && frame_->Widget()->IsTargetCrossVisible();
}

QPointF MapScreenParts::TargetCrossPosition()
{
    return frame_->Widget() ? frame_->Widget()->TargetCrossViewPosition() : QPointF();
}

void MapScreenParts::ShowTargetCross()
{
    if (frame_->Widget())
        frame_->Widget()->UpdateTargetCross(true);
}

void MapScreenParts::HideTargetCross()
{
    if (frame_->Widget())
        frame_->Widget()->HideTargetCross();
}

void MapScreenParts::IdentifyAt(int x, int y)
{
    if (frame_->Widget())
        frame_->Widget()->OnIdentifyChanged(x, y);
}

void MapScreenParts::OpenPointContextAt(const QPointF& point)
{
    if (frame_->Widget())
        frame_->Widget()->OpenPointContext(point);
}

void MapScreenParts::RefreshPanels()
{
    if (auto manager = System::NVComponentBase::Resolve<System::IScreenManager>())
        manager->UpdateStyle(65535);
}

// ---- state

Position MapScreenParts::StateCenter()
{
    return frame_->GetCenter(ICartoView::Local);
}

void MapScreenParts::SetStateCenter(const Position& position)
{
    frame_->SetCenter(position);
}

// Records an element's callout by layer tag and object ids, and a map object's by its map id,
// layer and anchor point. The element is tested first, so one callout never sets both flags. A
// callout that is neither still returns true with no flag set here. False means no callout is
// open, including when another kind of popup is.
bool MapScreenParts::OpenCallout(CalloutState& callout)
{
    CartoViewCallout* item =
        frame_->Widget() ? qobject_cast<CartoViewCallout*>(frame_->Widget()->PopupItem()) : nullptr;
    if (!item)
        return false;
    const System::IActiveObjectPtr object = item->ActiveObject();
    if (item->MapElement()) {
        callout.fromElement = true;
        callout.elementTag = QString::fromStdString(item->MapElement()->LayerTag());
        callout.objectId = object ? int(object->Id()) : 0;
        callout.objectType = object ? int(object->Type()) : 0;
    } else if (CartoObjectBase* map = dynamic_cast<CartoObjectBase*>(object.get())) {
        callout.mapObject = true;
        callout.mapOid = map->MapOid();
        callout.layerCode = map->LayerCode();
        callout.anchor = item->AnchorMapPoint();
    }
    return true;
}

// With nothing selected in the view, the active element stands in as a list of one. Otherwise the
// answer is the list kept by ShowMapObjects. Asking the view's count first matters, because
// ClearSelection empties the view but not selected_, and the old entries must not come back.
QList<MapObject> MapScreenParts::GetSelectedMapObjects()
{
    QList<MapObject> list;
    std::string layer;
    int id = 0;
    vxe::rect<vxe::fixed> box;
    if (!System::NVComponentBase::Resolve<IMapProjectComponent>() || !HasMapView())
        return list;
    if (SelectionCount() == 0) {
        if (frame_->Widget()->Port()->ActiveElement(layer, id, box) && !layer.empty())
            list.append(MapObject{id, layer});
        return list;
    }
    return selected_;
}

// The selection goes first so that a redraw requested with the release already shows the map
// without it.
void MapScreenParts::ClearSelection(bool redraw)
{
    ClearSelection();
    ReleaseActiveElement(redraw);
}

// Objects that are not map objects are skipped. If none remain, the empty list is still passed on
// and so clears the previous selection.
void MapScreenParts::SelectObjects(const QList<System::IActiveObjectPtr>& objects, bool fit)
{
    QList<MapObject> entries;
    for (const System::IActiveObjectPtr& object : objects)
        if (CartoObjectBase* map = dynamic_cast<CartoObjectBase*>(object.get()))
            entries.append(MapObject{map->MapOid(), map->LayerCode()});
    ShowMapObjects(entries, fit);
}

// With fit the frame does the whole job. Without it the object is selected where the map stands,
// and the callout opens at the middle of the widget, for example at (400, 300) in one of 800 by
// 600.
void MapScreenParts::ShowMapObject(const std::string& layerCode, int id, bool fit, bool callout)
{
    if (fit) {
        frame_->ShowMapObject(layerCode, id, callout);
        return;
    }
    QList<MapObject> one{MapObject{id, layerCode}};
    ShowMapObjects(one, false);
    if (callout && frame_->Widget())
        frame_->Widget()->OpenPointCallout(
            QPointF(frame_->Widget()->size().width() * 0.5, frame_->Widget()->size().height() * 0.5));
}

void MapScreenParts::ShowMapObjects(const QList<MapObject>& objects, bool fit)
{
    // The map has to be shown before the widget and project are used below; both are read again
    // after this step.
    if (!frame_->MapProject())
        frame_->EnsureMapShown();
    frame_->GetWidget();
    CartoViewWidget* widget = frame_->Widget();
    if (!widget)
        return;
    // The old popup, active element and selection go before the new objects are selected. This
    // happens for an empty list too, which makes such a call a way to clear the map.
    widget->ClosePopupItem(false);
    ReleaseActiveElement(false);
    ClearSelection();
    selected_.clear();
    if (objects.isEmpty() || !widget->HasView())
        return;
    boost::shared_ptr<IMapProjectComponent> project = frame_->MapProject();
    bool haveBox = false;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    for (const MapObject& object : objects) {
        if (object.layerCode.empty())
            continue;
        widget->Port()->SelectObject(object.layerCode, object.id, false);
        // Kept in step with the port's selection, since GetSelectedMapObjects answers from this
        // list. Entries without a layer code are left out of both.
        selected_.append(object);
        // The spatial object is needed only for its rectangle, so it is not created when the map
        // stays put. An object without one remains selected but does not affect the shown area.
        System::ISpatialObjectPtr place =
            fit && project ? project->CreateSpatialObject(object.layerCode, object.id, -1) : System::ISpatialObjectPtr();
        if (!place)
            continue;
        const System::SpatialRect r = place->GetRect();
        // The first rectangle starts the union. Merging it with the initial zeros instead would
        // stretch the area to the coordinate origin.
        if (!haveBox) {
            x1 = r.x1, y1 = r.y1, x2 = r.x2, y2 = r.y2;
            haveBox = true;
        } else {
            x1 = std::min(x1, double(r.x1)), y1 = std::min(y1, double(r.y1));
            x2 = std::max(x2, double(r.x2)), y2 = std::max(y2, double(r.y2));
        }
    }
    if (!fit || !haveBox)
        return;
    // Adds a tenth of the size on each side so that objects do not touch the edge: x from 1000 to
    // 3000 becomes 800 to 3200. A single point has no size and gets no margin here.
    const double w = (x2 - x1) * 0.1, h = (y2 - y1) * 0.1;
    const System::SpatialRect expanded = CartoViewWidget::ExpandBounds(
        System::SpatialRect(int32_t(x1 - w), int32_t(y1 - h), int32_t(x2 + w), int32_t(y2 + h)));
    MapBounds bounds;
    bounds.kind = ICartoView::Local;
    bounds.minX = expanded.x1, bounds.minY = expanded.y1, bounds.maxX = expanded.x2, bounds.maxY = expanded.y2;
    frame_->ShowBounds(bounds);
}

void MapScreenParts::RestoreLastPosition()
{
    if (frame_->Widget())
        frame_->Widget()->RestoreLastPosition();
}

// The point comes in map coordinates and is converted with the current view, so the map should
// already be in its final position.
void MapScreenParts::ShowDynamicObjectCallout(int mapOid, const std::string& layerCode, const CalloutPoint& point)
{
    if (frame_->Widget())
        frame_->Widget()->ShowDynamicObjectCallout(mapOid, layerCode, frame_->Widget()->MapToScreen(point));
}

// Finds the element by its layer tag, then the object's place within it. Nothing opens if the
// object cannot be created from its type and id or there is no widget.
void MapScreenParts::OpenElementCallout(const QString& tag, int objectType, int objectId, bool fit)
{
    System::IActiveObjectPtr object = System::CreateActiveObject(objectType, objectId);
    if (!object || !frame_->Widget())
        return;
    for (const boost::shared_ptr<IMapElement>& element : System::NVComponentBase::ResolveList<IMapElement>()) {
        if (QString::fromStdString(element->LayerTag()) != tag)
            continue;
        const int index = element->IndexOfObject(object);
        if (element->IsEnabled() && index >= 0)
            frame_->Widget()->OpenPopupForElement(element, index, true, fit);
        // The first element with the tag decides: if it is disabled or does not hold the object,
        // no other element is tried.
        return;
    }
}

} // namespace Cartography
