// Test support: a journal of lines that the code under test writes, from any thread, and that
// the test reads afterwards (or while it runs). Not for the program itself. Thread-safe.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class Journal {
  public:
    void Add(std::string line);
    // The lines so far, oldest first.
    [[nodiscard]] std::vector<std::string> Lines() const;
    // How many of the lines so far are `line`.
    [[nodiscard]] std::size_t Count(const std::string& line) const;

  private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

}  // namespace testsupport
