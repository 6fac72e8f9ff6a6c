// Type descriptions of records, field texts and the record queue.
#include "strings/type_description.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>

#include "runtime/decimal.h"

namespace strings {
namespace {

// One count byte plus at most 255 characters.
constexpr std::size_t kMaxPStringSize = 256;

bool IsText(FieldType type) {
    return type == FieldType::String || type == FieldType::CString || type == FieldType::PString;
}

// Fixed sizes of the number types. Text, Decimal and Group give 0, since their sizes come from
// elsewhere.
std::size_t NumberSize(FieldType type) {
    switch (type) {
        case FieldType::Byte:
            return 1;
        case FieldType::Short:
        case FieldType::UShort:
            return 2;
        case FieldType::Long:
        case FieldType::ULong:
        case FieldType::SReal:
            return 4;
        case FieldType::Real:
            return 8;
        default:
            return 0;
    }
}

// memcpy reads the bytes in the host's byte order with no alignment demand. FieldText's bounds
// check together with NumberSize guarantees `image` holds sizeof(Number) bytes.
template <class Number>
Number Read(std::string_view image) {
    Number number{};
    std::memcpy(&number, image.data(), sizeof number);
    return number;
}

template <class Number>
std::string NumberText(Number number) {
    // 64 characters hold any to_chars output of these types. For float and double, to_chars writes
    // the shortest text that reads back to the same value.
    char text[64];
    const auto result = std::to_chars(std::begin(text), std::end(text), number);
    return std::string(text, result.ptr);
}

// Text up to the first zero byte, or the whole field when there is none.
std::string CStringText(std::string_view image) {
    return std::string(image.substr(0, image.find('\0')));
}

std::string PStringText(std::string_view image) {
    // The first byte counts the characters but is capped by the bytes present: a 5-byte field with
    // count 9 yields 4 characters. Add's size rule guarantees at least one byte.
    const std::size_t length =
        std::min<std::size_t>(static_cast<unsigned char>(image[0]), image.size() - 1);
    return std::string(image.substr(1, length));
}

std::string DecimalText(std::string_view image, int places) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.data());
    return runtime::decimal_image::Text(std::span(bytes, image.size()), places);
}

}  // namespace

// Text types keep the caller's size: at least 1, and at most 256 for PString. Number types ignore
// `size` and take NumberSize. Returns *this, so calls chain.
TypeDescription& TypeDescription::Add(std::string name, FieldType type, std::size_t size) {
    if (type == FieldType::Decimal || type == FieldType::Group) {
        throw std::invalid_argument("use AddDecimal or AddGroup");
    }
    if (IsText(type)) {
        if (size < 1 || (type == FieldType::PString && size > kMaxPStringSize)) {
            throw std::invalid_argument("text field without a valid size");
        }
    } else {
        size = NumberSize(type);
    }
    return Append({std::move(name), type, 0, size, 0, {}});
}

TypeDescription& TypeDescription::AddDecimal(std::string name, int digits, int places) {
    // Digits run 1 to 31 and places 0 to digits. The byte count comes from
    // decimal_image::StorageSize.
    if (digits < 1 || digits > 31 || places < 0 || places > digits) {
        throw std::invalid_argument("DECIMAL outside 1..31 digits");
    }
    return Append({std::move(name),
                   FieldType::Decimal,
                   0,
                   runtime::decimal_image::StorageSize(digits),
                   places,
                   {}});
}

TypeDescription& TypeDescription::AddGroup(std::string name, const TypeDescription& group) {
    // The group's fields are copied with offsets relative to the group itself. ClearFields and
    // FieldText resolve them against the group's own image.
    return Append({std::move(name), FieldType::Group, 0, group.size(), 0, group.fields()});
}

// Fields lie back to back in the order added, with no padding: a Short then a Long take offsets 0
// and 2 and a size of 6.
TypeDescription& TypeDescription::Append(FieldDescription field) {
    field.offset = size_;
    size_ += field.size;
    fields_.push_back(std::move(field));
    return *this;
}

namespace {

// Only String fields are filled with spaces. All other fields, CString and PString included, stay
// zero bytes. Groups recurse with their base offset.
void ClearFields(const std::vector<FieldDescription>& fields, char* image) {
    for (const FieldDescription& field : fields) {
        if (field.type == FieldType::String) std::memset(image + field.offset, ' ', field.size);
        if (field.type == FieldType::Group) ClearFields(field.fields, image + field.offset);
    }
}

}  // namespace

std::string TypeDescription::ClearedImage() const {
    std::string image(size_, '\0');
    ClearFields(fields_, image.data());
    return image;
}

std::string FieldText(const FieldDescription& field, std::string_view groupImage) {
    // Groups, empty fields and fields reaching past the image give an empty text.
    if (field.type == FieldType::Group || field.size == 0 ||
        field.offset + field.size > groupImage.size()) {
        return {};
    }
    const std::string_view image = groupImage.substr(field.offset, field.size);
    switch (field.type) {
        case FieldType::Byte:
            return NumberText(Read<std::uint8_t>(image));
        case FieldType::Short:
            return NumberText(Read<std::int16_t>(image));
        case FieldType::UShort:
            return NumberText(Read<std::uint16_t>(image));
        case FieldType::Long:
            return NumberText(Read<std::int32_t>(image));
        case FieldType::ULong:
            return NumberText(Read<std::uint32_t>(image));
        case FieldType::SReal:
            return NumberText(Read<float>(image));
        case FieldType::Real:
            return NumberText(Read<double>(image));
        case FieldType::Decimal:
            return DecimalText(image, field.places);
        case FieldType::String:
            return std::string(image);
        case FieldType::CString:
            return CStringText(image);
        case FieldType::PString:
            return PStringText(image);
        case FieldType::Group:
            break;
    }
    return {};
}

// An image shorter than the record fills its start and leaves the rest cleared. A longer one is
// cut: with size 10, a 4-byte image replaces bytes 0 to 3.
void RecordQueue::Add(std::string_view image) {
    std::string record = type_.ClearedImage();
    record.replace(0, std::min(image.size(), record.size()), image.substr(0, record.size()));
    records_.push_back(std::move(record));
}

}  // namespace strings
