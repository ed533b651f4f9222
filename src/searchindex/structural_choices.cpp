// The choices of a phrase, scored into its best results.
//
// A tree is swept once in record order. Ranges nest, so a choice's result is
// its match of the highest record (every other match's range holds it), and
// a choice is made exactly once: at the step of that record, from the
// matches there and the matches of earlier records whose ranges are still
// open. What enters the best results therefore depends on the matches alone;
// the best results themselves keep the same entries in any order of
// arrival (TopResults).
#include "searchindex/structural_choices.h"
#include "searchindex/structural_search.h"
#include "searchindex/word_results.h"

#include <algorithm>
#include <tuple>

namespace UniSearch {
namespace Structural {
namespace Impl {

namespace structural_choices {

using Dictionary::Binary::Impl::DictionaryCursor;
using Dictionary::Binary::Impl::PostingBound;

// How the matches at one record can make it complete. A record is complete
// when its group (the chosen matches at that record) holds as many matches
// as it has words, and a group holds matches of distinct words: so at most
// `limit`, the words with matches there, and when one word is `alone` there
// its match is the group's first and stands in a complete record only when
// it begins one.
struct Completion {
    uint32_t limit;
    bool alone;
};

// A match of one word in one table of the tree.
struct Hit {
    LinkedResult result;
    uint32_t word;
    const LinkageCondition* condition;
    Completion completion;
};

// The matches of one word in one table, read in record order.
struct Stream {
    uint32_t word;
    const Table* table;
    const LinkageCondition* condition;
    boost::shared_ptr<Dictionary::MatchIterator> iterator;
    const DictionaryCursor* cursor; // null when the iterator tells no bound
    const Dictionary::Match* current;
};

bool Nested(const LinkedResult& a, const LinkedResult& b)
{
    if (a.Record() == b.Record())
        return true;
    if (a.Record() < b.Record())
        return a.rangeEnd.record >= b.rangeEnd.record;
    return b.rangeEnd.record >= a.rangeEnd.record;
}

// A word that has no match yet.
WordWeight NoWeight(bool optional)
{
    WordWeight w{0, optional, false};
    w.fullKnown = true;
    return w;
}

void TakeFull(WordWeight& w, uint32_t weight)
{
    w.fullWeight = std::max(w.fullWeight, weight);
    w.fullPresent = true;
}

void TakeWeight(WordWeight& w, const LinkedResult& r, Completion c)
{
    const uint32_t weight = r.relevance.base.weight;
    w.weight = std::max(w.weight, weight);
    w.present = true;
    const bool begins = !r.HasElement() && r.wordCount.value <= c.limit;
    if (begins) {
        w.completeWeight = std::max(w.completeWeight, weight);
        w.completePresent = true;
    }
    if (begins || !c.alone)
        TakeFull(w, weight);
}

// Matches not read yet: how their records group is not known, so any of
// them may stand in a complete record.
void TakeAhead(WordWeight& w, const PostingBound& ahead)
{
    if (!ahead.any)
        return;
    w.weight = std::max(w.weight, ahead.weight);
    w.present = true;
    if (ahead.completeAny) {
        w.completeWeight = std::max(w.completeWeight, ahead.completeWeight);
        w.completePresent = true;
    }
    TakeFull(w, ahead.weight);
}

// Whether a choice within the weights can enter the best results, its
// result lying at `floor` or beyond.
bool MayEnter(const TopResults& top, const WordWeights& weights, uint32_t floor)
{
    const uint32_t bound = ChoiceBound(weights);
    if (bound < MinimumRelevance)
        return false;
    if (!top.Full() || bound > top.LowestScore())
        return true;
    // An equal score enters below the lowest kept record, or replaces that
    // record's result.
    return bound == top.LowestScore() && floor <= top.LowestRecord();
}

// The choices of one step: at least one match of the step's record, the
// others from the open ranges.
class StepChoices {
public:
    StepChoices(PhraseContext& phrase, uint32_t record, const std::vector<std::vector<const Hit*>>& pool,
                const WordWeights& most)
        : phrase_(phrase), record_(record), pool_(pool), weights_(most)
    {
        chosen_.reserve(pool.size());
    }

