#pragma once
// The last stage of a text search: the best hits listed one by one, the rest
// gathered into result groups by the factories of their classes (undone
// again when the groups stay small), and the result order.
#include "System/ActiveObjectGroups.h"
#include "search/SearchJob.h"

#include <QList>
#include <map>

namespace Search {

// Class id -> rank of the kind of object; a smaller rank comes first among
// results of equal relevance.
const std::map<System::ActiveObjectType, int>& TypeRanks();
int TypeRank(System::ActiveObjectType type);

void RegroupResults(SearchRequest& request);
QList<boost::shared_ptr<System::IActiveObjectComplexGroup>> MergeGroupsByType(
    SearchRequest& request, const QList<boost::shared_ptr<System::IActiveObjectComplexGroup>>& groups);

// The rank of the object a result stands for (computed once per sort).
int ResultRank(SearchResult& result);
// Relevance first (higher first), then rank (smaller first).
bool CompareRanked(uint32_t relevanceA, int rankA, uint32_t relevanceB, int rankB);
// Sorts results into the result order; each result's rank is found once.
void SortResults(QVector<SearchResultPtr>& results);
// The order of two group members; members that are not results stay put.
bool CompareGroupMembers(const System::IActiveObjectPtr& a, const System::IActiveObjectPtr& b);

} // namespace Search
