// Tests of pictures: a table of values and the texts they show, typed texts and the values they
// give, refusals of input that does not fit, and the locale's short-date form.
#include "runtime/picture.h"

#include <gtest/gtest.h>

#include <limits>

#include "oslayer/codepage.h"

namespace runtime {
namespace {

// The tables below expect day 1 to show as 01.01.1801, and these two named days to show as the
// dates in their names.
constexpr DayNumber k12Dec2026 = 82526;
constexpr DayNumber k31Dec2026 = 82545;

Picture MustParse(std::string_view text) {
    const std::optional<Picture> picture = Picture::Parse(text);
    EXPECT_TRUE(picture.has_value()) << text;
    // When parsing fails, the failure is recorded and the "s1" picture is returned instead, so
    // every caller still gets a Picture to work with.
    return picture.value_or(*Picture::Parse("s1"));
}

// Runtime texts are cp1251; the source is UTF-8.
std::string Ansi(std::string_view utf8) {
    // In cp1251 each Cyrillic letter is a single byte, so the substr and Blanks counts in the
    // tables are character counts.
    return oslayer::Utf8ToAnsi(utf8);
}

std::string Blanks(std::size_t count) {
    return std::string(count, ' ');
}

std::string Describe(const PictureValue& value) {
    // Reals get a trailing "r" and dates are given by their day number, so a whole 42 and a real
    // 42.0 do not compare equal.
    if (const auto* whole = std::get_if<std::int64_t>(&value)) return std::to_string(*whole);
    if (const auto* real = std::get_if<double>(&value)) return std::to_string(*real) + "r";
    if (const auto* text = std::get_if<std::string>(&value)) return "\"" + *text + "\"";
    return "date " + std::to_string(std::get<Date>(value).ToDayNumber());
}

// Every test starts from the form of a machine without a locale, whatever this one has.
class PictureTest : public ::testing::Test {
  protected:
    // The expected texts below use the day.month.year order with '.', which ShortDateForm{} gives.
    ScopedShortDateForm noLocale_{ShortDateForm{}};
};

// The width of a date picture is 10, whatever its digits; a pattern's width is the length of the
// text between its two p's ("Page <<<#" is 9); letter case does not matter.
TEST_F(PictureTest, ParsesOnlyThePicturesItKnows) {
    struct Case {
        std::string_view text;
        Picture::Kind kind;
        int width;
    } known[] = {
        {"n_7", Picture::Kind::Number, 7}, {"N_3", Picture::Kind::Number, 3},
        {"s10", Picture::Kind::Text, 10},  {"S70", Picture::Kind::Text, 70},
        {"d17", Picture::Kind::Date, 10},  {"d17b", Picture::Kind::Date, 10},
        {"D17B", Picture::Kind::Date, 10}, {"pPage <<<#p", Picture::Kind::Pattern, 9},
    };
    for (const Case& c : known) {
        SCOPED_TRACE(c.text);
        const std::optional<Picture> picture = Picture::Parse(c.text);
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(picture->kind(), c.kind);
        EXPECT_EQ(picture->width(), c.width);
    }
    // Refused: n without "_", zero or negative width, trailing characters, d with digits other
    // than 17, an unknown letter, a pattern with no digit position, and a pattern with no closing
    // p.
    for (std::string_view text : {"", "n7", "n_", "n_0", "n_x", "s", "s0", "s-1", "s1x", "d1",
                                  "d17c", "x20", "pPage p", "pPage <<<#"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Picture::Parse(text).has_value());
    }
}

// Numbers are right-aligned and rounded half away from zero (2.5 gives 3, -2.5 gives -3); text is
// trimmed and parsed, and unparseable text gives 0; a date gives its day number. Too wide a value
// fills the field with '#'; date pictures show blanks for 0, negative, out-of-range and NaN
// values.
TEST_F(PictureTest, FormatsValuesUnderEveryPicture) {
    const std::string page = Ansi("pСтраница <<<#p");
    const std::string captain = Ansi("Капитан дальнего плавания");
    struct Case {
        std::string picture;
        PictureValue value;
        std::string shown;
    } cases[] = {
        {"n_7", std::int64_t{42}, "     42"},
        {"n_7", std::int64_t{-32768}, " -32768"},
        {"n_7", std::int64_t{1234567}, "1234567"},
        {"n_7", std::int64_t{12345678}, "#######"},
        {"n_7", 2.5, "      3"},
        {"n_7", -2.5, "     -3"},
        {"n_7", std::string("  17  "), "     17"},
        {"n_7", std::string("abc"), "      0"},
        {"n_7", Date::FromDayNumber(1), "      1"},
        {"n_7", -1e300, "#######"},
        {"n_3", std::int64_t{7}, "  7"},
        {"n_3", std::int64_t{1000}, "###"},
        {"s10", std::string("abc"), "abc       "},
        {"s10", captain, captain.substr(0, 10)},
        {"s20", captain, captain.substr(0, 20)},
        {"s10", std::int64_t{-42}, "-42       "},
        {"s10", 2.5, "2.5       "},
        {"s20", Date::FromDayNumber(k12Dec2026), "12.12.2026" + Blanks(10)},
        {"s5", Date::FromDayNumber(k12Dec2026), "12.12"},
        {"s20", Date{}, Blanks(20)},
        {"d17", std::int64_t{k12Dec2026}, "12.12.2026"},
        {"d17", std::int64_t{1}, "01.01.1801"},
        {"d17", Date::FromDayNumber(k31Dec2026), "31.12.2026"},
        {"d17", 82526.9, "12.12.2026"},
        {"d17", std::string("82526"), "12.12.2026"},
        {"d17", std::int64_t{0}, Blanks(10)},
        {"d17", std::int64_t{-1}, Blanks(10)},
        {"d17", std::int64_t{5000000000}, Blanks(10)},
        {"d17", "1" + std::string(300, '0'), Blanks(10)},
        {"d17", 1e300, Blanks(10)},
        {"d17", std::numeric_limits<double>::quiet_NaN(), Blanks(10)},
        {"d17b", std::int64_t{0}, Blanks(10)},
        {"D17B", Date{}, Blanks(10)},
        {"D17B", std::int64_t{k12Dec2026}, "12.12.2026"},
        {page, std::int64_t{5}, Ansi("Страница 5")},
        {page, std::int64_t{1234}, Ansi("Страница 1234")},
        {page, std::int64_t{12345}, Ansi("Страница ####")},
        {"pPage <<<#p", std::int64_t{0}, "Page 0"},
        {"pPage <<<#p", std::int64_t{1}, "Page 1"},
        {"pPage <<<#p", std::int64_t{42}, "Page 42"},
        {"p<<<p", std::int64_t{0}, "0"},
        {"pPage <<<#p", std::int64_t{-3}, "Page ####"},
        {"pNo.##<p", std::int64_t{7}, "No.007"},
    };
    // Every case is checked against the picture's width, as well as against its expected text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture + " " + Describe(c.value));
        const Picture picture = MustParse(c.picture);
        const std::string shown = picture.Format(c.value);
        EXPECT_EQ(shown, c.shown);
        EXPECT_LE(shown.size(), static_cast<std::size_t>(picture.width()));
        // A pattern's text may be shorter than its width ("Page 0" uses 6 of 9), while every other
        // kind is padded to exactly its width.
        if (picture.kind() != Picture::Kind::Pattern) {
            EXPECT_EQ(shown.size(), static_cast<std::size_t>(picture.width()));
        }
    }
}

// Blank input gives 0 or an empty Date; a leading '+', leading zeros and surrounding blanks are
// accepted; a text picture can still deliver a number or a date, and s5 cuts the typed text to
// five characters.
TEST_F(PictureTest, DeformatsTypedTextsIntoTheFieldType) {
    const std::string page = Ansi("pСтраница <<<#p");
    const std::string name = Ansi("Иванов Иван");
    struct Case {
        std::string picture;
        std::string typed;
        ValueType target;
        PictureValue value;
    } cases[] = {
        {"n_7", "42", ValueType::Short, std::int64_t{42}},
        {"n_7", "  -32768 ", ValueType::Short, std::int64_t{-32768}},
        {"n_7", "", ValueType::Short, std::int64_t{0}},
        {"n_7", "+5", ValueType::Byte, std::int64_t{5}},
        {"n_7", "65535", ValueType::UShort, std::int64_t{65535}},
        {"n_7", "1234567", ValueType::Long, std::int64_t{1234567}},
        {"n_7", "0042", ValueType::ULong, std::int64_t{42}},
        {"n_7", "42", ValueType::Real, 42.0},
        {"n_3", "999", ValueType::Short, std::int64_t{999}},
        {"d17", "12.12.2026", ValueType::Date, Date::FromDayNumber(k12Dec2026)},
        {"d17", " 1.1.1801 ", ValueType::Date, Date::FromDayNumber(1)},
        {"d17", "29.02.2000", ValueType::Date, Date::FromDayNumber(72743)},
        {"d17", "", ValueType::Date, Date{}},
        {"D17B", "12.12.2026", ValueType::Long, std::int64_t{k12Dec2026}},
        {"s20", name, ValueType::Text, name},
        {"s5", "abcdefgh", ValueType::Text, std::string("abcde")},
        {"s20", "31.12.2026", ValueType::Date, Date::FromDayNumber(k31Dec2026)},
        {"s10", " 17", ValueType::Short, std::int64_t{17}},
        {"s10", "-2.5", ValueType::Real, -2.5},
        {"s10", "", ValueType::SReal, 0.0},
        {page, Ansi("Страница   12"), ValueType::Long, std::int64_t{12}},
        {page, Ansi("Страница 1234  "), ValueType::Long, std::int64_t{1234}},
        {"pPage <<<#p", "Page 12", ValueType::Long, std::int64_t{12}},
    };
    // Comparing the Describe texts also checks the type of the value, so a Real target must give a
    // double, not an integer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture + " \"" + c.typed + "\"");
        const PictureResult result = MustParse(c.picture).Deformat(c.typed, c.target);
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(Describe(*result.value), Describe(c.value));
        EXPECT_EQ(result.error, "");
    }
}

