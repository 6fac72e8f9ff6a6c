// Tests of Plaitwork's lines: reading and writing lines, splitting, joining, searching,
// filtering and sorting, each as a table of the edge cases that matter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strings/plaitwork.h"
#include "strings/tests/unicode_forms.h"

namespace strings {
namespace {

using namespace std::string_literals;

// Line mirrors one PlaitLine: the text that GetLine returns plus the EMPTY and QUOTED flags. The
// defaulted == compares all three, so a row written {"a"} expects both flags to be 0.
struct Line {
    std::string text;
    int empty = 0;
    int quoted = 0;
    bool operator==(const Line&) const = default;
};

// This lets gtest print Line values in its failure messages.
std::ostream& operator<<(std::ostream& out, const Line& line) {
    return out << "{\"" << line.text << "\", empty " << line.empty << ", quoted " << line.quoted
               << "}";
}

// Lines are numbered from 1 for GetLine, but LINES is indexed from 0, hence n - 1.
std::vector<Line> Lines(const Plaitwork& s) {
    std::vector<Line> lines;
    for (Index n = 1; n <= s.LineCount(); ++n) {
        const PlaitLine& entry = s.LINES[static_cast<std::size_t>(n - 1)];
        lines.push_back({s.GetLine(n), entry.EMPTY, entry.QUOTED});
    }
    return lines;
}

std::vector<std::string> Texts(const Plaitwork& s) {
    std::vector<std::string> texts;
    for (Index n = 1; n <= s.LineCount(); ++n) texts.push_back(s.GetLine(n));
    return texts;
}

// Each text is added at LineCount() + 1, so the lines keep the given order after ReleaseLines has
// emptied the list.
void SetLines(Plaitwork& s, const std::vector<std::string>& texts) {
    s.ReleaseLines();
    for (const std::string& text : texts) s.AddLine(s.LineCount() + 1, text);
}

// Only the quote texts are set. The rows that leave the end empty expect the start text to close
// the quote as well.
Plaitwork::SplitOptions Quotes(std::string_view start, std::string_view end = {}) {
    Plaitwork::SplitOptions options;
    options.quoteStart = start;
    options.quoteEnd = end;
    return options;
}

Plaitwork::SplitOptions LeftOnly() {
    Plaitwork::SplitOptions options;
    options.left = true;
    return options;
}

// AddLine at 1 inserts before the first line, at 9 (past the end) appends, and at 0 inserts at the
// front, giving c, b, a, "". DeleteLine returns 1 for a missing line and 0 when it deletes.
TEST(Lines, ReadWriteInsertDelete) {
    Plaitwork s;
    EXPECT_EQ(s.GetLine(1), "");
    EXPECT_EQ(s.DeleteLine(1), 1);
    s.SetLine(5, "a");  // no line 5: added
    s.AddLine(1, "b");
    s.AddLine(9, "");
    s.AddLine(0, "c");
    EXPECT_EQ(Lines(s), (std::vector<Line>{{"c"}, {"b"}, {"a"}, {"", 1}}));
    EXPECT_EQ(s.LINES[3].LINE, " ");  // an empty line is kept as one blank
    // QUOTED is set directly on the entry. SetLine with "" then marks the line EMPTY but keeps
    // QUOTED at 3.
    s.LINES[1].QUOTED = 3;
    s.SetLine(2, "");
    s.SetLine(4, "d");
    EXPECT_EQ(Lines(s), (std::vector<Line>{{"c"}, {"", 1, 3}, {"a"}, {"d"}}));
    EXPECT_EQ(s.DeleteLine(2), 0);
    EXPECT_EQ(Texts(s), (std::vector<std::string>{"c", "a", "d"}));
    s.ResetObject();
    EXPECT_EQ(s.LineCount(), 0);
}

// "a,b," splits into three lines, the last one empty, and joining with ";" rebuilds the trailing
// separator. With removeQuotes, "y,z" loses its quotes and its line gets QUOTED 3.
TEST(Lines, HeaderExamples) {
    Plaitwork s;
    s.StoreText("a,b,");
    s.SplitIntoLines(",");
    EXPECT_EQ(s.LineCount(), 3);
    s.JoinLines(";");
    EXPECT_EQ(s.FetchValue(), "a;b;");

    s.StoreText("x,\"y,z\",w");
    Plaitwork::SplitOptions quotes;
    quotes.quoteStart = "\"";
    quotes.removeQuotes = true;
    s.SplitIntoLines(",", quotes);
    EXPECT_EQ(s.GetLine(2), "y,z");
    EXPECT_EQ(s.LINES[1].QUOTED, 3);
}

// A line given as one real blank is not flagged EMPTY and comes back as " ". An empty line is also
// kept as one blank, but with EMPTY 1.
TEST(Lines, LineHoldingOneRealBlank) {
    Plaitwork s;
    s.AddLine(1, " ");
    EXPECT_EQ(s.LINES[0].EMPTY, 0);
    EXPECT_EQ(s.GetLine(1), " ");
}

// An empty value or an empty separator gives no lines. n separators give n + 1 pieces, so ",,"
// gives three empty lines. Quotes keep separators inside one line and stay in its text, and an
// unclosed quote runs to the end. Quote texts lose their trailing blanks, and a blank quote start
// turns quoting off. With left, a piece made only of blanks is kept as " ".
TEST(SplitIntoLines, Table) {
    const struct {
        const char* name;
        std::string value;
        std::string separator;
        Plaitwork::SplitOptions options;
        std::vector<Line> expected;
    } rows[] = {
        {"trailing separator", "a,b,", ",", {}, {{"a"}, {"b"}, {"", 1}}},
        {"empty value", "", ",", {}, {}},
        {"empty separator", "a,b", "", {}, {}},
        {"no separator", "ab", ",", {}, {{"ab"}}},
        {"only separators", ",,", ",", {}, {{"", 1}, {"", 1}, {"", 1}}},
        {"long separator", "a\r\nb", "\r\n", {}, {{"a"}, {"b"}}},
        {"quoted", "x,\"y,z\",w", ",", Quotes("\""), {{"x"}, {"\"y,z\""}, {"w"}}},
        {"separator after a quote", "\"a\",", ",", Quotes("\""), {{"\"a\""}, {"", 1}}},
        {"unclosed quote", "a,\"b,c", ",", Quotes("\""), {{"a"}, {"\"b,c"}}},
        {"quote start and end", "(a,b),c", ",", Quotes("(", ")"), {{"(a,b)"}, {"c"}}},
        {"quote texts without trailing blanks", "'a,b',c", ",", Quotes("'  "), {{"'a,b'"}, {"c"}}},
        {"blank quote start: no quoting", "'a,b'", ",", Quotes(" "), {{"'a"}, {"b'"}}},
        {"left: a piece of blanks stays", "a, ,b", ",", LeftOnly(), {{"a"}, {" "}, {"b"}}},
        {"quoted, separator's trailing blanks past the end",
         "a,",
         ", ",
         Quotes("\""),
         {{"a"}, {"", 1}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Plaitwork s;
        s.StoreText(row.value);
        s.SplitIntoLines(row.separator, row.options);
        EXPECT_EQ(Lines(s), row.expected);
        EXPECT_EQ(s.FetchValue(), row.value);  // splitting never touches the value
    }
}

// Removing both quotes sets QUOTED 3, removing only the front one sets 1, and an empty quoted
// piece is EMPTY with QUOTED 3. clip trims blanks, so a blank piece becomes an empty line. left
// without clip moves the text but keeps its length: "  ab" becomes "ab  ".
TEST(SplitIntoLines, RemoveQuotesClipAndLeft) {
    const auto options = [](bool remove, bool clip, bool left) {
        Plaitwork::SplitOptions o = Quotes("\"");
        o.removeQuotes = remove;
        o.clip = clip;
        o.left = left;
        return o;
    };
    const struct {
        const char* name;
        std::string value;
        Plaitwork::SplitOptions options;
        std::vector<Line> expected;
    } rows[] = {
        {"quotes removed",
         "x,\"y,z\",w",
         options(true, false, false),
         {{"x"}, {"y,z", 0, 3}, {"w"}}},
        {"front quote only", "\"a,b", options(true, false, false), {{"a,b", 0, 1}}},
        {"a quote that never closes", "\",b", options(true, false, false), {{",b", 0, 1}}},
        {"empty quotes", "\"\",b", options(true, false, false), {{"", 1, 3}, {"b"}}},
        {"clip: blanks become an empty line",
         "a ,   ,b",
         options(false, true, false),
         {{"a"}, {"", 1}, {"b"}}},
        {"clip and left", "  ab  ,c", options(false, true, true), {{"ab"}, {"c"}}},
        {"left only keeps the length", "  ab,c", options(false, false, true), {{"ab  "}, {"c"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Plaitwork s;
        s.StoreText(row.value);
        s.SplitIntoLines(",", row.options);
        EXPECT_EQ(Lines(s), row.expected);
    }
}

// pairSeparator "|" splits "(|[" and ")|]" into the pairs ( ) and [ ]. An end closes only the pair
// that opened, so "[a),b]" stays one line. Without nested, the first matching end closes, so
// "(a(b),c)" splits after "b)". With nested, the inner pair must close first.
TEST(SplitIntoLines, SeveralQuotePairsAndNesting) {
    const auto pairs = [](bool nested, bool remove) {
        Plaitwork::SplitOptions o = Quotes("(|[", ")|]");
        o.pairSeparator = "|";
        o.nested = nested;
        o.removeQuotes = remove;
        return o;
    };
    const struct {
        const char* name;
        std::string value;
        Plaitwork::SplitOptions options;
        std::vector<Line> expected;
    } rows[] = {
        {"either pair", "(a,b),[c,d],e", pairs(false, false), {{"(a,b)"}, {"[c,d]"}, {"e"}}},
        {"the other pair's end does not close",
         "[a),b],c",
         pairs(false, false),
         {{"[a),b]"}, {"c"}}},
        {"removed by the pair that opened",
         "(a,b),[c]",
         pairs(false, true),
         {{"a,b", 0, 3}, {"c", 0, 3}}},
        {"without nesting the first end closes",
         "(a(b),c),d",
         pairs(false, false),
         {{"(a(b)"}, {"c)"}, {"d"}}},
        {"nested", "(a(b),c),d", pairs(true, false), {{"(a(b),c)"}, {"d"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Plaitwork s;
        s.StoreText(row.value);
        s.SplitIntoLines(",", row.options);
        EXPECT_EQ(Lines(s), row.expected);
    }
    // With one alternative, the pair separator changes nothing.
    Plaitwork single;  // one alternative: the single-pair rules
    single.StoreText("'a,b',c");
    Plaitwork::SplitOptions o = Quotes("'");
    o.pairSeparator = "|";
    single.SplitIntoLines(",", o);
    EXPECT_EQ(Texts(single), (std::vector<std::string>{"'a,b'", "c"}));
}

// The value is cut into pieces of length bytes, with the last piece shorter. Length 0 or an empty
// value gives no lines. Pieces keep their blanks, so "a  b" gives "a " and " b", and no line is
// flagged EMPTY.
TEST(SplitFixed, Table) {
    const struct {
        std::string value;
        Index length;
        std::vector<std::string> expected;
    } rows[] = {
        {"0123456789", 4, {"0123", "4567", "89"}},
        {"0123", 4, {"0123"}},
        {"ab", 5, {"ab"}},
        {"ab", 0, {}},
        {"", 3, {}},
        {"a  b", 2, {"a ", " b"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value + "/" + std::to_string(row.length));
        Plaitwork s;
        s.StoreText(row.value);
        s.SplitFixed(row.length);
        EXPECT_EQ(Texts(s), row.expected);
        for (const PlaitLine& line : s.LINES) EXPECT_EQ(line.EMPTY, 0);
    }
}

// Each match is a split point, and a match counts only in its shortest form. So "[0-9]+" matches
// "2" twice in "a1b22c", leaving an empty piece between. Empty matches do not split. A pattern
// that does not compile leaves the value as one line, and an empty value gives one empty line. "^"
// matches where each search starts, so "^a" matches twice in "aab".
TEST(SplitByPattern, Table) {
    const struct {
        const char* name;
        std::string value;
        std::string pattern;
        bool noCase;
        std::vector<std::string> expected;
    } rows[] = {
        {"digits", "a1b2c", "[0-9]", false, {"a", "b", "c"}},
        {"a match is its shortest form", "a1b22c", "[0-9]+", false, {"a", "b", "", "c"}},
        {"match at the end", "a1", "[0-9]", false, {"a", ""}},
        {"match at the start", "1a", "[0-9]", false, {"", "a"}},
        {"empty value", "", "x", false, {""}},
        {"no match", "abc", "x", false, {"abc"}},
        {"without case", "aXbxc", "x", true, {"a", "b", "c"}},
        {"empty matches do not split", "ab1c", "[0-9]*", false, {"ab", "c"}},
        {"pattern that does not compile", "a(b", "(", false, {"a(b"}},
        {"^ matches where each search starts", "aab", "^a", false, {"", "", "b"}},
        {"$ matches at the end of the value only", "a1b1", "1$", false, {"a1b", ""}},
        {"without case Cyrillic cp1251",
         "\xE0\xC4\xE1\xE4\xE2",
         "\xE4",
         true,
         {"\xE0", "\xE1", "\xE2"}},
        {"each match in its shortest form", "ab12c", "[0-9]*", false, {"ab", "", "c"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Plaitwork s;
        s.StoreText(row.value);
        s.SplitByPattern(row.pattern, row.noCase);
        EXPECT_EQ(Texts(s), row.expected);
    }
}

// A passage runs from a start text to the first end after it, and exclusive drops both delimiters.
// "<<a>b>" gives "<a" because the passage opens at the first "<" and closes at the first ">". A
// start with no end after it gives nothing.
TEST(SplitBetween, Table) {
    const struct {
        const char* name;
        std::string value;
        bool noCase;
        bool exclusive;
        std::vector<std::string> expected;
    } rows[] = {
        {"with delimiters", "x<a>y<b>z", false, false, {"<a>", "<b>"}},
        {"exclusive", "x<a>y<b>z", false, true, {"a", "b"}},
        {"empty passage", "<><b>", false, true, {"", "b"}},
        {"unclosed", "<a><b", false, true, {"a"}},
        {"none", "abc", false, false, {}},
        {"empty value", "", false, false, {}},
        {"adjacent passages", "<a><b>", false, false, {"<a>", "<b>"}},
        {"nested: to the first end", "<<a>b>", false, true, {"<a"}},
        {"passage at the end", "x<a>", false, true, {"a"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Plaitwork s;
        s.StoreText(row.value);
        s.SplitBetween("<", ">", row.noCase, row.exclusive);
        EXPECT_EQ(Texts(s), row.expected);
    }
    // The object is reused, and each call replaces the lines with those from the current value.
    // With noCase the delimiters match in either case. With case kept, only the passage whose
    // delimiters match exactly is found.
    Plaitwork s;
    s.StoreText("1BEGINaENDbeginbend");
    s.SplitBetween("begin", "end", true, true);
    EXPECT_EQ(Texts(s), (std::vector<std::string>{"a", "b"}));
    s.StoreText("\xC4\xE0<\xEF>1</\xCF><\xCF>2</\xEF>");  // cp1251 delimiters of either case
    s.SplitBetween("<\xCF>", "</\xEF>", true, true);
    EXPECT_EQ(Texts(s), (std::vector<std::string>{"1", "2"}));
    s.SplitBetween("<\xCF>", "</\xEF>", false, true);
    EXPECT_EQ(Texts(s), (std::vector<std::string>{"2"}));
}

// An empty quote start adds nothing, and an empty end means the start closes too. Only the first
// byte of each quote text is used, so "<<" writes "<". A line that already starts or ends with a
// quote gets only the missing one, and inner quotes are not escaped. The old value is replaced,
// and the lines remain after the join.
TEST(JoinLines, QuoteModes) {
    const struct {
        const char* name;
        std::vector<std::string> lines;
        std::vector<int> quoted;  // QUOTED of each line (none: all 0)
        std::string quoteStart;
        std::string quoteEnd;
        int mode;
        std::string expected;
    } rows[] = {
        {"mode 0 quotes lines holding the separator", {"a", "b,c"}, {}, "\"", "", 0, "a,\"b,c\""},
        {"mode 1 quotes every line", {"a", "b,c"}, {}, "\"", "", 1, "\"a\",\"b,c\""},
        {"mode 2 quotes the lines that were quoted", {"a", "b"}, {0, 1}, "\"", "", 2, "a,\"b\""},
        {"no quoting: nothing added", {"a", "b,c"}, {}, "", "", 1, "a,b,c"},
        {"empty lines", {"", "a", ""}, {}, "", "", 0, ",a,"},
        {"empty lines quoted", {"", "a"}, {}, "'", "", 1, "'','a'"},
        {"quote start and end", {"a"}, {}, "(", ")", 1, "(a)"},
        {"only the missing quote", {"(a", "b)", "(c)"}, {}, "(", ")", 1, "(a),(b),(c)"},
        {"inner quotes stay", {"a\"b"}, {}, "\"", "", 1, "\"a\"b\""},
        {"only the first byte counts", {"a"}, {}, "<<", ">>", 1, "<a>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Plaitwork s;
        s.StoreText("old value");
        SetLines(s, row.lines);
        for (std::size_t i = 0; i < row.quoted.size(); ++i) {
            s.LINES[i].QUOTED = static_cast<std::uint8_t>(row.quoted[i]);
        }
        s.JoinLines(",", row.quoteStart, row.quoteEnd, row.mode);
        EXPECT_EQ(s.FetchValue(), row.expected);
        EXPECT_EQ(s.LineCount(), static_cast<Index>(row.lines.size()));
    }
}

// With no lines the value is emptied. With USEBUFFER 0, the joined value must fill its capacity
// exactly, and the flag must still be 0 afterwards.
TEST(JoinLines, BuffersAndNoLines) {
    Plaitwork s;
    s.StoreText("value");
    s.JoinLines(",");
    EXPECT_EQ(s.Length(), 0);  // no lines: the value is emptied

    Plaitwork exact;
    exact.USEBUFFER = 0;
    SetLines(exact, {"alpha", "beta", "gamma"});
    exact.JoinLines("; ");
    EXPECT_EQ(exact.FetchValue(), "alpha; beta; gamma");
    EXPECT_EQ(exact.Capacity(), exact.Length());
    EXPECT_EQ(exact.USEBUFFER, 0);
}

// SortItems splits the value, sorts, rejoins and leaves no lines. Mode 1 ignores case, 2 uses
// collation, 4 sorts by length, and 3 keeps the order. Quoted items keep their quotes, and an
// empty item comes back as "\"\"" and sorts first. Sorting the result again must give the same
// text.
TEST(SortItems, RoundTripsQuotedItems) {
    const struct {
        const char* name;
        std::string value;
        int mode;
        std::string expected;
    } rows[] = {
        {"by collation", "c,a,b", 2, "a,b,c"},
        {"without case", "b,A,c", 1, "A,b,c"},
        {"by length", "ccc,a,bb", 4, "a,bb,ccc"},
        {"quoted items keep their quotes", "\"b,x\",a,\"c\"", 2, "a,\"b,x\",\"c\""},
        {"other modes keep the order", "b,a", 3, "b,a"},
        {"empty items come back quoted", "b,,a", 2, "\"\",a,b"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Plaitwork s;
        s.StoreText(row.value);
        s.SortItems(",", "\"", "", row.mode);
        EXPECT_EQ(s.FetchValue(), row.expected);
        EXPECT_EQ(s.LineCount(), 0);
        s.SortItems(",", "\"", "", row.mode);  // stable: sorting again changes nothing
        EXPECT_EQ(s.FetchValue(), row.expected);
    }
}

// With the sixth argument true, the item " " stays a blank rather than empty and sorts before "a".
TEST(SortItems, LeftFlagKeepsAnItemOfBlanks) {
    Plaitwork s;
    s.StoreText("b, ,a");
    s.SortItems(",", "\"", "", 2, false, true);
    EXPECT_EQ(s.FetchValue(), " ,a,b");
}

// Mode 4 sorts by length, then by text, and trailing blanks do not count toward length. Collation
// puts upper case before lower. Mode 1 keeps lines that are equal without case in their input
// order, so "b" stays before "B". Mode 0 changes nothing.
TEST(SortLines, Modes) {
    const struct {
        const char* name;
        std::vector<std::string> lines;
        int mode;
        std::vector<std::string> expected;
    } rows[] = {
        {"length first", {"b", "aa", "a"}, 4, {"a", "b", "aa"}},
        {"collation", {"b", "aa", "a"}, 2, {"a", "aa", "b"}},
        {"trailing blanks do not count", {"b  ", "a"}, 4, {"a", "b  "}},
        {"upper case sorts before lower", {"b", "B", "a"}, 2, {"B", "a", "b"}},
        {"without case: stable", {"b", "B", "a"}, 1, {"a", "b", "B"}},
        {"cp1251: yo after ye", {"\xB8", "\xE6", "\xE5"}, 2, {"\xE5", "\xB8", "\xE6"}},
        {"no such mode", {"b", "a"}, 0, {"b", "a"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Plaitwork s;
        SetLines(s, row.lines);
        s.SortLines(row.mode);
        EXPECT_EQ(Texts(s), row.expected);
    }
}

// Sorting without case orders plain ASCII as the upper-cased comparison does ("[" and "_" after
// the letters), whatever the value's encoding; Unicode lines order by their folded characters.
TEST(SortLines, WithoutCaseTheSameOrderInEveryEncoding) {
    // InForm re-encodes both the items and the comma for each form, so the separator matches the
    // value's encoding. Only the ASCII rows also run in ANSI. Upper-casing explains "alpha" before
    // "a_b": "L" is 0x4C and "_" is 0x5F.
    const struct {
        const char* name;
        const char* items;
        const char* sorted;
        bool ansiToo;
    } rows[] = {
        {"ASCII", "Name,_id,a_b,Zeta,[x],alpha", "alpha,a_b,Name,Zeta,[x],_id", true},
        {"symbols between the cases", "b,^,B,`,a,@", "@,a,b,B,^,`", true},
        {"trailing blanks do not count", "b  ,a,B,a ", "a,a ,b  ,B", true},
        {"Cyrillic by its letters", "\u043a,\u0418,\u0439,\u0431", "\u0431,\u0418,\u0439,\u043a",
         false},
        {"Latin and Cyrillic", "\u0416,z,\u00e9,E", "E,z,\u00e9,\u0416", false},
    };
    const testing::UnicodeForm ansi = {"ANSI", 0, 0};
    for (const auto& row : rows) {
        for (const auto& form : testing::kUnicodeForms) {
            SCOPED_TRACE(std::string(form.name) + ": " + row.name);
            const std::string comma = testing::InForm(",", form);
            Plaitwork s;
            testing::StoreInForm(s, row.items, form);
            s.SortItems(comma, "", "", 1, false, false);
            EXPECT_EQ(s.FetchValue(), testing::InForm(row.sorted, form));
            EXPECT_EQ(s.LineCount(), 0);
        }
        if (!row.ansiToo) continue;
        SCOPED_TRACE(std::string("ANSI: ") + row.name);
        Plaitwork s;
        testing::StoreInForm(s, row.items, ansi);
        s.SortItems(",", "", "", 1, false, false);
        EXPECT_EQ(s.FetchValue(), row.sorted);
    }
}

// The texts of FilterLines and FindLine lose their trailing blanks as the value's encoding writes
// a blank, so a UTF-16 blank is no half character that no line can hold.
TEST(FilterLines, BlanksAreThoseOfTheValuesEncoding) {
    // Each form holds "a b  " and "cd". An all-blank include text keeps both lines. Include "B "
    // matches "a b  " without case, and the blank exclude removes nothing. FindLine with mode 2
    // finds "b" at the end of "a b  " once its trailing blanks in that encoding are ignored.
    for (const auto& form : testing::kUnicodeForms) {
        SCOPED_TRACE(form.name);
        const auto lines = [&form](Plaitwork& s) {
            s.ENCODING = form.encoding;
            s.ENDIAN = form.endian;
            SetLines(s, {testing::InForm("a b  ", form), testing::InForm("cd", form)});
        };
        Plaitwork blank;
        lines(blank);
        blank.FilterLines(testing::InForm("  ", form), "");
        EXPECT_EQ(blank.LineCount(), 2);
        Plaitwork b;
        lines(b);
        b.FilterLines(testing::InForm("B ", form), testing::InForm(" ", form));
        EXPECT_EQ(Texts(b), std::vector<std::string>{testing::InForm("a b  ", form)});
        EXPECT_EQ(b.FindLine(testing::InForm("b", form), 1, 1, 0, 2, false, true), 1);
        EXPECT_EQ(b.FindLine(testing::InForm("b", form), 1, 1, 0, 2, false, false), 1);
        Plaitwork exact;
        lines(exact);
        EXPECT_EQ(exact.FindLine(testing::InForm("A B", form), 1, 1, 0, 0, true, true), 1);
        EXPECT_EQ(exact.FindLine(testing::InForm("cd  ", form), 1, 1, 0, 0, true, false), 2);
    }
}

TEST(FindLine, Table) {
    const std::vector<std::string> lines = {"abab", "xab", "ab  ", "Ab", "zz"};
    const struct {
        const char* name;
        std::string text;
        Index step;
        Index start;
        Index end;
        int mode;
        bool exact;
        bool noCase;
        Index expected;
    } rows[] = {
        {"anywhere", "ab", 1, 1, 0, 0, false, false, 1},
        {"at the start, from line 2", "ab", 1, 2, 0, 1, false, false, 3},
        {"ends with: first occurrence only", "ab", 1, 1, 0, 2, false, false, 2},
        {"exact ignores trailing blanks", "ab", 1, 1, 0, 0, true, false, 3},
        {"exact without case", "AB", 1, 1, 0, 0, true, true, 3},
        {"end line", "zz", 1, 1, 4, 0, false, false, 0},
        {"step 2", "ab", 2, 2, 0, 1, false, false, 0},
        {"step 3", "Ab", 3, 1, 0, 0, false, false, 4},
        {"end below start is the start", "xab", 1, 2, 1, 0, false, false, 2},
        {"backwards", "ab", -1, 5, 0, 1, false, false, 3},
        {"backwards to the end line", "abab", -1, 5, 2, 0, false, false, 0},
        {"step 0", "ab", 0, 1, 0, 0, false, false, 0},
        {"not found", "q", 1, 1, 0, 0, false, false, 0},
    };
    Plaitwork s;
    SetLines(s, lines);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(
            s.FindLine(row.text, row.step, row.start, row.end, row.mode, row.exact, row.noCase),
            row.expected);
    }
}

// The result is the number of lines removed. With true, only lines of blanks go, even though "-"
// is given. Otherwise a line made only of blanks and set characters goes, and the set loses its
// trailing blanks. Removed runs at either end, and all lines at once, are handled.
TEST(RemoveBlankLines, SetAndBlankOnly) {
    Plaitwork s;
    SetLines(s, {"", "  ", "- -", "a-", "--"});
    EXPECT_EQ(s.RemoveBlankLines("-", true), 2);
    EXPECT_EQ(Texts(s), (std::vector<std::string>{"- -", "a-", "--"}));
    SetLines(s, {"", "  ", "- -", "a-"});
    EXPECT_EQ(s.RemoveBlankLines("-  "), 3);
    EXPECT_EQ(Texts(s), (std::vector<std::string>{"a-"}));
    SetLines(s, {"a", "", "b", " ", " ", "c", ""});  // runs of removed lines, at both ends too
    EXPECT_EQ(s.RemoveBlankLines(), 4);
    EXPECT_EQ(Texts(s), (std::vector<std::string>{"a", "b", "c"}));
    SetLines(s, {"", "-", ""});
    EXPECT_EQ(s.RemoveBlankLines("-"), 3);
    EXPECT_EQ(s.LineCount(), 0);
}

// The include text keeps only the lines that contain it without case, and it loses its trailing
// blanks first, so "X  " keeps "axb", "XYZ" and "yx". The exclude text then drops the lines that
// contain it without case, and blank texts filter nothing. The cp1251 check expects case folding
// of those bytes in both texts, so the line holding both texts is removed by the exclude.
TEST(FilterLines, IncludeAndExclude) {
    Plaitwork s;
    SetLines(s, {"axb", "ab", "XYZ", "yx"});
    s.FilterLines("X  ", "");
    EXPECT_EQ(Texts(s), (std::vector<std::string>{"axb", "XYZ", "yx"}));
    s.FilterLines("", "y");
    EXPECT_EQ(Texts(s), (std::vector<std::string>{"axb"}));
    s.FilterLines(" ", " ");  // blank texts filter nothing
    EXPECT_EQ(s.LineCount(), 1);
    // cp1251 "Порт", "ПОРТ", "порт Ёлки", "ёлка", and a line with neither
    SetLines(s, {"\xCF\xEE\xF0\xF2", "\xCF\xCE\xD0\xD2", "\xEF\xEE\xF0\xF2 \xA8\xEB\xEA\xE8",
                 "\xB8\xEB\xEA\xE0", "x"});
    s.FilterLines("\xEF\xCE\xF0\xD2  ", "\xA8\xCB");
    EXPECT_EQ(Texts(s), (std::vector<std::string>{"\xCF\xEE\xF0\xF2", "\xCF\xCE\xD0\xD2"}));
}

}  // namespace
}  // namespace strings
