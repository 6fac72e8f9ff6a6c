// WordMatchScorer: its two options.
#include "classlib/word_match_scorer.h"

namespace classlib {

// Both options start off: case counts and partial words match.
void WordMatchScorer::Initialise() {
    noCase_ = false;
    wholeWordsOnly_ = false;
}

void WordMatchScorer::SetOption(WordMatchOption option, bool flag) {
    // Sets only the named option; the other keeps its value.
    switch (option) {
        case WordMatchOption::NoCase:
            noCase_ = flag;
            break;
        case WordMatchOption::WholeWordsOnly:
            wholeWordsOnly_ = flag;
            break;
    }
}

bool WordMatchScorer::Option(WordMatchOption option) const {
    switch (option) {
        case WordMatchOption::NoCase:
            return noCase_;
        case WordMatchOption::WholeWordsOnly:
            return wholeWordsOnly_;
    }
    // Reached only for a value that is neither named option, and answers false.
    return false;
}

}  // namespace classlib
