// BoundField; see bound_field.h.
#include "classlib/bound_field.h"

#include <algorithm>
#include <cstring>

#include "runtime/date_value.h"
#include "runtime/message_box.h"

namespace classlib {
namespace {

// A picture that does not parse falls back to the picture "s" followed by the field's size (size
// 20 gives "s20"), so the field always has a picture to format and deformat through.
runtime::Picture ParsedOrText(std::string_view picture, std::size_t size) {
    if (auto parsed = runtime::Picture::Parse(picture)) return *parsed;
    return *runtime::Picture::Parse("s" + std::to_string(size));
}

// Only SHORT and DATE file fields get their own types. Every other field type, numeric ones
// included, is bound as Text, so its bytes are read and written as a blank-padded string.
// DayNumber is never chosen here.
BoundField::Type TypeOf(runtime::data::FieldType type) {
    switch (type) {
        case runtime::data::FieldType::Short:
            return BoundField::Type::Short;
        case runtime::data::FieldType::Date:
            return BoundField::Type::Date;
        default:
            return BoundField::Type::Text;
    }
}

// A label that the layout lacks yields the default FieldSpec rather than a null, so the delegating
// constructor can read offset, type and size without a check. It is static so that the returned
// reference outlives the call.
const runtime::data::FieldSpec& FieldOf(const runtime::data::FileStructure& file,
                                        const std::string& label) {
    static const runtime::data::FieldSpec kNone;
    const runtime::data::FieldSpec* field = file.Layout().FindField(label);
    return field ? *field : kNone;
}

}  // namespace

BoundField::BoundField(void* address, Type type, std::size_t size, std::string_view picture,
                       std::recursive_mutex* lock)
    : address_(address),
      type_(type),
      size_(size),
      picture_(ParsedOrText(picture, size)),
      lock_(lock) {}

// FieldOf is looked up once per argument, three times in all, because the arguments of a
// delegating constructor cannot share a local.
BoundField::BoundField(const runtime::data::FileStructure& file, const std::string& label,
                       std::string_view picture)
    : BoundField(static_cast<char*>(file.Buffer()) + FieldOf(file, label).offset,
                 TypeOf(FieldOf(file, label).type), FieldOf(file, label).size, picture,
                 &file.BufferLock()) {}

// With no lock given, the returned lock owns no mutex, so callers can write the same `const auto
// held = Hold();` either way. Being recursive, the mutex lets a thread that already holds the
// buffer's lock Read or Write without blocking on itself.
std::unique_lock<std::recursive_mutex> BoundField::Hold() const {
    return lock_ ? std::unique_lock(*lock_) : std::unique_lock<std::recursive_mutex>();
}

// Values are copied out with memcpy rather than by casting the address, because a field in a
// record buffer may sit at any offset, aligned or not.
std::string BoundField::Read() const {
    const auto held = Hold();
    switch (type_) {
        case Type::Short: {
            std::int16_t value = 0;
            std::memcpy(&value, address_, sizeof value);
            // Both Short and DayNumber reach the picture widened to int64.
            return picture_.Format(std::int64_t{value});
        }
        // The field's bytes are taken as a runtime::Date object as it lies in memory, so the
        // buffer must hold exactly that layout.
        case Type::Date: {
            runtime::Date value;
            std::memcpy(&value, address_, sizeof value);
            return picture_.Format(value);
        }
        case Type::DayNumber: {
            std::int32_t value = 0;
            std::memcpy(&value, address_, sizeof value);
            return picture_.Format(std::int64_t{value});
        }
        case Type::Text:
            break;
    }
    // Text is handed over whole: all size_ bytes, trailing blanks included, with the picture
    // deciding what is shown.
    return picture_.Format(std::string(static_cast<const char*>(address_), size_));
}

// The field type picks the value type that the picture must produce. DayNumber is deformatted as a
// Long, which is why Write finds an int64 in its result.
runtime::PictureResult BoundField::Deformat(std::string_view typed) const {
    switch (type_) {
        case Type::Short:
            return picture_.Deformat(typed, runtime::ValueType::Short);
        case Type::Date:
            return picture_.Deformat(typed, runtime::ValueType::Date);
        case Type::DayNumber:
            return picture_.Deformat(typed, runtime::ValueType::Long);
        case Type::Text:
            break;
    }
    return picture_.Deformat(typed, runtime::ValueType::Text);
}

// Silent check: no message box, no lock, nothing written.
bool BoundField::Accepts(std::string_view typed) const {
    return Deformat(typed).ok();
}

namespace {

// On a refusal the picture's own error text is shown in a warning box. The verdict is returned so
// that callers can act on it in one expression.
bool TellsWhenRefused(const runtime::PictureResult& result) {
    if (!result.ok()) runtime::MESSAGE(result.error, {}, runtime::MessageIcon::Warning);
    return result.ok();
}

}  // namespace

bool BoundField::AcceptsOrTells(std::string_view typed) const {
    return TellsWhenRefused(Deformat(typed));
}

// Deformatting comes before the lock is taken, so a refused text never touches the buffer and the
// message box is not shown while the buffer's lock is held.
bool BoundField::Write(std::string_view value) {
    const runtime::PictureResult result = Deformat(value);
    if (!TellsWhenRefused(result)) return false;
    const auto held = Hold();
    switch (type_) {
        case Type::Short: {
            const auto number = static_cast<std::int16_t>(std::get<std::int64_t>(*result.value));
            std::memcpy(address_, &number, sizeof number);
            return true;
        }
        case Type::Date: {
            const runtime::Date date = std::get<runtime::Date>(*result.value);
            std::memcpy(address_, &date, sizeof date);
            return true;
        }
        case Type::DayNumber: {
            const auto day = static_cast<std::int32_t>(std::get<std::int64_t>(*result.value));
            std::memcpy(address_, &day, sizeof day);
            return true;
        }
        case Type::Text:
            break;
    }
    // The field is blank-filled first, then the text is copied in, up to size_ bytes. "ab" into a
    // STRING(5) leaves "ab" followed by three blanks, and a longer text is cut at 5 bytes.
    const std::string& text = std::get<std::string>(*result.value);
    char* target = static_cast<char*>(address_);
    std::memset(target, ' ', size_);
    std::memcpy(target, text.data(), std::min(size_, text.size()));
    return true;
}

}  // namespace classlib
