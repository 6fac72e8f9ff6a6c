// A UI backend for tests that forwards everything to the headless backend and counts, per window,
// how often a list was given rows: a list that was not read again keeps its count. It also keeps
// the order in which windows the user can see were first shown, and lets a driver wait for the next
// window shown or closed or list filled instead of polling.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "runtime/headless_backend.h"

namespace tests {

class CountingBackend final : public runtime::UiBackend {
  public:
    explicit CountingBackend(runtime::HeadlessBackend& inner) : inner_(inner) {}
    // Under the lock: a driver that finds the window in the headless backend finds it among
    // those shown too, and one that finds it among those shown finds it in the backend.
    void ShowWindow(runtime::WindowSnapshot snapshot) override {
        std::lock_guard guard(lock_);
        if (!snapshot.hidden && seen_.insert(snapshot.id).second) shown_.push_back(snapshot.id);
        inner_.ShowWindow(std::move(snapshot));
        Changed();
    }
    void CloseWindow(runtime::WindowId id) override {
        inner_.CloseWindow(id);
        std::lock_guard guard(lock_);
        Changed();
    }
    void PropertyChanged(runtime::WindowId id, int control, int property,
                         std::string value) override {
        inner_.PropertyChanged(id, control, property, std::move(value));
    }
    void ScreenValueChanged(runtime::WindowId id, int control, std::string value) override {
        inner_.ScreenValueChanged(id, control, std::move(value));
    }
    void ChoiceChanged(runtime::WindowId id, int control, int choice) override {
        inner_.ChoiceChanged(id, control, choice);
    }
    void FocusChanged(runtime::WindowId id, int control) override {
        inner_.FocusChanged(id, control);
    }
    // Shown and counted under the lock: a waiter woken by the count finds the rows in the
    // headless backend, and one that finds the rows there finds them counted.
    void ListRowsChanged(runtime::WindowId id, int control,
                         std::vector<runtime::ListRow> rows) override {
        std::lock_guard guard(lock_);
        inner_.ListRowsChanged(id, control, std::move(rows));
        ++fills_[id];
        Changed();
    }

    int Fills(runtime::WindowId id) {
        std::lock_guard guard(lock_);
        return fills_[id];
    }
    // The windows shown so far, in the order they were first shown; a window opened hidden (as
    // the networking library's own are) is not among them: the user never sees it.
    std::vector<runtime::WindowId> Shown() {
        std::lock_guard guard(lock_);
        return shown_;
    }
    // A number that grows with every window shown or closed and every list filled.
    std::uint64_t Changes() {
        std::lock_guard guard(lock_);
        return changes_;
    }
    // Waits until Changes() is no longer `seen` or `until` has passed; answers Changes().
    std::uint64_t WaitForChange(std::uint64_t seen, std::chrono::steady_clock::time_point until) {
        std::unique_lock held(lock_);
        changed_.wait_until(held, until, [&] { return changes_ != seen; });
        return changes_;
    }

  private:
    void Changed() {
        ++changes_;
        changed_.notify_all();
    }

    runtime::HeadlessBackend& inner_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::map<runtime::WindowId, int> fills_;  // guarded by lock_
    std::set<runtime::WindowId> seen_;        // guarded by lock_
    std::vector<runtime::WindowId> shown_;    // guarded by lock_
    std::uint64_t changes_ = 0;               // guarded by lock_
};

}  // namespace tests
