#pragma once
// The restricted Damerau-Levenshtein distance between the typed text and a
// word spelled one character at a time. Each row (one per pushed character)
// is kept as bit vectors over the pattern: the cells that are one more or one
// less than the cell above, and the cells equal to their diagonal neighbour.
// Patterns are at most 64 characters, one machine word; only the cells within
// k of the diagonal are ever read, and those are exact whenever they are at
// most k.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// The number of set bits, inline: without the processor's population count
// instruction in the build, the compiler's builtin is a library call.
inline uint32_t CountBits(uint64_t v)
{
#if defined(__POPCNT__)
    return static_cast<uint32_t>(__builtin_popcountll(v));
#else
    v = v - ((v >> 1) & 0x5555555555555555ULL);
    v = (v & 0x3333333333333333ULL) + ((v >> 2) & 0x3333333333333333ULL);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<uint32_t>((v * 0x0101010101010101ULL) >> 56);
#endif
}

// Four cells of a row in a row, by their plus bits (low nibble) and minus
// bits (high nibble): the smallest running sum of their steps (0 or below)
// and the sum of all four.
struct BandedRunOfFour {
    int8_t lowest;
    int8_t sum;
};

struct BandedRunsOfFour {
    BandedRunOfFour runs[256];
    constexpr BandedRunsOfFour() : runs()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            int32_t sum = 0;
            int32_t lowest = 0;
            for (uint32_t c = 0; c < 4; ++c) {
                sum += static_cast<int32_t>((i >> c) & 1) - static_cast<int32_t>((i >> (c + 4)) & 1);
                lowest = std::min(lowest, sum);
            }
            runs[i] = BandedRunOfFour{static_cast<int8_t>(lowest), static_cast<int8_t>(sum)};
        }
    }
};

inline constexpr BandedRunsOfFour kBandedRunsOfFour{};

class BandedEditDistance {
public:
    static constexpr uint8_t kOutOfReach = 127;
    static constexpr uint32_t kMaxPattern = 64;

    // A longer pattern keeps its first kMaxPattern characters.
    BandedEditDistance(const std::u32string& pattern, uint8_t maxErrors);

