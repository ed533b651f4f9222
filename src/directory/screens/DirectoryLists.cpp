/*
 * Builds the directory's branch lists: loaders turn ids, organisations or a group into queued
 * requests, and list widgets turn the loaded objects into rows. A widget's Show method resets the
 * list, adds its heading rows and hands the data and sort type to its loader. The loader filters
 * and sorts ids, queues requests closed by an end mark, and creates the objects in GetObject, away
 * from the GUI thread. Objects come back through OnNewObject and the end through OnEOL. The filter
 * list and sort type are held by shared pointers, so the filter screen works on the same objects
 * as the list.
 */
#include "directory/screens/DirectoryLists.h"

#include "core/IDataFile.h"
#include "directory/objects/DirectoryManager.h"
#include "directory/objects/Filters.h"
#include "directory/objects/MapElements.h"
#include "directory/screens/DirectoryGraphicsFactory.h"
#include "directory/screens/DirectoryIcons.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/Primitives/NumberedTextPanelPrimitive.h"
#include "System/ActiveObjectFactory.h"
#include "System/Logger.h"
#include "System/NearbyInterfaces.h"
#include "directory/screens/FilialPanels.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "System/GraphicsItems.h"

#include <cmath>

#include <boost/make_shared.hpp>

#include <QCollator>
#include <QCoreApplication>
#include <QLocale>
#include <QVector>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>

namespace Directory {

namespace {

typedef System::ASyncLoader::Request Request;
typedef OrganizationFilialObjectsGroup::FilialItem FilialItem;

System::ActiveObjectType ListAdvertType()
{
    static const System::ActiveObjectType id = System::ClassRegistry::GetClassId("inf:rub3_advertisement");
    return id;
}

// Gives each row its position word for its look: 3 to a row that makes a
// block of its own (standsAlone), 1 to the first row after such a block or a
// separator, 2 to the last row, 0 to the rows between. A separator (a
// placeholder row) closes the block above it and keeps its own word.
void SetRowPositions(const QList<QGraphicsWidget*>& rows, const std::function<bool(QGraphicsWidget*)>& standsAlone)
{
    // -1 marks a row that gets no word from here; separators keep it to the end.
    QVector<int> words(rows.size(), -1);
    bool opens = false;
    for (int i = 0; i < rows.size(); ++i) {
        QGraphicsWidget* row = rows.at(i);
        if (qobject_cast<GraphicsPlaceHolderPrimitive*>(row)) {
            // Setting bit 2 closes the block above: a first row goes from 1 to 3, a middle row
            // from 0 to 2, and a 3 stays 3.
            if (i > 0 && words[i - 1] >= 0)
                words[i - 1] |= 2;
            opens = true;
        } else if (standsAlone(row)) {
            words[i] = 3;
            opens = true;
        } else {
            words[i] = opens ? 1 : i + 1 == rows.size() ? 2 : 0;
            opens = false;
        }
    }
    for (int i = 0; i < rows.size(); ++i)
        if (words[i] >= 0)
            if (auto* row = qobject_cast<QGraphicsTarnWidget*>(rows.at(i)))
                row->SetModeWord(words[i]);
}

const QCollator& RussianCollator()
{
    static const QCollator collator = [] {
        QCollator c{QLocale(QLocale::Russian, QLocale::Russia)};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        // Numeric mode compares runs of digits as numbers, so "2" comes before "10".
        c.setNumericMode(true);
        return c;
    }();
    return collator;
}

// The branch of a request: a branch request's own, or a group member's.
OrganizationFilialPtr RequestFilial(const Request& request)
{
    if (request.classId == OrganizationFilial::StaticType() && request.key > 0)
        return GetOrganizationFilial(request.key);
    // The pointer form of any_cast returns null on a type mismatch instead of throwing, so the
    // forms can be tried in turn.
    if (const FilialItem* item = boost::any_cast<FilialItem>(&request.value))
        return item->filial ? item->filial : GetOrganizationFilial(item->id);
    if (const QList<FilialItem>* items = boost::any_cast<QList<FilialItem>>(&request.value))
        for (const FilialItem& item : *items)
            if (OrganizationFilialPtr f = item.filial ? item.filial : GetOrganizationFilial(item.id))
                return f;
    return OrganizationFilialPtr();
}

// What a request is sorted by: the organisation's name, then the branch's
// own name, its address and the address comment.
QStringList RequestNameParts(const Request& request)
{
    QStringList parts;
    OrganizationFilialPtr filial = RequestFilial(request);
    // Without a branch the list of parts stays empty, and PartsLess puts such a request before
    // those that have parts.
    if (!filial)
        return parts;
    for (const QString& part : {filial->Caption(), filial->Title(), filial->Description(), filial->Office()})
        if (!part.isEmpty())
            parts.append(part);
    return parts;
}

// Compares part by part, and the first difference decides. If one list is the beginning of the
// other, the shorter comes first: {"A"} is before {"A", "B"}. Two equal lists are not less either
// way, as std::stable_sort requires.
bool PartsLess(const QStringList& a, const QStringList& b)
{
    const QCollator& collator = RussianCollator();
    for (int i = 0; i < a.size() && i < b.size(); ++i) {
        const int c = collator.compare(a[i], b[i]);
        if (c != 0)
            return c < 0;
    }
    return a.size() < b.size();
}

} // namespace

// The name parts are worked out once per request and kept beside it, because finding them may mean
// fetching the branch, which is too much to repeat in each comparison. Requests with equal names
// keep their given order.
void SortRequestsByName(QList<Request>& requests)
{
    std::vector<std::pair<QStringList, Request>> keyed;
    keyed.reserve(size_t(requests.size()));
    for (const Request& r : requests)
        keyed.emplace_back(RequestNameParts(r), r);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return PartsLess(a.first, b.first); });
    requests.clear();
    for (auto& k : keyed)
        requests.append(k.second);
}

