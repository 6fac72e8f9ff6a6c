// Loading ICU's normaliser at run time (see normalizer_library.h).
#include "strings/detail/normalizer_library.h"

#include <unicode/unorm2.h>
#include <unicode/uvernum.h>

#include <mutex>
#include <utility>

namespace strings::detail {
namespace {

using GetInstanceFunction = const UNormalizer2* (*)(const char*, const char*, UNormalization2Mode,
                                                    UErrorCode*);
using NormalizeFunction = int32_t (*)(const UNormalizer2*, const UChar*, int32_t, UChar*, int32_t,
                                      UErrorCode*);

// How many times a result that did not fit is tried again with the size the library asked for.
constexpr int kAttempts = 10;

using LoaderState = oslayer::LoadedLibraryState<NormalizerEntryPoints>;

// The name is built once, on the first call, from ICU's short version macro, so the file loaded is
// the one matching the headers this was built against.
LoaderState& State() {
    static LoaderState state("libicuuc.so." U_ICU_VERSION_SHORT);
    return state;
}

// The entry point is looked up under its versioned name, the symbol plus "_" and the version
// suffix; `function` starts null, so a symbol BindSymbol did not set is read as missing by
// Complete.
void (*Bind(void* library, const char* symbol))() {
    const std::string versioned = std::string(symbol) + "_" U_ICU_VERSION_SHORT;
    void (*function)() = nullptr;
    oslayer::BindSymbol(library, versioned.c_str(), function);
    return function;
}

// The instance name and mode of a Windows normalisation form.
const UNormalizer2* Instance(GetInstanceFunction getInstance, int form) {
    const char* name = nullptr;
    UNormalization2Mode mode = UNORM2_COMPOSE;
    // Form D and form KD reuse the composed data ("nfc", "nfkc") in decompose mode, as ICU
    // provides them; any other number gives no instance.
    switch (static_cast<NormalForm>(form)) {
        case NormalForm::C:
            name = "nfc";
            break;
        case NormalForm::D:
            name = "nfc";
            mode = UNORM2_DECOMPOSE;
            break;
        case NormalForm::KC:
            name = "nfkc";
            break;
        case NormalForm::KD:
            name = "nfkc";
            mode = UNORM2_DECOMPOSE;
            break;
        default:
            return nullptr;
    }
    UErrorCode status = U_ZERO_ERROR;
    // A null package name asks ICU for its built-in data; a failing status is reported as no
    // instance.
    const UNormalizer2* instance = getInstance(nullptr, name, mode, &status);
    return U_SUCCESS(status) ? instance : nullptr;
}

bool Complete(const NormalizerEntryPoints& entryPoints) {
    return entryPoints.getInstance && entryPoints.normalize;
}

}  // namespace

NormalizerLoad LoadNormalizer() {
    LoaderState& state = State();
    std::lock_guard guard(state.lock);
    // A failed open leaves `loaded` false and returns all-false, so the next call tries again; a
    // library opened without both symbols still counts as loaded and is not reopened.
    if (!state.loaded) {
        void* library = oslayer::OpenLibrary(state.name);
        if (!library) return {};
        state.entryPoints = {Bind(library, "unorm2_getInstance"),
                             Bind(library, "unorm2_normalize")};
        state.loaded = true;
        return {true, Complete(state.entryPoints), true};
    }
    return {true, Complete(state.entryPoints), false};
}

std::string NormalizerLibraryName() {
    return State().Name();
}

std::optional<std::u16string> NormalizeUtf16(int form, std::u16string_view text) {
    if (!LoadNormalizer().complete) return std::nullopt;
    // The entry points are copied under the lock, so the ICU calls below run without holding it.
    NormalizerEntryPoints entryPoints;
    {
        LoaderState& state = State();
        std::lock_guard guard(state.lock);
        entryPoints = state.entryPoints;
    }
    const auto getInstance = reinterpret_cast<GetInstanceFunction>(entryPoints.getInstance);
    const auto normalize = reinterpret_cast<NormalizeFunction>(entryPoints.normalize);
    const UNormalizer2* instance = Instance(getInstance, form);
    if (!instance) return std::nullopt;
    // The first buffer is 16 code units longer than the text; on overflow ICU returns the length
    // it needs, e.g. 25 for a 3-unit text given 19 units, and the call repeats with that size, at
    // most kAttempts times.
    std::u16string result(text.size() + 16, u'\0');
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length =
            normalize(instance, text.data(), static_cast<int32_t>(text.size()), result.data(),
                      static_cast<int32_t>(result.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            result.resize(static_cast<std::size_t>(length));
            continue;
        }
        if (U_FAILURE(status)) return std::nullopt;
        result.resize(static_cast<std::size_t>(length));
        return result;
    }
    // Ten overflows in a row give nothing.
    return std::nullopt;
}

ScopedNormalizerLibraryName::ScopedNormalizerLibraryName(std::string name)
    : scope_(State(), std::move(name)) {}

}  // namespace strings::detail
