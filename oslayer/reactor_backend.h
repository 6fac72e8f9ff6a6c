// The kernel side of the reactor (oslayer/reactor.h), one implementation per platform file
// (reactor_epoll.cpp). Internal to the oslayer: only reactor.cpp includes this.
// Not thread-safe by itself except Wake; the reactor calls Watch and Forget under its lock and
// Wait on its own thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "oslayer/reactor.h"

namespace oslayer {

struct Reactor::Backend {
    Backend();
    ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // Puts `fd` in the kernel's set with `interest` (reactor bits), tagged with `generation`;
    // `present` says whether it is in the set already.
    void Watch(int fd, std::uint32_t interest, std::uint32_t generation, bool present);
    void Forget(int fd);
    // Waits (none: for ever) and reports each ready fd as (fd, generation, ready bits), and a
    // consumed wake-up as (-1, 0, 0). A signal ends the wait early with nothing to report.
    void Wait(std::optional<std::chrono::milliseconds> timeout,
              const std::function<void(int, std::uint32_t, std::uint32_t)>& report);
    void Wake();

    int pollFd = -1;
    int wakeFd = -1;
};

}  // namespace oslayer
