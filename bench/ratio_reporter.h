// The console reporter of the benchmark programs that compare a measured path with a raw
// baseline run in the same process: it keeps every benchmark's real time per iteration and,
// after the run, prints "<label> = <measured / baseline>" on a line of its own.
//
// Not thread-safe; the benchmark library calls it from the program's main thread only.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // The functions' names as registered (e.g. "BM_EventRoundTrip"); `label` heads the line.
    RatioReporter(std::string measured, std::string baseline, std::string label)
        : measured_(std::move(measured)),
          baseline_(std::move(baseline)),
          label_(std::move(label)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                nanoseconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints nothing when either benchmark did not run or failed.
    void PrintRatio() const { PrintRatio(measured_, baseline_, label_); }
    // The same for another pair of benchmarks of the run.
    void PrintRatio(const std::string& measured, const std::string& baseline,
                    const std::string& label) const {
        const auto baselineTime = nanoseconds_.find(baseline);
        const auto measuredTime = nanoseconds_.find(measured);
        if (baselineTime == nanoseconds_.end() || measuredTime == nanoseconds_.end()) return;
        std::printf("%s = %.2f\n", label.c_str(), measuredTime->second / baselineTime->second);
    }

  private:
    std::string measured_;
    std::string baseline_;
    std::string label_;
    std::map<std::string, double> nanoseconds_;
};

// The body of a benchmark program's main: reads the library's arguments, runs the registered
// benchmarks and prints the reporter's ratio. Answers the exit status.
inline int RunBenchmarks(int argc, char** argv, RatioReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
