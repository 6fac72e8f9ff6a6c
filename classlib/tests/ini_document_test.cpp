/*
 * Tests IniDocument as a tolerant reader and a minimal editor of settings text. Parse builds a
 * document from raw bytes, Find looks a value up by section and entry, Set changes or adds one
 * value, and Text gives the whole text back. The cases pin down which of duplicate sections or
 * entries counts and what malformed lines do. They also check that Set leaves every other line as
 * it was and refuses names and values that would not read back.
 */
#include "classlib/ini_document.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace classlib {
namespace {

using namespace std::string_literals;

// Rules the table relies on: names compare without regard to case and are trimmed of blanks and
// tabs, and only the first '=' splits name from value. The first of duplicate sections or entries
// is the one found. A line opening with '[' that lacks ']' or names nothing ends the section above
// without opening another.
TEST(IniDocumentRead, FindsWhatMakesSenseInWellAndBadlyFormedFiles) {
    struct Case {
        const char* name;
        std::string text;
        const char* section;
        const char* entry;
        // nullopt means Find reports no value at all, which is kept apart from an empty value: the
        // "empty value" case expects "".
        std::optional<std::string> expected;
    } cases[] = {
        {"plain", "[Main]\nXPos=10\n", "Main", "XPos", "10"},
        {"CR LF and no final line end", "[Main]\r\nXPos=10\r\nYPos=20", "Main", "YPos", "20"},
        {"names without case", "[MAIN]\nxpos=10\n", "main", "XPOS", "10"},
        {"blanks and tabs trimmed", "  [ Main ]  \n\t XPos \t=  10 \t\n", "Main", "XPos", "10"},
        {"value keeps later '='", "[S]\nE=a=b\n", "S", "E", "a=b"},
        {"empty value", "[S]\nE=\n", "S", "E", ""},
        {"entry of another section", "[A]\nE=1\n[B]\nE=2\n", "B", "E", "2"},
        {"missing entry", "[A]\nE=1\n", "A", "F", std::nullopt},
        {"missing section", "[A]\nE=1\n", "B", "E", std::nullopt},
        {"entry above every header belongs to none", "E=1\n[A]\n", "A", "E", std::nullopt},
        {"duplicate section: the first counts", "[A]\nE=1\n[B]\n[a]\nE=2\nF=3\n", "A", "E", "1"},
        {"entries of the second copy are not read", "[A]\nE=1\n[B]\n[a]\nF=3\n", "A", "F",
         std::nullopt},
        {"duplicate entry: the first counts", "[A]\nE=1\nE=2\n", "A", "E", "1"},
        {"header without bracket ends the section above", "[A]\nE=1\n[B\nF=2\n", "A", "F",
         std::nullopt},
        {"header without bracket names nothing", "[A]\n[B\nF=2\n", "B", "F", std::nullopt},
        {"empty header names nothing", "[A]\n[]\nF=2\n", "A", "F", std::nullopt},
        {"text after the bracket is ignored", "[A] junk\nE=1\n", "A", "E", "1"},
        {"comments", "[A]\n;E=1\n#E=2\nE=3\n", "A", "E", "3"},
        {"line without '=' is ignored", "[A]\njunk\nE=1\n", "A", "E", "1"},
        {"entry without name is ignored", "[A]\n=1\nE=2\n", "A", "E", "2"},
        {"binary junk around", "\x01\xff\x00[\x80\n[A]\n\x00\x00=\x02\nE=\xC0\xE1\n\xfe\xfe"s, "A",
         "E", "\xC0\xE1"},
        {"lone CR inside a line", "[A]\nE=1\r2\r\n", "A", "E", "1\r2"},
        {"empty file", "", "A", "E", std::nullopt},
    };
    for (const Case& c : cases) {
        // Puts the case's name in any failure message, since otherwise a failed row in the loop
        // would not say which one it was.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IniDocument::Parse(c.text).Find(c.section, c.entry), c.expected);
    }
}

// Set rewrites only the line of the entry it changes, as name=value in the caller's spelling with
// no blanks. The comment, the junk line, the blank line, the unclosed "[B" header and its XPos=9
// all stay as they were, so the entry under "[B" is not taken for Main's.
TEST(IniDocumentChange, KeepsEveryOtherLineAsItWas) {
    const std::string text =
        "; settings\r\n[Main]\r\nXPos = 1\r\n junk line\r\nYPos=2\r\n\r\n"
        "[B\r\nXPos=9\r\n[Other]\r\nA=1\r\n";
    IniDocument document = IniDocument::Parse(text);
    ASSERT_TRUE(document.Set("main", "xpos", "5"));
    EXPECT_EQ(document.Text(),
              "; settings\r\n[Main]\r\nxpos=5\r\n junk line\r\nYPos=2\r\n\r\n"
              "[B\r\nXPos=9\r\n[Other]\r\nA=1\r\n");
}

// A new entry goes right after the section's last entry, ahead of the blank line and comment that
// lead to the next header. A new section goes at the end after a blank line. Text ends every line
// with CR LF, so this LF-only input comes back with CR LF throughout.
TEST(IniDocumentChange, AddsEntriesAfterTheLastEntryAndSectionsAtTheEnd) {
    IniDocument document = IniDocument::Parse("[A]\nE=1\n\n; about B\n[B]\nF=2\n");
    ASSERT_TRUE(document.Set("A", "G", "3"));
    ASSERT_TRUE(document.Set("C", "H", "4"));
    ASSERT_TRUE(document.Set("D", "I", "5"));
    EXPECT_EQ(
        document.Text(),
        "[A]\r\nE=1\r\nG=3\r\n\r\n; about B\r\n[B]\r\nF=2\r\n\r\n[C]\r\nH=4\r\n\r\n[D]\r\nI=5\r\n");
    // An empty document gets the new section with no blank line before it.
    IniDocument empty = IniDocument::Parse("");
    ASSERT_TRUE(empty.Set("A", "E", "1"));
    EXPECT_EQ(empty.Text(), "[A]\r\nE=1\r\n");
}

// Set changes the first of duplicate sections, the same one Find reads, so the second copy's E=2
// is untouched.
TEST(IniDocumentChange, ChangesTheFirstOfDuplicateSections) {
    IniDocument document = IniDocument::Parse("[A]\nE=1\n[A]\nE=2\n");
    ASSERT_TRUE(document.Set("A", "E", "3"));
    EXPECT_EQ(document.Text(), "[A]\r\nE=3\r\n[A]\r\nE=2\r\n");
}

// Each case would parse differently on the next read: an empty or blank-edged name, ']' in a
// section, an entry starting like a header or comment or holding '=', or a line break anywhere.
// Set must return false and leave the text unchanged.
TEST(IniDocumentChange, RefusesNamesAndValuesThatWouldNotReadBack) {
    struct Case {
        const char* name;
        std::string section;
        std::string entry;
        std::string value;
    } cases[] = {
        {"empty section", "", "E", "1"},
        {"empty entry", "A", "", "1"},
        {"section with ']'", "A]B", "E", "1"},
        {"entry with '='", "A", "E=F", "1"},
        {"entry like a header", "A", "[E", "1"},
        {"entry like a comment", "A", ";E", "1"},
        {"blanks around a name", "A", " E", "1"},
        {"line break in a value", "A", "E", "1\n[B]\nF=2"},
        {"line break in a section", "A\r", "E", "1"},
    };
    // Already in CR LF form, because Text writes CR LF; comparing Text() with it therefore shows a
    // refused Set changed nothing.
    const std::string text = "[A]\r\nE=0\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IniDocument document = IniDocument::Parse(text);
        EXPECT_FALSE(document.Set(c.section, c.entry, c.value));
        EXPECT_EQ(document.Text(), text);
    }
}

// Random texts are drawn from the characters the syntax cares about plus a zero byte and high
// bytes. Whatever the junk, Set must succeed, Find on a fresh parse must give the value, and Parse
// followed by Text must reproduce the written text.
TEST(IniDocumentChange, AnyJunkCanBeReadChangedAndReadBack) {
    // A fixed seed gives the same rounds on every run, so a failing round can be repeated.
    std::mt19937 random(12345);
    // The s suffix makes a std::string, so the zero byte stays in the alphabet instead of ending
    // the literal.
    const std::string alphabet = "[]=;#\r\n \tAEae\x00\xC0\xff"s;
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 79 characters.
        std::string junk(random() % 80, ' ');
        for (char& c : junk) c = alphabet[random() % alphabet.size()];
        SCOPED_TRACE(round);
        IniDocument document = IniDocument::Parse(junk);
        ASSERT_TRUE(document.Set("A", "E", "value"));
        const IniDocument reread = IniDocument::Parse(document.Text());
        EXPECT_EQ(reread.Find("A", "E"), "value");
        EXPECT_EQ(reread.Text(), document.Text());
    }
}

}  // namespace
}  // namespace classlib
