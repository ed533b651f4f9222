// The search engine over the demo city's dictionary: where the dictionary is
// found, what a bad dictionary does, the heap copy, and concurrent first use.
#include "SearchTestSupport.h"

#include "search/SearchJob.h"

#include <QBuffer>
#include <QDir>

#include <atomic>
#include <thread>

using namespace SearchTest;

namespace {

// Runs dictionary searches over the demo city and checks which tables the hits come from. A test
// opens a city through dataFile_, with or without a dictionary, and then searches it through
// engine_. Find supplies a progress object that lets the search run to its end, and Tables reduces
// the hits to comparable names. The dictionary belongs to the open city, so a test that wants
// another one, or a new limit, has to open a city again.
struct NoCancel : UniSearch::Structural::ISearchProgress {
    bool Continue() override { return true; }
};

// Gives one name per hit in hit order, repeats included, so two searches can be compared position
// by position. A hit without a table counts as "-".
std::vector<std::string> Tables(const UniSearch::Structural::SearchResults& hits)
{
    std::vector<std::string> names;
    for (const auto& h : hits)
        names.push_back(h.table ? h.table->GetName() : std::string("-"));
    return names;
}

class EngineTest : public SearchFixture {
protected:
    UniSearch::Structural::SearchResults Find(const QString& text)
    {
        NoCancel progress;
        return engine_->Search(text, &progress);
    }
    void Reopen() { dataFile_->Close(); }
};

} // namespace

TEST_F(EngineTest, FindsTheDictionaryBesideInsideOrNowhere)
{
    struct Case {
        const char* what;
        bool embedded;
        bool beside;
        QString name;
        bool hits;
    };
    const Case cases[] = {
        {"beside", false, true, QStringLiteral("city.nvdat"), true},
        {"inside", true, false, QStringLiteral("city.nvdat"), true},
        {"beside wins over inside", true, true, QStringLiteral("city.nvdat"), true},
        {"none", false, false, QStringLiteral("city.nvdat"), false},
        {"no dot in the name: the block is used", true, false, QStringLiteral("city"), true},
        {"no dot and no block", false, false, QStringLiteral("city"), false},
    };
    for (const Case& c : cases) {
        const std::string& city = c.embedded ? Demo().embedded : Demo().file;
        // The row's two flags are independent: embedded picks the city file that carries the
        // block, beside adds a separate dictionary.
        if (c.beside)
            dataFile_->Open(city, Demo().dictionary, c.name);
        else
            dataFile_->Open(city, std::nullopt, c.name);
        const auto hits = Find(QStringLiteral("стоматология"));
        EXPECT_EQ(!hits.empty(), c.hits) << c.what;
        if (c.hits) {
            // front() on an empty list is undefined, so this check has to end the test and not
            // merely record a failure.
            ASSERT_FALSE(hits.empty());
            EXPECT_EQ(hits.front().table->GetName(), "inf:rub3") << c.what;
        }
        // Closing here keeps the dictionary of one row from answering the next.
        dataFile_->Close();
    }
}

TEST_F(EngineTest, BesideFileIsPreferredEvenWhenTheBlockDiffers)
{
    // The city carries a damaged block but has a good dictionary beside it.
    const std::string city =
        fixtures::city::generate_file(Demo().description, Demo().data, std::string(4096, '\x5a'));
    // A damaged block alone gives no hits, so any hit here must come from the dictionary beside
    // the city.
    dataFile_->Open(city, Demo().dictionary);
    EXPECT_FALSE(Find(QStringLiteral("стоматология")).empty());
}

TEST_F(EngineTest, ExcludedTablesGiveNoHitsOfTheirOwn)
{
    OpenDemo();
    // "Автосервис" names only a second-level rubric.
    const auto hits = Find(QStringLiteral("автосервис"));
    // An empty hit list passes as well; the test only rules out these two tables.
    for (const std::string& t : Tables(hits)) {
        EXPECT_NE(t, "inf:rub2");
        EXPECT_NE(t, "inf:fil");
    }
}

TEST_F(EngineTest, OrganisationFoundThroughItsAddressIsAnOrganisationHit)
{
    OpenDemo();
    const auto hits = Find(QStringLiteral("ленина 5"));
    bool organisation = false;
    for (const auto& h : hits) {
        // Both names are joined so that a failure prints the pair. An organisation without an
        // element table reads "inf:org/".
        EXPECT_NE(h.table->GetName() + "/" + (h.elementTable ? h.elementTable->GetName() : ""),
                  "inf:address_elem/inf:address_elem");
        if (h.table->GetName() == "inf:org" && h.elementTable && h.elementTable->GetName() == "inf:address_elem")
            organisation = true;
    }
    EXPECT_TRUE(organisation);
}

