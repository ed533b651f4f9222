/*
 * Turns raw hits into the final results of a request. RegroupResults lists the first hits singly,
 * sorts the rest into buckets by object factory and lets each factory build groups.
 * MergeGroupsByType joins groups of one type and decides for all of them together: either they
 * become group results, or they are handed back and their members are listed singly. The sort
 * functions share one order, relevance first and then the rank of the class. The top hits are
 * taken by position, so the raw hits must arrive best first.
 */
#include "search/Regroup.h"

#include "System/ActiveObjectFactory.h"
#include "System/Logger.h"

#include <QCoreApplication>

#include <algorithm>
#include <unordered_map>

namespace Search {

namespace {

const char* const kRegroupContext = "SearchJob_Regoup";
// Larger than each rank in the table, so unranked classes come last among equals.
constexpr int kUnknownRank = 100000;

typedef boost::shared_ptr<System::IActiveObjectComplexGroup> GroupPtr;

} // namespace

const std::map<System::ActiveObjectType, int>& TypeRanks()
{
    // Built on the first call, since class ids are only known from the registry at run time. The
    // group classes rank from 100 to 500, ahead of single objects, which start at 1000.
    static const std::map<System::ActiveObjectType, int> ranks = [] {
        static const std::pair<const char*, int> table[] = {
            {"RubricsObjectsGroup", 100}, {"DirectoryObjectsGroup", 200}, {"AddressObjectsGroup", 300},
            {"PublicTransportObjectsGroup", 400}, {"UntypedObjectsGroup", 500}, {"inf:rub1", 1000},
            {"inf:rub2", 1100}, {"inf:rub3", 1200}, {"inf:org", 1300}, {"inf:fil", 1400}, {"inf:city", 1500},
            {"inf:district", 1600}, {"inf:larial", 1700}, {"inf:road_name", 1800}, {"inf:street", 1900},
            {"inf:address_elem", 2000}, {"inf:tr_route", 2100}, {"inf:station_name", 2200},
        };
        std::map<System::ActiveObjectType, int> m;
        for (const auto& entry : table)
            m[System::ClassRegistry::GetClassId(entry.first)] = entry.second;
        return m;
    }();
    return ranks;
}

int TypeRank(System::ActiveObjectType type)
{
    const auto& ranks = TypeRanks();
    auto it = ranks.find(type);
    return it == ranks.end() ? kUnknownRank : it->second;
}

int ResultRank(SearchResult& result)
{
    // The object the result stands for; the result itself when it cannot be
    // made, whose class is not ranked.
    System::IActiveObject* real = result.Target();
    return real ? TypeRank(real->Type()) : kUnknownRank;
}

// Relevance 250 with rank 1400 comes before relevance 100 with rank 1300; at equal relevance rank
// 1300 comes before 1400.
bool CompareRanked(uint32_t relevanceA, int rankA, uint32_t relevanceB, int rankB)
{
    if (relevanceA != relevanceB)
        return relevanceA > relevanceB;
    return rankA < rankB;
}

void SortResults(QVector<SearchResultPtr>& results)
{
    // Holds the sort keys beside the result, so that a comparison never has to ask for the target
    // object. A null result gets relevance 0 and the unknown rank.
    struct Entry {
        uint32_t relevance;
        int rank;
        SearchResultPtr result;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(results.size()));
    for (const SearchResultPtr& r : results)
        entries.push_back({r ? r->Relevance() : 0u, r ? ResultRank(*r) : kUnknownRank, r});
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return CompareRanked(a.relevance, a.rank, b.relevance, b.rank);
    });
    // The entries hold their own shared pointers, so overwriting a slot cannot destroy a result
    // that is still to be placed.
    for (int i = 0; i < results.size(); ++i)
        results[i] = entries[size_t(i)].result;
}

// Finds both ranks anew on each call; SortGroupMembers below gives the same order from keys
// prepared in advance.
bool CompareGroupMembers(const System::IActiveObjectPtr& a, const System::IActiveObjectPtr& b)
{
    auto ra = boost::dynamic_pointer_cast<SearchResult>(a);
    auto rb = boost::dynamic_pointer_cast<SearchResult>(b);
    if (!ra || !rb)
        return false;
    return CompareRanked(ra->Relevance(), ResultRank(*ra), rb->Relevance(), ResultRank(*rb));
}

