#pragma once
// The restricted Damerau-Levenshtein distance between the typed text and a
// word spelled one character at a time, kept in a diagonal band of width
// 2k + 3 of one-byte cells.
#include <cstdint>
#include <string>
#include <vector>

class BandedEditDistance {
public:
    static constexpr uint8_t kOutOfReach = 127;

    BandedEditDistance(const std::u32string& pattern, uint8_t maxErrors);

    void PushChar(char32_t c);
    void PopChar();
    uint8_t Distance() const;
    uint8_t MaxErrors() const { return k_; }
    bool CanContinue() const { return rowMinima_.back() <= k_; }
    // Whether pushing a character that Near() refuses would leave the text
    // within reach. All such characters give the same next row.
    bool OthersCanContinue() const;
    // The character equals a pattern character that the next row compares
    // with (a match or a transposition).
    bool Near(char32_t c) const;
    const std::vector<uint8_t>& RowMinima() const { return rowMinima_; }

private:
    uint8_t& Cell(uint32_t r, uint32_t c) { return cells_[size_t(w_ - 1) * r + w_ / 2 + c]; }
    uint8_t CellAt(uint32_t r, uint32_t c) const { return cells_[size_t(w_ - 1) * r + w_ / 2 + c]; }

    std::vector<uint8_t> cells_;
    uint32_t w_;
    uint8_t k_;
    std::u32string pattern_;
    std::u32string word_;
    std::vector<uint8_t> rowMinima_;
};
