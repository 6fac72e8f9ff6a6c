// Loading zlib at run time (see zlib_library.h).
#include "strings/detail/zlib_library.h"

#include <dlfcn.h>

#include <mutex>
#include <utility>

namespace strings::detail {
namespace {

using LoaderState = LoadedLibraryState<ZlibEntryPoints>;

LoaderState& State() {
    static LoaderState state("libz.so.1");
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
    Bind(library, "inflateReset", entryPoints.inflateReset);
    const char* (*version)() = nullptr;
    Bind(library, "zlibVersion", version);
    if (version) entryPoints.version = version();
    state.entryPoints = entryPoints;
    state.loaded = true;
    return {&state.entryPoints, true};
}

std::string ZlibLibraryName() {
    return State().Name();
}

ScopedZlibLibraryName::ScopedZlibLibraryName(std::string name) : scope_(State(), std::move(name)) {}

}  // namespace strings::detail
