#include "searchindex/edit_distance.h"


BandedEditDistance::BandedEditDistance(const std::u32string& pattern, uint8_t maxErrors)
    : k_(maxErrors), pattern_(pattern.substr(0, kMaxPattern))
{
    n_ = static_cast<uint32_t>(pattern_.size());
    mask_ = n_ >= 64 ? ~uint64_t(0) : (uint64_t(1) << n_) - 1;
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
        charBits_ |= CharBit(pattern_[c]);
        bitMasks_[pattern_[c] % 32] |= uint64_t(1) << c;
    }
    restBits_[n_] = 0;
    for (uint32_t c = n_; c-- > 0;)
        restBits_[c] = restBits_[c + 1] | CharBit(pattern_[c]);
    // Row 0 counts up from 0 along the pattern. A walk goes at most k
    // characters past the pattern before every cell is out of reach.
    rows_.resize(n_ + k_ + 2);
    rowMinima_.reserve(n_ + k_ + 2);
    // Cell c of row 0 is c.
    rows_[0] = Row{mask_, 0, 0, 0, 0, n_ <= k_ ? static_cast<uint8_t>(n_) : kOutOfReach};
    rowMinima_.push_back(0);
}