// Succeeds when there is a valid fix whose accuracy figure is no larger than the service's usable
// limit. Callers that need just the yes or no may pass null for fix.
bool PreciseLocation(nvLocation::Data::Location* fix)
{
    auto service = System::NVComponentBase::Resolve<Location::ILocationService>();
    if (!service)
        return false;
    const nvLocation::Data::Location location = service->GetLocation();
    // The validity test has to stay first, since the accuracy is dereferenced right after it.
    if (!location.IsValid() || *location.accuracy > double(service->Params().usableFixAccuracy))
        return false;
    if (fix)
        *fix = location;
    return true;
}

// Orders requests by distance from the reference object, or from the user's position if there is
// none. Returns false and leaves the order alone when no centre can be found. On success the
// reference point is also set to the object that was used, so the call changes more than the list.
bool SortRequestsByRange(QList<Request>& requests)
{
    auto point = System::NVComponentBase::Resolve<Cartography::IReferencePoint>();
    System::IActiveObjectPtr reference = point ? point->GetObject() : System::IActiveObjectPtr();
    int value = point ? point->GetRadius() : 0;
    int kind = point ? point->GetKind() : 0;
    // Without a reference object the user's position serves, when it is known
    // precisely enough and can be put on the map.
    nvLocation::Data::Location fix;
    if (!reference && PreciseLocation(&fix))
        if (auto geocoder = System::NVComponentBase::Resolve<Cartography::IGeocoder>()) {
            Cartography::Position position;
            position.kind = Cartography::ICartoView::Geographic;
            position.x = *fix.longitude;
            position.y = *fix.latitude;
            reference = geocoder->MakeGeocodedPoint(position, 2, 1);
            // The radius and kind read above belong to the reference object; they are replaced
            // together with it, so that SetPoint below receives a matching set.
            value = 0;
            kind = 1;
        }
    const System::ISpatialObjectPtr spatial = reference ? reference->SpatialObject() : System::ISpatialObjectPtr();
    if (!spatial)
        return false;
    const System::SpatialPoint centre = spatial->GetCenter();
    // 2^62 is the distance of requests whose branch or position is unknown. It puts them behind
    // the measured ones, and the stable sort keeps them in their given order among themselves.
    const double none = std::ldexp(1.0, 62);
    std::vector<std::pair<double, Request>> keyed;
    keyed.reserve(size_t(requests.size()));
    for (const Request& r : requests) {
        double distance = none;
        if (OrganizationFilialPtr filial = RequestFilial(r))
            if (filial->HasPosition())
                if (System::ISpatialObjectPtr place = filial->SpatialObject()) {
                    const System::SpatialPoint p = place->GetCenter();
                    // The coordinates become doubles before the subtraction, so that neither the
                    // difference nor its square can overflow an integer.
                    const double dx = double(p.x) - double(centre.x), dy = double(p.y) - double(centre.y);
                    // The squared distance gives the same order as the distance itself, so no root
                    // is taken: dx 3 and dy 4 give 25, which sorts before 36 just as 5 sorts
                    // before 6.
                    distance = dx * dx + dy * dy;
                }
        keyed.emplace_back(distance, r);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    requests.clear();
    for (auto& k : keyed)
        requests.append(k.second);
    if (point)
        point->SetPoint(reference, value, kind);
    return true;
}

// ---------------------------------------------------------------------------

ASyncFilialList::ASyncFilialList(QObject* owner, const boost::shared_ptr<System::FilterList>& filters)
    : ASyncActiveObjectPagedLoader(owner), filters_(filters)
{
}

// Returns the ids that pass the filters, or all of them when there is no filter list. The
// narrowing runs on a copy of the filter list, not on the one shared with the widget.
QList<int> ASyncFilialList::Filtered(QList<int> ids) const
{
    if (filters_) {
        System::FilterList copy(*filters_);
        copy.NarrowIds(OrganizationFilial::StaticType(), ids);
    }
    return ids;
}

// Last step of both Set methods. The end mark has to follow the requests, since it tells the
// widget that the list is complete.
void ASyncFilialList::Queue(const QList<Request>& requests)
{
    last_ = requests;
    AddRequests(requests, true);
    AddEndOfList(true);
}

// Makes rows from organisation records, in which the branches of an organisation have consecutive
// ids: fil 100 with count 3 means 100, 101 and 102. Filters the branches first, then orders the
// organisations, then makes either one request per branch or one per organisation.
void ASyncFilialList::SetRubricFilials(std::vector<OrgInfo> organizations, int behavior, int sort,
                                       bool alreadySorted, const QList<Request>& adverts)
{
    QList<int> all;
    for (const OrgInfo& org : organizations)
        for (int i = 0; i < org.count; ++i)
            all.append(int(org.fil) + i);
    ids_ = Filtered(all);
    // The ids are sorted for the binary searches below, so ids_ ends up in id order and not in the
    // order of the rows.
    std::sort(ids_.begin(), ids_.end());
    // Grouping is off only when bit 0x08 is set without 0x10: 0x00, 0x10 and 0x18 group, 0x08 does
    // not.
    const bool group = (behavior & 0x10) || !(behavior & 0x08);
    if (sort == SortByName && !alreadySorted) {
        // By the organisations' names in the Russian collation.
        std::vector<std::pair<QString, OrgInfo>> named;
        for (const OrgInfo& org : organizations) {
            System::IActiveObjectPtr o = System::CreateActiveObject(Organization::StaticType(), int(org.org));
            // An organisation that can't be created gets an empty name and is kept, so its
            // branches still reach the list.
            named.emplace_back(o ? o->Caption() : QString(), org);
        }
        std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
            return RussianCollator().compare(a.first, b.first) < 0;
        });
        organizations.clear();
        for (auto& n : named)
            organizations.push_back(n.second);
    }
    QList<Request> requests;
    for (const OrgInfo& org : organizations) {
        if (org.count == 0)
            continue;
        QList<int> passing;
        for (int i = 0; i < org.count; ++i) {
            const int id = int(org.fil) + i;
            if (std::binary_search(ids_.begin(), ids_.end(), id))
                passing.append(id);
        }
        // Branches get rows of their own when there is nothing to group, when grouping is off, or
        // when sorting by range, because each branch has its own distance. With 5 branches of
        // which 1 passes the filters, a plain branch row appears instead of a group of one.
        if (org.count == 1 || !group || sort == SortByRange || passing.size() == 1) {
            for (int id : passing)
                requests.append(Request(OrganizationFilial::StaticType(), id));
        } else if (!passing.isEmpty()) {
            QList<FilialItem> items;
            for (int id : passing)
                items.append(FilialItem(id));
            requests.append(Request(OrganizationFilialObjectsGroup::StaticType(), 0, boost::any(items)));
        }
    }
    Cancel();
    // Name order was already settled on the organisations above, so only the range sort is left to
    // do on the requests.
    if (sort == SortByRange && !alreadySorted)
        SortRequestsByRange(requests);
    advertCount_.store(0);
    // Adverts join after the sort so that they stay on top, and only if there are branches to
    // show, so an empty result does not consist of adverts alone. Their number is kept because the
    // totals and the paging must leave them out.
    if (!requests.isEmpty() && !adverts.isEmpty()) {
        requests = adverts + requests;
        advertCount_.store(adverts.size());
    }
    Queue(requests);
}

