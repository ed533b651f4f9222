// The dictionary cursor and the record translator over a record map.
#include "fixtures/dictionary_writer.h"
#include "searchindex/dictionary_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <random>
#include <string>
#include <utility>

using namespace UniSearch::Dictionary;
using namespace UniSearch::Dictionary::Binary::Impl;
using fixtures::DictionaryWriter;
using UniSearch::Dictionary::Binary::Wruid;

namespace {

class CursorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DictionaryWriter w;
        w.AddTable({1, "inf:fil", 0, 0});
        w.AddWord(U"A", {{1, {DictionaryWriter::RecordWord(1)}}});
        w.AddRange({1, 0, 1, 0, 1});
        // Records 10 to 19 form one range ending by lookup at 20; records
        // 30.. start by lookup at 40.
        w.AddRange({10, 20, 1, 0, 100});
        w.AddRange({30, 40, 1, 1, 300});
        w.AddRange({40, 0, 1, 2, 400});
        std::vector<uint8_t> counts(60);
        for (size_t i = 0; i < counts.size(); ++i)
            counts[i] = static_cast<uint8_t>(i + 1);
        w.SetRecordBlock(counts);
        bytes_ = w.Build();
        unit_ = boost::make_shared<DictionaryUnit>(bytes_.data(), bytes_.size());
        const auto& image = bytes_;
        uint32_t recordBlock;
        std::memcpy(&recordBlock, image.data() + RootRecordBlock, 4);
        block_.count = 60;
        block_.bytes = image.data() + recordBlock + 4;
    }

    PostingEntry Entry(const std::vector<uint32_t>& words, uint32_t weight, uint8_t marked = 0)
    {
        storage_.push_back(words);
        PostingEntry e;
        e.records = words.empty() ? nullptr : reinterpret_cast<const uint8_t*>(storage_.back().data());
        e.recordCount = static_cast<uint32_t>(words.size());
        e.weight.weight = weight;
        e.marked = marked;
        return e;
    }

    DictionaryCursor Cursor(const std::vector<PostingEntry>& entries, bool excludeMarked = false)
    {
        entries_ = entries;
        return DictionaryCursor(nullptr, entries_, &unit_->Translator(), block_, excludeMarked);
    }

    static uint32_t W(uint32_t record, uint32_t flags = 0, uint32_t position = 0)
    {
        return DictionaryWriter::RecordWord(record, flags, position);
    }
    // Random runs of every operation against the reference, with record
    // words of the given range flags.
    void CheckAgainstTheReference(const std::vector<uint32_t>& flags, uint32_t seed);

    std::vector<uint8_t> bytes_;
    boost::shared_ptr<DictionaryUnit> unit_;
    RecordBlock block_;
    std::list<std::vector<uint32_t>> storage_;
    std::vector<PostingEntry> entries_;
};

} // namespace

TEST_F(CursorTest, RecordTranslation)
{
    const RecordTranslator& t = unit_->Translator();
    EXPECT_EQ(t.Translate(Druid{0, 12}).second, 102u);
    EXPECT_EQ(t.Translate(Druid{0, 0}).first, nullptr); // below the first range
    // Neither lookup bit: [7, 8).
    auto r = t.WordRange(Wruid{W(7)});
    EXPECT_EQ(r.first.record, 7u);
    EXPECT_EQ(r.second.record, 8u);
    // End by lookup at a kind-0 range start: its linked number.
    EXPECT_EQ(t.WordEnd(Wruid{W(10, 2)}).record, 20u);
    // No range starts exactly there: 0.
    EXPECT_EQ(t.WordEnd(Wruid{W(11, 2)}).record, 0u);
    // Start by lookup inside a kind-1 range: its linked number, then the end
    // lookup there (kind 2: one past).
    r = t.WordRange(Wruid{W(33, 4)});
    EXPECT_EQ(r.first.record, 40u);
    EXPECT_EQ(r.second.record, 41u);
}

