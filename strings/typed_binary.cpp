// Plaitwork's typed binary access: the memory images of the runtime's value types moved between
// variables, the value and callers' buffers (SetBytes/GetBytes, Poke, Peek, CopyFrom,
// CopyIntoString).
//
// Images are copied with memcpy in the machine's order (little-endian, see runtime/values.h); no
// byte-order conversion happens here.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "strings/detail/binary_texts.h"
#include "strings/detail/collation.h"
#include "strings/detail/number_conversion.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

// Copies the object bytes of `value` into an array of exactly sizeof(T) bytes. memcpy keeps this
// defined for any trivially copyable T. The bytes come out in the machine's order, so a LONG of 1
// gives 01 00 00 00.
template <class T>
std::array<char, sizeof(T)> ImageOf(T value) {
    std::array<char, sizeof(T)> image;
    std::memcpy(image.data(), &value, sizeof(T));
    return image;
}

// Reads a T from the first sizeof(T) bytes of `image`. Callers pass at least that many: PeekImage
// by padding, GetBytes by checking dataEnd_ first.
template <class T>
T FromImage(std::string_view image) {
    T value;
    std::memcpy(&value, image.data(), sizeof(T));
    return value;
}

// Views the bytes without copying. The view points into the caller's storage, so a temporary array
// from ImageOf must outlive it; this holds within the single full expression of each Poke and
// SetBytes call.
std::string_view View(std::span<const char> bytes) {
    return {bytes.data(), bytes.size()};
}

std::string_view View(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// True when `width` bytes from the 1-based `position` (below 1: 1) lie within `size` bytes;
// written so that no position, however large, overflows.
bool Fits(Index width, Index size, Index position) {
    // Checking width <= size first keeps size - width from going below zero. Comparing start with
    // size - width, rather than start + width with size, cannot overflow. Example: width 4, size
    // 10, position 7 gives start 6 <= 6, so bytes 7 to 10 fit; position 8 gives 7 > 6, which does
    // not fit.
    const Index start = std::max<Index>(position, 1) - 1;
    return width <= size && start <= size - width;
}

// Copies `image` into `buffer` at the 1-based `position` (below 1: 1) when it fits entirely.
void PokeImage(std::string_view image, std::span<char> buffer, Index position) {
    // An image that would not fit entirely is dropped and the buffer stays as it was; nothing is
    // written partially.
    if (!Fits(static_cast<Index>(image.size()), static_cast<Index>(buffer.size()), position)) {
        return;
    }
    std::memcpy(buffer.data() + std::max<Index>(position, 1) - 1, image.data(), image.size());
}

// `width` bytes of `buffer` from the 1-based `position` (below 1: 1); bytes past its end read
// as blanks.
std::string PeekImage(std::string_view buffer, Index position, std::size_t width) {
    // Starting from blanks makes every byte past the buffer's end read as 0x20. Peeking a LONG at
    // position 9 of a 10-byte buffer gives bytes 9 and 10 followed by two blanks.
    std::string image(width, ' ');
    const auto start = static_cast<std::size_t>(std::max<Index>(position, 1) - 1);
    if (start < buffer.size()) {
        const std::string_view present = buffer.substr(start, width);
        std::copy(present.begin(), present.end(), image.begin());
    }
    return image;
}

template <class T>
void PeekNumber(std::string_view buffer, Index position, T& target) {
    // Always assigns `target`, even when every byte came from blank padding.
    target = FromImage<T>(PeekImage(buffer, position, sizeof(T)));
}

// The bytes of `text` from a substring start: 0 counts as 1, a negative start counts from the
// end (-1 is the last byte, a start before the first byte counts as 1).
std::string_view FromSubstringStart(std::string_view text, Index position) {
    // Example with a 5-byte text: position -2 gives 5 - 2 + 1 = 4, the last two bytes; -5 gives 1,
    // the whole text; -7 lies before the first byte and also gives 1; 0 gives 1; 6 lies past the
    // end and gives the empty view.
    const auto size = static_cast<Index>(text.size());
    if (position < 0) position = position < -size ? 1 : size + position + 1;
    position = std::max<Index>(position, 1);
    if (position > size) return {};
    return text.substr(static_cast<std::size_t>(position - 1));
}

// Each byte goes through unsigned char so that bytes from 0x80 up reach toupper as non-negative
// values.
std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Text covers the three text types, whose image is the text itself; Unknown marks a name that is
// not in the table.
enum class ImageType { Byte, Short, Ushort, Long, Ulong, Sreal, Real, Text, Unknown };

// A table entry holds the upper-case type name, its image kind and its image width in bytes (0 for
// text).
struct TypeName {
    std::string_view name;
    ImageType type;
    std::size_t width;
};

// DECIMAL travels as a REAL image.
constexpr TypeName kTypeNames[] = {
    {"BYTE", ImageType::Byte, 1},     {"SHORT", ImageType::Short, 2},
    {"USHORT", ImageType::Ushort, 2}, {"LONG", ImageType::Long, 4},
    {"ULONG", ImageType::Ulong, 4},   {"SREAL", ImageType::Sreal, 4},
    {"REAL", ImageType::Real, 8},     {"DECIMAL", ImageType::Real, 8},
    {"CSTRING", ImageType::Text, 0},  {"STRING", ImageType::Text, 0},
    {"PSTRING", ImageType::Text, 0},
};

// Matches the clipped name in upper case, so "long" and "Long" both find the LONG entry. An
// unknown name gives an entry of type Unknown and width 0, which callers test before anything
// else.
TypeName LookUp(std::string_view typeName) {
    const std::string upper = UpperAscii(detail::Clipped(typeName));
    for (const TypeName& entry : kTypeNames) {
        if (entry.name == upper) return entry;
    }
    return {{}, ImageType::Unknown, 0};
}

// The image of a numeric type for a REAL: integers truncated and masked to their width.
std::string NumberImage(const TypeName& entry, double value) {
    // SREAL narrows the real through detail::ToSingle and keeps all 4 bytes; REAL keeps all 8.
    if (entry.type == ImageType::Sreal) {
        const auto image = ImageOf(detail::ToSingle(value));
        return {image.begin(), image.end()};
    }
    if (entry.type == ImageType::Real) {
        const auto image = ImageOf(value);
        return {image.begin(), image.end()};
    }
    // For the integer types, the masked integer's image is cut to its first `width` bytes, which
    // in little-endian order are the low-order ones.
    const auto image = ImageOf(detail::MaskedInteger(value, static_cast<int>(entry.width)));
    return {image.begin(), image.begin() + static_cast<std::ptrdiff_t>(entry.width)};
}

// The number that a numeric type's image holds.
double NumberOfImage(const TypeName& entry, std::string_view image) {
    // Each numeric type reads as its own runtime type; the default branch covers REAL and DECIMAL,
    // which share the 8-byte REAL image.
    switch (entry.type) {
        case ImageType::Byte:
            return FromImage<runtime::BYTE>(image);
        case ImageType::Short:
            return FromImage<runtime::SHORT>(image);
        case ImageType::Ushort:
            return FromImage<runtime::USHORT>(image);
        case ImageType::Long:
            return FromImage<runtime::LONG>(image);
        case ImageType::Ulong:
            return FromImage<runtime::ULONG>(image);
        case ImageType::Sreal:
            return FromImage<runtime::SREAL>(image);
        default:
            return FromImage<runtime::REAL>(image);
    }
}

}  // namespace