// Keeps the order of the given ids unless a sort is asked for, and an id given twice makes two
// rows. Here ids_ follows the given order, even when the requests are sorted afterwards.
void ASyncFilialList::SetFilials(const QList<int>& given, int sort, bool alreadySorted)
{
    ids_.clear();
    advertCount_.store(0);
    QList<int> passing = Filtered(given);
    // The sorted copy serves just for searching; the loop below walks the given list to preserve
    // its order.
    std::sort(passing.begin(), passing.end());
    Cancel();
    QList<Request> requests;
    for (int id : given)
        if (std::binary_search(passing.begin(), passing.end(), id)) {
            requests.append(Request(OrganizationFilial::StaticType(), id));
            ids_.append(id);
        }
    if (!alreadySorted) {
        if (sort == SortByName)
            SortRequestsByName(requests);
        else if (sort == SortByRange)
            SortRequestsByRange(requests);
    }
    Queue(requests);
}

void ASyncFilialList::SetOrganizations(const QList<int>& ids, int behavior, int sort, bool alreadySorted)
{
    std::vector<OrgInfo> records;
    for (int id : ids) {
        // Only the organisation id is known yet. A first branch of -1 and a count of 0 hold the
        // place until FillOrganizationFilials has run; a record still at count 0 makes no row.
        records.push_back(OrgInfo(id, -1, 0));
    }
    FillOrganizationFilials(records);
    SetRubricFilials(records, behavior, sort, alreadySorted, QList<Request>());
}