TEST_F(CursorTest, SameRecordFromTwoPostings)
{
    auto c = Cursor({Entry({W(3), W(8)}, 200), Entry({W(3, 0, 5)}, 150)});
    const Match* m = c.Current();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->rangeBegin.record, 3u);
    const uint32_t firstWeight = m->weight.weight;
    m = c.NextOccurrence();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->rangeBegin.record, 3u);
    EXPECT_NE(m->weight.weight, firstWeight); // the other posting
    EXPECT_EQ(c.NextOccurrence(), nullptr);
    EXPECT_EQ(c.Current(), nullptr);
    m = c.Next();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->rangeBegin.record, 8u);
    EXPECT_EQ(m->wordCount.value, 8u);
    EXPECT_EQ(c.Next(), nullptr);

    // Next passes over the rest of a range at once.
    auto d = Cursor({Entry({W(3), W(8)}, 200), Entry({W(3)}, 150)});
    ASSERT_NE(d.Next(), nullptr);
    EXPECT_EQ(d.Current()->rangeBegin.record, 8u);
}

TEST_F(CursorTest, SkipTo)
{
    // A target below the top passes over the current range only.
    auto c = Cursor({Entry({W(1), W(5)}, 200), Entry({W(1), W(7)}, 200)});
    const Match* m = c.SkipTo(Druid{0, 0});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->rangeBegin.record, 5u);

    // A target inside the range of an earlier record word gives that range.
    auto d = Cursor({Entry({W(3), W(10, 2), W(10, 2, 1), W(25)}, 200)});
    m = d.SkipTo(Druid{0, 15});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->rangeBegin.record, 10u);
    EXPECT_EQ(m->rangeEnd.record, 20u);
    EXPECT_EQ(m->position.value, 0u); // the first of the words on record 10
    m = d.NextOccurrence();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->position.value, 1u);
    m = d.SkipTo(Druid{0, 21});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->rangeBegin.record, 25u);

    // A run entirely below the target is exhausted and sinks.
    auto e = Cursor({Entry({W(2), W(4)}, 200), Entry({W(6), W(9)}, 100)});
    m = e.SkipTo(Druid{0, 5});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->rangeBegin.record, 6u);
    EXPECT_EQ(e.SkipTo(Druid{0, 50}), nullptr);
    EXPECT_EQ(e.Next(), nullptr);
    EXPECT_EQ(e.NextOccurrence(), nullptr);
}

TEST_F(CursorTest, SmallAndEmptyCursors)
{
    auto one = Cursor({Entry({W(4, 0, 3)}, 222)});
    ASSERT_NE(one.Current(), nullptr);
    EXPECT_EQ(one.Current()->position.value, 3u);
    EXPECT_EQ(one.Current()->weight.weight, 222u);
    EXPECT_EQ(one.Next(), nullptr);
    EXPECT_EQ(one.Next(), nullptr);
    EXPECT_EQ(one.SkipTo(Druid{0, 1}), nullptr);

    auto marked = Cursor({Entry({W(4)}, 222, 1), Entry({W(5)}, 222, 1)}, true);
    EXPECT_EQ(marked.Current(), nullptr);
    EXPECT_EQ(marked.Next(), nullptr);
    EXPECT_EQ(marked.NextOccurrence(), nullptr);
    EXPECT_EQ(marked.SkipTo(Druid{0, 1}), nullptr);

    // Start by lookup: the element is the word's own record number.
    auto lookup = Cursor({Entry({W(33, 4)}, 100)});
    ASSERT_NE(lookup.Current(), nullptr);
    EXPECT_EQ(lookup.Current()->element.record, 33u);
    EXPECT_EQ(lookup.Current()->rangeBegin.record, 40u);

    // A record beyond the record block.
    try {
        Cursor({Entry({W(61)}, 100)});
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Index is out of range");
    }
}

