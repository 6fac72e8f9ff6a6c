// Threads in the shape of the Windows kernel calls: CreateThread, ExitThread, and a wait that
// also closes the handle.
//
// Not the runtime's threads (runtime/ numbers and queues its own); these are plain OS threads for
// code written against the kernel interface, such as the leak checker's thread hooks.
// Thread-safe; a handle is waited for exactly once.
#pragma once

#include <cstddef>

namespace oslayer {

struct ThreadObject;
using ThreadHandle = ThreadObject*;
using ThreadStartRoutine = unsigned long (*)(void* parameter);

// Starts `start(parameter)` on a new thread with at least `stackSize` bytes of stack (0: the
// default); answers null on failure. `threadId` (optional) receives a number for the thread.
ThreadHandle CreateThread(std::size_t stackSize, ThreadStartRoutine start, void* parameter,
                          unsigned long* threadId);
// Ends the calling thread (one made by CreateThread) with `exitCode`, unwinding its stack.
[[noreturn]] void ExitThread(unsigned long exitCode);
// Waits until the thread has ended, frees the handle and answers its exit code.
unsigned long WaitForThreadAndClose(ThreadHandle thread);

}  // namespace oslayer
