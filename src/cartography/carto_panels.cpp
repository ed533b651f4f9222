/*
 * Fills the small panels shown for map points, buildings, streets and stopping platforms from the
 * active object each is given. An object arrives through SetActiveObject or Bind, is kept by
 * shared pointer, and its caption, address or counts are turned into texts. Narrower data comes
 * from a dynamic cast, so an object of another class gives empty texts or no second action instead
 * of an error. The street row has no count to read and walks the city's address table through
 * ForEachAddressOfStreet, both to learn whether there are buildings and to list them.
 */
#include "cartography/carto_panels.h"

#include <QCoreApplication>

#include <cstring>

#include "System/ComponentBase.h"
#include "cartography/carto_objects.h"
#include "cartography/geocoder.h"
#include "database/table_scan.h"
#include "database/tbl_address.h"
#include "database/tbl_common.h"
#include "directory/objects/TarnDataActiveObject.h"

namespace Cartography {

// The id is created on the first call and the same reference is returned afterwards, so code that
// registers a panel under it and code that asks for one agree.
const IGraphicsActiveObject::ClassId& MapPointClassId()
{
    static const IGraphicsActiveObject::ClassId id = IGraphicsActiveObject::ClassId::Create();
    return id;
}

// PluralComment picks the form and its text doubles as the translation disambiguation, so the
// strings compared here must match what it returns. Any form other than the first two falls to the
// last line.
QString OrganizationsWord(uint32_t n)
{
    const char* form = PluralComment(n);
    if (std::strcmp(form, "1") == 0)
        return QCoreApplication::translate("Cartography::CalloutGraphicsAddressElem", "organization", "1");
    if (std::strcmp(form, "1<&&<5") == 0)
        return QCoreApplication::translate("Cartography::CalloutGraphicsAddressElem", "organizations", "1<&&<5");
    return QCoreApplication::translate("Cartography::CalloutGraphicsAddressElem", "organizations", ">9");
}

// The result tells whether the table could be read, not whether the street has buildings: an empty
// street and a walk stopped by the visitor both give true. Callers that need to know about
// buildings must note it in the visitor.
bool ForEachAddressOfStreet(int32_t street, const std::function<bool(uint32_t)>& visitor)
{
    TarnData::tbl_address_elem* table = CurrentCityTable<TarnData::tbl_address_elem>();
    if (!table || !table->street)
        return false;
    // Without a positive id there is nothing to look up, and the check also keeps a negative id
    // from turning into a huge key in the unsigned cast below.
    if (street <= 0)
        return true;
    try {
        TarnData::qit_table_idxfilter it;
        it.set_index_filter(std::make_unique<TarnData::cols::idx_grp>(*table->street, TarnData::buffer_unsigned));
        for (bool more = it.first(uint32_t(street)); more; more = it.advance(1))
            if (!visitor(it.current()))
                break;
    } catch (const std::exception&) {
        // Rows visited before the error have already reached the visitor. A standard exception
        // thrown by the visitor itself ends here too.
        return false;  // a damaged column reads as no table
    }
    return true;
}

// ---- point icon

ActiveGeocodedPointFavIcon::ActiveGeocodedPointFavIcon(QGraphicsItem* parent)
    : GraphicsAnyPanelWrapper<IGraphicsFavIcon>(parent)
{
    ApplyTheme(this, false);
}

ActiveGeocodedPointFavIcon::~ActiveGeocodedPointFavIcon()
{
    ReleaseWrapped();
}

// The old panel is released before the type check, so an object of a foreign type leaves the
// wrapper empty and is answered with null. A null object passes the check and gets the
// placeholder.
System::IActiveObjectPtr ActiveGeocodedPointFavIcon::Bind(const System::IActiveObjectPtr& object)
{
    ReleaseWrapped();
    if (object && object->Type() != ActiveGeocodedPoint::StaticType())
        return System::IActiveObjectPtr();
    auto point = boost::dynamic_pointer_cast<ActiveGeocodedPoint>(object);
    QGraphicsWidget* inner = nullptr;
    if (point) {
        const System::IActiveObjectPtr found = point->GetGeocodedPoint().object;
        // The found object chooses its own icon by its type. Without one, the point itself is
        // handed over under the map-point kind.
        IGraphicsActiveObject* panel =
            found ? GraphicsActiveObjectFactoryBase::CreateGraphicsObject(PanelFamily::FavIcon(), found, false)
                  : GraphicsActiveObjectFactoryBase::CreateGraphicsObject(MapPointClassId(), object, false);
        if (panel)
            inner = panel->GetWidget();
    }
    // Covers a null object as well as a factory that made no panel, so SetWrapped gets a widget in
    // either case.
    if (!inner)
        inner = new GraphicsPlaceHolderPrimitive();
    SetWrapped(inner);
    return object;
}

// ---- building row

GraphicsAddressElemDefaultPanel::GraphicsAddressElemDefaultPanel(QGraphicsItem* parent)
    : DoubleLineTextPanelPrimitive(parent)
{
    ApplyTheme(this, false);
}

GraphicsAddressElemDefaultPanel::~GraphicsAddressElemDefaultPanel() = default;

void GraphicsAddressElemDefaultPanel::SetActiveObject(const System::IActiveObjectPtr& object)
{
    if (object == object_)
        return;
    object_ = object;
    Refresh();
}

// Unlike SetActiveObject this refreshes even for the same match. A null match brings the object's
// own caption back to the second line.
void GraphicsAddressElemDefaultPanel::SetSearchMatch(const System::IActiveObjectPtr& match)
{
    context_ = match;
    Refresh();
}

bool GraphicsAddressElemDefaultPanel::HasSecondaryAction()
{
    auto building = boost::dynamic_pointer_cast<CartoObjectAddress>(object_);
    return building && building->FilialCount() >= 1;
}

// A building with description "Main 5" and caption "Library" shows them in that order. With an
// empty description "Library" moves up to the first line and the second is cleared, so the row
// does not start with a blank line.
void GraphicsAddressElemDefaultPanel::Refresh()
{
    QString first = object_ ? object_->Description() : QString();
    QString second = context_ ? context_->Caption() : object_ ? object_->Caption() : QString();
    if (first.isEmpty()) {
        first = second;
        second.clear();
    }
    SetTexts(first, second);
}

// ---- building callout

namespace {

GraphicsTextPrimitive* makeCalloutText(GraphicsPanelPrimitive* panel, const char* styleKey)
{
    auto* text = new GraphicsTextPrimitive(panel);
    text->setObjectName(QString::fromLatin1(styleKey));
    return text;
}

void showCalloutText(GraphicsTextPrimitive* text, const QString& value)
{
    // The callout holds its texts in QPointers, which become null once a text item is destroyed.
    if (!text)
        return;
    text->SetText(value);
    text->setVisible(!value.isEmpty());
}

} // namespace

CalloutGraphicsAddressElem::CalloutGraphicsAddressElem(QGraphicsItem* parent, const System::IActiveObjectPtr& object)
    : GraphicsPanelPrimitive(Qt::Vertical, parent)
{
    ApplyTheme(this, false);
    address_ = makeCalloutText(this, "CalloutGraphicsAddressElem-address");
    name_ = makeCalloutText(this, "CalloutGraphicsAddressElem-name");
    purpose_ = makeCalloutText(this, "CalloutGraphicsAddressElem-name");
    floors_ = makeCalloutText(this, "CalloutGraphicsAddressElem-height_info");
    organizations_ = makeCalloutText(this, "CalloutGraphicsAddressElem-number_org");
    AddItem(address_, StretchMinimal);
    AddItem(name_, StretchPreferred);
    AddItem(purpose_, StretchMinimal);
    AddItem(floors_, StretchMinimal);
    AddItem(organizations_, StretchExpanding);
    for (GraphicsTextPrimitive* t : {address_.data(), name_.data(), purpose_.data(), floors_.data(),
                                     organizations_.data()})
        ApplyTheme(t, false);
    // The texts must exist by now, because this call fills or hides them.
    SetActiveObject(object);
    if (!shown_)
        SetActiveObject(System::IActiveObjectPtr());
}

CalloutGraphicsAddressElem::~CalloutGraphicsAddressElem() = default;

System::IActiveObjectPtr CalloutGraphicsAddressElem::GetActiveObject() const
{
    return object_;
}

void CalloutGraphicsAddressElem::SetActiveObject(const System::IActiveObjectPtr& object)
{
    // The flag lets the very first call through even when it passes null: object_ is null then
    // too, and the comparison alone would skip hiding the empty texts.
    if (shown_ && object.get() == object_.get())
        return;
    shown_ = true;
    // An object that is no building becomes null here and is shown as an empty callout.
    // GetActiveObject then also answers null, not the object passed in.
    object_ = boost::dynamic_pointer_cast<CartoObjectAddress>(object);
    if (!object_) {
        for (GraphicsTextPrimitive* t : {address_.data(), name_.data(), purpose_.data(), floors_.data(),
                                         organizations_.data()})
            showCalloutText(t, QString());
        DoLayout();
        return;
    }
    showCalloutText(address_, object_->AddressText());
    showCalloutText(name_, object_->Caption());
    showCalloutText(purpose_, object_->BuildingPurpose());
    showCalloutText(floors_, object_->FloorsText());
    const int n = object_->FilialCount();
    // The first arg() fills %1 with the count and the second fills %2 with the word, so 3 branches
    // read "3 organizations in building" when untranslated. A translation may swap the two places,
    // since arg() goes by number and not by position.
    showCalloutText(organizations_,
             n < 1 ? QString()
                   : QCoreApplication::translate("Cartography::CalloutGraphicsAddressElem", "%1 %2 in building")
                         .arg(n, 0, 10, QLatin1Char(' '))
                         .arg(OrganizationsWord(uint32_t(n)), 0, QLatin1Char(' ')));
    DoLayout();
}

int CalloutGraphicsAddressElem::ContentState()
{
    return object_ && object_->FilialCount() > 0 ? 1 : 2;
}

// ---- street row

GraphicsStreetListPanel::GraphicsStreetListPanel(QGraphicsItem* parent) : GraphicsTextPrimitive(parent)
{
    ApplyTheme(this, false);
}

GraphicsStreetListPanel::~GraphicsStreetListPanel() = default;

void GraphicsStreetListPanel::SetActiveObject(const System::IActiveObjectPtr& object)
{
    if (object == object_)
        return;
    // The remembered answer belongs to the previous street, so it goes back to -1, meaning not
    // asked yet.
    hasBuildings_ = -1;
    object_ = object;
    SetText(object_ ? object_->Caption() : QString());
}

// The visitor stops at the first row, so a long street costs no more than a short one. When the
// table cannot be read, hasBuildings_ stays -1: the answer is false for now and the next call asks
// again.
bool GraphicsStreetListPanel::HasSecondaryAction()
{
    if (!object_)
        return false;
    if (hasBuildings_ == -1) {
        bool visited = false;
        ++walks_;
        if (ForEachAddressOfStreet(object_->Id(), [&visited](uint32_t) {
                visited = true;
                return false;
            }))
            hasBuildings_ = visited ? 1 : 0;
    }
    return hasBuildings_ > 0;
}

// Walks the whole street this time, turning each table row into an id of the address type. An
// unreadable table is not treated apart: the search opens with whatever rows were collected,
// possibly none.
void GraphicsStreetListPanel::OnShowBuildings()
{
    if (!object_)
        return;
    auto search = System::NVComponentBase::Resolve<Search::ISearchManager>();
    if (!search)
        return;
    // The object may go with this row when the screen changes: keep it.
    const System::IActiveObjectPtr street = object_;
    try {
        QList<System::ASyncId> buildings;
        const System::ActiveObjectType type = Core::InfoTypeId<TarnData::tbl_address_elem>();
        ForEachAddressOfStreet(street->Id(), [&](uint32_t row) {
            buildings.append(System::ASyncId(type, int32_t(row)));
            return true;
        });
        search->ShowSearch(street->Caption() + QLatin1Char(' '), buildings);
    } catch (const std::exception& e) {
        qWarning("The buildings of the street could not be listed: %s", e.what());
    }
}

// ---- stopping platform callout

GraphicsStoppingPlatformListPanel::GraphicsStoppingPlatformListPanel(QGraphicsItem* parent)
    : DoubleLineTextPanelPrimitive(parent)
{
    ApplyTheme(this, false);
}

GraphicsStoppingPlatformListPanel::~GraphicsStoppingPlatformListPanel() = default;

void GraphicsStoppingPlatformListPanel::SetActiveObject(const System::IActiveObjectPtr& object)
{
    if (object == object_)
        return;
    object_ = object;
    if (!object_) {
        SetTexts(QString(), QString());
        return;
    }
    // An object that is no stopping platform still shows its caption, with the second line empty
    // as for a platform without routes.
    auto platform = boost::dynamic_pointer_cast<CartoObjectStoppingPlatform>(object_);
    const int n = platform ? platform->RouteCount() : 0;
    SetTexts(object_->Caption(),
             n == 0 ? QString()
                    : QCoreApplication::translate("Cartography::GraphicsStoppingPlatformListPanel", "Routes: %1")
                          .arg(n, 0, 10, QLatin1Char(' ')));
}

int GraphicsStoppingPlatformListPanel::ContentState()
{
    auto platform = boost::dynamic_pointer_cast<CartoObjectStoppingPlatform>(object_);
    return platform && platform->RouteCount() > 0 ? 1 : 2;
}

} // namespace Cartography
