// Pinning benchmark threads to CPUs, for the benchmarks that time a hand-off between threads.
//
// Waking a thread on another, idle CPU costs tens of microseconds, far more than the hand-off
// itself; left to the scheduler, the two threads sometimes share a CPU and sometimes do not, and
// the timings come out bimodal. Pinned to the same two CPUs, the measured path and its baseline
// pay the same wake-up every time.
//
// Not a general affinity API: benchmark programs only. Any thread may call these for itself.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <utility>
#include <vector>

namespace bench {

// The first two CPUs this process may run on (the same CPU twice on a one-CPU machine).
inline std::pair<int, int> TwoCpus() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof(allowed), &allowed);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    if (cpus.size() == 1) cpus.push_back(cpus.front());
    return {cpus[0], cpus[1]};
}

inline void PinCallingThread(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
}

// Keeps the calling thread pinned while it lives, then lets it run where it ran before.
class ScopedPin {
  public:
    explicit ScopedPin(int cpu) {
        pthread_getaffinity_np(pthread_self(), sizeof(previous_), &previous_);
        PinCallingThread(cpu);
    }
    ~ScopedPin() { pthread_setaffinity_np(pthread_self(), sizeof(previous_), &previous_); }
    ScopedPin(const ScopedPin&) = delete;
    ScopedPin& operator=(const ScopedPin&) = delete;

  private:
    cpu_set_t previous_;
};

}  // namespace bench
