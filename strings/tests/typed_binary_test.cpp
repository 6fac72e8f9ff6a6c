// Tests of Plaitwork's typed binary access: SetBytes/GetBytes by type name against images
// computed in Python (binary_cases.inc), the Poke, Peek, CopyFrom, per-type SetBytes/GetBytes
// members, DECIMAL images and CopyIntoString.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "runtime/decimal.h"
#include "runtime/text.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each case holds a type name, the number given to SetBytes, and the image it must store.
struct SetBytesCase {
    std::string_view typeName;
    double value;
    std::string_view image;
};

// A buffer of size bytes, all 0xAA, has the value poked at position, and must then equal after.
struct PokeCase {
    std::string_view typeName;
    double value;
    Index position;
    std::size_t size;
    std::string_view after;
};

#include "binary_cases.inc"

// Each byte is written as two upper-case hex digits and a blank, so a mismatch shows readable
// bytes.
std::string Hex(std::string_view bytes) {
    std::string text;
    for (unsigned char b : bytes) {
        constexpr char kDigits[] = "0123456789ABCDEF";
        text += {kDigits[b >> 4], kDigits[b & 15], ' '};
    }
    return text;
}

// The number an image of the named type holds, read with the standard library.
template <class T>
double Read(std::string_view image) {
    T value;
    std::memcpy(&value, image.data(), sizeof(T));
    return static_cast<double>(value);
}

// Names are compared in upper case, and any name not listed is read as a double.
double NumberInImage(std::string_view typeName, std::string_view image) {
    std::string name(typeName);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "BYTE") return Read<std::uint8_t>(image);
    if (name == "SHORT") return Read<std::int16_t>(image);
    if (name == "USHORT") return Read<std::uint16_t>(image);
    if (name == "LONG") return Read<std::int32_t>(image);
    if (name == "ULONG") return Read<std::uint32_t>(image);
    if (name == "SREAL") return Read<float>(image);
    return Read<double>(image);
}

// SetBytes with a REAL must return 1 and leave exactly the image computed in Python.
TEST(SetBytesByName, ImagesOfARealTruncatedAndMaskedToEachWidth) {
    for (const SetBytesCase& c : kSetBytesCases) {
        SCOPED_TRACE(std::string(c.typeName) + " " + std::to_string(c.value));
        Plaitwork s;
        runtime::REAL real = c.value;
        ASSERT_EQ(s.SetBytes(real, c.typeName), 1);
        EXPECT_EQ(Hex(s.ValueReference()), Hex(c.image));
    }
}

// The image is stored raw and read back by name into a REAL. The expected number comes from the
// standard-library reader. NaN never equals itself, so it is checked with isnan.
TEST(SetBytesByName, GetBytesReadsTheImageBackIntoARealVariable) {
    for (const SetBytesCase& c : kSetBytesCases) {
        SCOPED_TRACE(std::string(c.typeName) + " " + std::to_string(c.value));
        Plaitwork s;
        s.StoreBytes(c.image);
        runtime::REAL back = -12345;
        ASSERT_EQ(s.GetBytes(back, c.typeName), 1);
        const double expected = NumberInImage(c.typeName, c.image);
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(back));
        } else {
            EXPECT_EQ(back, expected);
        }
    }
}

// -2 as LONG is FE FF FF FF, little-endian two's complement, and type names match in any case. The
// DECIMAL name stores an 8-byte double of the decimal's value. Reading "decimal" back rebuilds the
// same text.
TEST(SetBytesByName, EdgeCasesOfTheContract) {
    Plaitwork s;
    runtime::LONG minusTwo = -2;
    EXPECT_EQ(s.SetBytes(minusTwo, "long"), 1);
    EXPECT_EQ(s.ValueReference(), "\xFE\xFF\xFF\xFF"sv);
    runtime::LONG back = 0;
    EXPECT_EQ(s.GetBytes(back, "LONG"), 1);
    EXPECT_EQ(back, -2);

    runtime::Decimal<7, 2> money;
    ASSERT_TRUE(money.SetText("-123.45"));
    EXPECT_EQ(s.SetBytes(money, "DECIMAL"), 1);
    double stored;
    ASSERT_EQ(s.Length(), 8);
    std::memcpy(&stored, s.ValueReference().data(), 8);
    EXPECT_EQ(stored, -123.45);
    runtime::Decimal<7, 2> decimalBack;
    EXPECT_EQ(s.GetBytes(decimalBack, "decimal"), 1);
    EXPECT_EQ(decimalBack.ToText(), "-123.45");
}