    void Run() { Word(0, nullptr); }

private:
    void Word(size_t w, const LinkedResult* prev)
    {
        if (w == pool_.size()) {
            Score();
            return;
        }
        const TopResults& top = phrase_.Top();
        if (!MayEnter(top, weights_, record_))
            return;
        const WordWeight most = weights_[w];
        for (const Hit* h : pool_[w]) {
            // A record that repeats a word at many places must not make
            // a step endless: past the budget the step keeps what it scored.
            if (stopped_ || ++visits_ > CombineBudget
                || (visits_ % CombinePollInterval == 0 && phrase_.StopRequested())) {
                stopped_ = true;
                return;
            }
            if (!Fits(h->result, prev))
                continue;
            WordWeight& own = weights_[w];
            own = NoWeight(false);
            TakeWeight(own, h->result, h->completion);
            if (MayEnter(top, weights_, record_)) {
                chosen_.push_back(h);
                Word(w + 1, phrase_.IsJoined(static_cast<uint32_t>(w)) ? &h->result : nullptr);
                chosen_.pop_back();
            }
            weights_[w] = most;
        }
        if (!stopped_ && !prev && most.optional) {
            // The word left out.
            weights_[w] = NoWeight(true);
            Word(w + 1, nullptr);
            weights_[w] = most;
        }
    }

    bool Fits(const LinkedResult& h, const LinkedResult* prev) const
    {
        if (prev && (h.Record() != prev->Record() || h.position.value != prev->position.value + 1))
            return false;
        for (const Hit* chosen : chosen_) {
            const LinkedResult& c = chosen->result;
            if (c.table == h.table && c.Record() != h.Record())
                return false; // a table offers the matches of one record
            if (c.Record() == h.Record()
                && (c.position.value == h.position.value
                    || (c.HasElement() && h.HasElement() && c.element.record != h.element.record)))
                return false;
            if (!Nested(c, h))
                return false;
        }
        return true;
    }

    void Score()
    {
        set_.clear();
        bool here = false;
        for (const Hit* c : chosen_) {
            set_.insert(c->result);
            here = here || c->result.Record() == record_;
        }
        if (!here)
            return; // made at the step of its own record
        for (const Hit* c : chosen_)
            if (!c->condition->IsConsistent(set_, c->result))
                return;
        AddToTop(phrase_, CalcLinkedResult(set_));
    }

    PhraseContext& phrase_;
    const uint32_t record_;
    const std::vector<std::vector<const Hit*>>& pool_;
    WordWeights weights_;
    std::vector<const Hit*> chosen_;
    ChosenSet set_;
    uint32_t visits_ = 0;
    bool stopped_ = false;
};

// One tree's sweep; false when the progress object asked to stop.
class TreeSweep {
public:
    TreeSweep(PhraseContext& phrase, std::vector<Stream> streams) : phrase_(phrase), streams_(std::move(streams))
    {
        words_ = phrase.Words().size();
        pool_.resize(words_);
        for (const Stream& s : streams_)
            known_ = known_ && s.cursor;
        narrowed_.assign(streams_.size(), 0);
    }

