// Tests of DECIMAL values: the packed-BCD image, rounding, refusals and doubles.
#include "runtime/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace runtime {
namespace {

// Copies the packed bytes from image(), so Decimals of any precision compare as plain byte
// vectors.
template <class D>
std::vector<std::uint8_t> ImageOf(const D& value) {
    return {value.image().begin(), value.image().end()};
}

TEST(DecimalValue, TextBecomesThePackedImage) {
    struct Case {
        std::string_view text;
        std::vector<std::uint8_t> image;
        std::string_view shown;
    } cases[] = {
        {"-123.45", {0xF1, 0x23, 0x45}, "-123.45"},
        {"7.5", {0x00, 0x07, 0x50}, "7.50"},
        {"  +7.5 ", {0x00, 0x07, 0x50}, "7.50"},
        {".5", {0x00, 0x00, 0x50}, "0.50"},
        {"0.005", {0x00, 0x00, 0x01}, "0.01"},  // rounded half away from zero
        {"-0.005", {0xF0, 0x00, 0x01}, "-0.01"},
        {"-0.004", {0x00, 0x00, 0x00}, "0.00"},  // no negative zero
        {"999.994", {0x09, 0x99, 0x99}, "999.99"},
        {"000012", {0x00, 0x12, 0x00}, "12.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Five digits with two decimals take three bytes. The first byte's high nibble is the
        // sign, F for negative and 0 otherwise, and the five nibbles after it hold the digits, so
        // -123.45 packs as F1 23 45.
        Decimal<5, 2> value;
        // SetText takes surrounding blanks, a leading sign, a missing integer part and leading
        // zeros. Extra decimals are rounded half away from zero.
        ASSERT_TRUE(value.SetText(c.text));
        EXPECT_EQ(ImageOf(value), c.image);
        EXPECT_EQ(value.ToText(), c.shown);
    }
}

TEST(DecimalValue, EvenDigitCountsAndWholeNumbers) {
    // With an even digit count the first byte's low nibble is spare, so four digits still take
    // three bytes: -1234 packs as F0 12 34.
    Decimal<4, 0> whole;
    ASSERT_TRUE(whole.SetText("-1234"));
    EXPECT_EQ(ImageOf(whole), (std::vector<std::uint8_t>{0xF0, 0x12, 0x34}));
    EXPECT_EQ(whole.ToText(), "-1234");
    EXPECT_FALSE(whole.SetText("12345"));  // the spare nibble is no fifth digit
    // The sign nibble and 31 digits fill 16 bytes, and the value round-trips through text exactly,
    // more digits than a double carries.
    Decimal<31, 10> wide;
    ASSERT_TRUE(wide.SetText("123456789012345678901.0123456789"));
    EXPECT_EQ(wide.ToText(), "123456789012345678901.0123456789");
}

TEST(DecimalValue, RefusesWhatDoesNotFitAndKeepsTheValue) {
    const std::string_view refused[] = {"1234", "999.995", "-1000", "12a", "",
                                        " ",    "-",       "1.2.3", "1e3", "--1"};
    // Too many integer digits, 999.995 rounding to 1000.00, a letter, nothing but blanks or a
    // sign, two points, an exponent and two signs are all refused. Each refusal keeps the earlier
    // value.
    for (std::string_view text : refused) {
        SCOPED_TRACE(text);
        Decimal<5, 2> value;
        ASSERT_TRUE(value.SetText("1.25"));
        EXPECT_FALSE(value.SetText(text));
        EXPECT_EQ(value.ToText(), "1.25");
    }
}

TEST(DecimalValue, DoublesBothWays) {
    struct Case {
        double in;
        std::string_view shown;
    } cases[] = {
        {2.675, "2.68"},  // rounds the decimal digits, not the binary 2.67499...
        {0.125, "0.13"},
        {-42.0, "-42.00"},
        {1e-9, "0.00"},
    };
    // SetDouble rounds half away from zero as well, so 0.125 becomes 0.13, and 1e-9 rounds to
    // zero.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        Decimal<7, 2> value;
        ASSERT_TRUE(value.SetDouble(c.in));
        EXPECT_EQ(value.ToText(), c.shown);
    }
    Decimal<7, 2> value;
    ASSERT_TRUE(value.SetText("-12345.67"));
    // Back to a double, -12345.67 must match within a few units in the last place.
    EXPECT_DOUBLE_EQ(value.ToDouble(), -12345.67);
    // 1e6 needs seven integer digits where Decimal<7, 2> has five. Infinity, NaN and 1e300 are
    // refused too, each leaving the value unchanged.
    for (double bad : {1e6, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN(), 1e300}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(value.SetDouble(bad));
        EXPECT_EQ(value.ToText(), "-12345.67");
    }
}

TEST(DecimalValue, DamagedImageReadsAsZero) {
    Decimal<5, 2> value;
    // A nibble of A is no decimal digit, so this image reads as zero, both as text and as a
    // double.
    value.image()[1] = 0xA1;
    EXPECT_EQ(value.ToText(), "0.00");
    EXPECT_EQ(value.ToDouble(), 0.0);
}

}  // namespace
}  // namespace runtime