namespace {

// Sorts a group's members into the result order with ranks found once
// before the sort, so that the comparison itself makes no objects.
void SortGroupMembers(System::IActiveObjectComplexGroup& group)
{
    // Keyed by object address, which holds for the length of the sort because the group owns its
    // members. Members that are not search results get no key.
    std::unordered_map<const System::IActiveObject*, std::pair<uint32_t, int>> keys;
    for (const System::IActiveObjectPtr& member : group.Objects())
        if (auto r = boost::dynamic_pointer_cast<SearchResult>(member))
            keys[member.get()] = {r->Relevance(), ResultRank(*r)};
    group.Sort([&keys](const System::IActiveObjectPtr& a, const System::IActiveObjectPtr& b) {
        auto ka = keys.find(a.get());
        auto kb = keys.find(b.get());
        if (ka == keys.end() || kb == keys.end())
            return false;
        return CompareRanked(ka->second.first, ka->second.second, kb->second.first, kb->second.second);
    });
}

SearchResultPtr ResultForHit(const SearchRequest& request, const UniSearch::Structural::SearchResult& hit)
{
    SearchResultPtr result(
        new SearchResult(request.text, TableClassId(hit.table), System::ActiveObjectId(hit.row), hit));
    // The hit refers to its table by pointer, so the result is also given the request's tables.
    result->KeepTables(request.tables);
    return result;
}

} // namespace

QList<GroupPtr> MergeGroupsByType(SearchRequest& request, const QList<GroupPtr>& groups)
{
    const UniSearch::Structural::SearchResult raw = MakeRawRecord(request.properties.showGroupsFirst ? 250 : 0);
    // The first group of a type is kept and itself takes in the members of later ones. The map
    // also fixes the output order: ascending type id.
    std::map<System::ActiveObjectType, GroupPtr> merged;
    for (const GroupPtr& group : groups) {
        if (!group)
            continue;
        auto it = merged.find(group->Type());
        if (it == merged.end()) {
            merged[group->Type()] = group;
            continue;
        }
        for (const System::IActiveObjectPtr& member : group->Objects())
            it->second->AddObject(member);
    }
    const int limit = request.properties.minimalGroupSize;
    bool oneByOne;
    if (merged.size() == 1) {
        // A lone group may be twice as large before it is kept. With a minimal size of 5, 10
        // members are still listed singly and 11 form a group.
        oneByOne = merged.begin()->second->Count() <= 2 * limit;
    } else {
        // With several types, one group above the limit keeps all of them as groups: sizes 2 and 6
        // at a limit of 5 give two groups. With no groups at all the answer is empty and grouped
        // is false.
        oneByOne = true;
        for (const auto& entry : merged)
            if (entry.second->Count() > limit)
                oneByOne = false;
    }
    request.grouped = !oneByOne;
    QList<GroupPtr> answer;
    for (const auto& entry : merged) {
        if (oneByOne) {
            answer.append(entry.second);
        } else {
            // Only groups that are shown as such get sorted; those handed back keep their member
            // order.
            SortGroupMembers(*entry.second);
            request.results.append(SearchResultPtr(new SearchResult(request.text, entry.second, raw)));
        }
    }
    return answer;
}