namespace {

// The cursor's behaviour spelled out one entry at a time: each entry keeps
// the index of its first word ahead, the current word is the lowest one
// ahead (the first entry's on a tie), and a skip moves every entry on its
// own.
class ReferenceCursor {
public:
    ReferenceCursor(const std::vector<PostingEntry>& entries, const RecordTranslator& t, RecordBlock block)
        : entries_(entries), pos_(entries.size(), 0), t_(t), block_(block)
    {
        Fill();
    }
    const Match* Current() const { return valid_ ? &match_ : nullptr; }
    const Match* Next()
    {
        if (valid_)
            PassRange();
        Fill();
        return Current();
    }
    const Match* NextOccurrence()
    {
        if (!valid_)
            return nullptr;
        if (!AdvanceWithinMatch()) {
            valid_ = false;
            return nullptr;
        }
        Refresh();
        return &match_;
    }
    const Match* SkipTo(uint32_t target)
    {
        if (valid_)
            PassRange();
        const long top = Top();
        if (top >= 0 && entries_[top].Record(pos_[top]).ToDruid().record < target) {
            for (size_t n = 0; n < entries_.size(); ++n) {
                const PostingEntry& e = entries_[n];
                uint32_t found = pos_[n];
                while (found < e.recordCount && e.Record(found).ToDruid().record <= target)
                    ++found;
                if (found == pos_[n])
                    continue;
                const Wruid before = e.Record(found - 1);
                if (target < t_.WordEnd(before).record) {
                    uint32_t p = found - 1;
                    while (p > pos_[n] && e.Record(p - 1).ToDruid().record == before.ToDruid().record)
                        --p;
                    pos_[n] = p;
                } else {
                    pos_[n] = found;
                }
            }
        }
        Fill();
        return Current();
    }

private:
    long Top() const
    {
        long best = -1;
        for (size_t n = 0; n < entries_.size(); ++n)
            if (pos_[n] < entries_[n].recordCount &&
                (best < 0 || entries_[n].Record(pos_[n]).word < entries_[best].Record(pos_[best]).word))
                best = static_cast<long>(n);
        return best;
    }
    void Refresh()
    {
        const long top = Top();
        const Wruid w = entries_[top].Record(pos_[top]);
        match_.element = w.StartByLookup() ? w.ToDruid() : Druid{};
        match_.position = Pair{0, w.Position()};
        match_.wordCount = Pair{0, block_.At(w.ToDruid().record)};
        match_.weight = entries_[top].weight;
    }
    void Fill()
    {
        const long top = Top();
        valid_ = top >= 0;
        if (!valid_)
            return;
        const auto range = t_.WordRange(entries_[top].Record(pos_[top]));
        match_.rangeBegin = range.first;
        match_.rangeEnd = range.second;
        Refresh();
    }
    bool AdvanceWithinMatch()
    {
        long top = Top();
        if (top >= 0)
            ++pos_[top];
        top = Top();
        if (top < 0)
            return false;
        const uint32_t r = entries_[top].Record(pos_[top]).ToDruid().record;
        return r >= match_.rangeBegin.record && r < match_.rangeEnd.record;
    }
    void PassRange()
    {
        while (AdvanceWithinMatch()) {
        }
        valid_ = false;
    }

    const std::vector<PostingEntry>& entries_;
    std::vector<uint32_t> pos_;
    const RecordTranslator& t_;
    RecordBlock block_;
    Match match_;
    bool valid_ = false;
};

const Match* SkipToRecord(ReferenceCursor& c, uint32_t target)
{
    return c.SkipTo(target);
}
const Match* SkipToRecord(DictionaryCursor& c, uint32_t target)
{
    return c.SkipTo(Druid{0, target});
}

// One random move of two cursors that must read alike: op 0 Next, 1
// NextOccurrence, 2 a skip a few records on from `from`, 3 a skip to any of
// the first 64 records. What each gave.
template <class Theirs>
std::pair<const Match*, const Match*> MoveBoth(std::mt19937& rng, uint32_t op, DictionaryCursor& ours, Theirs& theirs,
                                               uint32_t from)
{
    if (op == 0)
        return {ours.Next(), theirs.Next()};
    if (op == 1)
        return {ours.NextOccurrence(), theirs.NextOccurrence()};
    const uint32_t target = op == 2 ? from + rng() % 4 : static_cast<uint32_t>(rng() % 64);
    return {SkipToRecord(ours, target), SkipToRecord(theirs, target)};
}

// The entries a cursor reads: all of them, or the unmarked ones when it
// leaves marked entries out.
std::vector<PostingEntry> Counted(const std::vector<PostingEntry>& entries, bool exclude)
{
    std::vector<PostingEntry> kept;
    for (const PostingEntry& e : entries)
        if (!exclude || !e.marked)
            kept.push_back(e);
    return kept;
}

std::string Describe(const Match* m)
{
    if (!m)
        return "none";
    return std::to_string(m->rangeBegin.record) + ".." + std::to_string(m->rangeEnd.record) + " e"
           + std::to_string(m->element.record) + " p" + std::to_string(m->position.value) + " c"
           + std::to_string(m->wordCount.value) + " w" + std::to_string(m->weight.weight);
}

} // namespace

