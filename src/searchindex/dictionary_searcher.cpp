#include "searchindex/dictionary_searcher.h"

#include "unicore/exception.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <type_traits>

namespace UniSearch {
namespace Dictionary {
namespace Binary {
namespace Impl {

// Exact key.

void ExactKey::PushChar(char32_t c)
{
    if (position_ == matched_) {
        if (position_ >= text_.size()) {
            if (digitMode_)
                next_ = c;
        } else if (c == text_[position_]) {
            ++matched_;
        }
    }
    ++position_;
}

void ExactKey::PopChar()
{
    next_ = 0;
    --position_;
    if (matched_ > position_)
        --matched_;
}

// Pattern matcher.

PatternMatcher::PatternMatcher(const CompiledAutomaton& pattern, uint8_t maxErrors)
    : pattern_(&pattern), k_(maxErrors)
{
    slots_.assign(pattern.StateCount(), kNone);
    if (pattern.StateCount() == 0) {
        levels_.push_back(Level{0, kNone, 255});
        return;
    }
    Add(pattern.start, 0, 0);
    CloseAndFinish(0);
}

void PatternMatcher::Add(uint32_t state, uint32_t back, uint8_t errors)
{
    const uint32_t slot = slots_[state];
    if (slot != kNone) {
        Config& x = configs_[slot];
        if (x.errors > errors) {
            x.back = back;
            x.errors = errors;
        }
        return;
    }
    slots_[state] = static_cast<uint32_t>(configs_.size());
    configs_.push_back(Config{state, back, errors});
}

uint32_t PatternMatcher::Step(uint32_t state, char32_t c) const
{
    if (c == 0)
        return kNone;
    const long t = pattern_->Find(state, c);
    return t < 0 ? kNone : pattern_->targets[t];
}

void PatternMatcher::CloseAndFinish(uint32_t from)
{
    const CompiledAutomaton& p = *pattern_;
    for (uint32_t x = from; x < configs_.size(); ++x) {
        const Config cx = configs_[x];
        if (cx.errors + 1 > k_)
            continue;
        for (uint32_t i = p.Begin(cx.state); i < p.End(cx.state); ++i) {
            if (p.symbols[i] != 0)
                Add(p.targets[i], x, static_cast<uint8_t>(cx.errors + 1));
        }
    }
    Level level{from, kNone, 255};
    for (uint32_t x = from; x < configs_.size(); ++x) {
        const Config& cx = configs_[x];
        slots_[cx.state] = kNone;
        if (p.IsFinal(cx.state) && cx.errors < level.bestErrors) {
            level.best = x;
            level.bestErrors = cx.errors;
        }
    }
    levels_.push_back(level);
}

void PatternMatcher::PushChar(char32_t c)
{
    if (pattern_->StateCount() == 0) {
        consumed_.push_back(c);
        levels_.push_back(Level{static_cast<uint32_t>(configs_.size()), kNone, 255});
        return;
    }
    const CompiledAutomaton& p = *pattern_;
    const uint32_t f = static_cast<uint32_t>(configs_.size());
    consumed_.push_back(c);
    const uint32_t n = static_cast<uint32_t>(consumed_.size());
    if (n <= k_)
        Add(p.start, 0, static_cast<uint8_t>(n));
    if (n >= 2) {
        const char32_t before = consumed_[n - 2];
        for (uint32_t x = levels_[n - 2].first; x < levels_[n - 1].first; ++x) {
            const Config cx = configs_[x];
            if (cx.errors + 1 > k_)
                continue;
            const uint32_t t1 = Step(cx.state, c);
            if (t1 == kNone)
                continue;
            const uint32_t t2 = Step(t1, before);
            if (t2 != kNone)
                Add(t2, x, static_cast<uint8_t>(cx.errors + 1));
        }
    }
    const uint32_t limit = static_cast<uint32_t>(configs_.size());
    for (uint32_t x = levels_[n - 1].first; x < limit; ++x) {
        const Config cx = configs_[x];
        const uint32_t t = Step(cx.state, c);
        if (t != kNone)
            Add(t, x, cx.errors);
        if (cx.errors + 1 <= k_) {
            const uint8_t e = static_cast<uint8_t>(cx.errors + 1);
            Add(cx.state, x, e);
            for (uint32_t i = p.Begin(cx.state); i < p.End(cx.state); ++i) {
                if (p.symbols[i] != 0)
                    Add(p.targets[i], x, e);
            }
        }
    }
    CloseAndFinish(f);
}

void PatternMatcher::PopChar()
{
    consumed_.pop_back();
    configs_.resize(levels_.back().first);
    levels_.pop_back();
}

uint32_t PatternMatcher::Cost() const
{
    uint32_t c = levels_.back().best;
    if (c == kNone)
        return 0;
    uint32_t v = static_cast<uint32_t>(levels_.size() - 1);
    uint32_t cost = 0;
    for (;;) {
        const uint32_t b = configs_[c].back;
        if (b == c)
            break;
        while (v > 0 && b < levels_[v].first)
            --v;
        const uint8_t diff = static_cast<uint8_t>(configs_[c].errors - configs_[b].errors);
        if (diff != 0)
            cost += PositionWeight(v) * diff;
        c = b;
    }
    return cost;
}

uint32_t EditCost(const BandedEditDistance& matrix)
{
    uint32_t d = matrix.Distance();
    uint32_t cost = 0;
    const auto& minima = matrix.RowMinima();
    for (size_t j = minima.size(); j-- > 0 && d > 0;) {
        if (minima[j] < d) {
            cost += PositionWeight(static_cast<uint32_t>(j)) * (d - minima[j]);
            d = minima[j];
        }
    }
    return cost;
}

namespace {

struct BestPrefix {
    bool valid = false;
    uint32_t errors = 0;
    uint32_t cost = 0;
};

// The pattern positions each symbol's character equals, looked up in a
// table where the symbols are few enough (null otherwise, and symbols are
// decoded).
struct SymbolMasks {
    const uint64_t* table = nullptr;
    uint32_t count = 0;
    uint64_t outside = 0; // the mask of a symbol past the table
    const BandedEditDistance* matrix = nullptr;
    // Where every state's transitions ascend by symbol and every symbol is
    // in the table: the symbols that meet some pattern position, ascending,
    // with their masks (null otherwise). A transition on any other symbol
    // meets none, so a walk that looks only for pattern characters finds
    // these few by halving instead of reading every transition.
    const uint32_t* patternSymbols = nullptr;
    const uint64_t* patternMasks = nullptr;
    uint32_t patternCount = 0;
    // By pattern position, the bit of its symbol's place in patternSymbols.
    const uint64_t* patternRanks = nullptr;
};

// Uniform view of the three matchers for the walk.
struct EditAdapter {
    BandedEditDistance& m;
    uint8_t k;
    SymbolMasks symbols;
    uint64_t last; // the bit of the pattern's last character
    bool Accepted() const { return m.Distance() <= k; }
    uint32_t Errors() const { return m.Distance(); }
    uint32_t Cost() const { return EditCost(m); }
    bool CanContinue() const { return m.CanContinue(); }
    bool AllowsRun() const { return true; }
    uint64_t NearBand() const { return m.NearBand(); }
    void PopChar() { m.PopChar(); }
};

template <class M>
constexpr bool kBanded = std::is_same<M, EditAdapter>::value;

template <class Data>
class SuggestorImpl : public DictionarySearcher::Suggestor {
public:
    SuggestorImpl(const Image& image, uint64_t block) : image_(image)
    {
        start_ = image.word(block);
        const uint32_t alphabet = image.word(block + 8);
        if (alphabet != 0) {
            alphabet_ = block + alphabet;
            alphabetCount_ = image.word(alphabet_);
            image.requireArray(alphabet_ + 4, alphabetCount_, 4);
        }
        table_ = block + 12;
        Validate(image.word(table_));
    }

