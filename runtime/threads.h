// Runtime threads: starting them, their start and end hooks, and the end of the process.
//
// A runtime thread is a std::thread of its own with a runtime number (runtime/thread_number.h).
// Runtime thread 1 runs the program's code (`StartProgramThread`); it is not the process's main
// OS thread, which stays free for the UI loop. Every other runtime thread is started by
// `StartThread` and does not begin at once: it begins when its starter next waits for an event
// (`ReleaseStartedThreads`, which the event wait of runtime/events.h calls), or when its starter
// ends. A thread started from a thread that has no runtime number (a UI or test thread, which
// never waits for runtime events) begins at once.
//
// Per-thread data: every runtime thread is a fresh OS thread, never a pooled one, so a variable
// declared `thread_local` with a zero initialiser starts zeroed on every runtime thread, also when
// the thread reuses the number of one that has ended. Modules that must build or free such data
// register start and end hooks; start hooks run on the new thread before its procedure (in the
// order registered), end hooks after it (in reverse order). Threads without a runtime number run
// no hooks.
//
// Not an event queue and not a window: those are runtime/events.h. Not a thread pool.
// Every function here may be called from any thread unless its comment says otherwise.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace runtime {

using ThreadProcedure = std::function<void()>;
using ThreadHook = std::function<void()>;

// Called over and over on a thread that waits for other threads to end, at least every
// kPumpInterval, so that a UI loop running on that thread keeps answering. It must return
// promptly and must not wait for runtime threads itself.
using WaitPump = std::function<void()>;
inline constexpr std::chrono::milliseconds kPumpInterval{10};

// --- Starting threads

// Starts `procedure` on a new runtime thread and answers its number (the lowest free from 2).
// The thread begins when the calling thread next waits for an event, or at once when the calling
// thread has no runtime number. `stackSize` is the stack the caller asked for, in bytes; it is
// recorded only: real threads run on the system's default stack (several MiB, far above the
// tens of kilobytes programs ask for, which could not hold the database and UI libraries' calls).
// Answers 0 and runs nothing while the process is ending (`WaitForOtherThreads`). With the SYSTEM
// property Threading set to "0" it runs `procedure` in place and answers the caller's number.
// `procedure` must not throw.
[[nodiscard]] int StartThread(ThreadProcedure procedure, std::size_t stackSize);

// Test seam: while it lives StartThread refuses every start (answers 0), as it does while the
// process ends.
class ScopedThreadStartRefusal {
  public:
    ScopedThreadStartRefusal();
    ~ScopedThreadStartRefusal();
    ScopedThreadStartRefusal(const ScopedThreadStartRefusal&) = delete;
    ScopedThreadStartRefusal& operator=(const ScopedThreadStartRefusal&) = delete;
};

// Makes sure the runtime knows the calling thread: a thread without a runtime number (one a
// library started) gets the lowest free number from 2 until it ends; nothing for a thread that
// has one. Runs no start or end hooks.
void AttachForeignThread();

// Lets every thread that the calling thread started, and that has not begun, begin now.
// The event wait calls this; an event loop of another kind must call it before it blocks.
void ReleaseStartedThreads();

// The stack size asked for when thread `number` was started; 0 when there is no such thread
// (and for the program thread, which asks for none).
[[nodiscard]] std::size_t RequestedStackSize(int number);

// --- Start and end hooks

// Registers hooks to run at the start and at the end of every runtime thread (thread 1
// included); either may be empty. Answers an id for UnregisterThreadHooks. Threads already
// running keep the hooks they started with and run the end hooks registered at their end.
int RegisterThreadHooks(ThreadHook start, ThreadHook end);
void UnregisterThreadHooks(int id);

// --- The program thread and the end of the process

// Starts runtime thread 1 running `programMain`. When `programMain` returns, that thread does
// what the end of the process asks of it: `WaitForOtherThreads`, then its end hooks, then it ends.
// Answers false (and runs nothing) when runtime thread 1 exists already.
[[nodiscard]] bool StartProgramThread(ThreadProcedure programMain);

// Drops every thread still waiting to begin (it never runs and its number is free again), then
// waits until every runtime thread other than the calling one has ended, calling `pump` while it
// waits. Threads started meanwhile are refused (StartThread answers 0). Afterwards threads can be
// started again. A thread that never ends makes this wait for ever: ending them (posting
// EVENT:CloseDown, closing windows) is the program's business.
void WaitForOtherThreads(const WaitPump& pump = {});

// Waits until runtime thread `number` has ended (at once when there is none), calling `pump`
// while it waits. The process's main thread waits so for thread 1 while running the UI.
// A thread that has not begun has not ended: a starter that waits here for its own thread
// before it has waited for an event waits for ever. Must not be called for the calling
// thread's own number.
void WaitForThreadEnd(int number, const WaitPump& pump = {});

}  // namespace runtime
