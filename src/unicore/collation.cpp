/*
 * Orders, searches and classifies UTF-16 text one unit at a time. The comparisons and the search
 * rest on CompareChars, which ranks by group first and by folded code second, so letter case makes
 * no difference; only digit runs in CompareNatural are weighed separately. IsWordChar stands apart
 * and looks its character up in a range table.
 */
#include "unicore/collation.h"

#include <algorithm>

namespace unicore {

namespace {

// Both ends belong to the range, unlike WordRange below.
struct GroupRange {
    char16_t first;
    char16_t last;
    int32_t group;
};

// Searched in order; the entry with first 0 ends the table and gives the
// group of every other character.
const GroupRange kGroups[] = {
    {0x0436, 0x044F, 3}, // ж..я
    {0x0430, 0x0435, 1}, // а..е
    {0x0020, 0x0020, 0}, // blank
    {0x0416, 0x042F, 3}, // Ж..Я
    {0x0410, 0x0415, 1}, // А..Е
    {u'0', u'9', 5},
    {u'a', u'z', 4},
    {u'A', u'Z', 4},
    {0x0451, 0x0451, 2}, // ё
    {0x0401, 0x0401, 2}, // Ё
    {0, 0, 10},
};

// Half-open: behind is the first code after the range.
struct WordRange {
    uint32_t first;
    uint32_t behind;
};

// The ranges must ascend without overlapping, because IsWordChar searches them by halving.
const WordRange kWordChars[] = {
#include "unicore/word_chars_table.inc"
};

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

char16_t FoldCase(char16_t c)
{
    // In both alphabets the small letter lies 32 above the capital; 'Ё' lies 80 below 'ё' and
    // needs its own case.
    if ((c >= 0x0410 && c <= 0x042F) || (c >= u'A' && c <= u'Z'))
        return static_cast<char16_t>(c + 32);
    if (c == 0x0401)
        return 0x0451;
    return c;
}

std::u16string FoldText(const std::u16string& text)
{
    std::u16string out(text);
    for (char16_t& c : out)
        c = FoldCase(c);
    return out;
}

int32_t CollationGroup(char16_t c)
{
    const GroupRange* r = kGroups;
    for (; r->first != 0; ++r) {
        if (c >= r->first && c <= r->last)
            return r->group;
    }
    // The loop stopped on the end entry, so this gives 10, also for a NUL.
    return r->group;
}

int32_t CompareChars(char16_t a, char16_t b)
{
    const int32_t ga = CollationGroup(a);
    const int32_t gb = CollationGroup(b);
    // Groups override code order: 'ё' against 'ж' gives 2 - 3 = -1, although the code of 'ё' is
    // the higher one.
    if (ga != gb)
        return ga - gb;
    return int32_t(FoldCase(a)) - int32_t(FoldCase(b));
}

int32_t CompareText(const char16_t* a, const char16_t* b)
{
    if (!a || !b)
        return 0;
    for (; *a && *b; ++a, ++b) {
        const int32_t d = CompareChars(*a, *b);
        if (d != 0)
            return d;
    }
    if (*a)
        return 1;
    return *b ? -1 : 0;
}

int32_t CompareTextN(const char16_t* a, const char16_t* b, size_t n)
{
    if (!a || !b)
        return 0;
    for (; *a && *b; ++a, ++b) {
        if (n == 0)
            return 0;
        const int32_t d = CompareChars(*a, *b);
        if (d != 0)
            return d;
        --n;
    }
    // The loop can end on a NUL just as the limit runs out. For "ab" and "abc" with n = 2 the
    // texts must count as equal; without this test the result would be -1.
    if (n == 0)
        return 0;
    if (*a)
        return 1;
    return *b ? -1 : 0;
}

int32_t CompareNatural(const char16_t* a, const char16_t* b)
{
    if (!a || !b)
        return 0;
    while (*a && *b) {
        const bool da = isDigit(*a);
        const bool db = isDigit(*b);
        if (da != db)
            return CompareChars(*a, *b);
        if (da) {
            // Dropping leading zeros makes "007" equal to "7", and lets the length of what remains
            // stand for magnitude. No number is ever built, so long runs cannot overflow.
            while (*a == u'0')
                ++a;
            while (*b == u'0')
                ++b;
            int32_t diff = 0;
            while (isDigit(*a) && isDigit(*b)) {
                // Only the first difference is kept, and it counts only if both runs end together.
                // For "19" and "123" it says greater, but the digit left in the second text then
                // decides for less.
                if (diff == 0 && *a != *b)
                    diff = *a < *b ? -1 : 1;
                ++a;
                ++b;
            }
            if (isDigit(*a))
                return 1;
            if (isDigit(*b))
                return -1;
            if (diff != 0)
                return diff;
            continue;
        }
        // Stops as soon as either text reaches a digit, leaving the outer loop to choose between
        // comparing numbers and comparing a digit with another character.
        while (*a && *b && !isDigit(*a) && !isDigit(*b)) {
            const int32_t d = CompareChars(*a, *b);
            if (d != 0)
                return d;
            ++a;
            ++b;
        }
    }
    if (*a)
        return 1;
    return *b ? -1 : 0;
}

int32_t CompareNatural(const std::u16string& a, const std::u16string& b)
{
    return CompareNatural(a.c_str(), b.c_str());
}

ptrdiff_t FindText(const char16_t* text, size_t textLength, const char16_t* pattern, size_t patternLength)
{
    if (textLength < patternLength)
        return -1;
    // Tested before the pointers, so an empty pattern is found at 0 even in a null text.
    if (patternLength == 0)
        return 0;
    if (!text || !pattern)
        return -1;
    // CompareTextN(text + i, pattern, patternLength) == 0, never reading more
    // than patternLength units at i.
    for (size_t i = 0; i + patternLength <= textLength; ++i) {
        size_t k = 0;
        bool equal = true;
        for (; k < patternLength; ++k) {
            const char16_t a = text[i + k];
            const char16_t b = pattern[k];
            if (a == 0 || b == 0) {
                // NULs at the same place end the comparison as a match, whatever follows them; a
                // NUL on one side only is a mismatch.
                equal = a == 0 && b == 0;
                break;
            }
            if (CompareChars(a, b) != 0) {
                equal = false;
                break;
            }
        }
        if (equal)
            return static_cast<ptrdiff_t>(i);
    }
    return -1;
}

ptrdiff_t FindText(const char16_t* text, const std::u16string& pattern)
{
    if (!text)
        return pattern.empty() ? 0 : -1;
    size_t n = 0;
    while (text[n])
        ++n;
    return FindText(text, n, pattern.data(), pattern.size());
}

bool IsWordChar(uint32_t c)
{
    const WordRange* end = kWordChars + sizeof kWordChars / sizeof kWordChars[0];
    // Finds the first range that ends after c. Since c is already below its end, only the start
    // remains to be checked, and a c in a gap fails there.
    const WordRange* r = std::upper_bound(kWordChars, end, c,
                                          [](uint32_t v, const WordRange& w) { return v < w.behind; });
    return r != end && r->first <= c;
}

} // namespace unicore
