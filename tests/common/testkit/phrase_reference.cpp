/*
 * Answers a phrase by brute force: it tries every allowed choice of one hit per word and keeps the
 * best score for each record. ReferencePhraseSearch works out the tables and their trees, then
 * runs one or more passes. In a pass CollectHits lists the hits and Enumerator combines them,
 * writing to a map of best results that the passes share. That map points into the hit lists, so
 * they are kept until the results are built. The ranked map then becomes the SearchResult list.
 */
#include "testkit/phrase_reference.h"

#include "searchindex/structural_search.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <tuple>

namespace testkit {

namespace {

using UniSearch::Dictionary::Match;
using UniSearch::Dictionary::Table;
using UniSearch::Dictionary::TableSet;
using UniSearch::Structural::SearchResult;
using UniSearch::Structural::Impl::PhraseContext;

// One occurrence of a word: a match of the word's iterator (its range is the
// range of the record it begins at).
struct Hit {
    const Table* table = nullptr;
    size_t tree = 0;
    uint32_t begin = 0; // the record
    uint32_t end = 0;
    uint32_t element = 0;
    uint32_t position = 0;
    uint32_t wordCount = 0;
    uint32_t weight = 0; // rescaled to 0..100
    Match match;
};

// A word's hits in one table, by record.
struct HitList {
    // Sorted by begin in CollectHits, which the binary search in Enumerator::Word relies on.
    std::vector<Hit> hits;
    uint32_t longest = 0; // the longest range
};

// True when one range holds the other or both begin at the same record. 10..20 and 12..15 nest;
// 10..20 and 15..25 only overlap and do not.
bool Nested(const Hit& a, const Hit& b)
{
    if (a.begin == b.begin)
        return true;
    if (a.begin < b.begin)
        return a.end >= b.end;
    return b.end >= a.end;
}

// The kept result of a record and what orders it among equal scores.
struct Scored {
    uint32_t score = 0;
    const Hit* bottom = nullptr;
};

bool KeptBefore(const Scored& a, const Scored& b)
{
    if (a.score != b.score)
        return a.score > b.score;
    // On a tie the lower table pointer, element and position win, then the higher weight. The
    // weight is made signed before it is negated, as an unsigned one would wrap around.
    const Hit& x = *a.bottom;
    const Hit& y = *b.bottom;
    return std::make_tuple(x.table, x.element, x.position, -int64_t(x.weight))
           < std::make_tuple(y.table, y.element, y.position, -int64_t(y.weight));
}

// A depth-first search over the words: chosen_ is the stack of hits taken so far, and each full
// stack is scored. The hits must stay in place while it runs and as long as best is used.
class Enumerator {
public:
    Enumerator(PhraseContext& phrase, const std::vector<std::map<const Table*, HitList>>& hits,
               const PhraseReference& setup, std::map<uint32_t, Scored>& best)
        : phrase_(phrase), hits_(hits), setup_(setup), best_(best)
    {}

    void Run(size_t trees)
    {
        for (tree_ = 0; tree_ < trees; ++tree_)
            Word(0, nullptr);
    }

    size_t Choices() const { return choices_; }

private:
    // Chooses a hit for word w, then goes on to the next. A prev that is not null is the hit of
    // the word before, to which this word is joined.
    void Word(size_t w, const Hit* prev)
    {
        if (w == hits_.size()) {
            Score();
            return;
        }
        for (const auto& entry : hits_[w]) {
            const HitList& list = entry.second;
            // A list holds one table's hits, so the first tells the tree of them all.
            if (list.hits.empty() || list.hits.front().tree != tree_)
                continue;
            // Only records whose ranges can nest with every chosen one.
            uint64_t lo = 0, hi = UINT64_MAX;
            for (const Hit* c : chosen_) {
                // A range that holds c must reach c's end, so it cannot begin before that end less
                // the longest range. With c at 100..110 and a longest range of 50, records 60 to
                // 109 are tried; with a longest range of 4, records 100 to 109. The window may be
                // too wide, and Fits makes the exact check.
                const uint64_t from = std::min<uint64_t>(c->begin, c->end > list.longest ? c->end - list.longest : 0);
                lo = std::max(lo, from);
                // The + 1 keeps c's own record in the window when its range is empty.
                hi = std::min<uint64_t>(hi, std::max(c->end, c->begin + 1));
            }
            auto it = std::lower_bound(list.hits.begin(), list.hits.end(), lo,
                                       [](const Hit& h, uint64_t r) { return h.begin < r; });
            for (; it != list.hits.end() && it->begin < hi; ++it)
                if (Fits(*it, prev))
                    Take(w, *it);
        }
        // An optional word is tried both with a hit and left out, but it cannot be left out when
        // joined to the word before.
        if (!prev && phrase_.Words()[w].Optional())
            Word(w + 1, nullptr);
    }

