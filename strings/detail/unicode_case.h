// Case changes of Unicode values (UTF-8, or UTF-16 in either byte order) by Unicode's own case
// rules through ICU, in its root locale so that the machine's language never changes a result.
// ANSI values keep the code-page table of case_table.h; this file is not for them.
//
// Whole texts take the full mappings, which may change the length ("ß" upper-cased is "SS", "İ"
// lower-cased is "i" and a combining dot, a final sigma lower-cases to "ς"); the first letter of
// a word takes its simple title-case mapping, one character for one ("ǆ" -> "ǅ", "ß" stays).
// Bytes that are no character (broken UTF-8, an odd last byte of UTF-16) come back unchanged; a
// lone UTF-16 surrogate stays as it is.
// Internal to strings/; pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace strings::detail {

// How the bytes of a Unicode value are read: UTF-8, or UTF-16 low or high byte first.
enum class UnicodeBytes { Utf8, Utf16Little, Utf16Big };

// The form of a value of the class's ENCODING (1 UTF-8, 2 UTF-16) and ENDIAN; nothing for ANSI.
[[nodiscard]] std::optional<UnicodeBytes> UnicodeBytesOf(std::uint8_t encoding,
                                                         std::uint8_t endian);

// A passage that a case change leaves alone: from the `open` character to the next `close`.
struct Quotes {
    char32_t open;
    char32_t close;
};

// `text` upper-cased (or lower-cased) outside the quoted passages, when `quotes` are given.
[[nodiscard]] std::string ChangeUnicodeCase(std::string_view text, UnicodeBytes form, bool upper,
                                            std::optional<Quotes> quotes);

// Where CapitalizeWords works: byte positions `start` to `end` (1-based, both within the text),
// at most `limit` word starts (0: all), words separated by any character of `separators`.
struct WordRange {
    std::int64_t limit;
    std::int64_t start;
    std::int64_t end;
    std::u32string_view separators;
};

// `text` with the first character of each word in the range title-cased. A word starts at the
// range's first character when the character before it is a separator (or there is none).
[[nodiscard]] std::string CapitalizeUnicodeWords(std::string_view text, UnicodeBytes form,
                                                 const WordRange& range);

// The form in which case-insensitive searches and sorts compare texts of one encoding: of the
// same length, byte for byte, as the text, so that a position found in it is a position in the
// text. An ANSI text is upper-cased by the SYSTEM case table; a Unicode text has each character
// replaced by its simple case folding where that takes as many bytes in UTF-8 ("Ё" -> "ё"; "ẞ",
// the Kelvin sign and "ſ" stay themselves, their folds being shorter), in UTF-8 and UTF-16 alike
// so that a search finds the same in both, and no two different characters compare equal because
// their bytes happen to fold alike.
class CaseFolder {
  public:
    CaseFolder(std::uint8_t encoding, std::uint8_t endian);
    [[nodiscard]] std::string operator()(std::string_view text) const;
    // The form in which lines are ordered without case: an ANSI text upper-cased by the SYSTEM
    // case table; a Unicode text with each character folded (whatever its length then) and the
    // ASCII letters then upper-cased, written as UTF-8, so that texts compare by code points and
    // plain ASCII orders exactly as the upper-cased ANSI text does.
    [[nodiscard]] std::string SortKey(std::string_view text) const;
    // Whether the texts are Unicode ones, folded character by character.
    [[nodiscard]] bool Unicode() const { return form_.has_value(); }
    // How the texts' bytes are read; nothing for ANSI.
    [[nodiscard]] std::optional<UnicodeBytes> Form() const { return form_; }

  private:
    std::optional<UnicodeBytes> form_;
};

// `text` without its trailing blanks as `form` writes a blank (U+0020 of two bytes in UTF-16);
// without a form, without trailing blank bytes.
[[nodiscard]] std::string_view ClippedCharacters(std::string_view text,
                                                 std::optional<UnicodeBytes> form);

// Whether a character of `text`, read in `form`, begins at byte `offset` (the end of the text
// counts as one): a search without case accepts only matches that begin and end there. Bytes that
// are no character are characters of their own, as the folding reads them.
[[nodiscard]] bool IsCharacterStart(std::string_view text, std::size_t offset, UnicodeBytes form);

// A Unicode text as UTF-16 units, each with the byte offset of the character it comes from
// (`offsets` has one more entry: the text's size). Bytes that are no character become U+FFFD,
// one for each piece the folding reads; a lone UTF-16 surrogate stays as it is. A text of 4 GB or
// more is refused (std::length_error).
struct UnitsOfText {
    std::u16string units;
    std::vector<std::uint32_t> offsets;
};
[[nodiscard]] UnitsOfText UnitsOf(std::string_view text, UnicodeBytes form);

// A UTF-16 text of whole units (in `form`) as UTF-8 that keeps every unit, a lone surrogate in
// its three-byte form; Utf16FromUtf8KeepingUnits reads such a text back unit for unit. For
// operations that work on UTF-8 and must leave what is no character as it was.
[[nodiscard]] std::string Utf8KeepingUnits(std::string_view utf16, UnicodeBytes form);
[[nodiscard]] std::string Utf16FromUtf8KeepingUnits(std::string_view utf8, UnicodeBytes form);

// The character as searches and sorts without case compare it (see CaseFolder).
[[nodiscard]] char32_t FoldedAsSearched(char32_t code);
// The bytes of one character in `form`.
[[nodiscard]] std::string CharacterInForm(char32_t code, UnicodeBytes form);

// The characters of a UTF-8 text; bytes that are no character count as the Latin-1 character of
// their number, so that a separator or quote given as one ANSI byte still counts.
[[nodiscard]] std::u32string CharactersOf(std::string_view utf8);

}  // namespace strings::detail