void RegroupResults(SearchRequest& request)
{
    request.grouped = false;
    // Stands in for a missing hit list, so the code below needs no null checks.
    const RawHits empty;
    const RawHits& hits = request.rawHits ? *request.rawHits : empty;
    // A negative setting counts as 0, which sends all hits to grouping. With 30 hits and a top
    // size of 10, hits 0 to 9 are listed singly and 10 to 29 are grouped.
    const size_t top = size_t(std::max(0, request.properties.topRelevantSize));
    request.results.reserve(int(std::min(hits.size(), top)));
    for (size_t i = 0; i < hits.size() && i < top; ++i)
        request.results.append(ResultForHit(request, hits[i]));
    if (hits.size() <= top)
        return;

    // Factories in the order they were first met; classes of one factory share its lists.
    struct Bucket {
        System::IActiveObjectFactoryPtr factory;
        QList<System::IActiveObjectPtr> results;
        std::vector<size_t> indexes;
    };
    std::vector<Bucket> buckets;
    // Remembers the bucket of each class, so the factory is looked up once per class rather than
    // once per hit.
    std::map<System::ActiveObjectType, size_t> bucketOfClass;
    std::unordered_map<const System::IActiveObject*, size_t> rawIndexOf;
    for (size_t i = top; i < hits.size(); ++i) {
        const System::ActiveObjectType type = TableClassId(hits[i].table);
        auto it = bucketOfClass.find(type);
        if (it == bucketOfClass.end()) {
            System::IActiveObjectFactoryPtr factory = System::GetActiveObjectFactory(type);
            size_t b = buckets.size();
            // Another class may already have brought in the same factory. Classes without a
            // factory meet in one bucket too, as their null pointers compare equal.
            for (size_t k = 0; k < buckets.size(); ++k)
                if (buckets[k].factory == factory) {
                    b = k;
                    break;
                }
            if (b == buckets.size())
                buckets.push_back(Bucket{factory, {}, {}});
            it = bucketOfClass.emplace(type, b).first;
        }
        SearchResultPtr result = ResultForHit(request, hits[i]);
        buckets[it->second].results.append(result);
        buckets[it->second].indexes.push_back(i);
        // Leads from a group member back to its raw hit. The address stays unique because the
        // buckets keep the results alive until the function returns.
        rawIndexOf[result.get()] = i;
    }

    // Collects the hits whose factory is missing, throws or returns nothing.
    boost::shared_ptr<System::UntypedObjectsGroup> untyped(new System::UntypedObjectsGroup());
    QList<GroupPtr> groups;
    const QString groupName =
        QCoreApplication::translate("QObject", "Search by \"%1\"", "SearchJob_Regoup").arg(request.text);
    for (Bucket& bucket : buckets) {
        if (!bucket.factory) {
            NVLOG(System::LogError, kRegroupContext, QStringLiteral("Can't regroup objects:"));
            for (const System::IActiveObjectPtr& r : bucket.results) {
                auto result = boost::static_pointer_cast<SearchResult>(r);
                NVLOG(System::LogError, kRegroupContext,
                      QStringLiteral("    typename=\"%1\" object_id=%2")
                          .arg(QString::fromStdString(System::ClassRegistry::GetClassName(result->ClassId())))
                          .arg(result->ObjectId()));
                untyped->AddObject(r);
            }
            continue;
        }
        QList<System::IActiveObjectPtr> made;
        try {
            made = bucket.factory->Group(bucket.results);
        } catch (const std::exception& e) {
            NVLOG(System::LogError, kRegroupContext, QString::fromUtf8(e.what()));
            // A factory that throws is treated like one that made no groups.
            made.clear();
        }
        if (made.isEmpty()) {
            for (const System::IActiveObjectPtr& r : bucket.results)
                untyped->AddObject(r);
            continue;
        }
        for (const System::IActiveObjectPtr& object : made) {
            // Objects that are not complex groups are passed over.
            GroupPtr group = boost::dynamic_pointer_cast<System::IActiveObjectComplexGroup>(object);
            if (!group)
                continue;
            group->SetSubject(groupName);
            groups.append(group);
        }
    }
    // An empty group would count as a further type in MergeGroupsByType, and a lone real group
    // would then lose its doubled limit.
    if (untyped->Count() > 0)
        groups.append(untyped);

    // The answer is empty when groups were kept, so the loop below adds something only in the
    // one-by-one case.
    const QList<GroupPtr> listed = MergeGroupsByType(request, groups);
    for (const GroupPtr& group : listed)
        for (const System::IActiveObjectPtr& member : group->Objects()) {
            // Members that did not come from this call's hits have no index and are left out. The
            // others get a fresh result made from their raw hit.
            auto it = rawIndexOf.find(member.get());
            if (it != rawIndexOf.end())
                request.results.append(ResultForHit(request, hits[it->second]));
        }
}

} // namespace Search
