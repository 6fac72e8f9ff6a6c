// Steps (the scroll thumb in proportion to the key value) and locators (what typed keys find).
#include "classlib/browse_steps.h"

#include <gtest/gtest.h>

#include "runtime/opened_window.h"

namespace classlib {
namespace {

using runtime::data::KeyValue;

// The thumb is (key - 100) * 100 / (300 - 100), so 200 gives 50. Keys outside the limits are
// clamped: 50 gives 0 and 999 gives 100. An empty key or a text key gives 0.
TEST(NumericStep, ThumbFollowsTheCodeBetweenTheFirstAndLast) {
    NumericStep step;
    step.SetLimits(std::int64_t{100}, std::int64_t{300});
    struct Case {
        KeyValue key;
        int thumb;
    };
    const Case cases[] = {{std::int64_t{100}, 0},   {std::int64_t{200}, 50},
                          {std::int64_t{300}, 100}, {std::int64_t{50}, 0},
                          {std::int64_t{999}, 100}, {KeyValue{}, 0},
                          {std::string("x"), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thumb);
        EXPECT_EQ(step.Thumb(c.key), c.thumb);
    }
}

TEST(NumericStep, OneRecordOrNoLimitsGivesTheTop) {
    // Before SetLimits is called there is no range, so any key gives the top position.
    NumericStep step;
    EXPECT_EQ(step.Thumb(std::int64_t{5}), 0);
    // Equal limits leave a range of zero; the thumb stays at 0 rather than being computed over it.
    step.SetLimits(std::int64_t{7}, std::int64_t{7});
    EXPECT_EQ(step.Thumb(std::int64_t{7}), 0);
}

TEST(TextStep, ThumbFollowsTheSortKeyInOrder) {
    TextStep step;
    step.Initialise(1, 3);
    step.SetLimits(std::string("A"), std::string("Z"));
    const int a = step.Thumb(std::string("A"));
    const int m = step.Thumb(std::string("M"));
    const int z = step.Thumb(std::string("Z"));
    EXPECT_EQ(a, 0);
    EXPECT_EQ(z, 100);
    // "M" is only required to fall between 30 and 70, so the test checks that the order holds but
    // not the exact position.
    EXPECT_GT(m, 30);
    EXPECT_LT(m, 70);
    // A numeric key on a text step gives the top position.
    EXPECT_EQ(step.Thumb(std::int64_t{4}), 0);
}

TEST(StepLocator, EachCharacterAloneAndNothingForMovementKeys) {
    StepLocator locator;
    EXPECT_EQ(locator.TakeKey('k'), "k");
    // A byte above 0x7F is returned as that single character, not dropped.
    EXPECT_EQ(locator.TakeKey(0xEA), std::string(1, '\xEA'));
    EXPECT_EQ(locator.TakeKey(runtime::key::kDown), std::nullopt);
    // Movement keys and the blank give std::nullopt, meaning "nothing to locate".
    EXPECT_EQ(locator.TakeKey(' '), std::nullopt);
}

TEST(EntryLocator, CollectsUntilResetAndBackspaceTakesOneBack) {
    EntryLocator locator;
    EXPECT_EQ(locator.TakeKey('1'), "1");
    EXPECT_EQ(locator.TakeKey('2'), "12");
    // Backspace removes the last collected character and returns what is left, even when that is
    // empty.
    EXPECT_EQ(locator.TakeKey(runtime::key::kBackspace), "1");
    EXPECT_EQ(locator.TakeKey(runtime::key::kBackspace), "");
    // Backspace on an already empty entry gives std::nullopt, not "".
    EXPECT_EQ(locator.TakeKey(runtime::key::kBackspace), std::nullopt);
    EXPECT_EQ(locator.TakeKey('7'), "7");
    // Reset drops the collected "7", so "8" starts a new entry.
    locator.Reset();
    EXPECT_EQ(locator.TakeKey('8'), "8");
    EXPECT_EQ(locator.TakeKey(runtime::key::kPageDown), std::nullopt);
}

}  // namespace
}  // namespace classlib
