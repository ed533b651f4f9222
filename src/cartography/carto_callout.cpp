/*
 * Works out what a callout shows and where its panel lies, without touching a widget. The map view
 * is reached through ICalloutHost and the panel's size through a callback. Reidentify updates the
 * caller's CalloutTarget as it goes, but leaves it to the caller to store the object it answers.
 */
#include "cartography/carto_callout.h"

#include "System/ComponentBase.h"

namespace Cartography {

int WrapItemIndex(int index, int count)
{
    if (index < 0)
        index = count - 1;
    if (index >= count)
        index = 0;
    return index;
}

// For an owner of 400 by 600 with padding 10 on each side and the anchor at (200, 500), the width
// asked for is 380 and x is 10. A panel 120 high would end at 620, past the limit of 570, so its
// height becomes 70.
QRectF CalloutPanelGeometry(const QPointF& anchor, const QSizeF& owner, const QMarginsF& padding,
                            const std::function<QSizeF(int)>& sizeForWidth)
{
    const qreal aw = owner.width() - (padding.left() + padding.right());
    const qreal x = anchor.x() - aw * 0.5;
    const qreal y = anchor.y();
    const QSizeF size = sizeForWidth ? sizeForWidth(int(aw)) : QSizeF(aw, 0);
    qreal ph = size.height();
    const qreal limit = 0.95 * owner.height();
    if (y + ph > limit)
        ph = limit - y;
    return QRectF(x, y, size.width(), ph);
}

System::IActiveObjectPtr Reidentify(ICalloutHost& host, CalloutTarget& target, const QPointF& point)
{
    if (!target.pointMode) {
        host.IdentifyAt(int(point.x()), int(point.y()));
        target.element.reset();
        target.object.reset();
    }
    // Cleared even if no object is found below, so the next call identifies at its own point.
    target.pointMode = false;

    if (target.object)
        return target.object;
    if (target.element)
        return target.element->Object(target.itemIndex);

    std::string layer;
    uint32_t id = 0;
    if (!host.ActiveElement(layer, id) || layer.empty())
        return System::IActiveObjectPtr();
    const uint32_t objectId = PickedObjectId(id);
    if (layer.compare(0, 4, "dyn:") != 0) {
        boost::shared_ptr<ICartoObjectFactory> factory = System::NVComponentBase::Resolve<ICartoObjectFactory>();
        return factory ? factory->CreateObject(layer, objectId) : System::IActiveObjectPtr();
    }
    boost::shared_ptr<IMapElement> element = host.FindMapElementByTag(layer);
    if (!element)
        return System::IActiveObjectPtr();
    const int index = element->FirstObjectOfMarker(int(objectId));
    System::IActiveObjectPtr object = index >= 0 ? element->Object(index) : System::IActiveObjectPtr();
    if (!object)
        return object;
    target.itemIndex = index;
    target.element = element;
    return object;
}

} // namespace Cartography
