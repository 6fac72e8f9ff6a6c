// Plaitwork's Unicode normalisation: LoadNormalize and Normalize over the normalisation library
// loaded at run time (strings/detail/normalizer_library.h).
#include "oslayer/codepage.h"
#include "strings/detail/binary_texts.h"
#include "strings/detail/charset_texts.h"
#include "strings/detail/normalizer_library.h"
#include "strings/detail/operation_scope.h"
#include "strings/detail/utf16_bytes.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

constexpr std::int32_t kUsAscii = oslayer::kCodePageUsAscii;
constexpr int kLibraryMissing = -99;

}  // namespace

int Plaitwork::LoadNormalize() {
    const detail::NormalizerLoad load = detail::LoadNormalizer();
    if (!load.available) {
        const std::string message =
            std::string(detail::kFailedToLoad) + detail::NormalizerLibraryName();
        TraceText(message);
        RecordError(detail::kLoadNormalizeMethod, message);
        normalizeLibraryLoaded_ = 0;
        return 1;
    }
    // A library loaded before this call leaves the flag as it was.
    if (load.loadedNow) normalizeLibraryLoaded_ = 1;
    return 0;
}

int Plaitwork::Normalize(int form, bool restore) try {
    const detail::OperationScope scope;
    // With restore, an ANSI value is left alone and answers 0.
    if (restore && ENCODING != 1 && ENCODING != 2) return 0;
    // Both the load and the loader's complete report are needed, else -99.
    if (LoadNormalize() != 0 || !detail::LoadNormalizer().complete) return kLibraryMissing;
    const bool wasUtf8 = ENCODING == 1;
    // An ANSI value is read as US-ASCII; a failed conversion answers 1.
    if (ToUnicode(2, kUsAscii) == 0) return 1;
    MakeLittleEndian();
    // Less than one UTF-16 unit has nothing to normalise: a 1-byte value gives 1 / 2 = 0.
    if (dataEnd_ / 2 == 0) return 0;
    const auto normalized = detail::NormalizeUtf16(form, detail::UnitsOf(ValueReference()));
    if (!normalized) return 1;
    StoreValue(detail::BytesOf(*normalized), false);
    ENCODING = 2;
    // wasUtf8 was read before the conversion to UTF-16, so only a value that came as UTF-8 goes
    // back to it.
    if (restore && wasUtf8) ToUnicode(1, kUsAscii);
    return 0;
} catch (const std::exception& failure) {
    RecordFailure("Normalize", failure);
    return 1;
}

}  // namespace strings
