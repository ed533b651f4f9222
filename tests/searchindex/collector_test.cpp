// The word-result collector fed with candidates directly: the cost limit,
// the completion penalty, the status word and the marking of postings.
#include "fixtures/dictionary_writer.h"
#include "searchindex/word_results.h"

#include <gtest/gtest.h>

using namespace UniSearch::Dictionary;
using namespace UniSearch::Dictionary::Binary::Impl;
using fixtures::DictionaryWriter;

namespace {

// Word lengths from a table (word number - 1 indexes it).
struct Lengths : WordLengths {
    std::vector<uint32_t> lengths;
    uint32_t GetWordLength(uint32_t word) const override
    {
        return word >= 1 && word <= lengths.size() ? lengths[word - 1] : 0;
    }
};

// Word 1 "A": one record of table 1 and two of table 2; word 2 "B": one
// record of table 1; word 3 "C": two records of table 1.
class CollectorTest : public ::testing::Test {
protected:
    CollectorTest()
    {
        DictionaryWriter w;
        w.AddTable({1, "inf:org", 0, 0});
        w.AddTable({2, "inf:street", 0, 0});
        w.AddWord(U"A", {{1, {DictionaryWriter::RecordWord(1)}},
                         {2, {DictionaryWriter::RecordWord(2), DictionaryWriter::RecordWord(3)}}});
        w.AddWord(U"B", {{1, {DictionaryWriter::RecordWord(4)}}});
        w.AddWord(U"C", {{1, {DictionaryWriter::RecordWord(5), DictionaryWriter::RecordWord(6)}}});
        w.AddRange({1, 0, 1, 0, 1});
        w.AddRange({2, 0, 2, 0, 1});
        w.AddRange({4, 0, 1, 0, 2});
        w.SetRecordBlock({1, 1, 1, 1, 1, 1});
        bytes_ = w.Build();
        image_.reset(new Image(bytes_.data(), bytes_.size()));
        metadata_.reset(new Metadata(*image_, image_->block(RootMetadata)));
        translator_.reset(new RecordTranslator(*image_, image_->block(RootRecordMap), metadata_.get()));
        const uint64_t postings = image_->block(RootPostings);
        postings_.image = image_.get();
        postings_.count = image_->word(postings);
        postings_.first = postings + 4;
        const uint64_t records = image_->block(RootRecordBlock);
        block_.count = image_->word(records);
        block_.bytes = image_->base() + records + 4;
        lengths_.lengths = {1, 1, 1};
        for (const Table* t : metadata_->GetTables())
            (t->GetName() == "inf:org" ? org_ : street_) = t;
    }

    WordResultCollector Collector(uint32_t minRecords, const TableSet& tables, uint32_t maxWordLength = 10)
    {
        WordSearchOptions options;
        options.minRecordCount = minRecords;
        options.maxWordLength = maxWordLength;
        return WordResultCollector(lengths_, postings_, options, tables, metadata_.get(), translator_.get(), block_);
    }

    // The (weight, marked) of every entry of the table's result.
    static std::vector<std::pair<uint32_t, int>> EntriesOf(const WordSearchResults& results, const Table* table)
    {
        std::vector<std::pair<uint32_t, int>> out;
        const auto& result = static_cast<const SearchResult&>(*results.Get(table));
        for (const PostingEntry& e : result.Entries())
            out.emplace_back(e.weight.weight, e.marked);
        return out;
    }

    std::vector<uint8_t> bytes_;
    std::unique_ptr<Image> image_;
    std::unique_ptr<Metadata> metadata_;
    std::unique_ptr<RecordTranslator> translator_;
    PostingsIndex postings_;
    RecordBlock block_;
    Lengths lengths_;
    const Table* org_ = nullptr;
    const Table* street_ = nullptr;
};

using Entries = std::vector<std::pair<uint32_t, int>>;

} // namespace

TEST_F(CollectorTest, CostLimitAndPenalty)
{
    struct Case {
        uint32_t cost;
        uint32_t penalty;
        Entries expected; // entries of word 2 in table 1
    };
    const Case cases[] = {
        {0, 0, {{250, 0}}},    {0, 1, {{232, 0}}},   {162, 0, {{88, 0}}}, {163, 0, {}},
        {144, 1, {{88, 0}}},   {145, 1, {}},         {94, 1, {{138, 0}}},
        // A cost near the top of the 32-bit range never wraps into an accepted weight.
        {0xFFFFFFF0u, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cost);
        SCOPED_TRACE(c.penalty);
        WordResultCollector collector = Collector(0, {org_});
        collector.AddWord(Candidate{1, c.cost, c.penalty, 2, 2});
        const auto results = collector.Finish();
        EXPECT_EQ(EntriesOf(*results, org_), c.expected);
        // Without a minimum record count the status stays 8 and no entry is marked.
        EXPECT_EQ(results->GetStatus().value, uint32_t(StatusNoSufficientWord));
    }
}

