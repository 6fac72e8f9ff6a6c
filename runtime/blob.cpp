// The in-memory BLOB.
#include "runtime/blob.h"

#include <algorithm>

namespace runtime {

std::int64_t MemoryBlob::Size() const {
    return static_cast<std::int64_t>(bytes_.size());
}

void MemoryBlob::SetSize(std::int64_t size) {
    // A size below 0 clamps to 0; resize drops bytes past the new size or pads with zero bytes.
    bytes_.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)), '\0');
}

std::string MemoryBlob::Copy(std::int64_t first, std::int64_t last) const {
    first = std::max<std::int64_t>(first, 0);
    // Cutting `last` at the end makes Copy(2, 10) on 5 bytes answer bytes 2 to 4; on an empty BLOB
    // `last` becomes -1, so the next line answers empty.
    last = std::min(last, Size() - 1);
    if (first > last) return {};
    return bytes_.substr(static_cast<std::size_t>(first),
                         static_cast<std::size_t>(last - first + 1));
}

void MemoryBlob::Write(std::int64_t first, std::string_view bytes) {
    first = std::max<std::int64_t>(first, 0);
    const std::int64_t end = first + static_cast<std::int64_t>(bytes.size());
    // Growing first keeps the copy inside the string; any gap before `first` is zero-filled.
    if (end > Size()) SetSize(end);
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + first);
}

}  // namespace runtime