// Random entries over plain, end-by-lookup and start-by-lookup ranges, short
// and long skips (a long skip moves each entry by a binary search, a short
// one walks the words between), checked step by step against the reference.
void CursorTest::CheckAgainstTheReference(const std::vector<uint32_t>& flags, uint32_t seed)
{
    std::mt19937 rng(seed);
    for (int round = 0; round < 300; ++round) {
        std::vector<PostingEntry> entries;
        const size_t count = 1 + rng() % 6;
        const uint32_t density = 1 + rng() % 100; // in 1/100 of all record words
        for (size_t n = 0; n < count; ++n) {
            std::vector<uint32_t> words;
            for (uint32_t r = 1; r <= 60; ++r) {
                const uint32_t f = flags[rng() % flags.size()];
                for (uint32_t p = 0; p < 16; ++p)
                    if (rng() % 100 < density)
                        words.push_back(W(r, f, p));
            }
            entries.push_back(Entry(words, 100 + static_cast<uint32_t>(n), static_cast<uint8_t>(rng() % 2)));
        }
        const bool exclude = rng() % 4 == 0;
        const std::vector<PostingEntry> kept = Counted(entries, exclude);
        auto cursor = Cursor(entries, exclude);
        ReferenceCursor reference(kept, unit_->Translator(), block_);
        ASSERT_EQ(Describe(cursor.Current()), Describe(reference.Current())) << round;
        for (int step = 0; step < 60; ++step) {
            const uint32_t op = rng() % 4;
            const uint32_t from = cursor.Current() ? cursor.Current()->rangeBegin.record : 0;
            const auto [ours, theirs] = MoveBoth(rng, op, cursor, reference, from);
            ASSERT_EQ(Describe(ours), Describe(theirs)) << "round " << round << " step " << step << " op " << op;
        }
    }
}

TEST_F(CursorTest, AgreesWithTheEntryByEntryReference)
{
    CheckAgainstTheReference({0, 0, 0, 2, 4}, 7);
    // Words whose range begins by lookup and whose own range ends by lookup
    // too: the cursor keeps the start aside and looks up their own end.
    CheckAgainstTheReference({0, 2, 4, 6}, 8);
}

