#pragma once
// The weight value of the search: a pair of 32-bit words of which only the
// second carries meaning, 250 for a perfect match and 0 for nothing.
#include <cstdint>

namespace UniSearch {
namespace Structural {

struct Span {
    uint32_t first = 0;
    uint32_t weight = 0;

    static Span& MakeDefault(Span& span)
    {
        span.weight = 250;
        return span;
    }
    static Span& MakeZero(Span& span)
    {
        span.weight = 0;
        return span;
    }
    friend bool operator==(const Span& a, const Span& b) { return a.first == b.first && a.weight == b.weight; }
};

} // namespace Structural
} // namespace UniSearch
