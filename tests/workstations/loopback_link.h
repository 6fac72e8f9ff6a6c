// The bare loopback TCP link of the line driver: the yardstick the refresh service is measured
// against. One workstation listens and accepts one connection, another connects to it; lines of
// text go over it unchanged. Run it inside a network namespace of its own.
//
// Not thread-safe: one thread at a time (the driver hands its calls to its runtime worker).
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace workstations {

class LoopbackLink {
  public:
    LoopbackLink() = default;
    ~LoopbackLink();
    LoopbackLink(const LoopbackLink&) = delete;
    LoopbackLink& operator=(const LoopbackLink&) = delete;

    // Listens on a free loopback port and answers it; nothing when no socket could be made.
    std::optional<int> Listen();
    bool Connect(int port);
    // Writes `text` and a line end on the connection made by Connect.
    bool Send(const std::string& text);
    // The next line that arrives on the connection accepted from the listener (accepting it
    // first when there is none yet); nothing when none comes before `until`.
    std::optional<std::string> Receive(std::chrono::steady_clock::time_point until);

  private:
    bool Accept(std::chrono::steady_clock::time_point until);

    int listener_ = -1;
    int sender_ = -1;
    int receiver_ = -1;
    std::string received_;  // read past the last line answered
};

}  // namespace workstations