    void PushChar(char32_t c) { PushEqual(Equal(c)); }
    // Pushes a character given by the pattern positions it equals
    // (EqualMask).
    void PushEqual(uint64_t equal);
    void PopChar();
    // The distance to the whole pattern; kOutOfReach when the lengths differ
    // by more than k, and above k whenever it is not within reach.
    uint8_t Distance() const;
    uint8_t MaxErrors() const { return k_; }
    uint32_t PatternLength() const { return n_; }
    bool CanContinue() const { return rowMinima_[depth_] <= k_; }
    // Whether a word that goes on from the text pushed so far by at most
    // `more` characters, all among `present` (CharBit of each), can end
    // within k of the whole pattern. From a cell c of the last row such a
    // word still has n - c pattern characters to meet with `more`
    // characters of its own: what it lacks in length costs one error each,
    // and so does every one of those pattern characters that is not among
    // `present`. Cells above k, exact or not, never answer true.
    //
    // A cell at exactly k has no error left: a word reaches the end from it
    // only by going on with the rest of the pattern exactly, or, by a
    // transposition across this row, with the pattern character two back
    // and then the rest. `follows(cells, leads)` answers whether some word
    // goes on with the pattern from one of `cells` to its end, or with the
    // character at one of `leads` and then the pattern from two positions
    // further on (pattern positions, one bit each, as in EqualMask). It is
    // asked only when no cell with errors to spare can reach the end.
    template <class Follows>
    bool CanReachEnd(uint32_t more, uint32_t present, Follows&& follows) const;
    bool CanReachEnd(uint32_t more, uint32_t present = ~uint32_t(0)) const
    {
        return CanReachEnd(more, present, [](uint64_t, uint64_t) { return true; });
    }
    // A character's bit in a set of characters; characters that share a bit
    // count as present together.
    static uint32_t CharBit(char32_t c) { return uint32_t(1) << (c % 32); }
    // Whether pushing a character that Near() refuses would leave the text
    // within reach. All such characters give the same next row.
    bool OthersCanContinue() const;
    // The character equals a pattern character that the next row compares
    // with (a match or a transposition).
    bool Near(char32_t c) const { return (Equal(c) & NearBand()) != 0; }
    // The pattern positions that equal the character, one bit each; a
    // character is near exactly when its mask meets NearBand().
    uint64_t EqualMask(char32_t c) const { return Equal(c); }
    // The pattern positions the next row compares with: a cell within k of
    // the diagonal matches its own character or, by a transposition, the one
    // before it.
    uint64_t NearBand() const
    {
        const uint32_t i = depth_ + 1;
        const uint32_t lo = i > k_ + 1u ? i - k_ : 1;
        const uint32_t hi = i + k_ < n_ ? i + k_ : n_;
        if (lo > hi)
            return 0;
        const uint32_t first = lo >= 2 ? lo - 2 : 0;
        const uint64_t upTo = hi >= 64 ? ~uint64_t(0) : (uint64_t(1) << hi) - 1;
        return upTo & ~((uint64_t(1) << first) - 1);
    }
    // The smallest cell of every row: exact when at most k, kOutOfReach
    // otherwise.
    const std::vector<uint8_t>& RowMinima() const { return rowMinima_; }

private:
    struct Row {
        uint64_t plus;  // cell c is one more than cell c - 1 (bit c - 1)
        uint64_t minus; // cell c is one less than cell c - 1
        uint64_t same;  // cell c equals its diagonal neighbour in the row before
        uint64_t equal; // the pattern characters equal to the row's character
        uint32_t low;   // the cell where the row's band starts
        uint8_t distance; // the cell of the whole pattern, or kOutOfReach
    };

public:
    // The row that every character Near() refuses gives, with its smallest
    // cell. Pushed in such a character's place it leaves every cell within
    // reach as the character would.
    struct Step {
        Row row;
        uint8_t minimum;
    };
    Step OthersStep() const;
    bool Continues(const Step& step) const { return step.minimum <= k_; }
    // Whether every cell of the step's row that is within reach sits at
    // exactly k, with the whole pattern not among them; `cells` then holds
    // those cells (pattern positions). From such a row only an exact
    // continuation reaches the end (see CanReachEnd).
    bool Tight(const Step& step, uint64_t& cells) const;
    // The cells from which a word going on by at most `more` characters,
    // all among `present`, can spell the rest of the pattern.
    uint64_t Spellable(uint64_t cells, uint32_t more, uint32_t present) const
    {
        uint64_t out = 0;
        for (; cells != 0; cells &= cells - 1) {
            const uint32_t c = static_cast<uint32_t>(__builtin_ctzll(cells));
            if (n_ - c <= more && (restBits_[c] & ~present) == 0)
                out |= cells & (~cells + 1);
        }
        return out;
    }
    void PushStep(const Step& step);
    // The cells of the last row that sit at exactly k (pattern positions,
    // one bit each; the whole pattern among them when it does).
    uint64_t SpentCells() const;

private:

    uint64_t Equal(char32_t c) const
    {
        for (uint32_t d = 0; d < distinct_; ++d)
            if (chars_[d] == c)
                return masks_[d];
        return 0;
    }
    void Next(const Row& row, uint64_t equal, Row& next) const;
    // Completes row i made by Next from the row before: its band's first
    // cell and its distance. Answers the smallest cell of the row within k
    // of the diagonal, or kOutOfReach.
    uint8_t Finish(Row& row, uint32_t i, const Row& before) const;

