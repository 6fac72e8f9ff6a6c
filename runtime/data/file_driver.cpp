// Key values shared by the drivers.
#include "runtime/data/file_driver.h"

#include "runtime/data/collation.h"

namespace runtime::data {

KeyValue TextKey(const KeySpec& key, std::string_view text) {
    std::string value;
    if (key.noCase) {
        value = NoCaseSortKey(text);
    } else {
        while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
        value.assign(text);
    }
    if (value.empty() && key.optional) return std::monostate{};
    return value;
}

}  // namespace runtime::data
