// Tests that no exception leaves the string class: operations whose temporary texts cannot be
// had (operator new refuses every large block, failing_new.h) answer their failure, record it and
// leave the value as it was; with the memory there, the same operations do their work.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "failing_new.h"
#include "oslayer/debug_output.h"
#include "strings/memory.h"
#include "strings/plaitwork.h"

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

TEST(AllocationFailure, OperationsAnswerTheFailureAndKeepTheValue) {
    const std::string original = LargeValue();
    for (const Operation& operation : kOperations) {
        SCOPED_TRACE(operation.name);
        Plaitwork s;
        s.StoreBytes(original);
        s.ENCODING = 1;
        {
            const ScopedNewLimit limit(kLargestBlock);
            EXPECT_NO_THROW(operation.run(s));
        }
        EXPECT_TRUE(s.ValueReference() == original) << "the value changed";
        EXPECT_EQ(s.LASTERROR().substr(0, 32), "Not enough memory for the result");

        operation.run(s);  // with the memory there, the operation changes the value
        EXPECT_FALSE(s.ValueReference() == original) << "the value stayed";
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

}  // namespace
}  // namespace strings
