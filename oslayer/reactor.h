// The reactor: one per thread that owns message windows. It waits for readiness of the file
// descriptors registered with it and for wake-ups from other threads, and calls each ready
// descriptor's handler on its own thread.
//
// What it is: a table of registrations indexed by fd, one handler type, one loop (RunOnce/Run)
// in reactor.cpp and one backend file (reactor_epoll.cpp: epoll plus an eventfd for Wake).
// What it is not: it knows nothing of WinSock events or windows; asynchronous select
// (winsock.h) and message windows (message_window.h) build on it.
//
// Promises:
// - Level-triggered: a descriptor that stays ready is reported again at the next RunOnce; its
//   owner narrows the interest (or unregisters) to stop that. An interest of 0 takes the fd out
//   of the kernel's set, so a descriptor nobody wants to hear about costs nothing.
// - A handler may unregister itself or any other descriptor, also one reported ready in the same
//   pass: the loop re-reads the table before each call and skips registrations that are gone or
//   were replaced since the wait.
// Threads: Register, SetInterest, Unregister and Wake may be called from any thread; RunOnce and
// Run only on the reactor's own thread. Handlers run on that thread with no lock of the reactor
// held.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace oslayer {

// Interest and readiness bits.
inline constexpr std::uint32_t kReactorReadable = 1;    // data, a connection or end of stream
inline constexpr std::uint32_t kReactorWritable = 2;    // room to send, or a connect finished
inline constexpr std::uint32_t kReactorPeerClosed = 4;  // the peer shut its side (readiness only)
inline constexpr std::uint32_t kReactorError = 8;       // an error or hang-up is pending

class Reactor {
  public:
    // Called with the fd and its readiness bits.
    using Handler = std::function<void(int fd, std::uint32_t ready)>;

    Reactor();
    ~Reactor();
    Reactor(const Reactor&) = delete;
    Reactor& operator=(const Reactor&) = delete;

    // The calling thread's reactor, made on first use and destroyed when the thread ends.
    [[nodiscard]] static Reactor& OfThisThread();
    // The calling thread's reactor when it has one, else null.
    [[nodiscard]] static Reactor* CurrentOrNull();

    // Registers (or replaces the registration of) `fd`; `interest` may be 0.
    void Register(int fd, std::uint32_t interest, Handler handler);
    // Changes the interest of a registered fd; nothing when it is not registered.
    void SetInterest(int fd, std::uint32_t interest);
    // Forgets `fd`; readiness already collected for it is dropped. Call before closing the fd.
    void Unregister(int fd);

    // Waits up to `timeout` (none: for ever) for readiness or a wake-up and runs the handlers of
    // what is ready. Answers true when it was woken by Wake (the wake-up is consumed).
    bool RunOnce(std::optional<std::chrono::milliseconds> timeout);
    // Runs passes until Stop is called.
    void Run();
    // Ends Run after the current pass; any thread.
    void Stop();
    // Ends the current or next wait of RunOnce early; any thread.
    void Wake();
    // Runs `task` once on the reactor's thread, in the first pass after `delay`; any thread.
    void After(std::chrono::milliseconds delay, std::function<void()> task);

    struct Backend;

  private:
    struct Slot {
        std::shared_ptr<Handler> handler;  // null: not registered
        std::uint32_t interest = 0;
        std::uint32_t generation = 0;
        bool inKernelSet = false;
    };
    struct Fired {
        int fd = 0;
        std::uint32_t generation = 0;
        std::uint32_t ready = 0;
    };

    void ApplyInterest(int fd, Slot& slot);
    void Dispatch(const Fired& fired);

    std::unique_ptr<Backend> backend_;
    std::mutex lock_;
    std::vector<Slot> slots_;  // indexed by fd; guarded by lock_
    std::uint32_t nextGeneration_ = 1;
    bool stopped_ = false;
    std::vector<Fired> fired_;  // reused by RunOnce; the reactor's thread only
};

}  // namespace oslayer
