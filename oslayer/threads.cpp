// Kernel-style threads on pthreads.
#include "oslayer/threads.h"

#include <limits.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace oslayer {
namespace {

// Thread numbers come from this counter, starting at 1, and are not the OS's thread ids.
std::atomic<unsigned long> nextThreadId{1};

struct StartBlock {
    ThreadStartRoutine start;
    void* parameter;
};

void* RunThread(void* data) {
    // The block is copied and freed at once, because CreateThread hands its ownership to the new
    // thread once pthread_create succeeds.
    const StartBlock block = *static_cast<StartBlock*>(data);
    delete static_cast<StartBlock*>(data);
    // The unsigned long exit code travels through pthread's void* result as an integer;
    // WaitForThreadAndClose converts it back.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(block.start(block.parameter)));
}

}  // namespace

struct ThreadObject {
    pthread_t thread;
};

ThreadHandle CreateThread(std::size_t stackSize, ThreadStartRoutine start, void* parameter,
                          unsigned long* threadId) {
    if (!start) return nullptr;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (stackSize > 0)
        pthread_attr_setstacksize(&attributes, std::max<std::size_t>(stackSize, PTHREAD_STACK_MIN));
    auto* handle = new ThreadObject;
    auto* block = new StartBlock{start, parameter};
    const int failed = pthread_create(&handle->thread, &attributes, RunThread, block);
    pthread_attr_destroy(&attributes);
    // The thread never started, so both allocations are still owned here and are freed.
    if (failed) {
        delete block;
        delete handle;
        return nullptr;
    }
    // A number is taken only for a thread that started, and only when the caller asked for one.
    if (threadId) *threadId = nextThreadId++;
    return handle;
}

void ExitThread(unsigned long exitCode) {
    pthread_exit(reinterpret_cast<void*>(static_cast<std::uintptr_t>(exitCode)));
}

unsigned long WaitForThreadAndClose(ThreadHandle thread) {
    if (!thread) return 0;
    void* result = nullptr;
    pthread_join(thread->thread, &result);
    // The handle is freed right after the join, so it must not be waited for or used again.
    delete thread;
    return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(result));
}

}  // namespace oslayer
