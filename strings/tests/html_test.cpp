// Tests of Plaitwork's HTML entities and tag edits, HTML to text and CodePointToUtf8: the entity
// table and numeric entities against Python's html module, the rest as tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oslayer/debug_output.h"
#include "strings/plaitwork.h"
#include "strings/tests/reference_cases.h"
#include "strings/tests/unicode_forms.h"

namespace strings {
namespace {

using namespace std::string_literals;

// Each row goes through DecodeHtmlEntities alone. Named entities come out as decimal numeric
// entities rather than characters, so "&nbsp;" becomes "&#160;". A name that is unknown, in the
// wrong case ("&NBSP;") or without its ";" stays as written.
TEST(DecodeHtmlEntities, NamedToNumeric) {
    const struct {
        const char* name;
        std::string value;
        std::string expected;
    } rows[] = {
        {"no entity", "a < b; c", "a < b; c"},
        {"nbsp and eacute", "x&nbsp;caf&eacute;", "x&#160;caf&#233;"},
        {"case matters", "&NBSP;&Auml;&auml;", "&NBSP;&#196;&#228;"},
        {"not in the table", "&ndash;&hellip;&shy;", "&ndash;&hellip;&shy;"},
        {"amp is not decoded twice", "&amp;lt;", "&#38;lt;"},
        {"no semicolon", "&nbsp x", "&nbsp x"},
        {"telling rows", "&bull;&euro;&trade;&Alpha;&fnof;&apos;",
         "&#8226;&#8364;&#8482;&#913;&#402;&#39;"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Plaitwork s;
        s.StoreText(row.value);
        // The "amp" row shows there is one pass only: "&amp;lt;" gives "&#38;lt;", and the "&"
        // this produces does not start a new entity.
        s.DecodeHtmlEntities();
        EXPECT_EQ(s.FetchValue(), row.expected);
    }
}

// ReferenceCases returns null when python3 cannot run, so the test skips instead of failing.
// Column 0 holds an entity's text and column 1 its number, and each one must become exactly
// "&#N;".
TEST(DecodeHtmlEntities, TableMatchesHtml5) {
    const auto cases = testing::ReferenceCases("entities");
    if (!cases) GTEST_SKIP() << "python3 is not available";
    // The exact count pins the reference set, so a change in what the generator emits fails here
    // rather than quietly running fewer checks.
    ASSERT_EQ(cases->size(), 123u);
    for (const auto& c : *cases) {
        SCOPED_TRACE(c.Bytes(0));
        Plaitwork s;
        s.StoreText(c.Bytes(0));
        s.DecodeHtmlEntities();
        EXPECT_EQ(s.FetchValue(), "&#" + std::to_string(c.Number(1)) + ";");
    }
}

// One object is reused: StoreText replaces the value each round, and ENCODING 1 is the UTF-8 mode
// as the ByEncoding rows name it. Each "&#N;" must be replaced exactly once and give the bytes of
// the reference. ASSERT stops at the first mismatch instead of reporting thousands.
TEST(DecEntityToChar, NumericEntitiesMatchHtmlUnescapeInUtf8) {
    const auto cases = testing::ReferenceCases("numeric");
    if (!cases) GTEST_SKIP() << "python3 is not available";
    // Only a lower bound is checked, so the test needs a wide range of numbers rather than a fixed
    // count.
    ASSERT_GT(cases->size(), 60000u);
    Plaitwork s;
    s.ENCODING = 1;
    for (const auto& c : *cases) {
        const std::string entity = "&#" + std::to_string(c.Number(0)) + ";";
        s.StoreText(entity);
        ASSERT_EQ(s.DecEntityToChar(), 1) << entity;
        ASSERT_EQ(s.FetchValue(), c.Bytes(1)) << entity;
    }
}

// Each row fixes the replacement count, the bytes that result and the error recorded. In ANSI mode
// without a code page, only numbers below 256 become their byte. With a known page, every number
// goes through that page, so in 1251 "&#233;" stays and records an error. With page 9999 the
// below-256 rule applies again. In UTF-8, surrogates and numbers past the Unicode range stay as
// they are with no error. Seven digits are accepted and eight are not.
TEST(DecEntityToChar, ByEncoding) {
    const struct {
        const char* name;
        std::uint8_t encoding;
        std::int32_t codePage;
        std::string value;
        Index replaced;
        std::string expected;
        std::string error;  // LASTERROR without its padding; "" = none recorded
    } rows[] = {
        {"ANSI: below 256", 0, 0, "&#65;&#233;", 2, "A\xE9", ""},
        {"ANSI: 256 and more stay", 0, 0, "&#65;&#8364;", 1, "A&#8364;",
         "String is in ANSI mode, but contains Unicode entity &#8364;"},
        {"ANSI with a code page", 0, 1251, "&#8364;&#1046;", 2, "\x88\xC6", ""},
        {"ANSI with an unknown code page", 0, 9999, "&#233;&#8364;", 1, "\xE9&#8364;",
         "String is in ANSI mode, but contains Unicode entity &#8364;"},
        {"ANSI with cp1251", 0, 1251, "&#1046;&#233;", 1, "\xC6&#233;",
         "String is in ANSI mode, but contains Unicode entity &#233;"},
        {"UTF-8", 1, 0, "&#65;&#8364;", 2, "A\xE2\x82\xAC", ""},
        {"UTF-8 above U+FFFF", 1, 0, "&#128512;", 1, "\xF0\x9F\x98\x80", ""},
        {"UTF-8 surrogate stays", 1, 0, "&#55296;", 0, "&#55296;", ""},
        {"UTF-8 beyond Unicode stays", 1, 0, "&#1114112;", 0, "&#1114112;", ""},
        {"not a number", 1, 0, "&#x41;&#;&#12a;&#65", 0, "&#x41;&#;&#12a;&#65", ""},
        {"too many digits", 1, 0, "&#00000065;", 0, "&#00000065;", ""},
        {"seven digits", 1, 0, "&#0000065;", 1, "A", ""},
        {"not decoded twice", 1, 0, "&#38;#65;", 1, "&#65;", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Plaitwork s;
        s.ENCODING = row.encoding;
        s.CODEPAGE = row.codePage;
        s.StoreText(row.value);
        EXPECT_EQ(s.DecEntityToChar(), row.replaced);
        EXPECT_EQ(s.FetchValue(), row.expected);
        // LASTERROR comes padded with blanks, so it is cut after its last non-blank. For an
        // all-blank value, find_last_not_of gives npos, npos + 1 wraps to 0, and the result is "".
        const std::string error(s.LASTERROR().substr(0, s.LASTERROR().find_last_not_of(' ') + 1));
        EXPECT_EQ(error, row.error);
    }
}

// UTF-16 text, little-endian unless `bigEndian`.
std::string Utf16(std::u16string_view text, bool bigEndian = false) {
    std::string bytes;
    // Each unit is split into its low and high byte. U+20AC is written AC 20 little-endian and 20
    // AC big-endian. Characters above U+FFFF are already surrogate pairs in the u16string, so each
    // half is written on its own.
    for (const char16_t unit : text) {
        const auto low = static_cast<char>(unit & 0xFF);
        const auto high = static_cast<char>(unit >> 8);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// ENCODING 2 with ENDIAN 0 or 1 selects UTF-16 in the same byte order as the helper's flag. A
// number above U+FFFF must come out as a surrogate pair. A number that is itself a surrogate stays
// as text. An odd trailing byte must follow the decoded text untouched.
TEST(DecEntityToChar, Utf16Values) {
    const struct {
        const char* name;
        bool bigEndian;
        std::u16string value;
        Index replaced;
        std::u16string expected;
        std::string oddByte;
    } rows[] = {
        {"little-endian", false, u"a&#8364;b&#65;", 2, u"a\u20ACbA", ""},
        {"big-endian", true, u"&#233;", 1, u"\u00E9", ""},
        {"surrogate pair", false, u"&#128512;", 1, u"\U0001F600", ""},
        {"surrogate number stays", false, u"&#56320;", 0, u"&#56320;", ""},
        {"odd last byte kept", false, u"&#65;", 1, u"A", "x"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Plaitwork s;
        s.ENCODING = 2;
        s.ENDIAN = row.bigEndian ? 1 : 0;
        s.StoreText(Utf16(row.value, row.bigEndian) + row.oddByte);
        EXPECT_EQ(s.DecEntityToChar(), row.replaced);
        EXPECT_EQ(s.FetchValue(), Utf16(row.expected, row.bigEndian) + row.oddByte);
    }
    // DecodeHtmlEntities also works on UTF-16 text and rewrites "&euro;" as "&#8364;" while
    // "&NBSP;" stays. DecEntityToChar then finds only that one numeric entity.
    Plaitwork named;  // named entities too, then the numeric ones
    named.ENCODING = 2;
    named.ENDIAN = 1;
    named.StoreText(Utf16(u"&euro;&NBSP;", true));
    named.DecodeHtmlEntities();
    EXPECT_EQ(named.FetchValue(), Utf16(u"&#8364;&NBSP;", true));
    EXPECT_EQ(named.DecEntityToChar(), 1);
    EXPECT_EQ(named.FetchValue(), Utf16(u"\u20AC&NBSP;", true));

    // In UTF-16 mode these five single-byte characters form no entity, so the count is 0.
    Plaitwork bytes;  // entities written as single bytes are not UTF-16 text
    bytes.ENCODING = 2;
    bytes.StoreText("&#65;");
    EXPECT_EQ(bytes.DecEntityToChar(), 0);
}

// ScopedDebugSink collects every debug line while it lives. With LOGERRORS set and the default
// ANSI mode, the entity that cannot be written must give exactly one trace line: the "[st]"
// prefix, the method name, then the error text.
TEST(DecEntityToChar, AnsiErrorGoesToTheTraceWithLogErrors) {
    std::vector<std::string> lines;
    oslayer::ScopedDebugSink sink([&lines](std::string_view line) { lines.emplace_back(line); });
    Plaitwork s;
    s.LOGERRORS = 1;
    s.StoreText("&#8364;");
    EXPECT_EQ(s.DecEntityToChar(), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "[st] Plaitwork.DecEntityToChar: String is in ANSI mode, but contains Unicode "
              "entity &#8364;");
}

// RemoveXmlPrefixes drops everything up to the last colon of a tag name, so "<a:b:c/>" gives
// "<c/>". A blank, line break, tab or CR ends the name, so attribute prefixes such as "xmlns:s"
// stay. Text outside tags keeps its colons. A new "<" restarts the name, and a prefix cut off at
// the end leaves just "<".
TEST(RemoveXmlPrefixes, Table) {
    const struct {
        const char* name;
        std::string value;
        std::string expected;
    } rows[] = {
        {"SOAP envelope", "<s:Envelope xmlns:s=\"urn:x\"><s:Body>a:b</s:Body></s:Envelope>",
         "<Envelope xmlns:s=\"urn:x\"><Body>a:b</Body></Envelope>"},
        {"several prefixes", "<a:b:c/>", "<c/>"},
        {"line break before an attribute", "<x:a\nxmlns:x=\"u\">", "<a\nxmlns:x=\"u\">"},
        {"no tags", "a:b", "a:b"},
        {"closing tags", "<a:x>t</a:x>", "<x>t</x>"},
        {"a slash after the prefix counts as the closing slash", "<a:/b:c>", "</c>"},
        {"colon right after <", "<:x>", "<x>"},
        {"tab and CR end the name", "<a\tb:c><d\re:f>", "<a\tb:c><d\re:f>"},
        {"text between tags keeps its colons", "<p:a>x:y</p:a>z:w", "<a>x:y</a>z:w"},
        {"a new < starts a new name", "<a<b:c>", "<a<c>"},
        {"adjacent tags", "<a:b/><c:d/>", "<b/><d/>"},
        {"prefix at the end", "x<a:", "x<"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Plaitwork s;
        s.StoreText(row.value);
        s.RemoveXmlPrefixes();
        EXPECT_EQ(s.FetchValue(), row.expected);
    }
}

// RemoveAttributes removes everything between a matching tag name and its ">" or "/>". Count 0
// means every matching tag and n means the first n. A bare "<td >" counts toward n but loses
// nothing. Names must match whole, so "tdx" is untouched. The tag text loses its trailing blanks,
// so "b  " acts as "b". Removal stops at the first ">", so "<td a=<td b=1>x" gives "<td>x". A tag
// without ">" stays as it is.
TEST(RemoveAttributes, Table) {
    const struct {
        const char* name;
        std::string value;
        std::string tag;
        Index count;
        std::string expected;
    } rows[] = {
        {"all", "<td class=x>1</td><td a=1>2</td>", "td", 0, "<td>1</td><td>2</td>"},
        {"first only", "<p a=1>x</p><p b=2>y</p>", "p", 1, "<p>x</p><p b=2>y</p>"},
        {"self-closing keeps its slash", "<td a=1/>", "td", 0, "<td/>"},
        {"bare and blank-only tags", "<td><td >", "td", 0, "<td><td >"},
        {"other names", "<tr a=1><tdx a=1>", "td", 0, "<tr a=1><tdx a=1>"},
        {"no closing bracket", "<td a=1", "td", 0, "<td a=1"},
        {"name without trailing blanks", "<b x=1>", "b  ", 0, "<b>"},
        {"adjacent tags", "<td a=1><td b=2>", "td", 0, "<td><td>"},
        {"a pattern inside attributes", "<td a=<td b=1>x", "td", 0, "<td>x"},
        {"a blank before the slash", "<td />", "td", 0, "<td/>"},
        {"a bare tag counts", "<td ><td a=1>", "td", 1, "<td ><td a=1>"},
        {"count 2", "<td a=1><td b=2><td c=3>", "td", 2, "<td><td><td c=3>"},
        {"tag at the end", "x<td a=1>", "td", 0, "x<td>"},
        {"unclosed after a closed one", "<td a=1><td b=2", "td", 0, "<td><td b=2"},
        {"Cyrillic cp1251 attributes", "<p t=\"\xCF\xEE\xF0\xF2\">\xE4</p>", "p", 0, "<p>\xE4</p>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Plaitwork s;
        s.StoreText(row.value);
        s.RemoveAttributes(row.tag, row.count);
        EXPECT_EQ(s.FetchValue(), row.expected);
    }
}

// Position 1 inserts after the first ">" and -1 before the last "<". When no such place exists the
// text is appended, and a "<" only at index 0 does not count. The text loses its trailing blanks,
// except that an empty value takes it whole. Any other position changes nothing.
TEST(InsertAtTag, Table) {
    const struct {
        const char* name;
        std::string value;
        std::string text;
        Index position;
        std::string expected;
    } rows[] = {
        {"after the first >", "<r></r>", "x  ", 1, "<r>x</r>"},
        {"before the last <", "<r></r>", "x", -1, "<r>x</r>"},
        {"nested", "<a><b></b></a>", "x", -1, "<a><b></b>x</a>"},
        {"no tag appends", "plain", "x", 1, "plainx"},
        {"< only at the start appends", "<r", "x", -1, "<rx"},
        {"empty value takes the text unclipped", "", "x  ", 1, "x  "},
        {"other positions do nothing", "<r></r>", "x", 2, "<r></r>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Plaitwork s;
        s.StoreText(row.value);
        s.InsertAtTag(row.text, row.position);
        EXPECT_EQ(s.FetchValue(), row.expected);
    }
}

// HtmlToText drops tags and whole head, style and script blocks, whatever the case of their
// markers. Runs of CR, LF and blanks fold into one blank, so "Hello,\r\n  <b>world" gives "Hello,
// world". A decoded "&lt;" stays text and swallows nothing. Characters ANSI cannot hold become
// "?", nbsp becomes a plain blank even when written "&amp;nbsp;", an unclosed script keeps its
// text, and a "<" without ">" stays.
TEST(HtmlToText, Table) {
    const struct {
        const char* name;
        std::uint8_t encoding;
        std::string value;
        std::string expected;
    } rows[] = {
        {"tags and blanks", 0, "<p>Hello,\r\n  <b>world</b>!</p>", "Hello, world!"},
        {"head, style and script", 0,
         "<HEAD><title>t</title></HEAD><Style>p{}</STYLE><script>x<y</script>body", "body"},
        {"entity that decodes to < keeps the text", 0, "a &lt; b <i>c</i>", "a < b c"},
        {"entities become characters", 0, "caf&eacute;&nbsp;&amp;&#65;", "caf\xE9 &A"},
        {"ANSI cannot hold it", 0, "&euro;5", "?5"},
        {"UTF-8", 1, "&euro;&nbsp;5", "\xE2\x82\xAC 5"},
        {"nbsp written through an entity", 0, "a&amp;nbsp;b", "a b"},
        {"mixed-case markers and Cyrillic text", 0,
         "<Html><Head><TITLE>x</TITLE></hEAD><BODY>\xCF\xEE\xF0\xF2<SCRIPT>1</Script> "
         "\xC8\xE2\xE0\xED\xEE\xE2<sTyLe>p</STYLE></BODY></HTML>",
         "\xCF\xEE\xF0\xF2 \xC8\xE2\xE0\xED\xEE\xE2"},
        {"an unclosed script keeps its text", 0, "a<script>b", "ab"},
        {"a < without > stays", 0, "a < b", "a < b"},
        {"tags at both ends", 0, "<b>x</b>", "x"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Plaitwork s;
        s.ENCODING = row.encoding;
        s.StoreText(row.value);
        s.HtmlToText();
        EXPECT_EQ(s.FetchValue(), row.expected);
    }
}

// A UTF-16 value loses its tags as a UTF-8 one does, in either byte order; no tag is cut at a
// byte of a character.
TEST(HtmlToText, Utf16ValuesInEitherOrder) {
    // kUnicodeForms gives each form's name, encoding and endian. StoreInForm and InForm write the
    // same text in that form, so value and expectation compare byte for byte. ENCODING and ENDIAN
    // must be the same after the call.
    for (const auto& form : testing::kUnicodeForms) {
        SCOPED_TRACE(form.name);
        Plaitwork s;
        testing::StoreInForm(s, "<b>Hi</b> there\r\n <I>\u0416&nbsp;x</I>", form);
        s.HtmlToText();
        EXPECT_EQ(s.FetchValue(), testing::InForm("Hi there \u0416 x", form));
        EXPECT_EQ(s.ENCODING, form.encoding);
        EXPECT_EQ(s.ENDIAN, form.endian);
    }
    // What is no character stays byte for byte: a lone surrogate, an odd last byte.
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "UTF-16BE" : "UTF-16LE");
        Plaitwork s;
        // The bytes are stored before ENCODING and ENDIAN are set, and the trailing "A" makes
        // their count odd. The lone surrogate and that last byte must come through, while "<i>"
        // and "</i>" go.
        s.StoreBytes(Utf16(u"a\xDC00<i>b</i>", bigEndian) + "A");
        s.ENCODING = 2;
        s.ENDIAN = bigEndian ? 1 : 0;
        s.HtmlToText();
        EXPECT_EQ(s.FetchValue(), Utf16(u"a\xDC00"
                                        u"b",
                                        bigEndian) +
                                      "A");
    }
}

// The two bytes are read low byte first as one code point, so "\xAC\x20" is U+20AC, which takes
// three UTF-8 bytes. A single byte is taken as the low half, and zero gives one NUL byte. The s
// suffix keeps the zero bytes that a plain literal would end at. count starts at -1, so a call
// that never sets it fails the size check.
TEST(CodePointToUtf8, SixteenBitCodePoints) {
    const struct {
        std::string bytes;
        std::string expected;
    } rows[] = {
        {"\x41\x00"s, "A"},
        {"\xE9\x00"s, "\xC3\xA9"},
        {"\xAC\x20"s, "\xE2\x82\xAC"},
        {"\xFF\xFF"s, "\xEF\xBF\xBF"},
        {"\x00\x00"s, "\x00"s},
        {"\x41"s, "A"},
    };
    const Plaitwork s;
    for (const auto& row : rows) {
        Index count = -1;
        EXPECT_EQ(s.CodePointToUtf8(row.bytes, count), row.expected);
        EXPECT_EQ(count, static_cast<Index>(row.expected.size()));
    }
}

}  // namespace
}  // namespace strings
