// Loading zlib at run time (see zlib_library.h).
#include "strings/detail/zlib_library.h"

#include <mutex>
#include <utility>

namespace strings::detail {
namespace {

using oslayer::BindSymbol;
using LoaderState = oslayer::LoadedLibraryState<ZlibEntryPoints>;

// The state is a function-local static, built on the first call with the name "libz.so.1" and
// shared by LoadZlib, ZlibLibraryName and ScopedZlibLibraryName, so all three see one name, one
// lock and one set of entry points.
LoaderState& State() {
    static LoaderState state("libz.so.1");
    return state;
}

}  // namespace

ZlibLoad LoadZlib() {
    LoaderState& state = State();
    std::lock_guard guard(state.lock);
    // `loaded` is set only after a successful open, so a failed open returns an empty ZlibLoad and
    // leaves the next call to try again.
    if (state.loaded) return {&state.entryPoints, false};
    void* library = oslayer::OpenLibrary(state.name);
    if (!library) return {};
    ZlibEntryPoints entryPoints;
    BindSymbol(library, "deflateInit2_", entryPoints.deflateInit2_);
    BindSymbol(library, "deflate", entryPoints.deflate);
    BindSymbol(library, "deflateEnd", entryPoints.deflateEnd);
    BindSymbol(library, "inflateInit2_", entryPoints.inflateInit2_);
    BindSymbol(library, "inflate", entryPoints.inflate);
    BindSymbol(library, "inflateEnd", entryPoints.inflateEnd);
    BindSymbol(library, "inflateReset", entryPoints.inflateReset);
    // zlibVersion is bound apart from the other entry points. Without it, the ZLIB_VERSION default
    // from the header stays.
    const char* (*version)() = nullptr;
    BindSymbol(library, "zlibVersion", version);
    if (version) entryPoints.version = version();
    // The entry points are gathered in a local and stored whole under the lock. Callers learn
    // which are present through CanDeflate and CanInflate.
    state.entryPoints = entryPoints;
    state.loaded = true;
    return {&state.entryPoints, true};
}

std::string ZlibLibraryName() {
    return State().Name();
}

ScopedZlibLibraryName::ScopedZlibLibraryName(std::string name) : scope_(State(), std::move(name)) {}

}  // namespace strings::detail