    bool Fits(const Hit& h, const Hit* prev) const
    {
        // Joined words must stand side by side in one record: after position 3 only position 4
        // will do.
        if (prev && (h.begin != prev->begin || h.position != prev->position + 1))
            return false;
        for (const Hit* c : chosen_) {
            if (c->table == h.table && c->begin != h.begin)
                return false; // one record per table
            // One place in a record answers only one word of the phrase, so a repeated word needs
            // a second occurrence.
            if (c->begin == h.begin && c->position == h.position)
                return false;
            // Hits from two different elements of one record exclude each other, while element 0
            // goes with either.
            if (c->begin == h.begin && c->element != 0 && h.element != 0 && c->element != h.element)
                return false;
            if (!Nested(*c, h))
                return false;
        }
        return true;
    }

    void Take(size_t w, const Hit& h)
    {
        chosen_.push_back(&h);
        Word(w + 1, phrase_.IsJoined(uint32_t(w)) ? &h : nullptr);
        chosen_.pop_back();
    }

    void Score()
    {
        if (chosen_.empty())
            return;
        // A hit in a mustBeParent table counts only if the choice also has a hit in that table's
        // direct parent. Hits inside an element are exempt.
        for (const Hit* c : chosen_) {
            if (c->element != 0 || !setup_.mustBeParent.count(c->table))
                continue;
            const Table* parent = c->table->GetFirstLinkedTable();
            if (std::none_of(chosen_.begin(), chosen_.end(), [&](const Hit* p) { return p->table == parent; }))
                return;
        }
        // Counted before the score limit, so choices too weak to be kept are included.
        ++choices_;
        std::vector<const Hit*> order(chosen_);
        // Brings the hits of one record together, which the grouping below depends on.
        std::sort(order.begin(), order.end(), [](const Hit* a, const Hit* b) {
            return a->begin != b->begin ? a->begin < b->begin : a->position < b->position;
        });
        uint64_t sum = 0, groups = 0, complete = 0;
        for (size_t i = 0; i < order.size();) {
            size_t j = i;
            while (j < order.size() && order[j]->begin == order[i]->begin)
                sum += order[j++]->weight;
            ++groups;
            // A record is complete when the choice has at least as many hits in it as it has
            // words, and the first of them lies outside any element.
            if (j - i >= order[i]->wordCount && order[i]->element == 0)
                ++complete;
            i = j;
        }
        // The average weight, raised by up to 7 percent according to the share of complete
        // records. Weights 80 and 60 in two records, one complete: the sum is 140, the bonus 7 *
        // 140 * 1 / 200 = 4, and the score 144 / 2 = 72.
        const uint64_t score = (sum + 7 * sum * complete / (100 * groups)) / order.size();
        const Hit* bottom = order.front();
        // Moves to the innermost record: of 10..100, 20..50 and 30..40 it ends at 30. Among hits
        // of the same record the one with the lowest position stays.
        for (const Hit* e : order)
            if (e->begin > bottom->begin && e->end <= bottom->end)
                bottom = e;
        // A score of 55 is kept and 54 dropped. Ancestor tables that were not asked for can
        // support a choice but are not results themselves.
        if (score < 55 || !setup_.tables.count(bottom->table))
            return;
        const Scored s{uint32_t(score), bottom};
        // emplace leaves an existing entry alone; the new one replaces it only when it is strictly
        // better, so of full equals the first found stays.
        auto kept = best_.emplace(bottom->begin, s);
        if (!kept.second && KeptBefore(s, kept.first->second))
            kept.first->second = s;
    }

