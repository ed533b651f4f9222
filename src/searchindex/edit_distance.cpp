#include "searchindex/edit_distance.h"

#include <algorithm>

BandedEditDistance::BandedEditDistance(const std::u32string& pattern, uint8_t maxErrors)
    : w_(2u * maxErrors + 3), k_(maxErrors), pattern_(pattern)
{
    // Cell (r, c) lies at (W - 1) r + W / 2 + c: row r occupies the W cells
    // from W r on, centred on its diagonal cell (r, r).
    cells_.assign(w_, kOutOfReach);
    for (uint32_t c = 0; c <= k_; ++c)
        Cell(0, c) = static_cast<uint8_t>(c);
    rowMinima_.push_back(0);
}

void BandedEditDistance::PushChar(char32_t ch)
{
    word_.push_back(ch);
    const uint32_t i = static_cast<uint32_t>(word_.size());
    cells_.resize(size_t(w_) * (i + 1), kOutOfReach);
    const uint32_t n = static_cast<uint32_t>(pattern_.size());
    const uint32_t lo = i > k_ ? i - k_ : 0;
    const uint32_t hi = std::min<uint32_t>(n, i + k_);
    uint8_t minimum = kOutOfReach;
    for (uint32_t c = lo; c <= hi; ++c) {
        const uint8_t up = CellAt(i - 1, c);
        uint8_t v;
        if (c == 0) {
            v = static_cast<uint8_t>(up + 1);
        } else {
            const uint8_t left = CellAt(i, c - 1);
            const uint8_t diagonal = CellAt(i - 1, c - 1);
            if (pattern_[c - 1] == word_[i - 1]) {
                v = diagonal;
            } else if (i >= 2 && c >= 2 && pattern_[c - 2] == word_[i - 1] && pattern_[c - 1] == word_[i - 2]) {
                v = std::min({static_cast<uint8_t>(up + 1), static_cast<uint8_t>(left + 1),
                              static_cast<uint8_t>(CellAt(i - 2, c - 2) + 1)});
            } else {
                v = std::min({static_cast<uint8_t>(up + 1), static_cast<uint8_t>(left + 1),
                              static_cast<uint8_t>(diagonal + 1)});
            }
        }
        Cell(i, c) = v;
        minimum = std::min(minimum, v);
    }
    rowMinima_.push_back(minimum);
}

bool BandedEditDistance::OthersCanContinue() const
{
    const uint32_t i = static_cast<uint32_t>(word_.size()) + 1;
    const uint32_t n = static_cast<uint32_t>(pattern_.size());
    const uint32_t lo = i > k_ ? i - k_ : 0;
    const uint32_t hi = std::min<uint32_t>(n, i + k_);
    // The next row as PushChar fills it, with no match and no transposition.
    uint8_t left = kOutOfReach; // the cell before the band, as the fresh row has it
    for (uint32_t c = lo; c <= hi; ++c) {
        const uint8_t up = CellAt(i - 1, c);
        uint8_t v;
        if (c == 0)
            v = static_cast<uint8_t>(up + 1);
        else
            v = std::min({static_cast<uint8_t>(up + 1), static_cast<uint8_t>(left + 1),
                          static_cast<uint8_t>(CellAt(i - 1, c - 1) + 1)});
        if (v <= k_)
            return true;
        left = v;
    }
    return false;
}

bool BandedEditDistance::Near(char32_t ch) const
{
    const uint32_t i = static_cast<uint32_t>(word_.size()) + 1;
    const uint32_t n = static_cast<uint32_t>(pattern_.size());
    const uint32_t lo = i > k_ ? i - k_ : 0;
    const uint32_t hi = std::min<uint32_t>(n, i + k_);
    for (uint32_t c = std::max<uint32_t>(lo, 1); c <= hi; ++c)
        if (pattern_[c - 1] == ch || (c >= 2 && pattern_[c - 2] == ch))
            return true;
    return false;
}

void BandedEditDistance::PopChar()
{
    if (word_.empty())
        return;
    word_.pop_back();
    cells_.resize(cells_.size() - w_);
    if (rowMinima_.size() > 1)
        rowMinima_.pop_back();
}

uint8_t BandedEditDistance::Distance() const
{
    const uint32_t i = static_cast<uint32_t>(word_.size());
    const uint32_t n = static_cast<uint32_t>(pattern_.size());
    if (uint32_t(w_ / 2 - i + n) >= w_)
        return kOutOfReach;
    return CellAt(i, n);
}
