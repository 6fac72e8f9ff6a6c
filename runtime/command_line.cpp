/*
 * Keeps one process-wide argument list behind a single mutex. SetCommandLine replaces the list,
 * CommandLineArguments returns a copy, and COMMAND scans it for a whole argument that matches the
 * switch without regard to case. ScopedCommandLine saves a copy of the current list when it is
 * built and puts that copy back when it is destroyed.
 */
#include "runtime/command_line.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace runtime {
namespace {

std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

std::vector<std::string>& Arguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

// Sizes are compared first; bytes go through unsigned char so that tolower never sees a negative
// value.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

void SetCommandLine(std::vector<std::string> arguments) {
    std::lock_guard guard(Lock());
    Arguments() = std::move(arguments);
}

std::vector<std::string> CommandLineArguments() {
    std::lock_guard guard(Lock());
    return Arguments();
}

std::string COMMAND(std::string_view switchText) {
    std::lock_guard guard(Lock());
    for (const std::string& argument : Arguments()) {
        // Returns the argument as it is spelled on the command line, taking the first match;
        // "/netall:x" does not match "/netall".
        if (EqualsNoCase(argument, switchText)) return argument;
    }
    return {};
}

ScopedCommandLine::ScopedCommandLine(std::vector<std::string> arguments)
    : previous_(CommandLineArguments()) {
    SetCommandLine(std::move(arguments));
}

ScopedCommandLine::~ScopedCommandLine() {
    SetCommandLine(std::move(previous_));
}

}  // namespace runtime
