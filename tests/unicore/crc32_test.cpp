#include "unicore/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

std::uint32_t zlib_crc(const std::string& b)
{
    return std::uint32_t(::crc32(0L, reinterpret_cast<const Bytef*>(b.data()), uInt(b.size())));
}

TEST(Crc32, CheckValueAndEmptyInput)
{
    EXPECT_EQ(unicore::crc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(unicore::crc32(0, "", 0), 0u);
    EXPECT_EQ(unicore::crc32(0x12345678u, nullptr, 0), 0x12345678u);
}

TEST(Crc32, MatchesZlibForOddLengthsUnalignedStartsAndPieces)
{
    std::string data(200000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = char((i * 2654435761u) >> 13);
    for (std::size_t n : {1u, 15u, 16u, 17u, 63u, 100003u}) {
        const std::string part = data.substr(3, n); // unaligned start
        EXPECT_EQ(unicore::crc32(0, part.data(), part.size()), zlib_crc(part)) << n;
        // Continued over two pieces it equals the whole.
        const std::size_t cut = n / 3;
        const std::uint32_t first = unicore::crc32(0, part.data(), cut);
        EXPECT_EQ(unicore::crc32(first, part.data() + cut, n - cut), zlib_crc(part)) << n;
    }
}

} // namespace

namespace {

// Long inputs take the wide folding path where the processor has it: every
// length around its block sizes, at every start within a 64-byte line and
// continued from a running value, must still equal zlib.
TEST(Crc32, LongInputsMatchZlibAtEveryLengthAroundTheFoldingBlocks)
{
    std::string data(70000, '\0');
    std::uint32_t s = 1;
    for (char& c : data) {
        s = s * 1664525u + 1013904223u;
        c = char(s >> 24);
    }
    std::vector<std::size_t> lengths;
    for (std::size_t n = 1000; n <= 1600; ++n)
        lengths.push_back(n);
    for (std::size_t base : {2048u, 4096u, 65536u})
        for (std::size_t d = 0; d < 130; ++d)
            lengths.push_back(base + d);
    for (std::size_t n : lengths) {
        const std::size_t start = n % 64;
        const std::string part = data.substr(start, n);
        ASSERT_EQ(unicore::crc32(0, part.data(), part.size()), zlib_crc(part)) << n;
        const std::size_t cut = n % 7 + 1;
        const std::uint32_t first = unicore::crc32(0, part.data(), cut);
        ASSERT_EQ(unicore::crc32(first, part.data() + cut, n - cut), zlib_crc(part)) << n;
    }
    // All zero and all one bytes: the folded remainder is not a copy of the input.
    for (char fill : {'\0', '\xFF'}) {
        const std::string flat(5000, fill);
        EXPECT_EQ(unicore::crc32(0, flat.data(), flat.size()), zlib_crc(flat));
    }
}

} // namespace
