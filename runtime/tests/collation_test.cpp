/*
 * Checks the case-blind comparison of cp1251 text and its sort key. Digits sort before Latin
 * letters and Latin before Cyrillic, kIo falls between kIe and kZhe in either case, and a shorter
 * text sorts before a longer one that starts with it. Letter case and trailing blanks never change
 * the outcome. The key keeps a prefix's key a prefix of the full text's key, and holds no zero
 * byte.
 */
#include "runtime/data/collation.h"

#include <gtest/gtest.h>

namespace runtime::data {
namespace {

// cp1251 spellings used below.
const std::string kIe = "\xC5";                          // Е
const std::string kIo = "\xA8";                          // Ё
const std::string kSmallIo = "\xB8";                     // ё
const std::string kZhe = "\xC6";                         // Ж
const std::string kA = "\xC0";                           // А
const std::string kSmallYa = "\xFF";                     // я
const std::string kIvanov = "\xC8\xE2\xE0\xED\xEE\xE2";  // Иванов
const std::string kIVANOV = "\xC8\xC2\xC0\xCD\xCE\xC2";  // ИВАНОВ

TEST(NoCaseCollation, OrdersDigitsLatinCyrillicWithIoAfterIe) {
    struct Case {
        std::string before;
        std::string after;
    } cases[] = {
        {"9", "A"},          {"Z", kA},
        {"z", kA},           {"1", "2"},
        {kIe, kIo},          {kIo, kZhe},
        {kIe, kSmallIo},     {kSmallIo, kZhe},
        {"AB", "AB C"},      {"A-1", "A1"},
        {kA, kSmallYa},      {"\xE0\xE0", "\xDF"},
        {"SMITH", "smithy"}, {kIvanov, kIvanov + "a"},
    };
    // Each pair is checked in both orders, so a comparison that gave the same sign either way
    // round would fail.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before + " < " + c.after);
        EXPECT_LT(CompareNoCase(c.before, c.after), 0);
        EXPECT_GT(CompareNoCase(c.after, c.before), 0);
    }
}

TEST(NoCaseCollation, CaseAndTrailingBlanksDoNotCount) {
    struct Case {
        std::string left;
        std::string right;
    } cases[] = {
        {"Smith", "SMITH"}, {kIvanov, kIVANOV}, {"ab  ", "AB"}, {kIo, kSmallIo}, {"   ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left + " = " + c.right);
        EXPECT_EQ(CompareNoCase(c.left, c.right), 0);
    }
    // Blanks alone give an empty key, matching the case above where blanks compare equal to the
    // empty string.
    EXPECT_TRUE(NoCaseSortKey("    ").empty());
}

TEST(NoCaseCollation, KeyOfAPrefixIsAPrefixOfTheKey) {
    // The full key is made from text with a trailing run of blanks and the prefix from text in
    // another case. The prefix check passes only if case is folded before the key is built and
    // nothing of the trailing blanks lands in the key's start.
    const std::string full = NoCaseSortKey(kIvanov + " Petr   ");
    const std::string prefix = NoCaseSortKey("\xE8\xE2\xC0");  // иВА
    EXPECT_EQ(full.compare(0, prefix.size(), prefix), 0);
    // Even with a blank between the words, no zero byte appears anywhere in the key.
    EXPECT_EQ(full.find('\0'), std::string::npos);
}

}  // namespace
}  // namespace runtime::data
