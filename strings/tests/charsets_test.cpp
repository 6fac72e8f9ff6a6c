// Tests of the charset-name table and the in-place moves between the ANSI and the OEM page.
#include <gtest/gtest.h>

#include <string>

#include "strings/plaitwork.h"

namespace strings {
namespace {

// Each name maps to the code page CharsetCodePage must give, or 0 where it gives none. Case,
// hyphen, underscore and blank variants of one name agree, trailing blanks are ignored, and a bare
// "8859-9" or "1251" is accepted. "cp 1251", a trailing letter and several real charsets answer 0.
TEST(CharsetCodePage, NamesAsTextsAnnounceThem) {
    const struct {
        const char* name;
        std::int32_t codePage;
    } cases[] = {
        {"Windows-1251", 1251}, {"WIN1251", 1251},
        {"1251", 1251},         {"cp 1251", 0},
        {"windows-1250", 1250}, {"win1258", 1258},
        {"iso-8859-15", 28605}, {"ISO-8859-13", 28603},
        {"ISO-8859-10", 0},     {"iso_8859-1", 28591},
        {"ISO 8859 1", 28591},  {"8859-9", 28599},
        {"us-ascii", 20127},    {"ASCII", 20127},
        {"UTF-16", 0},          {"", 0},
        {"utf-8", 65001},       {"UTF-7", 65000},
        {"KOI8-R", 0},          {"ibm866", 0},
        {"iso-8859-14", 0},     {"utf-8   ", 65001},
        {"windows-1251x", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Plaitwork::CharsetCodePage(c.name), c.codePage);
    }
}

// The sample is cp1251 text. AnsiToOem must move each byte to its cp866 place without changing the
// length, and OemToAnsi must restore it exactly.
TEST(AnsiOem, RoundTripKeepsTheLengthAndTheCharactersOemHolds) {
    Plaitwork s;
    const std::string ansi =
        "\xD1\xF3\xE4\xED\xEE \xA8\xEB\xEA\xE8\xED \xB9"
        "5";  // Судно Ёлкин №5
    s.StoreBytes(ansi);
    s.AnsiToOem();
    EXPECT_EQ(s.FetchValue(),
              "\x91\xE3\xA4\xAD\xAE \xF0\xAB\xAA\xA8\xAD \xFC"
              "5");
    EXPECT_EQ(s.Length(), static_cast<Index>(ansi.size()));
    s.OemToAnsi();
    EXPECT_EQ(s.FetchValue(), ansi);

    s.StoreBytes("\xAB\x99");  // « and ™: cp866 lacks both
    s.AnsiToOem();
    // Characters that cp866 lacks become '?', so that part cannot round trip.
    EXPECT_EQ(s.FetchValue(), "??");
    Plaitwork empty;
    empty.AnsiToOem();
    empty.OemToAnsi();
    EXPECT_EQ(empty.Length(), 0);
}

}  // namespace
}  // namespace strings
