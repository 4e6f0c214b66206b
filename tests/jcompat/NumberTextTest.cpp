/*
 * Checks the number conversions: doubleToString and floatToString must write plain text for
 * magnitudes from 1e-3 up to 1e7 and E notation otherwise, with the fewest digits that read back
 * to the same value. toInt and toLong must truncate toward zero and saturate, and the wrap helpers
 * must give two's-complement results. Fixed-seed random bit patterns, copied into floating values
 * with memcpy, cover the whole range while keeping runs repeatable.
 */
#include "jcompat/NumberText.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "jcompat/JString.h"
#include "jcompat/Platform.h"

using namespace ferrow::jcompat;

TEST(DoubleToString, PlainAndExponentForms) {
    // 1e7 is the first value past the plain window, so it takes the exponent form, while 9999999
    // just below it stays plain.
    EXPECT_EQ(doubleToString(10000000.0), "1.0E7");
    EXPECT_EQ(doubleToString(9999999.0), "9999999.0");
    EXPECT_EQ(doubleToString(0.001), "0.001");
    EXPECT_EQ(doubleToString(0.0009999), "9.999E-4");
    EXPECT_EQ(doubleToString(-0.5), "-0.5");
    EXPECT_EQ(doubleToString(100.0), "100.0");
    // 1/8000 is 0.000125, below the 1e-3 bound, so it is written as 1.25E-4.
    EXPECT_EQ(doubleToString(1.0 / 8000.0), "1.25E-4");
    EXPECT_EQ(doubleToString(120.25), "120.25");
    EXPECT_EQ(doubleToString(123456.789), "123456.789");
    EXPECT_EQ(doubleToString(1.5e300), "1.5E300");
    EXPECT_EQ(doubleToString(-2.5e-10), "-2.5E-10");
    EXPECT_EQ(doubleToString(12345678.9), "1.23456789E7");
}

TEST(DoubleToString, SpecialValues) {
    EXPECT_EQ(doubleToString(std::numeric_limits<double>::quiet_NaN()), "NaN");
    EXPECT_EQ(doubleToString(std::numeric_limits<double>::infinity()), "Infinity");
    EXPECT_EQ(doubleToString(-std::numeric_limits<double>::infinity()), "-Infinity");
    EXPECT_EQ(doubleToString(0.0), "0.0");
    EXPECT_EQ(doubleToString(-0.0), "-0.0");
    // The smallest subnormal prints as 4.9E-324, the shortest text that reads back to it, not its
    // long exact decimal expansion.
    EXPECT_EQ(doubleToString(std::numeric_limits<double>::denorm_min()), "4.9E-324");
    EXPECT_EQ(doubleToString(std::numeric_limits<double>::max()), "1.7976931348623157E308");
    EXPECT_EQ(doubleToString(std::numeric_limits<double>::min()), "2.2250738585072014E-308");
}

