/*
 * Runs jobs on a runtime thread that the constructor starts: Run stores a job under lock_ and
 * waits on changed_ until Loop takes the job, runs it with the lock released and posts answer_.
 * The destructor sets stopping_, wakes Loop and waits for the thread to end.
 */
#include "tests/workstations/runtime_worker.h"

#include <utility>

#include "runtime/threads.h"

namespace workstations {

RuntimeWorker::RuntimeWorker() {
    number_ = runtime::StartThread([this] { Loop(); }, 0);
}

RuntimeWorker::~RuntimeWorker() {
    // A number of 0 means StartThread gave no thread, so there is nothing to stop or wait for.
    if (number_ == 0) return;
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    runtime::WaitForThreadEnd(number_);
}

std::string RuntimeWorker::Run(Job job) {
    if (number_ == 0) return "error no runtime thread";
    std::unique_lock guard(lock_);
    job_ = std::move(job);
    changed_.notify_all();
    changed_.wait(guard, [this] { return answer_.has_value(); });
    return *std::exchange(answer_, std::nullopt);
}

void RuntimeWorker::Loop() {
    std::unique_lock guard(lock_);
    for (;;) {
        changed_.wait(guard, [this] { return stopping_ || job_.has_value(); });
        if (stopping_) return;
        Job job = std::move(*job_);
        job_.reset();
        guard.unlock();
        std::string answer = job();
        guard.lock();
        answer_ = std::move(answer);
        changed_.notify_all();
    }
}

}  // namespace workstations