// Listeners get the number of rows without adverts: a total of 12 with 2 adverts is passed on as
// 10. The lower bound keeps the result from going negative.
void ASyncFilialList::NotifyTotalCount(int total)
{
    ASyncActiveObjectPagedLoader::NotifyTotalCount(std::max(0, total - advertCount_.load()));
}

// Pauses after each full page of rows, not counting adverts, unless no more than half a page is
// left. With pages of 20, 2 adverts and a total of 100 it pauses at 22 loaded. With a total of 30
// it goes on, since 22 + 10 is not below 30, and so avoids a short last page.
bool ASyncFilialList::ShouldPause(const System::IActiveObjectPtr& object)
{
    if (!object)
        return false;
    const int n = GetLoadedCount();
    const int total = GetTotalCount();
    const int page = PageSize();
    const int adverts = advertCount_.load();
    // The test adverts < n prevents a pause right after the adverts, where n - adverts is 0 and
    // would pass as a full page.
    return n + page / 2 < total && adverts < n && (n - adverts) % page == 0;
}

// Creates the object of one request: a branch, a group or an advert. A failure is logged or passed
// over and yields null, and exceptions are caught here so that one bad record does not break off
// the loading.
System::IActiveObjectPtr ASyncFilialList::GetObject(const Request& request)
{
    try {
        if (request.classId == OrganizationFilial::StaticType()) {
            System::IActiveObjectPtr object = System::CreateActiveObject(request.classId, request.key);
            if (auto filial = boost::dynamic_pointer_cast<OrganizationFilial>(object)) {
                // Read here what the row shows, off the GUI thread.
                (void)filial->Rubrics();
                (void)filial->HasAdvertisingInfo();
                if (filial->Organization())
                    (void)filial->Organization()->TextForRubric(0);
            }
            return object;
        }
        if (request.classId == OrganizationFilialObjectsGroup::StaticType()) {
            const QList<FilialItem>* items = boost::any_cast<QList<FilialItem>>(&request.value);
            if (!items) {
                System::Logger::Log(2, QStringLiteral("Directory::ASyncFilialList::AsyncCreate"),
                                    QStringLiteral("ASyncFilialList::AsyncCreate object_type=\"%1\" object_id=%2")
                                        .arg(QString::fromStdString(System::ClassRegistry::GetClassName(request.classId)))
                                        .arg(request.key));
                return System::IActiveObjectPtr();
            }
            DirectoryManagerPtr manager = GetDirectoryManager();
            boost::shared_ptr<OrganizationFilialObjectsGroup> group = manager ? manager->NewFilialGroup()
                                                                              : boost::shared_ptr<OrganizationFilialObjectsGroup>();
            if (!group)
                return System::IActiveObjectPtr();
            // The items go in before FirstFilial is asked for, since the group takes its name from
            // that branch.
            group->AddItems(*items);
            if (OrganizationFilialPtr first = group->FirstFilial()) {
                if (first->Organization()) {
                    group->SetName(first->Caption());
                    (void)first->Organization()->TextForRubric(0);
                }
                (void)first->Rubrics();
            }
            (void)group->Caption();
            return group;
        }
        if (request.classId == ListAdvertType()) {
            System::IActiveObjectPtr object = System::CreateActiveObject(request.classId, request.key);
            if (auto advert = boost::dynamic_pointer_cast<RubAdvertisement>(object)) {
                (void)advert->Caption();
                (void)advert->Text();
            }
            return object;
        }
    } catch (const std::exception& e) {
        System::Logger::Log(2, QStringLiteral("Directory::ASyncFilialList::AsyncCreate"), QString::fromUtf8(e.what()));
    }
    return System::IActiveObjectPtr();
}

// ---------------------------------------------------------------------------

ASyncFilialComplexGroup::ASyncFilialComplexGroup(QObject* owner, const boost::shared_ptr<System::FilterList>& filters)
    : ASyncActiveObjectPagedLoader(owner), filters_(filters)
{
}

