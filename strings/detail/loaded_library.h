// What a library loaded by file name at run time keeps process-wide: the file name to load,
// whether a load has succeeded and the entry points that load found; and, for tests, a scope that
// has another file loaded. Not the loading itself: each library binds its own entry points.
//
// The fields are guarded by the state's lock: callers hold it while they read or change them.
// Internal to strings/.
#pragma once

#include <mutex>
#include <string>
#include <utility>

namespace strings::detail {

template <class EntryPoints>
struct LoadedLibraryState {
    explicit LoadedLibraryState(std::string fileName) : name(std::move(fileName)) {}

    std::mutex lock;
    std::string name;
    bool loaded = false;
    EntryPoints entryPoints;

    // The file name that the next load opens, read under the lock.
    [[nodiscard]] std::string Name() {
        std::lock_guard guard(lock);
        return name;
    }
};

// While it lives, `state` counts as not loaded and names `name` instead; afterwards the previous
// name, load and entry points come back.
template <class EntryPoints>
class ScopedLibraryName {
  public:
    ScopedLibraryName(LoadedLibraryState<EntryPoints>& state, std::string name) : state_(state) {
        std::lock_guard guard(state_.lock);
        previousName_ = std::exchange(state_.name, std::move(name));
        previousLoaded_ = std::exchange(state_.loaded, false);
        previousEntryPoints_ = std::exchange(state_.entryPoints, EntryPoints{});
    }
    ~ScopedLibraryName() {
        std::lock_guard guard(state_.lock);
        state_.name = std::move(previousName_);
        state_.loaded = previousLoaded_;
        state_.entryPoints = previousEntryPoints_;
    }
    ScopedLibraryName(const ScopedLibraryName&) = delete;
    ScopedLibraryName& operator=(const ScopedLibraryName&) = delete;

  private:
    LoadedLibraryState<EntryPoints>& state_;
    std::string previousName_;
    bool previousLoaded_;
    EntryPoints previousEntryPoints_;
};

}  // namespace strings::detail
