// Tests of Normalize and LoadNormalize: every line of Unicode's NormalizationTest.txt for the
// four forms, the value's encodings around the normalisation, and a missing library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oslayer/debug_output.h"
#include "strings/detail/normalizer_library.h"
#include "strings/plaitwork.h"
#include "strings/tests/charset_reference.h"

namespace strings {
namespace {

// `utf8` normalised to `form` by the class, back in UTF-8.
std::string Normalized(const std::string& utf8, int form) {
    Plaitwork s;
    s.StoreBytes(utf8);
    s.ENCODING = 1;
    if (s.Normalize(form, true) != 0) return "(failed)";
    return s.FetchValue();
}

// The conformance file's invariants: columns c1..c5 (0-based here).
TEST(Normalize, EveryLineOfTheConformanceTest) {
    const auto cases = testing::CharsetReference("normalization");
    if (!cases) GTEST_SKIP() << "python3 is not available";
    ASSERT_GT(cases->size(), 19000u);
    constexpr int kC = 1, kD = 2, kKC = 5, kKD = 6;
    for (const auto& line : *cases) {
        SCOPED_TRACE(line.Field(0));
        std::string c[5];
        for (int i = 0; i < 5; ++i) c[i] = line.Bytes(static_cast<std::size_t>(i));
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i + 1);
            EXPECT_EQ(Normalized(c[i], kC), i < 3 ? c[1] : c[3]);
            EXPECT_EQ(Normalized(c[i], kD), i < 3 ? c[2] : c[4]);
            EXPECT_EQ(Normalized(c[i], kKC), c[3]);
            EXPECT_EQ(Normalized(c[i], kKD), c[4]);
        }
    }
}

TEST(Normalize, EncodingsAroundTheNormalisation) {
    Plaitwork s;
    s.StoreText("e\xCC\x81");  // e and the combining acute accent
    s.ENCODING = 1;
    EXPECT_EQ(s.Normalize(5, true), 0);
    EXPECT_EQ(s.FetchValue(), "\xC3\xA9");
    EXPECT_EQ(s.ENCODING, 1);

    s.StoreText("\xC3\xA9");
    EXPECT_EQ(s.Normalize(2, false), 0);  // without restore the value stays UTF-16
    EXPECT_EQ(s.FetchValue(), std::string("e\0\x01\x03", 4));
    EXPECT_EQ(s.ENCODING, 2);

    s.StoreText("a\xE9");
    s.ENCODING = 0;
    EXPECT_EQ(s.Normalize(1, true), 0);  // ANSI with restore: left alone
    EXPECT_EQ(s.FetchValue(), "a\xE9");
    EXPECT_EQ(s.Normalize(1, false), 0);  // through US-ASCII: the é is lost
    EXPECT_EQ(s.FetchValue(), std::string("a\0\xFD\xFF", 4));

    s.StoreBytes(std::string("\x00\x41", 2));  // big-endian UTF-16 "A"
    s.ENCODING = 2;
    s.ENDIAN = 1;
    EXPECT_EQ(s.Normalize(1, true), 0);
    EXPECT_EQ(s.FetchValue(), std::string("A\0", 2));

    Plaitwork empty;
    empty.ENCODING = 1;
    EXPECT_EQ(empty.Normalize(1, true), 0);
    s.StoreText("x");
    s.ENCODING = 1;
    EXPECT_EQ(s.Normalize(3, true), 1);  // no such form
}

TEST(Normalize, WithoutTheLibraryAnswersMinus99AndTracesEachAttempt) {
    std::vector<std::string> lines;
    oslayer::ScopedDebugSink sink([&](std::string_view line) { lines.emplace_back(line); });
    detail::ScopedNormalizerLibraryName missing("libicu-not-installed.so.1");
    Plaitwork s;
    s.StoreText("e\xCC\x81");
    s.ENCODING = 1;
    EXPECT_EQ(s.LoadNormalize(), 1);
    EXPECT_EQ(s.NormalizeLibraryLoaded(), 0);
    EXPECT_EQ(s.Normalize(1, true), -99);
    EXPECT_EQ(s.FetchValue(), "e\xCC\x81");
    EXPECT_EQ(s.ENCODING, 1);
    EXPECT_EQ(s.LASTERROR().substr(0, 40), "Failed to load libicu-not-installed.so.1");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "[st] Failed to load libicu-not-installed.so.1");
}

TEST(Normalize, ALibraryWithoutTheEntryPointsAnswersMinus99Quietly) {
    std::vector<std::string> lines;
    oslayer::ScopedDebugSink sink([&](std::string_view line) { lines.emplace_back(line); });
    detail::ScopedNormalizerLibraryName other("libm.so.6");
    Plaitwork s;
    s.StoreText("abc");
    s.ENCODING = 1;
    EXPECT_EQ(s.LoadNormalize(), 0);
    EXPECT_EQ(s.NormalizeLibraryLoaded(), 1);
    EXPECT_EQ(s.Normalize(1, true), -99);
    EXPECT_EQ(s.FetchValue(), "abc");
    EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace strings
