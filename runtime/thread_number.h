// Runtime thread numbers: 1 for the thread that runs the program's code, then the lowest free
// number from 2. A number is free again once its thread has ended.
//
// This is only the numbering; starting threads and their event queues live in runtime/threads.h.
// A thread that the runtime did not start (the OS main thread running the UI, a test's own
// thread, a library's private thread) has number 0.
// Thread-safe.
#pragma once

namespace runtime {

inline constexpr int kMainThreadNumber = 1;

// The calling thread's runtime number, 0 when it has none.
[[nodiscard]] int CurrentThreadNumber();

// Takes the lowest free number from 2 (or 1 when `programThread` is true and 1 is free) and
// binds it to the calling thread; answers the number, or 0 when 1 was asked for and is taken.
[[nodiscard]] int AcquireThreadNumber(bool programThread = false);
// Takes the lowest free number from 2 (or 1 when `programThread` is true and 1 is free) without
// binding it (a starter names a thread it creates); answers 0 when 1 was asked for and is taken.
[[nodiscard]] int ReserveThreadNumber(bool programThread = false);
// Binds an already reserved number to the calling thread.
void BindThreadNumber(int number);
// Frees the number; when it is the calling thread's own, the thread's number becomes 0.
void ReleaseThreadNumber(int number);

// True while `number` belongs to a thread (reserved or bound).
[[nodiscard]] bool ThreadNumberInUse(int number);

}  // namespace runtime
