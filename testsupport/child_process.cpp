/*
 * Runs a child through posix_spawnp with pipes as its standard input and output, and talks to it
 * in lines: Say writes one, ReadLine collects output in buffered_ until a newline or a deadline,
 * and Ask does both. pid_ becomes 0 once the child has been waited for, which Signal and the
 * destructor check; WaitForEnd closes input_ before it waits.
 */
#include "testsupport/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

// The pointers point into `words`, which must outlive them unchanged; the list ends with the null
// entry that spawning expects.
std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const ChildCommand& start) {
    // A child that ended unexpectedly is a test's failure to report, not a signal ending the
    // whole test program when the next command is written to it.
    static const bool ignoresBrokenPipes = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    EXPECT_TRUE(ignoresBrokenPipes);
    int in[2], out[2];
    // O_CLOEXEC keeps the test's pipe ends out of the child; the dup2 actions give the child its
    // own two ends as standard input and output, without the flag.
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (!start.workingFolder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, start.workingFolder.c_str());
    }
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
    environment.insert(environment.end(), start.environment.begin(), start.environment.end());
    std::vector<std::string> command = start.command;
    std::vector<char*> arguments = Pointers(command);
    std::vector<char*> variables = Pointers(environment);
    EXPECT_EQ(
        posix_spawnp(&pid_, arguments[0], &actions, nullptr, arguments.data(), variables.data()),
        0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The test keeps only these two ends, having closed the child's, so output_ reads end of file
    // once the child exits, and writes to input_ fail with EPIPE rather than block.
    input_ = in[1];
    output_ = out[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        Say("quit");
        (void)WaitForEnd();
    }
    ::close(output_);
}

std::string ChildProcess::Ask(const std::string& command, std::chrono::milliseconds patience) {
    Say(command);
    return ReadLine(patience);
}

void ChildProcess::Say(const std::string& command) {
    if (input_ < 0) return;
    const std::string line = command + "\n";
    const ssize_t written = ::write(input_, line.data(), line.size());
    if (written == static_cast<ssize_t>(line.size())) return;
    const int error = errno;
    siginfo_t end{};
    // errno is saved first because HasEnded's calls may change it.
    const bool ended = written < 0 && error == EPIPE && HasEnded(end);
    ADD_FAILURE() << "\"" << command << "\" was not taken: "
                  << (!ended ? std::string(std::strerror(error))
                      : end.si_code == CLD_EXITED
                          ? "the child exited with " + std::to_string(end.si_status)
                          : "the child ended by signal " + std::to_string(end.si_status));
}

bool ChildProcess::HasEnded(siginfo_t& end) const {
    // Its pipes close a moment before it can be waited for. Looked at, not waited for:
    // WaitForEnd still answers how the child ended.
    for (int tries = 0; tries < 100; ++tries) {
        end = {};
        // WNOWAIT leaves the child waitable, and si_pid stays 0 while it still runs, so 100 looks
        // 10 ms apart give it about a second to become waitable.
        if (::waitid(P_PID, static_cast<id_t>(pid_), &end, WEXITED | WNOHANG | WNOWAIT) != 0) {
            return false;
        }
        if (end.si_pid == pid_) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string ChildProcess::ReadLine(std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const std::size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd ready{output_, POLLIN, 0};
        // Gives up on a passed deadline, a timeout or a poll error and answers an empty line; any
        // partial text stays in buffered_ for the next call.
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
        char chunk[4096];
        const ssize_t got = ::read(output_, chunk, sizeof chunk);
        // End of file, when the child has closed its output, or a read error also ends the wait
        // with an empty line.
        if (got <= 0) break;
        buffered_.append(chunk, static_cast<std::size_t>(got));
    }
    return {};
}

void ChildProcess::Signal(int signal) const {
    // Pid 0 (a child already waited for) would signal the test's own process group.
    ASSERT_GT(pid_, 0) << "the child has ended";
    EXPECT_EQ(::kill(pid_, signal), 0);
}

void ChildProcess::Kill() {
    Signal(SIGKILL);
    (void)WaitForEnd();
}

int ChildProcess::WaitForEnd() {
    // Closing input_ first lets a child that reads until end of input stop before waitpid blocks.
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = 0;
    return status;
}

std::optional<int> ChildProcess::WaitForEnd(std::chrono::milliseconds patience) {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
        int status = 0;
        if (pid_ <= 0) return status;
        // Polls every 10 ms with WNOHANG until the deadline; nullopt means the child still runs,
        // and pid_ is kept so a later wait can still collect it.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = 0;
            return status;
        }
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace testsupport
