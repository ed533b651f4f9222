/*
 * Reads organisations and their branches from the city's database tables on demand and serves them
 * as directory objects. A group of fields is filled by its own Ensure method, which gives
 * EnsureLazy a flag, a mutex from PartMutex and a loader; RubricText keeps a map under its own
 * lock instead. An Organization owns the FilialRecord entries, and an OrganizationFilial is a thin
 * object that points to one of them and holds the organisation so that the record stays alive.
 * Getters call the matching Ensure method before they read a field, and the card comes before the
 * other parts, since these use its values. Opening lists and cards goes through the directory
 * manager, and showing places goes through MapElementOrganization.
 */
#include "directory/objects/Organization.h"

#include "database/phone_number.h"
#include "database/tbl_branch_links.h"
#include "database/tbl_contact.h"
#include "database/tbl_indexes.h"
#include "database/tbl_rubric.h"
#include "directory/objects/DirectoryManager.h"
#include "directory/objects/MapElements.h"
#include "directory/objects/TextFormatting.h"
#include "unicore/exception.h"

#include <QCoreApplication>

#include <algorithm>
#include <climits>

namespace Directory {

namespace {

// One process-wide recursive mutex per kind of part.
enum PartKind {
    // PartKinds must stay last: its value, 14, is the number of kinds and sizes the array in
    // PartMutex, so a new kind goes before it.
    OrgCard, OrgBranches, OrgRubrics, OrgComment, OrgArticle, OrgMicro, OrgRubricText,
    FilCard, FilDiscounts, FilRubrics, FilSchedule, FilPayments, FilContacts, FilPosition, PartKinds
};

// The lock is chosen by kind and not by object, so two organisations that load the same part share
// one mutex. Being recursive, it can be taken again by the thread that already holds it.
std::recursive_mutex& PartMutex(PartKind kind)
{
    static std::recursive_mutex mutexes[PartKinds];
    return mutexes[kind];
}

// The class id is looked up on the first call and kept in a static, so the rubric loaders don't
// repeat the lookup by name for each row.
const System::ActiveObjectType& OrgRubric3Type()
{
    static const System::ActiveObjectType type = System::ClassRegistry::GetClassId("inf:rub3");
    return type;
}

// A city without a rubric link table has no rubrics there.
template <class Slot>
TarnData::itf_rub::i_query_rub* RubricQuery(Core::QueryCache& cache)
{
    // Turns the exception for a query that can't be had into a null pointer. Both rubric loaders
    // test for null and then leave their list empty instead of failing.
    try {
        return cache.GetQuery<Slot>();
    } catch (const unicore::exception&) {
        return nullptr;
    }
}

// Brings a 64-bit coordinate into the 32-bit range, so that a rectangle near the edge is cut off
// there and does not wrap round. For example, 2147483000 + 5000 = 2147488000 becomes 2147483647.
int32_t Clamped(int64_t v)
{
    return int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)));
}

} // namespace

// ------------------------------------------------------------------ record

FilialRecord& FilialRecord::Empty()
{
    // One shared placeholder for branch objects that have no record. Its id and position of -1
    // make the card loader return at once, so nothing from the database is written into it.
    // Through it record_ can be read without a null test.
    static FilialRecord record(-1, -1, false);
    return record;
}

// ------------------------------------------------------------ organisation

Organization::Organization(int id, bool) : id_(id) {}

Organization::~Organization() = default;

QString Organization::Kind() const
{
    return QCoreApplication::translate("QObject", "organization");
}

QString Organization::Caption() const
{
    // Caption is const, but the name may still have to be loaded, and loading writes the card
    // fields; hence the cast.
    const_cast<Organization*>(this)->EnsureCard();
    return name_;
}

// Loads the fields that the other parts depend on, such as the article id. An id of zero or below
// leaves the fields at their initial values without touching the database.
void Organization::EnsureCard()
{
    EnsureLazy(card_, PartMutex(OrgCard), [this] {
        if (id_ <= 0)
            return;
        Core::QueryCachePtr cache = RequireQueryCache();
        TarnData::tbl_org::i_query_cardscan* card = cache->GetQuery<Core::QuerySlot::OrgCardscan>();
        // For a positive id, a missing row is an error here. EnsureBranches treats the same failed
        // seek mildly and just leaves the counted number of branches alone.
        if (!card->seek(std::uint32_t(id_)))
            throw unicore::exception("can't execute org query");
        name_ = WideText(card->name());
        // A level that reads as negative becomes 0, so callers of AdLevel can rely on a value of
        // zero or more.
        adLevel_ = std::max<int32_t>(int32_t(card->ad_level()), 0);
        adLevelValue_ = 0;
        // Zero stands for no article. EnsureArticle later uses this number, and not the
        // organisation id, as its key.
        articleId_ = int(card->ad_file());
        hasArticle_ = articleId_ != 0;
        hasDiscounts_ = card->has_discounts();
    });
}