// Skips over long stretches of words whose ranges are their own records
// (the house numbers of a street under a common prefix) pass whole blocks of
// the merged run at once; they must keep and pass the words an
// entry-by-entry skip keeps and passes, and everything read afterwards (a
// later long skip repositions each entry from indexes that such a pass left
// behind) must stay alike. Some entries are heavy and sparse; some hold
// words of a part of the records only; some rounds hold words of ranges by
// lookup among the first records, which no block may pass; records hold one
// or two words of an entry, and some entries are left out as marked.
TEST_F(CursorTest, SkipsOverWholeBlocksStandWhereEntryByEntrySkipsStand)
{
    std::mt19937 rng(20261216);
    constexpr uint32_t kRecords = 1500;
    const uint32_t weights[] = {90, 150, 200, 240, 250}; // rescaled 36, 60, 80, 96, 100
    const uint32_t lookupFlags[] = {0, 2, 4, 6};
    std::vector<uint8_t> counts(kRecords);
    size_t longSkips = 0;
    for (int round = 0; round < 300; ++round) {
        for (auto& c : counts)
            c = static_cast<uint8_t>(rng() % 4 == 0 ? 2 : 1);
        block_.bytes = counts.data();
        block_.count = kRecords;
        const bool lookups = round % 4 == 0;
        std::vector<PostingEntry> entries;
        const size_t count = 1 + rng() % 8;
        for (size_t n = 0; n < count; ++n) {
            const bool heavy = rng() % 4 == 0;
            const uint32_t density = heavy ? 1 + rng() % 8 : 50 + rng() % 600; // in 1/1000 per record and place
            uint32_t first = 1, last = kRecords;
            if (rng() % 2) {
                first = 1 + rng() % kRecords;
                last = first + rng() % (kRecords + 1 - first);
            }
            std::vector<uint32_t> words;
            for (uint32_t r = first; r <= last; ++r) {
                const uint32_t f = lookups && r <= 60 ? lookupFlags[rng() % 4] : 0;
                for (uint32_t p = 0; p < 2; ++p)
                    if (rng() % 1000 < density)
                        words.push_back(W(r, f, p));
            }
            entries.push_back(Entry(words, heavy ? 250 : weights[rng() % 4], static_cast<uint8_t>(rng() % 5 == 0)));
        }
        const bool exclude = rng() % 3 == 0;
        const std::vector<PostingEntry> kept = Counted(entries, exclude);
        auto result = boost::make_shared<SearchResult>(nullptr, &unit_->Translator(), block_);
        result->Entries() = entries;
        if (rng() % 2)
            result->Share(); // the records aside
        const auto runIterator = result->GetMatches(exclude);
        const auto plainIterator = result->GetMatches(exclude);
        auto& run = dynamic_cast<DictionaryCursor&>(*runIterator);
        auto& plain = dynamic_cast<DictionaryCursor&>(*plainIterator);
        ReferenceCursor reference(kept, unit_->Translator(), block_);
        // The bounds, and with them the blocks, as a search reads them.
        const uint32_t completeWords = 1 + rng() % 2;
        run.Remaining(completeWords);

        for (int op = 0; op < 40 && plain.Current(); ++op) {
            const std::string what = "round " + std::to_string(round) + " op " + std::to_string(op);
            const uint32_t at = plain.Current()->rangeBegin.record;
            const uint32_t kind = rng() % 6;
            if (kind == 3 || kind == 4) {
                // A skip a long way on, or anywhere.
                const uint32_t target = kind == 3 ? at + rng() % 400 : static_cast<uint32_t>(rng() % kRecords);
                const Match* ours = run.SkipTo(Druid{0, target});
                ASSERT_EQ(Describe(ours), Describe(plain.SkipTo(Druid{0, target}))) << what;
                ASSERT_EQ(Describe(ours), Describe(reference.SkipTo(target))) << what << " to " << target;
                longSkips += target > at + 64;
                continue;
            }
            if (kind == 5) {
                ASSERT_EQ(Describe(run.NextOccurrence()), Describe(plain.NextOccurrence())) << what;
                ASSERT_EQ(Describe(plain.Current()), Describe(reference.NextOccurrence())) << what;
                continue;
            }
            // A few steps, against Next() calls of the others.
            for (uint32_t steps = 1 + rng() % 16; steps-- > 0 && plain.Current();) {
                ASSERT_EQ(Describe(run.Next()), Describe(plain.Next())) << what;
                ASSERT_EQ(Describe(plain.Current()), Describe(reference.Next())) << what;
            }
            ASSERT_EQ(run.Remaining(completeWords).weight, plain.Remaining(completeWords).weight) << what;
        }
    }
    // Long skips were compared.
    EXPECT_GT(longSkips, 200u);
}

TEST(Collections, MappingAndKeys)
{
    using Results = WordSearchResultsImpl;
    Results mapping(Pair{0, 8});
    EXPECT_EQ(mapping.Size(), 0u);
    EXPECT_EQ(mapping.Keys().Size(), 0u);
    EXPECT_EQ(mapping.Keys().GetIterator()->Current(), nullptr);
    const Table* keys[3] = {reinterpret_cast<const Table*>(0x10), reinterpret_cast<const Table*>(0x20),
                            reinterpret_cast<const Table*>(0x30)};
    try {
        mapping.Get(keys[0]);
        FAIL();
    } catch (const Collections::KeyNotFoundException& e) {
        EXPECT_STREQ(e.what(), "The specified key is not in mapping");
    }
    EXPECT_EQ(mapping.GetOrInsert(keys[0]), nullptr);
    EXPECT_EQ(mapping.Size(), 1u);
    const auto& view = mapping.Keys();
    mapping.GetOrInsert(keys[2]);
    mapping.GetOrInsert(keys[1]);
    EXPECT_EQ(view.Size(), 3u);
    EXPECT_TRUE(view.Contains(keys[1]));
    auto it = view.GetIterator();
    EXPECT_EQ(*it->Current(), keys[0]);
    EXPECT_EQ(*it->Next(), keys[1]);
    EXPECT_EQ(*it->Next(), keys[2]);
    EXPECT_EQ(it->Next(), nullptr);
    EXPECT_EQ(it->Next(), nullptr);
    EXPECT_EQ(it->Current(), nullptr);
}

