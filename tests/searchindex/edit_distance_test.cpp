#include "searchindex/dictionary_searcher.h"
#include "searchindex/edit_distance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using UniSearch::Dictionary::Binary::Impl::EditCost;

namespace {

// Restricted Damerau-Levenshtein distances between all prefixes of a and b.
std::vector<std::vector<unsigned>> FullMatrix(const std::u32string& a, const std::u32string& b)
{
    std::vector<std::vector<unsigned>> d(a.size() + 1, std::vector<unsigned>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = static_cast<unsigned>(i);
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = static_cast<unsigned>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const unsigned cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d;
}

unsigned Reference(const std::u32string& a, const std::u32string& b)
{
    return FullMatrix(a, b)[a.size()][b.size()];
}

BandedEditDistance Pushed(const std::u32string& pattern, uint8_t k, const std::u32string& word)
{
    BandedEditDistance m(pattern, k);
    for (char32_t c : word)
        m.PushChar(c);
    return m;
}

// A word of up to `maxLength` letters drawn from the first `letters` of the
// alphabet.
std::u32string RandomWord(std::mt19937& rng, size_t maxLength, unsigned letters)
{
    std::u32string s(rng() % (maxLength + 1), U'a');
    for (char32_t& c : s)
        c = U'a' + rng() % letters;
    return s;
}

} // namespace

TEST(BandedEditDistance, Cases)
{
    // k = 0 accepts only the pattern itself.
    auto exact = Pushed(U"abc", 0, U"abc");
    EXPECT_EQ(exact.Distance(), 0);
    auto off = Pushed(U"abc", 0, U"ab");
    EXPECT_TRUE(off.CanContinue());
    off.PushChar(U'x');
    EXPECT_FALSE(off.CanContinue());

    struct C {
        std::u32string word;
        int distance;
    };
    for (const C& c : {C{U"a", 127}, C{U"ab", 1}, C{U"acb", 1}, C{U"abc", 0}, C{U"xbc", 1}, C{U"abcd", 1},
                       C{U"bac", 1}}) {
        EXPECT_EQ(Pushed(U"abc", 1, c.word).Distance(), c.distance) << c.word.size();
    }

    // Push then pop restores the answers.
    BandedEditDistance m(U"abcdef", 2);
    for (char32_t c : std::u32string(U"abd"))
        m.PushChar(c);
    const auto before = std::make_pair(m.Distance(), m.CanContinue());
    m.PushChar(U'z');
    m.PushChar(U'q');
    m.PopChar();
    m.PopChar();
    EXPECT_EQ(std::make_pair(m.Distance(), m.CanContinue()), before);

    // An empty pattern: distance i up to k, then out of reach.
    BandedEditDistance empty(U"", 2);
    for (int i = 1; i <= 4; ++i) {
        empty.PushChar(U'x');
        EXPECT_EQ(empty.Distance(), i <= 2 ? i : 127) << i;
    }
}

TEST(BandedEditDistance, AgreesWithTheFullMatrixInsideTheBand)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        const std::u32string pattern = RandomWord(rng, 9, 3);
        const std::u32string word = RandomWord(rng, 11, 3);
        const uint8_t k = static_cast<uint8_t>(rng() % 4);
        const unsigned expected = Reference(word, pattern);
        const auto m = Pushed(pattern, k, word);
        if (expected <= k)
            EXPECT_EQ(m.Distance(), expected);
        else
            EXPECT_GT(m.Distance(), k);
    }
}

// Every row's smallest cell, as the walk reads it to go on or stop, is the
// full matrix's when that is within k, over patterns long enough and k large
// enough for bands of up to seven cells.
TEST(BandedEditDistance, RowMinimaAgreeWithTheFullMatrix)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 3000; ++round) {
        const std::u32string pattern = RandomWord(rng, 20, 4);
        const std::u32string word = RandomWord(rng, 22, 4);
        const uint8_t k = static_cast<uint8_t>(rng() % 4);
        const auto full = FullMatrix(word, pattern);
        const auto m = Pushed(pattern, k, word);
        ASSERT_EQ(m.RowMinima().size(), word.size() + 1);
        bool reachable = true;
        for (size_t i = 0; i <= word.size() && reachable; ++i) {
            const unsigned expected = *std::min_element(full[i].begin(), full[i].end());
            if (expected <= k)
                EXPECT_EQ(m.RowMinima()[i], expected) << "row " << i << " round " << round;
            else
                EXPECT_GT(m.RowMinima()[i], k) << "row " << i << " round " << round;
            // Rows past one out of reach are not read by the walk.
            reachable = expected <= k;
        }
    }
}