TEST_F(CollectorTest, StatusFollowsTheLastHeavierCandidate)
{
    // A sufficient word (two records of "C") at weight 200 clears the status.
    WordResultCollector collector = Collector(2, {org_});
    collector.AddWord(Candidate{0, 50, 0, 3, 3});
    // A heavier candidate without words still sets it again.
    collector.AddWord(Candidate{0, 0, 0, 2, 1});
    auto results = collector.Finish();
    EXPECT_EQ(results->GetStatus().value, uint32_t(StatusNoSufficientWord | StatusMarkedPostings));
    EXPECT_EQ(EntriesOf(*results, org_), (Entries{{200, 1}}));

    // A lighter candidate after the sufficient word changes nothing; its
    // entry is marked at the end, being no heavier than the best.
    WordResultCollector collector1 = Collector(2, {org_});
    collector1.AddWord(Candidate{0, 50, 0, 3, 3});
    collector1.AddWord(Candidate{0, 60, 0, 2, 2});
    results = collector1.Finish();
    EXPECT_EQ(results->GetStatus().value, uint32_t(StatusMarkedPostings));
    EXPECT_EQ(EntriesOf(*results, org_), (Entries{{200, 1}, {190, 1}}));

    // A heavier word that is not sufficient sets the status and stays unmarked.
    WordResultCollector collector2 = Collector(2, {org_});
    collector2.AddWord(Candidate{0, 50, 0, 3, 3});
    collector2.AddWord(Candidate{0, 10, 0, 2, 2});
    results = collector2.Finish();
    EXPECT_EQ(results->GetStatus().value,
              uint32_t(StatusNoSufficientWord | StatusMarkedPostings | StatusUnmarkedPostings));
    EXPECT_EQ(EntriesOf(*results, org_), (Entries{{200, 1}, {240, 0}}));

    // A sufficient word longer than the maximum word length keeps the status.
    lengths_.lengths = {1, 1, 4};
    WordResultCollector collector3 = Collector(2, {org_}, 3);
    collector3.AddWord(Candidate{0, 50, 0, 3, 3});
    EXPECT_EQ(collector3.Finish()->GetStatus().value, uint32_t(StatusNoSufficientWord | StatusMarkedPostings));
}

TEST_F(CollectorTest, SufficiencyCountsOnlySearchedTables)
{
    // "A" has one record in table 1 and two in table 2.
    WordResultCollector collector = Collector(3, {org_});
    collector.AddWord(Candidate{0, 0, 0, 1, 1});
    auto results = collector.Finish();
    EXPECT_EQ(results->GetStatus().value, uint32_t(StatusNoSufficientWord | StatusUnmarkedPostings));
    EXPECT_EQ(results->Size(), 1u);
    EXPECT_FALSE(results->Keys().Contains(street_));

    // Together the two tables reach the minimum.
    WordResultCollector collector4 = Collector(3, {org_, street_});
    collector4.AddWord(Candidate{0, 0, 0, 1, 1});
    results = collector4.Finish();
    EXPECT_EQ(results->GetStatus().value, uint32_t(StatusMarkedPostings));
    EXPECT_EQ(EntriesOf(*results, org_), (Entries{{250, 1}}));
    EXPECT_EQ(EntriesOf(*results, street_), (Entries{{250, 1}}));

    // A run of words adds the postings of each word in word order.
    WordResultCollector collector5 = Collector(0, {org_});
    collector5.AddWord(Candidate{0, 0, 1, 1, 3});
    results = collector5.Finish();
    EXPECT_EQ(EntriesOf(*results, org_), (Entries{{232, 0}, {232, 0}, {232, 0}}));

    // An empty table set: an empty mapping with status 8.
    WordResultCollector collector6 = Collector(1, {});
    collector6.AddWord(Candidate{0, 0, 0, 1, 3});
    results = collector6.Finish();
    EXPECT_EQ(results->Size(), 0u);
    EXPECT_EQ(results->GetStatus().value, uint32_t(StatusNoSufficientWord));
}
