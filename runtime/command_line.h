// The program's command line as the runtime hands it to programs.
//
// COMMAND("/netall") answers the switch text when that switch stands on the command line
// (compared without case) and an empty text otherwise. The command line is set once by main()
// before any runtime thread starts; tests replace it with ScopedCommandLine.
// Thread-safe for reading; setting it while other threads read is the caller's fault.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace runtime {

void SetCommandLine(std::vector<std::string> arguments);
[[nodiscard]] std::vector<std::string> CommandLineArguments();

// The argument that matches `switchText` (e.g. "/netall"), or "" when there is none.
[[nodiscard]] std::string COMMAND(std::string_view switchText);

class ScopedCommandLine {
  public:
    explicit ScopedCommandLine(std::vector<std::string> arguments);
    ~ScopedCommandLine();
    ScopedCommandLine(const ScopedCommandLine&) = delete;
    ScopedCommandLine& operator=(const ScopedCommandLine&) = delete;

  private:
    std::vector<std::string> previous_;
};

}  // namespace runtime