TEST(BandedEditDistance, CountBitsCountsEverySetBit)
{
    const struct {
        uint64_t v;
        uint32_t bits;
    } cases[] = {{0, 0},
                 {1, 1},
                 {uint64_t(1) << 63, 1},
                 {~uint64_t(0), 64},
                 {0x5555555555555555ULL, 32},
                 {0xAAAAAAAAAAAAAAAAULL, 32},
                 {0x00000000FFFFFFFFULL, 32},
                 {0x8000000000000001ULL, 2},
                 {0x0123456789ABCDEFULL, 32},
                 {0xFF00FF00FF00FF00ULL, 32}};
    for (const auto& c : cases)
        EXPECT_EQ(CountBits(c.v), c.bits) << std::hex << c.v;
}

TEST(BandedEditDistance, ErrorCostByPosition)
{
    // One typo at the first character costs 125, at the tenth or later 31.
    EXPECT_EQ(EditCost(Pushed(U"abcdefghijkl", 2, U"xbcdefghijkl")), 125u);
    EXPECT_EQ(EditCost(Pushed(U"abcdefghijkl", 2, U"abcdefghixkl")), 31u);
    EXPECT_EQ(EditCost(Pushed(U"abcdefghijkl", 2, U"abcdefghijkl")), 0u);
    EXPECT_EQ(EditCost(Pushed(U"abc", 1, U"abx")), 75u);
}

// A character that Near() refuses leaves the text within reach exactly when
// OthersCanContinue() says so, and every such character gives the same row;
// checked on random texts over a small alphabet, after every pushed prefix.
TEST(BandedEditDistance, CharactersAwayFromThePatternAllContinueAlike)
{
    std::mt19937 rng(5);
    const std::u32string alphabet = U"abcdef";
    for (int round = 0; round < 500; ++round) {
        const uint8_t k = static_cast<uint8_t>(rng() % 3);
        std::u32string pattern, word;
        for (size_t i = 1 + rng() % 7; i > 0; --i)
            pattern += alphabet[rng() % 4]; // 'e' and 'f' never occur in the pattern
        for (size_t i = rng() % 9; i > 0; --i)
            word += alphabet[rng() % alphabet.size()];
        BandedEditDistance m(pattern, k);
        for (size_t i = 0; i <= word.size(); ++i) {
            for (char32_t c : alphabet) {
                if (m.Near(c))
                    continue;
                m.PushChar(c);
                const bool continues = m.CanContinue();
                const auto minima = m.RowMinima();
                m.PopChar();
                ASSERT_EQ(continues, m.OthersCanContinue()) << round << " " << i;
                m.PushChar(U'f');
                EXPECT_EQ(m.RowMinima(), minima);
                m.PopChar();
            }
            EXPECT_FALSE(m.Near(U'f'));
            if (i < word.size())
                m.PushChar(word[i]);
        }
    }
}

// Near() accepts exactly the characters the next row compares with: the
// pattern characters at cells within k of the diagonal, and the ones just
// before them for a transposition. Short and machine-word-long patterns, every
// row the walk can reach.
TEST(BandedEditDistance, NearAcceptsTheCharactersOfTheBand)
{
    std::mt19937 rng(17);
    const std::u32string alphabet = U"abcdefghijklmnopqrstuvwxyz";
    for (int round = 0; round < 200; ++round) {
        const uint8_t k = static_cast<uint8_t>(rng() % 4);
        const size_t n = round % 4 == 0 ? 58 + rng() % 7 : 1 + rng() % 12;
        std::u32string pattern;
        for (size_t i = 0; i < n; ++i)
            pattern += alphabet[rng() % alphabet.size()];
        BandedEditDistance m(pattern, k);
        for (size_t i = 1; i <= n + k + 1; ++i) {
            const size_t lo = std::max<size_t>(i > k ? i - k : 0, 1);
            const size_t hi = std::min<size_t>(n, i + k);
            for (char32_t c : alphabet) {
                bool expected = false;
                for (size_t cell = lo; cell <= hi; ++cell)
                    expected = expected || pattern[cell - 1] == c || (cell >= 2 && pattern[cell - 2] == c);
                ASSERT_EQ(m.Near(c), expected) << round << " row " << i << " " << char(c);
            }
            m.PushChar(pattern[std::min(i, n) - 1]);
        }
    }
}

