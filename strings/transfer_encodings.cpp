// Plaitwork's transfer encodings: Base64 (value and caller's buffers) and quoted-printable.
// The MIME encoded words built on them are in encoded_words.cpp.
#include <array>

#include "strings/detail/charset_texts.h"
#include "strings/memory.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
constexpr Index kBase64LineLength = 76;
constexpr char kPadding = '=';
constexpr int kQuotedPrintableColumns = 72;
constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";

// The value of each byte in the alphabet ("=" counts 0); -1 for bytes outside it.
constexpr std::array<int, 256> Base64Values() {
    std::array<int, 256> values{};
    values.fill(-1);
    for (std::size_t i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<int>(i);
    values[static_cast<unsigned char>(kPadding)] = 0;
    return values;
}
constexpr std::array<int, 256> kBase64Values = Base64Values();

// Writes into a caller's buffer until it is full.
class BoundedWriter {
  public:
    BoundedWriter(char* destination, Index size) : destination_(destination), size_(size) {}
    bool Put(char c) {
        if (written_ >= size_) return false;
        destination_[written_++] = c;
        return true;
    }
    [[nodiscard]] bool HasRoom(Index count) const { return written_ + count <= size_; }
    [[nodiscard]] Index written() const { return written_; }

  private:
    char* destination_;
    Index size_;
    Index written_ = 0;
};

// How many bytes of a value of `used` bytes an argument asks for: `length`, or all of them.
Index BytesAskedFor(Index length, Index used, bool zeroMeansAll) {
    if (length > used || length < 0 || (zeroMeansAll && length == 0)) return used;
    return length;
}

}  // namespace

void Plaitwork::Base64Encode(bool noWrap) {
    if (BASE64) {
        TraceText(detail::kAlreadyBase64);
        return;
    }
    const std::uint8_t savedNoWrap = BASE64NOWRAP;
    if (noWrap) BASE64NOWRAP = 1;
    const Index n = dataEnd_;
    Index room = ((n - n % 3) / 3 + 1) * 4;
    if (!BASE64NOWRAP) room += 2 * (room / kBase64LineLength) + 2;
    // The text is written straight into the new buffer, blank beyond its end.
    char* block = AllocBlanks(room);
    if (block == nullptr) {
        ReportAllocationFailure(room, true);
        BASE64NOWRAP = savedNoWrap;
        return;
    }
    Index length = n;
    if (n > 0) Base64EncodeBuffer(room, block, length);
    AttachBuffer(block, room, n > 0 ? length : 0, false);
    BASE64 = 1;
    BASE64NOWRAP = savedNoWrap;
}

void Plaitwork::Base64EncodeBuffer(Index destinationSize, char* destination, Index& length) {
    const std::string_view source =
        ValueReference().substr(0, static_cast<std::size_t>(BytesAskedFor(length, dataEnd_, true)));
    BoundedWriter out(destination, destinationSize);
    Index column = 0;
    bool complete = true;
    for (std::size_t i = 0; i < source.size() && complete; i += 3) {
        const std::size_t available = std::min<std::size_t>(3, source.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            const auto byte = k < available ? static_cast<unsigned char>(source[i + k]) : 0U;
            group = (group << 8) | byte;
        }
        for (std::size_t k = 0; k < 4 && complete; ++k) {
            const char c =
                k <= available ? kBase64Alphabet[(group >> (18 - 6 * k)) & 0x3F] : kPadding;
            complete = out.Put(c);
        }
        column += 4;
        if (complete && !BASE64NOWRAP && column == kBase64LineLength) {
            complete = out.Put('\r') && out.Put('\n');
            column = 0;
        }
    }
    if (!complete) RecordError(detail::kBase64EncodeMethod, detail::kBase64EncodeTruncated);
    length = out.written();
}

void Plaitwork::Base64Decode() {
    if (dataEnd_ > 0) {
        Index length = dataEnd_;
        Base64DecodeBuffer(dataEnd_, buffer_, length);
        ResizeValue(length, false);
    }
    BASE64 = 0;
}

void Plaitwork::Base64DecodeBuffer(Index destinationSize, char* destination, Index& length) {
    // Reading stays ahead of writing (4 characters give at most 3 bytes), so the destination
    // may be the value's own buffer.
    const Index count = BytesAskedFor(length, dataEnd_, true);
    BoundedWriter out(destination, destinationSize);
    std::uint32_t group = 0;
    int counted = 0;
    int padding = 0;
    for (Index i = 0; i < count; ++i) {
        const char c = buffer_[i];
        const int value = kBase64Values[static_cast<unsigned char>(c)];
        if (value < 0) continue;
        if (c == kPadding && padding < 2) ++padding;
        group = (group << 6) | static_cast<std::uint32_t>(value);
        if (++counted < 4) continue;
        // Padding characters carry no bytes: only the meaningful ones need room.
        const int bytes = 3 - padding;
        if (!out.HasRoom(bytes)) {
            RecordError(detail::kBase64DecodeMethod, detail::kBase64DecodeTruncated);
            break;
        }
        for (int k = 0; k < bytes; ++k) out.Put(static_cast<char>((group >> (16 - 8 * k)) & 0xFF));
        group = 0;
        counted = 0;
        padding = 0;
    }
    length = out.written();
}

void Plaitwork::QuotedPrintableEncode() {
    const std::string_view value = ValueReference();
    std::string out;
    out.reserve(value.size() * 3 / 2 + 4);
    int column = 0;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '=') {
            out.append("=3D");
            column += 3;
        } else if (c == '\t' || c == '\r' || (byte >= 0x20 && byte <= 0x7E)) {
            out.push_back(c);
            column += 1;
        } else if (c == '\n') {
            out.push_back(c);
            column = 1;
        } else {
            out.push_back('=');
            out.push_back(kUpperHexDigits[byte >> 4]);
            out.push_back(kUpperHexDigits[byte & 0x0F]);
            column += 3;
        }
        if (column >= kQuotedPrintableColumns && out.back() != '\r') {
            out.append("=\r\n");
            column = 0;
        }
    }
    StoreValue(out, false);
    GZIPPED = 0;
    BASE64 = 0;
    ENCODING = 0;
    ENDIAN = 0;
    CODEPAGE = 0;
}

void Plaitwork::QuotedPrintableDecode() {
    Replace("=\r\n", "");
    UrlDecode("=", "");
}

}  // namespace strings