    uint32_t WordCount() const override { return Count(start_); }

    void ReleaseApproximateBounds() override
    {
        std::vector<Reach>().swap(reach_);
    }

    uint32_t GetWordLength(uint32_t n) const override
    {
        if (n == 0 || n > Count(start_))
            return 0;
        uint32_t s = start_;
        uint32_t length = 0;
        for (;;) {
            bool descended = false;
            for (uint64_t at = Begin(s), end = End(s); at < end; at += Data::kSize) {
                const uint32_t sym = Data::Symbol(image_, at);
                if (sym == 0) {
                    if (--n == 0)
                        return length;
                    continue;
                }
                const uint32_t t = Data::Target(image_, at);
                const uint32_t m = Count(t);
                if (m < n) {
                    n -= m;
                    continue;
                }
                ++length;
                s = t;
                descended = true;
                break;
            }
            if (!descended)
                return length;
        }
    }

    void SuggestByPattern(PatternMatcher& matcher, WordResultCollector& collector, bool prefix) const override
    {
        Run(matcher, collector, prefix);
    }
    void SuggestExact(ExactKey& key, WordResultCollector& collector, bool prefix) const override
    {
        Run(key, collector, prefix);
    }
    void SuggestApproximate(BandedEditDistance& matrix, WordResultCollector& collector, bool prefix) const override
    {
        const uint32_t n = matrix.PatternLength();
        EditAdapter adapter{matrix, matrix.MaxErrors(), SymbolMasks(), n == 0 ? 0 : uint64_t(1) << (n - 1)};
        adapter.symbols.matrix = &matrix;
        // A symbol's mask is its character's; symbols past the alphabet
        // decode to 0.
        uint64_t masks[kMaskedSymbols];
        uint32_t count = 0;
        if (alphabet_ != 0)
            count = alphabetCount_ < kMaskedSymbols ? alphabetCount_ + 1 : 0;
        else if (Data::kSymbolBits == 8)
            count = 256;
        if (count != 0) {
            masks[0] = 0; // the end of a word, never pushed
            for (uint32_t sym = 1; sym < count; ++sym)
                masks[sym] = matrix.EqualMask(Decode(sym));
            adapter.symbols.table = masks;
            adapter.symbols.count = count;
            adapter.symbols.outside = matrix.EqualMask(0);
        }
        uint32_t patternSymbols[kMaskedSymbols];
        uint64_t patternMasks[kMaskedSymbols];
        uint64_t patternRanks[BandedEditDistance::kMaxPattern] = {};
        if (ascending_ && count != 0 && adapter.symbols.outside == 0) {
            uint32_t found = 0;
            for (uint32_t sym = 1; sym < count; ++sym) {
                if (masks[sym] != 0) {
                    patternSymbols[found] = sym;
                    patternMasks[found] = masks[sym];
                    ++found;
                }
            }
            // Each symbol's place is one bit of a machine word: with more
            // symbols (several of one character) the transitions are read
            // one by one.
            if (found <= 64) {
                adapter.symbols.patternSymbols = patternSymbols;
                adapter.symbols.patternMasks = patternMasks;
                adapter.symbols.patternCount = found;
                for (uint32_t i = 0; i < found; ++i)
                    for (uint64_t at = patternMasks[i]; at != 0; at &= at - 1)
                        patternRanks[__builtin_ctzll(at)] |= uint64_t(1) << i;
                adapter.symbols.patternRanks = patternRanks;
            }
        }
        Run(adapter, collector, prefix);
    }

private:
    static constexpr uint32_t kMaskedSymbols = 256;
    uint64_t Record(uint32_t s) const { return table_ + 4 + 8ull * s; }
    uint64_t Begin(uint32_t s) const { return Record(s) + image_.load(Record(s)); }
    uint64_t End(uint32_t s) const { return Begin(s + 1); }
    uint32_t Count(uint32_t s) const { return image_.load(Record(s) + 4); }
    // The first transition in [from, to) whose symbol is not below `sym`
    // (the state's transitions ascending).
    uint64_t FirstFrom(uint64_t from, uint64_t to, uint32_t sym) const
    {
        uint64_t n = (to - from) / Data::kSize;
        while (n > 0) {
            const uint64_t half = n / 2;
            const uint64_t mid = from + half * Data::kSize;
            if (Data::Symbol(image_, mid) < sym) {
                from = mid + Data::kSize;
                n -= half + 1;
            } else {
                n = half;
            }
        }
        return from;
    }
    char32_t Decode(uint32_t sym) const
    {
        if (alphabet_ == 0)
            return sym;
        if (sym > alphabetCount_)
            return 0;
        return image_.load(alphabet_ + 4 + 4ull * (sym - 1));
    }

