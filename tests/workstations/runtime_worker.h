// A runtime thread of the line driver that does its jobs one at a time, as a form's thread does
// its work: with the thread's own file managers and a runtime thread number. The driver hands a
// job over and waits for its answer.
//
// Run may be called from any one thread at a time; the worker ends (and the runtime thread with
// it) when the object is destroyed, which must happen before the program waits for its threads
// to end.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace workstations {

class RuntimeWorker {
  public:
    using Job = std::function<std::string()>;

    // Starts the runtime thread; it begins at once when the caller has no runtime number.
    RuntimeWorker();
    ~RuntimeWorker();
    RuntimeWorker(const RuntimeWorker&) = delete;
    RuntimeWorker& operator=(const RuntimeWorker&) = delete;

    // Does `job` on the worker's thread and answers what it answered ("error no runtime thread"
    // when the runtime refused to start one).
    std::string Run(Job job);

  private:
    void Loop();

    int number_ = 0;
    std::mutex lock_;
    std::condition_variable changed_;
    std::optional<Job> job_;             // guarded by lock_
    std::optional<std::string> answer_;  // guarded by lock_
    bool stopping_ = false;              // guarded by lock_
};

}  // namespace workstations
