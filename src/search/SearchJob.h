#pragma once
// One search in the background: the request that goes into a job and comes
// out filled, and the two job functions (a text search, and the load of a
// given list of objects).
#include "System/ASyncId.h"
#include "System/ThreadJob/JobImplQt.h"
#include "search/SearchResult.h"

#include <QList>
#include <QString>
#include <QVector>
#include <boost/shared_ptr.hpp>

#include <vector>

namespace Search {

typedef std::vector<UniSearch::Structural::SearchResult> RawHits;

struct SearchRequest : UniSearch::Structural::ISearchProgress {
    QString text;
    SearchProperties properties;
    bool succeeded = false;
    boost::shared_ptr<RawHits> rawHits;
    // What the raw hits' tables belong to (the search data they were found
    // in): kept with the hits and with each result made from them, since the
    // search engine lets it go when the city closes.
    boost::shared_ptr<const void> tables;
    QVector<SearchResultPtr> results;
    bool grouped = false;
    const System::JobCancelFlag* cancelled = nullptr;

    // False once the job is cancelled (or outside a run).
    bool Continue() override;
    bool IsCancelled() const { return !cancelled || cancelled->load(std::memory_order_acquire); }
};

// Highest relevance first.
bool CompareRawHits(const UniSearch::Structural::SearchResult& a, const UniSearch::Structural::SearchResult& b);

// The text search: engine, nearby restriction, regrouping, ordering.
bool RunSearchRequest(int jobId, const System::JobCancelFlag& cancel, const QString& text,
                      const SearchProperties& properties, SearchRequest& request);
// The given objects as results of relevance 250, in list order.
bool RunIdListRequest(int jobId, const System::JobCancelFlag& cancel, const QString& text,
                      const boost::shared_ptr<QList<System::ASyncId>>& ids, SearchRequest& request);

} // namespace Search
