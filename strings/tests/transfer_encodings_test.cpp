// Tests of the transfer encodings: Base64 against Python's base64, quoted-printable against
// binascii, encoded words against email.header, and the edge cases of each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oslayer/debug_output.h"
#include "strings/memory.h"
#include "strings/plaitwork.h"
#include "strings/tests/charset_reference.h"

namespace strings {
namespace {

// This drops the blanks that pad LASTERROR's text. An all-blank text makes find_last_not_of return
// npos, and npos + 1 wraps to 0, which gives "".
std::string Trimmed(const std::string& error) {
    return error.substr(0, error.find_last_not_of(' ') + 1);
}

// This joins times copies of unit, and gives an empty text when times is 0 or less.
std::string Repeat(std::string_view unit, int times) {
    std::string text;
    for (int k = 0; k < times; ++k) text.append(unit);
    return text;
}

// Each Python row gives the raw bytes (field 0), the wrapped encoding (field 1) and the unwrapped
// one (field 2). Encoding sets BASE64 to 1 and decoding sets it back to 0. Passing true to
// Base64Encode unwraps the output without setting BASE64NOWRAP. The test is skipped when the
// reference cannot be produced.
TEST(Base64, EqualsPythonWrappedAndUnwrapped) {
    const auto cases = testing::CharsetReference("base64");
    if (!cases) GTEST_SKIP() << "python3 is not available";
    ASSERT_FALSE(cases->empty());
    for (const auto& c : *cases) {
        SCOPED_TRACE(c.Field(0));
        Plaitwork s;
        s.StoreBytes(c.Bytes(0));
        s.Base64Encode();
        EXPECT_EQ(s.FetchValue(), c.Bytes(1));
        EXPECT_EQ(s.BASE64, 1);
        s.Base64Decode();
        EXPECT_EQ(s.FetchValue(), c.Bytes(0));
        EXPECT_EQ(s.BASE64, 0);
        s.Base64Encode(true);
        EXPECT_EQ(s.FetchValue(), c.Bytes(2));
        EXPECT_EQ(s.BASE64NOWRAP, 0);
        s.Base64Decode();
        EXPECT_EQ(s.FetchValue(), c.Bytes(0));
        EXPECT_EQ(Trimmed(s.LASTERROR()), "");
    }
}

// 57 bytes encode to 76 characters, to which a CRLF is added, so the length is 78. With
// BASE64NOWRAP set to 1 the break is left out and the flag stays 1. Encoding an empty value still
// sets BASE64.
TEST(Base64, LineBreaksAndTheNoWrapFlag) {
    Plaitwork s;
    s.StoreBytes("abc");
    s.Base64Encode();
    EXPECT_EQ(s.FetchValue(), "YWJj");
    s.StoreBytes(std::string(57, 'x'));
    s.Base64Encode();
    EXPECT_EQ(s.Length(), 78);
    EXPECT_EQ(s.FetchValue().substr(76), "\r\n");
    s.StoreBytes(std::string(57, 'x'));
    s.BASE64NOWRAP = 1;
    s.Base64Encode();
    EXPECT_EQ(s.Length(), 76);
    EXPECT_EQ(s.BASE64NOWRAP, 1);
    Plaitwork empty;
    empty.Base64Encode();
    EXPECT_EQ(empty.Length(), 0);
    EXPECT_EQ(empty.BASE64, 1);
}

// The allocation limit makes Base64Encode fail. The value stays unchanged, BASE64 stays 0, and
// LASTERROR records the size that was asked for.
TEST(Base64, WithoutMemoryForTheTextTheValueStays) {
    Plaitwork s;
    s.StoreBytes(std::string(3000, 'x'));
    {
        ScopedAllocationLimit limit(3000);
        s.Base64Encode(true);
    }
    EXPECT_EQ(s.FetchValue(), std::string(3000, 'x'));
    EXPECT_EQ(s.BASE64, 0);
    EXPECT_EQ(Trimmed(s.LASTERROR()), "Memory allocation failed trying to get 4004 bytes.");
}

// While BASE64 is 1, a second Base64Encode leaves the value alone, writes one trace line and
// records no error.
TEST(Base64, EncodingTwiceOnlyTraces) {
    std::vector<std::string> lines;
    oslayer::ScopedDebugSink sink([&](std::string_view line) { lines.emplace_back(line); });
    Plaitwork s;
    s.StoreBytes("abc");
    s.Base64Encode();
    s.Base64Encode();
    EXPECT_EQ(s.FetchValue(), "YWJj");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "[st] Base64Encode: String is Already base 64 encoded : base64 property is true");
    EXPECT_EQ(Trimmed(s.LASTERROR()), "");
}

// BASE64 is set by hand to mark the text as encoded. Decoding skips characters outside the
// alphabet, such as CR, LF, the blank, "*" and "!", and then clears the flag.
TEST(Base64, DecodingSkipsWhatIsNoBase64) {
    const struct {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"QUJD", "ABC"},      {"QUI=", "AB"},   {"QQ==", "A"},
        {"QU\r\nJ D", "ABC"}, {"QUJDR", "ABC"},  // a last group of fewer than four is dropped
        {"*!", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Plaitwork s;
        s.StoreText(c.text);
        s.BASE64 = 1;
        s.Base64Decode();
        EXPECT_EQ(s.FetchValue(), c.bytes);
        EXPECT_EQ(s.BASE64, 0);
        EXPECT_EQ(Trimmed(s.LASTERROR()), "");
    }
}

// A length of 0 means the whole value. Six bytes need 8 characters, so the 6-character buffer
// receives the first 6, length becomes 6 and a truncation text is recorded. A length of 3 encodes
// only "abc", and length is then set to the 4 characters written.
TEST(Base64, CallersBuffersThatAreTooSmall) {
    Plaitwork s;
    s.StoreBytes("abcdef");
    char out[6] = {};
    Index length = 0;
    s.Base64EncodeBuffer(sizeof out, out, length);
    EXPECT_EQ(length, 6);
    EXPECT_EQ(std::string(out, 6), "YWJjZG");
    EXPECT_EQ(Trimmed(s.LASTERROR()),
              "The passed string was not large enough to hold the Base64 encoded data. The data "
              "has been truncated.");
    length = 3;  // only the first three bytes
    s.Base64EncodeBuffer(sizeof out, out, length);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(std::string(out, 4), "YWJj");

    s.StoreText("YWJjZGVm");
    char bytes[4] = {};
    length = 0;
    // Eight characters decode to 6 bytes. Only the first whole group of 3 is written, even though
    // the buffer holds 4.
    s.Base64DecodeBuffer(sizeof bytes, bytes, length);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::string(bytes, 3), "abc");
    EXPECT_EQ(Trimmed(s.LASTERROR()),
              "The passed string was not large enough to hold the Base64 decoded data. The data "
              "has been truncated.");
    s.StoreText("QQ==");
    char one[1] = {};
    length = 0;
    s.Base64DecodeBuffer(1, one, length);  // the padding needs no room
    EXPECT_EQ(length, 1);
    EXPECT_EQ(one[0], 'A');
}

