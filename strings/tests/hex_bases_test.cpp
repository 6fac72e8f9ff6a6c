// Tests of the hexadecimal texts and the numbers in bases 2 to 34, long division included.
#include <gtest/gtest.h>

#include <string>

#include "strings/plaitwork.h"

namespace strings {
namespace {

// HexToByte reads only one or two digits: three digits or none give 0.
TEST(Hexadecimal, BytesLongsAndTexts) {
    EXPECT_EQ(Plaitwork::ByteToHex(0x4A), "4a");
    EXPECT_EQ(Plaitwork::ByteToHex(0), "00");
    EXPECT_EQ(Plaitwork::HexToByte("4A"), 0x4A);
    EXPECT_EQ(Plaitwork::HexToByte("f"), 0x0F);
    EXPECT_EQ(Plaitwork::HexToByte("123"), 0);
    EXPECT_EQ(Plaitwork::HexToByte(""), 0);
    EXPECT_EQ(Plaitwork::LongToHex(255), "000000ff");
    // LongToHex always writes eight digits, so -2 comes out as its 32-bit two's complement.
    EXPECT_EQ(Plaitwork::LongToHex(-2), "fffffffe");
    // The third argument picks upper case, and a length of 0 drops trailing blanks; length 3 keeps
    // the first blank as 20, and a text of blanks only gives nothing.
    EXPECT_EQ(Plaitwork::ToHex("Jo  ", 0, 1), "4A6F");  // length 0: without trailing blanks
    EXPECT_EQ(Plaitwork::ToHex("Jo  ", 3, 0), "4a6f20");
    EXPECT_EQ(Plaitwork::ToHex("   ", 0, 0), std::nullopt);
    EXPECT_EQ(Plaitwork::FromHex("4A 6f"), "Jo");
    // Bytes that are not digits are skipped: 4, A and 6 remain, 4A makes one byte, and the lone 6
    // is dropped.
    EXPECT_EQ(Plaitwork::FromHex("4-A6x"), std::string("\x4A", 1));  // a lone last digit goes
    EXPECT_EQ(Plaitwork::FromHex("zz"), std::nullopt);
    // The literal is split so that the \xE4 escape ends there; otherwise the following 0 would be
    // read as part of it. The digits 0 0 1F fF then give three bytes.
    EXPECT_EQ(Plaitwork::FromHex("0\xE4"
                                 "0g1F\r\nfF"),
              std::string("\x00\x1F\xFF", 3));
}

TEST(Hexadecimal, ValueEncodeAndDecode) {
    Plaitwork s;
    s.StoreBytes("Jo");
    s.HexEncode(0, true);
    // As the expected texts show, HexEncode(0, true) writes lower-case digits with blanks between
    // pairs, and HexEncode(1, false) upper-case digits without them.
    EXPECT_EQ(s.FetchValue(), "4a 6f");
    s.HexDecode();
    EXPECT_EQ(s.FetchValue(), "Jo");
    s.StoreBytes(std::string("\x00\xFF", 2));
    s.HexEncode(1, false);
    EXPECT_EQ(s.FetchValue(), "00FF");
    s.StoreText("no pairs");
    // Of "no pairs" only the a is a hex digit; one lone digit makes no byte, so the value is
    // emptied.
    s.HexDecode();
    EXPECT_EQ(s.Length(), 0);
    s.HexEncode(1, true);
    EXPECT_EQ(s.Length(), 0);
}

// Decoding takes eight digits at a time where it can: every length around those blocks, with a
// byte that is no digit at every place, decodes as pairs of the digits alone, in place or not.
TEST(Hexadecimal, DecodesEveryLengthAroundItsBlocks) {
    // The expected bytes are built the simple way, by dropping the '-' and pairing what is left;
    // lengths up to 20 cover two blocks of eight plus every remainder.
    const std::string digits = "0123456789abcdefABCDEF0f1e";
    for (std::size_t length = 0; length <= 20; ++length) {
        for (std::size_t cut = 0; cut <= length; ++cut) {
            std::string text = digits.substr(0, length);
            if (cut < length) text[cut] = '-';  // cut == length: digits only
            std::string pairs;
            for (const char c : text) {
                if (c != '-') pairs.push_back(c);
            }
            std::string expected;
            for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
                expected.push_back(static_cast<char>(std::stoi(pairs.substr(i, 2), nullptr, 16)));
            }
            SCOPED_TRACE(text);
            EXPECT_EQ(Plaitwork::FromHex(text).value_or(""), expected);
            // Decoding with USEBUFFER set and unset must give the same bytes.
            for (const std::uint8_t useBuffer : {1, 0}) {
                Plaitwork s;
                s.USEBUFFER = useBuffer;
                s.StoreBytes(text);
                s.HexDecode();
                EXPECT_EQ(s.FetchValue(), expected);
            }
        }
    }
}

TEST(Bases, LongToBaseAndBack) {
    const struct {
        std::int32_t number;
        std::int32_t base;
        bool lower;
        const char* text;
    } cases[] = {
        {255, 16, true, "ff"},
        {255, 16, false, "FF"},
        {0, 2, false, "0"},
        {-1, 10, false, ""},
        {5, 2, false, "101"},
        {33, 34, true, "x"},
        {2147483647, 2, false, "1111111111111111111111111111111"},
        {7, 35, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Plaitwork::LongToBase(c.number, c.base, c.lower), c.text);
        // Only positive numbers with a nonempty text are converted back.
        if (c.number > 0 && *c.text) {
            EXPECT_EQ(Plaitwork::BaseToLong(c.text, c.base), c.number);
        }
    }
    EXPECT_EQ(Plaitwork::BaseToLong("ff", 16), 255);
    // In "a" for base 10 the a is no digit, so the result is 0; trailing blanks are ignored, and z
    // is 35 in base 36.
    EXPECT_EQ(Plaitwork::BaseToLong("1g", 16), 1);  // a byte that is no digit is skipped
    EXPECT_EQ(Plaitwork::BaseToLong("a", 10), 0);
    EXPECT_EQ(Plaitwork::BaseToLong("z  ", 36), 35);
    // 16 to the 8th is 2 to the 32nd, which wraps to 0.
    EXPECT_EQ(Plaitwork::BaseToLong("100000000", 16), 0);  // wraps at 32 bits
}

TEST(Bases, LongDivision) {
    Plaitwork s;
    std::int32_t remainder = -1;
    s.StoreText("100");
    // A return of 0 means success: the quotient replaces the value and the remainder goes to the
    // out argument, so 100 / 7 gives 14 with 2 left over.
    EXPECT_EQ(s.DivideValueInBase(7, remainder, 10), 0);
    EXPECT_EQ(s.FetchValue(), "14");
    EXPECT_EQ(remainder, 2);
    s.StoreText("5");
    EXPECT_EQ(s.DivideValueInBase(7, remainder, 10), 0);
    // A quotient of zero leaves an empty value, not "0".
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(remainder, 5);
    EXPECT_EQ(s.DivideValueInBase(7, remainder, 10), 0);  // empty value
    EXPECT_EQ(remainder, 0);
    s.StoreText("FF");
    // FF is 255, and 255 / 2 gives 127, written as "7f", with 1 left over.
    EXPECT_EQ(s.DivideValueInBase(2, remainder, 16), 0);
    EXPECT_EQ(s.FetchValue(), "7f");
    EXPECT_EQ(remainder, 1);
    s.StoreText("12");
    // Base 35 and a zero divisor are both refused with 1, and the value stays "12".
    EXPECT_EQ(s.DivideValueInBase(2, remainder, 35), 1);
    EXPECT_EQ(s.DivideValueInBase(0, remainder, 10), 1);  // no division by zero
    EXPECT_EQ(s.FetchValue(), "12");
}

TEST(Bases, ChangeBaseOfAnyLength) {
    const struct {
        const char* from;
        std::int32_t fromBase;
        std::int32_t toBase;
        const char* to;
    } cases[] = {
        {"4294967296", 10, 16, "100000000"},
        {"255", 10, 2, "11111111"},
        {"0", 10, 16, "0"},
        {"ZZ", 34, 10, "0"},  // Z is no digit of base 34: skipped
        {"340282366920938463463374607431768211455", 10, 16, "ffffffffffffffffffffffffffffffff"},
        {"ffffffffffffffffffffffffffffffff", 16, 10, "340282366920938463463374607431768211455"},
        {"x", 34, 10, "33"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        Plaitwork s;
        s.StoreText(c.from);
        EXPECT_EQ(s.ChangeBase(c.fromBase, c.toBase), 0);
        EXPECT_EQ(s.FetchValue(), c.to);
    }
    Plaitwork s;
    s.StoreText("12");
    // Base 1 is refused with 1; converting to the same base succeeds and leaves the digits as they
    // were.
    EXPECT_EQ(s.ChangeBase(10, 1), 1);
    EXPECT_EQ(s.ChangeBase(10, 10), 0);
    EXPECT_EQ(s.FetchValue(), "12");
}

}  // namespace
}  // namespace strings
