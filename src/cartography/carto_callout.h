#pragma once
// The callout's own rules, apart from its widgets: which item an element's
// previous and next buttons reach, where the callout's panel goes below its
// anchor, and which object a callout shows after it was dropped at a point
// of the map (re-identification).
#include "System/ActiveObject.h"
#include "System/MapInterfaces.h"

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace Cartography {

// An item index brought into 0..count-1 by wrapping once around: -1 gives
// the last item, count the first.
int WrapItemIndex(int index, int count);

// The geometry of the callout's panel: as wide as the owner within its
// padding, centred on the anchor's x, starting at the anchor's y, with the
// height the panel needs for that width, cut so that it ends at 95% of the
// owner's height. heightForWidth gives the panel's size for a width.
QRectF CalloutPanelGeometry(const QPointF& anchor, const QSizeF& owner, const QMarginsF& padding,
                            const std::function<QSizeF(int)>& sizeForWidth);

// Only the low 24 bits of a picked id name the object; the bits above are
// flags of the map data.
inline uint32_t PickedObjectId(uint32_t id)
{
    return id & 0xFFFFFFu;
}

// What re-identification needs of the map screen and its view.
class ICalloutHost {
public:
    virtual ~ICalloutHost() = default;
    // Identifies the object at the screen point; it becomes the view's
    // active element.
    virtual void IdentifyAt(int x, int y) = 0;
    // The view's active element: false when there is none.
    virtual bool ActiveElement(std::string& layerCode, uint32_t& id) = 0;
    // The map element whose tag is the layer code, or none.
    virtual boost::shared_ptr<IMapElement> FindMapElementByTag(const std::string& tag) = 0;
};

// What a callout shows.
struct CalloutTarget {
    // Created at a screen point and not re-identified yet.
    bool pointMode = false;
    boost::shared_ptr<IMapElement> element;
    int itemIndex = 0;
    System::IActiveObjectPtr object;
};

// Re-identifies the callout at the point (the drop point, or the anchor's
// screen point when a point callout is prepared): outside point mode the
// view identifies anew and the element and the object are forgotten. The
// candidate is the object still held, the element's item, or the object of
// the view's active element: a map layer's object from the map-object
// factory (low 24 bits of the id), or a dynamic layer's ("dyn:") item of
// the map element registered under that layer code, of the group the id
// names. Answers the candidate, which the caller shows; none refuses.
System::IActiveObjectPtr Reidentify(ICalloutHost& host, CalloutTarget& target, const QPointF& point);

} // namespace Cartography
