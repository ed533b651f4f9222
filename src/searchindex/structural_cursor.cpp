// Coverage maps, the multi-cursor and the linkage conditions.
#include "searchindex/structural_cursor.h"
#include "searchindex/structural_search.h"
#include "searchindex/word_results.h"

#include <algorithm>

namespace UniSearch {
namespace Structural {
namespace Impl {

// Coverage.

void Coverage::OrWith(const Coverage& other)
{
    const size_t n = std::min(bits_.size(), other.bits_.size());
    for (size_t i = 0; i < n; ++i)
        bits_[i] |= other.bits_[i];
    // Bits beyond this coverage's size stay clear.
    if (n == bits_.size() && size_ % 64 != 0 && n != 0)
        bits_[n - 1] &= (uint64_t(1) << (size_ % 64)) - 1;
    verdict_ = 0;
}

bool Coverage::IsComplete(const PhraseContext& phrase) const
{
    if (verdict_ == 0) {
        verdict_ = 1;
        const auto& words = phrase.Words();
        for (size_t i = 0; i < size_; ++i) {
            if (!Bit(i) && !(i < words.size() && words[i].Optional())) {
                verdict_ = 2;
                break;
            }
        }
    }
    return verdict_ == 1;
}

CoverageMap::CoverageMap(const PhraseContext& phrase, const std::vector<boost::optional<LinkedResult>>& current)
    : phrase_(&phrase)
{
    const size_t n = current.size();
    entries_.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const auto& c = current[i];
        if (!c)
            continue;
        Coverage coverage(n);
        coverage.SetBit(i);
        const auto it = entries_.find(c->Record());
        if (it != entries_.end())
            it->second.coverage.OrWith(coverage);
        else
            entries_.emplace(c->Record(), Entry{c->GetLocator(), coverage});
    }
    Accumulate();
}

void CoverageMap::Accumulate()
{
    const Coverage* previous = nullptr;
    for (auto& entry : entries_) {
        if (previous)
            entry.second.coverage.OrWith(*previous);
        previous = &entry.second.coverage;
    }
}

void CoverageMap::Merge(const CoverageMap& other)
{
    for (const auto& entry : other.entries_) {
        const auto it = entries_.find(entry.first);
        if (it != entries_.end())
            it->second.coverage.OrWith(entry.second.coverage);
        else
            entries_.emplace(entry.first, entry.second);
    }
    Accumulate();
}

bool CoverageMap::IsCoveredUpTo(const Locator& l) const
{
    for (const auto& entry : entries_) {
        if (entry.first > l.rangeBegin.record)
            return false;
        if (entry.second.coverage.IsComplete(*phrase_))
            return true;
    }
    return false;
}

Locator CoverageMap::NextCompleteAfter(const Locator& l) const
{
    for (auto it = entries_.upper_bound(l.rangeBegin.record); it != entries_.end(); ++it)
        if (it->second.coverage.IsComplete(*phrase_))
            return it->second.locator;
    return Locator{};
}

// Coverage lists.

void CoverageList::Reset(const PhraseContext& phrase, size_t n)
{
    items_.clear();
    if (phrase_ == &phrase && words_ == std::min(n, kMaxWords))
        return; // the same required words
    phrase_ = &phrase;
    words_ = std::min(n, kMaxWords);
    required_ = phrase.RequiredWords(words_);
}

void CoverageList::AddCurrent(const std::vector<boost::optional<LinkedResult>>& current)
{
    for (size_t i = 0; i < current.size(); ++i)
        if (current[i])
            Add(*current[i], i);
}

bool CoverageList::IsCoveredUpTo(uint32_t record) const
{
    uint64_t seen = 0;
    bool any = false;
    for (const Item& item : items_) {
        if (item.record <= record) {
            seen |= uint64_t(1) << item.word;
            any = true;
        }
    }
    return any && (seen & required_) == required_;
}

void CoverageList::TakeFirsts(Firsts& out) const
{
    out.seen = 0;
    out.any = false;
    for (const Item& item : items_) {
        const uint64_t bit = uint64_t(1) << item.word;
        if (!(out.seen & bit) || item.record < out.first[item.word])
            out.first[item.word] = item.record;
        out.seen |= bit;
        if (!out.any || item.record < out.lowest)
            out.lowest = item.record;
        out.any = true;
    }
}

Locator CoverageList::NextCompleteAfter(uint32_t record)
{
    // Once every required word has an entry at or before a record, every
    // later record has them too: the first complete record is the latest of
    // the required words' first records. The answer is the first record of
    // an entry beyond the given one and not before that, with the locator of
    // the entry that arrived first there (the entries are kept in arrival
    // order).
    uint32_t first[kMaxWords];
    std::fill_n(first, words_, 0u);
    uint64_t seen = 0;
    for (const Item& item : items_) {
        const uint64_t bit = uint64_t(1) << item.word;
        if (!(seen & bit) || item.record < first[item.word])
            first[item.word] = item.record;
        seen |= bit;
    }
    if ((seen & required_) != required_)
        return Locator{};
    uint32_t complete = 0;
    for (uint64_t rest = required_; rest != 0; rest &= rest - 1)
        complete = std::max(complete, first[__builtin_ctzll(rest)]);
    const Item* found = nullptr;
    for (const Item& item : items_) {
        const uint32_t r = item.record;
        if (r > record && r >= complete && (!found || r < found->record))
            found = &item;
    }
    return found ? found->at->GetLocator() : Locator{};
}

void CoverageList::TakeEntries(std::vector<Entry>& out) const
{
    out.clear();
    for (const Item& item : items_)
        out.push_back(Entry{item.record, item.word, item.at->GetLocator()});
}

Locator CoverageList::NextCompleteWith(const std::vector<boost::optional<LinkedResult>>& own,
                                       const std::vector<Entry>& kept, uint32_t record, bool& covered) const
{
    // One pass takes each required word's first record and the words with
    // an entry at or before the record; a second finds the answer as
    // NextCompleteAfter does, the entry that arrived first winning a record.
    uint32_t first[kMaxWords];
    uint64_t seen = 0, upTo = 0;
    const auto take = [&](uint32_t r, uint32_t word) {
        const uint64_t bit = uint64_t(1) << word;
        if (r <= record)
            upTo |= bit;
        if (!(seen & bit) || r < first[word])
            first[word] = r;
        seen |= bit;
    };
    const size_t n = std::min(own.size(), kMaxWords);
    for (size_t i = 0; i < n; ++i)
        if (own[i])
            take(own[i]->Record(), static_cast<uint32_t>(i));
    for (const Entry& e : kept)
        take(e.record, e.word);
    for (const Item& item : items_)
        take(item.record, item.word);
    covered = upTo != 0 && (upTo & required_) == required_;
    if (covered || (seen & required_) != required_)
        return Locator{};
    uint32_t complete = 0;
    for (uint64_t rest = required_; rest != 0; rest &= rest - 1)
        complete = std::max(complete, first[__builtin_ctzll(rest)]);
    // The lowest record beyond both; of equal ones the first met.
    if (record == 0xFFFFFFFFu)
        return Locator{};
    const uint32_t least = std::max(record + 1, complete);
    uint64_t found = uint64_t(1) << 32; // above every record
    const LinkedResult* ownFound = nullptr;
    const Entry* keptFound = nullptr;
    const Item* itemFound = nullptr;
    for (size_t i = 0; i < n; ++i)
        if (own[i] && own[i]->Record() >= least && own[i]->Record() < found) {
            found = own[i]->Record();
            ownFound = &*own[i];
        }
    for (const Entry& e : kept)
        if (e.record >= least && e.record < found) {
            found = e.record;
            keptFound = &e;
        }
    for (const Item& item : items_)
        if (item.record >= least && item.record < found) {
            found = item.record;
            itemFound = &item;
        }
    if (itemFound)
        return itemFound->at->GetLocator();
    if (keptFound)
        return keptFound->locator;
    return ownFound ? ownFound->GetLocator() : Locator{};
}

// Multi-cursor.

namespace {

bool SameBound(const MultiCursor::WordBound& a, const MultiCursor::WordBound& b)
{
    return a.weight == b.weight && a.any == b.any && a.completeWeight == b.completeWeight &&
           a.completeAny == b.completeAny;
}

void TakeMatch(MultiCursor::WordBound& bound, const LinkedResult& r, uint32_t words)
{
    const uint32_t weight = r.relevance.base.weight;
    bound.weight = std::max(bound.weight, weight);
    bound.any = true;
    if (!r.HasElement() && r.wordCount.value <= words) {
        bound.completeWeight = std::max(bound.completeWeight, weight);
        bound.completeAny = true;
    }
}

// The choices an emission at a leaf with one word live can make, apart from
// the leaf's own match: the matches of its ancestors (which do not move
// while the leaf steps) at their tops' records, one per word, each word
// either taken or, when optional, left out, and the live word either taken
// from the leaf or from an ancestor. Conditions that drop choices (linkage,
// owners, joined words) are not applied: more choices only raise the bound.
class LeafChoices {
public:
    // False when the choices are too many to list.
    bool Build(SchemeTree& leaf, size_t live)
    {
        PhraseContext& phrase = *leaf.phrase;
        const auto& words = phrase.Words();
        const size_t n = leaf.cursor->Size();
        columns_.assign(n, {});
        for (SchemeTree* a = leaf.parent; a; a = a->parent) {
            const LinkedResult* top = a->Top();
            if (!top)
                continue;
            MultiCursor& cursor = *a->cursor;
            for (size_t i = 0; i < cursor.Size() && i < n; ++i) {
                const auto& c = cursor.Current()[i];
                if (!c || c->Record() != top->Record())
                    continue;
                columns_[i].push_back(*c);
                for (const LinkedResult& h : cursor.History(i))
                    columns_[i].push_back(h);
            }
        }
        uint64_t count = 1;
        for (size_t i = 0; i < n; ++i) {
            const bool optional = i < words.size() && words[i].Optional();
            count *= columns_[i].size() + (i == live ? 1 : 0) + (optional ? 1 : 0);
            if (count > kMaxChoices)
                return false;
            for (const LinkedResult& c : columns_[i])
                records_.push_back(c.Record());
        }
        live_ = live;
        words_ = &words;
        ChosenSet chosen;
        List(0, chosen, false);
        return true;
    }
    // The highest score of the choices without the leaf's match.
    uint32_t Fixed() const { return fixed_; }
    // The highest record of the ancestors' matches (0: none).
    uint32_t HighestRecord() const
    {
        return records_.empty() ? 0 : *std::max_element(records_.begin(), records_.end());
    }
    // The highest score of the choices with the leaf's match m (in a group
    // of its own); the highest possible when m lies at an ancestor's record.
    uint32_t With(const LinkedResult& m) const
    {
        if (std::find(records_.begin(), records_.end(), m.Record()) != records_.end())
            return 0xFFFFFFFFu;
        return WithWeight(m.relevance.base.weight, 1u >= m.wordCount.value && !m.HasElement());
    }
    // The same for a match of the given weight that begins a complete record
    // or not, at a record none of the ancestors' matches lies at. The score
    // grows with the weight and with completeness.
    uint32_t WithWeight(uint64_t weight, bool completes) const
    {
        const uint64_t complete = completes ? 1u : 0u;
        uint64_t best = 0;
        for (const Part& p : parts_) {
            const uint64_t sum = p.sum + weight, entries = p.entries + 1, groups = p.groups + 1;
            const uint64_t bonus = (7u * sum * (p.complete + complete)) / (100u * groups);
            best = std::max(best, (sum + bonus) / entries);
        }
        return best > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(best);
    }

private:
    static constexpr uint64_t kMaxChoices = 4096;
    struct Part {
        uint64_t sum = 0, entries = 0, groups = 0, complete = 0;
    };

