// Linked results, their scoring, and the top-N collection.
#include "searchindex/structural_ranking.h"
#include "searchindex/structural_search.h"

#include "unicore/exception.h"

#include <algorithm>
#include <tuple>

namespace UniSearch {
namespace Structural {
namespace Impl {

// The top-N collection.

TopResults::TopResults(uint32_t limit) : limitMinusOne_(limit - 1u)
{
    // A collection of a limit keeps at most that many: room for all of them
    // at once (an unlimited one grows).
    const size_t room = limit != 0 && limit <= 4096 ? limit : 64;
    slots_.reserve(room);
    heap_.reserve(room);
    size_t cells = 16;
    while (cells < 2 * room)
        cells *= 2;
    cells_.assign(cells, 0);
}

uint32_t TopResults::Find(uint32_t record) const
{
    const size_t mask = cells_.size() - 1;
    for (size_t c = CellOf(record, mask);; c = (c + 1) & mask) {
        const uint32_t cell = cells_[c];
        if (cell == 0)
            return kGone;
        if (cell != kGone && slots_[cell - 1].record == record)
            return cell - 1;
    }
}

void TopResults::Insert(uint32_t record, uint32_t slot)
{
    const size_t mask = cells_.size() - 1;
    size_t c = CellOf(record, mask);
    while (cells_[c] != 0 && cells_[c] != kGone)
        c = (c + 1) & mask;
    if (cells_[c] == kGone)
        --gone_;
    cells_[c] = slot + 1;
}

void TopResults::Remove(uint32_t record)
{
    const size_t mask = cells_.size() - 1;
    for (size_t c = CellOf(record, mask);; c = (c + 1) & mask) {
        const uint32_t cell = cells_[c];
        if (cell != kGone && slots_[cell - 1].record == record) {
            cells_[c] = kGone;
            ++gone_;
            return;
        }
    }
}

void TopResults::Rebuild(size_t cells)
{
    cells_.assign(cells, 0);
    gone_ = 0;
    for (uint32_t slot = 0; slot < slots_.size(); ++slot)
        Insert(slots_[slot].record, slot);
}

void TopResults::SiftUp(size_t at)
{
    const uint32_t slot = heap_[at];
    while (at > 0) {
        const size_t parent = (at - 1) / 2;
        if (!LeavesBefore(slot, heap_[parent]))
            break;
        heap_[at] = heap_[parent];
        slots_[heap_[at]].heapAt = static_cast<uint32_t>(at);
        at = parent;
    }
    heap_[at] = slot;
    slots_[slot].heapAt = static_cast<uint32_t>(at);
}

void TopResults::SiftDown(size_t at)
{
    const uint32_t slot = heap_[at];
    const size_t n = heap_.size();
    for (;;) {
        size_t child = 2 * at + 1;
        if (child >= n)
            break;
        if (child + 1 < n && LeavesBefore(heap_[child + 1], heap_[child]))
            ++child;
        if (!LeavesBefore(heap_[child], slot))
            break;
        heap_[at] = heap_[child];
        slots_[heap_[at]].heapAt = static_cast<uint32_t>(at);
        at = child;
    }
    heap_[at] = slot;
    slots_[slot].heapAt = static_cast<uint32_t>(at);
}

bool KeptBefore(const LinkedResult& a, const LinkedResult& b)
{
    const auto key = [](const LinkedResult& r) {
        return std::make_tuple(r.table, r.element.record, r.position.value, ~r.relevance.base.weight,
                               r.relevance.base.first, r.rangeBegin.first, r.element.first, r.position.first,
                               r.rangeEnd.record, r.wordCount.value);
    };
    return key(a) < key(b);
}

void TopResults::Add(const LinkedResult& result, const TableSet& resultTables)
{
    const uint32_t score = result.relevance.current.weight;
    if (MinimumRelevance > score)
        return;
    if (resultTables.find(result.table) == resultTables.end())
        return;
    const uint32_t record = result.Record();
    const uint32_t kept = Find(record);
    if (kept != kGone) {
        // The record's best: the higher score, then the fixed order.
        Slot& s = slots_[kept];
        if (score > s.score || (score == s.score && KeptBefore(result, s.result))) {
            s.result = result;
            s.score = score;
            // A higher score leaves later: down the heap.
            SiftDown(s.heapAt);
        }
        return;
    }
    const bool full = Full();
    if (full) {
        // The lowest kept entry leaves when the new one ranks above it (a
        // higher score, or the same score and a lower record), and its slot
        // takes the new one.
        const uint32_t slot = heap_.front();
        Slot& s = slots_[slot];
        if (score < s.score || (score == s.score && record > s.record))
            return;
        Remove(s.record);
        s.result = result;
        s.score = score;
        s.record = record;
        if (gone_ * 4 > cells_.size())
            Rebuild(cells_.size()); // takes the new record too
        else
            Insert(record, slot);
        SiftDown(0);
        return;
    }
    const uint32_t slot = static_cast<uint32_t>(slots_.size());
    slots_.push_back(Slot{result, score, record, 0});
    heap_.push_back(slot);
    SiftUp(heap_.size() - 1);
    if ((slots_.size() + gone_) * 2 > cells_.size())
        Rebuild(cells_.size() * 2);
    else
        Insert(record, slot);
}

void TopResults::Take(RawSearchResults& out) const
{
    // Best first: the reverse of the leaving order.
    std::vector<uint32_t> order(heap_);
    std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) { return LeavesBefore(b, a); });
    out.reserve(out.size() + order.size());
    for (uint32_t slot : order) {
        const LinkedResult& r = slots_[slot].result;
        RawSearchResult raw;
        raw.table = r.table;
        raw.rangeBegin = r.rangeBegin;
        raw.element = r.element;
        raw.position = r.position;
        raw.relevance = r.relevance;
        out.push_back(raw);
    }
}

void AddToTop(PhraseContext& phrase, const LinkedResult& result)
{
    phrase.Top().Add(result, phrase.ResultTables());
}

void TakeResults(PhraseContext& phrase, RawSearchResults& out)
{
    phrase.Top().Take(out);
}

namespace {

// The score of N matches weighing `sum` with the bonus's share (rounded up
// to what the integer score can reach).
uint64_t MeanWith(uint64_t sum, uint64_t count, Bonus bonus)
{
    switch (bonus) {
    case Bonus::None:
        return sum / count;
    case Bonus::Partial:
        // (S + 7 S (N - 1) / (100 N)) / N.
        return sum * (100u * count + 7u * (count - 1)) / (100u * count * count);
    case Bonus::Whole:
        break;
    }
    return sum * 107u / (100u * count);
}

uint32_t Clamp(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

} // namespace

uint32_t ScoreBound(const WordWeights& weights, bool complete)
{
    return ScoreBound(weights, complete ? Bonus::Whole : Bonus::None);
}

uint32_t ScoreBound(const WordWeights& weights, Bonus bonus)
{
    // The score is (S + 7 S K / (100 G)) / N with S the sum of the N chosen
    // weights and K of the G groups complete: at most the mean S / N, and
    // at most 107 hundredths of it when a group may be complete. A choice
    // holds every required word once and optional words at most once, so
    // the mean is at most that of the required words' highest weights with
    // the k heaviest optional ones, for the best k.
    uint64_t sum = 0, count = 0;
    boost::container::small_vector<uint32_t, 16> optional;
    for (const WordWeight& w : weights) {
        if (!w.present) {
            if (!w.optional)
                return 0;
            continue;
        }
        if (w.optional) {
            optional.push_back(w.weight);
        } else {
            sum += w.weight;
            ++count;
        }
    }
    std::sort(optional.begin(), optional.end(), [](uint32_t a, uint32_t b) { return a > b; });
    uint64_t best = 0;
    for (size_t k = 0;; ++k) {
        if (count != 0)
            best = std::max(best, MeanWith(sum, count, bonus));
        if (k == optional.size())
            break;
        sum += optional[k];
        ++count;
    }
    return Clamp(best);
}

uint32_t ChoiceBound(const WordWeights& weights)
{
    // A complete group's first match has no element and a record of at most
    // as many words as the group has matches: a complete-capable match of
    // some word i. Its weight is at most word i's complete weight.
    //
    // Without an optional word that has matches (or could begin a complete
    // record), every choice holds the required words only, and each bound
    // below is the mean of their weights: the sums are taken once, and word
    // i's part of them changed.
    uint64_t sum = 0, fullSum = 0, count = 0;
    bool absent = false, plain = true, fullAbsent = false;
    for (const WordWeight& w : weights) {
        if (w.optional ? w.present || w.completePresent || (w.fullKnown && w.fullPresent)
                       : !w.present && w.completePresent) {
            plain = false;
            break;
        }
        if (!w.present) {
            absent = absent || !w.optional;
            continue;
        }
        sum += w.weight;
        const bool full = w.fullKnown ? w.fullPresent : w.present;
        fullAbsent = fullAbsent || !full;
        fullSum += w.fullKnown ? w.fullWeight : w.weight;
        ++count;
    }
    if (plain) {
        if (absent || count == 0)
            return 0; // no choice holds every required word, or none is made
        uint64_t most = sum / count;
        for (const WordWeight& w : weights) {
            if (!w.completePresent)
                continue;
            const uint64_t with = sum - w.weight + std::min(w.weight, w.completeWeight);
            most = std::max(most, MeanWith(with, count, Bonus::Partial));
            if (fullAbsent)
                continue;
            const uint64_t full = w.fullKnown ? w.fullWeight : w.weight;
            const uint64_t whole = fullSum - full + std::min<uint64_t>(full, w.completeWeight);
            most = std::max(most, MeanWith(whole, count, Bonus::Whole));
        }
        return Clamp(most);
    }
    uint32_t best = ScoreBound(weights, Bonus::None);
    WordWeights with = weights;
    WordWeights full = weights;
    for (WordWeight& w : full)
        if (w.fullKnown) {
            w.weight = w.fullWeight;
            w.present = w.fullPresent;
        }
    WordWeights fullWith = full;
    for (size_t i = 0; i < weights.size(); ++i) {
        if (!weights[i].completePresent)
            continue;
        with[i].weight = std::min(weights[i].weight, weights[i].completeWeight);
        with[i].present = true;
        best = std::max(best, ScoreBound(with, Bonus::Partial));
        with[i] = weights[i];
        fullWith[i].weight = std::min(full[i].weight, weights[i].completeWeight);
        fullWith[i].present = true;
        best = std::max(best, ScoreBound(fullWith, Bonus::Whole));
        fullWith[i] = full[i];
    }
    return best;
}

LinkedResult CalcLinkedResult(const ChosenSet& chosen)
{
    uint64_t sum = 0;
    uint64_t entries = 0;
    uint64_t groups = 0;
    uint64_t complete = 0;
    auto it = chosen.begin();
    while (it != chosen.end()) {
        const LinkedResult& first = *it;
        uint64_t inGroup = 0;
        for (; it != chosen.end() && it->Record() == first.Record(); ++it) {
            sum += it->relevance.base.weight;
            ++entries;
            ++inGroup;
        }
        ++groups;
        if (inGroup >= first.wordCount.value && !first.HasElement())
            ++complete;
    }
    if (groups == 0)
        throw unicore::exception("CalcLinkedResult: деление на нуль");
    const uint64_t bonus = (7u * sum * complete) / (100u * groups);
    const uint64_t score = (sum + bonus) / entries;

    if (chosen.empty())
        throw unicore::exception("CalcLinkedResult: не найден bottom result");
    const LinkedResult* bottom = &*chosen.begin();
    for (const LinkedResult& e : chosen) {
        if (e.Record() > bottom->Record() && e.rangeEnd.record <= bottom->rangeEnd.record)
            bottom = &e;
    }
    LinkedResult result = *bottom;
    result.relevance.current.weight = static_cast<uint32_t>(score);
    return result;
}

} // namespace Impl
} // namespace Structural
} // namespace UniSearch
