/*
 * Runs a search as a background job and leaves the outcome in a SearchRequest. A text search takes
 * the engine's raw hits through ordering, nearby restriction and regrouping to sorted results; an
 * id list is turned into results directly. Both functions attach the job's cancel flag to the
 * request while they run, so that the work can be broken off between steps.
 */
#include "search/SearchJob.h"

#include "search/Nearby.h"
#include "search/Regroup.h"
#include "search/SearchEngine.h"

#include <algorithm>

namespace Search {

bool SearchRequest::Continue()
{
    return !IsCancelled();
}

bool CompareRawHits(const UniSearch::Structural::SearchResult& a, const UniSearch::Structural::SearchResult& b)
{
    return a.relevance.current.weight > b.relevance.current.weight;
}

bool RunSearchRequest(int, const System::JobCancelFlag& cancel, const QString& text,
                      const SearchProperties& properties, SearchRequest& request)
{
    request.text = text;
    request.properties = properties;
    request.succeeded = false;
    request.cancelled = &cancel;
    bool ok = false;
    do {
        if (request.IsCancelled())
            break;
        auto engine = System::NVComponentBase::Resolve<SearchEngine>();
        if (!engine)
            break;
        SearchEngine::SearchDataPtr searched;
        request.rawHits.reset(new RawHits(engine->Search(text, &request, &searched)));
        request.tables = searched;
        if (request.IsCancelled())
            break;
        // Stable, so hits of equal weight keep the engine's order: weights 100, 250, 100 become
        // 250, the first 100, the second 100.
        std::stable_sort(request.rawHits->begin(), request.rawHits->end(), CompareRawHits);
        if (request.IsCancelled())
            break;
        RestrictToReferencePoint(request);
        if (request.IsCancelled())
            break;
        RegroupResults(request);
        if (request.IsCancelled())
            break;
        SortResults(request.results);
        ok = !request.IsCancelled();
    } while (false);
    request.succeeded = ok;
    // The flag belongs to the caller; with no flag set, IsCancelled() reports true.
    request.cancelled = nullptr;
    // Returned after a cancel or without an engine too; the outcome is in succeeded.
    return true;
}

bool RunIdListRequest(int, const System::JobCancelFlag& cancel, const QString& text,
                      const boost::shared_ptr<QList<System::ASyncId>>& ids, SearchRequest& request)
{
    request.text = text;
    request.properties = SearchProperties();
    request.succeeded = false;
    request.cancelled = &cancel;
    const UniSearch::Structural::SearchResult raw = MakeRawRecord(250);
    bool complete = true;
    if (ids) {
        for (const System::ASyncId& id : *ids) {
            if (request.IsCancelled()) {
                complete = false;
                break;
            }
            // An object the id yields becomes the target at once; otherwise the ids are stored and
            // the target is made on first use.
            if (System::IActiveObjectPtr object = id.Object())
                request.results.append(SearchResultPtr(new SearchResult(text, object, raw)));
            else
                request.results.append(SearchResultPtr(new SearchResult(text, id.classId, id.objectId, raw)));
        }
    }
    // A null or empty list succeeds with nothing added; a cancel keeps the results made so far.
    request.succeeded = complete;
    request.cancelled = nullptr;
    return true;
}

} // namespace Search