    bool Run()
    {
        for (uint64_t steps = 0;; ++steps) {
            uint32_t record = 0;
            bool any = false;
            for (const Stream& s : streams_)
                if (s.current && (!any || s.current->rangeBegin.record < record)) {
                    record = s.current->rangeBegin.record;
                    any = true;
                }
            if (!any)
                return true;
            if (phrase_.StopRequested())
                return false;
            if (steps % 16 == 15 && known_ && !MayEnter(phrase_.Top(), RestBound(), record))
                return true; // nothing still to come can enter
            uint32_t target = record;
            if (!Leap(record, target))
                return true; // a required word has nothing more
            if (target > record) {
                // Ranges that cannot hold the target are passed; those that
                // hold it are read as usual.
                bool moved = false;
                for (Stream& s : streams_)
                    if (s.current && s.current->rangeBegin.record < target && s.current->rangeEnd.record <= target) {
                        s.current = s.iterator->SkipTo(Druid{0, target});
                        moved = true;
                    }
                if (moved)
                    continue;
            }
            if (PassLight(record))
                continue;
            Step(record);
        }
    }

private:
    // Where the sweep may go on from `record`: a choice holds every required
    // word, by a range open there or one of its record or before; so with a
    // required word that has no open range, no choice has its result before
    // that word's next match. The matches passed on the way hold no later
    // record (a stream skipped to a record keeps the range that holds it).
    // False when a required word has no match left at all.
    //
    // Once the best results are full, a word's next match that may count is
    // its next one heavy enough for a choice to enter beside the most the
    // other words can still weigh: its lighter matches are never chosen.
    bool Leap(uint32_t record, uint32_t& target)
    {
        open_.erase(std::remove_if(open_.begin(), open_.end(),
                                   [record](const Hit& h) { return h.result.rangeEnd.record <= record; }),
                    open_.end());
        const auto& words = phrase_.Words();
        const bool weigh = known_ && phrase_.Top().Full();
        bool weighed = false;
        for (uint32_t w = 0; w < words_; ++w) {
            if (words[w].Optional() ||
                std::any_of(open_.begin(), open_.end(), [w](const Hit& h) { return h.word == w; }))
                continue;
            if (weigh && !weighed) {
                Weigh(record);
                weighed = true;
            }
            bool any = false;
            uint32_t next = 0;
            for (size_t k = 0; k < streams_.size(); ++k) {
                Stream& s = streams_[k];
                if (s.word != w || !s.current)
                    continue;
                uint32_t at = s.current->rangeBegin.record;
                if (weigh && least_[k] > 0) {
                    const uint32_t heavy = s.cursor->HeavyFrom(least_[k]);
                    if (heavy == DictionaryCursor::kNoHeavy)
                        continue;
                    // The stream alone passes its light matches: the match
                    // it then stands at holds the heavy word, and may begin
                    // before it when an earlier range holds it.
                    if (heavy > at) {
                        s.current = s.iterator->SkipTo(Druid{0, heavy});
                        if (!s.current)
                            continue;
                        at = s.current->rangeBegin.record;
                    }
                }
                if (!any || at < next) {
                    next = at;
                    any = true;
                }
            }
            if (!any)
                return false;
            target = std::max(target, next);
        }
        return true;
    }

    // Sets, per stream, the lightest weight of a match of it that may enter
    // (least_); kept while the best results stay as they were, for at most
    // kWeighEvery calls. A weight found earlier stays sound: the best results
    // only rise and what the words can still weigh only falls.
    void Weigh(uint32_t record)
    {
        const TopResults& top = phrase_.Top();
        const auto state = std::make_tuple(top.Size(), top.LowestScore(), top.LowestRecord());
        if (weighedOnce_ && state == weighedState_ && ++weighedCalls_ < kWeighEvery)
            return;
        weighedOnce_ = true;
        weighedState_ = state;
        weighedCalls_ = 0;
        least_.assign(streams_.size(), 0);
        WordWeights most = RestBound();
        for (size_t k = 0; k < streams_.size(); ++k) {
            const Stream& s = streams_[k];
            if (!s.current)
                continue;
            const WordWeight keep = most[s.word];
            const PostingBound rest = s.cursor->Remaining(static_cast<uint32_t>(words_));
            // A choice with a match of the stream of weight v, beside the
            // most of every other word.
            const auto mayEnter = [&](uint32_t v) {
                PostingBound b;
                b.weight = v;
                b.words = 0;
                b.any = true;
                b.completeAny = rest.completeAny;
                b.completeWeight = v;
                most[s.word] = NoWeight(false);
                TakeAhead(most[s.word], b);
                return MayEnter(top, most, record);
            };
            uint32_t lo = 0, hi = rest.weight;
            if (!mayEnter(lo)) {
                if (!mayEnter(hi)) {
                    least_[k] = hi + 1 != 0 ? hi + 1 : hi;
                } else {
                    while (hi - lo > 1) {
                        const uint32_t mid = lo + (hi - lo) / 2;
                        (mayEnter(mid) ? hi : lo) = mid;
                    }
                    least_[k] = hi;
                }
            }
            most[s.word] = keep;
        }
        // A stream whose light matches are many goes on over its heavy
        // ones only.
        for (size_t k = 0; k < streams_.size(); ++k) {
            Stream& s = streams_[k];
            if (!s.current || least_[k] == 0 || least_[k] <= narrowed_[k])
                continue;
            narrowed_[k] = least_[k];
            auto heavier = s.cursor->Heavier(least_[k]);
            if (!heavier)
                continue;
            s.cursor = heavier.get();
            s.current = heavier->Current();
            s.iterator = std::move(heavier);
        }
    }