// This quoted-printable encodes raw bytes and returns the encoded text.
std::string QuotedPrintable(const std::string& bytes) {
    Plaitwork s;
    s.StoreBytes(bytes);
    s.QuotedPrintableEncode();
    return s.FetchValue();
}

// "=" becomes =3D and the byte 0xE9 becomes =E9. Eighty letters get a soft break "=\r\n" after 72
// characters, while CRLF and tab pass through. Encoding also resets ENCODING, CODEPAGE and ENDIAN
// to 0.
TEST(QuotedPrintable, EncodingCases) {
    EXPECT_EQ(QuotedPrintable("caf\xE9=1"), "caf=E9=3D1");
    const std::string encoded = QuotedPrintable(std::string(80, 'a'));
    EXPECT_EQ(encoded, std::string(72, 'a') + "=\r\n" + std::string(8, 'a'));
    EXPECT_EQ(QuotedPrintable("a\r\nb\t"), "a\r\nb\t");
    Plaitwork s;
    s.StoreText("x");
    s.ENCODING = 1;
    s.CODEPAGE = 1251;
    s.ENDIAN = 1;
    s.QuotedPrintableEncode();
    EXPECT_EQ(s.ENCODING, 0);
    EXPECT_EQ(s.CODEPAGE, 0);
    EXPECT_EQ(s.ENDIAN, 0);
}

