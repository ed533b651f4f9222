/*
 * Checks the software renderer's 16.16 fixed-point helpers: the 32-bit reciprocal, the quotients,
 * and the conversions from float and from the engine's own number type. Apart from the sweep,
 * which allows one unit below the exact quotient, results are compared bit for bit, so low
 * rounding and out-of-range answers are part of what callers get.
 */
#include <gtest/gtest.h>

#include "engine/softrender/fixed_math.h"

using namespace vxe::vxrender;

TEST(FixedReciprocal, TableValues)
{
    // The true quotient, 2^32, needs 33 bits, so the largest 32-bit value is given.
    EXPECT_EQ(fixedReciprocal(1), 0xFFFFFFFFu);
    EXPECT_EQ(fixedReciprocal(2), 0x7FFFFFFFu);
    EXPECT_EQ(fixedReciprocal(3), 0x55555555u);
    EXPECT_EQ(fixedReciprocal(0x10000), 0xFFFFu);
}

TEST(FixedReciprocal, SweepAgainstExactDivision)
{
    // Every small divisor, then a spread across the whole range.
    auto check = [](uint32_t d) {
        const uint64_t exact = (uint64_t(1) << 32) / d;
        const uint32_t r = fixedReciprocal(d);
        ASSERT_TRUE(r == exact || r + 1 == exact) << "d=" << d << " r=" << r << " exact=" << exact;
    };
    // Starts at 2, since for 1 the sum r + 1 would wrap to 0 and never equal 2^32.
    for (uint32_t d = 2; d < 0x20000; ++d)
        check(d);
    // The step grows with d, which keeps this to about 2500 checks. The 64-bit counter can pass
    // 2^32 and end the loop, where a 32-bit one would wrap.
    for (uint64_t d = 0x20000; d < 0x100000000ull; d += 0x10001 + (d >> 9))
        check(static_cast<uint32_t>(d));
    check(0xFFFFFFFFu);
    check(0x80000000u);
    check(0x80000001u);
}

TEST(FixedQuotients, SpanAndClipQuotients)
{
    // One pixel or less divides by one; 1.0 / 2.0 comes out one unit low.
    EXPECT_EQ(spanQuotient(0x30000, 0x10000), 0x30000);
    EXPECT_EQ(spanQuotient(0x10000, 0x20000), 0x7FFF);
    // Half a pixel counts as a whole one, so the result is 1.0 and not 2.0.
    EXPECT_EQ(inverseLength(0x8000), 0x10000);
    // From 256 pixels on both values lose their low 8 bits first.
    EXPECT_EQ(spanQuotient(0x1000000, 0x1000000), static_cast<int32_t>((int64_t(0x10000) * fixedReciprocal(0x10000)) >> 16));
    EXPECT_EQ(clipQuotient(0x1234, 16), 0x1234);
    EXPECT_EQ(clipQuotient(-0x8000, 0x10000), -0x8000);
    // The distance up to the next whole number: 10.5 needs 0.5, 10 needs nothing, and -0.5 needs
    // 0.5 to reach 0.
    EXPECT_EQ(ceilFrac(0xA8000), 0x8000);
    EXPECT_EQ(ceilFrac(0xA0000), 0);
    EXPECT_EQ(ceilFrac(-0x8000), 0x8000);
}

TEST(FixedQuotients, ReciprocalOfW)
{
    EXPECT_EQ(reciprocalOfW(0x10000), 0x10000);
    // The negative side comes out one unit nearer to zero than the positive.
    EXPECT_EQ(reciprocalOfW(-0x10000), -0xFFFF);
    EXPECT_EQ(reciprocalOfW(2), 0x7FFFFFFF);
    EXPECT_EQ(reciprocalOfW(-1), -0x7FFFFFFF);
    EXPECT_EQ(reciprocalOfW(0), 0x7FFFFFFF);
    EXPECT_EQ(saturatedReciprocal(0), 0x7FFFFFFF);
    EXPECT_EQ(saturatedReciprocal(-2), static_cast<int32_t>(0x80000000u));
}

TEST(FixedConversions, FloatTable)
{
    struct Case {
        float in;
        int32_t out;
    } cases[] = {
        {-0.9f, -58983}, {1.02f, 66847}, {-2.8f, -183501}, {1.0f, 65536}, {0.5f, 0x8000},
        {1.0f / 131072.0f, 0}, {40000.0f, 0x7FFFFFFF}, {-40000.0f, static_cast<int32_t>(0x80000000u)},
        {70000.0f, 0}, {0.0f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fixedFromFloat(c.in), c.out) << c.in;
}

TEST(FixedConversions, EngineNumbers)
{
    using vxe::fixed;
    EXPECT_EQ(fixedFromNumber(fixed()), 0);
    EXPECT_EQ(fixedFromNumber(fixed::fromInt(1)), 0x10000);
    EXPECT_EQ(fixedFromNumber(fixed::fromInt(-3)), -0x30000);
    EXPECT_EQ(fixedFromNumber(fixed::fromFloat(0.25f)), 0x4000);
    EXPECT_EQ(fixedFromNumber(fixed::fromInt(1000)), 1000 << 16);
    // Too large for 16.16 and too small both give 0.
    EXPECT_EQ(fixedFromNumber(fixed::fromInt(1 << 20)), 0);
    EXPECT_EQ(fixedFromNumber(fixed::fromFloat(1e-12f)), 0);
}
