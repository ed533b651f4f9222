/*
 * Implements the search result, an active object that stands in for the object found. Caption,
 * key, map position and the other properties are passed through from the target, which is made on
 * first use and then kept. The linked object of the raw hit is made the same way, and one mutex
 * guards both. Opening a result or showing it on the map also puts its search text into the
 * history through the search manager.
 */
#include "search/SearchResult.h"

#include "System/ActiveObjectFactory.h"
#include "directory/objects/Organization.h"
#include "System/Logger.h"
#include "search/SearchManager.h"

#include <atomic>

namespace Search {

namespace {
// Shared by all results and atomic, since results may be made on different threads; each result
// takes the next number as its id, so two results for the same object still differ.
std::atomic<int> g_serial{0};
}

System::ActiveObjectType TableClassId(const UniSearch::Dictionary::Table* table)
{
    if (!table)
        return 0;
    return System::ClassRegistry::GetClassId(table->GetName());
}

UniSearch::Structural::SearchResult MakeRawRecord(uint32_t relevance)
{
    // Just the weight is set, which Relevance() later reads back: MakeRawRecord(250) gives a
    // result of relevance 250.
    UniSearch::Structural::Span span;
    span.weight = relevance;
    UniSearch::Structural::SearchResult r;
    r.relevance = UniSearch::Structural::Relevance(span);
    return r;
}

const System::ActiveObjectType& SearchResult::StaticType()
{
    static const System::ActiveObjectType type = System::ClassRegistry::GetClassId("search_result");
    return type;
}

SearchResult::SearchResult(const QString& text, System::ActiveObjectType classId, System::ActiveObjectId objectId,
                           const UniSearch::Structural::SearchResult& raw)
    : classId_(classId), objectId_(objectId), serial_(g_serial.fetch_add(1)), text_(text), raw_(raw)
{
}

// A null object is accepted and gives class id 0 and object id 0. The target counts as made from
// the start, so GetTarget() returns the object as given and does not call the factory.
SearchResult::SearchResult(const QString& text, const System::IActiveObjectPtr& object,
                           const UniSearch::Structural::SearchResult& raw)
    : classId_(object ? object->Type() : 0),
      objectId_(object ? object->Id() : 0),
      serial_(g_serial.fetch_add(1)),
      text_(text),
      raw_(raw),
      targetMade_(true),
      target_(object)
{
}

System::IActiveObjectPtr SearchResult::GetTarget() const
{
    // Held while the target is made, so two threads cannot make it twice. The mutex is not
    // recursive: nothing called from here may ask this same result for its target or linked
    // object.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!targetMade_) {
        // Set before the attempt, so a failed creation is not repeated and later calls return null
        // at once.
        targetMade_ = true;
        try {
            target_ = System::CreateActiveObject(classId_, objectId_);
            // An organisation found by the address of one of its branches
            // stands for that branch: the row shows it and opens its card.
            if (auto organization = boost::dynamic_pointer_cast<Directory::Organization>(target_))
                if (raw_.elementTable && raw_.elementRow != 0 && raw_.elementTable->GetName() == "inf:address_elem")
                    if (Directory::OrganizationFilialPtr filial = organization->FilialAtAddress(raw_.elementRow))
                        target_ = filial;
        } catch (...) {
            target_.reset();
        }
    }
    return target_;
}

System::IActiveObjectPtr SearchResult::LinkedObject() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!linkedMade_) {
        linkedMade_ = true;
        // Row 0 means that the hit has no linked row, and the result stays null.
        if (raw_.elementTable && raw_.elementRow != 0) {
            try {
                linked_ = System::CreateActiveObject(TableClassId(raw_.elementTable),
                                                     System::ActiveObjectId(raw_.elementRow));
            } catch (...) {
                linked_.reset();
            }
        }
    }
    return linked_;
}

QString SearchResult::Kind() const
{
    auto t = GetTarget();
    return t ? t->Kind() : QString();
}

QString SearchResult::Caption() const
{
    auto t = GetTarget();
    return t ? t->Caption() : QString();
}

QStringList SearchResult::Aliases() const
{
    auto t = GetTarget();
    return t ? t->Aliases() : QStringList();
}

QString SearchResult::Description() const
{
    auto t = GetTarget();
    return t ? t->Description() : QString();
}

QString SearchResult::Key() const
{
    // Each pass-through takes its own copy of the pointer and falls back to an empty value without
    // a target.
    auto t = GetTarget();
    const QString key = t ? t->Key() : QString();
    if (key.isEmpty())
        return QString();
    QString text = text_;
    // The bar separates the parts of the key, so it must not occur in the text: "a|b" with target
    // key "k" gives "search_result|a b|k".
    text.replace(QLatin1Char('|'), QLatin1Char(' '));
    // One arg() call with all four strings fills the places in a single pass, so a "%1" typed by
    // the user stays as it is.
    return QStringLiteral("%2%1%3%1%4")
        .arg(QStringLiteral("|"), QStringLiteral("search_result"), text, key);
}

boost::shared_ptr<System::ISpatialObject> SearchResult::SpatialObject() const
{
    auto t = GetTarget();
    return t ? t->SpatialObject() : boost::shared_ptr<System::ISpatialObject>();
}

System::IActiveObject* SearchResult::Target()
{
    auto t = GetTarget();
    if (!t)
        return this;
    // Goes one step further when the target itself stands for another object, and settles for the
    // target when it names none.
    System::IActiveObject* real = t->Target();
    return real ? real : t.get();
}

void SearchResult::AddToHistory() const
{
    if (auto manager = System::NVComponentBase::Resolve<ISearchManager>())
        manager->AddToHistory(text_);
}

// Opening runs from the list's event handlers: nothing may escape it.
void SearchResult::Activate()
{
    try {
        // Comes first, so the text is remembered even if the target cannot be made or fails to
        // open.
        AddToHistory();
        System::ReportActiveObjectActivation(this);
        if (auto t = GetTarget())
            t->Activate();
    } catch (const std::exception& e) {
        NVLOG(System::LogError, "Search::SearchResult", QString::fromUtf8(e.what()));
    }
}

void SearchResult::ShowOnMap()
{
    try {
        AddToHistory();
        if (auto t = GetTarget())
            t->ShowOnMap();
    } catch (const std::exception& e) {
        NVLOG(System::LogError, "Search::SearchResult", QString::fromUtf8(e.what()));
    }
}

void RegisterSearchMetaTypes()
{
    // The static's initialiser runs on the first call, and later calls do nothing.
    static const bool done = [] {
        qRegisterMetaType<SearchResultPtr>("Search::SearchResultPtr");
        qRegisterMetaType<SearchRawResultList>("Search::SearchRawResultList");
        System::RegisterActiveObjectMetaType();
        return true;
    }();
    (void)done;
}

} // namespace Search
