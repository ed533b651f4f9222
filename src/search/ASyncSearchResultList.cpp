/*
 * Runs text searches and id-list loads as background jobs and passes the newest job's results on
 * through the inherited loader. StartSearch and StartLoad pack their arguments into a work
 * function, StartJob cancels the previous job and starts the new one, and the finish slot leads to
 * DeliverSearch, which queues one loader request per result. GetObject unpacks a request, and
 * OnNewObject emits the object again as a search result. The job pointer and searchId belong
 * together: a finish with another id delivers nothing.
 */
#include "search/ASyncSearchResultList.h"

#include "System/Logger.h"
#include "search/SearchEngine.h"

#include <boost/bind/bind.hpp>

namespace Search {

ASyncSearchResultList::ASyncSearchResultList(QObject* parent) : System::ASyncActiveObjectLoader(parent)
{
    RegisterSearchMetaTypes();
    // The signature picks the signal that carries an IActiveObjectPtr, so the SearchResultPtr
    // signal emitted by OnNewObject does not come back here.
    connect(this, SIGNAL(SignalNewObject(System::IActiveObjectPtr)), this,
            SLOT(OnNewObject(System::IActiveObjectPtr)));
}

ASyncSearchResultList::~ASyncSearchResultList()
{
    if (job)
        job->job->Cancel();
    job.reset();
    // Called here because virtual calls no longer reach this class's GetObject once this
    // destructor is done.
    StopAndWait();
}

void ASyncSearchResultList::StartSearch(const QString& text, const SearchProperties& properties)
{
    Q_EMIT SignalBackgroundSearchBegin();
    // The first lookup activates the engine; let that happen on this thread.
    (void)System::NVComponentBase::Resolve<SearchEngine>();
    StartJob([text, properties](int id, const System::JobCancelFlag& cancel, SearchRequest& request) {
        return RunSearchRequest(id, cancel, text, properties, request);
    });
}

void ASyncSearchResultList::StartLoad(const QString& text, const QList<System::ASyncId>& ids)
{
    // Copies of the work function share this one list.
    boost::shared_ptr<QList<System::ASyncId>> list(new QList<System::ASyncId>(ids));
    Q_EMIT SignalBackgroundSearchBegin();
    (void)System::NVComponentBase::Resolve<SearchEngine>();
    StartJob([text, list](int id, const System::JobCancelFlag& cancel, SearchRequest& request) {
        return RunIdListRequest(id, cancel, text, list, request);
    });
}

void ASyncSearchResultList::StartJob(const Work& work)
{
    if (job)
        job->job->Cancel();
    boost::shared_ptr<Container> next(new Container(this, SLOT(OnSearchFinished(int))));
    job = next;
    // The task sees the payload through a raw pointer, so the container must outlive it; SetTask
    // is given the container too.
    SearchRequest* request = &next->payload;
    Work w = work;
    next->job->SetTask(boost::shared_ptr<System::ContainerStub>(next),
                       [w, request](int id, const System::JobCancelFlag& flag) {
                           try {
                               return w(id, flag, *request);
                           } catch (const std::exception& e) {
                               NVLOG(System::LogError, "Search::SearchJob", QString::fromUtf8(e.what()));
                           } catch (...) {
                               NVLOG(System::LogError, "Search::SearchJob", QStringLiteral("unknown error"));
                           }
                           request->succeeded = false;
                           request->cancelled = nullptr;
                           return true;
                       });
    // Set before Start, so that even an immediate finish is compared with the new id.
    searchId = next->job->GetId();
    next->job->Start();
}

void ASyncSearchResultList::CancelSearch()
{
    if (job)
        job->job->Cancel();
}

void ASyncSearchResultList::Cancel()
{
    CancelSearch();
    System::ASyncActiveObjectLoader::Cancel();
}

void ASyncSearchResultList::OnSearchFinished(int search_id)
{
    try {
        DeliverSearch(search_id);
    } catch (const std::exception& e) {
        NVLOG(System::LogError, "Search::ASyncSearchResultList", QString::fromUtf8(e.what()));
    }
}

void ASyncSearchResultList::DeliverSearch(int search_id)
{
    // If job 8 replaced job 7, the finish of 7 ends here with false and only 8 can deliver.
    if (search_id != searchId || !job) {
        Q_EMIT SignalBackgroundSearchEnd(false);
        return;
    }
    // HasResult orders what the job wrote before what is read here.
    const bool finished = job->job->HasResult();
    const SearchRequest& request = job->payload;
    const bool succeeded = finished && request.succeeded;
    Q_EMIT SignalBackgroundSearchEnd(succeeded);
    if (!succeeded)
        return;
    // Reached only on success, so a failed search leaves the loader's earlier requests alone. The
    // qualified call skips the override, which would also cancel the job.
    System::ASyncActiveObjectLoader::Cancel();
    QList<Request> items;
    items.reserve(request.results.size());
    for (const SearchResultPtr& result : request.results)
        items.append(Request(0, 0, boost::any(result)));
    SearchRawResultList raw;
    raw.grouped = request.grouped;
    if (request.rawHits)
        for (const auto& hit : *request.rawHits)
            raw.hits.append(qMakePair(int(TableClassId(hit.table)), int(hit.row)));
    Q_EMIT SignalNewSearch(raw);
    if (!items.isEmpty())
        AddRequests(items, false);
    // Queued for an empty result too, so that the list still ends.
    AddEndOfList(false);
}

System::IActiveObjectPtr ASyncSearchResultList::GetObject(const Request& request)
{
    // any_cast needs the exact stored type, hence a separate test for each pointer type.
    if (const SearchResultPtr* r = boost::any_cast<SearchResultPtr>(&request.value))
        return *r;
    if (const System::IActiveObjectPtr* o = boost::any_cast<System::IActiveObjectPtr>(&request.value))
        return *o;
    return System::IActiveObjectPtr();
}

void ASyncSearchResultList::OnNewObject(System::IActiveObjectPtr object)
{
    Q_EMIT SignalNewObject(boost::dynamic_pointer_cast<SearchResult>(object));
}

} // namespace Search
