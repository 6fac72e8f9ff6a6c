// Tests that no exception leaves the string class: operations whose temporary texts cannot be
// had (operator new refuses every large block, failing_new.h) answer their failure, record it and
// leave the value as it was; with the memory there, the same operations do their work.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "failing_new.h"
#include "oslayer/debug_output.h"
#include "strings/memory.h"
#include "strings/plaitwork.h"
#include "unicode_forms.h"

namespace strings {
namespace {

using testing::ScopedNewLimit;

constexpr std::size_t kLargestBlock = 16 * 1024;

// About 200 KB of UTF-8 text with something for every operation below to change.
std::string LargeValue() {
    std::string value;
    for (int i = 0; i < 4000; ++i) {
        value +=
            "<p class=x>Stra\xC3\x9F"
            "e \xC3\xA9 &amp; &#233; \\u00e9 \"q\" %41+b</p>\r\n";
    }
    return value;
}

struct Operation {
    const char* name;
    std::function<void(Plaitwork&)> run;
};

const Operation kOperations[] = {
    {"UpperCase", [](Plaitwork& s) { s.UpperCase(); }},
    {"LowerCase", [](Plaitwork& s) { s.LowerCase(); }},
    {"CapitalizeWords", [](Plaitwork& s) { s.CapitalizeWords(); }},
    {"JsonEscape", [](Plaitwork& s) { s.JsonEscape(); }},
    {"JsonUnescape", [](Plaitwork& s) { s.JsonUnescape(); }},
    {"XmlEncode", [](Plaitwork& s) { s.XmlEncode(); }},
    {"XmlDecode", [](Plaitwork& s) { s.XmlDecode(); }},
    {"Replace", [](Plaitwork& s) { s.Replace("p", "pp"); }},
    {"UrlEncode", [](Plaitwork& s) { s.UrlEncode(); }},
    {"UrlDecode", [](Plaitwork& s) { s.UrlDecode(); }},
    {"QuotedPrintableEncode", [](Plaitwork& s) { s.QuotedPrintableEncode(); }},
    {"HexEncode", [](Plaitwork& s) { s.HexEncode(0, false); }},
    {"DecEntityToChar", [](Plaitwork& s) { s.DecEntityToChar(); }},
    {"DecodeHtmlEntities", [](Plaitwork& s) { s.DecodeHtmlEntities(); }},
    {"HtmlToText", [](Plaitwork& s) { s.HtmlToText(); }},
    {"RemoveAttributes", [](Plaitwork& s) { s.RemoveAttributes("p"); }},
    {"WrapText", [](Plaitwork& s) { s.WrapText(30); }},
    {"ToUnicode", [](Plaitwork& s) { s.ToUnicode(2, 0); }},
    {"Normalize", [](Plaitwork& s) { s.Normalize(2, true); }},
    {"EncodeEncodedWord", [](Plaitwork& s) { s.EncodeEncodedWord("utf-8", 2); }},
};

// With every large block refused, and with no memory at all: the failure is still recorded,
// since LASTERROR keeps its 200 bytes.
TEST(AllocationFailure, OperationsAnswerTheFailureAndKeepTheValue) {
    const std::string original = LargeValue();
    for (const std::size_t largest : {kLargestBlock, std::size_t{0}}) {
        for (const Operation& operation : kOperations) {
            SCOPED_TRACE(std::string(operation.name) + " with blocks up to " +
                         std::to_string(largest));
            Plaitwork s;
            s.StoreBytes(original);
            s.ENCODING = 1;
            {
                const ScopedNewLimit limit(largest);
                operation.run(s);
            }
            EXPECT_TRUE(s.ValueReference() == original) << "the value changed";
            EXPECT_EQ(s.LASTERROR().substr(0, 32), "Not enough memory for the result");

            operation.run(s);  // with the memory there, the operation changes the value
            EXPECT_FALSE(s.ValueReference() == original) << "the value stayed";
        }
    }
}

TEST(AllocationFailure, TextResultsAreEmpty) {
    const std::string original = LargeValue();
    Plaitwork s;
    s.StoreBytes(original);
    s.ENCODING = 1;  // a search without case folds a copy of a UTF-8 value
    const ScopedNewLimit limit(kLargestBlock);
    EXPECT_EQ(s.FetchValue(), "");
    EXPECT_EQ(s.Slice(1, 0), "");
    EXPECT_EQ(s.TextAfter("<p", 1, 0, false), "");
    EXPECT_EQ(s.UrlPath(), "");
    EXPECT_EQ(s.FindText("STRA", 1, 1, 0, false, true), 0);
    EXPECT_EQ(s.Length(), static_cast<Index>(original.size()));
}

// Operations that need a value block of the class's own (strings/memory.h) for their result or
// for a piece of it: when none can be had they leave the value, and what it is taken to be, as it
// was; no word is dropped and no half-built result is stored.
TEST(AllocationFailure, OperationsWithoutTheirBlocksKeepTheValue) {
    struct Row {
        const char* name;
        std::string value;
        std::uint8_t encoding;
        std::int64_t largestBlock;
        std::function<void(Plaitwork&)> run;
    };
    std::string words;
    std::string encodedWords;
    std::string ansi;
    std::string lines;
    for (int i = 0; i < 300; ++i) {
        lines += "abc\nb x\n";
        words += "aaa bbb ccc dddd ";
        encodedWords += "x =?windows-1252?Q?caf=E9?= y ";
        ansi += "caf\xE9 ";
    }
    const Row rows[] = {
        {"WrapText", words, 0, 1024, [](Plaitwork& s) { s.WrapText(5); }},
        {"DecodeEncodedWords", encodedWords, 0, 8, [](Plaitwork& s) { s.DecodeEncodedWords(); }},
        {"JoinLines", lines, 0, 1024,
         [](Plaitwork& s) {
             s.SplitIntoLines("\n");
             s.JoinLines(",,", "\"", "", 1);
         }},
        {"ToUnicode", ansi, 0, 1024, [](Plaitwork& s) { EXPECT_EQ(s.ToUnicode(1, 1252), 0); }},
    };
    const oslayer::ScopedDebugSink quiet([](std::string_view) {});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Plaitwork s;
        s.StoreBytes(row.value);
        s.ENCODING = row.encoding;
        {
            const ScopedAllocationLimit limit(row.largestBlock);
            row.run(s);
        }
        EXPECT_TRUE(s.ValueReference() == row.value) << s.FetchValue().substr(0, 60);
        EXPECT_EQ(s.ENCODING, row.encoding);
        EXPECT_NE(s.LASTERROR().substr(0, 10), std::string(10, ' '));
    }
}

// Every operation that builds lines (or lines and a value) fails as a whole when memory runs out
// midway: the lines and the value stay as they were before the call and the failure is recorded.
// Each value is small enough to be copied, but its lines are too many for the list to hold.
TEST(AllocationFailure, OperationsThatBuildLinesKeepTheLinesAndTheValue) {
    std::string value;
    for (int i = 0; i < 3000; ++i) value += "ab c\n";
    const std::string longLine(20000, 'x');
    const struct {
        const char* name;
        bool splitFirst;  // the lines before the call: the value's own, else three short ones
        std::function<void(Plaitwork&)> run;
    } rows[] = {
        {"SplitIntoLines", false, [](Plaitwork& s) { s.SplitIntoLines("\n"); }},
        {"SplitIntoLines quoted", false,
         [](Plaitwork& s) {
             Plaitwork::SplitOptions quoted;
             quoted.quoteStart = "\"";
             s.SplitIntoLines(" ", quoted);
         }},
        {"SplitFixed", false, [](Plaitwork& s) { s.SplitFixed(2); }},
        {"SplitByPattern", false, [](Plaitwork& s) { s.SplitByPattern("[ \n]", false); }},
        {"SplitByPattern without case", false, [](Plaitwork& s) { s.SplitByPattern("C", true); }},
        {"SplitBetween", false, [](Plaitwork& s) { s.SplitBetween("a", " ", false, true); }},
        {"SortItems", false, [](Plaitwork& s) { s.SortItems("\n", "", "", 1, false, false); }},
        {"WrapText", false, [](Plaitwork& s) { s.WrapText(3); }},
        {"SortLines", true, [](Plaitwork& s) { s.SortLines(1); }},
        {"SetLine", true, [&longLine](Plaitwork& s) { s.SetLine(2, longLine); }},
        {"JoinLines", true, [](Plaitwork& s) { s.JoinLines(";;;;"); }},
    };
    const oslayer::ScopedDebugSink quiet([](std::string_view) {});
    for (const auto& row : rows) {
        for (const std::uint8_t encoding : {0, 1}) {
            SCOPED_TRACE(std::string(row.name) + (encoding == 1 ? " on UTF-8" : ""));
            Plaitwork s;
            s.StoreBytes(value);
            s.ENCODING = encoding;
            if (row.splitFirst) {
                s.SplitIntoLines("\n");
            } else {
                for (const char* line : {"one", "two", "three"}) s.AddLine(s.LineCount() + 1, line);
            }
            const std::vector<PlaitLine> before = s.LINES;
            {
                const ScopedNewLimit limit(kLargestBlock);
                EXPECT_NO_THROW(row.run(s));
            }
            EXPECT_TRUE(s.ValueReference() == value) << "the value changed";
            ASSERT_EQ(s.LineCount(), static_cast<Index>(before.size())) << "the lines changed";
            for (std::size_t n = 0; n < before.size(); ++n) {
                EXPECT_EQ(s.LINES[n].LINE, before[n].LINE);
            }
            EXPECT_EQ(s.LASTERROR().substr(0, 32), "Not enough memory for the result");
        }
    }
}

// Memory running out inside a pattern search itself (a UTF-16 value read as folded UTF-8 for a
// search without case) is a failure: a split keeps its lines and records it, a search answers
// "not found" and leaves the value alone.
TEST(AllocationFailure, PatternSearchesWithoutCaseOnUtf16Values) {
    std::string text;
    for (int i = 0; i < 1500; ++i) text += "ab \u0416\n";
    const oslayer::ScopedDebugSink quiet([](std::string_view) {});
    for (const auto& form : {testing::kUnicodeForms[1], testing::kUnicodeForms[2]}) {
        SCOPED_TRACE(form.name);
        Plaitwork s;
        testing::StoreInForm(s, text, form);
        const std::string value = s.FetchValue();
        s.AddLine(1, "kept");
        const std::string pattern = testing::InForm("\u0436", form);
        {
            const ScopedNewLimit limit(kLargestBlock);
            EXPECT_EQ(s.FindPattern(pattern, 1, 0, 2, true), 0);
            EXPECT_NO_THROW(s.SplitByPattern(pattern, true));
        }
        EXPECT_TRUE(s.ValueReference() == value) << "the value changed";
        ASSERT_EQ(s.LineCount(), 1);
        EXPECT_EQ(s.GetLine(1), "kept");
        EXPECT_EQ(s.LASTERROR().substr(0, 32), "Not enough memory for the result");
        EXPECT_EQ(s.FindPattern(pattern, 1, 0, 2, true), 7) << "found once memory is there";
    }
}

}  // namespace
}  // namespace strings