// What a cursor of a result can still give: the highest rescaled weight and
// the smallest word count of a record without element, from the current
// match onwards; marked entries count only when they are not left out.
TEST_F(CursorTest, RemainingBound)
{
    auto result = boost::make_shared<SearchResult>(nullptr, &unit_->Translator(), block_);
    // Record r has r words (the block of the fixture). Record 33 is an
    // element (its word count is not a record's own).
    result->Entries() = {Entry({W(3), W(12)}, 250), Entry({W(5), W(33, 4)}, 200, 1), Entry({W(8)}, 150)};

    auto all = result->GetMatches(false);
    auto* cursor = dynamic_cast<DictionaryCursor*>(all.get());
    ASSERT_NE(cursor, nullptr);
    PostingBound b = cursor->Remaining();
    EXPECT_EQ(b.weight, 100u); // 250 * 100 / 250
    EXPECT_EQ(b.words, 3u);    // record 3
    ASSERT_NE(cursor->Next(), nullptr); // record 5
    b = cursor->Remaining();
    EXPECT_EQ(b.weight, 100u); // record 12 still ahead
    EXPECT_EQ(b.words, 5u);    // record 5
    ASSERT_NE(cursor->SkipTo(Druid{0, 12}), nullptr);
    b = cursor->Remaining();
    EXPECT_EQ(b.weight, 100u);
    EXPECT_EQ(b.words, 12u);
    ASSERT_NE(cursor->Next(), nullptr); // the element of record 33, weight 200
    b = cursor->Remaining();
    EXPECT_EQ(b.weight, 80u);
    EXPECT_EQ(b.words, PostingBound::kNoWords);
    EXPECT_EQ(cursor->Next(), nullptr);
    b = cursor->Remaining();
    EXPECT_EQ(b.weight, 0u);
    EXPECT_EQ(b.words, PostingBound::kNoWords);

    // Without the marked entry: records 3, 8 and 12.
    auto unmarked = result->GetMatches(true);
    cursor = dynamic_cast<DictionaryCursor*>(unmarked.get());
    ASSERT_NE(cursor, nullptr);
    ASSERT_NE(cursor->SkipTo(Druid{0, 8}), nullptr);
    b = cursor->Remaining();
    EXPECT_EQ(b.weight, 100u);
    EXPECT_EQ(b.words, 8u);
    ASSERT_NE(cursor->Next(), nullptr);
    EXPECT_EQ(cursor->Remaining().weight, 100u);
    EXPECT_EQ(cursor->Next(), nullptr);

    // Matches that can begin a complete record of at most five words:
    // records 3 and 5 (250 and 200); of at most four, record 3; from record
    // 8 on, none (record 12 has twelve words, 33 is an element).
    all = result->GetMatches(false);
    cursor = dynamic_cast<DictionaryCursor*>(all.get());
    b = cursor->Remaining(5);
    EXPECT_TRUE(b.completeAny);
    EXPECT_EQ(b.completeWeight, 100u);
    ASSERT_NE(cursor->Next(), nullptr); // record 5
    b = cursor->Remaining(5);
    EXPECT_TRUE(b.completeAny);
    EXPECT_EQ(b.completeWeight, 80u);
    b = cursor->Remaining(4);
    EXPECT_FALSE(b.completeAny);
    EXPECT_EQ(b.weight, 100u);
    ASSERT_NE(cursor->SkipTo(Druid{0, 8}), nullptr);
    b = cursor->Remaining(12);
    EXPECT_TRUE(b.completeAny);
    EXPECT_EQ(b.completeWeight, 100u); // record 12
    b = cursor->Remaining(11);
    EXPECT_TRUE(b.completeAny);
    EXPECT_EQ(b.completeWeight, 60u); // record 8, 150
    EXPECT_FALSE(cursor->Remaining(7).completeAny);

    // A cursor not made by a result cannot tell: the widest bound.
    auto lone = Cursor({Entry({W(3)}, 88)});
    EXPECT_EQ(lone.Remaining().weight, 0xFFFFFFFFu);
    EXPECT_EQ(lone.Remaining().words, 0u);
    EXPECT_TRUE(lone.Remaining(1).completeAny);
}