// Builds the map of branch records in local variables and puts it in place at the end, so a
// failure halfway leaves the members as they were.
void Organization::EnsureBranches()
{
    EnsureCard();
    EnsureLazy(branches_, PartMutex(OrgBranches), [this] {
        if (id_ <= 0)
            return;
        Core::QueryCachePtr cache = RequireQueryCache();
        TarnData::tbl_org::i_query_cardscan* card = cache->GetQuery<Core::QuerySlot::OrgCardscan>();
        // The count stored on the card is kept apart from the number of records found; FilialCount
        // chooses between the two.
        if (card->seek(std::uint32_t(id_)))
            countedFilials_ = int(card->real_fil_count());
        // Collects the ids of the branches marked as always shown before the records are made,
        // because each record is given that mark in its constructor.
        QSet<int> always;
        if (TarnData::index_cursor* cursor = cache->GetIndexCursor<TarnData::idx_org_to_alwaysshowfil>()) {
            if (cursor->seek(std::uint32_t(id_))) {
                do {
                    always.insert(int(cursor->value()));
                } while (cursor->next());
            }
        }
        TarnData::tbl_fil::i_query_org* query = cache->GetQuery<Core::QuerySlot::FilOrg>();
        // The branches of one organisation have consecutive ids, so the first id and the count
        // describe them all, and zero means there are none. With a first id of 40 and a count of 3
        // the loop makes records 40, 41 and 42 at positions 0, 1 and 2. It stops at INT32_MAX
        // because the map is keyed by int.
        const std::uint32_t first = query->find(std::uint32_t(id_));
        std::map<int, std::unique_ptr<FilialRecord>> records;
        if (first != 0) {
            const std::uint32_t count = query->count();
            for (std::uint32_t i = 0; i < count && first + i <= std::uint32_t(INT32_MAX); ++i) {
                const int filial = int(first + i);
                records[filial] = std::make_unique<FilialRecord>(filial, int(i), always.contains(filial));
            }
        }
        // Entries of the branch map are written under the branch card mutex.
        std::lock_guard<std::recursive_mutex> lock(PartMutex(FilCard));
        // The branch card mutex is taken here inside the loader of the branch list. The loader of
        // a branch card must therefore never ask for the branch list, or two threads could each
        // wait for the lock the other one holds.
        alwaysShown_ = always;
        records_ = std::move(records);
    });
}

const std::map<int, std::unique_ptr<FilialRecord>>& Organization::FilialRecords()
{
    EnsureBranches();
    return records_;
}

// Returns a pointer into the map, or null when the branch is not one of this organisation's. The
// organisation keeps ownership, so a caller that stores the pointer must hold the organisation as
// well.
FilialRecord* Organization::FindRecord(int filialId)
{
    EnsureBranches();
    auto it = records_.find(filialId);
    return it == records_.end() ? nullptr : it->second.get();
}

// Gathers the rubric objects in the order of the link rows. Repeated rubrics are not removed here;
// OrganizationFilial::Rubrics does that after merging.
void Organization::EnsureRubrics()
{
    EnsureCard();
    EnsureLazy(rubrics_, PartMutex(OrgRubrics), [this] {
        if (id_ <= 0)
            return;
        Core::QueryCachePtr cache = RequireQueryCache();
        TarnData::itf_rub::i_query_rub* query = RubricQuery<Core::QuerySlot::OrgRub>(*cache);
        DirectoryManagerPtr manager = GetDirectoryManager();
        if (!manager || !query || !query->first(std::uint32_t(id_)))
            return;
        QList<System::IActiveObjectPtr> list;
        do {
            const std::uint32_t rubric = query->rub();
            // In a do-while loop, continue goes on to the condition, so query->next() still runs
            // and a skipped row can't make the loop stand still.
            if (rubric == 0 || rubric > std::uint32_t(INT32_MAX))
                continue;
            if (System::IActiveObjectPtr object = manager->GetObject(OrgRubric3Type(), int(rubric)))
                list.append(object);
        } while (query->next());
        rubricList_ = list;
    });
}

// Keeps the advertising comment as plain text together with its warning. The warning is looked up
// only when there is a comment, so without one both strings keep their initial value.
void Organization::EnsureComment()
{
    EnsureCard();
    EnsureLazy(comment_, PartMutex(OrgComment), [this] {
        if (id_ <= 0)
            return;
        Core::QueryCachePtr cache = RequireQueryCache();
        TarnData::tbl_org::i_query_cardscan* card = cache->GetQuery<Core::QuerySlot::OrgCardscan>();
        if (!card->seek(std::uint32_t(id_)))
            throw unicore::exception("can't execute org query");
        const std::u16string comment = card->ad_comment();
        if (!comment.empty()) {
            comment_text_ = WideText(MarkupToPlainText(comment));
            commentWarning_ = DirectoryManager::WarningText(int(card->ad_comment_warning()));
        }
    });
}