// ---- Generic SetBytes and GetBytes --------------------------------------------------------

int Plaitwork::SetBytes(VariableRef variable, std::string_view typeName) {
    // An unknown type name records an error naming the clipped name and returns 0, leaving the
    // value as it was.
    const TypeName entry = LookUp(typeName);
    if (entry.type == ImageType::Unknown) {
        std::string message(detail::kBadTypeName);
        message.append(detail::Clipped(typeName)).append(detail::kBadTypeNameEnd);
        RecordError(detail::kSetBytesMethod, message);
        return 0;
    }
    // A numeric type reads the variable as a real and replaces the value with that type's image.
    // For example, LONG stores 4 bytes and DECIMAL stores an 8-byte REAL.
    if (entry.type != ImageType::Text) {
        StoreValue(NumberImage(entry, variable.AsReal()), false);
        return 1;
    }
    const std::string text = variable.AsText();
    // Text types store the variable's text as it is, but an empty text is refused with an error
    // and 0.
    if (text.empty()) {
        RecordError(detail::kSetBytesMethod, detail::kEmptyText);
        return 0;
    }
    StoreValue(text, false);
    return 1;
}

int Plaitwork::GetBytes(VariableRef variable, std::string_view typeName) {
    const TypeName entry = LookUp(typeName);
    // Unlike SetBytes, an unknown name returns 0 without recording an error.
    if (entry.type == ImageType::Unknown) return 0;
    if (entry.type == ImageType::Text) {
        variable.AssignText(ValueReference());
        return 1;
    }
    // A number is read from the first `width` bytes and needs that many. A LONG read from a 3-byte
    // value returns 0 and leaves the variable as it was.
    if (dataEnd_ < static_cast<Index>(entry.width)) return 0;
    variable.AssignReal(NumberOfImage(entry, ValueReference().substr(0, entry.width)));
    return 1;
}