// Bounds of weights above those a search gives keep their full rescaled
// value, and a result shared by searches gives the bounds it gave alone.
TEST_F(CursorTest, RemainingBoundOfHeavyWeightsAndOfSharedResults)
{
    const auto walk = [&](const boost::shared_ptr<SearchResult>& result, bool excludeMarked) {
        std::vector<std::string> out;
        auto matches = result->GetMatches(excludeMarked);
        auto* cursor = dynamic_cast<DictionaryCursor*>(matches.get());
        for (bool more = true; more; more = cursor->Next() != nullptr)
            for (uint32_t words : {4u, 5u, 12u, uint32_t(PostingBound::kNoWords)}) {
                const PostingBound b = cursor->Remaining(words);
                out.push_back(std::to_string(b.weight) + "," + std::to_string(b.words) + "," +
                              std::to_string(b.any) + "," + std::to_string(b.completeAny) + "," +
                              std::to_string(b.completeWeight));
            }
        return out;
    };
    const auto make = [&](uint32_t heavy) {
        auto result = boost::make_shared<SearchResult>(nullptr, &unit_->Translator(), block_);
        result->Entries() = {Entry({W(3), W(12)}, 250), Entry({W(5), W(33, 4)}, heavy, 1), Entry({W(8)}, 150)};
        return result;
    };
    // 1000 and 640 rescale to 400 and 256, past one byte; 637 to 254.
    for (uint32_t heavy : {1000u, 640u, 637u, 200u}) {
        const uint32_t rescaled = heavy * 100 / 250;
        auto alone = make(heavy);
        const auto all = walk(alone, false);
        ASSERT_FALSE(all.empty());
        // At record 3, of four words at most: only record 3 is complete.
        EXPECT_EQ(all[0], std::to_string(std::max(rescaled, 100u)) + ",3,1,1,100") << heavy;
        // At record 5: the heavy entry's record word is the bound.
        EXPECT_EQ(all[4 + 1], std::to_string(std::max(rescaled, 100u)) + ",5,1,1," + std::to_string(rescaled)) << heavy;
        const auto unmarked = walk(alone, true);
        EXPECT_EQ(unmarked[0], "100,3,1,1,100") << heavy;
        auto shared = make(heavy);
        shared->Share();
        EXPECT_EQ(walk(shared, false), all) << heavy;
        EXPECT_EQ(walk(shared, true), unmarked) << heavy;
        // Again, from what the shared result keeps.
        EXPECT_EQ(walk(shared, false), all) << heavy;
        EXPECT_EQ(walk(shared, true), unmarked) << heavy;
    }
}

// How far a cursor's matches stay light: up to the next word of an entry
// at or above the weight asked for, or the end given, and no further than
// the current match when a word on the way (or at the stop) has a range that
// is not its own record; left-out entries do not stop it. Record 9 holds an
// element.
TEST_F(CursorTest, LightUpToStopsAtHeavyWordsAndAtRangesNotTheirOwn)
{
    std::vector<uint8_t> counts(100, 1);
    block_.bytes = counts.data();
    block_.count = static_cast<uint32_t>(counts.size());
    auto result = boost::make_shared<SearchResult>(nullptr, &unit_->Translator(), block_);
    // Rescaled weights: light 60, heavy 100.
    result->Entries() = {Entry({W(2), W(3), W(5), W(7), W(9, 4), W(50), W(60)}, 150), Entry({W(6), W(55)}, 250),
                         Entry({W(4)}, 250, 1)};
    struct Case {
        bool excludeMarked;
        uint32_t skipTo; // 0: stays at the first match
        uint32_t at;     // the record it then stands at
        uint32_t least;
        uint32_t end;
        uint32_t expected;
    };
    const Case cases[] = {
        {true, 0, 2, 61, 100, 6},    // the heavy word at 6
        {true, 0, 2, 61, 5, 5},      // the end comes first
        {true, 0, 2, 60, 100, 2},    // the current match is heavy enough
        {true, 0, 2, 101, 100, 2},   // the element at 9 is on the way
        {false, 0, 2, 61, 100, 4},   // the marked heavy word counts
        {true, 7, 7, 61, 100, 7},    // the element lies before the heavy word at 55
        {true, 50, 50, 61, 100, 55}, // past the element
        {true, 50, 50, 101, 100, 100},
        {true, 50, 50, 101, 58, 58},
        {true, 61, 0, 61, 100, 100}, // no match left
    };
    for (const Case& c : cases) {
        const std::string what = "skip " + std::to_string(c.skipTo) + " least " + std::to_string(c.least) +
                                 " end " + std::to_string(c.end) + (c.excludeMarked ? " excluding" : "");
        auto it = result->GetMatches(c.excludeMarked);
        auto& cursor = dynamic_cast<DictionaryCursor&>(*it);
        if (c.skipTo)
            cursor.SkipTo(Druid{0, c.skipTo});
        ASSERT_EQ(cursor.Current() ? cursor.Current()->rangeBegin.record : 0u, c.at) << what;
        EXPECT_EQ(cursor.LightUpTo(c.least, c.end), c.expected) << what;
    }
    // A cursor not made by its result tells no weights.
    entries_ = result->Entries();
    DictionaryCursor alone(nullptr, entries_, &unit_->Translator(), block_, false);
    EXPECT_EQ(alone.LightUpTo(101, 100), 2u);
}

