// Event round trip between two runtime threads (PostEvent to the other thread's window, which
// posts it back), against a bare condition-variable hand-off between two plain threads measured
// the same way in the same run. Both pairs of threads are pinned to the same two CPUs. Prints
// the ratio of the two times per round trip at the end.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <latch>
#include <mutex>
#include <optional>
#include <thread>

#include "bench/ratio_reporter.h"
#include "bench/thread_pinning.h"
#include "runtime/event_numbers.h"
#include "runtime/events.h"
#include "runtime/thread_number.h"
#include "runtime/threads.h"

namespace {

constexpr int kPing = 800;

using bench::PinCallingThread;
using bench::ScopedPin;
using bench::TwoCpus;

void BM_ConditionVariableHandOff(benchmark::State& state) {
    const auto [cpuA, cpuB] = TwoCpus();
    ScopedPin pin(cpuA);
    std::mutex lock;
    std::condition_variable changed;
    enum class Turn { A, B, Stop } turn = Turn::A;
    std::thread b([&, cpu = cpuB] {
        PinCallingThread(cpu);
        std::unique_lock held(lock);
        for (;;) {
            changed.wait(held, [&] { return turn != Turn::A; });
            if (turn == Turn::Stop) return;
            turn = Turn::A;
            changed.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock held(lock);
        turn = Turn::B;
        changed.notify_all();
        changed.wait(held, [&] { return turn == Turn::A; });
    }
    {
        std::lock_guard guard(lock);
        turn = Turn::Stop;
    }
    changed.notify_all();
    b.join();
}
BENCHMARK(BM_ConditionVariableHandOff)->UseRealTime();

void BM_EventRoundTrip(benchmark::State& state) {
    const auto [cpuA, cpuB] = TwoCpus();
    ScopedPin pin(cpuA);
    std::latch opened(1);
    // Started before this thread takes a runtime number, so it begins at once.
    const int b = runtime::StartThread(
        [&, cpu = cpuB] {
            PinCallingThread(cpu);
            runtime::WindowEvents window;
            opened.count_down();
            while (std::optional<runtime::Event> event = runtime::WaitForEvent()) {
                if (event->number == runtime::event::kCloseDown) return;
                runtime::PostEvent(event->number, 0, runtime::kMainThreadNumber);
            }
        },
        50000);
    opened.wait();
    const int a = runtime::AcquireThreadNumber(/*programThread=*/true);
    {
        runtime::WindowEvents window;
        for (auto _ : state) {
            runtime::PostEvent(kPing, 0, b);
            benchmark::DoNotOptimize(runtime::WaitForEvent());
        }
        runtime::PostEvent(runtime::event::kCloseDown, 0, b);
    }
    runtime::WaitForThreadEnd(b);
    runtime::ReleaseThreadNumber(a);
    if (a != runtime::kMainThreadNumber) state.SkipWithError("runtime thread 1 was taken");
}
BENCHMARK(BM_EventRoundTrip)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    bench::RatioReporter reporter("BM_EventRoundTrip", "BM_ConditionVariableHandOff",
                                  "event round trip / condition-variable hand-off");
    return bench::RunBenchmarks(argc, argv, reporter);
}
