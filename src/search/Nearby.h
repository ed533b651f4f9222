#pragma once
// Restricts the hits of a text search to the surroundings of the reference
// point the user has set: branches and stations near it, organisations and
// third-level rubrics turned into their nearby branches; the rest dropped.
#include "search/SearchJob.h"

#include <map>
#include <utility>
#include <vector>

namespace Search {

// Class id -> (object id, raw hit index) pairs.
typedef std::map<int, std::vector<std::pair<int, uint32_t>>> HitsByClass;

// Smallest and largest radius of the restriction, in map units.
constexpr int kNearbyMinRadius = 500 * 100;
constexpr int kNearbyMaxRadius = 5000 * 100;

void RestrictToReferencePoint(SearchRequest& request);
void ExpandRubricsToOrganizations(HitsByClass& hits);
bool ExpandOrganizationsToFilials(HitsByClass& hits);

// The table that stands for the branch table in rewritten hits ("inf:fil").
const UniSearch::Dictionary::Table* FilialTable();

} // namespace Search
