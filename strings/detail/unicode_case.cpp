// Case changes of Unicode values through ICU (see unicode_case.h).
#include "strings/detail/unicode_case.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <limits>
#include <stdexcept>

#include "strings/detail/case_table.h"
#include "strings/detail/collation.h"
#include "strings/detail/utf8.h"

namespace strings::detail {
namespace {

// ICU's root locale: the same rules on every machine, whatever its language.
constexpr const char* kRootLocale = "";
// A run of characters is mapped in pieces of about this many units, so that ICU's 32-bit lengths
// always hold it.
constexpr std::size_t kLongestRun = std::size_t{1} << 20;
// What the reader gives for bytes that begin no character.
constexpr char32_t kNoCharacter = 0xFFFFFFFF;
// Put in place of bytes that are no character by UnitsOf and Utf16FromUtf8KeepingUnits;
// kNoCharacter lies above every code point, so it never collides with a real one.
constexpr char32_t kReplacementCharacter = 0xFFFD;

// One character of the text: its code point (or kNoCharacter) and the bytes it takes.
struct Piece {
    char32_t code;
    std::size_t length;
};

// Reads the text one piece at a time; callers take Offset() before Next() so that they can copy a
// piece's original bytes. Every Next() moves past at least one byte, so the loops over it end.
class UnicodeReader {
  public:
    UnicodeReader(std::string_view text, UnicodeBytes form) : text_(text), form_(form) {}

    [[nodiscard]] bool AtEnd() const { return at_ >= text_.size(); }
    [[nodiscard]] std::size_t Offset() const { return at_; }

    // The next byte, read, when it is an ASCII character of a UTF-8 text; nothing otherwise.
    std::optional<char> NextAscii() {
        // Precondition: not AtEnd(), as text_[at_] is read. A UTF-16 text always gets nothing
        // here, so its ASCII goes through Next().
        if (form_ != UnicodeBytes::Utf8 || static_cast<unsigned char>(text_[at_]) >= 0x80) {
            return std::nullopt;
        }
        return text_[at_++];
    }

    Piece Next() {
        const std::size_t from = at_;
        const char32_t code = form_ == UnicodeBytes::Utf8 ? NextUtf8() : NextUtf16();
        return {code, at_ - from};
    }

    // The UTF-16 unit at byte `i` (of a UTF-16 text).
    [[nodiscard]] char16_t UnitAt(std::size_t i) const {
        const auto first = static_cast<unsigned char>(text_[i]);
        const auto second = static_cast<unsigned char>(text_[i + 1]);
        // The bytes 0x41 0x00 give 0x0041 read low byte first and 0x4100 read high byte first.
        return static_cast<char16_t>(form_ == UnicodeBytes::Utf16Big ? (first << 8) | second
                                                                     : (second << 8) | first);
    }

  private:
    char32_t NextUtf8() {
        UChar32 code = 0;
        // For an ill-formed sequence U8_NEXT still moves past at least one byte and sets a
        // negative code, which becomes kNoCharacter.
        U8_NEXT(text_.data(), at_, text_.size(), code);
        return code < 0 ? kNoCharacter : static_cast<char32_t>(code);
    }

    // A surrogate pair gives its character; a lone surrogate its own unit.
    char32_t NextUtf16() {
        // An odd last byte is consumed on its own as one piece that is no character.
        if (text_.size() - at_ < 2) {
            at_ = text_.size();
            return kNoCharacter;
        }
        const char16_t unit = UnitAt(at_);
        at_ += 2;
        // Only a lead followed by a trail makes a pair; any other surrogate comes back as the bare
        // unit.
        if (U16_IS_LEAD(unit) && text_.size() - at_ >= 2 && U16_IS_TRAIL(UnitAt(at_))) {
            const char16_t trail = UnitAt(at_);
            at_ += 2;
            return static_cast<char32_t>(U16_GET_SUPPLEMENTARY(unit, trail));
        }
        return unit;
    }