// The type name, not the variable's type, picks the image. The text "  42" stored as SHORT becomes
// 2A 00, and LONG -7 stored as STRING becomes "-7". The float 2.9f becomes "2.9", not its full
// binary expansion. CString<8> receives at most 7 characters, and the text "1234" read as STRING
// fills a SHORT.
TEST(SetBytesByName, NumbersAndTextsCrossOverByTheTypeName) {
    Plaitwork s;
    runtime::String<6> digits("  42");
    EXPECT_EQ(s.SetBytes(digits, "SHORT"), 1);
    EXPECT_EQ(s.ValueReference(), "\x2A\x00"sv);
    runtime::LONG number = -7;
    EXPECT_EQ(s.SetBytes(number, "STRING"), 1);
    EXPECT_EQ(s.FetchValue(), "-7");
    runtime::SREAL single = 2.9f;
    EXPECT_EQ(s.SetBytes(single, "STRING"), 1);
    EXPECT_EQ(s.FetchValue(), "2.9");
    runtime::CString<8> text;
    s.StoreText("12345678901");
    EXPECT_EQ(s.GetBytes(text, "cstring"), 1);
    EXPECT_EQ(text.view(), "1234567");
    runtime::SHORT fromText = 0;
    s.StoreText("1234");
    EXPECT_EQ(s.GetBytes(fromText, "STRING"), 1);
    EXPECT_EQ(fromText, 1234);
}

// STRING stores its whole width including trailing blanks, so "ab" in String<5> becomes "ab   ".
// PSTRING stores its counted length, which keeps "xy ".
TEST(SetBytesByName, TextTypesStoreUnclipped) {
    Plaitwork s;
    runtime::String<5> padded("ab");
    EXPECT_EQ(s.SetBytes(padded, "STRING"), 1);
    EXPECT_EQ(s.FetchValue(), "ab   ");
    runtime::PString<10> counted("xy ");
    EXPECT_EQ(s.SetBytes(counted, "PSTRING"), 1);
    EXPECT_EQ(s.FetchValue(), "xy ");
}

// An unsupported type or an empty CSTRING returns 0, keeps "old" and records the reason in
// LASTERROR.
TEST(SetBytesByName, RefusalsKeepTheValueAndRecordTheirText) {
    Plaitwork s;
    s.StoreText("old");
    runtime::LONG n = 5;
    EXPECT_EQ(s.SetBytes(n, "DATE"), 0);
    EXPECT_EQ(s.FetchValue(), "old");
    EXPECT_EQ(std::string(s.LASTERROR()).substr(0, 80),
              "Cannot store the passed value, it is not of a valid type (DATE is not supported)");
    runtime::CString<5> empty;
    EXPECT_EQ(s.SetBytes(empty, "CSTRING"), 0);
    EXPECT_EQ(s.FetchValue(), "old");
    EXPECT_EQ(s.LASTERROR().substr(0, 51), "Cannot store the passed string, the length is zero ");
}

// A 3-byte value is too short for LONG's 4 bytes. That, an unknown name, and DECIMAL into a REAL
// all return 0 and leave the variable untouched. LASTERROR still begins with "before".
TEST(GetBytesByName, AShortValueOrAnUnknownNameLeavesTheVariable) {
    Plaitwork s;
    s.StoreBytes("\x01\x02\x03"sv);
    s.RecordError("x", "before");
    runtime::LONG n = 77;
    EXPECT_EQ(s.GetBytes(n, "LONG"), 0);
    EXPECT_EQ(n, 77);
    EXPECT_EQ(s.GetBytes(n, "DATE"), 0);
    EXPECT_EQ(n, 77);
    EXPECT_EQ(s.LASTERROR().substr(0, 6), "before");
    runtime::REAL r = 1;
    EXPECT_EQ(s.GetBytes(r, "DECIMAL"), 0);
    EXPECT_EQ(r, 1);
}

