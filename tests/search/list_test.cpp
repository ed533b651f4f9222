// The asynchronous result list on the demo city: the signals a listener
// sees, a search that replaces another, id-list loads, the request jobs and
// what opening a result does.
#include "SearchTestSupport.h"

#include "search/ASyncSearchResultList.h"
#include "search/SearchJob.h"

#include <algorithm>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <boost/make_shared.hpp>

using namespace SearchTest;

namespace {

// Follows searches and id-list loads from the call to the finished results. A Recorder turns the
// list's signals into short words, and a test runs the event loop until the end-of-list signal
// arrives before it compares the sequence. Other tests call RunSearchRequest or RunIdListRequest
// directly and read the filled SearchRequest when the call returns, with a cancel flag they own.
// The rest look at single results: their texts, keys and targets, and what opening them does to
// the history.
class Recorder : public QObject {
public:
    // Has to be built before the search starts, or the "begin" signal is missed. Passing this as
    // the context ends the connections when the recorder is destroyed.
    explicit Recorder(Search::ASyncSearchResultList& list)
    {
        connect(&list, &Search::ASyncSearchResultList::SignalBackgroundSearchBegin, this,
                [this] { events.push_back("begin"); });
        connect(&list, &Search::ASyncSearchResultList::SignalBackgroundSearchEnd, this,
                [this](bool ok) { events.push_back(ok ? "end:true" : "end:false"); });
        // Each new search overwrites hits, whereas events and results keep growing over the
        // recorder's life.
        connect(&list, &Search::ASyncSearchResultList::SignalNewSearch, this,
                [this](const Search::SearchRawResultList& raw) {
                    events.push_back("new");
                    hits = raw;
                });
        // qOverload picks the signal that carries a single result.
        connect(&list, qOverload<Search::SearchResultPtr>(&Search::ASyncSearchResultList::SignalNewObject), this,
                [this](const Search::SearchResultPtr& r) {
                    events.push_back("result");
                    results.push_back(r);
                });
        connect(&list, &Search::ASyncSearchResultList::SignalEOL, this, [this] {
            events.push_back("eol");
            ++eols;
        });
    }
    // Runs the event loop until `n` end-of-list signals or a failed end.
    bool WaitForEol(int n = 1, int ms = 20000)
    {
        QElapsedTimer t;
        t.start();
        // Each pass handles pending events for at most about 20 ms, so the deadline is looked at
        // regularly even when many results arrive.
        while (eols < n && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Judged by the count and not by the clock, so a signal handled in the last pass still
        // counts.
        return eols >= n;
    }
    // Runs for the whole time without an early exit, which gives unwanted late signals a chance to
    // show up.
    void Drain(int ms = 300)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // The events with the results folded into one "results" entry.
    std::string Sequence() const
    {
        std::string s;
        for (const std::string& e : events) {
            // "results " is 8 characters long, and the size check keeps size() - 8 from wrapping
            // below zero. The events begin, result, result, eol become "begin results eol ". A
            // different event between two results starts a second "results" entry.
            if (e == "result" && s.size() >= 8 && s.compare(s.size() - 8, 8, "results ") == 0)
                continue;
            s += (e == "result" ? std::string("results") : e) + " ";
        }
        return s;
    }

    std::vector<std::string> events;
    std::vector<Search::SearchResultPtr> results;
    Search::SearchRawResultList hits;
    int eols = 0;
};

class ListTest : public SearchFixture {};

} // namespace

TEST_F(ListTest, SuccessfulSearchSignalsInOrder)
{
    OpenDemo();
    Search::ASyncSearchResultList list;
    // Declared after the list, so it is destroyed first and its connections go while the list
    // still exists.
    Recorder rec(list);
    list.StartSearch(QStringLiteral("стоматология"), Search::SearchProperties());
    ASSERT_TRUE(rec.WaitForEol());
    EXPECT_EQ(rec.Sequence(), "begin end:true new results eol ");
    ASSERT_FALSE(rec.results.empty());
    // The caption comes from the found object, with its capital letter; Text is the query as it
    // was typed.
    EXPECT_EQ(rec.results.front()->Caption(), QStringLiteral("Стоматология"));
    EXPECT_EQ(rec.results.front()->Text(), QStringLiteral("стоматология"));
    EXPECT_FALSE(rec.hits.hits.isEmpty());
    EXPECT_EQ(rec.hits.hits.front().first, System::ClassRegistry::GetClassId("inf:rub3"));
}

TEST_F(ListTest, SearchWithoutHits)
{
    OpenDemo();
    Search::ASyncSearchResultList list;
    Recorder rec(list);
    list.StartSearch(QStringLiteral("zzqqxx"), Search::SearchProperties());
    ASSERT_TRUE(rec.WaitForEol());
    // A search that finds nothing is still a success: the new-search and end-of-list signals come,
    // only the rows are absent.
    EXPECT_EQ(rec.Sequence(), "begin end:true new eol ");
    EXPECT_TRUE(rec.hits.hits.isEmpty());
    EXPECT_FALSE(rec.hits.grouped);
}

TEST_F(ListTest, SecondSearchReplacesTheFirst)
{
    OpenDemo();
    Search::ASyncSearchResultList list;
    Recorder rec(list);
    list.StartSearch(QStringLiteral("стоматология"), Search::SearchProperties());
    // Started before any events are processed, so the first search is replaced before the test has
    // waited for it.
    list.StartSearch(QStringLiteral("колесо"), Search::SearchProperties());
    ASSERT_TRUE(rec.WaitForEol());
    // An end-of-list signal from the replaced search would arrive here and make the count 2.
    rec.Drain();
    EXPECT_EQ(rec.eols, 1);
    // Two begins; the first search ends with false if it reports at all,
    // and that report may come at any point after the second begin, even
    // between the second search's rows.
    const auto late = std::find(rec.events.begin(), rec.events.end(), "end:false");
    if (late != rec.events.end()) {
        // Index 2 is the first place after both "begin" entries.
        EXPECT_GE(late - rec.events.begin(), 2) << rec.Sequence();
        // Taken out before the comparison because, between two rows, it would split the folded
        // "results" entry.
        rec.events.erase(late);
    }
    EXPECT_EQ(rec.Sequence(), "begin begin end:true new results eol ");
    for (const auto& r : rec.results)
        EXPECT_EQ(r->Text(), QStringLiteral("колесо"));
}

TEST(ListWithoutEngine, TheSearchFails)
{
    Search::SearchRequest request;
    System::JobCancelFlag flag{false};
    // This test does not use the fixture, so no engine is registered and the request has to fail
    // without one.
    Search::RunSearchRequest(1, flag, QStringLiteral("стоматология"), Search::SearchProperties(), request);
    EXPECT_FALSE(request.succeeded);
    // The flag belongs to the caller, so the request must not keep pointing at it once the run is
    // over.
    EXPECT_EQ(request.cancelled, nullptr);
}

TEST_F(ListTest, CancelledRequestDoesNotSucceed)
{
    OpenDemo();
    Search::SearchRequest request;
    // The flag is up before the run starts, so no hits may be stored either.
    System::JobCancelFlag flag{true};
    Search::RunSearchRequest(1, flag, QStringLiteral("стоматология"), Search::SearchProperties(), request);
    EXPECT_FALSE(request.succeeded);
    EXPECT_FALSE(request.rawHits);
    EXPECT_EQ(request.cancelled, nullptr);
}

TEST_F(ListTest, IdListLoadKeepsTheListOrder)
{
    OpenDemo();
    Search::ASyncSearchResultList list;
    Recorder rec(list);
    const int org = System::ClassRegistry::GetClassId("inf:org");
    auto given = boost::shared_ptr<System::IActiveObject>(
        System::CreateActiveObject(System::ClassRegistry::GetClassId("inf:rub3"), 9));
    ASSERT_TRUE(given);
    // Two organisations named by id surround an entry that carries its object, so grouping by
    // class or by kind of entry would change the order.
    QList<System::ASyncId> ids{System::ASyncId(org, 9), System::ASyncId(0, 0, given), System::ASyncId(org, 16)};
    list.StartLoad(QStringLiteral("список"), ids);
    ASSERT_TRUE(rec.WaitForEol());
    EXPECT_EQ(rec.Sequence(), "begin end:true new results eol ");
    EXPECT_TRUE(rec.hits.hits.isEmpty());
    EXPECT_FALSE(rec.hits.grouped);
    ASSERT_EQ(rec.results.size(), 3u);
    EXPECT_EQ(rec.results[0]->Caption(), QStringLiteral("Pizza Time"));
    // The very object that was handed in comes back, not another one loaded for the same id.
    EXPECT_EQ(rec.results[1]->GetTarget(), given);
    EXPECT_EQ(rec.results[2]->Caption(), QStringLiteral("ЗАО «Улыбка»"));
    // Loaded entries were not matched against a text; they all get the same relevance.
    for (const auto& r : rec.results)
        EXPECT_EQ(r->Relevance(), 250u);

    // An empty list succeeds without results.
    Search::SearchRequest request;
    System::JobCancelFlag flag{false};
    Search::RunIdListRequest(1, flag, QString(), boost::make_shared<QList<System::ASyncId>>(), request);
    EXPECT_TRUE(request.succeeded);
    EXPECT_TRUE(request.results.isEmpty());
    // A cancelled load does not succeed.
    flag = true;
    Search::SearchRequest cancelled;
    // Gets its own copy of the ids, so an empty result here is due to the raised flag and not to
    // an empty list.
    Search::RunIdListRequest(1, flag, QString(), boost::make_shared<QList<System::ASyncId>>(ids), cancelled);
    EXPECT_FALSE(cancelled.succeeded);
}

TEST(ListRequest, AnswersTheCancelFlag)
{
    // The structural search polls the request; it stops once the flag is up.
    Search::SearchRequest request;
    System::JobCancelFlag flag{false};
    request.cancelled = &flag;
    // Three states: flag down continues, flag up stops, and no flag at all stops too.
    EXPECT_TRUE(request.Continue());
    flag = true;
    EXPECT_FALSE(request.Continue());
    request.cancelled = nullptr;
    EXPECT_FALSE(request.Continue());
}

TEST_F(ListTest, ResultsStandForTheirObjects)
{
    OpenDemo();
    Search::SearchRequest request;
    System::JobCancelFlag flag{false};
    Search::RunSearchRequest(1, flag, QStringLiteral("pizza|time"), Search::SearchProperties(), request);
    ASSERT_TRUE(request.succeeded);
    ASSERT_FALSE(request.results.isEmpty());
    // A reference into request.results, valid only while that list is left unchanged.
    const Search::SearchResultPtr& top = request.results.front();
    EXPECT_EQ(top->Caption(), QStringLiteral("Pizza Time"));
    EXPECT_EQ(top->Type(), Search::SearchResult::StaticType());
    EXPECT_EQ(top->Target()->Type(), System::ClassRegistry::GetClassId("inf:org"));
    // The key: type name, the text with "|" as a blank, the target's key.
    EXPECT_TRUE(top->Key().startsWith(QStringLiteral("search_result|pizza time|"))) << Utf8(top->Key());
    EXPECT_TRUE(top->Key().endsWith(top->GetTarget()->Key()));
    // Serials are unique.
    if (request.results.size() > 1) {
        EXPECT_NE(request.results[0]->Id(), request.results[1]->Id());
    }

    // A result without a target answers empty texts.
    Search::SearchResult none(QStringLiteral("x"), System::ClassRegistry::GetClassId("test:none"), 1,
                              Search::MakeRawRecord(1));
    EXPECT_TRUE(none.Caption().isEmpty());
    EXPECT_TRUE(none.Key().isEmpty());
    EXPECT_FALSE(none.SpatialObject());
    // Target falls back to the result itself, so the caller gets an object even when nothing was
    // found for the class and id.
    EXPECT_EQ(none.Target(), &none);
    EXPECT_FALSE(none.LinkedObject());
    // Opening it still adds its text to the history.
    manager_->LoadHistory();
    none.Activate();
    none.ShowOnMap();
    // Two calls leave a single entry, as the history does not repeat a text.
    EXPECT_EQ(manager_->GetHistory(), QStringList{QStringLiteral("x")});
}

TEST_F(ListTest, OrganisationFoundByAddressLinksTheAddress)
{
    OpenDemo();
    Search::SearchRequest request;
    System::JobCancelFlag flag{false};
    Search::RunSearchRequest(1, flag, QStringLiteral("ленина 5"), Search::SearchProperties(), request);
    ASSERT_TRUE(request.succeeded);
    bool linked = false;
    // The element table may be null, so it is tested before its name is read.
    for (const auto& r : request.results)
        if (r->ClassId() == System::ClassRegistry::GetClassId("inf:org") && r->RawRecord().elementTable)
            linked = r->RawRecord().elementTable->GetName() == "inf:address_elem";
    EXPECT_TRUE(linked);
}

namespace {

// Both ways of opening throw, while the identity methods answer normally. A result can therefore
// be built around it and fails only when it is opened.
class Throwing : public System::ActiveObject<System::IActiveObject> {
public:
    System::ActiveObjectType Type() const override { return System::ClassRegistry::GetClassId("test:throwing"); }
    System::ActiveObjectId Id() const override { return 1; }
    QString Kind() const override { return QString(); }
    void Activate() override { throw std::runtime_error("DirectoryManager is absent"); }
    void ShowOnMap() override { throw std::runtime_error("no map"); }
};

} // namespace

TEST_F(ListTest, OpeningAResultLetsNothingEscape)
{
    Search::SearchResult r(QStringLiteral("текст"), boost::make_shared<Throwing>(), Search::MakeRawRecord(1));
    manager_->LoadHistory();
    // The result has to catch what its target throws; the exception must not reach the caller.
    EXPECT_NO_THROW(r.Activate());
    EXPECT_NO_THROW(r.ShowOnMap());
    // The text entered the history before the target was opened.
    EXPECT_EQ(manager_->GetHistory(), QStringList{QStringLiteral("текст")});
}
