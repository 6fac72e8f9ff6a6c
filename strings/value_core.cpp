// Plaitwork's value core: the buffer with its growth steps, stores, appends, resizes, releases,
// fetches and compares. Errors, trace and the lines queue are in errors_trace.cpp.
//
// Every reallocation allocates the new block first, copies with memmove and frees the old block
// last, so a source that is a view into the old value stays readable and a failed allocation
// leaves the old value as it was.
#include <algorithm>
#include <cstring>

#include "strings/detail/collation.h"
#include "strings/detail/index_math.h"
#include "strings/detail/operation_scope.h"
#include "strings/memory.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

constexpr Index kOneMegabyte = 1048576;

// The steps after the first allocation of an object's life (255 and 511, not 256 and 512).
Index GrowthStep(Index n) {
    if (n >= 0 && n <= 50) return 50;
    if (n >= 51 && n <= 255) return 255;
    if (n >= 256 && n <= 511) return 511;
    if (n >= 512 && n <= 1024) return 1024;
    if (n >= 1025 && n <= 16384) return 16384;
    if (n >= 16385 && n <= kOneMegabyte) return 2 * n;
    return detail::SaturatedSum(n, kOneMegabyte);
}

void CopyBytes(char* to, const char* from, Index count) {
    if (count > 0) std::memmove(to, from, static_cast<std::size_t>(count));
}

}  // namespace

Plaitwork::Plaitwork() : lastError_(200, ' ') {}

Plaitwork::~Plaitwork() {
    ReleaseValue(false, true);
    ReleaseLines();
}

// ---- Capacity ---------------------------------------------------------------------------------

Index Plaitwork::BufferSizeFor(Index requested) {
    if (buffer_ == nullptr) return SizeForNewBuffer(requested);
    return GrowthStep(requested);
}

// The size query as a reallocation sees it: the old buffer is already detached then.
Index Plaitwork::SizeForNewBuffer(Index requested) {
    if (!first_) {
        first_ = true;
        return requested;
    }
    return GrowthStep(requested);
}

// A block of `size` bytes, or of exactly `length` when that fails, whose bytes from `blankFrom`
// on are blanks (the caller fills the ones before); nullptr (error traced and recorded) when
// neither size can be had. Blanking only the tail keeps a growth from writing the block twice.
char* Plaitwork::AllocateBlock(Index length, Index size, Index blankFrom, bool quiet,
                               Index& capacity) {
    char* block = MemAlloc(size);
    if (!block && size > length) {
        size = length;
        block = MemAlloc(size);
    }
    if (!block) {
        ReportAllocationFailure(size, quiet);
        return nullptr;
    }
    if (size > blankFrom)
        std::memset(block + blankFrom, ' ', static_cast<std::size_t>(size - blankFrom));
    capacity = size;
    return block;
}

std::optional<std::string> Plaitwork::NewText(Index length, char fill) {
    char* probe = MemAlloc(length);
    if (probe == nullptr) {
        ReportAllocationFailure(length, true);
        return std::nullopt;
    }
    MemFree(probe);
    return std::string(static_cast<std::size_t>(length), fill);
}

void Plaitwork::FreeBuffer() {
    MemFree(buffer_);
    buffer_ = nullptr;
    capacity_ = 0;
}

bool Plaitwork::PointsIntoBuffer(std::string_view bytes) const {
    if (buffer_ == nullptr || bytes.empty()) return false;
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer_);
    const auto address = reinterpret_cast<std::uintptr_t>(bytes.data());
    return address >= begin && address < begin + static_cast<std::uintptr_t>(capacity_);
}

void Plaitwork::BlankRange(Index from, Index to) {
    if (buffer_ && to > from) std::memset(buffer_ + from, ' ', static_cast<std::size_t>(to - from));
}

// Moves the value into a new buffer for `length` bytes (growth steps unless `exact` or
// USEBUFFER 0); the used length becomes `length`, the bytes past the old value are blank. The
// old block is handed back unfreed so that the caller can still read from it.
bool Plaitwork::MoveToNewBuffer(Index length, bool exact, char*& oldBlock) {
    const Index size = (USEBUFFER && !exact) ? SizeForNewBuffer(length) : length;
    Index capacity = 0;
    const Index kept = std::min(dataEnd_, length);
    char* block = AllocateBlock(length, size, kept, true, capacity);
    if (!block) return false;
    CopyBytes(block, buffer_, kept);
    oldBlock = buffer_;
    buffer_ = block;
    capacity_ = capacity;
    dataEnd_ = length;
    return true;
}

// As MoveToNewBuffer, but the old block is resized in place where the allocator can, so a
// growth by a megabyte does not copy the whole value. Only for callers that hold no view into
// the old block.
bool Plaitwork::Reallocate(Index length, bool exact) {
    Index size = (USEBUFFER && !exact) ? SizeForNewBuffer(length) : length;
    char* block = MemRealloc(buffer_, size);
    if (!block && size > length) {
        size = length;
        block = MemRealloc(buffer_, size);
    }
    if (!block) {
        ReportAllocationFailure(size, true);
        return false;
    }
    buffer_ = block;
    capacity_ = size;
    BlankRange(std::min(dataEnd_, length), size);
    dataEnd_ = length;
    return true;
}