    // A stream alone from `record` up to the next match of any other stream:
    // a choice whose result lies there holds one of its matches, of that
    // record, beside matches of open ranges. Its matches that weigh too
    // little for any such choice to enter, and whose ranges are their own
    // records, hold nothing later either: they are passed. True when some
    // were.
    bool PassLight(uint32_t record)
    {
        Stream* alone = nullptr;
        uint32_t next = ~0u;
        for (Stream& s : streams_) {
            if (!s.current)
                continue;
            if (s.current->rangeBegin.record != record)
                next = std::min(next, s.current->rangeBegin.record);
            else if (alone)
                return false;
            else
                alone = &s;
        }
        if (!alone || !alone->cursor || next <= record)
            return false;
        WordWeights most(words_);
        for (size_t w = 0; w < words_; ++w)
            most[w] = NoWeight(phrase_.Words()[w].Optional());
        for (const Hit& h : open_)
            if (h.result.rangeEnd.record > record)
                TakeWeight(most[h.word], h.result, h.completion);
        const WordWeight own = most[alone->word];
        // Whether a choice may enter with a match of the lone stream of
        // weight w anywhere in the window (taken to stand in a complete
        // record).
        const auto mayEnter = [&](uint32_t w) {
            PostingBound b;
            b.weight = b.completeWeight = w;
            b.words = 0;
            b.any = b.completeAny = true;
            most[alone->word] = own;
            TakeAhead(most[alone->word], b);
            return MayEnter(phrase_.Top(), most, record);
        };
        // The lightest weight that may enter (or a lower one: that stops the
        // pass earlier and is as sound).
        uint32_t lo = 0, hi = 1024;
        if (mayEnter(lo))
            return false;
        if (mayEnter(hi)) {
            while (hi - lo > 1) {
                const uint32_t mid = lo + (hi - lo) / 2;
                (mayEnter(mid) ? hi : lo) = mid;
            }
        }
        alone->cursor->Remaining(static_cast<uint32_t>(words_)); // the blocks read
        const uint32_t to = alone->cursor->LightUpTo(hi, next);
        if (to <= record)
            return false;
        alone->current = alone->iterator->SkipTo(Druid{0, to});
        return true;
    }

