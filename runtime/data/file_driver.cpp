// Key values shared by the drivers.
#include "runtime/data/file_driver.h"

#include <iterator>

#include "runtime/data/collation.h"

namespace runtime::data {

// A no-case key uses the collation's sort key of the whole text. Otherwise trailing blanks and
// NULs are dropped, so "AB  " and "AB\0" both give "AB". An empty value in an optional key gives
// none, which leaves the record out; a non-optional key keeps the empty string.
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

FileStatus FileDriver::ReadKeys(int order, const std::vector<KeyValue>& keys, bool firstOnly,
                                std::vector<StoredRecord>* out) {
    out->clear();
    std::vector<StoredRecord> found;
    for (const KeyValue& key : keys) {
        // Each key is read as an equality scope from the first record forward; a count of
        // size_t(-1) asks for every match.
        const FileStatus status = Read({order, key}, nullptr, false, Direction::Forward,
                                       firstOnly ? 1 : static_cast<std::size_t>(-1), &found);
        // A key without records is skipped. Any other failure returns at once and leaves the
        // records gathered so far in `out`.
        if (status == FileStatus::NotFound) continue;
        if (status != FileStatus::Ok) return status;
        std::move(found.begin(), found.end(), std::back_inserter(*out));
    }
    return FileStatus::Ok;
}

}  // namespace runtime::data
