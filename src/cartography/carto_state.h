#pragma once
// The map screen's state as the screen history keeps it and as callers
// hand it over: what the screen writes when it is left (the centre, the
// selection or the open callout) and how it applies a state it was given.
// Key spellings are those every caller uses ("carto_view_need_callaut").
#include "System/ActiveObject.h"
#include "System/PropertyList.h"
#include "cartography/carto_objects.h"
#include "engine/numbers/fixed_geometry.h"

#include <QList>
#include <QString>

#include <string>

namespace Cartography {

namespace StateKeys {
extern const char* const History;           // "history"
extern const char* const SelectPosition;    // "carto_view_select_position"
extern const char* const NeedScale;         // "carto_view_need_scale"
extern const char* const NeedCallout;       // "carto_view_need_callaut"
extern const char* const SelectObjects;     // "carto_view_select_objects"
extern const char* const SelectMapObjects;  // "carto_view_select_map_objects"
extern const char* const CalloutElementTag; // "callout_map_element_tag"
extern const char* const CalloutObjectId;   // "callout_obj_id"
extern const char* const CalloutObjectType; // "callout_obj_type"
extern const char* const CalloutMapOid;     // "callout_mapoid"
extern const char* const CalloutLayer;      // "callout_layer"
extern const char* const CalloutPos3d;      // "callout_pos3d"
} // namespace StateKeys

// The map point of a callout's anchor.
typedef vxe::vector3d<vxe::fixed> CalloutPoint;

// What the open callout holds, for the state.
struct CalloutState {
    // The callout shows an item of a map element.
    bool fromElement = false;
    QString elementTag;
    int objectId = 0;
    int objectType = 0;
    // Otherwise: its object is a map object.
    bool mapObject = false;
    int mapOid = 0;
    std::string layerCode;
    CalloutPoint anchor;
};

// The map screen as the state code drives it. Position is the map
// position type that callers put under "carto_view_select_position".
template <class Position>
class IStateHost {
public:
    virtual ~IStateHost() = default;
    virtual bool HasWidget() = 0;
    // The centre in local units, with rotation and scale.
    virtual Position StateCenter() = 0;
    virtual void SetStateCenter(const Position& position) = 0;
    virtual bool IsPopupOpen() = 0;
    // False when the open popup is not a callout.
    virtual bool OpenCallout(CalloutState& callout) = 0;
    virtual void ClosePopup(bool animate) = 0;
    virtual QList<MapObject> GetSelectedMapObjects() = 0;
    // Clears the selection and releases the active element.
    virtual void ClearSelection(bool redraw) = 0;
    virtual void SelectObjects(const QList<System::IActiveObjectPtr>& objects, bool fit) = 0;
    virtual void ShowMapObject(const std::string& layerCode, int id, bool fit, bool callout) = 0;
    virtual void ShowMapObjects(const QList<MapObject>& objects, bool fit) = 0;
    virtual void RestoreLastPosition() = 0;
    virtual void ShowDynamicObjectCallout(int mapOid, const std::string& layerCode, const CalloutPoint& point) = 0;
    // Opens the callout of the element with the tag for the object of that
    // class and id when the element is visible and holds it.
    virtual void OpenElementCallout(const QString& tag, int objectType, int objectId, bool fit) = 0;
};

// Fills state (a copy of the pending state) when the screen is left;
// closes an open popup without animation.
template <class Position>
void SaveMapState(IStateHost<Position>& host, const System::PropertyList& pending, System::PropertyList& state)
{
    if (!host.HasWidget())
        return;
    state = pending;
    state.Set<bool>(StateKeys::History, true);
    state.Set<Position>(StateKeys::SelectPosition, host.StateCenter());
    for (const char* key : {StateKeys::CalloutObjectId, StateKeys::CalloutObjectType, StateKeys::CalloutElementTag,
                            StateKeys::SelectObjects, StateKeys::SelectMapObjects, StateKeys::CalloutMapOid})
        state.Remove(key);
    state.Set<bool>(StateKeys::NeedScale, false);
    state.Set<bool>(StateKeys::NeedCallout, false);
    if (!host.IsPopupOpen()) {
        const QList<MapObject> selected = host.GetSelectedMapObjects();
        if (!selected.isEmpty())
            state.Set<QList<MapObject>>(StateKeys::SelectMapObjects, selected);
        return;
    }
    CalloutState callout;
    if (host.OpenCallout(callout)) {
        if (callout.fromElement) {
            state.Set<QString>(StateKeys::CalloutElementTag, callout.elementTag);
            state.Set<int>(StateKeys::CalloutObjectId, callout.objectId);
            state.Set<int>(StateKeys::CalloutObjectType, callout.objectType);
        } else if (callout.mapObject) {
            state.Set<int>(StateKeys::CalloutMapOid, callout.mapOid);
            state.Set<std::string>(StateKeys::CalloutLayer, callout.layerCode);
            state.Set<CalloutPoint>(StateKeys::CalloutPos3d, callout.anchor);
        }
    }
    host.ClosePopup(false);
}

// Applies a state; restoreLastPosition is true for the first state after
// a map load and is cleared.
template <class Position>
void RestoreMapState(IStateHost<Position>& host, const System::PropertyList& state, bool& restoreLastPosition)
{
    const bool history = state.GetOr<bool>(StateKeys::History, false);
    if (!history) {
        host.ClosePopup(false);
        host.ClearSelection(true);
    }
    const bool needScale = state.GetOr<bool>(StateKeys::NeedScale, true);
    const bool needCallout = state.GetOr<bool>(StateKeys::NeedCallout, true);
    const bool hasPosition = state.Has<Position>(StateKeys::SelectPosition);
    if (!needScale && hasPosition)
        host.SetStateCenter(state.Get<Position>(StateKeys::SelectPosition));

    if (state.Has<QList<System::IActiveObjectPtr>>(StateKeys::SelectObjects)) {
        host.SelectObjects(state.Get<QList<System::IActiveObjectPtr>>(StateKeys::SelectObjects), needScale);
    } else if (state.Has<QList<MapObject>>(StateKeys::SelectMapObjects)) {
        const QList<MapObject>& objects = state.Get<QList<MapObject>>(StateKeys::SelectMapObjects);
        if (objects.size() == 1)
            host.ShowMapObject(objects.front().layerCode, objects.front().id, needScale, needCallout);
        else if (objects.size() > 1)
            host.ShowMapObjects(objects, needScale);
    } else if (restoreLastPosition) {
        host.RestoreLastPosition();
    } else if (state.Has<int>(StateKeys::CalloutMapOid)) {
        host.ShowDynamicObjectCallout(state.Get<int>(StateKeys::CalloutMapOid),
                                      state.GetOr<std::string>(StateKeys::CalloutLayer, std::string()),
                                      state.GetOr<CalloutPoint>(StateKeys::CalloutPos3d, CalloutPoint()));
    } else if (state.Has<int>(StateKeys::CalloutObjectId)) {
        if (state.Has<int>(StateKeys::CalloutObjectType) && state.Has<QString>(StateKeys::CalloutElementTag))
            host.OpenElementCallout(state.Get<QString>(StateKeys::CalloutElementTag),
                                    state.Get<int>(StateKeys::CalloutObjectType),
                                    state.Get<int>(StateKeys::CalloutObjectId), !history);
    } else if (needScale && hasPosition) {
        host.SetStateCenter(state.Get<Position>(StateKeys::SelectPosition));
    }
    restoreLastPosition = false;
}

} // namespace Cartography