    // Checks every state reachable from the start: its record and the next
    // one lie in the image, its transitions lie in the image, the automaton
    // has no cycle and every word count equals the words below the state.
    void Validate(uint32_t stateCount)
    {
        if (stateCount == 0)
            Image::fail();
        image_.requireArray(table_ + 4, stateCount, 8);
        if (start_ >= stateCount)
            Image::fail();
        std::vector<uint8_t> colour(stateCount, 0); // 0 new, 1 open, 2 done
        reach_.assign(stateCount, Reach{0, 0});
        struct Frame {
            uint32_t s;
            uint64_t at;
            uint64_t end;
            uint64_t words;
            uint32_t height;
            uint32_t below;
        };
        const auto above = [](uint32_t height) { return std::min<uint32_t>(height + 1, kMaxHeight); };
        auto open = [&](uint32_t s) -> Frame {
            image_.requireArray(table_ + 4, uint64_t(s) + 2, 8);
            const uint64_t begin = Record(s) + image_.load(Record(s));
            const uint64_t end = Record(s + 1) + image_.load(Record(s + 1));
            if (begin > end || (end - begin) % Data::kSize != 0)
                Image::fail();
            image_.require(begin, end - begin);
            for (uint64_t at = begin + Data::kSize; at < end && ascending_; at += Data::kSize)
                ascending_ = Data::Symbol(image_, at - Data::kSize) < Data::Symbol(image_, at);
            colour[s] = 1;
            return Frame{s, begin, end, 0, 0, 0};
        };
        std::vector<Frame> stack;
        stack.push_back(open(start_));
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.at == f.end) {
                if (f.words != Count(f.s))
                    Image::fail();
                colour[f.s] = 2;
                reach_[f.s] = Reach{f.below, static_cast<uint8_t>(f.height)};
                const uint64_t words = f.words;
                const uint32_t height = f.height;
                const uint32_t below = f.below;
                stack.pop_back();
                if (!stack.empty()) {
                    Frame& parent = stack.back();
                    parent.words += words;
                    parent.height = std::max(parent.height, above(height));
                    parent.below |= below | BandedEditDistance::CharBit(Decode(Data::Symbol(image_, parent.at)));
                    parent.at += Data::kSize;
                }
                continue;
            }
            const uint32_t sym = Data::Symbol(image_, f.at);
            if (sym == 0) {
                ++f.words;
                f.at += Data::kSize;
                continue;
            }
            const uint32_t t = Data::Target(image_, f.at);
            if (t >= stateCount || colour[t] == 1)
                Image::fail(); // outside the table, or a cycle
            if (colour[t] == 2) {
                f.words += Count(t);
                f.height = std::max<uint32_t>(f.height, above(reach_[t].height));
                f.below |= reach_[t].below | BandedEditDistance::CharBit(Decode(sym));
                f.at += Data::kSize;
                continue;
            }
            stack.push_back(open(t));
        }
        if (Count(start_) == 0xFFFFFFFFu)
            Image::fail();
    }

    // Whether a path from state s spells the pattern from one of the
    // positions in `cells` to its end (`last` is the bit of its last
    // character), or the character at one of the positions in `leads` and
    // then the pattern from two positions further on. All positions go down
    // at once. Only the tolerant walk asks, which keeps each state's reach.
    bool Spells(uint32_t s, const SymbolMasks& masks, uint64_t cells, uint64_t leads, uint64_t last) const
    {
        if (masks.patternSymbols) {
            // Only the transitions on the characters looked for can go on:
            // each is found by halving, the next from past the one before.
            const uint64_t wanted = cells | leads;
            uint64_t from = Begin(s);
            const uint64_t end = End(s);
            for (uint32_t i = 0; i < masks.patternCount && from < end; ++i) {
                const uint64_t equal = masks.patternMasks[i];
                if ((equal & wanted) == 0)
                    continue;
                const uint32_t sym = masks.patternSymbols[i];
                const uint64_t at = FirstFrom(from, end, sym);
                if (at == end || Data::Symbol(image_, at) != sym) {
                    from = at;
                    continue;
                }
                from = at + Data::kSize;
                if (Follows(at, masks, cells, leads, last, equal))
                    return true;
            }
            return false;
        }
        const uint64_t* const table = masks.table;
        const uint32_t count = masks.count;
        const uint64_t end = End(s);
        for (uint64_t at = Begin(s); at < end; at += Data::kSize) {
            const uint32_t sym = Data::Symbol(image_, at);
            uint64_t equal;
            if (table)
                equal = sym < count ? table[sym] : masks.outside;
            else
                equal = sym == 0 ? 0 : masks.matrix->EqualMask(Decode(sym));
            if (Follows(at, masks, cells, leads, last, equal))
                return true;
        }
        return false;
    }