// Each reason is matched as a substring: the first case of a kind spells out the whole message,
// and the rest only its start.
TEST_F(PictureTest, RefusesInputThatDoesNotFit) {
    struct Case {
        std::string picture;
        std::string typed;
        ValueType target;
        std::string reason;
    } cases[] = {
        {"n_7", "12a", ValueType::Short, "Not a whole number: \"12a\""},
        {"n_7", "1 2", ValueType::Long, "Not a whole number"},
        {"n_7", "2.5", ValueType::Real, "Not a whole number"},
        {"n_7", "40000", ValueType::Short, "Out of range (-32768 to 32767): 40000"},
        {"n_7", "-1", ValueType::UShort, "Out of range (0 to 65535): -1"},
        {"n_3", "256", ValueType::Byte, "Out of range (0 to 255): 256"},
        {"n_7", "12345678", ValueType::Long, "Too many digits for n_7"},
        {"d17", "31.02.2026", ValueType::Date, "Not a valid date: \"31.02.2026\" (dd.mm.yyyy)"},
        {"d17", "29.02.1900", ValueType::Date, "Not a valid date"},
        {"d17", "31.12.1800", ValueType::Date, "Not a valid date"},
        {"d17", "12.12.26", ValueType::Date, "Not a valid date"},
        {"d17", "12/12/2026", ValueType::Date, "Not a valid date"},
        {"d17", "12.12.2026.1", ValueType::Date, "Not a valid date"},
        {"d17b", "tomorrow", ValueType::Date, "Not a valid date"},
        {"d17", "12.12.2026", ValueType::Short, "Out of range (-32768 to 32767): 82526"},
        {"s10", "abc", ValueType::Short, "Not a whole number"},
        {"s10", "x", ValueType::Real, "Not a number"},
        {"s10", "1e400", ValueType::Real, "Not a number"},
        {"s20", "31.02.2026", ValueType::Date, "Not a valid date"},
        {"s20", "1e39", ValueType::SReal, "Not a number"},
        {"s50", "1" + std::string(39, '0'), ValueType::SReal, "Out of range"},
        {"s30", "99999999999999999999", ValueType::Long, "Out of range"},
        {"pPage <<<#p", "Page  12", ValueType::Long, "Does not match pPage <<<#p"},
        {"pPage <<<#p", "Seite    3", ValueType::Long, "Does not match"},
        {"pPage <<<#p", "Page    3x", ValueType::Long, "Does not match"},
        {"pPage <<<#p", "Page 1234", ValueType::Byte, "Out of range (0 to 255)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture + " \"" + c.typed + "\"");
        const PictureResult result = MustParse(c.picture).Deformat(c.typed, c.target);
        EXPECT_FALSE(result.ok());
        EXPECT_NE(result.error.find(c.reason), std::string::npos) << result.error;
    }
}

