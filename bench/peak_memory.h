// The peak resident memory of a benchmark run alone: the process's peak (VmHWM) is reset before
// the run and read after it, so that a benchmark and its baseline in the same process are
// measured side by side. Linux only (/proc/self/clear_refs and /proc/self/status).
//
// Benchmark programs only; the main thread calls it around one benchmark at a time.
#pragma once

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace bench {

// Sets the peak back to the memory resident now.
inline void ResetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak since the last reset, in MB (0 when it cannot be read).
inline double PeakResidentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// Resets the peak when made, and puts it into the benchmark's counter "peak_MB" when it goes.
class PeakResident {
  public:
    explicit PeakResident(benchmark::State& state) : state_(state) { ResetPeakResident(); }
    ~PeakResident() { state_.counters["peak_MB"] = PeakResidentMegabytes(); }
    PeakResident(const PeakResident&) = delete;
    PeakResident& operator=(const PeakResident&) = delete;

  private:
    benchmark::State& state_;
};

}  // namespace bench
