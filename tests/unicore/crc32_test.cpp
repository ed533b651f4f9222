#include "unicore/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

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
