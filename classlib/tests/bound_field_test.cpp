// Fields bound through pictures: what they show, what they take, and that refused input never
// reaches the variable (the user sees the picture's reason instead).
#include "classlib/bound_field.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/date_value.h"
#include "runtime/message_box.h"

namespace classlib {
namespace {

TEST(BoundField, ShowsAndTakesEachKindOfValue) {
    // The short date form is set for the test's scope, so the date texts below do not depend on
    // settings outside the test.
    runtime::ScopedShortDateForm form({});
    std::int16_t code = 42;
    char text[10];
    // The buffer has no terminating zero; filling it with blanks first lets the whole 10 bytes be
    // compared.
    std::memset(text, ' ', sizeof text);
    runtime::Date date;
    std::int32_t day = 0;
    // Each field takes the variable's address, its kind, its size in bytes and its picture. The
    // Short field gets 2 bytes to match std::int16_t.
    BoundField codeField(&code, BoundField::Type::Short, 2, "n_7");
    BoundField textField(text, BoundField::Type::Text, sizeof text, "s5");
    BoundField dateField(&date, BoundField::Type::Date, 4, "d17");
    BoundField dayField(&day, BoundField::Type::DayNumber, 4, "d17");

    // Under "n_7" the number is right-aligned in seven characters: five blanks, then "42".
    EXPECT_EQ(codeField.Read(), "     42");
    // Leading blanks in typed input are accepted, so "  7" stores 7.
    codeField.Write("  7");
    EXPECT_EQ(code, 7);
    textField.Write("abcdefgh");  // the picture takes five characters; the field is padded
    // Only five characters pass the picture, and the rest of the 10-byte field is blanks: "abcde"
    // plus five blanks.
    EXPECT_EQ(std::string(text, sizeof text), "abcde     ");
    dateField.Write("01.02.2020");
    EXPECT_EQ(date.ToDayNumber(), runtime::DayNumberOf({1, 2, 2020}));
    EXPECT_EQ(dateField.Read(), "01.02.2020");
    // The DayNumber kind stores the day count in a plain std::int32_t instead of a runtime::Date.
    dayField.Write("02.02.2020");
    EXPECT_EQ(day, runtime::DayNumberOf({2, 2, 2020}));
    // Empty input stores 0 in a day-number field.
    dayField.Write("");
    EXPECT_EQ(day, 0);
}

TEST(BoundField, RefusedInputLeavesTheVariableAndTellsTheUserWhy) {
    runtime::ScopedShortDateForm form({});
    std::int16_t code = 42;
    runtime::Date date = runtime::Date::FromDayNumber(1000);
    BoundField codeField(&code, BoundField::Type::Short, 2, "n_7");
    BoundField dateField(&date, BoundField::Type::Date, 4, "d17");
    struct Case {
        BoundField* field;
        const char* typed;
    };
    // The inputs are refused for these reasons: a letter; 40000, which is above the std::int16_t
    // maximum of 32767; eight digits, too many for the seven-character picture; 31 February, which
    // does not exist; and an incomplete date.
    const Case cases[] = {{&codeField, "12a"},
                          {&codeField, "40000"},
                          {&codeField, "12345678"},
                          {&dateField, "31.02.2026"},
                          {&dateField, "1.2"}};
    // One Ok answer is queued per case. Each case calls both Accepts and Write, so one box per
    // case means only one of the two calls shows the reason.
    runtime::ScopedMessageBoxScript boxes(
        std::vector<runtime::MessageButton>(std::size(cases), runtime::MessageButton::Ok));
    for (const Case& bad : cases) {
        SCOPED_TRACE(bad.typed);
        EXPECT_FALSE(bad.field->Accepts(bad.typed));
        EXPECT_FALSE(bad.field->Write(bad.typed));
    }
    EXPECT_EQ(code, 42);
    EXPECT_EQ(date.ToDayNumber(), 1000);
    ASSERT_EQ(boxes.Shown().size(), std::size(cases));
    for (const auto& shown : boxes.Shown()) EXPECT_FALSE(shown.request.text.empty());
    // -32768 is the smallest std::int16_t and must still be accepted. Empty date input is accepted
    // too.
    EXPECT_TRUE(codeField.Accepts("-32768"));
    EXPECT_TRUE(dateField.Accepts(""));
}

}  // namespace
}  // namespace classlib