    PhraseContext& phrase_;
    const std::vector<std::map<const Table*, HitList>>& hits_;
    const PhraseReference& setup_;
    std::map<uint32_t, Scored>& best_;
    std::vector<const Hit*> chosen_;
    size_t tree_ = 0;
    size_t choices_ = 0;
};

// Every hit of every word in the tables, per word and table.
std::vector<std::map<const Table*, HitList>> CollectHits(const PhraseContext& phrase, const TableSet& tables,
                                                         const std::map<const Table*, size_t>& treeOf)
{
    std::vector<std::map<const Table*, HitList>> out(phrase.Words().size());
    for (size_t w = 0; w < phrase.Words().size(); ++w) {
        for (const Table* t : tables) {
            // Makes a list even for a table without matches; Word passes over empty ones.
            HitList& list = out[w][t];
            const auto it = phrase.Words()[w].MatchesFor(t);
            for (const Match* m = it->Current(); m; m = it->Next()) {
                for (const Match* o = m; o; o = it->NextOccurrence()) {
                    Hit h;
                    h.table = t;
                    h.tree = treeOf.at(t);
                    h.begin = o->rangeBegin.record;
                    h.end = o->rangeEnd.record;
                    h.element = o->element.record;
                    h.position = o->position.value;
                    h.wordCount = o->wordCount.value;
                    // A raw weight of 250 becomes 100, and 125 becomes 50.
                    h.weight = o->weight.weight * 100u / 250u;
                    h.match = *o;
                    list.hits.push_back(h);
                    // The check keeps the unsigned difference from wrapping when the end is not
                    // after the begin.
                    if (h.end > h.begin)
                        list.longest = std::max(list.longest, h.end - h.begin);
                }
            }
            std::stable_sort(list.hits.begin(), list.hits.end(),
                             [](const Hit& a, const Hit& b) { return a.begin < b.begin; });
        }
    }
    return out;
}

} // namespace

std::vector<SearchResult> ReferencePhraseSearch(const boost::shared_ptr<UniSearch::Dictionary::WordSearcher>& unit,
                                                const PhraseReference& setup, const std::u16string& text,
                                                size_t* choices)
{
    using namespace UniSearch;
    // Set before the early returns, so the caller reads 0 when nothing is searched.
    if (choices)
        *choices = 0;
    std::vector<SearchResult> out;
    if (!unit)
        return out;
    // The searched tables with their ancestors, and the tree (root) of each.
    const TableSet own = unit->GetTables();
    TableSet requested, tables;
    for (const Table* t : setup.tables)
        if (own.count(t))
            requested.insert(t);
    for (const Table* t : requested)
        for (const Table* c = t; c && tables.insert(c).second; c = c->GetFirstLinkedTable()) {}
    std::map<const Table*, size_t> treeOf;
    std::map<const Table*, size_t> roots;
    for (const Table* t : tables) {
        const Table* root = t;
        while (root->GetFirstLinkedTable())
            root = root->GetFirstLinkedTable();
        // The number is taken before the root is inserted, so roots are numbered from 0, and a
        // root seen before keeps its number.
        treeOf[t] = roots.emplace(root, roots.size()).first->second;
    }

    const std::u16string phrase = Structural::Impl::LimitPhrase(text);
    PhraseContext context(*unit, setup.params, phrase, &requested, tables, nullptr);
    auto& words = context.Words();
    if (words.empty())
        return out;
    uint32_t status = 0;
    for (const auto& word : words)
        status |= word.Status().value;
    if ((status & Dictionary::StatusNoSufficientWord) == 0)
        return out;

    std::map<uint32_t, Scored> best;
    // Growing the outer vector moves the inner ones without moving their hits, so pointers from
    // earlier passes hold.
    std::vector<std::vector<std::map<const Table*, HitList>>> passes; // keeps the hits the results point at
    auto pass = [&] {
        passes.push_back(CollectHits(context, tables, treeOf));
        PhraseReference plain = setup;
        // Narrowed to the tables the unit really has, which Score uses to decide what may be a
        // result.
        plain.tables = requested;
        Enumerator e(context, passes.back(), plain, best);
        e.Run(roots.size());
        if (choices)
            *choices += e.Choices();
    };
    const uint32_t both = Dictionary::StatusMarkedPostings | Dictionary::StatusUnmarkedPostings;
    if ((status & both) == both) {
        // Each word that has both kinds gets a pass of its own with its marked postings left out,
        // and is set back before the next word's turn. The results of these passes add up in best.
        for (auto& word : words) {
            if ((word.Status().value & both) != both)
                continue;
            word.SetExcludeMarked(true);
            pass();
            word.SetExcludeMarked(false);
        }
    }
    // The pass over all postings runs when no word had both kinds, or when the narrower passes
    // found nothing.
    if (best.empty())
        pass();

    // The map is in record order and the sort is stable, so equal scores stay in record order.
    std::vector<std::pair<uint32_t, Scored>> ranked(best.begin(), best.end());
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.second.score > b.second.score; });
    // A maxResults of 0 means no limit.
    if (setup.params.maxResults != 0 && ranked.size() > setup.params.maxResults)
        ranked.resize(setup.params.maxResults);
    for (const auto& entry : ranked) {
        const Hit& h = *entry.second.bottom;
        SearchResult r;
        Structural::Span weight{h.match.weight.first, h.weight};
        r.relevance = Structural::Relevance(weight);
        // The phrase's score replaces the weight that came from the single bottom hit.
        r.relevance.current.weight = entry.second.score;
        r.table = h.table;
        r.row = unit->TranslateRecord(h.match.rangeBegin).row;
        if (h.element != 0) {
            const auto element = unit->TranslateRecord(Dictionary::Druid{0, h.element});
            r.elementTable = element.table;
            r.elementRow = element.row;
        }
        out.push_back(r);
    }
    return out;
}

// Writes a line per result in the order given, so comparing two texts also compares the ranking.
// Row 12 of table "street" with element row 3 of "part" and score 72 gives "street:12/part:3=72".
std::string DescribeResults(const std::vector<SearchResult>& results)
{
    std::ostringstream s;
    for (const SearchResult& r : results) {
        s << (r.table ? r.table->GetName() : "null") << ":" << r.row;
        if (r.elementTable)
            s << "/" << r.elementTable->GetName() << ":" << r.elementRow;
        s << "=" << r.relevance.current.weight << "\n";
    }
    return s.str();
}

} // namespace testkit