// The next heavy word and the cursor over the heavy entries: both pass the
// light words; a heavy word inside the current match's range stops at that
// match; an element's word begins at its range (record 33 starts by lookup
// at 40). A result whose ranges hold words of other ranges (records 10 to
// 19 end at 20) gives no heavy cursor: its matches would begin elsewhere.
TEST_F(CursorTest, HeavyWordsArePassedToWithoutReadingTheLightOnes)
{
    const auto make = [&](bool nested) {
        auto result = boost::make_shared<SearchResult>(nullptr, &unit_->Translator(), block_);
        // Rescaled weights: light 60, heavy 100 (the one at 4 marked).
        std::vector<uint32_t> light = {W(2), W(3), nested ? W(10, 2) : W(10), W(12), W(25), W(33, 4)};
        for (uint32_t r = 50; r < 60; ++r)
            light.push_back(W(r));
        result->Entries() = {Entry(light, 150), Entry({W(15), W(27), W(48)}, 250), Entry({W(4)}, 250, 1)};
        return result;
    };
    const auto walk = [](MatchIterator& it) {
        std::string out;
        for (const Match* m = it.Current(); m; m = it.Next())
            out += (out.empty() ? "" : " ") + std::to_string(m->rangeBegin.record);
        return out;
    };
    struct Case {
        bool nested;
        bool excludeMarked;
        uint32_t skipTo; // 0: stays at the first match
        uint32_t at;     // the record it then stands at
        uint32_t least;
        uint32_t heavyFrom;
        const char* heavier; // the heavy cursor's matches; "-" for none
    };
    const Case cases[] = {
        {false, true, 0, 2, 61, 15, "15 27 48"},
        {false, false, 0, 2, 61, 4, "4 15 27 48"}, // the marked word counts
        {false, true, 0, 2, 60, 2, "-"},            // every word is heavy enough
        {false, true, 0, 2, 101, DictionaryCursor::kNoHeavy, ""}, // none is heavy enough
        {false, true, 25, 25, 61, 27, "27 48"},
        {false, true, 28, 40, 61, 48, "48"}, // the element at 33 begins at 40
        {false, true, 49, 50, 61, DictionaryCursor::kNoHeavy, ""},
        {true, true, 0, 2, 61, 15, "-"},  // the range at 10 holds 15
        {true, true, 5, 10, 61, 10, "-"}, // the match at 10 holds it
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.nested ? "nested " : "") + "skip " + std::to_string(c.skipTo) +
                                 " least " + std::to_string(c.least) + (c.excludeMarked ? " excluding" : "");
        const auto result = make(c.nested);
        auto it = result->GetMatches(c.excludeMarked);
        auto& cursor = dynamic_cast<DictionaryCursor&>(*it);
        if (c.skipTo)
            cursor.SkipTo(Druid{0, c.skipTo});
        ASSERT_EQ(cursor.Current() ? cursor.Current()->rangeBegin.record : 0u, c.at) << what;
        EXPECT_EQ(cursor.HeavyFrom(c.least), c.heavyFrom) << what;
        const auto heavier = cursor.Heavier(c.least);
        EXPECT_EQ(heavier ? walk(*heavier) : "-", c.heavier) << what;
        // The cursor itself stays where it was.
        EXPECT_EQ(cursor.Current() ? cursor.Current()->rangeBegin.record : 0u, c.at) << what;
    }
}
