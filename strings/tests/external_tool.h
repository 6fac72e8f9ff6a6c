// Test helper: runs a reference tool (python3, gzip, openssl) through the shell with bytes on its
// standard input, and gives back its standard output and exit status. Tests that need a tool
// skip with a clear message when it is not installed.
// Tests only; one thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace strings::testing {

struct ToolRun {
    int exitStatus = -1;
    std::string output;
};

// True when the shell finds `program` on the PATH.
[[nodiscard]] bool ToolInstalled(std::string_view program);

// Runs `command` (a shell command line) with `input` as its standard input; nothing when the
// command could not be started.
[[nodiscard]] std::optional<ToolRun> RunTool(const std::string& command, std::string_view input);

// A file name in a fresh directory of its own, removed with the directory at the end.
class ScratchFile {
  public:
    explicit ScratchFile(std::string_view name);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] const std::string& directory() const { return directory_; }
    void Write(std::string_view bytes) const;
    [[nodiscard]] std::string Read() const;

  private:
    std::string directory_;
    std::string path_;
};

}  // namespace strings::testing