    void Step(uint32_t record)
    {
        // Ranges that end here hold nothing from here on.
        open_.erase(std::remove_if(open_.begin(), open_.end(),
                                   [record](const Hit& h) { return h.result.rangeEnd.record <= record; }),
                    open_.end());
        here_.clear();
        for (Stream& s : streams_) {
            if (!s.current || s.current->rangeBegin.record != record)
                continue;
            for (const Dictionary::Match* o = s.current; o; o = s.iterator->NextOccurrence())
                here_.push_back(Hit{*MakeLinkedResult(s.table, o), s.word, s.condition, Completion{0, false}});
            s.current = s.iterator->Next();
        }
        // Every match at this record is read here: its group can hold
        // these words' matches only.
        uint64_t seen = 0;
        uint32_t distinct = 0;
        for (const Hit& h : here_) {
            const uint64_t bit = h.word < 64 ? uint64_t(1) << h.word : 0;
            if (!bit || !(seen & bit))
                ++distinct;
            seen |= bit;
        }
        for (Hit& h : here_)
            h.completion = Completion{distinct, distinct == 1};
        WordWeights most(words_);
        for (size_t w = 0; w < words_; ++w) {
            most[w] = NoWeight(phrase_.Words()[w].Optional());
            pool_[w].clear();
        }
        for (const auto* list : {&open_, &here_})
            for (const Hit& h : *list) {
                // A match of an open range goes with this record only when
                // its range holds it.
                if (h.result.Record() != record && h.result.rangeEnd.record <= record)
                    continue;
                pool_[h.word].push_back(&h);
                TakeWeight(most[h.word], h.result, h.completion);
            }
        if (MayEnter(phrase_.Top(), most, record))
            StepChoices(phrase_, record, pool_, most).Run();
        for (Hit& h : here_)
            if (h.result.rangeEnd.record > record)
                open_.push_back(h);
    }

    // The most any word can weigh in a choice still to come: its matches in
    // open ranges and those its streams have not passed.
    WordWeights RestBound() const
    {
        WordWeights most(words_);
        for (size_t w = 0; w < words_; ++w)
            most[w] = NoWeight(phrase_.Words()[w].Optional());
        for (const Hit& h : open_)
            TakeWeight(most[h.word], h.result, h.completion);
        for (const Stream& s : streams_)
            if (s.current)
                TakeAhead(most[s.word], s.cursor->Remaining(static_cast<uint32_t>(words_)));
        return most;
    }

    PhraseContext& phrase_;
    std::vector<Stream> streams_;
    size_t words_ = 0;
    bool known_ = true;
    std::vector<Hit> open_;
    std::vector<Hit> here_;
    std::vector<std::vector<const Hit*>> pool_;
    // Per stream, the lightest weight of its matches that may enter (0: any).
    static constexpr uint32_t kWeighEvery = 64;
    std::vector<uint32_t> least_;
    // Per stream, the weight it was last narrowed to (Heavier).
    std::vector<uint32_t> narrowed_;
    std::tuple<size_t, uint32_t, uint32_t> weighedState_;
    bool weighedOnce_ = false;
    uint32_t weighedCalls_ = 0;
};

} // namespace structural_choices

bool SearchChoices(const TableScheme& scheme, const TableSet& tables, PhraseContext& phrase)
{
    using namespace structural_choices;
    const auto& words = phrase.Words();
    if (words.empty())
        return false;
    for (const auto& root : scheme.Roots()) {
        if (!tables.count(root->GetTable()) || TreeCannotChoose(*root, tables, phrase))
            continue;
        // Each tree taken up is a step of the search.
        if (phrase.StopRequested())
            return true;
        std::vector<const SchemeTreeStatic*> nodes{root.get()};
        for (size_t k = 0; k < nodes.size(); ++k)
            for (const auto& child : nodes[k]->GetChildren())
                if (tables.count(child->GetTable()))
                    nodes.push_back(child.get());
        std::vector<Stream> streams;
        std::vector<bool> found(words.size(), false);
        for (uint32_t w = 0; w < words.size(); ++w)
            for (const SchemeTreeStatic* node : nodes) {
                auto iterator = words[w].MatchesFor(node->GetTable());
                const Dictionary::Match* current = iterator->Current();
                if (!current)
                    continue;
                const auto* cursor = dynamic_cast<const DictionaryCursor*>(iterator.get());
                streams.push_back(
                    Stream{w, node->GetTable(), node->GetCondition().get(), std::move(iterator), cursor, current});
                found[w] = true;
            }
        bool missing = false;
        for (size_t w = 0; w < words.size(); ++w)
            missing = missing || (!found[w] && !words[w].Optional());
        if (missing || streams.empty())
            continue;
        if (!TreeSweep(phrase, std::move(streams)).Run())
            return true;
    }
    return false;
}

} // namespace Impl
} // namespace Structural
} // namespace UniSearch