// Python decodes our encoding of each input, and we decode both Python's encoding (field 1) and
// our own. All three must give back the original bytes. CharsetCheck answers in the same order it
// was given, so entry i belongs to input i.
TEST(QuotedPrintable, PythonDecodesOursAndWeDecodePythons) {
    const auto inputs = testing::CharsetReference("qp_encoded");
    if (!inputs) GTEST_SKIP() << "python3 is not available";
    std::vector<std::string> ours;
    for (const auto& input : *inputs) ours.push_back(QuotedPrintable(input.Bytes(0)));
    const auto decoded = testing::CharsetCheck("qp_decode", ours);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), inputs->size());
    for (std::size_t i = 0; i < inputs->size(); ++i) {
        SCOPED_TRACE(testing::Hex((*inputs)[i].Bytes(0)));
        const std::string original = (*inputs)[i].Bytes(0);
        EXPECT_EQ((*decoded)[i].Bytes(0), original);
        Plaitwork s;
        s.StoreBytes((*inputs)[i].Bytes(1));
        s.QuotedPrintableDecode();
        EXPECT_EQ(s.FetchValue(), original);
        s.StoreBytes(ours[i]);
        s.QuotedPrintableDecode();
        EXPECT_EQ(s.FetchValue(), original);
    }
}

// kind 1 gives a B (Base64) word and kind 2 a Q word. With no charset the word is marked
// iso-8859-1, and trailing blanks of a given charset are dropped. In Q, a blank becomes "_" and
// "?" becomes =3F. An empty value still yields an empty word, which decodes back to nothing.
TEST(EncodedWords, EncodingCases) {
    Plaitwork s;
    s.StoreText("a b");
    s.EncodeEncodedWord(std::nullopt, 2);
    EXPECT_EQ(s.FetchValue(), "=?iso-8859-1?Q?a_b?=");
    s.StoreText("a?b");
    s.EncodeEncodedWord("utf-8  ", 1);
    EXPECT_EQ(s.FetchValue(), "=?utf-8?B?YT9i?=");
    s.EncodeEncodedWord("iso-8859-1", 2);  // an encoded word is decoded first
    EXPECT_EQ(s.FetchValue(), "=?iso-8859-1?Q?a=3Fb?=");
    for (int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        Plaitwork empty;
        empty.EncodeEncodedWord(std::nullopt, kind);
        EXPECT_EQ(empty.FetchValue(), kind == 1 ? "=?iso-8859-1?B?"
                                                  "?="
                                                : "=?iso-8859-1?Q?"
                                                  "?=");
        empty.DecodeEncodedWords();
        EXPECT_EQ(empty.Length(), 0);
    }
}

