// Loading zlib at run time (see zlib_library.h).
#include "strings/detail/zlib_library.h"

#include <dlfcn.h>

#include <mutex>
#include <utility>

namespace strings::detail {
namespace {

struct LoaderState {
    std::mutex lock;
    std::string name = "libz.so.1";
    bool loaded = false;
    ZlibEntryPoints entryPoints;
};

LoaderState& State() {
    static LoaderState state;
    return state;
}

template <class Function>
void Bind(void* library, const char* symbol, Function& into) {
    into = reinterpret_cast<Function>(::dlsym(library, symbol));
}

}  // namespace

ZlibLoad LoadZlib() {
    LoaderState& state = State();
    std::lock_guard guard(state.lock);
    if (state.loaded) return {&state.entryPoints, false};
    void* library = ::dlopen(state.name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return {};
    ZlibEntryPoints entryPoints;
    Bind(library, "deflateInit2_", entryPoints.deflateInit2_);
    Bind(library, "deflate", entryPoints.deflate);
    Bind(library, "deflateEnd", entryPoints.deflateEnd);
    Bind(library, "inflateInit2_", entryPoints.inflateInit2_);
    Bind(library, "inflate", entryPoints.inflate);
    Bind(library, "inflateEnd", entryPoints.inflateEnd);
    const char* (*version)() = nullptr;
    Bind(library, "zlibVersion", version);
    if (version) entryPoints.version = version();
    state.entryPoints = entryPoints;
    state.loaded = true;
    return {&state.entryPoints, true};
}

std::string ZlibLibraryName() {
    LoaderState& state = State();
    std::lock_guard guard(state.lock);
    return state.name;
}

ScopedZlibLibraryName::ScopedZlibLibraryName(std::string name) {
    LoaderState& state = State();
    std::lock_guard guard(state.lock);
    previousName_ = std::exchange(state.name, std::move(name));
    previousLoaded_ = std::exchange(state.loaded, false);
    previousEntryPoints_ = std::exchange(state.entryPoints, ZlibEntryPoints{});
}

ScopedZlibLibraryName::~ScopedZlibLibraryName() {
    LoaderState& state = State();
    std::lock_guard guard(state.lock);
    state.name = std::move(previousName_);
    state.loaded = previousLoaded_;
    state.entryPoints = previousEntryPoints_;
}

}  // namespace strings::detail
