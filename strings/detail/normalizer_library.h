// The Unicode normalisation library (ICU's common library), loaded by file name at run time the
// first time the string class normalises, so that the class works (answering -99 to Normalize)
// where it is missing. Only ICU's version header is used at build time: the entry points carry
// ICU's version suffix ("unorm2_normalize_72") and are looked up by that name.
//
// The entry points are process-wide, set by the first successful load and never released; a
// failed load is tried again on the next call. Thread-safe: loads are serialised by a lock.
// Internal to strings/.
#pragma once

#include <optional>
#include <string>

#include "oslayer/loaded_library.h"

namespace strings::detail {

// Normalisation forms by their Windows numbers.
enum class NormalForm { C = 1, D = 2, KC = 5, KD = 6 };

// The two entry points, kept untyped here (their ICU types stay in the .cpp).
struct NormalizerEntryPoints {
    void (*getInstance)() = nullptr;  // unorm2_getInstance
    void (*normalize)() = nullptr;    // unorm2_normalize
};

struct NormalizerLoad {
    bool available = false;  // the library is loaded
    bool complete = false;   // and has both entry points
    bool loadedNow = false;  // this call loaded it
};

// Loads the library when no load has succeeded yet.
[[nodiscard]] NormalizerLoad LoadNormalizer();

// The file name that LoadNormalizer loads ("libicuuc.so.72").
[[nodiscard]] std::string NormalizerLibraryName();

// `text` normalised to `form`; nothing when the library or an entry point is missing, the form
// is not one
// of the four or the library reports an error. Loads the library when needed.
[[nodiscard]] std::optional<std::u16string> NormalizeUtf16(int form, std::u16string_view text);

// Tests only: while it lives, the library counts as not loaded and LoadNormalizer loads `name`
// instead; afterwards the previous name and entry points come back.
class ScopedNormalizerLibraryName {
  public:
    explicit ScopedNormalizerLibraryName(std::string name);

  private:
    oslayer::ScopedLibraryName<NormalizerEntryPoints> scope_;
};

}  // namespace strings::detail