// Each input is encoded as a B word and a Q word, so word i belongs to input i / 2. Python must
// decode every word to the original with charset utf-8. Long values are folded with CRLF and a
// blank. Each piece is at most 75 characters and decodes alone with ENCODING 1. It must also
// survive UTF-8 to UTF-16 and back, which holds only if no character is split between pieces.
TEST(EncodedWords, PythonReadsOursWordsShortAndWhole) {
    const auto inputs = testing::CharsetReference("utf8_inputs");
    if (!inputs) GTEST_SKIP() << "python3 is not available";
    std::vector<std::string> words;
    for (const auto& input : *inputs) {
        for (int kind : {1, 2}) {
            Plaitwork s;
            s.StoreBytes(input.Bytes(0));
            s.EncodeEncodedWord("utf-8", kind);
            words.push_back(s.FetchValue());
        }
    }
    const auto decoded = testing::CharsetCheck("words_decode", words);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(words[i]);
        const std::string original = (*inputs)[i / 2].Bytes(0);
        EXPECT_EQ((*decoded)[i].Bytes(0), original);
        EXPECT_EQ((*decoded)[i].Bytes(1), "utf-8");
        for (std::size_t from = 0; from < words[i].size();) {
            const std::size_t end = std::min(words[i].find("\r\n ", from), words[i].size());
            EXPECT_LE(end - from, 75u);
            Plaitwork word;
            word.StoreBytes(words[i].substr(from, end - from));
            word.DecodeEncodedWord();
            EXPECT_EQ(word.ENCODING, 1);
            std::int32_t count = 0;
            // A whole UTF-8 text in every word: it reads back without replacement characters.
            const auto utf16 = word.Utf8ToUtf16(word.FetchValue(), count);
            ASSERT_TRUE(utf16);
            EXPECT_EQ(word.Utf16To8(*utf16, 0, count), word.FetchValue());
            // Adding 3 steps over the CR, LF and blank of the fold.
            from = end + 3;
        }
        Plaitwork back;
        back.StoreBytes(words[i]);
        back.DecodeEncodedWords();
        EXPECT_EQ(back.FetchValue(), original);
    }
}

// Words of both kinds stay within 75 characters, each decodes on its own (whole characters of a
// utf-8 value), and the words together decode to the value.
TEST(EncodedWords, LongValuesAreSplitIntoShortWords) {
    // The rows cover two-byte letters, a mix with "=", "?" and "_" that Q must escape, four-byte
    // characters, Latin-1 bytes, and the default charset (nullptr). Pieces decoded one by one and
    // joined must equal the value. Only pieces that decode with ENCODING 1 are checked for whole
    // UTF-8 characters.
    const struct {
        const char* name;
        std::string value;
        const char* charset;
    } rows[] = {
        {"utf-8 letters that all need escapes", Repeat("\xC3\xA9", 100), "utf-8"},
        {"utf-8 mixed", Repeat("a \xE2\x82\xAC=?_\xF0\x9F\x98\x80", 30), "utf-8"},
        {"latin-1 escapes", std::string(120, '\xE9'), "iso-8859-1"},
        {"plain letters", std::string(200, 'x'), nullptr},
    };
    for (const auto& row : rows) {
        for (int kind : {1, 2}) {
            SCOPED_TRACE(std::string(row.name) + (kind == 1 ? " B" : " Q"));
            Plaitwork s;
            s.StoreBytes(row.value);
            s.EncodeEncodedWord(
                row.charset ? std::optional<std::string_view>(row.charset) : std::nullopt, kind);
            const std::string words = s.FetchValue();
            std::string joined;
            for (std::size_t from = 0; from < words.size();) {
                const std::size_t end = std::min(words.find("\r\n ", from), words.size());
                EXPECT_LE(end - from, 75u);
                Plaitwork word;
                word.StoreBytes(words.substr(from, end - from));
                word.DecodeEncodedWord();
                if (word.ENCODING == 1) {
                    std::int32_t count = 0;
                    const auto utf16 = word.Utf8ToUtf16(word.FetchValue(), count);
                    ASSERT_TRUE(utf16);
                    EXPECT_EQ(word.Utf16To8(*utf16, 0, count), word.FetchValue());
                }
                joined += word.FetchValue();
                from = end + 3;
            }
            EXPECT_EQ(joined, row.value);
            s.DecodeEncodedWords();
            EXPECT_EQ(s.FetchValue(), row.value);
        }
    }
}

