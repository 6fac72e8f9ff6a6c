// Look-ups in a record layout.
#include "runtime/data/file_layout.h"

#include <cstring>

namespace runtime::data {

// Labels compare exactly, case included, and the first match wins. The pointer points into
// `fields`.
const FieldSpec* FileLayout::FindField(const std::string& fieldLabel) const {
    for (const FieldSpec& field : fields) {
        if (field.label == fieldLabel) return &field;
    }
    return nullptr;
}

int FileLayout::FindKey(const std::string& keyLabel) const {
    for (size_t i = 0; i < keys.size(); ++i) {
        // Answers the 1-based order that a ReadScope takes, so the third key gives 3 and 0 can
        // mean absent.
        if (keys[i].label == keyLabel) return static_cast<int>(i) + 1;
    }
    return 0;
}

std::int16_t ReadShort(const void* record, std::size_t offset) {
    const auto* bytes = static_cast<const unsigned char*>(record) + offset;
    // Little-endian: bytes 0x34,0x12 give 0x1234, and the cast makes 0xFF,0xFF give -1.
    return static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
}

void WriteShort(void* record, std::size_t offset, std::int16_t value) {
    auto* bytes = static_cast<unsigned char*>(record) + offset;
    // Going through uint16 splits a negative value into its two's-complement bytes: -2 gives
    // 0xFE,0xFF.
    const auto bits = static_cast<std::uint16_t>(value);
    bytes[0] = static_cast<unsigned char>(bits & 0xFF);
    bytes[1] = static_cast<unsigned char>(bits >> 8);
}

}  // namespace runtime::data
