/*
 * Puts a menu over the map for one pressed point. The constructor builds the rows first, because
 * SetPoint then writes the caption and the branch count into them. SetPoint settles the map
 * position and stores it as a geocoded active object; the caption, the count and the click on "Who
 * is here?" are read back from that object. The pressed screen point is kept apart, for the layout
 * to place the menu by.
 */
#include "cartography/point_context.h"

#include <algorithm>

#include "System/ComponentBase.h"
#include "System/MapInterfaces.h"
#include "cartography/carto_objects.h"
#include "cartography/carto_view_widget.h"
#include "cartography/geocoder.h"
#include "cartography/qcarto_view.h"

#include <QKeyEvent>

namespace Cartography {

namespace point_context {

// The layer code of the address objects, as the map-object factory names it.
std::string AddressLayer()
{
    boost::shared_ptr<ICartoObjectFactory> factory = System::NVComponentBase::Resolve<ICartoObjectFactory>();
    if (!factory)
        return std::string();
    const char* code =
        factory->GetLayerCode(System::ClassRegistry::GetClassId("inf:address_elem"));
    // A null code becomes an empty string, since std::string must not be built from a null
    // pointer; BuildingCentre refuses an empty layer.
    return code ? std::string(code) : std::string();
}

} // namespace point_context

CartoViewPointContext::CartoViewPointContext(const QPointF& point, CartoViewWidget* owner)
    : CartoViewPopupItem(owner), pressed_(point)
{
    QGraphicsTarnWidget::ApplyTheme(this, false);
    BuildMenu();
    SetPoint(point);
}

void CartoViewPointContext::BuildMenu()
{
    if (menu_) {
        menu_->deleteLater();
        menu_ = nullptr;
    }
    const QList<System::ISimpleButtonPtr> actions = PointActions();
    menu_ = new MenuItemList(this);
    rows_ = FillPointMenu(menu_, MenuCaption(), actions);
    connect(rows_.whoIsHere, SIGNAL(SignalClicked()), this, SLOT(OnWhoIsHereClicked()));
}

void CartoViewPointContext::SetPoint(const QPointF& point)
{
    CartoViewWidget* owner = Owner();
    if (!owner)
        return;
    System::SpatialPoint local;
    bool found = false;
    if (nvCarto::QCartoView* view = owner->View()) {
        // The picked layer code is held whole; no fixed buffer to overrun.
        PointPick pick;
        uint32_t id = 0;
        pick.ok = view->Identify(int32_t(point.x()), int32_t(point.y()), id, pick.layerCode);
        // The id passes through a signed field and is cast back for the factory: 4294967295 is
        // held as -1 and comes out as 4294967295. BuildingCentre turns down an id of 0, not a
        // negative one.
        pick.id = int32_t(id);
        boost::shared_ptr<ICartoObjectFactory> factory = System::NVComponentBase::Resolve<ICartoObjectFactory>();
        if (factory)
            found = BuildingCentre(pick, point_context::AddressLayer(),
                                   [&](const std::string& layer, int32_t id) {
                                       return factory->CreateObject(layer, uint32_t(id));
                                   },
                                   local);
    }
    Position position;
    if (found) {
        position.x = local.x;
        position.y = local.y;
    } else {
        const vxe::vector2d<vxe::fixed> p = owner->ScreenToMap2D(point);
        position.x = CartoViewWidget::ToLocal(p.x);
        position.y = CartoViewWidget::ToLocal(p.y);
    }
    position.kind = 1;
    if (owner->Port()) {
        const nvCarto::ViewState state = owner->Port()->GetViewState();
        position.rotation = CartoViewWidget::RotationDegrees(state.rotation);
        position.scale = state.scale;
    }
    // The object must be set before the menu is updated: MenuCaption and AddressAtPoint below both
    // work from ActiveObject().
    SetActiveObject(System::IActiveObjectPtr(new ActiveGeocodedPoint(position, 2)));

    if (menu_) {
        rows_.caption->SetText(MenuCaption());
        System::IActiveObjectPtr address = AddressAtPoint(ActiveObject());
        CartoObjectAddress* building = dynamic_cast<CartoObjectAddress*>(address.get());
        const int count = building ? building->FilialCount() : 0;
        if (count > 0) {
            rows_.whoIsHere->SetCount(count);
            rows_.whoIsHere->setVisible(true);
        } else {
            rows_.whoIsHere->Number()->setVisible(false);
            // A hidden row adds neither height nor spacing in MenuItemList::SizeForWidth, so the
            // Relayout below makes the menu shorter by it.
            rows_.whoIsHere->setVisible(false);
            rows_.whoIsHere->DoLayout();
        }
    }
    Relayout();
    update();
}

// Tries the building's full address, then the object's description, then its caption; "unknown"
// stands for no object or for both texts being empty.
QString CartoViewPointContext::MenuCaption() const
{
    const System::IActiveObjectPtr object = ActiveObject();
    if (!object)
        return tr("unknown");
    if (CartoObjectAddress* building = dynamic_cast<CartoObjectAddress*>(AddressAtPoint(object).get()))
        return building->FullAddress();
    QString text = object->Description();
    if (text.isEmpty())
        text = object->Caption();
    return text.isEmpty() ? tr("unknown") : text;
}

System::IActiveObjectPtr CartoViewPointContext::AddressAtPoint(const System::IActiveObjectPtr& object)
{
    ActiveGeocodedPoint* point = dynamic_cast<ActiveGeocodedPoint*>(object.get());
    if (!point)
        return System::IActiveObjectPtr();
    const System::IActiveObjectPtr found = point->GetGeocodedPoint().object;
    if (!found || !dynamic_cast<CartoObjectAddress*>(found.get()))
        return System::IActiveObjectPtr();
    return found;
}

void CartoViewPointContext::OnWhoIsHereClicked()
{
    if (System::IActiveObjectPtr address = AddressAtPoint(ActiveObject()))
        address->Activate();
}

bool CartoViewPointContext::Prepare()
{
    if (!isVisible())
        Show(AnimationDuration());
    if (menu_)
        menu_->RelayoutAll();
    return true;
}

bool CartoViewPointContext::HandleKey(QKeyEvent* event)
{
    (void)event;
    return true;
}

void CartoViewPointContext::Relayout()
{
    if (!menu_)
        return;
    qreal left = 0, top = 0, right = 0, bottom = 0;
    getContentsMargins(&left, &top, &right, &bottom);
    const qreal iw = size().width() - (left + right);
    const qreal ih = size().height() - (top + bottom);
    // The list caps its measured height at its maximum, so this limit keeps a long menu within the
    // inner height. The first layout gives the rows their width before SizeForWidth measures them;
    // the second fits them to the final rectangle.
    menu_->setMaximumSize(iw, ih);
    menu_->setGeometry(QRectF(left, top, iw, ih));
    menu_->RelayoutAll();
    const qreal hh = menu_->SizeForWidth(int(iw)).height();
    menu_->setGeometry(QRectF(left, MenuTop(top, ih, hh), iw, hh));
    menu_->RelayoutAll();
}

// With top 0 and an inner height of 400, a menu 100 high is centred at 150. A press at y 350
// leaves it there, as it ends at 250, above 318. A press at 200 would be covered, so the menu
// starts at 232. A menu 300 high goes to 48, above the point, for a press at 380; for a press at
// 200 neither side fits, and it goes to 100, against the bottom edge.
qreal CartoViewPointContext::MenuTop(qreal top, qreal ih, qreal hh) const
{
    // Centred, unless that covers the pressed place (a house about this
    // far around the point): then below it, or above it, where it fits;
    // with room on neither side, on the side with more room.
    const qreal keep = 32;
    const qreal centred = top + (ih - hh) * 0.5;
    const qreal y = pressed_.y();
    if (centred > y + keep || centred + hh < y - keep)
        return centred;
    const qreal below = y + keep, above = y - keep - hh;
    if (below + hh <= top + ih)
        return below;
    if (above >= top)
        return above;
    return (top + ih - y) >= (y - top) ? std::max(top, top + ih - hh) : top;
}

void CartoViewPointContext::OnShown()
{
    if (!menu_ || menu_->Count() < 2)
        return;
    // Row 0 is the caption, so the search for focus starts at row 1: "Who is here?" when it is
    // shown, else the first visible action.
    for (int i = 1; i < menu_->Count(); ++i) {
        QGraphicsWidget* row = menu_->ItemAt(i);
        if (row && row->isVisible()) {
            row->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

} // namespace Cartography