    void List(size_t w, ChosenSet& chosen, bool withLeaf)
    {
        if (w == columns_.size()) {
            if (withLeaf)
                parts_.push_back(Measure(chosen));
            else if (!chosen.empty())
                fixed_ = std::max(fixed_, CalcLinkedResult(chosen).relevance.current.weight);
            return;
        }
        for (const LinkedResult& c : columns_[w]) {
            if (!chosen.insert(c).second)
                continue;
            List(w + 1, chosen, withLeaf);
            chosen.erase(c);
        }
        if (w == live_)
            List(w + 1, chosen, true);
        if (w < words_->size() && (*words_)[w].Optional())
            List(w + 1, chosen, withLeaf);
    }

    // The sums CalcLinkedResult takes of a choice.
    static Part Measure(const ChosenSet& chosen)
    {
        Part p;
        for (auto it = chosen.begin(); it != chosen.end();) {
            const LinkedResult& first = *it;
            uint64_t inGroup = 0;
            for (; it != chosen.end() && it->Record() == first.Record(); ++it) {
                p.sum += it->relevance.base.weight;
                ++p.entries;
                ++inGroup;
            }
            ++p.groups;
            if (inGroup >= first.wordCount.value && !first.HasElement())
                ++p.complete;
        }
        return p;
    }