    // Whether the transition at `at`, on a character that equals the
    // pattern positions `equal`, goes on to spell the pattern's end (see
    // Spells).
    bool Follows(uint64_t at, const SymbolMasks& masks, uint64_t cells, uint64_t leads, uint64_t last,
                 uint64_t equal) const
    {
        const uint64_t met = cells & equal;
        const uint64_t next = (met << 1) | ((leads & equal) << 2);
        if (next == 0)
            return false;
        if ((met & last) != 0)
            return true;
        // Only the positions whose rest the target's words can still
        // spell, by their length and characters, go down.
        const uint32_t t = Data::Target(image_, at);
        const Reach r = reach_[t];
        const uint64_t alive = masks.matrix->Spellable(next, r.height, r.below);
        return alive != 0 && Spells(t, masks, alive, 0, last);
    }

    template <class M>
    struct Walk {
        const SuggestorImpl& self;
        M& m;
        WordResultCollector& collector;
        bool prefix;
        uint32_t word = 1;

        void Report(uint32_t errors, uint32_t cost, uint32_t penalty, uint32_t first, uint32_t last)
        {
            collector.AddWord(Candidate{errors, cost, penalty, first, last});
        }

        // What the matcher says of the text spelled so far. Characters that
        // are not near the pattern all leave the banded matcher in one
        // state, so their subtrees share one look.
        struct Look {
            bool accepted = false;
            uint32_t errors = 0;
            uint32_t cost = 0;
            std::conditional_t<kBanded<M>, BandedEditDistance::Step, bool> others{};
            uint64_t band = 0;
            // What any text accepted here or below costs at least: the
            // weight of every row where the smallest cell has grown so far.
            // Row minima never shrink along a path, and each growth is
            // charged at its row whatever the text's distance.
            uint32_t lower = 0;
        };

        Look Take() const
        {
            Look look;
            look.accepted = m.Accepted();
            look.errors = look.accepted ? m.Errors() : 0;
            look.cost = look.accepted ? m.Cost() : 0;
            if constexpr (kBanded<M>) {
                look.others = m.m.OthersStep();
                look.band = m.NearBand();
            }
            return look;
        }

        // Whether the row last pushed has no error to spare: every cell
        // within reach is at exactly k and the whole pattern is not among
        // them.
        bool Spent() const
        {
            if constexpr (kBanded<M>)
                return m.m.RowMinima().back() == m.k && !m.Accepted();
            else
                return false;
        }

        // The cells of the spent row last pushed whose rest of the pattern
        // the words below t can spell, by their length and characters.
        uint64_t SpentCellsSpelledBelow(uint32_t t) const
        {
            if constexpr (kBanded<M>) {
                const Reach r = self.reach_[t];
                return m.m.Spellable(m.m.SpentCells(), r.height, r.below);
            } else {
                (void)t;
                return 0;
            }
        }

        // One state on the way of a descent below a spent row, or the
        // visited state it starts from. Its row is pushed, and its word
        // numbers are counted, only once an accepted text below needs them.
        struct Path {
            Path* up;
            uint32_t s;
            uint64_t via;   // the transition of up that leads here
            uint64_t equal; // the pattern positions its character equals
            // The row to push in place of the character's, when it is the
            // row every character away from the pattern gives.
            const BandedEditDistance::Step* step;
            uint64_t begin = 0;
            uint64_t end = 0;
            uint32_t first = 0; // the state's first word, once known
            uint32_t word = 0;  // the first word of the transitions from pending on
            uint64_t pending = 0;
            bool known = false;
            bool pushed = false;
        };

        // Counts p's first word, and those of the states above it.
        void Know(Path& p)
        {
            if (p.known)
                return;
            Know(*p.up);
            Settle(*p.up, p.via);
            p.first = p.word = p.up->word;
            p.pending = p.begin;
            p.known = true;
        }

        // Moves p's word number on to the transition at `to`, counting from
        // whichever end of the state is nearer.
        void Settle(Path& p, uint64_t to)
        {
            const auto words = [&](uint64_t from, uint64_t upTo) {
                uint32_t sum = 0;
                for (uint64_t x = from; x < upTo; x += Data::kSize)
                    sum += Data::Symbol(self.image_, x) == 0 ? 1 : self.Count(Data::Target(self.image_, x));
                return sum;
            };
            if (to - p.pending <= p.end - to)
                p.word += words(p.pending, to);
            else
                p.word = p.first + self.Count(p.s) - words(to, p.end);
            p.pending = to;
        }

        void Push(Path& p)
        {
            if constexpr (kBanded<M>) {
                if (p.pushed)
                    return;
                Push(*p.up);
                if (p.step)
                    m.m.PushStep(*p.step);
                else
                    m.m.PushEqual(p.equal);
                p.pushed = true;
            }
        }