// Queues one request per branch of the group that passes the filters, and returns the ids of those
// branches for the map. A null group queues just the end mark. It cancels nothing itself: the
// widget's Reset has to stop the earlier load first.
QList<int> ASyncFilialComplexGroup::SetGroup(const boost::shared_ptr<OrganizationFilialObjectsGroup>& group,
                                             int sort, bool alreadySorted)
{
    QList<int> result;
    QList<Request> requests;
    if (group) {
        const QList<FilialItem> items = group->Items();
        QList<int> ids;
        for (const FilialItem& item : items) {
            // An item may carry an id, a loaded branch or both. The id is preferred, and an item
            // with neither gets 0 and is dropped.
            const int id = item.id > 0 ? item.id : (item.filial ? int(item.filial->Id()) : 0);
            if (id > 0)
                ids.append(id);
        }
        if (filters_) {
            System::FilterList copy(*filters_);
            copy.NarrowIds(OrganizationFilial::StaticType(), ids);
        }
        result = ids;
        // A sorted copy is searched, so the returned ids keep the order in which the filter left
        // them.
        QList<int> sorted = ids;
        std::sort(sorted.begin(), sorted.end());
        for (const FilialItem& item : items) {
            const int id = item.id > 0 ? item.id : (item.filial ? int(item.filial->Id()) : 0);
            // The whole item travels in the request's value, with class and key left at 0, so a
            // branch that is already loaded is used again and not fetched by id.
            if (id > 0 && std::binary_search(sorted.begin(), sorted.end(), id))
                requests.append(Request(0, 0, boost::any(item)));
        }
        if (!alreadySorted) {
            if (sort == SortByRange)
                SortRequestsByRange(requests);
            else if (sort == SortByName)
                SortRequestsByName(requests);
        }
    }
    last_ = requests;
    AddRequests(requests, true);
    AddEndOfList(true);
    return result;
}

// Uses the item's branch or fetches it by id, and reads its caption and description here, ahead of
// the row that shows them. Returns null if the value is not a group item, there is no branch, or
// reading throws.
System::IActiveObjectPtr ASyncFilialComplexGroup::GetObject(const Request& request)
{
    const FilialItem* item = boost::any_cast<FilialItem>(&request.value);
    if (!item)
        return System::IActiveObjectPtr();
    try {
        OrganizationFilialPtr filial = item->filial ? item->filial : GetOrganizationFilial(item->id);
        if (!filial)
            return System::IActiveObjectPtr();
        (void)filial->Caption();
        (void)filial->Description();
        return filial;
    } catch (const std::exception& e) {
        System::Logger::Log(2, QStringLiteral("Directory::ASyncFilialComplexGroup::AsyncCreate"),
                            QString::fromUtf8(e.what()));
        return System::IActiveObjectPtr();
    }
}

// ---------------------------------------------------------------------------

FilialWithCornerButton* CreateFilialRowPanel(const System::IActiveObjectPtr& object, const QString& style)
{
    IGraphicsActiveObject* panel =
        GraphicsActiveObjectFactoryBase::CreateGraphicsObject(GraphicsActiveObjectFactory::FilialButtonClassId(), object, false);
    auto* button = dynamic_cast<FilialWithCornerButton*>(panel);
    if (!button) {
        // A panel of an unexpected class goes back to the factory, because the caller gets null
        // and could not release it.
        if (panel)
            IGraphicsActiveObject::ReleaseToFactory(panel, false);
        return nullptr;
    }
    button->SetStyleName(style);
    return button;
}

void DirectoryListWidget::OfferListFilters(System::FilterList& filters)
{
    filters.Exclude(FilterSubrubrics::StaticTypeId());
    filters.Exclude(FilterOrganizationMisc::StaticTypeId());
}

DirectoryListWidget::DirectoryListWidget(System::ScreenFrame* frame)
    : RubricListWidget(frame), sortType_(new SortType(SortNone))
{
}

// Loading stops before the rows go, so that the old load does not fill the emptied list. With keep
// the user's filters and sort type survive; otherwise both return to their defaults.
void DirectoryListWidget::Reset(bool keep)
{
    if (System::ASyncActiveObjectLoader* loader = Loader())
        loader->Cancel();
    if (!keep) {
        filters_->ResetAll();
        *sortType_ = SortNone;
    }
    Clear();
    filtersButton_.clear();
}

// Joins the filters' key and the sort type's number with a colon, so a change in either one
// changes the result: key "k" with sort type 2 gives "k:2".
QString DirectoryListWidget::StateHash() const
{
    return (filters_ ? System::FilterList::StateKey(*filters_) : QString()) + QStringLiteral(":%1").arg(*sortType_);
}