    std::vector<std::vector<LinkedResult>> columns_;
    std::vector<uint32_t> records_;
    std::vector<Part> parts_;
    const std::vector<PhraseWord>* words_ = nullptr;
    size_t live_ = 0;
    uint32_t fixed_ = 0;
};

// The weights below which a match of a leaf of one live word, and the
// further ones of its range, keep the leaf's choices at or below the lowest
// kept score; none when the choices are not known or score above it without
// the leaf's match.
Dictionary::Binary::Impl::DictionaryCursor::IdleWeights IdleRunWeights(const LeafChoices* choices, uint32_t lowest)
{
    Dictionary::Binary::Impl::DictionaryCursor::IdleWeights idle;
    idle.plainBelow = 0;
    idle.completeBelow = 0;
    if (!choices || choices->Fixed() > lowest)
        return idle;
    // The first weight that scores above the lowest (the score grows with
    // the weight).
    const auto below = [&](bool complete) {
        uint64_t lo = 0, hi = uint64_t(1) << 32;
        while (lo < hi) {
            const uint64_t mid = lo + (hi - lo) / 2;
            if (choices->WithWeight(mid, complete) > lowest)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };
    idle.plainBelow = below(false);
    idle.completeBelow = below(true);
    return idle;
}

} // namespace

MultiCursor::MultiCursor(const std::vector<CursorSlot>& slots)
    : cursors_(slots), current_(slots.size()), histories_(slots.size()), historyRead_(slots.size(), 0)
{
    using Dictionary::Binary::Impl::DictionaryCursor;
    dictionaryCursors_.reserve(slots.size());
    for (const CursorSlot& slot : slots) {
        Dictionary::MatchIterator* iterator = slot.iterator.get();
        auto* cursor = dynamic_cast<DictionaryCursor*>(iterator);
        dictionaryCursors_.push_back(cursor);
        if (!cursor && iterator && !dynamic_cast<const EmptyMatchIterator*>(iterator))
            unknownIterators_ = true;
    }
}

bool MultiCursor::Advance(const Locator& bound)
{
    if (fresh_) {
        for (size_t i = 0; i < cursors_.size(); ++i)
            current_[i] = MakeLinkedResult(cursors_[i].table, cursors_[i].iterator->Current());
        fresh_ = false;
    } else if (!Step(bound)) {
        return false;
    } else if (passIdle_ && owner_ && owner_->phrase && owner_->phrase->Top().Full()) {
        // Steps are passed only once the best results are full.
        PassIdleSteps(bound);
    }
    TakeTop();
    return true;
}

void MultiCursor::TakeTop()
{
    const LinkedResult* best = nullptr;
    const ByRecordPosition less;
    for (const auto& c : current_)
        if (c && (!best || !less(*best, *c)))
            best = &*c;
    if (best)
        top_ = *best;
    else
        top_ = boost::none;
}

// Between two steps of a node nothing else in the walk moves as long as the
// node's descendants cannot move: the walk comes back down to the node (the
// nodes tried before it fail again, as their state did not change), tries
// its descendants, which fail again, then steps the node and emits at its
// top. Where that emission cannot enter the full best results it changes
// nothing, so the node may take its next step at once. The steps are the
// same ones (with the same coverage checks and skips), so the node stops at
// the match the plain walk would have moved it to, and no other cursor is
// ever seen at another position. A node is let pass a step only when one of
// these shows that its emission changes nothing:
// - a required word has no match at the top record of any node related to
//   it (the emission's bound reads the related nodes' matches at their tops'
//   records only, so some required word is absent from it and it is 0, and
//   a combination needs every required word);
// - a leaf with one word live: the choices of its ancestors' matches with
//   the leaf's match (LeafChoices) score no higher than the lowest kept;
// - the emission's own test (EmitMayEnter) says so.
// The walk looks at its bound every so many steps; passed ones count.
constexpr uint64_t kPassedStepsBetweenBounds = 16;

namespace {

// The words whose current match lies at the node's top record.
uint64_t WordsAtTop(const SchemeTree& node)
{
    const LinkedResult* top = node.Top();
    if (!top)
        return 0;
    uint64_t bits = 0;
    const auto& current = node.cursor->Current();
    for (size_t i = 0; i < current.size() && i < CoverageList::kMaxWords; ++i)
        if (current[i] && current[i]->Record() == top->Record())
            bits |= uint64_t(1) << i;
    return bits;
}

// The bound a node hands its children, as StepNode makes it.
Locator ChildBound(const SchemeTree& node, const Locator& bound)
{
    Locator childBound = bound;
    if (const LinkedResult* top = node.Top()) {
        const Locator own = top->GetLocator();
        if (childBound.Absent() || !own.AtOrAfterEndOf(childBound))
            childBound = own;
    }
    return childBound;
}

// Whether StepNode on the node surely answers false without moving any
// cursor: no node of its subtree is fresh, and each has no top or a top at
// or behind the end of the bound it is stepped with (where Step fails before
// it looks at anything else).
bool StaysPut(const SchemeTree& node, const Locator& bound)
{
    if (node.cursor->IsFresh())
        return false;
    const Locator childBound = ChildBound(node, bound);
    for (const SchemeTree* child : node.children)
        if (!StaysPut(*child, childBound))
            return false;
    const LinkedResult* top = node.Top();
    return !top || (!bound.Absent() && top->Record() >= bound.rangeEnd.record);
}

// The related nodes of a node (ancestors and descendants), with what the
// emission test needs of them.
struct Related {
    uint64_t wordsAtTops = 0;
    bool known = true;