// ---- Poke -------------------------------------------------------------------------------------

void Plaitwork::PokeByte(runtime::BYTE value, std::span<char> buffer, Index position) const {
    // Each Poke writes its type's image at the 1-based position only when all of its bytes fit;
    // otherwise the buffer is untouched.
    PokeImage(View(ImageOf(value)), buffer, position);
}
void Plaitwork::PokeShort(runtime::SHORT value, std::span<char> buffer, Index position) const {
    PokeImage(View(ImageOf(value)), buffer, position);
}
void Plaitwork::PokeUshort(runtime::USHORT value, std::span<char> buffer, Index position) const {
    PokeImage(View(ImageOf(value)), buffer, position);
}
void Plaitwork::PokeLong(runtime::LONG value, std::span<char> buffer, Index position) const {
    PokeImage(View(ImageOf(value)), buffer, position);
}
void Plaitwork::PokeUlong(runtime::ULONG value, std::span<char> buffer, Index position) const {
    PokeImage(View(ImageOf(value)), buffer, position);
}
void Plaitwork::PokeSreal(runtime::SREAL value, std::span<char> buffer, Index position) const {
    PokeImage(View(ImageOf(value)), buffer, position);
}
void Plaitwork::PokeReal(runtime::REAL value, std::span<char> buffer, Index position) const {
    PokeImage(View(ImageOf(value)), buffer, position);
}
void Plaitwork::PokeDecimal(DecimalRef value, std::span<char> buffer, Index position) const {
    // The decimal's image, all of its bytes, goes in as one piece or not at all.
    PokeImage(View(value.image()), buffer, position);
}

// ---- CopyFrom ---------------------------------------------------------------------------------

void Plaitwork::CopyFromCstring(TextRef source, Index position, TextRef target) const {
    // All three text kinds copy alike: the source's bytes from the substring start. For example,
    // position -3 of "HELLO" copies "LLO".
    target.Assign(FromSubstringStart(source.Text(), position));
}
void Plaitwork::CopyFromPstring(TextRef source, Index position, TextRef target) const {
    target.Assign(FromSubstringStart(source.Text(), position));
}
void Plaitwork::CopyFromString(TextRef source, Index position, TextRef target) const {
    target.Assign(FromSubstringStart(source.Text(), position));
}

// ---- Peek -------------------------------------------------------------------------------------

void Plaitwork::PeekByte(std::string_view buffer, Index position, runtime::BYTE& target) const {
    // The number Peeks always assign the target; bytes past the buffer's end come in as blanks
    // (see PeekImage).
    PeekNumber(buffer, position, target);
}
void Plaitwork::PeekShort(std::string_view buffer, Index position, runtime::SHORT& target) const {
    PeekNumber(buffer, position, target);
}
void Plaitwork::PeekUshort(std::string_view buffer, Index position, runtime::USHORT& target) const {
    PeekNumber(buffer, position, target);
}
void Plaitwork::PeekLong(std::string_view buffer, Index position, runtime::LONG& target) const {
    PeekNumber(buffer, position, target);
}
void Plaitwork::PeekUlong(std::string_view buffer, Index position, runtime::ULONG& target) const {
    PeekNumber(buffer, position, target);
}
void Plaitwork::PeekSreal(std::string_view buffer, Index position, runtime::SREAL& target) const {
    PeekNumber(buffer, position, target);
}
void Plaitwork::PeekReal(std::string_view buffer, Index position, runtime::REAL& target) const {
    PeekNumber(buffer, position, target);
}

void Plaitwork::PeekDecimal(std::string_view buffer, Index position, DecimalRef target) const {
    // Unlike the number Peeks, a decimal whose image does not lie wholly within the buffer is set
    // to zero rather than padded.
    if (!Fits(static_cast<Index>(target.size()), static_cast<Index>(buffer.size()), position)) {
        target.SetZero();
        return;
    }
    const std::string_view image =
        buffer.substr(static_cast<std::size_t>(std::max<Index>(position, 1) - 1), target.size());
    // Copies exactly target.size() bytes, the range Fits just confirmed, straight into the
    // target's image.
    std::memcpy(target.image().data(), image.data(), image.size());
}

void Plaitwork::PeekCstring(std::string_view buffer, Index position, TextRef target) const {
    // The text Peeks take everything from the substring start to the buffer's end, the same rule
    // as CopyFrom.
    target.Assign(FromSubstringStart(buffer, position));
}
void Plaitwork::PeekString(std::string_view buffer, Index position, TextRef target) const {
    target.Assign(FromSubstringStart(buffer, position));
}
void Plaitwork::PeekPstring(std::string_view buffer, Index position, TextRef target) const {
    target.Assign(FromSubstringStart(buffer, position));
}