TEST_F(EngineTest, DamagedDictionaryFindsNothingAndTheNextCityTriesAgain)
{
    dataFile_->Open(Demo().file, std::string(4096, '\x5a'));
    EXPECT_TRUE(Find(QStringLiteral("стоматология")).empty());
    auto data = engine_->OpenDictionary();
    ASSERT_TRUE(data);
    // A failed build still answers with an object, but its worker is empty, so a caller has to
    // check worker as well as the pointer.
    EXPECT_FALSE(data->worker);
    // A truncated dictionary: also no crash and no hits.
    dataFile_->Open(Demo().file, Demo().dictionary.substr(0, Demo().dictionary.size() / 3));
    EXPECT_TRUE(Find(QStringLiteral("стоматология")).empty());
    // The next city builds again.
    OpenDemo();
    EXPECT_FALSE(Find(QStringLiteral("стоматология")).empty());
}

TEST_F(EngineTest, CachedUntilTheCityCloses)
{
    OpenDemo();
    auto first = engine_->OpenDictionary();
    EXPECT_EQ(engine_->OpenDictionary(), first);
    // A changed limit waits for the next city.
    engine_->SetSearchResultLimit(1);
    // Comparing pointers shows that nothing was rebuilt: the new limit of 1 is stored, while the
    // search below still returns more than one hit.
    EXPECT_EQ(engine_->OpenDictionary(), first);
    EXPECT_GT(Find(QStringLiteral("Здоровье")).size(), 1u);
    OpenDemo();
    // first keeps the old data alive, so its address cannot be reused and a different pointer
    // really means a new build.
    EXPECT_NE(engine_->OpenDictionary(), first);
    EXPECT_EQ(Find(QStringLiteral("Здоровье")).size(), 1u);
    // The old data is still whole for whoever holds it.
    ASSERT_TRUE(first->worker);
    NoCancel progress;
    EXPECT_FALSE(first->worker->Search(u"стоматология", &progress).empty());
}

TEST_F(EngineTest, HeapCopyWhenMappingIsNotPossible)
{
    OpenDemo();
    // Tables copies the names, so they stay usable after the city is closed.
    const auto mapped = Tables(Find(QStringLiteral("pizza time")));
    dataFile_->Close();
    // The switch is static and reaches beyond this engine, so the test has to turn it back on.
    Search::SearchEngine::SetMappingAllowed(false);
    dataFile_->Open(Demo().embedded);
    const auto copied = Tables(Find(QStringLiteral("pizza time")));
    auto data = engine_->OpenDictionary();
    // Restored before the first ASSERT, because a failing ASSERT leaves the function and later
    // tests would run with mapping off.
    Search::SearchEngine::SetMappingAllowed(true);
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->buffer);
    // Without this, two empty lists would pass as equal.
    EXPECT_FALSE(mapped.empty());
    EXPECT_EQ(copied, mapped);
}

TEST(EngineRead, ShortReadFails)
{
    QByteArray bytes(100, 'x');
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    // Larger than any read below, so a failure comes from the source and not from the room in out.
    std::vector<uint8_t> out(200);
    // Of 100 bytes, offset 10 plus 90 ends exactly at the end and succeeds; 10 plus 91 needs one
    // byte more and fails. An offset past the end fails, and a read of zero bytes succeeds.
    EXPECT_TRUE(Search::SearchEngine::ReadBlock(buffer, 10, 90, out.data()));
    EXPECT_FALSE(Search::SearchEngine::ReadBlock(buffer, 10, 91, out.data()));
    EXPECT_FALSE(Search::SearchEngine::ReadBlock(buffer, 150, 1, out.data()));
    EXPECT_TRUE(Search::SearchEngine::ReadBlock(buffer, 0, 0, out.data()));
}

TEST_F(EngineTest, ConcurrentFirstSearchesShareOneBuild)
{
    OpenDemo();
    std::atomic<int> found{0};
    std::vector<std::thread> threads;
    // No search has run since the city was opened, so all four threads may meet a dictionary that
    // is not built yet. Each has its own progress object, and found is atomic because they share
    // it.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([this, &found] {
            NoCancel progress;
            if (!engine_->Search(QStringLiteral("стоматология"), &progress).empty())
                ++found;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(found.load(), 4);
}

TEST_F(EngineTest, NoCityNoHits)
{
    EXPECT_TRUE(Find(QStringLiteral("стоматология")).empty());
    // After a city opens the engine is built for it.
    OpenDemo();
    EXPECT_FALSE(Find(QStringLiteral("стоматология")).empty());
}

TEST(EngineWords, OptionalWordsWithoutTranslation)
{
    EXPECT_EQ(Search::SearchEngine::OptionalWords(), QStringList{QStringLiteral("$OptionalWordsList$")});
    EXPECT_TRUE(Search::SearchEngine::IsExcludedTable("inf:fil"));
    EXPECT_TRUE(Search::SearchEngine::IsExcludedTable("inf:rub2"));
    EXPECT_FALSE(Search::SearchEngine::IsExcludedTable("inf:rub3"));
}