    void Take(const SchemeTree& n)
    {
        wordsAtTops |= WordsAtTop(n);
        known = known && n.cursor->KnownIterators();
    }
    void TakeSubtree(const SchemeTree& n)
    {
        for (const SchemeTree* child : n.children) {
            Take(*child);
            TakeSubtree(*child);
        }
    }
};

} // namespace

void MultiCursor::PassIdleSteps(const Locator& bound)
{
    TakeTop();
    SchemeTree* node = owner_;
    if (!node || !node->phrase || !top_)
        return;
    PhraseContext& phrase = *node->phrase;
    if (!phrase.Top().Full())
        return;
    // Neither the ancestors nor the descendants move while the node passes.
    Related related;
    for (const SchemeTree* a = node->parent; a; a = a->parent)
        related.Take(*a);
    related.TakeSubtree(*node);
    const bool masks = related.known && !unknownIterators_ && current_.size() <= CoverageList::kMaxWords;
    const uint64_t required = masks ? phrase.RequiredWords(current_.size()) : 0;
    // A leaf with one word live.
    size_t live = cursors_.size();
    if (node->children.empty()) {
        for (size_t i = 0; i < current_.size(); ++i) {
            if (!current_[i])
                continue;
            if (live != cursors_.size()) {
                live = cursors_.size(); // two words live
                break;
            }
            live = i;
        }
    }
    // The choices of a leaf with one word live and the ancestors' coverage
    // are made when first needed: the ancestors do not move meanwhile.
    LeafChoices choices;
    enum { Unmade, Made, TooMany } choicesState = Unmade;
    struct Restore {
        MultiCursor& cursor;
        ~Restore() { cursor.fixedCoverage_ = nullptr; }
    } restore{*this};

    const SchemeTree* root = node;
    while (root->parent)
        root = root->parent;
    using Dictionary::Binary::Impl::DictionaryCursor;
    DictionaryCursor::IdleWeights runWeights;
    bool runWeightsMade = false;
    const uint32_t wordCount = static_cast<uint32_t>(phrase.Words().size());
    WordBounds treeBound;
    bool treeBoundMade = false, treeBoundKnown = false;
    WordBound lastWordBound;
    bool lastLookedAt = false;
    // The live word's cursor goes on past a look at the bound that would
    // find what it found last: its part of the bound is its current match
    // and what lies ahead, and the match is one of those ahead.
    DictionaryCursor::GoOn goOn;
    goOn.period = static_cast<uint32_t>(kPassedStepsBetweenBounds);
    goOn.completeWords = wordCount;
    for (;;) {
        const TopResults& kept = phrase.Top();
        if (!top_ || !kept.Full() || phrase.Stopped())
            return;
        if (!node->children.empty()) {
            const Locator childBound = ChildBound(*node, bound);
            for (const SchemeTree* child : node->children)
                if (!StaysPut(*child, childBound))
                    return;
        }
        bool idle = false;
        if (required != 0) {
            uint64_t here = related.wordsAtTops;
            for (size_t i = 0; i < current_.size(); ++i)
                if (current_[i] && current_[i]->Record() == top_->Record())
                    here |= uint64_t(1) << i;
            idle = (here & required) != required;
        }
        // For a leaf of one live word this holds from step to step: the
        // live word is the only one at its top, the related nodes stay.
        const bool lacksRequired = idle;
        if (!idle && live != cursors_.size() && current_[live] && choicesState == Unmade)
            choicesState = choices.Build(*node, live) ? Made : TooMany;
        if (!idle && choicesState == Made && current_[live] && choices.Fixed() <= kept.LowestScore()) {
            // The emission takes the leaf's current match or one of the
            // further ones of its range, and reads them the way it would.
            uint32_t best = choices.With(*current_[live]);
            for (const LinkedResult& h : History(live))
                best = std::max(best, choices.With(h));
            idle = best <= kept.LowestScore();
        }
        if (!idle) {
            const LinkedResult at = *top_;
            idle = !EmitMayEnter(*node, at, phrase);
        }
        if (!idle)
            return;
        if (!fixedCoverage_ && node->children.empty() && current_.size() <= CoverageList::kMaxWords) {
            // A leaf's coverage takes its own matches, its ancestors' entries
            // and entries its own condition makes of its matches; the latter
            // never lie before its own matches of the same word, so whether
            // it is complete at a record follows from its matches and the
            // ancestors' firsts.
            CoverageList& list = phrase.Coverage();
            list.Reset(phrase, current_.size());
            for (const SchemeTree* a = node->parent; a; a = a->parent)
                a->condition->AddCoverage(*a, list);
            list.TakeFirsts(fixedFirsts_);
            list.TakeEntries(fixedEntries_);
            fixedRequired_ = list.Required();
            fixedCoverage_ = &fixedFirsts_;
        }
        // A leaf of one live word whose coverage is complete at its top steps
        // to the word's next match, and stays complete at every later record
        // (its ancestors' entries stay, its own match only moves on). Its
        // steps from here on are idle when the word is live alone at a node
        // that lacks a required word, or when the match it stands at and the
        // further ones of its range lie at a record beyond those of the
        // ancestors' matches and weigh too little to lift the leaf's choices
        // above the lowest kept score (the score grows with the weight and
        // with a complete record). Each of those steps is a Next() of the
        // word's cursor while its top lies below the bound, and its emission
        // is not tried: the leaf passes them as a run.
        if (passRuns_ && live != cursors_.size() && dictionaryCursors_[live] && current_[live] && fixedCoverage_ &&
            (bound.Absent() || current_[live]->Record() < bound.rangeEnd.record) &&
            CoverageList::CoveredWith(*fixedCoverage_, fixedRequired_, current_, current_[live]->Record())) {
            if (!lacksRequired && !runWeightsMade) {
                runWeights = IdleRunWeights(choicesState == Made ? &choices : nullptr, kept.LowestScore());
                runWeightsMade = true;
            }
            // The progress object is asked before every step, and the walk's
            // bound looked at after every so many steps, as single steps do.
            const uint32_t floor = lacksRequired || choicesState != Made ? 0 : choices.HighestRecord();
            const uint32_t end = bound.Absent() ? 0xFFFFFFFFu : bound.rangeEnd.record;
            const DictionaryCursor::IdleWeights& idleWeights = lacksRequired ? DictionaryCursor::IdleWeights{} : runWeights;
            DictionaryCursor& cursor = *dictionaryCursors_[live];
            bool moved = false;
            for (bool more = true; more;) {
                if (phrase.StopRequested()) {
                    if (!moved)
                        return;
                    break;
                }
                const uint64_t toBound = kPassedStepsBetweenBounds - phrase.PassedSteps() % kPassedStepsBetweenBounds;
                const uint32_t most = phrase.Progress() ? 1u : static_cast<uint32_t>(toBound);
                // Without a progress object nothing happens between the
                // looks at the bound.
                goOn.always = treeBoundMade && !treeBoundKnown;
                const bool goesOn = !phrase.Progress() && (goOn.always || (treeBoundMade && lastLookedAt));
                phrase.CountPassedSteps(cursor.NextWhileIdle(floor, end, most, idleWeights, more, goesOn ? &goOn : nullptr));
                moved = true;
                if (phrase.PassedSteps() % kPassedStepsBetweenBounds == 0) {
                    current_[live] = MakeLinkedResult(cursors_[live].table, cursor.Current());
                    historyRead_[live] = 0;
                    top_ = current_[live];
                    // What NothingCanEnter reads: the rest of the tree stays
                    // while the leaf passes, and the live word's part changes
                    // only now and then.
                    if (!treeBoundMade) {
                        treeBoundKnown = TreeBoundWithout(*root, *node, live, phrase, treeBound);
                        treeBoundMade = true;
                    }
                    WordBound wordBound;
                    WordBoundOf(live, wordCount, wordBound);
                    if (treeBoundKnown && !(lastLookedAt && SameBound(wordBound, lastWordBound))) {
                        lastLookedAt = true;
                        lastWordBound = wordBound;
                        goOn.same = cursor.Remaining(wordCount);
                        WordBounds perWord = treeBound;
                        WordBound& b = perWord[live];
                        b.weight = std::max(b.weight, wordBound.weight);
                        b.any = b.any || wordBound.any;
                        b.completeWeight = std::max(b.completeWeight, wordBound.completeWeight);
                        b.completeAny = b.completeAny || wordBound.completeAny;
                        if (BoundCannotEnter(phrase, perWord)) {
                            phrase.MarkWalkDone();
                            return;
                        }
                    }
                }
            }
            current_[live] = MakeLinkedResult(cursors_[live].table, cursor.Current());
            historyRead_[live] = 0;
            top_ = current_[live];
            if (phrase.Stopped())
                return;
            continue;
        }
        if (phrase.StopRequested() || !Step(bound, live))
            return;
        phrase.CountPassedStep();
        if (live != cursors_.size())
            top_ = current_[live]; // the only match a leaf of one live word holds
        else
            TakeTop();
        if (phrase.PassedSteps() % kPassedStepsBetweenBounds == 0 && NothingCanEnter(*root, phrase)) {
            phrase.MarkWalkDone();
            return;
        }
    }
}

namespace {

bool HoldsMatch(const SchemeTree& node)
{
    for (const auto& c : node.cursor->Current())
        if (c)
            return true;
    return false;
}

bool SubtreeHoldsMatch(const SchemeTree& node)
{
    for (const SchemeTree* child : node.children)
        if (HoldsMatch(*child) || SubtreeHoldsMatch(*child))
            return true;
    return false;
}

// Whether an ancestor or a descendant of the node holds a current match.
bool RelatedNodesHoldMatches(const SchemeTree& node)
{
    for (const SchemeTree* a = node.parent; a; a = a->parent)
        if (HoldsMatch(*a))
            return true;
    return SubtreeHoldsMatch(node);
}

} // namespace

// `only`: the word of the node's only current match, when it has just one
// (else Size()). Its match is the top, so that word alone lies at the top
// record and is the one moved; a step moves no other word, so a node of one
// match keeps one match (or none) from step to step.
bool MultiCursor::Step(const Locator& bound, size_t only)
{
    if (!top_)
        return false;
    if (!bound.Absent() && top_->Record() >= bound.rangeEnd.record)
        return false;

    const Locator topLocator = top_->GetLocator();
    Locator target;
    if (fixedCoverage_ &&
        CoverageList::CoveredWith(*fixedCoverage_, fixedRequired_, current_, topLocator.rangeBegin.record)) {
        // Complete at the top: the next match.
    } else if (fixedCoverage_ && owner_ && owner_->phrase) {
        // A passing leaf: its ancestors' entries are kept from when it began
        // to pass, and it has no descendants; the list is its matches, those
        // entries and what its condition makes of its matches.
        CoverageList& list = owner_->phrase->Coverage();
        list.Reset(*owner_->phrase, current_.size());
        owner_->condition->AddCoverage(*owner_, list);
        bool covered = false;
        target = list.NextCompleteWith(current_, fixedEntries_, topLocator.rangeBegin.record, covered);
        if (!covered && target.Absent())
            return false;
    } else if (owner_ && owner_->phrase && current_.size() <= CoverageList::kMaxWords) {
        CoverageList& list = owner_->phrase->Coverage();
        list.Reset(*owner_->phrase, current_.size());
        if (!RelatedNodesHoldMatches(*owner_)) {
            // Without a match at any related node the branch adds nothing
            // new: the node's own condition adds its matches again (or none
            // where they stand for the parent's top, which is absent). The
            // node's matches answer alone, in one pass.
            static const std::vector<CoverageList::Entry> none;
            bool covered = false;
            target = list.NextCompleteWith(current_, none, topLocator.rangeBegin.record, covered);
            if (!covered && target.Absent())
                return false;
        } else {
            list.AddCurrent(current_);
            if (!list.IsCoveredUpTo(topLocator.rangeBegin.record)) {
                owner_->CollectBranchCoverage(list);
                if (!list.IsCoveredUpTo(topLocator.rangeBegin.record)) {
                    target = list.NextCompleteAfter(topLocator.rangeBegin.record);
                    if (target.Absent())
                        return false;
                }
            }
        }
    } else if (owner_ && owner_->phrase) {
        CoverageMap map(*owner_->phrase, current_);
        if (!map.IsCoveredUpTo(topLocator)) {
            owner_->CollectBranchCoverage(map);
            if (!map.IsCoveredUpTo(topLocator)) {
                target = map.NextCompleteAfter(topLocator);
                if (target.Absent())
                    return false;
            }
        }
    }

    size_t chosen = only;
    if (only >= current_.size()) {
        boost::container::small_vector<size_t, 8> atTop;
        for (size_t i = 0; i < current_.size(); ++i)
            if (current_[i] && current_[i]->Record() == top_->Record())
                atTop.push_back(i);
        chosen = atTop.front();
        for (size_t j = atTop.size() - 1; j >= 1; --j) {
            if (current_[atTop[j]]->position.value <= current_[atTop[j - 1]]->position.value) {
                chosen = atTop[j];
                break;
            }
        }
    }

    Dictionary::MatchIterator& iterator = *cursors_[chosen].iterator;
    const Dictionary::Match* moved = target.Absent() ? iterator.Next() : iterator.SkipTo(target.rangeBegin);
    current_[chosen] = MakeLinkedResult(cursors_[chosen].table, moved);
    historyRead_[chosen] = 0;
    return true;
}

bool CoverageList::CoveredWith(const Firsts& fixed, uint64_t required,
                               const std::vector<boost::optional<LinkedResult>>& own, uint32_t record)
{
    bool any = fixed.any && fixed.lowest <= record;
    uint64_t seen = 0;
    for (uint64_t rest = fixed.seen; rest != 0; rest &= rest - 1) {
        const unsigned w = static_cast<unsigned>(__builtin_ctzll(rest));
        if (fixed.first[w] <= record)
            seen |= uint64_t(1) << w;
    }
    for (size_t i = 0; i < own.size() && i < kMaxWords; ++i) {
        if (own[i] && own[i]->Record() <= record) {
            seen |= uint64_t(1) << i;
            any = true;
        }
    }
    return any && (seen & required) == required;
}

namespace {

using Dictionary::Binary::Impl::PostingBound;

void TakeAhead(MultiCursor::WordBound& bound, const PostingBound& ahead)
{
    if (!ahead.any)
        return;
    bound.weight = std::max(bound.weight, ahead.weight);
    bound.any = true;
    if (ahead.completeAny) {
        bound.completeWeight = std::max(bound.completeWeight, ahead.completeWeight);
        bound.completeAny = true;
    }
}

} // namespace

bool MultiCursor::Bound(uint32_t words, WordBounds& perWord, size_t leftOut) const
{
    if (unknownIterators_)
        return false;
    if (perWord.size() < cursors_.size())
        perWord.resize(cursors_.size());
    for (size_t i = 0; i < cursors_.size(); ++i)
        if (i != leftOut)
            WordBoundOf(i, words, perWord[i]);
    return true;
}

void MultiCursor::WordBoundOf(size_t i, uint32_t words, WordBound& bound) const
{
    if (current_[i])
        TakeMatch(bound, *current_[i], words);
    if (historyRead_[i])
        for (const LinkedResult& h : histories_[i])
            TakeMatch(bound, h, words);
    if (const auto* cursor = dictionaryCursors_[i]) // else empty
        TakeAhead(bound, cursor->Remaining(words));
}

bool MultiCursor::ColumnBound(uint32_t words, WordBounds& perWord)
{
    if (unknownIterators_)
        return false;
    if (!top_)
        return true;
    if (perWord.size() < cursors_.size())
        perWord.resize(cursors_.size());
    const uint32_t record = top_->Record();
    for (size_t i = 0; i < cursors_.size(); ++i) {
        const auto& current = current_[i];
        if (!current || current->Record() != record)
            continue;
        WordBound& bound = perWord[i];
        TakeMatch(bound, *current, words);
        for (const LinkedResult& h : History(i))
            TakeMatch(bound, h, words);
    }
    return true;
}

const std::vector<LinkedResult>& MultiCursor::History(size_t i)
{
    if (!historyRead_[i]) {
        std::vector<LinkedResult>& history = histories_[i];
        history.clear();
        while (const Dictionary::Match* m = cursors_[i].iterator->NextOccurrence())
            history.push_back(*MakeLinkedResult(cursors_[i].table, m));
        historyRead_[i] = 1;
    }
    return histories_[i];
}

// Linkage conditions.

bool BasicLinkageCondition::Accepts(const SchemeTree& node, const LinkedResult* top) const
{
    const LinkedResult* p = node.Top();
    if (!p || !top)
        return false;
    return p->Record() == top->Record() || top->Encloses(*p) || p->Encloses(*top);
}

std::unique_ptr<CoverageMap> BasicLinkageCondition::MakeCoverage(const SchemeTree& node) const
{
    return std::make_unique<CoverageMap>(*node.phrase, node.cursor->Current());
}

void BasicLinkageCondition::AddCoverage(const SchemeTree& node, CoverageList& out) const
{
    out.AddCurrent(node.cursor->Current());
}

bool MustBeParentCondition::Accepts(const SchemeTree& node, const LinkedResult* top) const
{
    if (!top)
        return false;
    if (top->HasElement())
        return BasicLinkageCondition::Accepts(node, top);
    const LinkedResult* p = node.Top();
    if (!p || !node.parent)
        return false;
    const LinkedResult* parentTop = node.parent->Top();
    if (!parentTop || !parentTop->Encloses(*p))
        return false;
    return BasicLinkageCondition::Accepts(node, top);
}

std::unique_ptr<CoverageMap> MustBeParentCondition::MakeCoverage(const SchemeTree& node) const
{
    const LinkedResult* parentTop = node.parent ? node.parent->Top() : nullptr;
    std::vector<boost::optional<LinkedResult>> filtered = node.cursor->Current();
    for (auto& e : filtered) {
        if (!e || e->HasElement())
            continue;
        if (!parentTop)
            e = boost::none;
        else if (parentTop->AtOrAfterEndOf(*e))
            e = *parentTop;
    }
    return std::make_unique<CoverageMap>(*node.phrase, filtered);
}

void MustBeParentCondition::AddCoverage(const SchemeTree& node, CoverageList& out) const
{
    const LinkedResult* parentTop = node.parent ? node.parent->Top() : nullptr;
    const auto& current = node.cursor->Current();
    for (size_t i = 0; i < current.size(); ++i) {
        const auto& e = current[i];
        if (!e)
            continue;
        if (e->HasElement())
            out.Add(*e, i);
        else if (parentTop)
            out.Add(parentTop->AtOrAfterEndOf(*e) ? *parentTop : *e, i);
    }
}

bool MustBeParentCondition::IsConsistent(const ChosenSet& chosen, const LinkedResult& result) const
{
    if (result.HasElement())
        return true;
    const Table* parent = result.table ? result.table->GetFirstLinkedTable() : nullptr;
    for (const LinkedResult& c : chosen)
        if (c.table == parent)
            return true;
    return false;
}

} // namespace Impl
} // namespace Structural
} // namespace UniSearch
