// Test helper: collects the debugger output lines written while it exists.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "oslayer/debug_output.h"

namespace leakcheck {

class CapturedDebugOutput {
  public:
    CapturedDebugOutput()
        : sink_([this](std::string_view line) {
              std::lock_guard guard(lock_);
              lines_.emplace_back(line);
          }) {}

    std::vector<std::string> Lines() {
        std::lock_guard guard(lock_);
        return lines_;
    }

    // The lines that contain `part`.
    std::vector<std::string> LinesWith(const std::string& part) {
        std::vector<std::string> found;
        for (const std::string& line : Lines())
            if (line.find(part) != std::string::npos) found.push_back(line);
        return found;
    }

  private:
    std::mutex lock_;
    std::vector<std::string> lines_;
    oslayer::ScopedDebugSink sink_;
};

}  // namespace leakcheck
