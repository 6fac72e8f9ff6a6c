// Plaitwork's Unicode conversions: the four primitives over the code-page layer's Windows calls
// (size query, then conversion), the composites through UTF-16, and the conversions of the value
// (ToUnicode, ToAnsi, ToAnsiInChunks) with the equality across encodings built on them.
#include <algorithm>

#include "oslayer/codepage.h"
#include "strings/detail/charset_texts.h"
#include "strings/detail/normalizer_library.h"
#include "strings/detail/operation_scope.h"
#include "strings/detail/utf16_bytes.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

// US-ASCII is the page used by the Ref conversions and by the conversion inside
// EqualsObjectUnicode.
constexpr std::int32_t kUsAscii = oslayer::kCodePageUsAscii;
constexpr std::int32_t kUtf8 = oslayer::kCodePageUtf8;
// These are the values ENCODING takes: 0 ANSI, 1 UTF-8, 2 UTF-16. ToUnicode and ToAnsi number
// their targets the same way.
constexpr std::uint8_t kAnsi = 0;
constexpr std::uint8_t kEncodingUtf8 = 1;
constexpr std::uint8_t kEncodingUtf16 = 2;
constexpr Index kMillion = 1000000;

// The characters `page` lacks, folded by compatibility (NFKC) one by one; the rest stays as it
// is. A character beyond the BMP counts as lacking in every single-byte page.
std::u16string FoldWhatThePageLacks(std::u16string_view text, const oslayer::CodePage& page) {
    std::u16string folded;
    folded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A high surrogate directly followed by a low one is one character of two units; a lone
        // surrogate counts as one unit.
        const std::size_t length = detail::IsHighSurrogate(text[i]) && i + 1 < text.size() &&
                                           detail::IsLowSurrogate(text[i + 1])
                                       ? 2
                                       : 1;
        const std::u16string_view character = text.substr(i, length);
        // Only a single unit that the page holds is kept without normalizing; a surrogate pair
        // always goes through NFKC.
        if (length == 1 && page.Holds(text[i])) {
            folded.append(character);
        } else if (auto compatible = detail::NormalizeUtf16(
                       static_cast<int>(detail::NormalForm::KC), character)) {
            folded.append(*compatible);
        } else {
            folded.append(character);
        }
        // Together with the loop's ++i, this steps past the low surrogate of a pair.
        i += length - 1;
    }
    return folded;
}

// The end (exclusive) of the chunk that starts at `from`: `size` bytes on, moved past the
// continuation bytes of a character cut there.
Index ChunkEnd(std::string_view value, Index from, Index size) {
    const auto length = static_cast<Index>(value.size());
    Index end = std::min(length, from + size);
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the end moves past them to the
    // next lead byte. From 0 with size 10, where byte 9 starts a three-byte character, the end
    // moves to 12.
    while (end < length &&
           (static_cast<unsigned char>(value[static_cast<std::size_t>(end)]) & 0xC0) == 0x80) {
        ++end;
    }
    return end;
}

// The conversions below read long texts a piece at a time through a buffer of this many units.
constexpr std::size_t kPieceUnits = 4096;

// `text` of `codePage`, whose `units` UTF-16 units the code-page layer has counted, as UTF-16
// units held as bytes (low byte first), converted in one pass. A single-byte page converts a
// piece at a time through a small buffer; the pages whose characters span bytes, in one piece.
// nullopt when the code-page layer refuses (see oslayer::CodePageLastError).
std::optional<std::string> DecodeBytes(std::string_view text, int units, std::int32_t codePage) {
    // The caller's size query gives `units`, so the result needs 2 * units bytes, reserved up
    // front.
    const auto total = static_cast<std::size_t>(units);
    // One unit per byte: any cut between bytes is one between characters.
    const bool singleByte =
        codePage != oslayer::kCodePageUtf8 && codePage != oslayer::kCodePageUtf7;
    const std::size_t pieceBytes = singleByte ? std::min(text.size(), kPieceUnits) : text.size();
    std::string converted;
    converted.reserve(total * 2);
    // A piece of a single-byte page decodes to at most as many units as it has bytes; the one
    // whole piece of UTF-8 or UTF-7 needs the counted total.
    std::u16string piece(singleByte ? pieceBytes : total, u'\0');
    for (std::size_t done = 0; done < text.size(); done += pieceBytes) {
        const std::size_t size = std::min(pieceBytes, text.size() - done);
        const int decoded =
            oslayer::MultiByteToWideChar(codePage, 0, text.data() + done, static_cast<int>(size),
                                         piece.data(), static_cast<int>(piece.size()));
        // A refused piece discards everything converted so far.
        if (decoded == 0) return std::nullopt;
        detail::AppendBytes(std::u16string_view(piece).substr(0, decoded), converted);
    }
    return converted;
}