    std::string_view text_;
    UnicodeBytes form_;
    std::size_t at_ = 0;
};

// Unit 0x0416 is written 04 16 high byte first and 16 04 low byte first.
void AppendUnit(char16_t unit, UnicodeBytes form, std::string& out) {
    const auto low = static_cast<char>(unit & 0xFF);
    const auto high = static_cast<char>(unit >> 8);
    out.push_back(form == UnicodeBytes::Utf16Big ? high : low);
    out.push_back(form == UnicodeBytes::Utf16Big ? low : high);
}

// For UTF-8, U16_NEXT joins pairs back into one code point; a lone surrogate reaches AppendUtf8
// and is written in its three-byte form.
void AppendUnits(std::u16string_view units, UnicodeBytes form, std::string& out) {
    if (form != UnicodeBytes::Utf8) {
        for (const char16_t unit : units) AppendUnit(unit, form, out);
        return;
    }
    for (std::size_t i = 0; i < units.size();) {
        UChar32 code = 0;
        U16_NEXT(units.data(), i, units.size(), code);
        AppendUtf8(out, static_cast<char32_t>(code));
    }
}

// 0x1F600 becomes the pair D83D DE00.
void AppendCharacter(char32_t code, std::u16string& units) {
    if (code > 0xFFFF) {
        units.push_back(static_cast<char16_t>(U16_LEAD(code)));
        units.push_back(static_cast<char16_t>(U16_TRAIL(code)));
    } else {
        units.push_back(static_cast<char16_t>(code));
    }
}

// Goes through UTF-16 units, so that both forms share the one path of AppendUnits.
void AppendCode(char32_t code, UnicodeBytes form, std::string& out) {
    std::u16string units;
    AppendCharacter(code, units);
    AppendUnits(units, form, out);
}

// `run` by the full mappings; unchanged in the unlikely case that ICU reports an error.
std::u16string MapFully(std::u16string_view run, bool upper) {
    // The first call gets a buffer as long as the input. A full mapping that lengthens the run
    // ("ß" upper-cased is "SS") makes ICU report an overflow and the length it needs in `written`,
    // and the second call writes into exactly that size.
    const auto map = upper ? u_strToUpper : u_strToLower;
    const auto length = static_cast<int32_t>(run.size());
    std::u16string mapped(run.size(), u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t written = map(mapped.data(), length, run.data(), length, kRootLocale, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        mapped.assign(static_cast<std::size_t>(written), u'\0');
        status = U_ZERO_ERROR;
        written = map(mapped.data(), written, run.data(), length, kRootLocale, &status);
    }
    // On failure the run is returned as it was, so a case change never loses characters.
    if (U_FAILURE(status)) return std::u16string(run);
    mapped.resize(static_cast<std::size_t>(written));
    return mapped;
}

// Gathers the characters to be mapped and writes them, mapped, when the run ends.
class MappedRun {
  public:
    // Holds units_ between calls. Flush must come before any bytes go straight to out_, and once
    // at the end; otherwise characters would be written out of order or lost.
    MappedRun(UnicodeBytes form, bool upper, std::string& out)
        : form_(form), upper_(upper), out_(out) {}

    void Add(char32_t code) {
        AppendCharacter(code, units_);
        // The check follows the whole character, so a cut never falls inside a surrogate pair.
        if (units_.size() >= kLongestRun) Flush();
    }
    void Flush() {
        if (units_.empty()) return;
        AppendUnits(MapFully(units_, upper_), form_, out_);
        units_.clear();
    }

  private:
    UnicodeBytes form_;
    bool upper_;
    std::string& out_;
    std::u16string units_;
};

}  // namespace

// Mappable characters are gathered into runs and mapped together, because full mappings can depend
// on neighbouring characters. A kept piece ends the run and is copied as its original bytes.
std::string ChangeUnicodeCase(std::string_view text, UnicodeBytes form, bool upper,
                              std::optional<Quotes> quotes) {
    std::string out;
    out.reserve(text.size());
    MappedRun run(form, upper, out);
    UnicodeReader reader(text, form);
    bool inside = false;
    while (!reader.AtEnd()) {
        const std::size_t at = reader.Offset();
        const Piece piece = reader.Next();
        // Quoted passages, their quotes and bytes that are no character stay as written.
        const bool kept =
            inside || piece.code == kNoCharacter || (quotes && piece.code == quotes->open);
        // Runs after `kept` has been worked out, so both quotes are themselves kept. With open and
        // close both '"' and the text a"b"c, 'a' and 'c' are mapped, while the open quote, 'b' and
        // the close quote stay as written.
        if (quotes) inside = inside ? piece.code != quotes->close : piece.code == quotes->open;
        if (!kept) {
            run.Add(piece.code);
            continue;
        }
        run.Flush();
        // Copies the original bytes rather than encoding again, so broken sequences keep their
        // exact bytes.
        out.append(text.substr(at, piece.length));
    }
    run.Flush();
    return out;
}

std::string CapitalizeUnicodeWords(std::string_view text, UnicodeBytes form,
                                   const WordRange& range) {
    // 1-based byte positions become 0-based offsets, which are compared with the offset where each
    // character starts.
    const auto first = static_cast<std::size_t>(range.start - 1);
    const auto last = static_cast<std::size_t>(range.end - 1);
    const auto isSeparator = [&range](char32_t code) {
        return range.separators.find(code) != std::u32string_view::npos;
    };
    std::string out;
    out.reserve(text.size());
    UnicodeReader reader(text, form);
    // Before `first` this only records whether the last character was a separator, so a word that
    // began before the range is not capitalised in the middle. For "ab cd" with start 2, 'b' is
    // left alone and 'c' becomes 'C'.
    bool wordStarts = true;
    std::int64_t capitalised = 0;
    while (!reader.AtEnd()) {
        const std::size_t at = reader.Offset();
        const Piece piece = reader.Next();
        const bool separator = piece.code != kNoCharacter && isSeparator(piece.code);
        const bool inRange =
            at >= first && at <= last && (range.limit <= 0 || capitalised < range.limit);
        if (at < first || separator) {
            wordStarts = separator;
        } else if (inRange && wordStarts) {
            wordStarts = false;
            // Counts every word start in the range toward `limit`, even when title case leaves the
            // character as it is (a digit) or it is no character.
            ++capitalised;
            const auto titled =
                piece.code == kNoCharacter
                    ? piece.code
                    : static_cast<char32_t>(u_totitle(static_cast<UChar32>(piece.code)));
            // An unchanged character falls through and is copied as its own bytes.
            if (titled != piece.code) {
                AppendCode(titled, form, out);
                continue;
            }
        }
        out.append(text.substr(at, piece.length));
    }
    return out;
}

// Encoding 1 means UTF-8 whatever `endian` is. Encoding 2 with endian 1 reads high byte first, and
// any other endian reads low byte first.
std::optional<UnicodeBytes> UnicodeBytesOf(std::uint8_t encoding, std::uint8_t endian) {
    if (encoding == 1) return UnicodeBytes::Utf8;
    if (encoding != 2) return std::nullopt;
    return endian == 1 ? UnicodeBytes::Utf16Big : UnicodeBytes::Utf16Little;
}

CaseFolder::CaseFolder(std::uint8_t encoding, std::uint8_t endian)
    : form_(UnicodeBytesOf(encoding, endian)) {}

// Each character becomes one of the same byte length (ASCII stays ASCII, and FoldedAsSearched
// keeps the UTF-8 length), so the result is exactly as long as `text`.
std::string CaseFolder::operator()(std::string_view text) const {
    if (!form_) return SystemCaseTable().Upper(text);
    std::string out;
    out.reserve(text.size());
    UnicodeReader reader(text, *form_);
    // Reused for each character rather than declared inside the loop.
    std::string folded;
    while (!reader.AtEnd()) {
        // The common case, and the simple folding of ASCII: A-Z to a-z, nothing else.
        if (const std::optional<char> ascii = reader.NextAscii()) {
            // Adding 32 maps 'Q' (0x51) to 'q' (0x71).
            out.push_back(*ascii >= 'A' && *ascii <= 'Z' ? static_cast<char>(*ascii + 32) : *ascii);
            continue;
        }
        const std::size_t at = reader.Offset();
        const Piece piece = reader.Next();
        if (piece.code == kNoCharacter) {
            out.append(text.substr(at, piece.length));
            continue;
        }
        folded.clear();
        AppendCode(FoldedAsSearched(piece.code), *form_, folded);
        out.append(folded);
    }
    return out;
}

// Always written as UTF-8, even from UTF-16, because comparing UTF-8 bytes orders texts by code
// point.
std::string CaseFolder::SortKey(std::string_view text) const {
    if (!form_) return SystemCaseTable().Upper(text);
    std::string key;
    key.reserve(text.size());
    UnicodeReader reader(text, *form_);
    while (!reader.AtEnd()) {
        if (const std::optional<char> ascii = reader.NextAscii()) {
            key.push_back(*ascii >= 'a' && *ascii <= 'z' ? static_cast<char>(*ascii - 32) : *ascii);
            continue;
        }
        const std::size_t at = reader.Offset();
        const Piece piece = reader.Next();
        if (piece.code == kNoCharacter) {
            key.append(text.substr(at, piece.length));
            continue;
        }
        char32_t folded = FoldedAsSearched(piece.code);
        // Only ASCII can fold into a-z while keeping its UTF-8 length. This catches the ASCII of a
        // UTF-16 text, which skips NextAscii, so 'a' still becomes 'A'.
        if (folded >= 'a' && folded <= 'z') folded -= 'a' - 'A';
        AppendUtf8(key, folded);
    }
    return key;
}

// A UTF-16 blank is compared as its two bytes in the text's order. A text of odd length is not
// clipped at all.
std::string_view ClippedCharacters(std::string_view text, std::optional<UnicodeBytes> form) {
    if (!form || *form == UnicodeBytes::Utf8) return Clipped(text);
    const std::string_view blank =
        *form == UnicodeBytes::Utf16Big ? std::string_view("\0 ", 2) : std::string_view(" \0", 2);
    while (text.size() % 2 == 0 && text.ends_with(blank)) text.remove_suffix(2);
    return text;
}

bool IsCharacterStart(std::string_view text, std::size_t offset, UnicodeBytes form) {
    // Offset 0 and the end always count as starts; any offset past the end does not.
    if (offset == 0 || offset >= text.size()) return offset <= text.size();
    const auto byteAt = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (form != UnicodeBytes::Utf8) {
        if (offset % 2 != 0) return false;
        const UnicodeReader reader(text, form);
        // An even offset is a start unless it falls between a lead unit and its trail. With an odd
        // size, the last byte is a piece of its own.
        return offset + 2 > text.size() ||
               !(U16_IS_LEAD(reader.UnitAt(offset - 2)) && U16_IS_TRAIL(reader.UnitAt(offset)));
    }
    if (!U8_IS_TRAIL(byteAt(offset))) return true;
    // A trail byte belongs to the character of the lead byte before it when that character,
    // read as the folding reads it, reaches this far; otherwise it stands alone.
    const std::size_t earliest = offset >= 3 ? offset - 3 : 0;
    // A UTF-8 sequence is at most four bytes, so its lead lies at most three bytes back. For C3 A9
    // A9, offset 1 is inside 'é' and is not a start, while the sequence ends at 2, so the stray
    // byte at offset 2 is one.
    for (std::size_t lead = offset; lead-- > earliest;) {
        if (U8_IS_TRAIL(byteAt(lead))) continue;
        std::size_t end = lead;
        UChar32 code = 0;
        U8_NEXT(text.data(), end, text.size(), code);
        return end <= offset;
    }
    return true;
}

UnitsOfText UnitsOf(std::string_view text, UnicodeBytes form) {
    // Keeps every offset, the text's size included, within uint32_t.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("text too long for 32-bit offsets");
    }
    // A text never has more units than bytes: both are sized once and cut at the end.
    UnitsOfText result;
    result.units.resize(text.size());
    result.offsets.resize(text.size() + 1);
    std::size_t count = 0;
    UnicodeReader reader(text, form);
    while (!reader.AtEnd()) {
        const auto at = static_cast<std::uint32_t>(reader.Offset());
        if (const std::optional<char> ascii = reader.NextAscii()) {
            result.units[count] = static_cast<char16_t>(*ascii);
            result.offsets[count++] = at;
            continue;
        }
        const Piece piece = reader.Next();
        const char32_t code = piece.code == kNoCharacter ? kReplacementCharacter : piece.code;
        if (code > 0xFFFF) {
            result.units[count] = static_cast<char16_t>(U16_LEAD(code));
            result.offsets[count++] = at;
            result.units[count] = static_cast<char16_t>(U16_TRAIL(code));
        } else {
            result.units[count] = static_cast<char16_t>(code);
        }
        // Both units of a pair get the offset of their character. For UTF-8 "aé" the units are
        // 0061 00E9 with offsets 0, 1, 3.
        result.offsets[count++] = at;
    }
    result.units.resize(count);
    result.offsets[count] = static_cast<std::uint32_t>(text.size());
    result.offsets.resize(count + 1);
    return result;
}

// Its simple case folding when that takes as many bytes in UTF-8, else itself ("ẞ" stays "ẞ", as
// "ß" is shorter), in every encoding alike.
char32_t FoldedAsSearched(char32_t code) {
    // The same UTF-8 length also means the same number of UTF-16 units, which is why the length
    // holds in every form.
    const UChar32 folded = u_foldCase(static_cast<UChar32>(code), U_FOLD_CASE_DEFAULT);
    return U8_LENGTH(folded) == U8_LENGTH(static_cast<UChar32>(code))
               ? static_cast<char32_t>(folded)
               : code;
}

std::string CharacterInForm(char32_t code, UnicodeBytes form) {
    std::string bytes;
    AppendCode(code, form, bytes);
    return bytes;
}

// A lone surrogate is read as its own unit and written in its three-byte form. An odd last byte is
// read as kNoCharacter, for which AppendUtf8 writes nothing.
std::string Utf8KeepingUnits(std::string_view utf16, UnicodeBytes form) {
    std::string utf8;
    utf8.reserve(utf16.size());
    UnicodeReader reader(utf16, form);
    while (!reader.AtEnd()) AppendUtf8(utf8, reader.Next().code);
    return utf8;
}

std::string Utf16FromUtf8KeepingUnits(std::string_view utf8, UnicodeBytes form) {
    std::string utf16;
    utf16.reserve(utf8.size() * 2);
    const auto byteAt = [&utf8](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
    for (std::size_t i = 0; i < utf8.size();) {
        // A surrogate in its three-byte form, as Utf8KeepingUnits writes a lone one.
        if (byteAt(i) == 0xED && i + 2 < utf8.size() && byteAt(i + 1) >= 0xA0 &&
            U8_IS_TRAIL(byteAt(i + 1)) && U8_IS_TRAIL(byteAt(i + 2))) {
            AppendUnit(static_cast<char16_t>(0xD000 | ((byteAt(i + 1) & 0x3F) << 6) |
                                             (byteAt(i + 2) & 0x3F)),
                       form, utf16);
            i += 3;
            continue;
        }
        UChar32 code = 0;
        U8_NEXT(utf8.data(), i, utf8.size(), code);
        // Any other ill-formed sequence becomes U+FFFD.
        AppendCode(code < 0 ? kReplacementCharacter : static_cast<char32_t>(code), form, utf16);
    }
    return utf16;
}

std::u32string CharactersOf(std::string_view utf8) {
    std::u32string characters;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t from = i;
        UChar32 code = 0;
        U8_NEXT(utf8.data(), i, utf8.size(), code);
        // An ill-formed sequence is taken back to a single byte, so a lone 0xE9 becomes U+00E9 and
        // the next byte is read on its own.
        if (code < 0) {
            code = static_cast<unsigned char>(utf8[from]);
            i = from + 1;
        }
        characters.push_back(static_cast<char32_t>(code));
    }
    return characters;
}

}  // namespace strings::detail