// A lowercase "b" is accepted. A UTF-8 word sets ENCODING to 1. A windows-1251 word keeps its
// bytes and records CODEPAGE 1251 with ENCODING 0. An unknown letter such as X, or a text that is
// not a word, is left as it was. Two folded words join with no blank between them.
TEST(EncodedWords, DecodingOneWord) {
    Plaitwork s;
    s.StoreText("=?UTF-8?b?0JbRg9C6?=");
    s.DecodeEncodedWord();
    EXPECT_EQ(s.FetchValue(), "Жук");
    EXPECT_EQ(s.ENCODING, 1);
    s.StoreText("=?windows-1251?Q?=C6=F3=EA?=");
    s.DecodeEncodedWord();
    EXPECT_EQ(s.FetchValue(), "\xC6\xF3\xEA");
    EXPECT_EQ(s.ENCODING, 0);
    EXPECT_EQ(s.CODEPAGE, 1251);
    s.StoreText("=?iso-8859-15?X?abc?=");
    s.DecodeEncodedWord();
    EXPECT_EQ(s.FetchValue(), "=?iso-8859-15?X?abc?=");
    s.StoreText("=?iso-8859-1?Q?a?=\r\n =?iso-8859-1?Q?b?=");  // folded
    s.DecodeEncodedWord();
    EXPECT_EQ(s.FetchValue(), "ab");
    s.StoreText("not a word");
    s.DecodeEncodedWord();
    EXPECT_EQ(s.FetchValue(), "not a word");
}

// When the words use different charsets, the result is UTF-8 with ENCODING 1 and CODEPAGE 0. When
// they share one charset, its bytes are kept and CODEPAGE names it: iso-8859-15 gives 28605 and
// iso-8859-1 gives 28591. Whitespace between two words is dropped, while whitespace next to plain
// text is kept.
TEST(EncodedWords, DecodingWordsInsideText) {
    const struct {
        const char* value;
        const char* decoded;
        std::uint8_t encoding;
        std::int32_t codePage;
    } cases[] = {
        {"Re: =?iso-8859-1?Q?caf=E9?= and =?windows-1251?B?xvPq?=!", "Re: café and Жук!", 1, 0},
        {"=?iso-8859-15?Q?=A4?= x =?iso-8859-15?Q?=A4?=", "\xA4 x \xA4", 0, 28605},  // one charset
        {"Re: =?iso-8859-1?Q?caf=E9?=", "Re: caf\xE9", 0, 28591},
        {"=?utf-8?Q?=3D=3Futf-8=3FQ=3Fx=3F=3D?= y", "=?utf-8?Q?x?= y", 1, 0},  // never twice
        {"a =?utf-8?Q?b?= \r\n =?utf-8?Q?c?= d", "a bc d", 1, 0},  // folding between words goes
        {"=?utf-8?Q?unclosed", "=?utf-8?Q?unclosed", 1, 0},
        {"=?iso-8859-1?Q?a?==?iso-8859-1?Q?b?=c", "abc", 0, 28591},  // adjacent words
        {"x =?iso-8859-1?Q?a?= y =?iso-8859-1?Q?b?= z", "x a y b z", 0, 28591},
        {"=?iso-8859-1?Q?"
         "?= =?iso-8859-1?Q?=E9?=",
         "\xE9", 0, 28591},  // the rest is one word
        {"=?windows-1251?Q?=D1?= =?windows-1251?B?z+7w8g==?= \xC4", "\xD1\xCF\xEE\xF0\xF2 \xC4", 0,
         1251},
        {"a =?x?Y?b?= c", "a =?x?Y?b?= c", 0, 0},  // an unknown encoding letter stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Plaitwork s;
        s.StoreText(c.value);
        s.DecodeEncodedWords();
        EXPECT_EQ(s.FetchValue(), c.decoded);
        EXPECT_EQ(s.ENCODING, c.encoding);
        EXPECT_EQ(s.CODEPAGE, c.codePage);
    }
}

}  // namespace
}  // namespace strings