GraphicsAdvButtonPrimitive* DirectoryListWidget::MakeFiltersButton(const QString& caption, const QString& style)
{
    // There is at most one filter button. An earlier one leaves the list before it is deleted, so
    // the list does not hold on to a dead item.
    if (filtersButton_) {
        RemoveItem(filtersButton_);
        System::DeleteGraphicsItem(filtersButton_.data(), false);
    }
    auto* text = new GraphicsTextPrimitive(caption, 0x1084);
    auto* button = new GraphicsAdvButtonPrimitive(nullptr, Qt::Horizontal, new GraphicsImagePrimitive(),
                                                  GraphicsPanelPrimitive::StretchMinimal, text,
                                                  GraphicsPanelPrimitive::StretchExpanding);
    button->SetStyleName(style);
    connect(button, &GraphicsButtonPrimitive::SignalClicked, this, &DirectoryListWidget::OnSpecifyFilters);
    filtersButton_ = button;
    AddItem(button);
    return button;
}

void DirectoryListWidget::AddEmptyText(const QString& message)
{
    auto* text = new GraphicsTextPrimitive(message, 0x1084);
    text->SetStyleName(QStringLiteral("no_items_text"));
    AddItem(text);
}

// Hands the filter screen the shared pointers themselves, so what the user chooses there lands
// directly in this list's filters and sort type.
void DirectoryListWidget::OnSpecifyFilters()
{
    System::PropertyList context;
    context.Set<boost::shared_ptr<System::FilterList>>("FilterList", filters_);
    context.Set<boost::shared_ptr<SortType>>("SortType", sortType_);
    if (NoSortRequestsByRange())
        context.Set<bool>("NoSortByRange", true);
    System::IScreenFramePtr screen = System::NVComponentBase::Resolve<System::IScreenFrame>("SpecifyFilterFrame");
    auto manager = System::NVComponentBase::Resolve<System::IScreenManager>();
    if (screen && manager)
        manager->SwitchToFrame(screen, context, 1, QVariant());
}

void DirectoryListWidget::ShowOnMap(const QList<int>& ids)
{
    if (ids.isEmpty())
        return;
    if (auto element = System::NVComponentBase::Resolve<MapElementOrganization>()) {
        element->SetOrganization(ids);
        element->Show();
    }
}

// ---------------------------------------------------------------------------

OrganizationListWidget::OrganizationListWidget(System::ScreenFrame* frame) : DirectoryListWidget(frame)
{
    // The loader is set before Reset below, which cancels whatever loader the widget has.
    loader_ = TakeLoader(new ASyncFilialList(this, boost::shared_ptr<System::FilterList>()));
    ApplyTheme(this, false);
    Reset(false);
    SetOption(true);
    connect(loader_.data(), &System::ASyncActiveObjectLoader::SignalEOL, this, &OrganizationListWidget::OnEOL);
    connect(loader_.data(), &System::ASyncActiveObjectLoader::SignalTotalCount, this,
            &OrganizationListWidget::OnTotalChanged);
    // The list is emptied before the data file closes, as its rows and its loader work with
    // objects read from that file.
    if (auto dataFile = System::NVComponentBase::Resolve<Core::IDataFile>())
        Core::IDataFile::Connect(dataFile.get(), SIGNAL(SignalDataFileAboutToClose()), this,
                                 SLOT(OnDataFileAboutToClose()));
}

// Also clears the behaviour bits, so the Show methods must assign behavior_ after calling this.
void OrganizationListWidget::Reset(bool keep)
{
    DirectoryListWidget::Reset(keep);
    behavior_ = 0;
}

void OrganizationListWidget::Clear()
{
    DirectoryListWidget::Clear();
    header_.clear();
    filtersButton_.clear();
    rubric_.reset();
}

void OrganizationListWidget::AddHeader()
{
    auto* header = new NumberedTextPanelPrimitive();
    header->SetStyleName(QStringLiteral("org_list_num_text_primitive"));
    header_ = header;
    AddItem(header);
}

void OrganizationListWidget::AddHeaderRows()
{
    MakeFiltersButton(QCoreApplication::translate("Directory::OrganizationListWidget", "Specify result"),
                      QStringLiteral("organizationListWidget-filtersButton"));
    // The spacer has no size and is there for SetRowPositions, which takes it for a separator and
    // starts a new block at the row after it.
    auto* spacer = new GraphicsPlaceHolderPrimitive();
    spacer->setMinimumSize(0, 0);
    spacer->setMaximumSize(0, 0);
    AddItem(spacer);
}

void OrganizationListWidget::UpdateHeader()
{
    if (header_)
        header_->SetTextAndNumber(caption_, TotalCount());
}

