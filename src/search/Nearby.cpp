/*
 * Narrows the raw hits of a request to the surroundings of the reference point. The hits are
 * sorted by class into pairs of object id and raw hit index; rubrics become organisations, the
 * filter runs, organisations become branches, and the filter runs again. The index stays with a
 * pair through each step, so the rebuilt list can copy the record a pair came from. Without a
 * reference point, a spatial object or a filter the request is left as it was.
 */
#include "search/Nearby.h"

#include "System/ComponentBase.h"
#include "System/NearbyInterfaces.h"
#include "core/QueryCache.h"
#include "database/tbl_indexes.h"
#include "directory/objects/Rubrics.h"

#include <algorithm>
#include <exception>

namespace Search {

namespace {

struct Classes {
    int fil = System::ClassRegistry::GetClassId("inf:fil");
    int org = System::ClassRegistry::GetClassId("inf:org");
    int station = System::ClassRegistry::GetClassId("inf:station_name");
    int railway = System::ClassRegistry::GetClassId("inf:jdstan");
    int rub3 = System::ClassRegistry::GetClassId("inf:rub3");
};

const Classes& NearbyClasses()
{
    // The class ids are looked up on the first call, and the language makes this initialisation
    // thread safe.
    static const Classes classes;
    return classes;
}

class InfFilialTable : public UniSearch::Dictionary::Table {
public:
    std::string GetName() const override { return "inf:fil"; }
    const Table* GetFirstLinkedTable() const override { return nullptr; }
    const Table* GetSecondLinkedTable() const override { return nullptr; }
};

typedef std::vector<std::pair<int, uint32_t>> Pairs;

// Orders by object id, then by raw hit index. (7,4), (7,1), (3,9) become (3,9), (7,1), (7,4), so a
// later unique by id keeps (7,1), the earliest hit.
void SortPairs(Pairs& pairs)
{
    std::sort(pairs.begin(), pairs.end());
}

} // namespace

const UniSearch::Dictionary::Table* FilialTable()
{
    // Rewritten hits keep this address, so the table has to live as long as the program.
    static const InfFilialTable table;
    return &table;
}

void ExpandRubricsToOrganizations(HitsByClass& hits)
{
    const Classes& c = NearbyClasses();
    auto rubrics = hits.find(c.rub3);
    if (rubrics == hits.end())
        return;
    if (rubrics->second.empty()) {
        hits.erase(rubrics);
        return;
    }
    SortPairs(rubrics->second);
    try {
        Core::QueryCachePtr cache = Core::GetQueryCache();
        TarnData::index_cursor* cursor = cache ? cache->GetIndexCursor<TarnData::idx_rub_to_org>() : nullptr;
        if (cursor) {
            // This may insert a new entry; std::map keeps the rubrics iterator valid when it does.
            Pairs& orgs = hits[c.org];
            orgs.reserve(orgs.size() + 128 * rubrics->second.size());
            for (const auto& rubric : rubrics->second) {
                if (rubric.first < 0 || !cursor->seek(uint32_t(rubric.first)))
                    continue;
                // A successful seek already stands on the first entry, so the value is read before
                // next is called.
                do {
                    const uint32_t org = cursor->value();
                    if (org <= uint32_t(INT32_MAX))
                        orgs.emplace_back(int(org), rubric.second);
                } while (cursor->next());
            }
            SortPairs(orgs);
            // One pair per organisation: the most relevant hit (smallest index).
            orgs.erase(std::unique(orgs.begin(), orgs.end(),
                                   [](const std::pair<int, uint32_t>& a, const std::pair<int, uint32_t>& b) {
                                       return a.first == b.first;
                                   }),
                       orgs.end());
            // An empty list must not stay behind, because the caller takes an empty map to mean
            // that nothing is left.
            if (orgs.empty())
                hits.erase(c.org);
        }
    } catch (const std::exception&) {
        // The rubric index cannot be read: the rubric hits are dropped.
    }
    hits.erase(c.rub3);
}

bool ExpandOrganizationsToFilials(HitsByClass& hits)
{
    const Classes& c = NearbyClasses();
    auto orgs = hits.find(c.org);
    if (orgs == hits.end() || orgs->second.empty())
        return false;
    SortPairs(orgs->second);
    std::vector<Directory::OrgInfo> records;
    records.reserve(orgs->second.size());
    // Record i belongs to pair i; the loop below relies on the two lists staying in step.
    for (const auto& pair : orgs->second)
        records.emplace_back(pair.first, 0, 0);
    try {
        Directory::FillOrganizationFilials(records);
    } catch (const std::exception&) {
        // With zero counts the loop below adds no branches, so a failed lookup drops the
        // organisations.
        for (auto& r : records)
            r.count = 0;
    }
    Pairs& fils = hits[c.fil];
    fils.reserve(fils.size() + 3 * records.size());
    // The branches of an organisation have consecutive ids: first branch 40 and count 3 give 40,
    // 41 and 42, each with the organisation's raw hit index.
    for (size_t i = 0; i < records.size(); ++i)
        for (int32_t k = 0; k < records[i].count && records[i].fil > 0; ++k)
            fils.emplace_back(records[i].fil + k, orgs->second[i].second);
    // Ends the life of the orgs iterator, so it has to follow the loop.
    hits.erase(c.org);
    if (fils.empty())
        hits.erase(c.fil);
    return true;
}

void RestrictToReferencePoint(SearchRequest& request)
{
    auto point = System::NVComponentBase::Resolve<Cartography::IReferencePoint>();
    if (!point || !request.rawHits)
        return;
    const int radius = point->GetRadius();
    System::IActiveObjectPtr object = point->GetObject();
    if (!object || !object->SpatialObject())
        return;
    auto factory = System::NVComponentBase::Resolve<Cartography::IProximityFilterFactory>();
    if (!factory)
        return;
    // A radius of 0 becomes 50000, and one of 900000 becomes 500000.
    const int effective = std::max(kNearbyMinRadius, std::min(radius, kNearbyMaxRadius));
    Cartography::IProximityFilterPtr filter = factory->CreateFilter(object, effective);
    if (!filter)
        return;

    const Classes& c = NearbyClasses();
    RawHits& raw = *request.rawHits;
    HitsByClass hits;
    for (size_t i = 0; i < raw.size(); ++i) {
        const int type = TableClassId(raw[i].table);
        // Hits of other classes are dropped here, as only what enters the map can reach the
        // rebuilt list.
        if (type == c.fil || type == c.org || type == c.station || type == c.railway || type == c.rub3)
            hits[type].emplace_back(int(raw[i].row), uint32_t(i));
    }
    ExpandRubricsToOrganizations(hits);
    // The filter keeps the pairs in the order of its lists: nearest first, so
    // that hits of equal relevance are listed by their distance.
    const auto nearestFirst = [&filter](const HitsByClass& byClass) {
        for (const auto& entry : byClass)
            filter->Candidates(entry.first, 1);
    };
    nearestFirst(hits);
    filter->Filter(hits);
    if (hits.empty()) {
        request.rawHits.reset(new RawHits());
        return;
    }
    if (ExpandOrganizationsToFilials(hits)) {
        // The branch list may be new or longer since the first pass, so the order is asked for
        // again before filtering.
        nearestFirst(hits);
        filter->Filter(hits);
    }

    size_t total = 0;
    for (const auto& entry : hits)
        total += entry.second.size();
    boost::shared_ptr<RawHits> rebuilt(new RawHits());
    rebuilt->reserve(total);
    for (const auto& entry : hits) {
        for (const auto& pair : entry.second) {
            if (pair.second >= raw.size())
                continue;
            // Starts from a copy of the original hit, so the fields not rewritten below are kept.
            UniSearch::Structural::SearchResult hit = raw[pair.second];
            if (entry.first == c.fil) {
                // The hit remembers what was really found, unless it already names an element. An
                // organisation hit with row 12 that leads to branch 40 gets row 40 and elementRow
                // 12.
                if (!hit.elementTable) {
                    hit.elementTable = hit.table;
                    hit.elementRow = hit.row;
                }
                hit.table = FilialTable();
                hit.row = uint32_t(pair.first);
            }
            rebuilt->push_back(hit);
        }
    }
    // A stable sort keeps the filter's order among hits that compare equal within one class.
    std::stable_sort(rebuilt->begin(), rebuilt->end(), CompareRawHits);
    // Replaced only now, because raw refers to the old list until the loop is done.
    request.rawHits = rebuilt;
}

} // namespace Search
