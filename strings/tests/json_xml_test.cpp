// Tests of the JSON and XML escapes: the escapes' own cases, JSON output that Python's json
// loads back, XML output equal to xml.sax.saxutils, and the round trips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/system_properties.h"
#include "strings/plaitwork.h"
#include "strings/tests/charset_reference.h"

namespace strings {
namespace {

// Each call uses a fresh object, so no state carries over between cases. The options go to
// JsonEscape unchanged.
std::string Escaped(const std::string& value, int options = 0) {
    Plaitwork s;
    s.StoreBytes(value);
    s.JsonEscape(options);
    return s.FetchValue();
}

TEST(JsonEscape, EachEscape) {
    const struct {
        std::string value;
        int options;
        std::string escaped;
    } cases[] = {
        {"\\\"", 0, "\\\\\\\""},
        {"</b>", 0, "<\\/b>"},
        {"</b>", 4, "\\u003C\\/b>"},
        {"a<b", 4, "a\\u003Cb"},
        {std::string("\x01\x00", 2), 0, "\x01\\u0000"},  // 0x01 stays raw
        {"\r\n\t\b\f", 0, "\\r\\n\\t\\b\\f"},
        {"plain", 0, "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.escaped);
        EXPECT_EQ(Escaped(c.value, c.options), c.escaped);
    }
}

// The escaped forms of all inputs go to Python's json in one batch, and each string it loads must
// equal its input. JsonUnescape must also give back the original bytes. Once the inputs have
// loaded, a null from CharsetCheck fails the test instead of skipping it. The trace is in hex
// because escaped text can hold raw control bytes.
TEST(JsonEscape, PythonLoadsWhatWeWrite) {
    const auto inputs = testing::CharsetReference("json_inputs");
    if (!inputs) GTEST_SKIP() << "python3 is not available";
    std::vector<std::string> escaped;
    for (const auto& input : *inputs) escaped.push_back(Escaped(input.Bytes(0)));
    const auto loaded = testing::CharsetCheck("json_load", escaped);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), inputs->size());
    for (std::size_t i = 0; i < inputs->size(); ++i) {
        SCOPED_TRACE(testing::Hex(escaped[i]));
        EXPECT_EQ((*loaded)[i].Bytes(0), (*inputs)[i].Bytes(0));
        Plaitwork back;
        back.StoreBytes(escaped[i]);
        back.JsonUnescape();
        EXPECT_EQ(back.FetchValue(), (*inputs)[i].Bytes(0));
    }
}

TEST(JsonUnescape, ByEncoding) {
    const struct {
        const char* name;
        std::string value;
        std::uint8_t encoding;
        std::int32_t codePage;
        std::string expected;
    } cases[] = {
        {"ANSI 00 byte", "\\u0041", 0, 1252, "A"},
        {"ANSI in its page", "\\u0416", 0, 1251, "\xC6"},
        {"ANSI lacking", "\\u0416", 0, 1252, "?"},
        {"ANSI 00 is its byte in every page", "\\u00e9", 0, 1251, "\xE9"},
        {"ANSI 00 in its page", "\\u00e9", 0, 1252, "\xE9"},
        {"ANSI 00 elsewhere in the page", "\\u00a0\\u00bb", 0, 1251, "\xA0\xBB"},
        {"ANSI pair", "\\uD83D\\uDE00", 0, 1251, "?"},
        {"ANSI zero", "\\u0000", 0, 1251, std::string(1, '\0')},
        {"UTF-8 two bytes", "\\u0439", 1, 0, "\xD0\xB9"},
        {"UTF-8 pair", "\\uD83D\\uDE00!", 1, 0, "\xF0\x9F\x98\x80!"},
        {"UTF-8 lone high", "\\uD83Dx", 1, 0, "\xEF\xBF\xBDx"},
        {"UTF-8 lone low", "\\uDE00", 1, 0, "\xEF\xBF\xBD"},
        {"UTF-16 high byte first", "\\u0416", 2, 0, "\x04\x16"},
        {"unknown escape", "\\x", 0, 1252, "x"},
        {"too near the end", "a\\u41", 0, 1252, "au41"},
        {"no hex digits", "\\uZZZZ", 0, 1252, "uZZZZ"},
        {"three hex digits", "\\u041x", 1, 0, "u041x"},
        {"sign before the digits", "\\u+041", 2, 0, "u+041"},
        {"pair with a bad low half", "\\uD83D\\uDEzz", 1, 0, "\xEF\xBF\xBDuDEzz"},
        {"last backslash", "a\\", 0, 1252, "a\\"},
        {"simple escapes", "\\r\\n\\t\\b\\f\\/\\\\\\\"", 0, 1252, "\r\n\t\b\f/\\\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::uint8_t useBuffer : {1, 0}) {
            Plaitwork s;
            s.USEBUFFER = useBuffer;
            s.StoreBytes(c.value);
            s.ENCODING = c.encoding;
            s.CODEPAGE = c.codePage;
            s.JsonUnescape();
            EXPECT_EQ(s.FetchValue(), c.expected);
            if (!useBuffer) {
                EXPECT_EQ(s.Capacity(), static_cast<Index>(c.expected.size()));
            }
        }
    }
}

// A "\u" escape in an ANSI value never turns into nothing: "00XX" is the byte XX in every page
// (JsonUnescape) and any other unit its character in the value's code page, "?" where the page
// lacks it; pages the class has no table for give "?" for every character above U+00FF.
// DecodeHexEscapes converts every unit, "00XX" too, through the page the same way.
TEST(JsonUnescape, EveryPageGivesEveryEscapeItsBytes) {
    // A row with kNoTable runs once for each of the four pages in pagesWithoutTable, so one row
    // covers them all.
    constexpr std::int32_t kNoTable = 0;  // stands for each page below without a table
    const std::int32_t pagesWithoutTable[] = {874, 932, 20866, 12345};
    const struct {
        const char* name;
        const char* escapes;
        std::int32_t codePage;
        std::string json;
        std::string decoded;  // by DecodeHexEscapes
    } rows[] = {
        {"ASCII", "\\u0041\\u0061", 1251, "Aa", "Aa"},
        {"ASCII", "\\u0041\\u0061", 866, "Aa", "Aa"},
        {"ASCII", "\\u0041\\u0061", kNoTable, "Aa", "Aa"},
        {"zero", "\\u0000", kNoTable, std::string(1, '\0'), std::string(1, '\0')},
        {"Latin-1", "\\u00e9\\u00ff\\u0080", 1252, "\xE9\xFF\x80", "\xE9\xFF?"},
        {"Latin-1 the page lacks", "\\u00e9", 1251, "\xE9", "?"},
        {"Latin-1", "\\u00e9", kNoTable, "\xE9", "\xE9"},
        {"Cyrillic", "\\u0416", 1251, "\xC6", "\xC6"},
        {"Cyrillic", "\\u0416", 866, "\x86", "\x86"},
        {"Cyrillic the page lacks", "\\u0416", 1252, "?", "?"},
        {"Cyrillic", "\\u0416x", kNoTable, "?x", "?x"},
        {"surrogate pair", "\\uD83D\\uDE00", 1251, "?", "?"},
        {"surrogate pair", "\\uD83D\\uDE00", kNoTable, "?", "?"},
    };
    for (const auto& row : rows) {
        std::vector<std::int32_t> pages = {row.codePage};
        if (row.codePage == kNoTable) {
            pages.assign(std::begin(pagesWithoutTable), std::end(pagesWithoutTable));
        }
        for (const std::int32_t page : pages) {
            SCOPED_TRACE(std::string(row.name) + " in " + std::to_string(page));
            Plaitwork json;
            json.StoreText(row.escapes);
            json.CODEPAGE = page;
            json.JsonUnescape();
            EXPECT_EQ(json.FetchValue(), row.json);
            Plaitwork escapes;
            escapes.StoreText(row.escapes);
            escapes.DecodeHexEscapes(page);
            EXPECT_EQ(escapes.FetchValue(), row.decoded);
        }
    }
}

// With CODEPAGE 0, JsonUnescape takes its page from the system CharSet property. With "204" set,
// the test expects CODEPAGE to become 1251 and the escape to map through that page. Using EXPECT
// rather than ASSERT lets the final reset to "" run even when a check fails, so later tests see no
// character set.
TEST(JsonUnescape, CodePageZeroTakesTheSystemCharacterSet) {
    runtime::SetPropertyFromStack(runtime::SYSTEM, runtime::SystemProperty::CharSet, "204");
    Plaitwork s;
    s.StoreText("\\u0416");
    s.JsonUnescape();
    EXPECT_EQ(s.CODEPAGE, 1251);
    EXPECT_EQ(s.FetchValue(), "\xC6");
    runtime::SetPropertyFromStack(runtime::SYSTEM, runtime::SystemProperty::CharSet, "");
}

// The expected escapes come from saxutils through CharsetCheck. Once XmlEncode matches them,
// XmlDecode on the same object must restore the input byte for byte.
TEST(Xml, EscapesEqualSaxutilsAndComeBack) {
    const auto inputs = testing::CharsetReference("xml_inputs");
    if (!inputs) GTEST_SKIP() << "python3 is not available";
    std::vector<std::string> values;
    for (const auto& input : *inputs) values.push_back(input.Bytes(0));
    const auto expected = testing::CharsetCheck("xml_escape", values);
    ASSERT_TRUE(expected);
    ASSERT_EQ(expected->size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(values[i]);
        Plaitwork s;
        s.StoreBytes(values[i]);
        s.XmlEncode();
        EXPECT_EQ(s.FetchValue(), (*expected)[i].Bytes(0));
        s.XmlDecode();
        EXPECT_EQ(s.FetchValue(), values[i]);
    }
}

// Text that already looks like an entity is escaped again, so after the round trip "&amp;" comes
// back as "&amp;" and not "&".
TEST(Xml, EntityNamesWrittenAsTextSurvive) {
    for (const char* text : {"&amp;", "&quot;x&lt;", "a&b<c>\"d'"}) {
        SCOPED_TRACE(text);
        Plaitwork s;
        s.StoreText(text);
        s.XmlEncode();
        s.XmlDecode();
        EXPECT_EQ(s.FetchValue(), text);
    }
}

}  // namespace
}  // namespace strings
