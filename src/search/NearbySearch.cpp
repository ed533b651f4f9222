/*
 * Finds the branches around a map object and orders them by distance. FindNearbyBranches holds one
 * process-wide lock while it gets candidates from a proximity filter, sets the reference point and
 * opens the branch card query. NearestBranches then reads each candidate's point through a
 * callback and keeps the closest ones.
 */
#include "search/NearbySearch.h"

#include "System/ComponentBase.h"
#include "System/NearbyInterfaces.h"
#include "core/QueryCache.h"
#include "database/tbl_fil.h"

#include <QMutexLocker>

#include <algorithm>
#include <exception>
#include <vector>

namespace Search {

QMutex& NearbySearchMutex()
{
    static QMutex mutex;
    return mutex;
}

unsigned __int128 DistanceSquared(const System::SpatialPoint& a, const System::SpatialPoint& b)
{
    // Widened before subtracting, since the difference of two 32-bit values may need 33 bits. Each
    // square still fits 64 bits, but their sum may not.
    const int64_t dx = int64_t(a.x) - int64_t(b.x);
    const int64_t dy = int64_t(a.y) - int64_t(b.y);
    const uint64_t ax = uint64_t(dx < 0 ? -dx : dx);
    const uint64_t ay = uint64_t(dy < 0 ? -dy : dy);
    return (unsigned __int128)(ax) * ax + (unsigned __int128)(ay) * ay;
}

bool NearestBranches(const QList<int>& candidates, const System::SpatialPoint& centre, int limit,
                     const std::function<bool(int, System::SpatialPoint&)>& pointOf,
                     const System::JobCancelFlag& cancel, QList<int>& out)
{
    out.clear();
    // The order field is the place in the candidate list; it settles equal distances, because
    // partial_sort is not stable.
    struct Entry {
        unsigned __int128 distance;
        int order;
        int id;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(candidates.size()));
    int order = 0;
    for (int id : candidates) {
        if (cancel.load(std::memory_order_acquire))
            return false;
        System::SpatialPoint p;
        if (pointOf(id, p))
            entries.push_back({DistanceSquared(centre, p), order, id});
        ++order;
    }
    // A negative limit counts as 0, and keep never exceeds the number of entries, so begin() +
    // keep stays in range.
    const size_t keep = std::min(entries.size(), size_t(std::max(0, limit)));
    std::partial_sort(entries.begin(), entries.begin() + keep, entries.end(), [](const Entry& a, const Entry& b) {
        return a.distance != b.distance ? a.distance < b.distance : a.order < b.order;
    });
    // The last look at the flag comes before out is filled, so a false answer leaves it empty.
    if (cancel.load(std::memory_order_acquire))
        return false;
    out.reserve(int(keep));
    for (size_t i = 0; i < keep; ++i)
        out.append(entries[i].id);
    return true;
}

bool FindNearbyBranches(const System::IActiveObjectPtr& centre, const System::JobCancelFlag& cancel, QList<int>& out)
{
    QMutexLocker lock(&NearbySearchMutex());
    out.clear();
    // The flag may have been set while this thread waited for the lock.
    if (cancel.load())
        return false;
    auto factory = System::NVComponentBase::Resolve<Cartography::IProximityFilterFactory>();
    if (!factory || !centre)
        return true;
    Cartography::IProximityFilterPtr filter = factory->CreateFilter(centre, kNearbySearchRadius);
    if (!filter)
        return true;
    if (cancel.load())
        return false;
    const QList<int> candidates = filter->Candidates(System::ClassRegistry::GetClassId("inf:fil"), 1);
    if (cancel.load())
        return false;
    // Done even when there are no candidates. A search cancelled before this point leaves the old
    // reference point in place.
    if (auto point = System::NVComponentBase::Resolve<Cartography::IReferencePoint>())
        point->SetPoint(centre, 0, 1);
    if (candidates.isEmpty())
        return true;
    auto spatial = centre->SpatialObject();
    if (!spatial)
        return true;
    const System::SpatialPoint c = spatial->GetCenter();
    Core::QueryCachePtr cache = Core::GetQueryCache();
    TarnData::tbl_fil::i_query_cardscan* card = nullptr;
    try {
        card = cache ? cache->GetQuery<Core::QuerySlot::FilCardscan>() : nullptr;
    } catch (const std::exception&) {
        card = nullptr;
    }
    if (!card)
        return true;
    return NearestBranches(candidates, c, kNearbySearchLimit,
                           [card](int id, System::SpatialPoint& p) {
                               // The checks run in this order because select moves the card to the
                               // row that has_map_point, map_x and map_y then read.
                               if (id <= 0 || !card->select(uint32_t(id)) || !card->has_map_point())
                                   return false;
                               p = System::SpatialPoint(card->map_x(), card->map_y());
                               return true;
                           },
                           cancel, out);
}

} // namespace Search
