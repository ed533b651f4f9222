/*
 * Pins the fixed-width coders to little-endian byte order, whatever the host's order, for reading,
 * writing into a buffer and appending to a string.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "unicore/coding.h"

using namespace unicore;

TEST(FixedWidthCoding, LittleEndianBytes)
{
    const uint8_t bytes[] = {0x34, 0x12, 0x78, 0x56, 0x00, 0x00, 0xC0, 0xBF, 0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(DecodeFixed16(bytes), 0x1234u);
    EXPECT_EQ(DecodeFixed32(bytes), 0x56781234u);
    // Bytes 4 to 7 read as 0xBFC00000, the IEEE single for -1.5.
    EXPECT_EQ(DecodeFloat32(bytes + 4), -1.5f);
    EXPECT_EQ(DecodeFixed32(bytes + 8), 0x7FFFFFFFu);

    uint8_t out[6] = {};
    EncodeFixed16(out, 0xBEEF);
    EncodeFixed32(out + 2, 0x01020304u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0xEF, 0xBE, 0x04, 0x03, 0x02, 0x01}));
    std::string appended;
    PutFixed16(appended, 0x0102);
    PutFixed32(appended, 0xA0B0C0D0u);
    EXPECT_EQ(appended, std::string("\x02\x01\xD0\xC0\xB0\xA0", 6));
}
