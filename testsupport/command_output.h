// Test support: what a shell command writes on its standard output, for tests that check our
// files with the machine's own tools (pdftotext, pdfinfo, a program of ours). Not for the program
// itself. Any thread.
#pragma once

#include <string>

namespace testsupport {

// Runs `command` through the shell and answers its standard output; "" when it cannot be run.
[[nodiscard]] std::string CommandOutput(const std::string& command);

}  // namespace testsupport