void Organization::EnsureMicroComment()
{
    EnsureCard();
    EnsureLazy(micro_, PartMutex(OrgMicro), [this] {
        if (id_ <= 0)
            return;
        Core::QueryCachePtr cache = RequireQueryCache();
        TarnData::tbl_org::i_query_cardscan* card = cache->GetQuery<Core::QuerySlot::OrgCardscan>();
        if (!card->seek(std::uint32_t(id_)))
            throw unicore::exception("can't execute org query");
        const char16_t* micro = card->ad_microcomment();
        // A null pointer and an empty string both mean that there is no short text. Unlike the
        // full comment, this text is not passed through the markup conversion.
        if (micro && *micro) {
            micro_text_ = WideText(micro);
            microWarning_ = DirectoryManager::WarningText(int(card->ad_microcomment_warning()));
        }
    });
}

// Reads the article by the id from the card, which is why the card is loaded first. With no
// article, no query or no row the text keeps its initial value, and no exception is thrown here.
void Organization::EnsureArticle()
{
    EnsureCard();
    EnsureLazy(article_, PartMutex(OrgArticle), [this] {
        if (articleId_ <= 0)
            return;
        Core::QueryCachePtr cache = RequireQueryCache();
        auto* query = cache->GetAnyQuery<TarnData::tbl_chm_store, TarnData::tbl_chm_store::i_query>(
            [](TarnData::tbl_chm_store& table) {
                TarnData::tbl_chm_store::i_query* q = nullptr;
                TarnData::tbl_chm_store::create_query(table, &q);
                return q;
            });
        if (!query || !query->seek(std::uint32_t(articleId_)))
            return;
        const TarnData::byte_vector& data = query->data();
        // The bytes are decoded as UTF-8 with their length given, so the stored data needs no
        // closing zero.
        if (!data.empty())
            article_text_ = QString::fromUtf8(reinterpret_cast<const char*>(data.data()), int(data.size()));
    });
}

// With preferCounted the number from the card wins if it is at least 1; otherwise the records are
// counted. A card count of 2 with 5 records gives 2 or 5 depending on the flag, and a card count
// of 0 gives 5 either way.
int Organization::FilialCount(bool preferCounted)
{
    EnsureBranches();
    if (preferCounted && countedFilials_ >= 1)
        return countedFilials_;
    return int(records_.size());
}

// The ids come out in ascending order because the map is sorted by key, which is also the order
// OrganizationMarker asks for.
QList<int> Organization::FilialIds()
{
    EnsureBranches();
    QList<int> ids;
    for (const auto& kv : records_)
        ids.append(kv.first);
    return ids;
}

QList<System::IActiveObjectPtr> Organization::Rubrics()
{
    EnsureRubrics();
    return rubricList_;
}

bool Organization::HasDiscounts()
{
    EnsureCard();
    return hasDiscounts_;
}

bool Organization::HasAdArticle()
{
    EnsureCard();
    return hasArticle_;
}

int Organization::AdArticleId()
{
    EnsureCard();
    return articleId_;
}

int Organization::AdLevel()
{
    EnsureCard();
    return adLevel_;
}

QString Organization::AdArticle()
{
    if (!HasAdArticle())
        return QString();
    EnsureArticle();
    return article_text_;
}

bool Organization::HasAdComment()
{
    EnsureComment();
    return !comment_text_.isEmpty();
}

QString Organization::AdComment()
{
    EnsureComment();
    return comment_text_;
}

QString Organization::AdCommentWarning()
{
    EnsureComment();
    return commentWarning_;
}

// Returns the short text for one rubric or, with second set, its warning. Rubric 0 stands for the
// organisation's own short text from the card, which has its own loader and returns before the
// lock below is taken.
QString Organization::RubricText(int rubric, bool second)
{
    EnsureCard();
    if (rubric == 0) {
        EnsureMicroComment();
        return second ? microWarning_ : micro_text_;
    }
    // The texts are read and remembered under one hold of the mutex, so a
    // reader never sees them half-written by a request for another rubric.
    std::lock_guard<std::recursive_mutex> lock(PartMutex(OrgRubricText));
    // Only texts that were found are remembered. A rubric without a text is not entered in the
    // map, so the next request for it queries the table again.
    auto it = rubricTexts_.find(rubric);
    if (it == rubricTexts_.end()) {
        if (id_ <= 0 || rubric < 0)
            return QString();
        Core::QueryCachePtr cache = RequireQueryCache();
        auto* query = cache->GetAnyQuery<TarnData::tbl_adprop, TarnData::tbl_adprop::i_query_orgadprop>(
            [](TarnData::tbl_adprop& table) {
                TarnData::tbl_adprop::i_query_orgadprop* q = nullptr;
                TarnData::tbl_adprop::create_query_orgadprop(table, &q);
                return q;
            });
        // The search has two steps: first go to the rows of the rubric, then find this
        // organisation among them. If either fails, the answer is an empty string.
        if (!query || !query->first(std::uint32_t(rubric)) || !query->find_org(std::uint32_t(id_)))
            return QString();
        const char16_t* micro = query->ad_microcomment();
        if (!micro || !*micro)
            return QString();
        const QString text = WideText(micro);
        const QString warning = DirectoryManager::WarningText(int(query->ad_microcomment_warning()));
        // Text and warning are stored as one pair, so a later request for either is answered from
        // the map. The iterator from emplace lets the new entry and a remembered one share the
        // return below.
        it = rubricTexts_.emplace(rubric, std::make_pair(text, warning)).first;
    }
    return second ? it->second.second : it->second.first;
}

