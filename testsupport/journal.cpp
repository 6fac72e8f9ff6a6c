// Test support: the thread-safe journal of lines (see journal.h).
#include "testsupport/journal.h"

#include <algorithm>
#include <utility>

namespace testsupport {

void Journal::Add(std::string line) {
    std::lock_guard guard(lock_);
    lines_.push_back(std::move(line));
}

std::vector<std::string> Journal::Lines() const {
    std::lock_guard guard(lock_);
    return lines_;
}

std::size_t Journal::Count(const std::string& line) const {
    std::lock_guard guard(lock_);
    return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), line));
}

}  // namespace testsupport