// Formatting and then deformatting gives back the same value and type; an empty Date survives as
// blanks, and the trailing blanks of the s20 text are kept.
TEST_F(PictureTest, WhatIsShownReadsBackAsTheSameValue) {
    struct Case {
        std::string_view picture;
        PictureValue value;
        ValueType target;
    } cases[] = {
        {"n_7", std::int64_t{-1234}, ValueType::Short},
        {"n_3", std::int64_t{0}, ValueType::Long},
        {"d17", Date::FromDayNumber(k31Dec2026), ValueType::Date},
        {"d17b", Date{}, ValueType::Date},
        {"pPage <<<#p", std::int64_t{77}, ValueType::Long},
        {"s20", "Boatswain" + Blanks(11), ValueType::Text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        const Picture picture = MustParse(c.picture);
        const PictureResult result = picture.Deformat(picture.Format(c.value), c.target);
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(Describe(*result.value), Describe(c.value));
    }
}

// %D stands for %m/%d/%y and %F for %Y-%m-%d; a format with mixed separators, without a year,
// without an ASCII separator, or an empty one gives the default form.
TEST(ShortDateForm, FollowsThePosixFormatOfTheLocale) {
    using Order = ShortDateForm::Order;
    struct Case {
        std::string_view format;
        ShortDateForm form;
    } cases[] = {
        {"%d.%m.%Y", {Order::DayMonthYear, '.'}},
        {"%d/%m/%y", {Order::DayMonthYear, '/'}},
        {"%m/%d/%Y", {Order::MonthDayYear, '/'}},
        {"%D", {Order::MonthDayYear, '/'}},
        {"%F", {Order::YearMonthDay, '-'}},
        {"%Y-%m-%d", {Order::YearMonthDay, '-'}},
        {"%e.%m.%Y", {Order::DayMonthYear, '.'}},
        {"%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5", {}},  // no ASCII separator
        {"%d.%m-%Y", {}},
        {"%d.%m", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(ShortDateFormOfPosixFormat(c.format), c.form);
    }
}

// Every name, whether or not this machine has it as a locale, gives the default form.
TEST(ShortDateForm, NoLocaleOrAnUnknownOneIsDayMonthYear) {
    for (std::string_view name :
         {"", "C", "POSIX", "C.UTF-8", "C.utf8", "ru_RU.UTF-8", "xx_NOWHERE.UTF-8"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ShortDateFormOfLocale(name), ShortDateForm{});
    }
}

// The two pictures are parsed once and read the current form each time they format or deformat;
// when a scope ends, the previous form comes back.
TEST(ShortDateForm, DatePicturesFollowTheCurrentForm) {
    using Order = ShortDateForm::Order;
    const Picture d17 = MustParse("d17");
    const Picture s7 = MustParse("s7");
    {
        ScopedShortDateForm american({Order::MonthDayYear, '/'});
        EXPECT_EQ(d17.Format(std::int64_t{k31Dec2026}), "12/31/2026");
        // s7 cuts the ten-character date to its first seven characters.
        EXPECT_EQ(s7.Format(Date::FromDayNumber(k31Dec2026)), "12/31/2");
        const PictureResult typed = d17.Deformat("12/31/2026", ValueType::Long);
        ASSERT_TRUE(typed.ok());
        EXPECT_EQ(std::get<std::int64_t>(*typed.value), k31Dec2026);
        // In month/day/year order, 31 is read as the month, so the text is refused.
        EXPECT_FALSE(d17.Deformat("31/12/2026", ValueType::Long).ok());
        {
            ScopedShortDateForm iso({Order::YearMonthDay, '-'});
            EXPECT_EQ(d17.Format(std::int64_t{k31Dec2026}), "2026-12-31");
        }
        // The inner ISO form has ended with its scope, and the American form is current again.
        EXPECT_EQ(CurrentShortDateForm(), (ShortDateForm{Order::MonthDayYear, '/'}));
    }
    ScopedShortDateForm russian({Order::DayMonthYear, '.'});
    EXPECT_EQ(d17.Format(std::int64_t{k31Dec2026}), "31.12.2026");
}

}  // namespace
}  // namespace runtime