QString Organization::TextForRubric(int rubric)
{
    return RubricText(rubric, false);
}

QString Organization::SecondTextForRubric(int rubric)
{
    return RubricText(rubric, true);
}

void Organization::OpenFilialList()
{
    EnsureCard();
    if (DirectoryManagerPtr manager = GetDirectoryManager())
        manager->OpenOrganizationFilials(id_);
}

QList<OrganizationFilialPtr> Organization::Filials()
{
    DirectoryManagerPtr manager = GetDirectoryManager();
    return manager ? manager->GetFilials(*this, false) : QList<OrganizationFilialPtr>();
}

// Returns the first branch that has the address record. Zero is refused at once, as EnsureCard
// leaves zero records out of the list and it could never match.
OrganizationFilialPtr Organization::FilialAtAddress(std::uint32_t addressRecord)
{
    if (addressRecord == 0)
        return OrganizationFilialPtr();
    for (const OrganizationFilialPtr& filial : Filials())
        if (filial && filial->AddressRecords().contains(addressRecord))
            return filial;
    return OrganizationFilialPtr();
}

QList<OrganizationFilialPtr> Organization::AlwaysShownFilials()
{
    DirectoryManagerPtr manager = GetDirectoryManager();
    return manager ? manager->GetFilials(*this, true) : QList<OrganizationFilialPtr>();
}

QList<System::IActiveObjectPtr> Organization::Objects() const
{
    DirectoryManagerPtr manager = RequireDirectoryManager();
    Organization* self = const_cast<Organization*>(this);
    self->EnsureCard();
    // The branch objects need a shared pointer to their organisation, so it is fetched from the
    // manager by id, and the records are taken from that object rather than from this one. If no
    // organisation comes back, the list is empty.
    OrganizationPtr organization =
        boost::dynamic_pointer_cast<Organization>(manager->GetObject(StaticType(), id_));
    QList<System::IActiveObjectPtr> list;
    if (!organization)
        return list;
    // Branch objects point into the records of the organisation they hold.
    for (const auto& kv : organization->FilialRecords()) {
        OrganizationFilial::EnsureCard(*kv.second);
        list.append(System::IActiveObjectPtr(new OrganizationFilial(organization, kv.second.get())));
    }
    return list;
}

void Organization::Activate()
{
    System::ReportActiveObjectActivation(this);
    EnsureBranches();
    // A single branch is opened directly, and two or more open the list of branches. With no
    // branch records nothing is opened, though the activation has been reported.
    if (records_.size() < 2) {
        if (FilialCount(true) < 1 || records_.empty())
            return;
        const QList<System::IActiveObjectPtr> items = Objects();
        if (!items.isEmpty())
            items.first()->Activate();
        return;
    }
    OpenFilialList();
}

void Organization::ShowOnMap()
{
    boost::shared_ptr<MapElementOrganization> element =
        System::NVComponentBase::Resolve<MapElementOrganization>();
    if (!element)
        return;
    QList<int> ids;
    // Each branch card is loaded before the ids are handed to the map element. The element must
    // receive its markers before Show is called, so that it shows this organisation and not the
    // markers set earlier.
    for (const auto& kv : FilialRecords()) {
        OrganizationFilial::EnsureCard(*kv.second);
        ids.append(kv.first);
    }
    element->SetOrganization(ids);
    element->Show();
}

// ------------------------------------------------------------------ branch

OrganizationFilial::OrganizationFilial(int id, bool) : record_(&FilialRecord::Empty())
{
    // The object starts on the shared placeholder, and Attach swaps in the real record if it finds
    // one. After a failed search the object stays usable but has no organisation, which the
    // methods below test for.
    Attach(id);
}

