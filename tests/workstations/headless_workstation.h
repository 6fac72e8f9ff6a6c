// One tessik_headless process driven through its line driver (line_driver.cpp): a workstation
// with the registry folder it was given. Shared by the workstation tests and the refresh
// benchmark; the including target defines TESSIK_HEADLESS_PROGRAM, the program's path.
#pragma once

#include <sys/wait.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/child_process.h"

namespace workstations {

using namespace std::chrono_literals;

inline constexpr const char* kDolMenuItem = "Список Должность";
inline constexpr const char* kFioMenuItem = "Список Фамилия Имя Отчество (Family, Name) и данные";
// BrowseDol's insert and change buttons, its form's OK, and the form's code and name entries.
inline constexpr int kInsert = 2;
inline constexpr int kChange = 3;
inline constexpr int kFormOk = 9;
inline constexpr int kCodeEntry = 4;
inline constexpr int kNameEntry = 6;
// A change must reach every workstation well within this (discovery answers within about a
// second; a refresh is one packet).
inline constexpr int kPatienceSeconds = 20;

class HeadlessWorkstation {
  public:
    // How to start one from the data folder `data` with the registry folder `registry` (made
    // when missing), for the program built as TESSIK_HEADLESS_PROGRAM.
    static testsupport::ChildCommand Command(const std::filesystem::path& data,
                                             const std::filesystem::path& registry) {
        std::filesystem::create_directories(registry);
        return {{TESSIK_HEADLESS_PROGRAM}, {"TESSIK_REGISTRY_DIR=" + registry.string()}, data};
    }

    explicit HeadlessWorkstation(const testsupport::ChildCommand& start) : process_(start) {
        ready_ = process_.ReadLine(30s) == "ready";
    }

    [[nodiscard]] bool Ready() const { return ready_; }
    std::string Ask(const std::string& command) { return process_.Ask(command, 60s); }
    // The lines of a multi-line reply, without its "end"; the error line alone when it failed.
    std::vector<std::string> AskLines(const std::string& command) {
        std::vector<std::string> lines;
        for (std::string line = Ask(command); line != "end"; line = process_.ReadLine()) {
            lines.push_back(line);
            if (line.empty() || line.rfind("error", 0) == 0) break;
        }
        return lines;
    }
    // Opens a list from the menu and answers its window id once it shows its first rows (""
    // when it did not open).
    std::string Open(const char* menuItem) {
        const std::string reply = Ask(std::string("open ") + menuItem);
        if (reply.rfind("window ", 0) != 0) return "";
        const std::string list = reply.substr(7);
        return FilledAtLeast(list, 1) ? list : "";
    }
    bool FilledAtLeast(const std::string& list, int count) {
        return Ask("filled " + list + " " + std::to_string(count) + " " +
                   std::to_string(kPatienceSeconds))
                   .rfind("fills ", 0) == 0;
    }
    // Saves a new position through the list's insert form.
    bool InsertPosition(const std::string& list, int code, const std::string& name) {
        return Ask("save " + list + " " + std::to_string(kInsert) + " " + std::to_string(kFormOk) +
                   " " + std::to_string(kCodeEntry) + "=" + std::to_string(code) + "\t" +
                   std::to_string(kNameEntry) + "=" + name)
                   .rfind("saved ", 0) == 0;
    }
    bool Shows(const std::string& list, const std::string& text) {
        return Ask("wait " + list + " 1 " + std::to_string(kPatienceSeconds) + " " + text) ==
               "found";
    }
    int Fills(const std::string& list) { return std::stoi(Ask("fills " + list).substr(6)); }
    // Changes the name of the list's chosen position through its change form.
    bool ChangeName(const std::string& list, const std::string& name) {
        return Ask("save " + list + " " + std::to_string(kChange) + " " + std::to_string(kFormOk) +
                   " " + std::to_string(kNameEntry) + "=" + name)
                   .rfind("saved ", 0) == 0;
    }
    // Closes a list with its close box and waits until it has closed.
    bool CloseList(const std::string& list) {
        return Ask("close " + list) == "ok" &&
               Ask("closed " + list + " " + std::to_string(kPatienceSeconds)) == "closed";
    }
    std::vector<std::string> Boxes() { return AskLines("boxes"); }
    std::string Name() { return Ask("name").substr(5); }
    // Waits until the refresh service lists `count` other workstations.
    bool ListsServers(std::size_t count) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < until) {
            if (AskLines("servers").size() == count) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // Quits and answers whether the process ended with status 0.
    bool Quit() {
        if (Ask("quit") != "bye") return false;
        const int status = process_.WaitForEnd();
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    testsupport::ChildProcess& Process() { return process_; }

  private:
    testsupport::ChildProcess process_;
    bool ready_ = false;
};

}  // namespace workstations