        // The walk below the transition at `at` of the visited state `up`,
        // whose row (the character's pushed, or `step`) has no error to
        // spare, with no accepted text above it; `cells` are the row's cells
        // whose rest of the pattern the words below can spell. No state on
        // the way reports anything: the texts below are accepted only where
        // a path spells the rest of the pattern from one of those cells, or
        // goes on with the character two positions before one of them and
        // then the pattern from that cell on (see
        // BandedEditDistance::CanReachEnd). So the walk follows just those
        // paths, as the look-ahead (Spells) does, keeping the cells that the
        // words below can still spell by their length and characters. Where
        // a path may have reached the end its rows are pushed, and an
        // accepted text is visited as usual with everything below it.
        void DescendFrom(Path& up, uint64_t at, const BandedEditDistance::Step* step, uint32_t lower,
                         uint64_t cells)
        {
            const uint32_t t = Data::Target(self.image_, at);
            Path c{&up, t, at, 0, step};
            c.pushed = step == nullptr;
            Descend(c, lower, cells, cells >> 2);
            if (step && c.pushed)
                m.PopChar();
            if (c.known) {
                up.word += self.Count(t);
                up.pending = at + Data::kSize;
            }
        }

        void Descend(Path& p, uint32_t lower, uint64_t cells, uint64_t leads)
        {
            if constexpr (kBanded<M>) {
                const Image& image = self.image_;
                const SymbolMasks& symbols = m.symbols;
                const uint64_t last = m.last;
                const uint64_t begin = self.Begin(p.s);
                const uint64_t end = self.End(p.s);
                p.begin = begin;
                p.end = end;
                const uint64_t wanted = cells | leads;
                // The characters looked for, found by halving in the order of
                // their symbols where the transitions ascend, or else picked
                // out of every transition.
                uint64_t ranks = 0;
                if (symbols.patternSymbols) {
                    for (uint64_t w = wanted; w != 0; w &= w - 1)
                        ranks |= symbols.patternRanks[__builtin_ctzll(w)];
                }
                uint64_t from = begin;
                for (;;) {
                    uint64_t at;
                    uint64_t equal;
                    if (symbols.patternSymbols) {
                        if (ranks == 0 || from >= end)
                            break;
                        const uint32_t i = static_cast<uint32_t>(__builtin_ctzll(ranks));
                        ranks &= ranks - 1;
                        const uint32_t sym = symbols.patternSymbols[i];
                        at = self.FirstFrom(from, end, sym);
                        if (at == end || Data::Symbol(image, at) != sym) {
                            from = at;
                            continue;
                        }
                        equal = symbols.patternMasks[i];
                    } else {
                        if (from >= end)
                            break;
                        at = from;
                        const uint32_t sym = Data::Symbol(image, at);
                        if (sym == 0) {
                            from += Data::kSize;
                            continue;
                        }
                        equal = EqualOf(sym);
                    }
                    from = at + Data::kSize;
                    const uint64_t met = cells & equal;
                    const uint64_t led = leads & equal;
                    // A path that may have reached the pattern's end here, by
                    // its last character. (A swap across the spent row cannot
                    // end it: the row would have been accepted.)
                    const bool ends = (met & last) != 0;
                    const uint64_t next = ((met & ~last) << 1) | (led << 2);
                    if (!ends && next == 0)
                        continue;
                    const uint32_t t = Data::Target(image, at);
                    uint64_t alive = next;
                    if (next != 0 && !self.reach_.empty()) {
                        const Reach r = self.reach_[t];
                        alive = m.m.Spellable(next, r.height, r.below);
                    }
                    if (!ends && alive == 0)
                        continue;
                    Path c{&p, t, at, equal, nullptr};
                    bool accepted = false;
                    if (ends) {
                        Push(c);
                        accepted = m.CanContinue() && m.Accepted();
                        if (accepted) {
                            Know(p);
                            Settle(p, at);
                            word = p.word;
                            Look look = Take();
                            look.lower = lower;
                            Visit(t, BestPrefix(), look);
                            c.known = true;
                        }
                    }
                    if (!accepted && alive != 0)
                        Descend(c, lower, alive, 0);
                    if (c.pushed)
                        m.PopChar();
                    if (c.known) {
                        p.word += self.Count(t);
                        p.pending = at + Data::kSize;
                    }
                }
            } else {
                (void)p;
                (void)lower;
                (void)cells;
                (void)leads;
            }
        }

        // The pattern positions a symbol's character equals.
        uint64_t EqualOf(uint32_t sym) const
        {
            if constexpr (kBanded<M>)
                return m.symbols.table ? (sym < m.symbols.count ? m.symbols.table[sym] : m.symbols.outside)
                                       : m.m.EqualMask(self.Decode(sym));
            else
                return 0;
        }