    uint32_t n_;
    uint8_t k_;
    uint64_t mask_;
    std::u32string pattern_;
    uint32_t distinct_ = 0;
    uint32_t charBits_ = 0; // CharBit of every pattern character
    // By character bit (CharBit), the pattern positions of the characters
    // that have it.
    uint64_t bitMasks_[32] = {};
    uint32_t restBits_[kMaxPattern + 1]; // CharBit of the characters from each position on
    char32_t chars_[kMaxPattern];
    uint64_t masks_[kMaxPattern];
    // Rows 0 to depth_ are in use; their storage only grows.
    std::vector<Row> rows_;
    std::vector<uint8_t> rowMinima_;
    uint32_t depth_ = 0;
};

// The row step is inline: the word search calls it for every character it
// tries.

__attribute__((always_inline)) inline void BandedEditDistance::Next(const Row& row, uint64_t equal, Row& next) const
{
    // A transposition: the character matches the pattern one cell back, the
    // row before's character matches this cell, and the diagonal grew there.
    const uint64_t swapped = ((~row.same & equal) << 1) & row.equal;
    const uint64_t x = equal | row.minus;
    const uint64_t same = ((((x & row.plus) + row.plus) ^ row.plus) | x | swapped) & mask_;
    uint64_t right = row.minus | ~(same | row.plus);
    uint64_t left = row.plus & same;
    // Cell 0 of every row is one more than in the row before.
    right = (right << 1) | 1;
    left <<= 1;
    next.plus = (left | ~(same | right)) & mask_;
    next.minus = right & same & mask_;
    next.same = same;
    next.equal = equal;
}

__attribute__((always_inline)) inline uint8_t BandedEditDistance::Finish(Row& row, uint32_t i, const Row& before) const
{
    // Cells farther than k from the diagonal are above k. The band starts
    // at cell 0, which is i, or one cell along the diagonal from where the
    // band of the row before started: the same, or one more where the
    // diagonal grew.
    const uint32_t lo = i > k_ ? i - k_ : 0;
    const uint32_t hi = std::min<uint32_t>(n_, i + k_);
    const uint64_t grew = lo - 1 < 64 ? ((row.same >> (lo - 1)) & 1) ^ 1 : 1;
    row.low = lo == 0 ? i : before.low + static_cast<uint32_t>(grew);
    row.distance = kOutOfReach;
    if (lo > hi)
        return kOutOfReach;
    // Four cells at a time: the smallest of their running sums and their
    // sum, by their plus and minus bits (those past the band cleared).
    int32_t v = static_cast<int32_t>(row.low);
    int32_t minimum = v;
    for (uint32_t c = lo; c < hi; c += 4) {
        const uint32_t width = std::min<uint32_t>(4, hi - c);
        const uint32_t bits = (1u << width) - 1;
        const uint32_t index = static_cast<uint32_t>(((row.plus >> c) & bits) | (((row.minus >> c) & bits) << 4));
        const BandedRunOfFour run = kBandedRunsOfFour.runs[index];
        minimum = std::min(minimum, v + run.lowest);
        v += run.sum;
    }
    // The whole pattern is the band's last cell when it lies within k.
    if (hi == n_)
        row.distance = static_cast<uint8_t>(std::min<int32_t>(v, kOutOfReach));
    return minimum <= k_ ? static_cast<uint8_t>(minimum) : kOutOfReach;
}

__attribute__((always_inline)) inline void BandedEditDistance::PushEqual(uint64_t equal)
{
    if (depth_ + 1 >= rows_.size())
        rows_.resize(rows_.size() * 2);
    Row& next = rows_[depth_ + 1];
    Next(rows_[depth_], equal, next);
    rowMinima_.push_back(Finish(next, depth_ + 1, rows_[depth_]));
    ++depth_;
}

inline BandedEditDistance::Step BandedEditDistance::OthersStep() const
{
    // Pattern characters outside the band change no cell that is within
    // reach, so a character away from the band acts as one absent from the
    // pattern.
    Step step;
    Next(rows_[depth_], 0, step.row);
    step.minimum = Finish(step.row, depth_ + 1, rows_[depth_]);
    return step;
}

