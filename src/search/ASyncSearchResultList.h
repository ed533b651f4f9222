#pragma once
// The result list of the search screen: starts background searches, keeps
// only the newest, and hands the finished results out one by one.
//
// A successful search is seen as SignalBackgroundSearchBegin(), then
// SignalBackgroundSearchEnd(true), SignalNewSearch(raw hits), one
// SignalNewObject(result) per result in the result order, and SignalEOL().
// A failed, cancelled or superseded search ends with
// SignalBackgroundSearchEnd(false) alone.
#include "System/ASyncLoader.h"
#include "System/ThreadJob/ThreadJobImpl.h"
#include "search/SearchJob.h"

namespace Search {

class ASyncSearchResultList : public System::ASyncActiveObjectLoader {
    Q_OBJECT
public:
    typedef System::ThreadJobImpl<System::JobImplQt, SearchRequest>::Container Container;

    explicit ASyncSearchResultList(QObject* parent = nullptr);
    ~ASyncSearchResultList() override;

    virtual void StartSearch(const QString& text, const SearchProperties& properties);
    virtual void StartLoad(const QString& text, const QList<System::ASyncId>& ids);
    virtual void CancelSearch();
    void Cancel() override;

    // The id of the newest job; -1 before the first.
    int SearchId() const { return searchId; }

Q_SIGNALS:
    void SignalBackgroundSearchBegin();
    void SignalBackgroundSearchEnd(bool succeeded);
    void SignalNewSearch(Search::SearchRawResultList hits);
    void SignalNewObject(Search::SearchResultPtr result);

public Q_SLOTS:
    void OnSearchFinished(int search_id);
    void OnNewObject(System::IActiveObjectPtr object);

protected:
    System::IActiveObjectPtr GetObject(const Request& request) override;

private:
    typedef boost::function<bool(int, const System::JobCancelFlag&, SearchRequest&)> Work;
    void StartJob(const Work& work);
    void DeliverSearch(int search_id);

    boost::shared_ptr<Container> job;
    int searchId = -1;
};

} // namespace Search