        void Visit(uint32_t s, const BestPrefix& above, const Look& look)
        {
            BestPrefix best = above;
            const uint32_t saved = word;
            const bool accepted = look.accepted;
            const uint32_t errors = look.errors;
            const uint32_t cost = look.cost;
            if (accepted && (!best.valid || cost < best.cost))
                best = BestPrefix{true, errors, cost};
            const Image& image = self.image_;
            // Transitions that end here without a report only move the word
            // number on, by one for a word's end and by the target's word
            // count for a character. Those counts are read
            // when a later word number is needed, in one tight run, and not at
            // all after the last transition that needs one.
            const uint64_t begin = self.Begin(s);
            const uint64_t end = self.End(s);
            uint64_t pending = begin;
            // The words of the transitions still to come are the state's
            // words not yet numbered, so a word number is counted from
            // whichever end is nearer.
            const auto words = [&](uint64_t from, uint64_t to) {
                uint32_t sum = 0;
                for (uint64_t at = from; at < to; at += Data::kSize)
                    sum += Data::Symbol(image, at) == 0 ? 1 : self.Count(Data::Target(image, at));
                return sum;
            };
            const auto settle = [&](uint64_t upTo) {
                if (upTo <= pending)
                    return;
                if (upTo - pending <= end - upTo)
                    word += words(pending, upTo);
                else
                    word = saved + self.Count(s) - words(upTo, end);
                pending = upTo;
            };
            // Reports the subtrees of the character transitions [from, to)
            // as one run under the best prefix: consecutive runs of one
            // candidate are one run to the collector. A run to the state's
            // last transition holds the state's words not yet numbered.
            const auto reportRun = [&](uint64_t from, uint64_t to) {
                settle(from);
                const uint32_t count = to == end ? saved + self.Count(s) - word : words(from, to);
                Report(best.errors, best.cost, 1, word, word + count - 1);
                word += count;
                pending = to;
            };
            const auto equalOf = [&](uint32_t sym) { return EqualOf(sym); };
            // This state as the start of a descent, its words counted up to
            // the pending transition.
            const auto here = [&] {
                Path p{nullptr, s, 0, 0, nullptr};
                p.begin = begin;
                p.end = end;
                p.first = saved;
                p.word = word;
                p.pending = pending;
                p.known = p.pushed = true;
                return p;
            };
            // The lower bound of a child whose row's smallest cell is
            // `minimum` (at most k).
            const auto below = [&](uint32_t minimum) {
                if constexpr (kBanded<M>) {
                    const auto& minima = m.m.RowMinima();
                    return look.lower +
                           PositionWeight(static_cast<uint32_t>(minima.size() - 1)) * (minimum - minima.back());
                } else {
                    return uint32_t(0);
                }
            };
            Look othersLook;
            bool othersTaken = false;
            bool tightTaken = false;
            bool tight = false;
            uint64_t tightCells = 0;
            // Whether some word below the transition's target can still be
            // accepted. Without an accepted text above, a subtree that has
            // none reports nothing and is not walked: its words are too short,
            // or lack too many of the typed text's remaining characters, to
            // meet the rest of it within the errors left.
            const auto reaches = [&](uint64_t at) {
                if constexpr (kBanded<M>)
                {
                    const uint32_t t = Data::Target(image, at);
                    if (self.reach_.empty())
                        return true;
                    const auto follows = [&](uint64_t cells, uint64_t leads) {
                        return self.Spells(t, m.symbols, cells, leads, m.last);
                    };
                    const Reach r = self.reach_[t];
                    return m.m.CanReachEnd(r.height, r.below, follows);
                }
                else
                    return true;
            };
            // One transition: a word's end is reported when the text so far
            // is accepted; a character is pushed and its subtree walked while
            // the pattern can still match, or reported as a run under the
            // best prefix.
            const auto step = [&](uint64_t at) {
                const uint32_t sym = Data::Symbol(image, at);
                if (sym == 0) {
                    if (accepted) {
                        settle(at);
                        if (prefix && best.valid && best.cost < cost)
                            Report(best.errors, best.cost, 1, word, word);
                        else
                            Report(errors, cost, 0, word, word);
                        ++word;
                        pending = at + Data::kSize;
                    }
                    return;
                }
                if constexpr (kBanded<M>) {
                    // A character away from the pattern takes the state all
                    // such characters share, and its look once taken.
                    const uint64_t equal = equalOf(sym);
                    if ((equal & look.band) == 0 && m.m.Continues(look.others)) {
                        const uint32_t lower = below(look.others.minimum);
                        if (!best.valid) {
                            // Everything below would cost more than the
                            // collector keeps.
                            if (lower > kMaxCandidateCost)
                                return;
                            // With no error to spare in the shared row, the
                            // target's words must spell the rest of the
                            // pattern: only the paths that do are walked.
                            if (!tightTaken) {
                                tight = !self.reach_.empty() && m.m.Tight(look.others, tightCells);
                                tightTaken = true;
                            }
                            if (tight) {
                                const uint32_t t = Data::Target(image, at);
                                const Reach r = self.reach_[t];
                                const uint64_t cells = m.m.Spellable(tightCells, r.height, r.below);
                                if (cells == 0)
                                    return;
                                Path up = here();
                                DescendFrom(up, at, &look.others, lower, cells);
                                word = up.word;
                                pending = up.pending;
                                return;
                            } else {
                                m.m.PushStep(look.others);
                                if (!reaches(at)) {
                                    m.PopChar();
                                    return;
                                }
                            }
                        } else {
                            m.m.PushStep(look.others);
                        }
                        if (!othersTaken) {
                            othersLook = Take();
                            othersLook.lower = lower;
                            othersTaken = true;
                        }
                        settle(at);
                        const uint32_t t = Data::Target(image, at);
                        Visit(t, best, othersLook);
                        word += self.Count(t);
                        pending = at + Data::kSize;
                        m.PopChar();
                        return;
                    }
                    m.m.PushEqual(equal);
                } else {
                    m.PushChar(self.Decode(sym));
                }
                uint32_t lower = 0;
                if constexpr (kBanded<M>) {
                    if (m.CanContinue()) {
                        const auto& minima = m.m.RowMinima();
                        lower = look.lower + PositionWeight(static_cast<uint32_t>(minima.size() - 2)) *
                                                 (minima.back() - minima[minima.size() - 2]);
                    }
                }
                if (!best.valid && m.CanContinue() && lower <= kMaxCandidateCost && Spent() && !self.reach_.empty()) {
                    // As in the shared row above: only the paths that spell
                    // the rest of the pattern are walked.
                    const uint64_t cells = SpentCellsSpelledBelow(Data::Target(image, at));
                    if (cells != 0) {
                        Path up = here();
                        DescendFrom(up, at, nullptr, lower, cells);
                        word = up.word;
                        pending = up.pending;
                    }
                } else if (m.CanContinue() && (best.valid || (lower <= kMaxCandidateCost && reaches(at)))) {
                    settle(at);
                    const uint32_t t = Data::Target(image, at);
                    Look next = Take();
                    next.lower = lower;
                    Visit(t, best, next);
                    word += self.Count(t);
                    pending = at + Data::kSize;
                } else if (prefix && best.valid && m.AllowsRun()) {
                    reportRun(at, at + Data::kSize);
                }
                m.PopChar();
            };
            if constexpr (kBanded<M>) {
                // When no character away from the pattern can continue, or
                // everything below one would cost more than the collector
                // keeps with no accepted text above, only the characters near
                // it are pushed; the others end here at once.
                if (!m.m.Continues(look.others) ||
                    (!best.valid && below(look.others.minimum) > kMaxCandidateCost)) {
                    const uint64_t band = look.band;
                    if (m.symbols.patternSymbols) {
                        // The word end is the first transition when there is
                        // one, and the near characters are found by halving,
                        // in the order of the transitions.
                        uint64_t at = begin;
                        const auto take = [&](uint64_t next) {
                            if (next != at && prefix && best.valid)
                                reportRun(at, next);
                            step(next);
                            at = next + Data::kSize;
                        };
                        uint64_t from = begin;
                        if (from < end && Data::Symbol(image, from) == 0) {
                            take(from);
                            from += Data::kSize;
                        }
                        for (uint32_t i = 0; i < m.symbols.patternCount && from < end; ++i) {
                            if ((m.symbols.patternMasks[i] & band) == 0)
                                continue;
                            const uint32_t sym = m.symbols.patternSymbols[i];
                            const uint64_t next = self.FirstFrom(from, end, sym);
                            if (next == end || Data::Symbol(image, next) != sym) {
                                from = next;
                                continue;
                            }
                            take(next);
                            from = next + Data::kSize;
                        }
                        if (at != end && prefix && best.valid)
                            reportRun(at, end);
                        word = saved;
                        return;
                    }
                    // Word ends and near characters are picked out of up to
                    // 64 transitions at a time, by the pattern positions each
                    // symbol's character equals, without a branch per
                    // transition.
                    for (uint64_t chunk = begin; chunk < end; chunk += 64 * Data::kSize) {
                        const uint64_t chunkEnd = std::min<uint64_t>(end, chunk + 64 * Data::kSize);
                        uint64_t marked = 0;
                        unsigned bit = 0;
                        for (uint64_t at = chunk; at < chunkEnd; at += Data::kSize, ++bit) {
                            const uint32_t sym = Data::Symbol(image, at);
                            marked |= uint64_t(sym == 0 || (equalOf(sym) & band) != 0) << bit;
                        }
                        uint64_t at = chunk;
                        for (;;) {
                            const uint64_t next =
                                marked ? chunk + uint64_t(__builtin_ctzll(marked)) * Data::kSize : chunkEnd;
                            if (next != at && prefix && best.valid)
                                reportRun(at, next);
                            if (next == chunkEnd)
                                break;
                            marked &= marked - 1;
                            step(next);
                            at = next + Data::kSize;
                        }
                    }
                    word = saved;
                    return;
                }
            }
            for (uint64_t at = begin; at < end; at += Data::kSize)
                step(at);
            word = saved;
        }
    };

