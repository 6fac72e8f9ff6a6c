// Test support: a program run as a child process of the test and driven line by line through its
// standard input and output (one command line in, one reply line out). Not for the program
// itself. Each object belongs to the test thread that made it.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// How to start a child: its command (the first word found on the PATH), the variables added to
// the test's environment ("NAME=value") and its working folder (the test's own when empty).
struct ChildCommand {
    std::vector<std::string> command;
    std::vector<std::string> environment;
    std::filesystem::path workingFolder;
};

class ChildProcess {
  public:
    static constexpr std::chrono::seconds kReplyPatience{10};

    explicit ChildProcess(const ChildCommand& start);
    // Says "quit", closes the child's input and waits for its end.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Sends one command line and answers its reply line ("" when none comes in `patience`).
    std::string Ask(const std::string& command,
                    std::chrono::milliseconds patience = kReplyPatience);
    void Say(const std::string& command);
    // The next line the child writes; "" when none comes in `patience` or it has ended.
    std::string ReadLine(std::chrono::milliseconds patience = kReplyPatience);
    // Sends `signal` to the child, which must not have ended.
    void Signal(int signal) const;
    // Kills the child with SIGKILL and waits for its end.
    void Kill();
    // Closes the child's input and waits for its end; answers its wait status.
    int WaitForEnd();
    // The same, waiting at most `patience`: nothing when the child still runs then.
    std::optional<int> WaitForEnd(std::chrono::milliseconds patience);
    [[nodiscard]] pid_t Pid() const { return pid_; }

  private:
    // Whether the child has ended (within a second), and how, in `end`.
    bool HasEnded(siginfo_t& end) const;

    pid_t pid_ = 0;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;  // read past the last line answered
};

}  // namespace testsupport
