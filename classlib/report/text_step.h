// TextStep: estimates how far a report has read a file in a text key's order from the value of
// the key's first field: the share of the key's order that lies before that value. Not exact
// (the records are not spread evenly over the alphabet), only a progress bar's guide.
// One report run, one thread.
#pragma once

#include <string_view>

namespace classlib {

class TextStep {
  public:
    // The controls flags and the lookup mode of the step (kept; the estimate does not change).
    void Initialise(int controls, int lookupMode);
    // 0 to 100 for a cp1251 value; case never matters.
    [[nodiscard]] int Percent(std::string_view value) const;
    void Kill() {}

  private:
    int controls_ = 0;
    int lookupMode_ = 0;
};

}  // namespace classlib
