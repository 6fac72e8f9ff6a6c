// Plaitwork's BLOB transfers (FromBlob, ToBlob) and CleanFileName.
#include <algorithm>
#include <string>

#include "runtime/blob.h"
#include "strings/detail/binary_texts.h"
#include "strings/detail/collation.h"
#include "strings/detail/operation_scope.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

// Longer names are cut to this many bytes before unsafe characters are replaced.
constexpr std::size_t kLongestCleanName = 256;
constexpr std::string_view kUnsafeInFileNames = "\\/*:;?\"<>|";

bool UnsafeInFileName(char c) {
    // The unsigned cast keeps bytes 128-255 (cp1251 letters) from reading as negative and so
    // counting as control bytes.
    return static_cast<unsigned char>(c) < 32 || kUnsafeInFileNames.find(c) != std::string::npos;
}

}  // namespace

int Plaitwork::FromBlob(const runtime::Blob* blob) try {
    const detail::OperationScope scope;
    // A null blob is treated as size 0: both cases clear the value, record the error and answer 0.
    const std::int64_t size = blob ? blob->Size() : 0;
    if (size <= 0) {
        ReleaseValue(false, false);
        RecordError(detail::kFromBlobMethod, detail::kFromBlobFailed);
        return 0;
    }
    // Copy takes an inclusive last offset, so 0..size-1 is the whole blob.
    StoreValue(blob->Copy(0, size - 1), false);
    return 1;
} catch (const std::exception& failure) {
    RecordFailure("FromBlob", failure);
    return 0;
}

int Plaitwork::ToBlob(runtime::Blob* blob) {
    if (!blob) {
        RecordError(detail::kToBlobMethod, detail::kToBlobFailed);
        return 0;
    }
    // The blob is resized to the value's length first, so old trailing bytes go; an empty value
    // leaves an empty blob and still answers 1.
    blob->SetSize(dataEnd_);
    if (dataEnd_ > 0) blob->Write(0, ValueReference());
    return 1;
}

std::string Plaitwork::CleanFileName(std::optional<std::string_view> name,
                                     std::optional<std::string_view> replacement) try {
    const detail::OperationScope scope;
    // Only the first byte of `replacement` is used; none or empty gives '_'. E.g. "a:b?.txt"
    // becomes "a_b_.txt".
    const char substitute = (replacement && !replacement->empty()) ? replacement->front() : '_';
    // An absent or empty name means the object's own value is cleaned and stored back; a given
    // name leaves the value untouched.
    const bool cleansValue = !name || name->empty();
    std::string text(cleansValue ? ValueReference() : *name);
    if (text.empty()) return {};
    text.resize(std::min(text.size(), kLongestCleanName));
    std::replace_if(text.begin(), text.end(), UnsafeInFileName, substitute);
    text.resize(detail::Clipped(text).size());
    if (cleansValue) StoreValue(text, false);
    return text;
} catch (const std::exception& failure) {
    RecordFailure("CleanFileName", failure);
    return {};
}

}  // namespace strings