// The signal's argument is not used; the header reads the widget's own total.
void OrganizationListWidget::OnTotalChanged(int)
{
    UpdateHeader();
}

// Shows a rubric's organisations with its adverts on top. For another type, or a rubric that can't
// be created, the list stays empty and without a header. Reset comes first because it clears both
// behavior_ and rubric_, which are set right after it.
void OrganizationListWidget::ShowRubric(int type, int id, int behavior, bool keep)
{
    Reset(keep);
    behavior_ = behavior;
    rubric_ = System::CreateActiveObject(type, id);
    auto rubric = boost::dynamic_pointer_cast<Rubric3>(rubric_);
    if (type != Rubric3Type() || !rubric)
        return;
    const std::vector<OrgInfo> organizations = rubric->Organizations();
    // The header is added before the loader starts, so a total reported during that call already
    // finds it.
    AddHeader();
    caption_ = rubric->Caption();
    QList<System::ASyncLoader::Request> adverts;
    for (int advert : rubric->AdvertisementIds(2))
        adverts.append(System::ASyncLoader::Request(ListAdvertType(), advert));
    loader_->SetRubricFilials(organizations, behavior_, *sortType_, false, adverts);
    AddHeaderRows();
    UpdateHeader();
}

void OrganizationListWidget::ShowFilials(const QList<int>& ids, const QString& caption, int behavior, bool keep,
                                         int sort, bool alreadySorted)
{
    // Copied before the reset, so the ids survive even if the reference leads to a list that the
    // reset changes.
    const QList<int> copy = ids;
    Reset(keep);
    behavior_ = behavior;
    caption_ = caption;
    AddHeader();
    // SortKeep leaves the present sort type. After a reset without keep that is SortNone, so a
    // sort type chosen earlier survives only if keep is set as well.
    if (sort != SortKeep)
        *sortType_ = SortType(sort);
    loader_->SetFilials(copy, *sortType_, alreadySorted);
    AddHeaderRows();
    UpdateHeader();
}

void OrganizationListWidget::ShowOrganizations(const QList<int>& ids, const QString& caption, int behavior,
                                               bool keep, int sort, bool alreadySorted)
{
    const QList<int> copy = ids;
    Reset(keep);
    behavior_ = behavior;
    caption_ = caption;
    AddHeader();
    if (sort != SortKeep)
        *sortType_ = SortType(sort);
    // If looking up the branches fails, the error is logged and the header and filter button still
    // appear, so the user can change the filters.
    try {
        loader_->SetOrganizations(copy, behavior_, *sortType_, alreadySorted);
    } catch (const std::exception& e) {
        System::Logger::Log(2, QStringLiteral("Directory::OrganizationListWidget"), QString::fromUtf8(e.what()));
    }
    AddHeaderRows();
    UpdateHeader();
}

void OrganizationListWidget::OnDataFileAboutToClose()
{
    Reset(false);
}

// Adds a row for a loaded object. Adverts return early and skip CountReceived, in line with the
// loader, which leaves them out of its totals.
void OrganizationListWidget::OnNewObject(System::IActiveObjectPtr object)
{
    if (!object)
        return;
    if (object->Type() == ListAdvertType()) {
        IGraphicsActiveObject* panel =
            GraphicsActiveObjectFactoryBase::CreateGraphicsObject(PanelFamily::Row(), object, false);
        auto* button = dynamic_cast<ActiveObjectButton*>(panel);
        if (!button) {
            if (panel)
                IGraphicsActiveObject::ReleaseToFactory(panel, false);
            return;
        }
        SetBulkMode(true);
        button->SetStyleName(QStringLiteral("OrganizationListWidget-advertisement"));
        AddItem(button);
        return;
    }
    CountReceived();
    SetBulkMode(true);
    RemoveMoreItemButton();
    AddObject(GraphicsActiveObjectFactory::FilialButtonClassId(), object);
    // Once a page of rows has come in bulk, the layout is forced so that they appear. The loading
    // row moves to the end first, or it would stand among the new rows.
    if (BulkAddedCount() >= PageItemCount()) {
        if (QGraphicsWidget* loading = LoadingRow())
            MoveItemToEnd(loading);
        ForceLayout(true);
    }
    UpdateHeader();
}

void OrganizationListWidget::UpdateGroupPositions(const QList<QGraphicsWidget*>& rows)
{
    SetRowPositions(rows, [this](QGraphicsWidget* row) { return row == header_ || row == filtersButton_; });
}

