// Event round trip between two runtime threads (PostEvent to the other thread's window, which
// posts it back), against a bare condition-variable hand-off between two plain threads measured
// the same way in the same run. Both pairs of threads are pinned to the same two CPUs. Prints
// the ratio of the two times per round trip at the end.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <condition_variable>
#include <cstdio>
#include <latch>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/event_numbers.h"
#include "runtime/events.h"
#include "runtime/thread_number.h"
#include "runtime/threads.h"

namespace {

constexpr int kPing = 800;

// The first two CPUs this process may run on (the same CPU twice on a one-CPU machine).
std::pair<int, int> TwoCpus() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof(allowed), &allowed);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    if (cpus.size() == 1) cpus.push_back(cpus.front());
    return {cpus[0], cpus[1]};
}

void PinCallingThread(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
}

// Keeps the benchmark's own thread pinned while it lives, then lets it run anywhere again.
class ScopedPin {
  public:
    explicit ScopedPin(int cpu) {
        pthread_getaffinity_np(pthread_self(), sizeof(previous_), &previous_);
        PinCallingThread(cpu);
    }
    ~ScopedPin() { pthread_setaffinity_np(pthread_self(), sizeof(previous_), &previous_); }

  private:
    cpu_set_t previous_;
};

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

// Keeps every run's time per iteration so that the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                nanoseconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatio() const {
        const auto baseline = nanoseconds_.find("BM_ConditionVariableHandOff");
        const auto events = nanoseconds_.find("BM_EventRoundTrip");
        if (baseline == nanoseconds_.end() || events == nanoseconds_.end()) return;
        std::printf("event round trip / condition-variable hand-off = %.2f\n",
                    events->second / baseline->second);
    }

  private:
    std::map<std::string, double> nanoseconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio();
    benchmark::Shutdown();
    return 0;
}
