/*
 * Checks the number parsers by the value they give and by how many characters they consume, since
 * callers go on reading from the returned end. The tables hold whole numbers, fractions, exponents
 * and text that is no number, and further checks cover null and very long digit runs.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/foundation/parse_number.h"

// Reading stops at the digit that takes the value past 2147483647, so 99999999999 ends after 10 of
// its 11 digits. The cap is on the magnitude, so the lowest result is -2147483647.
TEST(ParseNumber, ParseInt)
{
    struct Case {
        const char* text;
        int32_t value;
        size_t consumed;
    } cases[] = {{"-17x", -17, 3}, {"+5", 5, 2}, {"99999999999", 2147483647, 10}, {"abc", 0, 0},
                 {"2147483647", 2147483647, 10}, {"0", 0, 1}, {"-", 0, 1}, {"12 3", 12, 2},
                 // one past the largest value caps it; the largest value itself reads on
                 {"2147483648", 2147483647, 10}, {"21474836471", 2147483647, 11},
                 {"-2147483648", -2147483647, 11}};
    for (const auto& c : cases) {
        const char* end = nullptr;
        EXPECT_EQ(vxe::parseInt(c.text, &end), c.value) << c.text;
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << c.text;
    }
    EXPECT_EQ(vxe::parseInt(nullptr), 0);
}

// Unlike parseInt, a leading plus is not taken: "+5" gives 0 and consumes nothing. An exponent
// mark without digits is consumed and changes nothing.
TEST(ParseNumber, ParseFloat)
{
    struct Case {
        const char* text;
        float value;
        size_t consumed;
    } cases[] = {{"1.5e3", 1500.0f, 5}, {"-0.25", -0.25f, 5}, {"12.", 12.0f, 3}, {"2e", 2.0f, 2},
                 {"+5", 0.0f, 0}, {"7E-2", 0.07f, 4}, {"abc", 0.0f, 0}, {"-x", 0.0f, 1},
                 {"3.14159, 2", 3.14159f, 7}, {".5", 0.5f, 2}};
    for (const auto& c : cases) {
        // Starts at a value no case expects, which shows that 0 is written even when nothing is
        // parsed.
        float v = -1.0f;
        const char* end = vxe::parseFloat(c.text, v);
        EXPECT_FLOAT_EQ(v, c.value) << c.text;
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << c.text;
    }
    float v = 5.0f;
    EXPECT_EQ(vxe::parseFloat(nullptr, v), nullptr);
    EXPECT_EQ(v, 0.0f);

    // 7E-2 is 7 * (float)pow(10, -2), made exactly so.
    vxe::parseFloat("7E-2", v);
    // Compared exactly: the power is rounded to float before the multiplication, and another order
    // could differ in the last bit.
    EXPECT_EQ(v, 7.0f * static_cast<float>(0.01));
    // A fraction of 20 digits stays finite and close.
    vxe::parseFloat("0.12345678901234567890", v);
    EXPECT_NEAR(v, 0.12345679f, 1e-6f);
}

TEST(ParseNumber, DigitsBeyondTheIntegerStageGoToFloat)
{
    // This is 2 to the power 32, one past the largest unsigned 32-bit value, and a float holds it
    // exactly.
    const char* text = "4294967296";
    const char* end = nullptr;
    EXPECT_EQ(vxe::parseDigitsAsFloat(text, &end), 4294967296.0f);
    EXPECT_EQ(end, text + 10);
    // A very long digit run stops once it passes the largest float.
    std::string huge(60, '9');
    const float f = vxe::parseDigitsAsFloat(huge.c_str(), &end);
    // Greater than the largest finite float means infinity. 38 nines are still below that limit
    // and 39 are above it, so the end falls well short of 60.
    EXPECT_GT(f, 3.4028235e38f);
    EXPECT_LT(end, huge.c_str() + huge.size());
}
