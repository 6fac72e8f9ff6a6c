// Runtime threads: one record per runtime thread that has not been joined yet, kept in one
// registry under one mutex. A record moves Waiting -> Running -> Ended (or is dropped while
// Waiting); Ended records are joined and erased by the next start or wait, outside the mutex.
#include "runtime/threads.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/system_properties.h"
#include "runtime/thread_number.h"

namespace runtime {
namespace {

enum class ThreadState { Waiting, Running, Ended };

struct ThreadRecord {
    int number = 0;
    int starter = 0;
    std::size_t stackSize = 0;
    ThreadProcedure procedure;
    ThreadState state = ThreadState::Waiting;
    std::thread thread;
};

struct HookPair {
    int id = 0;
    ThreadHook start;
    ThreadHook end;
};

struct Registry {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::unique_ptr<ThreadRecord>> threads;  // not yet joined
    int endingWaits = 0;  // WaitForOtherThreads calls (or test refusals) in progress: no starts
    std::vector<HookPair> hooks;
    int nextHookId = 1;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// Threads that the calling thread started and that have not begun; lets the event wait skip the
// registry's mutex when there are none. Only a hint: a drop by WaitForOtherThreads leaves it high.
thread_local int tWaitingStarts = 0;

std::vector<HookPair> CopyHooks() {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    return registry.hooks;
}

void RunStartHooks() {
    for (const HookPair& hooks : CopyHooks())
        if (hooks.start) hooks.start();
}

void RunEndHooks() {
    const std::vector<HookPair> hooks = CopyHooks();
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
        if (it->end) it->end();
}

void Launch(ThreadRecord& record);

// Runs `starter`'s threads that wait to begin, or drops them while the process is ending.
// Caller holds the registry's mutex.
void ReleaseStartsOf(Registry& registry, int starter) {
    for (auto& record : registry.threads) {
        if (record->state != ThreadState::Waiting || record->starter != starter) continue;
        if (registry.endingWaits == 0) {
            Launch(*record);
        } else {
            ReleaseThreadNumber(record->number);
            record->state = ThreadState::Ended;
        }
    }
    registry.changed.notify_all();
}

void EndThread(ThreadRecord& record) {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    ReleaseStartsOf(registry, record.number);
    record.state = ThreadState::Ended;
    ReleaseThreadNumber(record.number);
    registry.changed.notify_all();
}

void ThreadBody(ThreadRecord* record) {
    BindThreadNumber(record->number);
    ThreadProcedure procedure = std::move(record->procedure);
    RunStartHooks();
    procedure();
    procedure = nullptr;
    RunEndHooks();
    EndThread(*record);
}

// Caller holds the registry's mutex, so the new thread cannot end before `thread` is set.
void Launch(ThreadRecord& record) {
    record.state = ThreadState::Running;
    record.thread = std::thread(ThreadBody, &record);
}

// Joins and forgets every ended thread. Must not be called with the registry's mutex held.
void JoinEndedThreads() {
    std::vector<std::thread> ended;
    {
        Registry& registry = TheRegistry();
        std::lock_guard guard(registry.lock);
        auto& threads = registry.threads;
        for (auto& record : threads)
            if (record->state == ThreadState::Ended) ended.push_back(std::move(record->thread));
        std::erase_if(threads, [](const auto& r) { return r->state == ThreadState::Ended; });
    }
    for (std::thread& thread : ended)
        if (thread.joinable()) thread.join();
}

// Waits on the registry's condition until `done` holds, calling `pump` between short waits.
template <typename Predicate>
void WaitUntil(std::unique_lock<std::mutex>& held, const Predicate& done, const WaitPump& pump) {
    Registry& registry = TheRegistry();
    while (!done()) {
        if (!pump) {
            registry.changed.wait(held);
            continue;
        }
        registry.changed.wait_for(held, kPumpInterval);
        held.unlock();
        pump();
        held.lock();
    }
}

std::unique_ptr<ThreadRecord> NewRecord(int number, int starter, std::size_t stackSize,
                                        ThreadProcedure procedure) {
    auto record = std::make_unique<ThreadRecord>();
    record->number = number;
    record->starter = starter;
    record->stackSize = stackSize;
    record->procedure = std::move(procedure);
    return record;
}

}  // namespace

int StartThread(ThreadProcedure procedure, std::size_t stackSize) {
    if (GetProperty(SYSTEM, SystemProperty::Threading) == "0") {
        procedure();
        return CurrentThreadNumber();
    }
    JoinEndedThreads();
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    if (registry.endingWaits > 0) return 0;
    const int starter = CurrentThreadNumber();
    const int number = ReserveThreadNumber();
    registry.threads.push_back(NewRecord(number, starter, stackSize, std::move(procedure)));
    if (starter == 0) {
        Launch(*registry.threads.back());
    } else {
        ++tWaitingStarts;
    }
    return number;
}

ScopedThreadStartRefusal::ScopedThreadStartRefusal() {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    ++registry.endingWaits;
}

ScopedThreadStartRefusal::~ScopedThreadStartRefusal() {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    --registry.endingWaits;
    registry.changed.notify_all();
}

void AttachForeignThread() {
    // Gives the number back when the foreign thread ends.
    struct Attachment {
        int number = 0;
        ~Attachment() {
            if (number != 0) ReleaseThreadNumber(number);
        }
    };
    thread_local Attachment attachment;
    if (CurrentThreadNumber() == 0) attachment.number = AcquireThreadNumber();
}

void ReleaseStartedThreads() {
    if (tWaitingStarts == 0) return;
    tWaitingStarts = 0;
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    ReleaseStartsOf(registry, CurrentThreadNumber());
}

std::size_t RequestedStackSize(int number) {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    for (const auto& record : registry.threads)
        if (record->number == number && record->state != ThreadState::Ended)
            return record->stackSize;
    return 0;
}

int RegisterThreadHooks(ThreadHook start, ThreadHook end) {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    const int id = registry.nextHookId++;
    registry.hooks.push_back({id, std::move(start), std::move(end)});
    return id;
}

void UnregisterThreadHooks(int id) {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    std::erase_if(registry.hooks, [id](const HookPair& hooks) { return hooks.id == id; });
}

bool StartProgramThread(ThreadProcedure programMain) {
    JoinEndedThreads();
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    if (ReserveThreadNumber(/*programThread=*/true) != kMainThreadNumber) return false;
    auto body = [programMain = std::move(programMain)] {
        programMain();
        WaitForOtherThreads();
    };
    registry.threads.push_back(NewRecord(kMainThreadNumber, 0, 0, std::move(body)));
    Launch(*registry.threads.back());
    return true;
}

void WaitForOtherThreads(const WaitPump& pump) {
    const int self = CurrentThreadNumber();
    Registry& registry = TheRegistry();
    {
        std::unique_lock held(registry.lock);
        ++registry.endingWaits;
        for (auto& record : registry.threads) {
            if (record->state != ThreadState::Waiting) continue;
            ReleaseThreadNumber(record->number);
            record->state = ThreadState::Ended;
        }
        auto othersEnded = [&registry, self] {
            return std::all_of(registry.threads.begin(), registry.threads.end(),
                               [self](const auto& record) {
                                   return record->state == ThreadState::Ended ||
                                          (self != 0 && record->number == self);
                               });
        };
        WaitUntil(held, othersEnded, pump);
        --registry.endingWaits;
    }
    JoinEndedThreads();
}

void WaitForThreadEnd(int number, const WaitPump& pump) {
    Registry& registry = TheRegistry();
    {
        std::unique_lock held(registry.lock);
        auto ended = [&registry, number] {
            return std::none_of(
                registry.threads.begin(), registry.threads.end(), [number](const auto& record) {
                    return record->number == number && record->state != ThreadState::Ended;
                });
        };
        WaitUntil(held, ended, pump);
    }
    JoinEndedThreads();
}

}  // namespace runtime