OrganizationFilial::OrganizationFilial(const OrganizationPtr& organization, FilialRecord* record)
    : organization_(organization), record_(record ? record : &FilialRecord::Empty())
{
    // Without a record the organisation is dropped too, so an object that has an organisation also
    // has a real record.
    if (!record)
        organization_.reset();
}

OrganizationFilial::~OrganizationFilial() = default;

// Finds the record by way of its organisation: the branch table gives the organisation's id, the
// manager gives the object, and that object gives the record. If branches 40 to 42 belong to
// organisation 7, id 41 leads to 7 and then to the record at position 1.
void OrganizationFilial::Attach(int id)
{
    if (id <= 0)
        return;
    Core::QueryCachePtr cache = RequireQueryCache();
    TarnData::tbl_fil::i_query_org* query = cache->GetQuery<Core::QuerySlot::FilOrg>();
    const std::uint32_t org = query->key_of(std::uint32_t(id));
    if (org == 0 || org > std::uint32_t(INT32_MAX))
        return;
    DirectoryManagerPtr manager = RequireDirectoryManager();
    OrganizationPtr organization =
        boost::dynamic_pointer_cast<Directory::Organization>(manager->GetObject(Organization::StaticType(), int(org)));
    if (!organization)
        return;
    FilialRecord* record = organization->FindRecord(id);
    if (!record)
        return;
    EnsureCard(*record);
    // Both members are set only after each step has succeeded, so every early return above leaves
    // the placeholder and the empty organisation together.
    organization_ = organization;
    record_ = record;
}

QString OrganizationFilial::Kind() const
{
    return QCoreApplication::translate("QObject", "filial");
}

QString OrganizationFilial::Caption() const
{
    return organization_ ? organization_->Caption() : QString();
}

QString OrganizationFilial::Title() const
{
    if (!organization_)
        return QString();
    EnsureCard(*record_);
    return record_->title;
}

QString OrganizationFilial::Description() const
{
    EnsureCard(*record_);
    return record_->address;
}

bool OrganizationFilial::IsNotReal() const
{
    EnsureCard(*record_);
    return !record_->realFilial;
}

bool OrganizationFilial::HasPosition() const
{
    EnsureCard(*record_);
    return record_->hasPosition;
}

QString OrganizationFilial::Office() const
{
    EnsureCard(*record_);
    return record_->office;
}

QList<std::uint32_t> OrganizationFilial::AddressRecords() const
{
    EnsureCard(*record_);
    return record_->addressRecords;
}

// Gives the branch's own comment only. AdvertisingText adds those of the organisation and of the
// always-shown branches.
QString OrganizationFilial::AdComment() const
{
    EnsureCard(*record_);
    return record_->comment;
}

QString OrganizationFilial::AdCommentWarning() const
{
    EnsureCard(*record_);
    return record_->commentWarning;
}

int OrganizationFilial::WorkTimeId() const
{
    EnsureCard(*record_);
    return record_->workTimeId;
}

QString OrganizationFilial::WorkTimeComment() const
{
    EnsureCard(*record_);
    return record_->workTimeComment;
}

// Builds the area of the branch on first need and keeps it in this object, not in the shared
// record. Without a map point the pointer stays null, so callers must be ready for that.
boost::shared_ptr<System::ISpatialObject> OrganizationFilial::SpatialObject() const
{
    EnsureCard(*record_);
    EnsureLazy(positionFlag_, PartMutex(FilPosition), [this] {
        if (!record_->hasPosition)
            return;
        const int64_t x = record_->x, y = record_->y;
        // The area is a square reaching 5000 units each way from the point: x = 100000 gives 95000
        // to 105000. The sums are done in 64 bits and cut to 32 bits only afterwards, so they
        // can't overflow.
        position_.reset(new System::SpatialObject(
            System::SpatialRect(Clamped(x - 5000), Clamped(y - 5000), Clamped(x + 5000), Clamped(y + 5000))));
    });
    return position_;
}

void OrganizationFilial::Activate()
{
    System::ReportActiveObjectActivation(this);
    if (DirectoryManagerPtr manager = GetDirectoryManager())
        manager->OpenFilial(record_->id);
}

void OrganizationFilial::ShowOnMap()
{
    if (!organization_ || !HasPosition())
        return;
    boost::shared_ptr<MapElementOrganization> element =
        System::NVComponentBase::Resolve<MapElementOrganization>();
    if (!element)
        return;
    // One marker with one branch is handed over, so the index passed to ShowFilial below is 0, the
    // first and only object.
    OrganizationMarker marker;
    marker.ids.append(record_->id);
    marker.position = SpatialObject();
    element->SetOrganization(marker);
    element->ShowFilial(0);
}

