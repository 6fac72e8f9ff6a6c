// Test helper: reference tools and scratch files (see external_tool.h).
#include "external_tool.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace strings::testing {

bool ToolInstalled(std::string_view program) {
    // command -v exits 0 only when the shell resolves the name; its output is discarded so that
    // only the exit status counts.
    const std::string command = "command -v " + std::string(program) + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::optional<ToolRun> RunTool(const std::string& command, std::string_view input) {
    // The input goes through a file and a redirect because popen in "r" mode gives only the tool's
    // output, with no way to write to its standard input.
    const ScratchFile in("input.bin");
    in.Write(input);
    // The path is put in single quotes so that blanks in the temporary directory do not split it.
    const std::string line = command + " < '" + in.path() + "'";
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe) return std::nullopt;
    ToolRun run;
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, got);
    const int status = ::pclose(pipe);
    // A tool killed by a signal has no exit code and reports -1.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

ScratchFile::ScratchFile(std::string_view name) {
    std::string pattern = (std::filesystem::temp_directory_path() / "plaitwork-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place and creates the directory; if it fails the whole test
    // binary aborts.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    directory_ = pattern;
    path_ = directory_ + "/" + std::string(name);
}

ScratchFile::~ScratchFile() {
    std::error_code ignored;
    // The error_code form is used so that a failed removal cannot throw out of the destructor.
    std::filesystem::remove_all(directory_, ignored);
}

void ScratchFile::Write(std::string_view bytes) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ScratchFile::Read() const {
    std::ifstream in(path_, std::ios::binary);
    // Reads the whole file; a file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace strings::testing