TEST(DoubleToString, ShortestDigits) {
    EXPECT_EQ(doubleToString(0.1), "0.1");
    // 0.1 + 0.2 is not the double nearest 0.3, so seventeen digits are needed to tell the two
    // apart.
    EXPECT_EQ(doubleToString(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(doubleToString(1.0 / 3.0), "0.3333333333333333");
    EXPECT_EQ(doubleToString(2e23), "2.0E23");
    EXPECT_EQ(doubleToString(5e-324 * 2), "9.9E-324");
}

TEST(FloatToString, UsesTheFloatsOwnDigits) {
    // The digits are chosen for the float itself, so 0.1f prints as 0.1 and not as the longer
    // decimal of its value widened to double.
    EXPECT_EQ(floatToString(0.1f), "0.1");
    EXPECT_EQ(floatToString(1.1f), "1.1");
    EXPECT_EQ(floatToString(12.5f), "12.5");
    EXPECT_EQ(floatToString(1.0e7f), "1.0E7");
    EXPECT_EQ(floatToString(16777216.0f), "1.6777216E7");
    EXPECT_EQ(floatToString(3.4028235e38f), "3.4028235E38");
    EXPECT_EQ(floatToString(std::numeric_limits<float>::denorm_min()), "1.4E-45");
    EXPECT_EQ(floatToString(2 * std::numeric_limits<float>::denorm_min()), "2.8E-45");
    EXPECT_EQ(floatToString(3 * std::numeric_limits<float>::denorm_min()), "4.2E-45");
    EXPECT_EQ(floatToString(std::numeric_limits<float>::min()), "1.1754944E-38");
    EXPECT_EQ(floatToString(-0.0f), "-0.0");
    EXPECT_EQ(floatToString(0.00012345f), "1.2345E-4");
}

TEST(DoubleToString, RandomValuesReadBackExactly) {
    std::mt19937_64 random(20240611);
    for (int i = 0; i < 20000; ++i) {
        double value;
        const std::uint64_t bits = random();
        std::memcpy(&value, &bits, sizeof value);
        // NaN never compares equal, so a read-back check could not pass for it.
        if (std::isnan(value)) continue;
        const std::string text = doubleToString(value);
        EXPECT_EQ(JString::parseDouble(text), value) << text;
        const double magnitude = std::fabs(value);
        // Plain text is expected exactly inside the window, except for infinities, which print as
        // words without an E.
        const bool plain = magnitude >= 1e-3 && magnitude < 1e7;
        EXPECT_EQ(text.find('E') == std::string::npos, plain || std::isinf(value)) << text;
    }
}

// Read back as a float (not through a double, which could round twice).
TEST(FloatToString, RandomValuesReadBackExactly) {
    std::mt19937 random(20240612);
    for (int i = 0; i < 20000; ++i) {
        float value;
        const std::uint32_t bits = random();
        std::memcpy(&value, &bits, sizeof value);
        // Infinities are skipped along with NaN, so the read-back check sees only finite floats.
        if (std::isnan(value) || std::isinf(value)) continue;
        const std::string text = floatToString(value);
        EXPECT_EQ(platform::strtofC(text.c_str()), value) << text;
    }
}

TEST(SaturatingConversion, TruncatesAndSaturates) {
    EXPECT_EQ(toInt(2.9), 2);
    EXPECT_EQ(toInt(-2.9), -2);
    // NaN maps to 0, and values beyond the range clamp to the nearest limit instead of being
    // undefined.
    EXPECT_EQ(toInt(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(toInt(1e10), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(toInt(-1e10), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(toInt(2147483647.0), 2147483647);
    // This value truncates to 2147483646 rather than rounding up to the maximum.
    EXPECT_EQ(toInt(2147483646.9), 2147483646);
    EXPECT_EQ(toInt(-2147483648.0), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(toInt(std::numeric_limits<double>::infinity()), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(toInt(2.9f), 2);
    EXPECT_EQ(toInt(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(toInt(3e9f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(toLong(1e19), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(toLong(-1e19), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(toLong(-3.99), -3);
    EXPECT_EQ(toLong(std::numeric_limits<double>::quiet_NaN()), 0);
    // 9.3e18f lies above the int64 maximum of about 9.22e18, so it saturates.
    EXPECT_EQ(toLong(9.3e18f), std::numeric_limits<std::int64_t>::max());
}

// The conversions may take the processor's truncation and look again only at
// its out-of-range answer: they must still agree with the portable definition
// at every limit, on both sides of it, and for arbitrary bit patterns.
TEST(SaturatingConversion, AgreesWithThePortableDefinition) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min();
    // -nan is listed as well, so a NaN with its sign bit set must also give 0.
    std::vector<double> values = {0.0, -0.0, 0.5, -0.5, inf, -inf, nan, -nan, tiny, std::numeric_limits<double>::max()};
    for (const double limit : {2147483648.0, -2147483648.0, 9223372036854775808.0, -9223372036854775808.0}) {
        // At 2^63 the spacing between doubles is larger than 1, so limit ± 0.5 and ± 1.0 round
        // back to the limit itself; the nextafter neighbours still land on either side of it.
        for (const double at : {limit, limit - 0.5, limit + 0.5, limit - 1.0, limit + 1.0}) {
            values.push_back(at);
            values.push_back(std::nextafter(at, inf));
            values.push_back(std::nextafter(at, -inf));
        }
    }
    std::mt19937_64 random(20240613);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
        // Signed integers scaled down by 2^0 to 2^-39 yield fractional values near the integer
        // limits, which raw bit patterns, mostly huge or tiny, seldom produce.
        values.push_back(std::ldexp(static_cast<double>(static_cast<std::int64_t>(bits)), -(i % 40)));
    }
    for (const double value : values) {
        // Each double is also narrowed to a float, so both overloads meet the same edge cases.
        const auto single = static_cast<float>(value);
        EXPECT_EQ(toInt(value), saturatingCast<std::int32_t>(value)) << value;
        EXPECT_EQ(toLong(value), saturatingCast<std::int64_t>(value)) << value;
        EXPECT_EQ(toInt(single), saturatingCast<std::int32_t>(single)) << single;
        EXPECT_EQ(toLong(single), saturatingCast<std::int64_t>(single)) << single;
    }
}

TEST(WrapAround, ThirtyTwoAndSixtyFourBits) {
    EXPECT_EQ(wrapAdd(std::int32_t{2147483647}, std::int32_t{1}), std::numeric_limits<std::int32_t>::min());
    // 65536 × 65536 is 2^32, which wraps to 0 in 32 bits.
    EXPECT_EQ(wrapMul(std::int32_t{65536}, std::int32_t{65536}), 0);
    // 31 is odd, so 31 × 2^31 mod 2^32 is 2^31, which is INT_MIN again.
    EXPECT_EQ(wrapMul(std::int32_t{31}, std::numeric_limits<std::int32_t>::min()),
              std::numeric_limits<std::int32_t>::min());
    // -2147483647 is INT_MIN + 1, so the product is INT_MIN × 31 + 31, which wraps to INT_MIN + 31
    // = -2147483617.
    EXPECT_EQ(wrapMul(std::int32_t{31}, std::int32_t{-2147483647}), -2147483617);
    // Negating INT_MIN has no positive counterpart, so it wraps back to itself.
    EXPECT_EQ(wrapNeg(std::numeric_limits<std::int32_t>::min()), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(wrapSub(std::numeric_limits<std::int64_t>::min(), std::int64_t{1}),
              std::numeric_limits<std::int64_t>::max());
    // max + 1 wraps to min, so max + 2 gives min + 1.
    EXPECT_EQ(wrapAdd(std::numeric_limits<std::int64_t>::max(), std::int64_t{2}),
              std::numeric_limits<std::int64_t>::min() + 1);
}