    template <class M>
    void Run(M& m, WordResultCollector& collector, bool prefix) const
    {
        Walk<M> walk{*this, m, collector, prefix};
        walk.Visit(start_, BestPrefix(), walk.Take());
    }

    // The longest word below each state reachable from the start, in
    // characters after the state (kMaxHeight for that many or more; 0 for a
    // state with no word below it), and the characters on the paths below
    // it (BandedEditDistance::CharBit): what a walk can still meet there.
    static constexpr uint32_t kMaxHeight = 255;
    // Both are read together for a state, from one place.
    struct __attribute__((packed)) Reach {
        uint32_t below;
        uint8_t height;
    };
    std::vector<Reach> reach_;

    const Image& image_;
    uint64_t alphabet_ = 0;
    uint32_t alphabetCount_ = 0;
    uint64_t table_ = 0;
    uint32_t start_ = 0;
    // Every state reachable from the start has its transitions in strictly
    // ascending order of symbol (which nothing requires of an image).
    bool ascending_ = true;
};

template <class Data>
boost::shared_ptr<DictionarySearcher::Suggestor> TryPacking(const Image& image, uint64_t block)
{
    if (image.word(block + 4) != Data::kPacking)
        return boost::shared_ptr<DictionarySearcher::Suggestor>();
    return boost::make_shared<SuggestorImpl<Data>>(image, block);
}

bool AllDigits(const std::u32string& text)
{
    return std::all_of(text.begin(), text.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
}

} // namespace

// Kept word results: KeptWordResults.

boost::shared_ptr<const KeptWordResults::Value> KeptWordResults::Find(const Key& key)
{
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = index_.find(key);
    if (it == index_.end())
        return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
}

void KeptWordResults::Keep(const Key& key, boost::shared_ptr<const Value> value)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (value->bytes > budget_ || index_.count(key))
        return;
    Trim(budget_ - value->bytes);
    order_.emplace_front(key, std::move(value));
    index_.emplace(key, order_.begin());
    bytes_ += order_.front().second->bytes;
}

void KeptWordResults::Trim(size_t budget)
{
    while (bytes_ > budget && !order_.empty()) {
        bytes_ -= order_.back().second->bytes;
        index_.erase(order_.back().first);
        order_.pop_back();
    }
}

void KeptWordResults::SetLimits(size_t budget, uint64_t recordWords)
{
    std::lock_guard<std::mutex> hold(lock_);
    budget_ = budget;
    leastRecordWords_ = recordWords;
    Trim(budget_);
}

uint64_t KeptWordResults::LeastRecordWords() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return leastRecordWords_;
}

size_t KeptWordResults::Budget() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return budget_;
}