// Works on the record and not on a branch object, so branch objects that share a record also share
// what was loaded. The other branch loaders call it first, as they rely on the card or its work
// time id.
void OrganizationFilial::EnsureCard(FilialRecord& record)
{
    EnsureLazy(record.card, PartMutex(FilCard), [&record] {
        if (record.id <= 0 || record.position < 0)
            return;
        // Set before the row is looked up, so that a branch without a card row ends up with 0,
        // which EnsureFilialSchedule takes as having no schedule.
        record.workTimeId = 0;
        Core::QueryCachePtr cache = RequireQueryCache();
        TarnData::tbl_fil::i_query_cardscan* card = cache->GetQuery<Core::QuerySlot::FilCardscan>();
        if (!card->select(std::uint32_t(record.id)))
            return;
        record.title = WideText(card->title());
        const auto& addresses = card->addresses();
        // The address list is formatted as tagged text, and the tags are then removed because
        // Description returns plain text.
        record.address = WideText(TaggedTextToPlainText(FormatAddressList(addresses, u"/", nullptr)));
        record.addressRecords.clear();
        // Entries without an address record carry 0 and are left out, so each number in the list
        // can be compared with a real record.
        for (const auto& entry : addresses)
            if (entry.address_record != 0)
                record.addressRecords.append(entry.address_record);
        record.office = WideText(card->office());
        record.realFilial = card->real_fil();
        record.hasPosition = card->has_map_point();
        // The coordinates are written only when the branch has a point; check hasPosition before
        // using x or y.
        if (record.hasPosition) {
            record.x = card->map_x();
            record.y = card->map_y();
        }
        const std::u16string comment = card->ad_comment();
        if (!comment.empty()) {
            record.comment = WideText(MarkupToPlainText(comment));
            record.commentWarning = DirectoryManager::WarningText(int(card->ad_comment_warning()));
        }
        // The unsigned id is capped before the conversion, so a large value can't turn negative:
        // 3000000000 becomes 2147483647.
        record.workTimeId = int(std::min<std::uint32_t>(card->wrk_time(), INT32_MAX));
        record.workTimeComment = WideText(card->wrk_time_comment());
    });
}

void OrganizationFilial::EnsureFilialDiscounts(FilialRecord& record)
{
    EnsureCard(record);
    EnsureLazy(record.discounts, PartMutex(FilDiscounts), [&record] {
        if (record.id <= 0)
            return;
        Core::QueryCachePtr cache = RequireQueryCache();
        TarnData::index_cursor* cursor = cache->GetIndexCursor<TarnData::idx_fil_to_discounts>();
        if (!cursor || !cursor->seek(std::uint32_t(record.id)))
            return;
        auto* query = cache->GetAnyQuery<TarnData::tbl_ad_discounts, TarnData::tbl_ad_discounts::i_query>(
            [](TarnData::tbl_ad_discounts& table) {
                TarnData::tbl_ad_discounts::i_query* q = nullptr;
                TarnData::tbl_ad_discounts::create_query(table, &q);
                return q;
            });
        if (!query)
            return;
        // The discount ids are collected first, so the walk over the index is finished before the
        // discount table is searched.
        std::vector<std::uint32_t> ids;
        do {
            ids.push_back(cursor->value());
        } while (cursor->next());
        std::map<int, FilialDiscount> map;
        for (std::uint32_t id : ids) {
            // An id of zero, an id too large for int or one without a row is skipped, and the
            // remaining discounts are still loaded.
            if (id == 0 || id > std::uint32_t(INT32_MAX) || !query->seek(id))
                continue;
            FilialDiscount d;
            d.id = int(id);
            d.header = WideText(query->header());
            d.description = WideText(query->description());
            d.conditions = WideText(query->conditions());
            d.promocode = WideText(query->promocode());
            d.couponLink = WideText(query->web_coupon_href());
            d.couponLinkText = WideText(query->web_coupon_alias());
            d.beginTime = int(query->begin_time());
            d.endTime = int(query->end_time());
            d.warning = DirectoryManager::WarningText(int(query->warning()));
            // The map is keyed by discount id, so an id listed twice leaves one entry, and the
            // discounts come out in ascending order of id.
            map[d.id] = d;
        }
        record.discountMap = map;
    });
}

void OrganizationFilial::EnsureFilialSchedule(FilialRecord& record)
{
    EnsureCard(record);
    EnsureLazy(record.schedule, PartMutex(FilSchedule), [&record] {
        // Needs the work time id from the card. Zero or below means there is no schedule to fetch,
        // and workSchedule keeps its initial value.
        if (record.workTimeId <= 0)
            return;
        record.workSchedule = WorkScheduleCache::Instance().Schedule(record.workTimeId);
    });
}