void Plaitwork::Malloc_(Index length, bool exact, bool quiet) {
    if (length < 1) {
        ReleaseValue(false, exact);
        return;
    }
    const Index size = (USEBUFFER && !exact) ? BufferSizeFor(length) : length;
    Index capacity = 0;
    char* block = AllocateBlock(length, size, 0, quiet, capacity);
    FreeBuffer();
    if (!block) {
        dataEnd_ = 0;
        return;
    }
    buffer_ = block;
    capacity_ = capacity;
    dataEnd_ = length;
}

// ---- Release and resize -------------------------------------------------------------------

void Plaitwork::ReleaseValue(bool lines, bool force) {
    if (lines) ReleaseLines();
    if (USEBUFFER && !force) {
        if (CLEANBUFFER) BlankRange(0, Capacity());
    } else {
        FreeBuffer();
    }
    dataEnd_ = 0;
}

void Plaitwork::ResizeValue(Index length, bool exact) {
    if (length < 1) {
        ReleaseValue(false, exact);
        return;
    }
    const Index capacity = Capacity();
    if (USEBUFFER && exact && length != capacity) {
        Reallocate(length, true);
        return;
    }
    if (!USEBUFFER && length != capacity) {
        Reallocate(length, exact);
        return;
    }
    if (length > capacity) {
        Reallocate(length, false);
        return;
    }
    if (length < dataEnd_) {
        if (CLEANBUFFER) BlankRange(length, dataEnd_);
    } else {
        BlankRange(dataEnd_, length);
    }
    dataEnd_ = length;
}

// ---- Stores -----------------------------------------------------------------------------------

void Plaitwork::StoreValue(std::string_view bytes, bool clip) {
    const std::string_view source = clip ? detail::Clipped(bytes) : bytes;
    const auto n = static_cast<Index>(source.size());
    BASE64 = 0;
    if (n == 0) {
        ReleaseValue(false, false);
        return;
    }
    const bool reuse = USEBUFFER ? n <= Capacity() : n == Capacity();
    if (reuse) {
        CopyBytes(buffer_, source.data(), n);
        if (!USEBUFFER || CLEANBUFFER) BlankRange(n, capacity_);
        dataEnd_ = n;
        return;
    }
    const Index size = USEBUFFER ? SizeForNewBuffer(n) : n;
    Index capacity = 0;
    char* block = AllocateBlock(n, size, n, true, capacity);
    if (!block) return;
    CopyBytes(block, source.data(), n);
    MemFree(buffer_);
    buffer_ = block;
    capacity_ = capacity;
    dataEnd_ = n;
}

void Plaitwork::StoreText(std::string_view text, bool clip) {
    StoreValue(text, clip);
}

void Plaitwork::StoreBytes(std::string_view bytes) {
    StoreValue(bytes, false);
}

void Plaitwork::StoreTextUnclipped(std::string_view text) {
    StoreValue(text, false);
}

void Plaitwork::CopyFrom(const Plaitwork& other) {
    if (&other != this) {
        if (other.dataEnd_ > 0) {
            StoreValue(other.ValueReference(), false);
        } else {
            ReleaseValue(false, false);
        }
    }
    GZIPPED = other.GZIPPED;
    BASE64 = other.BASE64;
    ENCODING = other.ENCODING;
    ENDIAN = other.ENDIAN;
    CODEPAGE = other.CODEPAGE;
}

void Plaitwork::AttachBuffer(char* address, Index size, Index used, bool releaseFirst) {
    size = std::max<Index>(size, 0);
    used = std::clamp<Index>(used, 0, size);
    const Index capacity = USEBUFFER ? size : used;
    if (address != nullptr && address == buffer_) {
        buffer_ = nullptr;  // attaching the own buffer again: it must survive the release
    }
    if (releaseFirst) {
        ReleaseValue(true, true);
    } else {
        FreeBuffer();
    }
    buffer_ = address;
    capacity_ = address ? capacity : 0;
    dataEnd_ = address ? used : 0;
}

// ---- Appends ----------------------------------------------------------------------------------

// Writes `separator` and `bytes` after the value, growing the buffer when it is too small.
void Plaitwork::AppendRange(std::string_view separator, std::string_view bytes) {
    const Index oldEnd = dataEnd_;
    const auto p = static_cast<Index>(separator.size());
    const auto t = static_cast<Index>(bytes.size());
    const Index needed = oldEnd + p + t;
    char* oldBlock = nullptr;
    if (Capacity() < needed) {
        const bool grown = PointsIntoBuffer(separator) || PointsIntoBuffer(bytes)
                               ? MoveToNewBuffer(needed, false, oldBlock)
                               : Reallocate(needed, false);
        if (!grown) return;
    }
    CopyBytes(buffer_ + oldEnd, separator.data(), p);
    CopyBytes(buffer_ + oldEnd + p, bytes.data(), t);
    dataEnd_ = needed;
    MemFree(oldBlock);
}