template <class Follows>
inline bool BandedEditDistance::CanReachEnd(uint32_t more, uint32_t present, Follows&& follows) const
{
    const uint32_t i = depth_;
    const uint32_t lo = i > k_ ? i - k_ : 0;
    const uint32_t hi = std::min<uint32_t>(n_, i + k_);
    if (lo > hi)
        return false;
    // The pattern positions whose character the word cannot have.
    uint64_t absent = 0;
    if (uint32_t lackingBits = charBits_ & ~present) {
        for (; lackingBits != 0; lackingBits &= lackingBits - 1)
            absent |= bitMasks_[__builtin_ctz(lackingBits)];
    } else if (n_ - lo <= more && rowMinima_[i] < k_) {
        // Nothing lacks from any cell, and the smallest has errors to spare.
        return true;
    }
    const Row& row = rows_[i];
    uint64_t exact = 0; // cells at k that pass, before the pattern's end
    uint32_t v = row.low; // cell lo
    // The absent positions from cell c on, counted once and then passed
    // one by one.
    uint32_t missing = lo >= 64 ? 0 : CountBits(absent >> lo);
    for (uint32_t c = lo;; ++c) {
        const uint32_t lacking = n_ - c > more ? n_ - c - more : 0;
        if (v <= k_ && v + std::max(lacking, missing) <= k_) {
            if (v < k_ || c == n_)
                return true;
            exact |= uint64_t(1) << c;
        }
        if (c == hi)
            break;
        missing -= static_cast<uint32_t>((absent >> c) & 1);
        v = v + ((row.plus >> c) & 1) - ((row.minus >> c) & 1);
    }
    return exact != 0 && follows(exact, exact >> 2);
}

inline bool BandedEditDistance::Tight(const Step& step, uint64_t& cells) const
{
    cells = 0;
    if (step.minimum < k_)
        return false;
    const uint32_t i = depth_ + 1;
    const uint32_t lo = i > k_ ? i - k_ : 0;
    const uint32_t hi = std::min<uint32_t>(n_, i + k_);
    if (lo > hi)
        return true;
    const Row& row = step.row;
    uint32_t v = row.low;
    for (uint32_t c = lo;; ++c) {
        if (v == k_) {
            if (c == n_)
                return false;
            cells |= uint64_t(1) << c;
        }
        if (c == hi)
            return true;
        v = v + ((row.plus >> c) & 1) - ((row.minus >> c) & 1);
    }
}

inline uint64_t BandedEditDistance::SpentCells() const
{
    const uint32_t i = depth_;
    const uint32_t lo = i > k_ ? i - k_ : 0;
    const uint32_t hi = std::min<uint32_t>(n_, i + k_);
    uint64_t cells = 0;
    if (lo > hi)
        return 0;
    const Row& row = rows_[i];
    uint32_t v = row.low;
    for (uint32_t c = lo;; ++c) {
        if (v == k_)
            cells |= uint64_t(1) << c;
        if (c == hi)
            return cells;
        v = v + ((row.plus >> c) & 1) - ((row.minus >> c) & 1);
    }
}

inline bool BandedEditDistance::OthersCanContinue() const
{
    return Continues(OthersStep());
}

inline void BandedEditDistance::PushStep(const Step& step)
{
    if (depth_ + 1 >= rows_.size())
        rows_.resize(rows_.size() * 2);
    rows_[depth_ + 1] = step.row;
    rowMinima_.push_back(step.minimum);
    ++depth_;
}

inline void BandedEditDistance::PopChar()
{
    if (depth_ > 0) {
        --depth_;
        rowMinima_.pop_back();
    }
}

inline uint8_t BandedEditDistance::Distance() const
{
    return rows_[depth_].distance;
}

