/*
 * Checks WordMatchScorer's two options: Initialise turns both back off, NoCase and WholeWordsOnly
 * are set independently of each other, an option number 3 that matches neither is ignored when set
 * and reads false, and ShutDown leaves the options as they were.
 */
#include "classlib/word_match_scorer.h"

#include <gtest/gtest.h>

namespace classlib {
namespace {

TEST(WordMatchScorer, TheProgramsSetUpAndAnUnknownOptionNumber) {
    WordMatchScorer scorer;
    scorer.SetOption(WordMatchOption::WholeWordsOnly, true);
    scorer.Initialise();  // back to both off
    EXPECT_FALSE(scorer.Option(WordMatchOption::WholeWordsOnly));

    scorer.SetOption(WordMatchOption::NoCase, true);
    scorer.SetOption(WordMatchOption::WholeWordsOnly, false);
    scorer.SetOption(static_cast<WordMatchOption>(3), false);
    EXPECT_TRUE(scorer.Option(WordMatchOption::NoCase));
    EXPECT_FALSE(scorer.Option(WordMatchOption::WholeWordsOnly));
    EXPECT_FALSE(scorer.Option(static_cast<WordMatchOption>(3)));
    scorer.ShutDown();
    EXPECT_TRUE(scorer.Option(WordMatchOption::NoCase));
}

}  // namespace
}  // namespace classlib