// Loads only the rubrics linked to this branch; Rubrics adds those of the organisation and of the
// always-shown branches.
void OrganizationFilial::EnsureRubrics(FilialRecord& record)
{
    EnsureCard(record);
    EnsureLazy(record.rubrics, PartMutex(FilRubrics), [&record] {
        if (record.id <= 0)
            return;
        Core::QueryCachePtr cache = RequireQueryCache();
        TarnData::itf_rub::i_query_rub* query = RubricQuery<Core::QuerySlot::FilRub>(*cache);
        if (!query || !query->first(std::uint32_t(record.id)))
            return;
        DirectoryManagerPtr manager = RequireDirectoryManager();
        QList<System::IActiveObjectPtr> list;
        do {
            const std::uint32_t rubric = query->rub();
            if (rubric == 0 || rubric > std::uint32_t(INT32_MAX))
                continue;
            if (System::IActiveObjectPtr object = manager->GetObject(OrgRubric3Type(), int(rubric)))
                list.append(object);
        } while (query->next());
        record.rubricList = list;
    });
}

void OrganizationFilial::EnsurePayments(FilialRecord& record)
{
    EnsureCard(record);
    EnsureLazy(record.payments, PartMutex(FilPayments), [&record] {
        if (record.id <= 0)
            return;
        Core::QueryCachePtr cache = RequireQueryCache();
        TarnData::tbl_fil_payment::i_query_cardscan* query = cache->GetQuery<Core::QuerySlot::FilPayment>();
        TarnData::tbl_payment_type::i_query_payment_type* types = cache->GetQuery<Core::QuerySlot::PaymentType>();
        if (!query || !types || !query->first(std::uint32_t(record.id)))
            return;
        QList<FilialPayment> list;
        do {
            const std::uint32_t type = query->payment();
            // The payment row holds only the type number and the name comes from a second table,
            // so a type that has no row there is left out.
            if (type == 0 || type > std::uint32_t(INT32_MAX) || !types->seek(type))
                continue;
            list.append(FilialPayment{int(type), WideText(types->name())});
        } while (query->next());
        record.paymentList = list;
    });
}

// Reads the contacts in row order and gathers them under their group captions. The list is built
// locally and stored as a whole at the end, also when it is empty.
void OrganizationFilial::EnsureContacts(FilialRecord& record)
{
    EnsureCard(record);
    EnsureLazy(record.contacts, PartMutex(FilContacts), [&record] {
        if (record.id <= 0)
            return;
        Core::QueryCachePtr cache = RequireQueryCache();
        TarnData::tbl_fil_contact::i_query_cardscan* query = cache->GetQuery<Core::QuerySlot::FilContact>();
        TarnData::tbl_phone_format::i_query_phone_format* formats = cache->GetQuery<Core::QuerySlot::PhoneFormat>();
        QList<FilialContactGroup> groups;
        if (query->first(std::uint32_t(record.id))) {
            do {
                FilialContact contact;
                const std::uint32_t type = query->type();
                // Codes from 128 up become 0, which matches no case below. Such a contact, like
                // one of another unlisted kind, is still added, but only its comment is filled.
                contact.kind = type < 128 ? char(type) : 0;
                switch (contact.kind) {
                case 'p':
                case 'f': {
                    const std::u16string phone = query->phone();
                    const std::u16string format = formats ? formats->format(query->ph_format()) : std::u16string();
                    // A phone number without a format is shown as stored. The extension goes into
                    // the second field and is not joined to the number.
                    contact.value = WideText(format.empty() ? phone : TarnData::format_phone_number(phone, format));
                    contact.second = WideText(query->ph_ext());
                    break;
                }
                case 'i':
                case 'j':
                case 's':
                    contact.value = WideText(query->eaddr());
                    break;
                case 'm':
                case 'w':
                    contact.value = WideText(query->eaddr());
                    contact.second = WideText(query->eaddr_name());
                    break;
                default:
                    break;
                }
                contact.comment = WideText(query->comment());
                const QString caption = WideText(query->grpname());
                // Only neighbouring rows with the same caption share a group. Captions A, A, B, A
                // give three groups: A with two contacts, B with one and A with one. The first row
                // opens a group even if its caption is empty.
                if (groups.isEmpty() || groups.last().caption != caption)
                    groups.append(FilialContactGroup{caption, {}});
                groups.last().contacts.append(contact);
            } while (query->next());
        }
        record.contactGroups = groups;
    });
}

QList<System::IActiveObjectPtr> OrganizationFilial::OwnRubrics() const
{
    EnsureRubrics(*record_);
    return record_->rubricList;
}

