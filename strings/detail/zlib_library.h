// The zlib library, loaded by file name at run time the first time the string class compresses
// or decompresses, so that the class works (answering -99 to those operations) where zlib is
// missing. Only zlib's header is used at build time; nothing links against it.
//
// The entry points are process-wide, set by the first successful load and never released; a
// failed load is tried again on the next call. Thread-safe: loads are serialised by a lock.
// Internal to strings/.
#pragma once

#include <zlib.h>

#include <string>

#include "oslayer/loaded_library.h"

namespace strings::detail {

struct ZlibEntryPoints {
    int (*deflateInit2_)(z_streamp, int, int, int, int, int, const char*, int) = nullptr;
    int (*deflate)(z_streamp, int) = nullptr;
    int (*deflateEnd)(z_streamp) = nullptr;
    int (*inflateInit2_)(z_streamp, int, const char*, int) = nullptr;
    int (*inflate)(z_streamp, int) = nullptr;
    int (*inflateEnd)(z_streamp) = nullptr;
    int (*inflateReset)(z_streamp) = nullptr;
    // The loaded library's own version text, handed to the two initialisations with
    // sizeof(z_stream) so that the library checks them against itself.
    const char* version = ZLIB_VERSION;

    [[nodiscard]] bool CanDeflate() const { return deflateInit2_ && deflate && deflateEnd; }
    [[nodiscard]] bool CanInflate() const {
        return inflateInit2_ && inflate && inflateEnd && inflateReset;
    }
};

struct ZlibLoad {
    const ZlibEntryPoints* entryPoints = nullptr;  // nullptr: the library could not be loaded
    bool loadedNow = false;                        // this call loaded it
};

// The entry points, loading the library first when no load has succeeded yet.
[[nodiscard]] ZlibLoad LoadZlib();

// The file name that LoadZlib loads: "libz.so.1".
[[nodiscard]] std::string ZlibLibraryName();

// Tests only: while it lives, the library counts as not loaded and LoadZlib loads `name`
// instead; afterwards the previous name and entry points come back.
class ScopedZlibLibraryName {
  public:
    explicit ScopedZlibLibraryName(std::string name);

  private:
    oslayer::ScopedLibraryName<ZlibEntryPoints> scope_;
};

}  // namespace strings::detail
