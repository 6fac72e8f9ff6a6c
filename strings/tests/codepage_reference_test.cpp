// The code-page layer and the string class's ANSI conversions against independent references:
// Python's codecs and glibc's iconv (charset_reference.py), byte by byte for every single-byte
// page, random BMP text for encoding, cp1251 <-> cp866 and UTF-7.
#include <gtest/gtest.h>

#include <map>

#include "oslayer/codepage.h"
#include "strings/detail/utf16_bytes.h"
#include "strings/plaitwork.h"
#include "strings/tests/charset_reference.h"

namespace strings {
namespace {

using testing::CharsetReference;

// Each case is one byte of one of 23 single-byte pages. Field 0 is the code page and field 1 the
// byte. Fields 2 and 3 are the UTF-16 bytes that Python and iconv decode it to, empty where the
// page leaves the byte undefined.
TEST(CodePageReference, EveryDefinedByteDecodesAsPythonAndIconvDo) {
    const auto cases = CharsetReference("decode");
    if (!cases) GTEST_SKIP() << "python3 is not available";
    ASSERT_EQ(cases->size(), 23u * 256u);
    // Counts the defined bytes checked on each page. Its size of 23 at the end shows that no page
    // was skipped entirely.
    std::map<long long, int> checked;
    for (const auto& c : *cases) {
        SCOPED_TRACE(c.Field(0) + " byte " + c.Field(1));
        ASSERT_EQ(c.Field(2), c.Field(3));  // the two references agree
        if (c.Field(2).empty()) continue;   // a byte the page leaves undefined
        const oslayer::CodePage* page = oslayer::FindCodePage(static_cast<int>(c.Number(0)));
        ASSERT_NE(page, nullptr);
        const std::string byte(1, static_cast<char>(c.Number(1)));
        EXPECT_EQ(detail::BytesOf(page->ToUtf16(byte)), c.Bytes(2));
        ++checked[c.Number(0)];
    }
    EXPECT_EQ(checked.size(), 23u);
}

// Each case gives BMP text as UTF-16 bytes in field 1 and Python's encoding of it with replacement
// in field 2. Both the code-page layer and Plaitwork::Utf16ToAnsi must match that encoding.
TEST(CodePageReference, RandomTextEncodesAsPythonReplaceDoes) {
    const auto cases = CharsetReference("encode");
    if (!cases) GTEST_SKIP() << "python3 is not available";
    ASSERT_FALSE(cases->empty());
    Plaitwork s;
    for (const auto& c : *cases) {
        SCOPED_TRACE(c.Field(0) + ": " + c.Field(1));
        const auto codePage = static_cast<std::int32_t>(c.Number(0));
        const oslayer::CodePage* page = oslayer::FindCodePage(codePage);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->FromUtf16WithDefault(detail::UnitsOf(c.Bytes(1))), c.Bytes(2));
        std::int32_t count = 0;
        // value_or turns a missing result into a plain mismatch against the expected bytes. count
        // must come back as the output's length in bytes.
        EXPECT_EQ(s.Utf16ToAnsi(c.Bytes(1), codePage, -1, count).value_or("(none)"), c.Bytes(2));
        EXPECT_EQ(count, static_cast<std::int32_t>(c.Bytes(2).size()));
    }
}

// The 512 cases are every byte in both directions. Number(0) of 1 selects AnsiToOem, any other
// value OemToAnsi, and iconv's bytes are the answer.
TEST(CodePageReference, AnsiAndOemMoveAsIconvWhereBothPagesHoldTheCharacter) {
    const auto cases = CharsetReference("oem_ansi");
    if (!cases) GTEST_SKIP() << "python3 is not available";
    ASSERT_EQ(cases->size(), 512u);
    for (const auto& c : *cases) {
        SCOPED_TRACE(c.Field(0) + " byte " + c.Field(1));
        Plaitwork s;
        s.StoreBytes(std::string(1, static_cast<char>(c.Number(1))));
        // These fields are set beforehand so the checks below show that the moves leave them
        // untouched.
        s.ENCODING = 1;
        s.CODEPAGE = 28591;
        if (c.Number(0) == 1) {
            s.AnsiToOem();
        } else {
            s.OemToAnsi();
        }
        EXPECT_EQ(s.FetchValue(), c.Bytes(2));
        EXPECT_EQ(s.ENCODING, 1);  // fields stay
        EXPECT_EQ(s.CODEPAGE, 28591);
    }
}

TEST(CodePageReference, Utf7ReadsWhatPythonWrites) {
    const auto cases = CharsetReference("utf7");
    if (!cases) GTEST_SKIP() << "python3 is not available";
    ASSERT_FALSE(cases->empty());
    const oslayer::CodePage* utf7 = oslayer::FindCodePage(oslayer::kCodePageUtf7);
    ASSERT_NE(utf7, nullptr);
    for (const auto& c : *cases) {
        // Field 1 is Python's UTF-7 text and field 0 its UTF-16 bytes.
        SCOPED_TRACE(c.Field(1));
        EXPECT_EQ(detail::BytesOf(utf7->ToUtf16(c.Bytes(1))), c.Bytes(0));
        // Our own form may choose other direct characters, but reads back the same.
        EXPECT_EQ(utf7->ToUtf16(utf7->FromUtf16(detail::UnitsOf(c.Bytes(0)))),
                  detail::UnitsOf(c.Bytes(0)));
    }
}

}  // namespace
}  // namespace strings
