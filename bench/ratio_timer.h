// Times a measured path and its raw baseline alternately in each iteration of one benchmark and,
// when the benchmark ends, reports their ratio as the counter "ratio" (measured / baseline).
// The iteration time the library sees is the measured path's (use with UseManualTime()).
//
// Not thread-safe; one object per running benchmark, on its thread.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace bench {

template <typename Work>
double Seconds(Work&& work) {
    const auto started = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

class RatioTimer {
  public:
    explicit RatioTimer(benchmark::State& state) : state_(state) {}
    ~RatioTimer() {
        if (baseline_ > 0) state_.counters["ratio"] = ours_ / baseline_;
    }
    RatioTimer(const RatioTimer&) = delete;
    RatioTimer& operator=(const RatioTimer&) = delete;

    template <typename Baseline, typename Ours>
    void Iteration(Baseline&& baseline, Ours&& ours) {
        baseline_ += Seconds(baseline);
        const double own = Seconds(ours);
        ours_ += own;
        state_.SetIterationTime(own);
    }

  private:
    benchmark::State& state_;
    double baseline_ = 0;
    double ours_ = 0;
};

}  // namespace bench