// Hands a branch row the list's settings. The behaviour bits double as display flags here, so a
// bit given to a Show method may affect both the grouping of requests and the look of the rows.
void OrganizationListWidget::EventCreateSharedItem(IGraphicsActiveObject* item, System::ActiveObjectType)
{
    auto* button = dynamic_cast<FilialWithCornerButton*>(item);
    if (!button)
        return;
    button->SetDisplayFlags(unsigned(behavior_));
    if (rubric_ && rubric_->Type() == Rubric3Type())
        button->SetRubric(rubric_->Id());
}

void OrganizationListWidget::OnEOL()
{
    if (filtersButton_)
        filtersButton_->SetText(QCoreApplication::translate("Directory::OrganizationListWidget", "Specify result"));
    GraphicsObjectListPagedWidget::OnEOL();
    // A missing header means that nothing has been shown since the last reset, and then an empty
    // list needs no message.
    if (TotalCount() == 0 && header_)
        AddEmptyText(
            QCoreApplication::translate("Directory::OrganizationListWidget",
                                        "No items meet your criteria found. Try to relax your search settings."));
}

void OrganizationListWidget::OnShowOnMap()
{
    // The ids come from the loader and not from the rows, so branches on pages not loaded yet are
    // included.
    if (loader_)
        ShowOnMap(loader_->Ids());
}

// ---------------------------------------------------------------------------

OrganizationFilialListWidget::OrganizationFilialListWidget(System::ScreenFrame* frame) : DirectoryListWidget(frame)
{
    loader_ = TakeLoader(new ASyncFilialComplexGroup(this, boost::shared_ptr<System::FilterList>()));
    connect(loader_.data(), &System::ASyncActiveObjectLoader::SignalEOL, this, &OrganizationFilialListWidget::OnEOL);
    SetOption(true);
    ApplyTheme(this, false);
}

// Shows the branches of one group under the organisation's caption. A null group leaves the list
// empty, and OnEOL then adds no message because group_ is null.
void OrganizationFilialListWidget::ShowGroup(const boost::shared_ptr<OrganizationFilialObjectsGroup>& group,
                                             bool keep, int sort, bool alreadySorted)
{
    Reset(keep);
    group_ = group;
    shownIds_.clear();
    if (!group)
        return;
    // The caption comes from the first branch, and there is none if that branch or its
    // organisation is missing.
    OrganizationFilialPtr first = group->FirstFilial();
    if (first && first->Organization()) {
        auto* caption = new GraphicsTextPrimitive(first->Caption(), GraphicsTextPrimitive::DefaultFlags, this);
        caption->SetStyleName(QStringLiteral("OrganizationFilialListWidget-captionText"));
        caption->setCacheMode(QGraphicsItem::ItemCoordinateCache);
        AddItem(caption, 1);
    }
    MakeFiltersButton(QCoreApplication::translate("Directory::OrganizationFilialListWidget", "Specify result"),
                      QStringLiteral("OrganizationFilialListWidget-filtersButton"));
    if (sort != SortKeep)
        *sortType_ = SortType(sort);
    // Kept for OnShowOnMap: these are all branches that pass the filters, whether or not their
    // rows have been loaded.
    shownIds_ = loader_->SetGroup(group, *sortType_, alreadySorted);
}

void OrganizationFilialListWidget::OnNewObject(System::IActiveObjectPtr object)
{
    if (!object)
        return;
    FilialWithCornerButton* button = CreateFilialRowPanel(object, QStringLiteral("Directory::OrganizationFilialListWidget"));
    if (!button)
        return;
    CountReceived();
    SetBulkMode(true);
    RemoveMoreItemButton();
    // The flags are the same for each row here, unlike in the organisation list, where they follow
    // behavior_.
    button->SetDisplayFlags(FilialPanelBranchCaption);
    AddItem(button);
}

void OrganizationFilialListWidget::UpdateGroupPositions(const QList<QGraphicsWidget*>& rows)
{
    SetRowPositions(rows, [](QGraphicsWidget* row) {
        // The heading rows are recognised by name, so these strings must match the style names
        // given in ShowGroup. There is no spacer in this list; the button itself opens the block,
        // and the first branch row after it gets 1.
        return row->objectName() == QLatin1String("OrganizationFilialListWidget-captionText")
               || row->objectName() == QLatin1String("OrganizationFilialListWidget-filtersButton");
    });
}

void OrganizationFilialListWidget::OnEOL()
{
    GraphicsObjectListPagedWidget::OnEOL();
    // The base class handles the end first, and the message is then added below whatever rows are
    // there.
    if (TotalCount() == 0 && group_)
        AddEmptyText(
            QCoreApplication::translate("Directory::OrganizationFilialListWidget",
                                        "No items meet your criteria found. Try to relax your search settings."));
}

void OrganizationFilialListWidget::OnShowOnMap()
{
    ShowOnMap(shownIds_);
}

} // namespace Directory
