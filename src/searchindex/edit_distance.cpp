#include "searchindex/edit_distance.h"

#include <algorithm>

namespace {

uint64_t Below(uint32_t c)
{
    return c >= 64 ? ~uint64_t(0) : (uint64_t(1) << c) - 1;
}

// The number of set bits, without relying on a population-count instruction
// the target may lack.
uint32_t Ones(uint64_t x)
{
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<uint32_t>((x * 0x0101010101010101ull) >> 56);
}

} // namespace

BandedEditDistance::BandedEditDistance(const std::u32string& pattern, uint8_t maxErrors)
    : k_(maxErrors), pattern_(pattern.substr(0, kMaxPattern))
{
    n_ = static_cast<uint32_t>(pattern_.size());
    mask_ = Below(n_);
    for (uint32_t c = 0; c < n_; ++c) {
        uint32_t d = 0;
        while (d < distinct_ && chars_[d] != pattern_[c])
            ++d;
        if (d == distinct_) {
            chars_[d] = pattern_[c];
            masks_[d] = 0;
            ++distinct_;
        }
        masks_[d] |= uint64_t(1) << c;
    }
    // Row 0 counts up from 0 along the pattern. A walk goes at most k
    // characters past the pattern before every cell is out of reach.
    rows_.reserve(n_ + k_ + 2);
    rowMinima_.reserve(n_ + k_ + 2);
    rows_.push_back(Row{mask_, 0, 0, 0});
    rowMinima_.push_back(0);
}

BandedEditDistance::Row BandedEditDistance::Next(const Row& row, uint64_t equal) const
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
    Row next;
    next.plus = (left | ~(same | right)) & mask_;
    next.minus = right & same & mask_;
    next.same = same;
    next.equal = equal;
    return next;
}

uint32_t BandedEditDistance::Cell(const Row& row, uint32_t i, uint32_t c) const
{
    const uint64_t below = Below(c);
    return i + Ones(row.plus & below) - Ones(row.minus & below);
}

uint8_t BandedEditDistance::Minimum(const Row& row, uint32_t i) const
{
    // Cells farther than k from the diagonal are above k.
    const uint32_t lo = i > k_ ? i - k_ : 0;
    const uint32_t hi = std::min<uint32_t>(n_, i + k_);
    if (lo > hi)
        return kOutOfReach;
    uint32_t v = Cell(row, i, lo);
    uint32_t minimum = v;
    for (uint32_t c = lo; c < hi; ++c) {
        v = v + ((row.plus >> c) & 1) - ((row.minus >> c) & 1);
        minimum = std::min(minimum, v);
    }
    return minimum <= k_ ? static_cast<uint8_t>(minimum) : kOutOfReach;
}

void BandedEditDistance::PushChar(char32_t ch)
{
    const Row next = Next(rows_.back(), Equal(ch));
    rows_.push_back(next);
    rowMinima_.push_back(Minimum(next, static_cast<uint32_t>(rows_.size() - 1)));
}

bool BandedEditDistance::OthersCanContinue() const
{
    // Pattern characters outside the band change no cell that is within
    // reach, so a character away from the band acts as one absent from the
    // pattern.
    const Row next = Next(rows_.back(), 0);
    return Minimum(next, static_cast<uint32_t>(rows_.size())) <= k_;
}

void BandedEditDistance::PopChar()
{
    if (rows_.size() <= 1)
        return;
    rows_.pop_back();
    rowMinima_.pop_back();
}

uint8_t BandedEditDistance::Distance() const
{
    const uint32_t i = static_cast<uint32_t>(rows_.size() - 1);
    if (i > n_ + k_ || n_ > i + k_)
        return kOutOfReach;
    const uint32_t d = Cell(rows_.back(), i, n_);
    return static_cast<uint8_t>(std::min<uint32_t>(d, kOutOfReach));
}