// Patterns up to the longest typed text, 64 characters: the distance and the
// smallest cell of every row agree with the full matrix whenever they are
// within reach, across the whole machine word.
TEST(BandedEditDistance, LongPatternsAgreeWithTheFullMatrix)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        const size_t n = round % 3 == 0 ? 64 : 40 + rng() % 25;
        std::u32string pattern(n, U'a');
        for (char32_t& c : pattern)
            c = U'a' + rng() % 4;
        std::u32string word = pattern;
        for (int edits = rng() % 5; edits > 0; --edits) {
            const size_t at = rng() % word.size();
            switch (rng() % 4) {
            case 0: word[at] = U'a' + rng() % 5; break;
            case 1: word.erase(at, 1); break;
            case 2: word.insert(word.begin() + at, U'a' + rng() % 5); break;
            default:
                if (at + 1 < word.size())
                    std::swap(word[at], word[at + 1]);
            }
        }
        const uint8_t k = static_cast<uint8_t>(1 + rng() % 13);
        const auto m = Pushed(pattern, k, word);
        const auto d = FullMatrix(word, pattern);
        const unsigned expected = d[word.size()][pattern.size()];
        if (expected <= k)
            EXPECT_EQ(m.Distance(), expected) << round;
        else
            EXPECT_GT(m.Distance(), k) << round;
        // Row i's smallest cell: the best distance from the word's first i
        // characters to any prefix of the pattern.
        const auto& minima = m.RowMinima();
        ASSERT_EQ(minima.size(), word.size() + 1);
        for (size_t i = 0; i <= word.size(); ++i) {
            const unsigned best = *std::min_element(d[i].begin(), d[i].end());
            if (best <= k)
                EXPECT_EQ(minima[i], best) << round << " " << i;
            else
                EXPECT_GT(minima[i], k) << round << " " << i;
        }
    }
}

// A word that can go on by at most `more` characters, drawn from a set of
// characters, can end within k of the pattern only if some cell of the last
// row leaves no more pattern than the word has left, and no more pattern
// characters outside the set, beyond the errors still allowed. The answer
// agrees with that rule over the full matrix, and it is never false where
// some continuation of the text does come within k (the word walk skips a
// subtree on false).
TEST(BandedEditDistance, CanReachEndOnlyRefusesWhatNoContinuationReaches)
{
    const std::u32string letters = U"abcz"; // z is never in the pattern
    std::mt19937 rng(5);
    int refused = 0, refusedForCharacters = 0;
    for (int round = 0; round < 400; ++round) {
        const size_t n = 3 + rng() % 6;
        std::u32string pattern(n, U'a');
        for (char32_t& c : pattern)
            c = letters[rng() % 3];
        const uint8_t k = static_cast<uint8_t>(1 + rng() % 2);
        std::u32string text = pattern.substr(0, rng() % (n + 1));
        for (int edits = rng() % 3; edits > 0 && !text.empty(); --edits)
            text[rng() % text.size()] = letters[rng() % 4];
        for (int extra = rng() % 3; extra > 0; --extra)
            text += letters[rng() % 4];
        // The characters a continuation may use: every letter, or a random
        // part of them.
        std::u32string allowed;
        for (char32_t c : letters)
            if (round % 2 == 0 || rng() % 2)
                allowed += c;
        uint32_t present = 0;
        for (char32_t c : allowed)
            present |= BandedEditDistance::CharBit(c);
        const auto m = Pushed(pattern, k, text);
        const auto d = FullMatrix(text, pattern);
        for (uint32_t more = 0; more <= 3; ++more) {
            bool rule = false, ruleByLength = false;
            for (size_t j = 0; j <= n; ++j) {
                const unsigned lacking = n - j > more ? static_cast<unsigned>(n - j - more) : 0;
                unsigned missing = 0;
                for (size_t p = j; p < n; ++p)
                    missing += allowed.find(pattern[p]) == std::u32string::npos ? 1 : 0;
                rule = rule || d[text.size()][j] + std::max(lacking, missing) <= k;
                ruleByLength = ruleByLength || d[text.size()][j] + lacking <= k;
            }
            // Every continuation of up to `more` allowed letters.
            bool reached = false;
            std::vector<std::u32string> level = {text};
            for (uint32_t t = 0; t <= more && !reached; ++t) {
                std::vector<std::u32string> next;
                for (const auto& w : level) {
                    reached = reached || Reference(w, pattern) <= k;
                    for (char32_t c : allowed)
                        next.push_back(w + c);
                }
                level.swap(next);
            }
            const bool answer = m.CanReachEnd(more, present);
            EXPECT_EQ(answer, rule) << round << " more " << more;
            if (reached) {
                EXPECT_TRUE(answer) << round << " more " << more;
            }
            if (!answer && m.CanContinue())
                ++refused;
            if (!answer && ruleByLength)
                ++refusedForCharacters;
        }
    }
    // The rule does cut subtrees that the row minimum alone keeps, and some
    // for their characters alone.
    EXPECT_GT(refused, 0);
    EXPECT_GT(refusedForCharacters, 0);
}
