#pragma once
// The restricted Damerau-Levenshtein distance between the typed text and a
// word spelled one character at a time. Each row (one per pushed character)
// is kept as bit vectors over the pattern: the cells that are one more or one
// less than the cell above, and the cells equal to their diagonal neighbour.
// Patterns are at most 64 characters, one machine word; only the cells within
// k of the diagonal are ever read, and those are exact whenever they are at
// most k.
#include <cstdint>
#include <string>
#include <vector>

class BandedEditDistance {
public:
    static constexpr uint8_t kOutOfReach = 127;
    static constexpr uint32_t kMaxPattern = 64;

    // A longer pattern keeps its first kMaxPattern characters.
    BandedEditDistance(const std::u32string& pattern, uint8_t maxErrors);

    void PushChar(char32_t c);
    void PopChar();
    // The distance to the whole pattern; kOutOfReach when the lengths differ
    // by more than k, and above k whenever it is not within reach.
    uint8_t Distance() const;
    uint8_t MaxErrors() const { return k_; }
    bool CanContinue() const { return rowMinima_.back() <= k_; }
    // Whether pushing a character that Near() refuses would leave the text
    // within reach. All such characters give the same next row.
    bool OthersCanContinue() const;
    // The character equals a pattern character that the next row compares
    // with (a match or a transposition).
    bool Near(char32_t c) const { return (Equal(c) & NearBand()) != 0; }
    // The smallest cell of every row: exact when at most k, kOutOfReach
    // otherwise.
    const std::vector<uint8_t>& RowMinima() const { return rowMinima_; }

private:
    struct Row {
        uint64_t plus;  // cell c is one more than cell c - 1 (bit c - 1)
        uint64_t minus; // cell c is one less than cell c - 1
        uint64_t same;  // cell c equals its diagonal neighbour in the row before
        uint64_t equal; // the pattern characters equal to the row's character
    };

    uint64_t Equal(char32_t c) const
    {
        for (uint32_t d = 0; d < distinct_; ++d)
            if (chars_[d] == c)
                return masks_[d];
        return 0;
    }
    // The pattern positions the next row compares with: a cell within k of
    // the diagonal matches its own character or, by a transposition, the one
    // before it.
    uint64_t NearBand() const
    {
        const uint32_t i = static_cast<uint32_t>(rows_.size());
        const uint32_t lo = i > k_ + 1u ? i - k_ : 1;
        const uint32_t hi = i + k_ < n_ ? i + k_ : n_;
        if (lo > hi)
            return 0;
        const uint32_t first = lo >= 2 ? lo - 2 : 0;
        const uint64_t upTo = hi >= 64 ? ~uint64_t(0) : (uint64_t(1) << hi) - 1;
        return upTo & ~((uint64_t(1) << first) - 1);
    }
    Row Next(const Row& row, uint64_t equal) const;
    // The smallest cell of row i within k of the diagonal, or kOutOfReach.
    uint8_t Minimum(const Row& row, uint32_t i) const;
    uint32_t Cell(const Row& row, uint32_t i, uint32_t c) const;

    uint32_t n_;
    uint8_t k_;
    uint64_t mask_;
    std::u32string pattern_;
    uint32_t distinct_ = 0;
    char32_t chars_[kMaxPattern];
    uint64_t masks_[kMaxPattern];
    std::vector<Row> rows_;
    std::vector<uint8_t> rowMinima_;
};