// Merges the organisation's rubrics with the branch's own and, for a real branch, with those of
// the always-shown branches. This branch may be among the latter, which does no harm because
// repeats are removed at the end.
QList<System::IActiveObjectPtr> OrganizationFilial::Rubrics() const
{
    if (!organization_)
        return QList<System::IActiveObjectPtr>();
    QList<System::IActiveObjectPtr> all = organization_->Rubrics();
    EnsureCard(*record_);
    if (record_->realFilial)
        for (const OrganizationFilialPtr& other : organization_->AlwaysShownFilials())
            all += other->OwnRubrics();
    all += OwnRubrics();
    // Sorting by id brings equal rubrics together, so comparing with the last kept one is enough
    // to drop repeats: 5, 3, 5, 9, 3 becomes 3, 3, 5, 5, 9 and then 3, 5, 9. As the sort is
    // stable, the organisation's object is kept when several have the same id.
    std::stable_sort(all.begin(), all.end(), [](const System::IActiveObjectPtr& a, const System::IActiveObjectPtr& b) {
        return a->Id() < b->Id();
    });
    QList<System::IActiveObjectPtr> unique;
    for (const System::IActiveObjectPtr& r : all)
        if (unique.isEmpty() || unique.last()->Id() != r->Id())
            unique.append(r);
    return unique;
}

QList<FilialContactGroup> OrganizationFilial::Contacts() const
{
    EnsureContacts(*record_);
    return record_->contactGroups;
}

QStringList OrganizationFilial::PaymentNames() const
{
    EnsurePayments(*record_);
    QStringList names;
    for (const FilialPayment& p : record_->paymentList)
        names.append(p.name);
    return names;
}

WorkSchedulePtr OrganizationFilial::Schedule() const
{
    EnsureFilialSchedule(*record_);
    return record_->workSchedule;
}

std::map<int, FilialDiscount> OrganizationFilial::Discounts() const
{
    EnsureFilialDiscounts(*record_);
    return record_->discountMap;
}

// Looks for a comment on the organisation, then on this branch and, for a real branch, on the
// other always-shown ones. It reads their comments directly and does not ask them the same
// question, so two such branches can't call each other without end.
bool OrganizationFilial::HasAdvertisingInfo() const
{
    if (!organization_)
        return false;
    if (organization_->HasAdComment() || !AdComment().isEmpty())
        return true;
    // The card is loaded by this point, because the test above could only fall through after
    // calling AdComment.
    if (!record_->realFilial)
        return false;
    for (const OrganizationFilialPtr& other : organization_->AlwaysShownFilials())
        if (other->Id() != Id() && !other->AdComment().isEmpty())
            return true;
    return false;
}

// Builds the texts or the warnings, one part per line: organisation, other always-shown branches,
// then this branch. The conditions don't depend on the flag, so both results have the same number
// of parts in the same order. A new condition must keep to this.
QString OrganizationFilial::Joined(bool warnings) const
{
    if (!organization_)
        return QString();
    QStringList parts;
    if (organization_->HasAdComment())
        parts.append(warnings ? organization_->AdCommentWarning() : organization_->AdComment());
    EnsureCard(*record_);
    if (record_->realFilial)
        for (const OrganizationFilialPtr& other : organization_->AlwaysShownFilials())
            if (other->Id() != Id() && other->HasAdvertisingInfo())
                parts.append(warnings ? other->AdCommentWarning() : other->AdComment());
    // The branch's own part is added even when it is empty, in both the texts and the warnings.
    parts.append(warnings ? AdCommentWarning() : AdComment());
    return parts.join(QLatin1Char('\n'));
}

QString OrganizationFilial::AdvertisingText() const
{
    return Joined(false);
}

QString OrganizationFilial::AdvertisingWarning() const
{
    return Joined(true);
}

// Makes a plain text for sending: the name, the address, then each group caption and contact value
// on its own line, ended by CR LF as in mail. Phone and fax numbers are turned into their dialable
// form, and empty captions add no line.
QString OrganizationFilial::SendText() const
{
    QString text = Caption() + QStringLiteral("\r\n") + Description();
    for (const FilialContactGroup& group : Contacts()) {
        if (!group.caption.isEmpty())
            text += QStringLiteral("\r\n") + group.caption;
        for (const FilialContact& c : group.contacts)
            text += QStringLiteral("\r\n") + (c.kind == 'p' || c.kind == 'f' ? MakeDialablePhone(c.value) : c.value);
    }
    return text;
}

// A branch object without an organisation answers 0 here, as it does for the advertising level
// below.
int OrganizationFilial::OrganizationFilialCount(bool preferCounted) const
{
    return organization_ ? organization_->FilialCount(preferCounted) : 0;
}

int OrganizationFilial::OrganizationAdLevel() const
{
    return organization_ ? organization_->AdLevel() : 0;
}

void OrganizationFilial::OpenOrganizationFilialList() const
{
    if (organization_)
        organization_->OpenFilialList();
}

// Gives a null pointer when the created object is not an OrganizationFilial. An object for an
// unknown id may still come back without a record, so a non-null result does not prove that the
// branch exists.
OrganizationFilialPtr GetOrganizationFilial(int id)
{
    return boost::dynamic_pointer_cast<OrganizationFilial>(
        System::CreateActiveObject(OrganizationFilial::StaticType(), id));
}

} // namespace Directory
