// WordMatchScorer: the class library's word-match scorer as the program sets it up.
//
// The program builds one, switches on matching without case and off matching of whole words
// only, and shuts it down at the end; no procedure scores anything with it, so it holds its two
// options and nothing more. Not a search engine.
// Not thread-safe: the program sets it up and shuts it down on its main thread only.
#pragma once

namespace classlib {

enum class WordMatchOption : int {
    NoCase = 1,          // letters match without case
    WholeWordsOnly = 2,  // a word matches only a whole word
};

class WordMatchScorer {
  public:
    // Both options off.
    void Initialise();
    // Sets an option; a number that names no option is ignored.
    void SetOption(WordMatchOption option, bool flag);
    [[nodiscard]] bool Option(WordMatchOption option) const;
    // Does nothing: the scorer holds nothing to release.
    void ShutDown() {}

  private:
    bool noCase_ = false;
    bool wholeWordsOnly_ = false;
};

}  // namespace classlib
