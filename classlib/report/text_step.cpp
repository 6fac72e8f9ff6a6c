// TextStep: the share of the sort order before a value.
#include "classlib/report/text_step.h"

#include "runtime/data/collation.h"

namespace classlib {

void TextStep::Initialise(int controls, int lookupMode) {
    controls_ = controls;
    lookupMode_ = lookupMode;
}

int TextStep::Percent(std::string_view value) const {
    const std::string key = runtime::data::NoCaseSortKey(value);
    if (key.empty()) return 0;
    const int high = static_cast<unsigned char>(key[0]);
    const int low = key.size() > 1 ? static_cast<unsigned char>(key[1]) : 0;
    return (high * 256 + low) * 100 / 65536;
}

}  // namespace classlib