// `unitCount` UTF-16 units (held as bytes, low byte first) encoded into `codePage` in one pass,
// a piece at a time through small buffers with room for the worst case, so that the text is
// neither copied whole nor sized first. A piece never ends between the halves of a surrogate
// pair, and UTF-7, whose shift state runs across the text, is one piece. nullopt when the
// code-page layer refuses (see oslayer::CodePageLastError): an unknown page, or no units.
std::optional<std::string> EncodeUnits(std::string_view utf16, int unitCount,
                                       std::int32_t codePage) {
    // A negative count is taken as zero; the do-while below still makes one call in that case.
    const auto total = static_cast<std::size_t>(std::max(unitCount, 0));
    const std::size_t pieceUnits =
        codePage == oslayer::kCodePageUtf7 ? total : std::min(total, kPieceUnits);
    std::u16string piece(pieceUnits, u'\0');
    // MostBytesFor sizes the output for the worst case of a full piece, so no size query is needed
    // per piece.
    std::string encodedPiece(oslayer::MostBytesFor(codePage, pieceUnits), '\0');
    std::string converted;
    converted.reserve(oslayer::MostBytesFor(codePage, total));
    std::size_t done = 0;
    do {
        std::size_t size = std::min(pieceUnits, total - done);
        detail::CopyUnits(utf16.substr(done * 2, size * 2), piece.data());
        // When a piece ends on a high surrogate and more units follow, the piece gives that unit
        // back, so the pair is encoded together in the next piece. The size > 1 condition keeps
        // every piece moving forward.
        if (done + size < total && size > 1 && detail::IsHighSurrogate(piece[size - 1])) --size;
        const int bytes = oslayer::WideCharToMultiByte(codePage, 0, piece.data(),
                                                       static_cast<int>(size), encodedPiece.data(),
                                                       static_cast<int>(encodedPiece.size()));
        if (bytes == 0) return std::nullopt;
        converted.append(encodedPiece, 0, static_cast<std::size_t>(bytes));
        done += size;
    } while (done < total);
    return converted;
}

}  // namespace

// Works in two passes: a size query with no buffer counts the UTF-16 units, then DecodeBytes
// converts. `count` starts at 0, so every failure leaves it there; on success it holds UTF-16
// units, half the result's bytes.
std::optional<std::string> Plaitwork::AnsiToUtf16(std::string_view text, std::int32_t codePage,
                                                  std::int32_t& count) try {
    const detail::OperationScope scope;
    count = 0;
    const auto length = static_cast<int>(text.size());
    const int units = oslayer::MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    // Zero units, whether from an empty text or a refused page, is recorded as no data to convert.
    if (units == 0) {
        RecordError(detail::kAnsiToUtf16Method, detail::kNoDataToConvert);
        return std::nullopt;
    }
    std::optional<std::string> converted = DecodeBytes(text, units, codePage);
    if (!converted) {
        // Only a failure of the conversion itself sets WINERRORCODE.
        WINERRORCODE = oslayer::CodePageLastError();
        RecordError(detail::kAnsiToUtf16Method, detail::kAnsiToUnicodeFailed);
        return std::nullopt;
    }
    count = units;
    return converted;
} catch (const std::exception& failure) {
    // Exceptions are recorded under the method's name and end in nullopt, as in the conversions
    // below.
    RecordFailure("AnsiToUtf16", failure);
    return std::nullopt;
}