void Plaitwork::AppendRef(std::string_view bytes, int options, std::string_view separator,
                          bool noSeparator) {
    if ((options & 2) && detail::IsBlank(bytes)) return;
    const std::string_view text = (options & 1) ? detail::Clipped(bytes) : bytes;
    const std::string_view used = (dataEnd_ == 0 || noSeparator) ? std::string_view{} : separator;
    if (text.empty() && used.empty()) return;
    AppendRange(used, text);
}

void Plaitwork::AppendText(std::string_view text, int options,
                           std::optional<std::string_view> separator) {
    if (!separator && !(options & 2)) {
        AppendBytes((options & 1) ? detail::Clipped(text) : text, -1);
        return;
    }
    AppendRef(text, options, separator.value_or(std::string_view{}), !separator.has_value());
}

void Plaitwork::AppendTextAlike(std::string_view text, int options,
                                std::optional<std::string_view> separator) {
    AppendText(text, options, separator);
}

void Plaitwork::AppendCode(std::int32_t value, int count) {
    if (count < 0 || count > 4) count = 4;
    char bytes[4];
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    AppendBytes(std::string_view(bytes, 4), count);
}

void Plaitwork::AppendObject(const Plaitwork& other, std::optional<std::string_view> separator) {
    if (other.dataEnd_ == 0) return;
    const std::string_view value = other.ValueReference();
    if (!separator) {
        AppendBytes(value, -1);
        return;
    }
    AppendRef(value, 0, *separator, false);
}

void Plaitwork::AppendString(std::string_view text, Index count) {
    AppendBytes(text, count);
}

void Plaitwork::AppendBytes(std::string_view range, Index count) {
    const auto size = static_cast<Index>(range.size());
    if (count < 0 || count > size) count = size;
    if (count == 0) return;
    AppendRange({}, range.substr(0, static_cast<std::size_t>(count)));
}

void Plaitwork::AppendMemory(const void* address, Index count) {
    if (address == nullptr || count < 1) return;
    AppendRange(
        {}, std::string_view(static_cast<const char*>(address), static_cast<std::size_t>(count)));
}

// ---- Fetches and lengths ----------------------------------------------------------------------

std::string_view Plaitwork::ValueReference() const {
    if (dataEnd_ < 1 || buffer_ == nullptr) return {};
    return std::string_view(buffer_, static_cast<std::size_t>(dataEnd_));
}

std::string Plaitwork::FetchValue() const try {
    const detail::OperationScope scope;
    return std::string(ValueReference());
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return {};
}

std::string Plaitwork::LeftText(Index count) const try {
    const detail::OperationScope scope;
    if (count < 1) return {};
    return std::string(ValueReference().substr(0, static_cast<std::size_t>(count)));
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return {};
}

Index Plaitwork::ClipLength() const {
    return static_cast<Index>(detail::Clipped(ValueReference()).size());
}

Index Plaitwork::CharacterCount(std::string_view text, int encoding, bool useValue) const {
    const std::string_view counted = (useValue || text.empty()) ? ValueReference() : text;
    if (encoding == -1) encoding = ENCODING;
    if (encoding == 1) {
        return std::count_if(counted.begin(), counted.end(), [](char byte) {
            const auto b = static_cast<unsigned char>(byte);
            return b < 0x80 || b > 0xBF;
        });
    }
    if (encoding == 2) return static_cast<Index>(counted.size()) / 2;
    return static_cast<Index>(counted.size());
}

char* Plaitwork::NewCString() const {
    if (dataEnd_ < 1) return nullptr;
    const std::string_view clipped = detail::Clipped(ValueReference());
    char* block = AllocZeroed(static_cast<Index>(clipped.size()) + 2);
    if (block) CopyBytes(block, clipped.data(), static_cast<Index>(clipped.size()));
    return block;
}

// ---- Compares ---------------------------------------------------------------------------------

int Plaitwork::EqualsObject(const Plaitwork& other, int options) const {
    if ((options & 4) && ENCODING != other.ENCODING)
        return EqualsObjectUnicode(other, options & ~4);
    if (dataEnd_ != other.dataEnd_) return 0;
    if (dataEnd_ == 0) return 1;
    return detail::CollateCompare(ValueReference(), other.ValueReference()) == 0 ? 1 : 0;
}

int Plaitwork::Equals(std::string_view text, int options) const {
    if (options & 4) return EqualsTextUnicode(text, options);
    const std::string_view compared = (options & 1) ? detail::Clipped(text) : text;
    if (static_cast<Index>(compared.size()) != dataEnd_) return 0;
    return detail::CollateCompare(compared, ValueReference()) == 0 ? 1 : 0;
}

}  // namespace strings