// One object performs every case on a fresh buffer of 0xAA bytes, and the buffer must match after
// byte for byte.
TEST(Poke, WritesTheImageOnlyWhenItFits) {
    Plaitwork s;
    for (const PokeCase& c : kPokeCases) {
        SCOPED_TRACE(std::string(c.typeName) + " at " + std::to_string(c.position) + " of " +
                     std::to_string(c.size));
        std::string buffer(c.size, '\xAA');
        const std::span<char> range(buffer.data(), buffer.size());
        const std::string_view name = c.typeName;
        if (name == "BYTE") s.PokeByte(static_cast<runtime::BYTE>(c.value), range, c.position);
        if (name == "SHORT") s.PokeShort(static_cast<runtime::SHORT>(c.value), range, c.position);
        if (name == "USHORT") {
            s.PokeUshort(static_cast<runtime::USHORT>(c.value), range, c.position);
        }
        if (name == "LONG") s.PokeLong(static_cast<runtime::LONG>(c.value), range, c.position);
        if (name == "ULONG") s.PokeUlong(static_cast<runtime::ULONG>(c.value), range, c.position);
        if (name == "SREAL") s.PokeSreal(static_cast<runtime::SREAL>(c.value), range, c.position);
        if (name == "REAL") s.PokeReal(c.value, range, c.position);
        EXPECT_EQ(Hex(buffer), Hex(c.after));
    }
}

// Decimal<5, 2> occupies 3 bytes. At position 3 it fills bytes 3 to 5 of the 5-byte buffer. At 4,
// or at the largest Index, nothing is written. PokeLong at the largest Index writes nothing
// either.
TEST(Poke, DecimalCopiesItsWholeStorageSize) {
    Plaitwork s;
    runtime::Decimal<5, 2> d;
    ASSERT_TRUE(d.SetText("-123.45"));
    std::string buffer(5, '.');
    s.PokeDecimal(d, buffer, 3);
    EXPECT_EQ(buffer, "..\xF1\x23\x45"sv);
    s.PokeDecimal(d, buffer, 4);  // would need bytes 4 to 6
    EXPECT_EQ(buffer, "..\xF1\x23\x45"sv);
    s.PokeDecimal(d, buffer, std::numeric_limits<Index>::max());
    s.PokeLong(1, buffer, std::numeric_limits<Index>::max());
    EXPECT_EQ(buffer, "..\xF1\x23\x45"sv);
}

// Bytes past the end read as blanks (0x20). LONG at 9 gets 01 02 20 20, which is 0x20200201. A
// SHORT wholly past the end is 0x2020, and the largest Index behaves the same way.
TEST(Peek, NumbersReadBlanksPastTheEnd) {
    Plaitwork s;
    const std::string buffer = "\x10\x11\x12\x13\x14\x15\x16\x17\x01\x02"s;
    runtime::LONG n = 0;
    s.PeekLong(buffer, 9, n);
    EXPECT_EQ(static_cast<std::uint32_t>(n), 0x20200201u);
    s.PeekLong(buffer, 0, n);  // below 1 counts as 1
    EXPECT_EQ(static_cast<std::uint32_t>(n), 0x13121110u);
    runtime::SHORT sh = 0;
    s.PeekShort(buffer, 11, sh);  // wholly past the end
    EXPECT_EQ(sh, 0x2020);
    sh = 0;
    s.PeekShort(buffer, std::numeric_limits<Index>::max(), sh);
    EXPECT_EQ(sh, 0x2020);
    runtime::BYTE b = 0;
    s.PeekByte(buffer, 10, b);
    EXPECT_EQ(b, 0x02);
    runtime::USHORT us = 0;
    s.PeekUshort("\xFF\xFF"sv, 1, us);
    EXPECT_EQ(us, 65535);
    runtime::ULONG ul = 0;
    s.PeekUlong("\xFE\xFF\xFF\xFF"sv, 1, ul);
    EXPECT_EQ(ul, 4294967294u);
    runtime::REAL r = 0;
    const double pi = 3.25;
    s.PeekReal(std::string_view(reinterpret_cast<const char*>(&pi), 8), 1, r);
    EXPECT_EQ(r, 3.25);
    runtime::SREAL f = 0;
    const float half = 0.5f;
    s.PeekSreal(std::string_view(reinterpret_cast<const char*>(&half), 4), 1, f);
    EXPECT_EQ(f, 0.5f);
}

