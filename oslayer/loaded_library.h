// What a library loaded by file name at run time keeps process-wide: the file name to load,
// whether a load has succeeded and the entry points that load found; and, for tests, a scope that
// has another file loaded; and the opening of the file and the binding of entry points by name,
// with which each library binds its own.
//
// The fields are guarded by the state's lock: callers hold it while they read or change them.
#pragma once

#include <dlfcn.h>

#include <mutex>
#include <string>
#include <utility>

namespace oslayer {

// Opens the shared library `name` with its symbols kept to itself; nullptr when it cannot be
// loaded.
[[nodiscard]] void* OpenLibrary(const std::string& name);

// Points `into` at the library's `symbol`, or at nothing when the library has none.
template <class Function>
void BindSymbol(void* library, const char* symbol, Function& into) {
    into = reinterpret_cast<Function>(::dlsym(library, symbol));
}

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

}  // namespace oslayer
