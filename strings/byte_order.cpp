// Plaitwork's byte-order marks and byte orders: AddBom, RemoveBom, SwapBytePairs,
// MakeLittleEndian, MakeBigEndian and ByteSwapLong.
#include <utility>

#include "strings/detail/byte_order_mark.h"
#include "strings/detail/operation_scope.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kLittleEndianMark = "\xFF\xFE";
constexpr std::string_view kBigEndianMark = "\xFE\xFF";

}  // namespace

void Plaitwork::AddBom(int encoding) try {
    const detail::OperationScope scope;
    // -1 takes the object's ENCODING. Then 1 picks the UTF-8 mark, 2 picks the UTF-16 mark in the
    // order ENDIAN names (0 little, otherwise big), and any other encoding adds nothing.
    const int chosen = encoding == -1 ? ENCODING : encoding;
    std::string_view mark;
    if (chosen == 1) {
        mark = kUtf8Mark;
    } else if (chosen == 2) {
        mark = ENDIAN == 0 ? kLittleEndianMark : kBigEndianMark;
    } else {
        return;
    }
    // A value that already starts with the mark is left alone, so calling AddBom twice adds it
    // once.
    if (ValueReference().starts_with(mark)) return;
    PrependText(mark);
} catch (const std::exception& failure) {
    RecordFailure("AddBom", failure);
}

int Plaitwork::RemoveBom(bool cut) try {
    const detail::OperationScope scope;
    const auto mark = detail::DetectByteOrderMark(ValueReference());
    // With no mark, ENCODING and ENDIAN keep their values and the current encoding is answered.
    if (!mark) return ENCODING;
    ENCODING = mark->encoding;
    // ENDIAN is updated only for UTF-16 marks, so a UTF-8 mark keeps the previous ENDIAN; with
    // `cut` false the mark is only recorded.
    if (mark->encoding == 2) ENDIAN = mark->endian;
    if (cut) StoreBytes(ValueReference().substr(mark->length));
    return ENCODING;
} catch (const std::exception& failure) {
    RecordFailure("RemoveBom", failure);
    return ENCODING;
}

void Plaitwork::SwapBytePairs() {
    // `i + 1 < dataEnd_` leaves an odd last byte in place: for 5 bytes, pairs (0,1) and (2,3) are
    // swapped.
    for (Index i = 0; i + 1 < dataEnd_; i += 2) std::swap(buffer_[i], buffer_[i + 1]);
}

void Plaitwork::MakeLittleEndian() {
    // Bytes move only for a UTF-16 value not already little-endian, but ENDIAN is set to 0 in
    // every case.
    if (ENCODING == 2 && ENDIAN != 0) SwapBytePairs();
    ENDIAN = 0;
}

void Plaitwork::MakeBigEndian() {
    if (ENCODING == 2 && ENDIAN != 1) SwapBytePairs();
    ENDIAN = 1;
}

std::int32_t Plaitwork::ByteSwapLong(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    // Shifts on unsigned bits reverse the four bytes: 0x11223344 becomes 0x44332211.
    return static_cast<std::int32_t>((bits >> 24) | ((bits >> 8) & 0xFF00) |
                                     ((bits << 8) & 0xFF0000) | (bits << 24));
}

}  // namespace strings
