// NetCriticalSection: the networking library's one process-wide lock, re-entrant for its owner.
//
// Every core entry point, the callback window's procedure and timer, start-up and shut-down take
// it; because it is re-entrant an entry point may call another while holding it. It keeps its
// owner and depth so that the window loader can give up exactly its own hold while it waits for
// the callback thread, and take it back afterwards (GiveUpOwnHold / RetakeHold).
// Not a general-purpose mutex: there is one, from NetGetCriticalSection, and it is never
// destroyed. Any thread may call any operation; Release by a thread that does not hold the lock
// does nothing (it can never free another thread's hold).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

namespace net {

class NetCriticalSection {
  public:
    NetCriticalSection() = default;
    NetCriticalSection(const NetCriticalSection&) = delete;
    NetCriticalSection& operator=(const NetCriticalSection&) = delete;

    // Initialises the lock when that has not happened yet.
    void Init();
    // Takes the lock (initialising it first when needed); blocks while another thread holds it.
    // A thread that has waited 2 ms takes it before a yielding thread (YieldOnThisThread) that
    // asks later.
    void Wait();
    // Gives up one level of the caller's hold; nothing when the lock was never initialised or
    // the caller does not hold it.
    void Release();
    // Does nothing: the lock lives as long as the process.
    void Kill(std::string_view reason);

    [[nodiscard]] bool Initialized() const;
    [[nodiscard]] bool HeldByCaller() const;
    // From now on the calling thread lets threads that have waited 2 ms have the lock first: for
    // the callback thread, whose runs of short holds would otherwise keep owners out.
    static void YieldOnThisThread();
    // Levels of the caller's hold; 0 when the caller does not hold the lock.
    [[nodiscard]] int CallerDepth() const;
    // Gives up every level of the caller's hold and answers how many there were (0: none).
    [[nodiscard]] int GiveUpOwnHold();
    // Takes the lock back to the depth that GiveUpOwnHold answered.
    void RetakeHold(int depth);

  private:
    // Takes the lock at `depth` for a caller that does not hold it, once it is free and, for a
    // yielding caller, no other waiter's patience has run out first.
    void TakeWhenFree(std::unique_lock<std::mutex>& guard, int depth);
    // Ends the holder's hold.
    void EndHold();

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::thread::id owner_;
    int depth_ = 0;
    std::thread::id first_;  // a waiter that has waited long enough: yielding threads let it first
    bool initialized_ = false;
};

// The process's lock, made and initialised on first use; the same object afterwards.
[[nodiscard]] NetCriticalSection& NetGetCriticalSection();

// Holds the library lock for a scope.
class NetLockGuard {
  public:
    NetLockGuard() : lock_(NetGetCriticalSection()) { lock_.Wait(); }
    ~NetLockGuard() { lock_.Release(); }
    NetLockGuard(const NetLockGuard&) = delete;
    NetLockGuard& operator=(const NetLockGuard&) = delete;

  private:
    NetCriticalSection& lock_;
};

}  // namespace net