size_t KeptWordResults::Bytes() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return bytes_;
}

size_t KeptWordResults::Count() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return order_.size();
}

namespace {

// What an opened dictionary may keep of word results: twice its own size,
// within 1 and 32 MB.
size_t KeptBudgetFor(const Image& image)
{
    return static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(image.length() * 2, 1u << 20), 32u << 20));
}

} // namespace

DictionarySearcher::DictionarySearcher(const Image& image, const Metadata* metadata,
                                       const RecordTranslator* translator)
    : metadata_(metadata), translator_(translator), kept_(KeptBudgetFor(image))
{
    const uint64_t automaton = image.block(RootAutomaton);
    suggestor_ = TryPacking<TransitionData<8, 24>>(image, automaton);
    if (!suggestor_)
        suggestor_ = TryPacking<TransitionData<16, 16>>(image, automaton);
    if (!suggestor_)
        suggestor_ = TryPacking<TransitionData<32, 32>>(image, automaton);
    if (!suggestor_)
        throw unicore::exception("unrecognized dictionary format");

    recordBlock_ = CheckedRecordBlock(image);
    postings_ = CheckedPostings(image, suggestor_->WordCount());

    const uint64_t normalizers = image.block(RootNormalizers);
    normalizer_ = MakeTextNormalizer(image, normalizers);
    patternBuilder_ = MakePatternBuilder(image, normalizers);
    if (patternBuilder_)
        suggestor_->ReleaseApproximateBounds();
}

boost::shared_ptr<WordSearchResults> DictionarySearcher::Search(const std::u16string& text,
                                                                const WordSearchOptions& options,
                                                                const TableSet& tables) const
{
    std::u32string q = normalizer_->Normalize(text.substr(0, kMaxSearchWordLength));
    if (q.size() > kMaxSearchWordLength)
        q.resize(kMaxSearchWordLength);
    if (kept_.Budget() == 0)
        return Collect(q, options, tables);
    KeptWordResults::Key key;
    key.text = q;
    key.minRecordCount = options.minRecordCount;
    key.maxWordLength = options.maxWordLength;
    key.strict = options.strict != 0;
    key.tables.assign(tables.begin(), tables.end());
    auto value = kept_.Find(key);
    if (!value) {
        auto found = Collect(q, options, tables);
        uint64_t recordWords = 0;
        auto kept = boost::make_shared<KeptWordResults::Value>();
        kept->status = found->GetStatus();
        const auto* mapping = static_cast<const WordSearchResultsImpl*>(found.get());
        for (const auto& entry : *mapping) {
            auto result = boost::static_pointer_cast<SearchResult>(entry.second);
            for (const PostingEntry& e : result->Entries())
                recordWords += e.recordCount;
            kept->results.push_back(result);
        }
        if (recordWords < kept_.LeastRecordWords())
            return found;
        // The key is held twice: in the order and in the index.
        kept->bytes = sizeof(KeptWordResults::Value) +
                      2 * (sizeof(key) + key.text.size() * sizeof(char32_t) + key.tables.size() * sizeof(const Table*));
        for (const auto& result : kept->results)
            kept->bytes += result->SharedBytes();
        if (kept->bytes > kept_.Budget())
            return found;
        for (const auto& result : kept->results)
            result->Share();
        kept_.Keep(key, kept);
        return found;
    }
    auto mapping = boost::make_shared<WordSearchResultsImpl>(value->status);
    for (const auto& result : value->results)
        mapping->emplace(result->GetTable(), result);
    return mapping;
}

boost::shared_ptr<WordSearchResults> DictionarySearcher::Collect(const std::u32string& q,
                                                                     const WordSearchOptions& options,
                                                                     const TableSet& tables) const
{
    const uint32_t length = static_cast<uint32_t>(q.size());
    const bool strict = options.strict != 0;
    const bool prefix = !(length <= 2 && strict);
    const uint32_t threshold = strict ? 3 : 2;
    const uint8_t k = length > threshold ? static_cast<uint8_t>(std::min<uint32_t>((length + 2) / 5, kMaxSearchErrors)) : 0;

    WordResultCollector collector(*suggestor_, postings_, options, tables, metadata_, translator_, recordBlock_);
    if (strict && AllDigits(q)) {
        ExactKey key(q, true);
        suggestor_->SuggestExact(key, collector, true);
    } else if (patternBuilder_) {
        CompiledAutomaton pattern;
        patternBuilder_->Build(pattern, q);
        PatternMatcher matcher(pattern, k);
        suggestor_->SuggestByPattern(matcher, collector, prefix);
    } else if (k == 0) {
        ExactKey key(q, false);
        suggestor_->SuggestExact(key, collector, prefix);
    } else {
        static_assert(kMaxSearchWordLength <= BandedEditDistance::kMaxPattern, "the typed text fits a machine word");
        BandedEditDistance matrix(q, k);
        suggestor_->SuggestApproximate(matrix, collector, prefix);
    }
    return collector.Finish();
}

} // namespace Impl
} // namespace Binary
} // namespace Dictionary
} // namespace UniSearch
