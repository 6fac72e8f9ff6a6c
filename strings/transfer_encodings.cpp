// Plaitwork's transfer encodings: Base64 (value and caller's buffers) and quoted-printable.
// The MIME encoded words built on them are in encoded_words.cpp.
#include <algorithm>
#include <array>
#include <cstring>

#include "strings/detail/charset_texts.h"
#include "strings/detail/operation_scope.h"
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

// The value of each byte in the alphabet ("=" counts `paddingValue`); -1 for bytes outside it.
constexpr std::array<int, 256> Base64Values(int paddingValue) {
    std::array<int, 256> values{};
    values.fill(-1);
    for (std::size_t i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<int>(i);
    values[static_cast<unsigned char>(kPadding)] = paddingValue;
    return values;
}
constexpr std::array<int, 256> kBase64Values = Base64Values(0);
constexpr std::array<int, 256> kBase64Digits = Base64Values(-1);  // "=" is no digit

constexpr int kBase64GroupsPerLine = kBase64LineLength / 4;

// The two characters of every 12 bits: half a group in one look-up.
constexpr std::array<std::array<char, 2>, 4096> Base64Pairs() {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (std::size_t bits = 0; bits < pairs.size(); ++bits)
        pairs[bits] = {kBase64Alphabet[bits >> 6], kBase64Alphabet[bits & 0x3F]};
    return pairs;
}
constexpr std::array<std::array<char, 2>, 4096> kBase64Pairs = Base64Pairs();

// The length of the Base64 text of `size` bytes, with CR LF after every full line when `wrap`.
Index Base64Length(std::size_t size, bool wrap) {
    const auto groups = static_cast<Index>((size + 2) / 3);
    return groups * 4 + (wrap ? 2 * (groups / kBase64GroupsPerLine) : 0);
}

// Writes the four characters of the group of the `available` (1 to 3) bytes at `in` to `out`.
void WriteBase64Group(const unsigned char* in, std::size_t available, char* out) {
    std::uint32_t group = std::uint32_t{in[0]} << 16;
    if (available > 1) group |= std::uint32_t{in[1]} << 8;
    if (available > 2) group |= in[2];
    out[0] = kBase64Alphabet[group >> 18];
    out[1] = kBase64Alphabet[(group >> 12) & 0x3F];
    out[2] = available > 1 ? kBase64Alphabet[(group >> 6) & 0x3F] : kPadding;
    out[3] = available > 2 ? kBase64Alphabet[group & 0x3F] : kPadding;
}

// Writes the Base64 text of `source` (Base64Length bytes) to `out`, a line of whole groups at a
// time; answers its length.
Index WriteBase64(std::string_view source, bool wrap, char* out) {
    const auto* in = reinterpret_cast<const unsigned char*>(source.data());
    const std::size_t lineBytes = wrap ? kBase64GroupsPerLine * 3 : source.size();
    char* at = out;
    for (std::size_t line = 0; line < source.size(); line += lineBytes) {
        const std::size_t end = std::min(source.size(), line + lineBytes);
        std::size_t i = line;
        for (; i + 3 <= end; i += 3, at += 4) {
            const std::uint32_t group =
                std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8 | in[i + 2];
            std::memcpy(at, kBase64Pairs[group >> 12].data(), 2);
            std::memcpy(at + 2, kBase64Pairs[group & 0xFFF].data(), 2);
        }
        if (i < end) {
            WriteBase64Group(in + i, end - i, at);
            at += 4;
        }
        // A line of as many groups as a full one ends, even when its last group is short.
        if (wrap && (end - line + 2) / 3 == kBase64GroupsPerLine) {
            at[0] = '\r';
            at[1] = '\n';
            at += 2;
        }
    }
    return at - out;
}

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
    // Room for the next `count` bytes, counted as written; nullptr when they do not fit.
    char* Take(Index count) {
        if (!HasRoom(count)) return nullptr;
        written_ += count;
        return destination_ + written_ - count;
    }
    [[nodiscard]] Index written() const { return written_; }

  private:
    char* destination_;
    Index size_;
    Index written_ = 0;
};

// Decodes the whole groups of four digits at the start of `text` (stopping at padding, a byte
// outside the alphabet or a group whose bytes `out` has no room for); answers the bytes read.
std::size_t DecodeWholeGroups(std::string_view text, BoundedWriter& out) {
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t read = 0;
    for (; read + 4 <= text.size(); read += 4) {
        const int a = kBase64Digits[in[read]];
        const int b = kBase64Digits[in[read + 1]];
        const int c = kBase64Digits[in[read + 2]];
        const int d = kBase64Digits[in[read + 3]];
        if ((a | b | c | d) < 0) break;
        char* bytes = out.Take(3);
        if (bytes == nullptr) break;
        const auto group = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
        bytes[0] = static_cast<char>(group >> 16);
        bytes[1] = static_cast<char>((group >> 8) & 0xFF);
        bytes[2] = static_cast<char>(group & 0xFF);
    }
    return read;
}

// How many bytes of a value of `used` bytes an argument asks for: `length`, or all of them.
Index BytesAskedFor(Index length, Index used, bool zeroMeansAll) {
    if (length > used || length < 0 || (zeroMeansAll && length == 0)) return used;
    return length;
}

}  // namespace

void Plaitwork::Base64Encode(bool noWrap) try {
    const detail::OperationScope scope;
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
} catch (const std::exception& failure) {
    RecordFailure("Base64Encode", failure);
}

void Plaitwork::Base64EncodeBuffer(Index destinationSize, char* destination, Index& length) {
    const std::string_view source =
        ValueReference().substr(0, static_cast<std::size_t>(BytesAskedFor(length, dataEnd_, true)));
    const bool wrap = !BASE64NOWRAP;
    const Index room = std::max<Index>(destinationSize, 0);
    const Index needed = Base64Length(source.size(), wrap);
    if (needed <= room) {
        length = WriteBase64(source, wrap, destination);
        return;
    }
    // Too little room: the text is cut where the room ends.
    std::string text(static_cast<std::size_t>(needed), '\0');
    WriteBase64(source, wrap, text.data());
    std::memcpy(destination, text.data(), static_cast<std::size_t>(room));
    RecordError(detail::kBase64EncodeMethod, detail::kBase64EncodeTruncated);
    length = room;
}

void Plaitwork::Base64Decode() try {
    const detail::OperationScope scope;
    if (dataEnd_ > 0) {
        Index length = dataEnd_;
        Base64DecodeBuffer(dataEnd_, buffer_, length);
        ResizeValue(length, false);
    }
    BASE64 = 0;
} catch (const std::exception& failure) {
    RecordFailure("Base64Decode", failure);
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
        if (counted == 0) {
            // Whole groups go at once; padding, skipped bytes and the end go one by one.
            i += static_cast<Index>(DecodeWholeGroups(
                std::string_view(buffer_ + i, static_cast<std::size_t>(count - i)), out));
            if (i >= count) break;
        }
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

void Plaitwork::QuotedPrintableEncode() try {
    const detail::OperationScope scope;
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
} catch (const std::exception& failure) {
    RecordFailure("QuotedPrintableEncode", failure);
}

void Plaitwork::QuotedPrintableDecode() try {
    const detail::OperationScope scope;
    Replace("=\r\n", "");
    UrlDecode("=", "");
} catch (const std::exception& failure) {
    RecordFailure("QuotedPrintableDecode", failure);
}

}  // namespace strings
