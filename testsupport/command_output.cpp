/*
 * Collects all of a shell command's standard output through popen, reading 4096-byte chunks until
 * fread gives zero.
 */
#include "testsupport/command_output.h"

#include <array>
#include <cstdio>
#include <memory>

namespace testsupport {

std::string CommandOutput(const std::string& command) {
    std::string output;
    // Once popen succeeds, the pclose deleter closes the pipe and waits for the command when the
    // function returns.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return output;
    std::array<char, 4096> chunk;
    while (const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), pipe.get())) {
        output.append(chunk.data(), got);
    }
    return output;
}

}  // namespace testsupport