// ---- SetBytes of one type ---------------------------------------------------------------------

void Plaitwork::SetBytesByte(runtime::BYTE value) {
    // Each typed SetBytes replaces the value with exactly the image of its argument:
    // SetBytesShort(-2) stores the 2 bytes FE FF.
    StoreValue(View(ImageOf(value)), false);
}
void Plaitwork::SetBytesShort(runtime::SHORT value) {
    StoreValue(View(ImageOf(value)), false);
}
void Plaitwork::SetBytesUshort(runtime::USHORT value) {
    StoreValue(View(ImageOf(value)), false);
}
void Plaitwork::SetBytesLong(runtime::LONG value) {
    StoreValue(View(ImageOf(value)), false);
}
void Plaitwork::SetBytesUlong(runtime::ULONG value) {
    StoreValue(View(ImageOf(value)), false);
}
void Plaitwork::SetBytesSreal(runtime::SREAL value) {
    StoreValue(View(ImageOf(value)), false);
}
void Plaitwork::SetBytesReal(runtime::REAL value) {
    StoreValue(View(ImageOf(value)), false);
}

void Plaitwork::SetBytesDecimal(DecimalRef value) {
    // The value is sized first, so that buffer_ can hold the decimal's bytes before the copy
    // writes into it directly.
    ResizeValue(static_cast<Index>(value.size()), false);
    if (dataEnd_ != static_cast<Index>(value.size())) return;  // the growth failed (recorded)
    std::memcpy(buffer_, value.image().data(), value.size());
    // This path writes buffer_ directly instead of through StoreValue, and it resets BASE64 to 0
    // itself.
    BASE64 = 0;
}

void Plaitwork::SetBytesCstring(TextRef value) {
    StoreValue(value.Text(), false);
}
void Plaitwork::SetBytesString(TextRef value) {
    StoreValue(value.Text(), false);
}
void Plaitwork::SetBytesPstring(TextRef value) {
    StoreValue(value.Text(), false);
}

// ---- GetBytes of one type ---------------------------------------------------------------------

void Plaitwork::GetBytesByte(runtime::BYTE& target, Index position) const {
    // An empty value leaves the target untouched. Otherwise the Peek rules apply, so unlike the
    // generic GetBytes a short value still gives a number: a 2-byte value read as LONG has 0x20 in
    // its last two bytes.
    if (dataEnd_ > 0) PeekByte(ValueReference(), position, target);
}
void Plaitwork::GetBytesShort(runtime::SHORT& target, Index position) const {
    if (dataEnd_ > 0) PeekShort(ValueReference(), position, target);
}
void Plaitwork::GetBytesUshort(runtime::USHORT& target, Index position) const {
    if (dataEnd_ > 0) PeekUshort(ValueReference(), position, target);
}
void Plaitwork::GetBytesLong(runtime::LONG& target, Index position) const {
    if (dataEnd_ > 0) PeekLong(ValueReference(), position, target);
}
void Plaitwork::GetBytesUlong(runtime::ULONG& target, Index position) const {
    if (dataEnd_ > 0) PeekUlong(ValueReference(), position, target);
}
void Plaitwork::GetBytesSreal(runtime::SREAL& target, Index position) const {
    if (dataEnd_ > 0) PeekSreal(ValueReference(), position, target);
}
void Plaitwork::GetBytesReal(runtime::REAL& target, Index position) const {
    if (dataEnd_ > 0) PeekReal(ValueReference(), position, target);
}
void Plaitwork::GetBytesDecimal(DecimalRef target, Index position) const {
    if (dataEnd_ > 0) PeekDecimal(ValueReference(), position, target);
}
void Plaitwork::GetBytesCstring(TextRef target, Index position) const {
    if (dataEnd_ > 0) PeekCstring(ValueReference(), position, target);
}
void Plaitwork::GetBytesString(TextRef target, Index position) const {
    if (dataEnd_ > 0) PeekString(ValueReference(), position, target);
}
void Plaitwork::GetBytesPstring(TextRef target, Index position) const {
    if (dataEnd_ > 0) PeekPstring(ValueReference(), position, target);
}

// ---- CopyIntoString ---------------------------------------------------------------------------

Index Plaitwork::CopyIntoString(std::string_view source, bool clip, TextRef target) const {
    // Clipping happens before the assignment, so the length returned is that of the clipped text.
    if (clip) source = detail::Clipped(source);
    target.Assign(source);
    // Returns the source's length when it exceeds what target.size() reports after the assignment,
    // and 0 otherwise. A 12-byte source into a target of size 10 returns 12.
    if (source.size() > target.size()) return static_cast<Index>(source.size());
    return 0;
}

}  // namespace strings