// Decimal<5, 2> needs 3 bytes. From position 2 of the 4 it fits and reads -123.45. From position
// 3, or from the largest Index, it does not fit and the target becomes zero.
TEST(Peek, DecimalThatDoesNotFitBecomesZero) {
    Plaitwork s;
    runtime::Decimal<5, 2> d;
    ASSERT_TRUE(d.SetText("7.5"));
    s.PeekDecimal("\x00\xF1\x23\x45"sv, 2, d);
    EXPECT_EQ(d.ToText(), "-123.45");
    s.PeekDecimal("\x00\xF1\x23\x45"sv, 3, d);
    EXPECT_EQ(d.ToText(), "0.00");
    ASSERT_TRUE(d.SetText("7.5"));
    s.PeekDecimal("\x00\xF1\x23\x45"sv, std::numeric_limits<Index>::max(), d);
    EXPECT_EQ(d.ToText(), "0.00");
}

// A negative position counts from the end, so -2 starts at "g". Positions below the start clamp to
// 1, and positions past the end give blanks or an empty text. String<4> pads with blanks, while
// CString<4> and PString<4> hold 3 characters.
TEST(Peek, TextsTakeTheRestFromASubstringStart) {
    Plaitwork s;
    const std::string_view buffer = "abcdefgh";
    const struct {
        Index position;
        std::string_view string4, cstring4, pstring4;
    } cases[] = {
        {1, "abcd", "abc", "abc"},
        {0, "abcd", "abc", "abc"},
        {6, "fgh ", "fgh", "fgh"},
        {-2, "gh  ", "gh", "gh"},
        {-20, "abcd", "abc", "abc"},
        {9, "    ", "", ""},
        {std::numeric_limits<Index>::min(), "abcd", "abc", "abc"},
        {std::numeric_limits<Index>::max(), "    ", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        runtime::String<4> st;
        runtime::CString<4> cs;
        runtime::PString<4> ps;
        s.PeekString(buffer, c.position, st);
        s.PeekCstring(buffer, c.position, cs);
        s.PeekPstring(buffer, c.position, ps);
        EXPECT_EQ(st.view(), c.string4);
        EXPECT_EQ(cs.view(), c.cstring4);
        EXPECT_EQ(ps.view(), c.pstring4);
    }
}

// Each source's text length depends on its type. CString ends at "hello", PString holds "pstr",
// and String<8> counts all 8 characters including the blanks. Position -2 counts from the end. The
// copy is padded into String<6>, and overlapping source and target give "cdef" followed by blanks.
TEST(CopyFrom, TakesEachSourceTypeByItsOwnLength) {
    Plaitwork s;
    runtime::String<6> target;
    runtime::CString<10> cs("hello");
    s.CopyFromCstring(cs, 2, target);
    EXPECT_EQ(target.view(), "ello  ");
    runtime::PString<10> ps("pstr");
    s.CopyFromPstring(ps, -2, target);
    EXPECT_EQ(target.view(), "tr    ");
    runtime::String<8> st("abc");
    s.CopyFromString(st, 3, target);
    EXPECT_EQ(target.view(), "c     ");  // the STRING's blanks belong to its text
    runtime::String<6> self("abcdef");
    s.CopyFromString(self, 3, self);  // source and target overlap
    EXPECT_EQ(self.view(), "cdef  ");
}

// Each member replaces the whole value with its little-endian image. Examples are 1.0f as 00 00 80
// 3F, 1.0 ending F0 3F, and a decimal's 3 storage bytes replacing a longer value. The string
// members store as the type names did.
TEST(SetBytesMembers, ReplaceTheValueByTheImage) {
    Plaitwork s;
    s.SetBytesByte(0xAB);
    EXPECT_EQ(s.ValueReference(), "\xAB"sv);
    s.SetBytesShort(-2);
    EXPECT_EQ(s.ValueReference(), "\xFE\xFF"sv);
    s.SetBytesUshort(0x1234);
    EXPECT_EQ(s.ValueReference(), "\x34\x12"sv);
    s.SetBytesLong(0x01020304);
    EXPECT_EQ(s.ValueReference(), "\x04\x03\x02\x01"sv);
    s.SetBytesUlong(0xFFFFFFFEu);
    EXPECT_EQ(s.ValueReference(), "\xFE\xFF\xFF\xFF"sv);
    s.SetBytesSreal(1.0f);
    EXPECT_EQ(s.ValueReference(), "\x00\x00\x80\x3F"sv);
    s.SetBytesReal(1.0);
    EXPECT_EQ(s.ValueReference(), "\x00\x00\x00\x00\x00\x00\xF0\x3F"sv);
    runtime::Decimal<5, 2> d;
    ASSERT_TRUE(d.SetText("-123.45"));
    s.StoreText("a much longer value");
    s.SetBytesDecimal(d);
    EXPECT_EQ(s.ValueReference(), "\xF1\x23\x45"sv);
    runtime::String<4> st("ab");
    s.SetBytesString(st);
    EXPECT_EQ(s.FetchValue(), "ab  ");
    runtime::CString<4> cs("ab");
    s.SetBytesCstring(cs);
    EXPECT_EQ(s.FetchValue(), "ab");
    runtime::PString<4> ps("ab ");
    s.SetBytesPstring(ps);
    EXPECT_EQ(s.FetchValue(), "ab ");
}

// On an empty value, the targets keep 99 and "zzz". Positions are 1-based into the value. SHORT at
// 4 reads 04 05, giving 0x0504, and LONG at 3 reads 03 04 05 followed by a blank.
TEST(GetBytesMembers, PeekTheValueAndLeaveTargetsOfAnEmptyValue) {
    Plaitwork s;
    runtime::SHORT sh = 99;
    s.GetBytesShort(sh, 1);
    EXPECT_EQ(sh, 99);
    runtime::String<3> st("zzz");
    s.GetBytesString(st, 1);
    EXPECT_EQ(st.view(), "zzz");

    s.StoreBytes("\x01\x02\x03\x04\x05"sv);
    s.GetBytesShort(sh, 4);
    EXPECT_EQ(sh, 0x0504);
    runtime::LONG n = 0;
    s.GetBytesLong(n, 3);
    EXPECT_EQ(static_cast<std::uint32_t>(n), 0x20050403u);
    s.GetBytesString(st, 2);
    EXPECT_EQ(st.view(), "\x02\x03\x04"sv);
    runtime::Decimal<3, 0> d;
    s.GetBytesDecimal(d, 5);  // two bytes from 5 do not fit
    EXPECT_EQ(d.ToText(), "0");
}

// The answer is 0 when the text fits the target. Otherwise it is the length needed, 12 here, and
// the first 10 characters are copied. With true, trailing blanks of the text are not counted, so
// "eleven char    " needs 11. An empty text blanks the whole target.
TEST(CopyIntoString, AnswersTheLengthATooSmallTargetWouldNeed) {
    Plaitwork s;
    runtime::String<10> target("xxxxxxxxxx");
    EXPECT_EQ(s.CopyIntoString("twelve bytes", false, target), 12);
    EXPECT_EQ(target.view(), "twelve byt");
    EXPECT_EQ(s.CopyIntoString("short     ", true, target), 0);
    EXPECT_EQ(target.view(), "short     ");
    EXPECT_EQ(s.CopyIntoString("eleven char    ", true, target), 11);
    EXPECT_EQ(s.CopyIntoString("", false, target), 0);
    EXPECT_EQ(target.view(), "          ");
}

}  // namespace
}  // namespace strings