std::optional<std::string> Plaitwork::Utf16ToAnsi(std::string_view utf16, std::int32_t codePage,
                                                  std::int32_t units, std::int32_t& count) try {
    const detail::OperationScope scope;
    count = 0;
    // Only whole units count, so an odd last byte is ignored. A negative `units` takes all of them
    // and a larger one is cut down: 10 bytes with units -1 give 5 units, and with units 3 give 3.
    const auto available = static_cast<std::int32_t>(utf16.size() / 2);
    const int unitCount = units < 0 ? available : std::min(units, available);
    std::optional<std::string> converted = EncodeUnits(utf16, unitCount, codePage);
    if (!converted) {
        WINERRORCODE = oslayer::CodePageLastError();
        // An invalid-parameter refusal gets its own message.
        RecordError(detail::kUtf16ToAnsiMethod, WINERRORCODE == oslayer::kErrorInvalidParameter
                                                    ? detail::kUtf16ToAnsiNoLength
                                                    : detail::kUtf16ToAnsiFailed);
        return std::nullopt;
    }
    // On success, `count` holds the bytes of the encoded text.
    count = static_cast<std::int32_t>(converted->size());
    return converted;
} catch (const std::exception& failure) {
    RecordFailure("Utf16ToAnsi", failure);
    return std::nullopt;
}

std::optional<std::string> Plaitwork::Utf8ToUtf16(std::string_view utf8, std::int32_t& count) try {
    const detail::OperationScope scope;
    count = 0;
    const auto length = static_cast<int>(utf8.size());
    // Unlike AnsiToUtf16, UTF-8 is decoded into one buffer sized by the first pass rather than in
    // pieces.
    const int units = oslayer::MultiByteToWideChar(kUtf8, 0, utf8.data(), length, nullptr, 0);
    if (units == 0) {
        RecordError(detail::kUtf8ToAnsiMethod, detail::kNoDataToConvert);
        return std::nullopt;
    }
    std::u16string converted(static_cast<std::size_t>(units), u' ');
    count = units;
    if (oslayer::MultiByteToWideChar(kUtf8, 0, utf8.data(), length, converted.data(), units) == 0) {
        WINERRORCODE = oslayer::CodePageLastError();
        RecordError(detail::kUtf8ToUtf16Method, detail::kUtf8ToUtf16Failed);
        return std::nullopt;
    }
    return detail::BytesOf(converted);
} catch (const std::exception& failure) {
    RecordFailure("Utf8ToUtf16", failure);
    return std::nullopt;
}

std::optional<std::string> Plaitwork::Utf16To8(std::string_view utf16, std::int32_t units,
                                               std::int32_t& count) try {
    const detail::OperationScope scope;
    count = 0;
    const auto available = static_cast<std::int32_t>(utf16.size() / 2);
    // Here 0, not a negative number, selects all available units, which is how ToUnicode asks for
    // the whole value.
    const int unitCount = units == 0 ? available : std::min(units, available);
    std::optional<std::string> converted = EncodeUnits(utf16, unitCount, kUtf8);
    if (!converted) {
        // An invalid-parameter refusal is recorded as no text without setting WINERRORCODE; other
        // refusals do set it.
        if (oslayer::CodePageLastError() == oslayer::kErrorInvalidParameter) {
            RecordError(detail::kUtf16To8Method, detail::kUtf16To8NoText);
        } else {
            WINERRORCODE = oslayer::CodePageLastError();
            RecordError(detail::kUtf16To8Method, detail::kUtf16To8Failed);
        }
        return std::nullopt;
    }
    count = static_cast<std::int32_t>(converted->size());
    return converted;
} catch (const std::exception& failure) {
    RecordFailure("Utf16To8", failure);
    return std::nullopt;
}

std::optional<std::string> Plaitwork::AnsiToUtf8(std::string_view text, std::int32_t codePage,
                                                 std::int32_t& count) try {
    const detail::OperationScope scope;
    std::int32_t units = 0;
    // The UTF-16 unit count from the first step bounds the second, and `count` ends up as the
    // UTF-8 bytes.
    const auto utf16 = AnsiToUtf16(text, codePage, units);
    if (!utf16) {
        // A failing first step is traced here in addition to the error AnsiToUtf16 recorded, and
        // `count` is cleared.
        TraceText(detail::kAnsiToUtf8Failed);
        count = 0;
        return std::nullopt;
    }
    return Utf16To8(*utf16, units, count);
} catch (const std::exception& failure) {
    RecordFailure("AnsiToUtf8", failure);
    return std::nullopt;
}

std::optional<std::string> Plaitwork::Utf8ToAnsi(std::string_view utf8, std::int32_t codePage,
                                                 std::int32_t& count) try {
    const detail::OperationScope scope;
    std::int32_t units = 0;
    // The same two steps run the other way: the units counted from UTF-8 bound the encoding into
    // `codePage`, and `count` ends up as its bytes.
    const auto utf16 = Utf8ToUtf16(utf8, units);
    if (!utf16) {
        count = 0;
        return std::nullopt;
    }
    return Utf16ToAnsi(*utf16, codePage, units, count);
} catch (const std::exception& failure) {
    RecordFailure("Utf8ToAnsi", failure);
    return std::nullopt;
}

std::optional<std::string> Plaitwork::AnsiToUtf8Ref(std::string_view text, std::int32_t& count) {
    return AnsiToUtf8(text, kUsAscii, count);
}

std::optional<std::string> Plaitwork::Utf8ToAnsiRef(std::string_view utf8, std::int32_t& count) {
    return Utf8ToAnsi(utf8, kUsAscii, count);
}

int Plaitwork::ToUnicode(int target, std::int32_t codePage) try {
    const detail::OperationScope scope;
    // An empty value counts as converted and stays as it is.
    if (dataEnd_ < 1) return 1;
    std::int32_t count = 0;
    std::optional<std::string> converted;
    // A UTF-8 value can only become UTF-16, and a UTF-16 value only UTF-8. Any other target,
    // including the value's own encoding, returns 1 without change.
    if (ENCODING == kEncodingUtf8) {
        if (target != kEncodingUtf16) return 1;
        converted = Utf8ToUtf16(FetchValue(), count);
    } else if (ENCODING == kEncodingUtf16) {
        if (target != kEncodingUtf8) return 1;
        // The converters read UTF-16 low byte first, so the value is put in that order before it
        // is fetched; 0 units means the whole value.
        MakeLittleEndian();
        converted = Utf16To8(FetchValue(), 0, count);
    } else if (target == kEncodingUtf8) {
        converted = AnsiToUtf8(FetchValue(), codePage, count);
    } else if (target == kEncodingUtf16) {
        converted = AnsiToUtf16(FetchValue(), codePage, count);
    } else {
        TraceText(detail::kToUnicodeInvalid);
        return 0;
    }
    if (!converted) return 0;
    StoreValue(*converted, false);
    if (dataEnd_ != static_cast<Index>(converted->size())) return 0;  // the store failed
    // ENCODING changes only after the converted bytes are in place. A UTF-16 result is written low
    // byte first, and ENDIAN is set to 0 along with it.
    ENCODING = static_cast<std::uint8_t>(target);
    if (target == kEncodingUtf16) ENDIAN = 0;
    return 1;
} catch (const std::exception& failure) {
    RecordFailure("ToUnicode", failure);
    return 0;
}

int Plaitwork::ToAnsi(int encoding, std::int32_t codePage) try {
    const detail::OperationScope scope;
    if (dataEnd_ < 1) return 1;
    // A nonzero `encoding` overrides ENCODING before the conversion and stays set even when the
    // conversion then fails.
    if (encoding != 0) ENCODING = static_cast<std::uint8_t>(encoding);
    // The byte order mark is removed before the text is decoded.
    RemoveBom(true);
    std::optional<std::string> utf16;
    if (ENCODING == kEncodingUtf8) {
        std::int32_t units = 0;
        utf16 = Utf8ToUtf16(FetchValue(), units);
    } else if (ENCODING == kEncodingUtf16) {
        MakeLittleEndian();
        utf16 = FetchValue();
    } else {
        // An ANSI value has nothing to convert and returns 0.
        return 0;
    }
    const oslayer::CodePage* page = oslayer::FindWindowsCodePage(codePage);
    // For a known Windows page, the text is first composed (NFC), so that e plus U+0301 becomes é,
    // which a page may hold. What the page still lacks is then folded by NFKC. An unknown page
    // skips both steps.
    if (utf16 && page) {
        std::u16string text = detail::UnitsOf(*utf16);
        if (auto composed = detail::NormalizeUtf16(static_cast<int>(detail::NormalForm::C), text)) {
            text = std::move(*composed);
        }
        utf16 = detail::BytesOf(FoldWhatThePageLacks(text, *page));
    }
    // A failed decode or an empty result returns 0 and leaves the value unchanged.
    if (!utf16 || utf16->empty()) return 0;
    std::int32_t count = 0;
    const auto ansi = Utf16ToAnsi(*utf16, codePage, -1, count);
    if (!ansi) return 0;
    StoreValue(*ansi, false);
    ENCODING = kAnsi;
    return 1;
} catch (const std::exception& failure) {
    RecordFailure("ToAnsi", failure);
    return 0;
}

int Plaitwork::ToAnsiInChunks(int encoding, std::int32_t codePage, std::int32_t millions) try {
    const detail::OperationScope scope;
    // millions below 2 gives 10 and above 50 gives 50: 1 gives chunks of 10,000,000 bytes, and 80
    // gives 50,000,000.
    const std::int32_t chunkMillions = millions < 2 ? 10 : std::min(millions, 50);
    const Index chunkSize = chunkMillions * kMillion;
    // Only an explicit UTF-8 `encoding` with a value longer than one chunk is split; every other
    // call is a plain ToAnsi.
    if (encoding != kEncodingUtf8 || dataEnd_ <= chunkSize) return ToAnsi(encoding, codePage);
    const std::string_view value = ValueReference();
    std::string ansi;
    ansi.reserve(value.size());
    // Each chunk, cut by ChunkEnd at a character boundary, is converted in its own Plaitwork, so
    // no character is cut in two.
    for (Index from = 0; from < dataEnd_;) {
        const Index end = ChunkEnd(value, from, chunkSize);
        Plaitwork chunk;
        chunk.StoreBytes(
            value.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(end - from)));
        // Any failing chunk returns 0 before the value is touched.
        if (chunk.ToAnsi(kEncodingUtf8, codePage) == 0) return 0;
        ansi.append(chunk.ValueReference());
        from = end;
    }
    StoreValue(ansi, false);
    ENCODING = kAnsi;
    return 1;
} catch (const std::exception& failure) {
    RecordFailure("ToAnsiInChunks", failure);
    return 0;
}

int Plaitwork::EqualsObjectUnicode(const Plaitwork& other, int options) const try {
    const detail::OperationScope scope;
    const Plaitwork* copied = nullptr;
    const Plaitwork* kept = nullptr;
    // The object to convert is chosen by encoding, ANSI first, then UTF-8. With one ANSI and one
    // UTF-8 object, the ANSI one is converted; when both are UTF-16, none is and the result is 0.
    for (std::uint8_t encoding : {kAnsi, kEncodingUtf8}) {
        if (copied) break;
        if (ENCODING == encoding) {
            copied = this;
            kept = &other;
        } else if (other.ENCODING == encoding) {
            copied = &other;
            kept = this;
        }
    }
    if (!copied) return 0;
    Plaitwork converted;
    converted.CopyFrom(*copied);
    // The copy takes the kept object's encoding through the US-ASCII page, which leaves both
    // operands unchanged; equal encodings need no conversion.
    if (copied->ENCODING != kept->ENCODING) converted.ToUnicode(kept->ENCODING, kUsAscii);
    // Bit 4 of the options is cleared before the plain comparison.
    return converted.EqualsObject(*kept, options & ~4);
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return 0;
}

int Plaitwork::EqualsTextUnicode(std::string_view text, int options) const try {
    const detail::OperationScope scope;
    Plaitwork ansi;
    // Bit 1 of the options goes to StoreText, then bits 1 and 4 are cleared for the comparison.
    ansi.StoreText(text, (options & 1) != 0);
    return EqualsObjectUnicode(ansi, options & ~5);
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return 0;
}

}  // namespace strings
