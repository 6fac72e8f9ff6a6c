// Plaitwork: the string class of the string library. One object holds one value, a run of bytes
// of any content (ANSI text, UTF-8, UTF-16 or binary data, NUL bytes included), in a growable
// buffer, together with a lines queue.
//
// This header declares the value core (store, append, fetch, resize, release, compare, errors and
// trace), the simple searches and character-set tests, search/replace/slices, value edits and
// layout, case changes and word navigation. It is not thread-safe: an object is used by one thread
// at a time; an object shared between threads needs the caller's own lock.
//
// The sections from "Lines" on add the lines queue (split, join, search, sort), records written
// as delimited text (described by strings/type_description.h), URL encoding and URL and file-name
// parts, HTML entities and tag edits, code points as UTF-8, and wrapping.
//
// The sections from "Character sets and code pages" on add charset names and ANSI/OEM moves, the
// Unicode conversions (over the code-page layer, oslayer/codepage.h) with byte-order marks and
// escapes, Unicode normalisation, JSON and XML escapes, the transfer encodings (Base64,
// quoted-printable, MIME encoded words), and hexadecimal texts and numbers in bases 2 to 34.
// Conversions that produce a new text answer std::optional: nothing when they fail.
//
// Conventions of every operation here:
// - Positions are 1-based byte positions; a range from a start to an end includes both ends.
// - Texts are byte strings (std::string_view in, std::string out); a text result is the caller's.
// - Operations that can fail answer 1 for success and 0 for failure, or a position or count (0 for
//   nothing found); a failing operation records its error (see RecordError and LASTERROR()).
// - A text argument may be a view into this object's own value (appending an object to itself,
//   storing a slice of its own value): every store, append, insert and replace copies from it
//   before it frees or moves the old buffer.
// - "Blank" texts compare equal to the empty text: trailing blanks never count in text equality.
//
// Example:
//   strings::Plaitwork s;
//   s.StoreText("key=value");
//   s.TextAfter("=", 1, 0, false);   // "value"
//   s.FindText("VAL", 1, 1, 0, false, true);   // 5
//   s.Replace("value", "v", 0, 1, 0, false, false);   // 1; the value is now "key=v"
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/values.h"
#include "strings/type_description.h"
#include "strings/variables.h"

namespace runtime {
class Blob;
}

namespace strings {

namespace detail {
class NeedleSearch;
class ValueSearch;
}  // namespace detail

// Positions, lengths, capacities and counts: 64-bit, so no length near 2^31 wraps.
using Index = std::int64_t;

// One entry of the lines queue. The line's bytes belong to the object.
struct PlaitLine {
    std::string LINE;
    std::uint8_t EMPTY = 0;
    std::uint8_t QUOTED = 0;

    // A line holding `bytes` (QUOTED 0); an empty text is kept as one blank, flagged EMPTY.
    static PlaitLine Holding(std::string_view bytes);
};

class Plaitwork {
  public:
    // A new object: USEBUFFER 1, an empty lines queue, no value, LASTERROR blank.
    Plaitwork();
    // Releases the value (forced) and every line.
    ~Plaitwork();
    Plaitwork(const Plaitwork&) = delete;
    Plaitwork& operator=(const Plaitwork&) = delete;

    // ---- Fields the object's user sets or reads --------------------------------------------
    // 1: the buffer stays allocated across stores and grows in steps (see BufferSizeFor);
    // 0: the buffer is always exactly the used length.
    std::uint8_t USEBUFFER = 1;
    // 1: bytes beyond the used length are blanked when the value shrinks or is released.
    std::uint8_t CLEANBUFFER = 0;
    // 1: RecordError also writes its error to the debugger output.
    std::uint8_t LOGERRORS = 0;
    std::uint8_t GZIPPED = 0;
    // Every store clears BASE64.
    std::uint8_t BASE64 = 0;
    std::uint8_t BASE64NOWRAP = 0;
    // 0 ANSI, 1 UTF-8, 2 UTF-16.
    std::uint8_t ENCODING = 0;
    // 0 little-endian, 1 big-endian (UTF-16 values).
    std::uint8_t ENDIAN = 0;
    std::int32_t CODEPAGE = 0;
    // Windows error number of the last failed system call (mapped from errno; 0 = none).
    std::int32_t WINERRORCODE = 0;
    // Bytes read by the last file load.
    std::int32_t BYTES = 0;
    // The lines queue.
    std::vector<PlaitLine> LINES;

    // The last error text: always 200 bytes, blank-padded.
    [[nodiscard]] const std::string& LASTERROR() const { return lastError_; }

    // ---- Value core --------------------------------------------------------------------------
    // Releases value and lines (forced), clears BASE64, BASE64NOWRAP, BYTES, CLEANBUFFER,
    // GZIPPED, WINERRORCODE, ENCODING, CODEPAGE and ENDIAN; LASTERROR becomes "0" blank-padded.
    // USEBUFFER and LOGERRORS keep their values.
    void ResetObject();

    // Appends `text`. Options: 1 = without its trailing blanks, 2 = nothing when the text is
    // blank. A separator, when given, goes before the text unless the value is empty.
    void AppendText(std::string_view text, int options = 0,
                    std::optional<std::string_view> separator = std::nullopt);
    // The same operation as AppendText.
    void AppendTextAlike(std::string_view text, int options = 0,
                         std::optional<std::string_view> separator = std::nullopt);
    // Appends the `count` low-order bytes of `value`, least significant first; a count below 0
    // or above 4 appends all four.
    void AppendCode(std::int32_t value, int count);
    // The general append: `bytes` (without trailing blanks under option 1; nothing under option 2
    // when blank), after `separator` (its full length) unless the value is empty or
    // `noSeparator` is set. Grows the buffer by the steps of BufferSizeFor.
    void AppendRef(std::string_view bytes, int options, std::string_view separator,
                   bool noSeparator);
    // Appends the other object's value (it may be this object itself).
    void AppendObject(const Plaitwork& other,
                      std::optional<std::string_view> separator = std::nullopt);
    // Appends the first `count` bytes of `text`; below 0 or above its length: all of it.
    void AppendString(std::string_view text, Index count);
    // Appends `count` bytes of `range`; below 0 or above its size: all of it.
    void AppendBytes(std::string_view range, Index count);
    // Appends `count` bytes from a raw address; nothing for a null address or count below 1.
    void AppendMemory(const void* address, Index count);

    // Stores the other object's value (or releases this one when it is empty), then copies
    // GZIPPED, BASE64, ENCODING, ENDIAN and CODEPAGE from it.
    void CopyFrom(const Plaitwork& other);
    // StoreValue of the text (without trailing blanks when `clip`).
    void StoreText(std::string_view text, bool clip = false);
    void StoreBytes(std::string_view bytes);
    void StoreTextUnclipped(std::string_view text);
    // Replaces the value. A store that cannot be allocated keeps the old value and records the
    // error. Clears BASE64.
    void StoreValue(std::string_view bytes, bool clip);

    // 1 when the used lengths are equal and the values compare equal (both empty: 1). With
    // option 4 and different encodings: EqualsObjectUnicode with the options less 4.
    [[nodiscard]] int EqualsObject(const Plaitwork& other, int options = 0) const;
    // 1 when `text` (without trailing blanks under option 1; the value is never clipped) has
    // exactly the used length and the same bytes. Option 4: EqualsTextUnicode.
    [[nodiscard]] int Equals(std::string_view text, int options = 0) const;

    // The capacity to allocate for `requested` bytes. The first query of an object's life made
    // without a buffer answers `requested` exactly; after it: 0-50 -> 50, 51-255 -> 255,
    // 256-511 -> 511, 512-1024 -> 1024, 1025-16384 -> 16384, 16385-1048576 -> 2 x n, anything
    // else (larger or negative) -> n + 1048576.
    [[nodiscard]] Index BufferSizeFor(Index requested);

    // Makes `address` (a block from strings::MemAlloc, `size` bytes) the value buffer holding
    // `used` bytes; the object owns the block from then on. With `releaseFirst` the value and
    // lines are released first; without it the previous buffer is freed all the same.
    void AttachBuffer(char* address, Index size, Index used, bool releaseFirst);

    // Direct access without a copy: valid until the next operation that changes the value.
    [[nodiscard]] std::string_view ValueReference() const;
    [[nodiscard]] char* ValueAddress() { return buffer_; }

    // Empties the value. With `lines` the lines are released first. With USEBUFFER and no
    // `force` the buffer stays (blanked under CLEANBUFFER); otherwise it is freed.
    void ReleaseValue(bool lines, bool force);
    // Frees every line and empties the queue.
    void ReleaseLines();

    [[nodiscard]] Index TextLength() const { return ClipLength(); }
    // The used length without trailing blanks.
    [[nodiscard]] Index ClipLength() const;
    [[nodiscard]] Index Capacity() const { return buffer_ ? capacity_ : 0; }
    [[nodiscard]] Index Length() const { return dataEnd_; }
    [[nodiscard]] Index UsedLength() const { return dataEnd_; }
    [[nodiscard]] Index ByteCount() const { return dataEnd_; }

    // Sets LASTERROR to `message`; with LOGERRORS also traces "method: message" and, when
    // WINERRORCODE is set, "  API Error: code: text".
    void RecordError(std::string_view method, std::string_view message);
    // Our text for a Windows error number (the empty text for a number we do not know).
    [[nodiscard]] static std::string WinErrorText(std::int32_t code);

    [[nodiscard]] std::string FetchValue() const;
    [[nodiscard]] std::string FetchCopy() const { return FetchValue(); }
    // The first `count` bytes (all of a shorter value; empty for count below 1).
    [[nodiscard]] std::string LeftText(Index count) const;

    // Characters of `text`, or of the value when `useValue` is set or the text is empty.
    // Encoding -1 = ENCODING; 1 counts bytes outside 0x80-0xBF; 2 halves the length.
    [[nodiscard]] Index CharacterCount(std::string_view text, int encoding = -1,
                                       bool useValue = false) const;

    // Allocates a new blank buffer for `length` bytes (growth steps unless `exact` or
    // USEBUFFER 0) and sets the used length to it; the old contents are dropped. Below 1:
    // ReleaseValue(false, exact). On failure the value is empty, the error is traced and
    // recorded, and unless `quiet` the "Out of Memory?" box is shown (oslayer/message_box.h).
    void Malloc_(Index length, bool exact, bool quiet);
    // Sets the used length, growing (new bytes blank) or shrinking the buffer. A growth that
    // cannot be allocated keeps the old value and records the error.
    void ResizeValue(Index length, bool exact);

    // A new block (free it with strings::MemFree) holding the value without trailing blanks and
    // two or more zero bytes; nullptr for an empty value.
    [[nodiscard]] char* NewCString() const;

    // Writes "[st] text" (text without trailing blanks) to the debugger output, or, with
    // `useValue` or a blank text, "[st] value" ("[st]" for an empty value). A NUL ends the line.
    void TraceText(std::string_view text, bool useValue = false) const;

    // ---- Simple searches and character sets -----------------------------------------------
    // A start below 1 counts as 1; an end below 1 or past the end means the end. The target is
    // `target`, or the value when it is empty or `useValue` is set. Byte-exact.
    [[nodiscard]] Index FindBytes(std::string_view sought, Index start, bool useValue, Index end,
                                  std::string_view target = {}) const;
    [[nodiscard]] Index FindInText(std::string_view sought, std::string_view target, Index start,
                                   Index end, bool useValue) const;
    // Position of the first byte of `character`.
    [[nodiscard]] Index FindChar(std::string_view character, std::string_view target, Index start,
                                 Index end, bool useValue) const;
    // 1 when the value begins (ends) with `text` (taken without trailing blanks under `clip`);
    // an empty text gives 1. Without `caseSensitive` both sides are compared without case.
    [[nodiscard]] int StartsWith(std::string_view text, bool caseSensitive = true,
                                 bool clip = false) const;
    [[nodiscard]] int EndsWith(std::string_view text, bool caseSensitive = true,
                               bool clip = false) const;
    // Position of the closing character that balances the first opening one from `start`;
    // closing characters before the first opening one are passed over.
    [[nodiscard]] Index FindMatchingClose(std::string_view open, std::string_view close,
                                          Index start) const;
    // Remove every byte not in / in `set` (trailing blanks of the set count); answer the number
    // of bytes removed.
    Index KeepChars(std::string_view set);
    Index RemoveChars(std::string_view set);
    [[nodiscard]] int ContainsOnly(std::string_view set, std::string_view target, bool useValue,
                                   bool clipSet) const;
    [[nodiscard]] int ContainsAny(std::string_view set, std::string_view target, bool useValue,
                                  bool clipSet) const;
    [[nodiscard]] int IsAllDigits() const;
    [[nodiscard]] int HasDigits() const;
    // 1 when no byte is above 127 (an empty value too).
    [[nodiscard]] int IsAscii() const;
    [[nodiscard]] int CharIn(std::string_view character, std::string_view set) const;
    [[nodiscard]] int CharInText(std::string_view character, std::string_view set) const;
    [[nodiscard]] int ContainsChar(std::string_view character) const;
    // Bytes before the first `delimiter` in start..end (FindText with `noCase`).
    [[nodiscard]] std::string TextBefore(std::string_view delimiter, Index start, Index end,
                                         bool noCase) const;
    // The rest of the value after the first `delimiter` in start..end.
    [[nodiscard]] std::string TextAfter(std::string_view delimiter, Index start, Index end,
                                        bool noCase) const;
    // Finds left .. right: `start` and `end` receive the passage (the delimiters included
    // unless `exclusive`); start 0 when there is none.
    void FindBetween(std::string_view left, std::string_view right, Index& start, Index& end,
                     bool noCase, bool exclusive) const;
    [[nodiscard]] std::string TextBetweenRef(std::string_view left, std::string_view right,
                                             Index& start, Index& end, bool noCase,
                                             bool exclusive) const;
    [[nodiscard]] std::string TextBetween(std::string_view left, std::string_view right,
                                          Index start, Index end, bool noCase,
                                          bool exclusive) const;
    // -1, 0 or 1 by the collation order, trailing blanks ignored.
    [[nodiscard]] static int CompareLinesBytes(std::string_view a, std::string_view b);
    // Shorter (without trailing blanks) first; equal lengths by CompareLinesBytes.
    [[nodiscard]] static int CompareLinesByLength(std::string_view a, std::string_view b);

    // ---- Search, replace and slices ---------------------------------------------------------
    // Cuts the value near `n` at a blank within the distances; answers the new used length.
    Index CropAtWord(Index n, Index backward, Index forward);
    // The value becomes Slice(start, end).
    void Crop(Index start, Index end);
    // Position of `text` in start..end (end 0 = the end of the value). Step 1: every position;
    // step above 1: only positions 1, 1 + step, 1 + 2 x step ... (fixed-size records); step 0:
    // 0; step below 0: backwards from `end` down to `start` by the step's size (the match may
    // run past `end`). `wholeWord`: no letter or digit directly before or after. `noCase`:
    // compared without case.
    // Without case means, here and in every search and sort of the class: an ANSI value through
    // the SYSTEM case table, a UTF-8 or UTF-16 value character by character by Unicode's simple
    // case folding where the fold takes as many bytes in UTF-8, in both encodings alike
    // (strings/detail/unicode_case.h), and a match in such a value begins and ends where
    // characters do.
    [[nodiscard]] Index FindText(std::string_view text, Index step = 1, Index start = 1,
                                 Index end = 0, bool wholeWord = false, bool noCase = false) const;
    // Mode 0: plain text (FindBytes, or FindText without case under `noCase`); mode 2: regular
    // expression over start..end (a pattern that does not compile is not found; the pattern ends
    // at its first NUL byte): POSIX extended over the value's bytes, and without case over the
    // folded characters of a UTF-8 or UTF-16 value (strings/detail/value_pattern.h); other
    // modes: 0.
    [[nodiscard]] Index FindPattern(std::string_view pattern, Index start, Index end, int mode,
                                    bool noCase) const;
    // `start` and `end` receive the match. In mode 2 the start is the leftmost match and the end
    // that of the shortest text from it that matches the pattern as a whole (an empty match
    // gives end = start - 1). Both 0 when nothing matches.
    void FindPatternRange(std::string_view pattern, Index& start, Index& end, int mode,
                          bool noCase) const;
    [[nodiscard]] std::string FindPatternText(std::string_view pattern, Index& start, Index& end,
                                              int mode, bool noCase) const;
    // Occurrences of `text` from `start` (end 0 = no limit). `overlap`: the next search starts
    // one byte on; `partialAtEnd`: an occurrence counts while its first byte is within `end`.
    // A step below 1 counts as 1; a step above 1 counts occurrences at record positions.
    [[nodiscard]] Index CountText(std::string_view text, Index step, Index start, Index end,
                                  bool overlap, bool partialAtEnd, bool noCase) const;
    // Always the empty text.
    [[nodiscard]] std::string DigestHex() const { return {}; }
    // Puts `text` (without trailing blanks when options is not 0; nothing under option 2 when
    // blank) and then the separator in front of the value.
    void PrependText(std::string_view text, int options = 0,
                     std::optional<std::string_view> separator = std::nullopt);
    void PrependObject(const Plaitwork& other,
                       std::optional<std::string_view> separator = std::nullopt);
    // Fills the value with `length` random characters and answers it. Flags: 64 "GCAT",
    // 1 capitals, 2 small letters, 4 digits, 16 punctuation, 32 hex digits (only without 1, 2
    // and 4), 8 a capital first; then `alphabet` without trailing blanks. A length that cannot
    // be allocated answers the empty text, keeps the value and records the error.
    std::string MakeRandom(Index length, int flags,
                           std::optional<std::string_view> alphabet = std::nullopt);
    std::string RandomText(Index length, int flags) { return MakeRandom(length, flags); }
    // Replaces occurrences of `oldText` in start..end (count 0 = all) left to right, never
    // searching inserted text again within a pass; `recursive` repeats passes until none is
    // left. A recursive replacement whose new text contains the old one is refused (0).
    Index Replace(std::string_view oldText, std::string_view newText, Index count = 0,
                  Index start = 1, Index end = 0, bool recursive = false, bool noCase = false);
    // Each byte of `find` in turn becomes the byte at the same place of `replacement`; later
    // pairs see earlier results. -1 (error recorded) for texts of different lengths.
    Index ReplaceSingleChars(std::string_view find, std::string_view replacement);
    // With `onePass`, 2 or more characters and equal lengths: one simultaneous translation
    // (the first occurrence in `find` decides). Otherwise ReplaceSingleChars.
    Index TranslateChars(std::string_view find, std::string_view replacement, bool onePass);
    [[nodiscard]] std::string Slice(Index start, Index end) const;
    [[nodiscard]] std::string SubString(Index start, Index length) const;

    // ---- Case ------------------------------------------------------------------------------
    // By the value's ENCODING: an ANSI value byte by byte through the SYSTEM case table (cp1251);
    // a UTF-8 or UTF-16 value (in its byte order, ENDIAN) by Unicode's case rules, locale-free,
    // its bytes that are no character left as they are (strings/detail/unicode_case.h).
    //
    // Upper-cases the first letter of each word in start..end (byte positions; end 0 or less =
    // the end); at most `limit` letters (0 = no limit). Default separators:
    // ". \r\n\t,-;\"'!?&()*/+=<>:" (for a Unicode value read as UTF-8 characters). A Unicode
    // letter takes its title case one character for one: "ǆ" -> "ǅ", "ß" stays.
    void CapitalizeWords(Index limit = 0, Index start = 1, Index end = 0,
                         std::optional<std::string_view> separators = std::nullopt);
    // Upper-/lower-cases the value. With a quote start, the value from a quote start to the next
    // quote end (default: the quote start) stays as it is; the quotes are their texts' first
    // characters (UTF-8 for a Unicode value). Unicode values take the full mappings, so their
    // length may change: "straße" -> "STRASSE", "İ" -> "i" and a combining dot above.
    void UpperCase(std::optional<std::string_view> quoteStart = std::nullopt,
                   std::optional<std::string_view> quoteEnd = std::nullopt);
    void LowerCase(std::optional<std::string_view> quoteStart = std::nullopt,
                   std::optional<std::string_view> quoteEnd = std::nullopt);

    // ---- Value edits and layout -------------------------------------------------------------
    std::string AssignText(std::string_view text);
    std::string AssignRef(std::string_view bytes) { return AssignText(bytes); }
    [[nodiscard]] std::string ValueText() const { return FetchValue(); }
    // Inserts `text` so that it begins at `position` (blanks fill a gap past the end). A growth
    // that cannot be allocated keeps the value and records the error.
    void InsertText(std::string_view text, Index position);
    // Overwrites start..end with `text` cut or blank-padded to the slice (end 0 = start + the
    // text's length - 1); lengthens the value with blanks when end passes it.
    void SetSlice(std::uint32_t start, std::uint32_t end, std::string_view text);
    // Quotes (first characters of the texts; default the double quote, end = start) around a
    // value that is not quoted yet.
    void QuoteValue(std::optional<std::string_view> startQuote = std::nullopt,
                    std::optional<std::string_view> endQuote = std::nullopt);
    // Removes the quotes (default: "'" when the value begins with it, else the double quote).
    void UnquoteValue(std::optional<std::string_view> startQuote = std::nullopt,
                      std::optional<std::string_view> endQuote = std::nullopt);
    // Removes bytes of `set` (default and blank set: blanks) from both ends.
    void Trim(std::optional<std::string_view> set = std::nullopt);
    void ClipValue();
    // Options select the leading (trailing) characters skipped: 1 blank, 2 tab, 4 CR, 8 LF,
    // 16 "0". Length 0 = the value's length. A length that cannot be allocated gives the empty
    // text (the in-place forms keep the value) and records the allocation error.
    [[nodiscard]] std::string LeftJustified(std::optional<std::string_view> pad, Index length,
                                            int options);
    [[nodiscard]] std::string RightJustified(std::optional<std::string_view> pad, Index length,
                                             int options);
    void LeftJustify(std::optional<std::string_view> pad, Index length, int options);
    void RightJustify(std::optional<std::string_view> pad, Index length, int options);
    // The value (a blank when empty) repeated and cut to `length`; a length that cannot be
    // allocated as for LeftJustified.
    [[nodiscard]] std::string Repeated(Index length);
    void RepeatToLength(Index length);
    // Byte by byte: a multi-byte character is reversed byte by byte.
    void Reverse();
    void ReverseValue() { Reverse(); }
    [[nodiscard]] static std::string ReverseText(std::string_view text);
    // Removes passages from `startMarker` to the end of `endMarker` (with `keepMarkers` only the
    // text between them), at most `count` (0 = all); without an end marker removes the start
    // marker's occurrences. Answers the number removed.
    Index RemoveBetween(std::string_view startMarker,
                        std::optional<std::string_view> endMarker = std::nullopt,
                        bool noCase = false, bool keepMarkers = false, Index count = 0);
    // The words (see WordStart) joined by single blanks; a value without words stays.
    void CollapseSeparators(std::string_view separators, int mode);
    // 1: every line end becomes CR LF; 2: CR; 3: LF; other forms: nothing.
    void NormalizeLineEndings(int form);

    // ---- Words -----------------------------------------------------------------------------
    // Separator sets by mode (a non-empty `separators` replaces the set except in mode 2):
    // 0 and others ". \r\n\t,-;\"'!?&()*/+=<>:"; 1 the same without "&", an entity "&...;"
    // passed over where a word start is sought; 2 the blank only; 8 ". ,-;\"'!?&()*/+=<>:" and
    // every byte below 32. Inside a word an apostrophe before a letter, and one of ",./:"
    // between two digits, do not end it.
    [[nodiscard]] Index WordStart(std::string_view separators, Index position, int mode,
                                  int direction = 1) const;
    [[nodiscard]] Index WordEnd(std::string_view separators, Index position, int mode) const;
    [[nodiscard]] Index WordCount(std::string_view separators, Index start, int mode) const;
    // The n-th word from `start` (n < 0: backwards from `start`, the end when below 1);
    // `wordStart`/`wordEnd` receive its positions (0 when there is none).
    std::string GetWordRef(std::string_view separators, Index n, Index start, int mode,
                           Index& wordStart, Index& wordEnd) const;
    [[nodiscard]] std::string GetWord(std::string_view separators, Index n, Index start,
                                      int mode) const;

    // ---- Lines -------------------------------------------------------------------------------
    // Lines are numbered from 1. An empty line is kept as one blank with EMPTY 1 and reads back
    // as the empty text. Splitting replaces the lines and never touches the value; joining
    // replaces the value and never touches the lines.
    //
    // Example:
    //   s.StoreText("a,b,");
    //   s.SplitIntoLines(",");   // LineCount() 3: "a", "b" and an empty line
    //   s.JoinLines(";");        // the value is now "a;b;"

    // Line n's bytes; the empty text for an empty line or a line that does not exist.
    [[nodiscard]] std::string GetLine(Index n) const;
    [[nodiscard]] Index LineCount() const { return static_cast<Index>(LINES.size()); }
    // Replaces line n (EMPTY follows the text, QUOTED stays); a line that does not exist is
    // added at n instead (AddLineRef).
    void SetLine(Index n, std::string_view text);
    void SetLineRef(Index n, std::string_view bytes);
    // Inserts a line before line n (QUOTED 0); n past the last line appends, n below 1 inserts
    // first.
    void AddLine(Index n, std::string_view text);
    void AddLineRef(Index n, std::string_view bytes);
    // 0 done, 1 when there is no line n.
    int DeleteLine(Index n);
    // The first line from `start` to `end` (0 = the last line), by `step`, that holds `text`:
    // `exact` the whole line (trailing blanks ignored); otherwise the text's first occurrence
    // must be at position 1 (mode 1), end at the line's last non-blank byte (mode 2), or be
    // anywhere (other modes). `noCase` compares without case. A step below 0 walks
    // back from `start` to `end` (0 = line 1); a step of 0 finds nothing. Answers 0 for none.
    [[nodiscard]] Index FindLine(std::string_view text, Index step = 1, Index start = 1,
                                 Index end = 0, int mode = 0, bool exact = false,
                                 bool noCase = false) const;
    // Deletes every line that is empty or all blanks and, unless `blankOnly`, every line made
    // only of blanks and bytes of `set` (taken without its trailing blanks). Answers the count.
    Index RemoveBlankLines(std::string_view set = {}, bool blankOnly = false);
    // Deletes the lines that do not hold `include` (when it is not blank) and then those that
    // hold `exclude` (when it is not blank); both searches ignore case and trailing blanks of
    // the two texts.
    void FilterLines(std::string_view include, std::string_view exclude);
    // Sorts the lines, stable. Mode 1: without case (an ANSI value upper-cased; a Unicode one by
    // folded code points with ASCII letters upper-cased, so ASCII orders alike in every
    // encoding); 2: by the collation order; 4: shorter (by the length without trailing blanks)
    // first, equal lengths as mode 2. Other modes: nothing. Every split and sort builds its
    // lines beside the old ones: one that runs out of memory leaves them as they were.
    void SortLines(int mode);

    // Options of SplitIntoLines. With a non-blank `quoteStart` a separator between a quote
    // start and its quote end (default: the quote start) does not split. `pairSeparator`, when
    // it occurs in the quote start, makes several pairs: the quote start and end are lists
    // split at it, alternative k of one pairing with alternative k of the other.
    struct SplitOptions {
        std::string_view quoteStart;
        std::string_view quoteEnd;
        // Removes the quotes from the piece's ends; QUOTED tells which (1 front, 2 back, 3 both).
        bool removeQuotes = false;
        // A piece without trailing blanks (a piece of blanks becomes an empty line).
        bool clip = false;
        // A piece with its leading blanks moved behind it (with `clip`: removed).
        bool left = false;
        std::string_view pairSeparator;
        // Quote starts inside quotes nest (pairs whose start and end differ).
        bool nested = false;
    };
    // Replaces the lines by the pieces of the value between separators: n separators give
    // n + 1 lines. An empty value or separator gives no lines.
    //
    // Example:
    //   s.StoreText("x,\"y,z\",w");
    //   Plaitwork::SplitOptions quotes;
    //   quotes.quoteStart = "\"";
    //   quotes.removeQuotes = true;
    //   s.SplitIntoLines(",", quotes);
    //   s.GetLine(2);   // "y,z", QUOTED 3
    void SplitIntoLines(std::string_view separator, const SplitOptions& options);
    void SplitIntoLines(std::string_view separator) { SplitIntoLines(separator, SplitOptions{}); }
    // Pieces of `length` bytes (the last one holds the rest). Nothing for a length below 1.
    void SplitFixed(Index length);
    // Pieces between matches of a regular expression (see FindPattern and FindPatternRange). An
    // empty value gives one empty line, a match at the end a final empty line; an empty match
    // does not split.
    void SplitByPattern(std::string_view pattern, bool noCase = false);
    // One line per passage from `left` to `right` (see FindBetween; `exclusive`: without the
    // delimiters).
    void SplitBetween(std::string_view left, std::string_view right, bool noCase = false,
                      bool exclusive = false);

    // Replaces the value by the lines joined with `separator`. The quote characters are the
    // first bytes of `quoteStart` and `quoteEnd` (default: the quote start); quoting is on with
    // a non-empty quote start. With quoting on, a line is quoted under mode 1, under mode 2 when
    // its QUOTED is set, and in every mode when it holds the separator; an empty line becomes
    // the two quote characters under modes 1 and 2. Quoting adds only the quote characters
    // the line does not already begin or end with; quote characters inside a line stay.
    void JoinLines(std::string_view separator, std::string_view quoteStart = {},
                   std::string_view quoteEnd = {}, int quoteMode = 0);
    // Sorts the items of the value: SplitIntoLines (quotes removed), SortLines(mode),
    // JoinLines (quote mode 2); leaves no lines.
    void SortItems(std::string_view separator, std::string_view quoteStart,
                   std::string_view quoteEnd, int mode, bool clip = false, bool left = false);

    // ---- Records as delimited text -------------------------------------------------------------
    // Writes one record (`group` is its image, described by `type`) as delimited text: fields in
    // order without trailing blanks, a nested group's fields in place of the group with the
    // next level's separator and quote characters. The level's quote characters are character
    // `level` of `quoteStart` and `quoteEnd` (their last one when shorter; default end: the
    // start); with quoting on a field holding its level's separator is enclosed in them. The
    // separator of level k is line k of `separators` (its last line for deeper levels) or its
    // value when it has no lines. With `clear` the value is emptied first. Answers one more
    // than the number of fields written, nested groups and their fields counted.
    //
    // Example: fields "a,b", a group of "c" and "d;e", and "f"; separator lines "," and ";";
    // quote start "\"":   "a,b",c;"d;e",f
    Index SerializeGroup(std::string_view group, const TypeDescription& type,
                         std::string_view quoteStart, std::string_view quoteEnd, bool clear,
                         Index level, const Plaitwork& separators);
    // Every record of `queue` by SerializeGroup, the records separated by `lineEnding` (empty:
    // CR LF) and none after the last.
    void SerializeQueue(const RecordQueue& queue, std::string_view lineEnding,
                        std::string_view quoteStart, std::string_view quoteEnd,
                        const Plaitwork& separators, bool clear, Index level);
    // The same with the separators given as one text: "," when it is empty, otherwise one
    // separator per level, the levels divided by a capital "I" (",I;" gives "," and ";").
    void SerializeQueueColumns(const RecordQueue& queue, std::string_view lineEnding,
                               std::string_view separatorList, std::string_view quoteStart,
                               std::string_view quoteEnd, bool clear, Index level);
    void SerializeGroupColumns(std::string_view group, const TypeDescription& type,
                               std::string_view separatorList, std::string_view quoteStart,
                               std::string_view quoteEnd, bool clear, Index level);
    // Traces "Records in Queue: n" and then all records in one trace line, comma-separated,
    // CR LF between records.
    void TraceLines(const RecordQueue& queue) const;

    // ---- URL encoding --------------------------------------------------------------------------
    // Percent-encodes the value. Letters and digits stay; the escape character (first byte of
    // `escape`, default "%") and the blank character (first byte of `blank`, default "+") are
    // always encoded; every other byte is written as the escape and two upper-case hex digits
    // unless a flag or the keep set (`keep` without trailing blanks) lets it stay. Flags: 1 or 2
    // the blank stays; 16 the blank becomes escape + "20" (otherwise the blank character);
    // 8 ":"; 32 "/", "\", "$" and "."; 64 "-", "_", "~" and "."; 128 "&" and the first "?".
    // Trailing blanks of the result are kept. An empty value is left alone.
    //
    // Example: "a b&c" -> UrlEncode() "a+b%26c", UrlEncode(16) "a%20b%26c".
    void UrlEncode(int flags = 0, std::optional<std::string_view> escape = std::nullopt,
                   std::optional<std::string_view> blank = std::nullopt,
                   std::optional<std::string_view> keep = std::nullopt);
    // UrlEncode of `text` in a temporary object; empty texts take the defaults.
    [[nodiscard]] std::string UrlEncodeText(std::string_view text, int flags = 0,
                                            std::string_view escape = {},
                                            std::string_view blank = {},
                                            std::string_view keep = {}) const;
    // Decodes escapes (escape character + two hex digits of either case) in one pass from the
    // left, so a decoded escape character is not decoded again ("%2541" -> "%41"). An escape
    // without two hex digits after it stays as it is. First, every blank character (default
    // "+"; a given empty or blank text: none) becomes a blank.
    void UrlDecode(std::optional<std::string_view> escape = std::nullopt,
                   std::optional<std::string_view> blank = std::nullopt);

    // ---- URL and file-name parts -----------------------------------------------------------
    // Each takes the text to examine; an empty text means the value. Trailing blanks of the
    // text do not count. For "http://example.org:8080/a/b/c.htm?x=1&y=a+b":
    //   UrlProtocol "http", UrlHost "example.org" (with the port "example.org:8080"),
    //   UrlPort 8080,
    //   UrlPath "a/b" (with the file name "a/b/c.htm"), UrlFileName "c.htm",
    //   UrlParameters "x=1&y=a+b", UrlParameter("y") "a b".
    // The protocol is the text before the first "://" when no "/", "?" or "#" comes before it;
    // the authority (user information, host and port) begins after that "://" (at 1 without
    // one) and ends at the first "/", "?" or "#" after it. The host follows the last "@" of the
    // authority. The path begins at a "/" that ends the authority and runs up to the first "?"
    // or "#": a "/" in the query or the fragment is never read as the path.
    // For "ftp://user:pw@[fe80::1]:21/pub/a.txt#top": UrlHost "fe80::1" (with the port
    // "[fe80::1]:21"), UrlPort 21, UrlPath "pub", UrlFileName "a.txt".
    [[nodiscard]] std::string UrlProtocol(std::string_view url = {}) const;
    // The host name without its port (an IPv6 address without its brackets); with `withPort`
    // the host as written with its port. A "[" that is never closed gives the empty text.
    [[nodiscard]] std::string UrlHost(std::string_view url = {}, bool withPort = false) const;
    // The decimal number after the host's ":"; 0 when there is none or it is not a number.
    [[nodiscard]] Index UrlPort(std::string_view url = {}) const;
    // The folders of the path, without its first and last "/" (with `withFileName`: the whole
    // path after its first "/").
    [[nodiscard]] std::string UrlPath(std::string_view url = {}, bool withFileName = false) const;
    [[nodiscard]] std::string UrlFileName(std::string_view url = {}) const;
    // The text after the first "?" up to the first "#".
    [[nodiscard]] std::string UrlParameters(std::string_view url = {}) const;
    // The value of the first "name=value" of the parameters (the whole text when it has no "?"),
    // with case, UrlDecode'd; the empty text when there is none.
    [[nodiscard]] std::string UrlParameter(std::string_view name, std::string_view url = {}) const;
    // The folder of a path: the text before its last "\" (or, without one, its last "/").
    [[nodiscard]] std::string PathPart(std::string_view path = {}) const;
    // The file name of a path, without its extension unless `withExtension`:
    // "C:\reports\report.txt" gives "report"; a path ending in "\" or "/" gives the empty text.
    // WARNING: a name whose only "." is its first byte gives the empty text when the path has
    // no folder (".profile"), and stays whole when it has one ("dir/.profile"): kept as the
    // class has always answered.
    [[nodiscard]] std::string FileNamePart(std::string_view path = {},
                                           bool withExtension = false) const;
    // "archive.tar.gz" gives "gz"; no "." in the last name gives the empty text.
    [[nodiscard]] std::string FileExtension(std::string_view fileName = {}) const;
    // The code page of a Windows character set (the SYSTEM character set with `useSystem`):
    // 161 1253, 162 1254, 177 1255, 178 1256, 186 1257, 204 1251, 238 1250, any other 1252.
    [[nodiscard]] static Index CharsetToCodePage(Index charset, bool useSystem = false);

    // ---- HTML entities and tags ------------------------------------------------------------
    // Replaces the 123 named entities of the class's table ("&nbsp;", "&lt;", ... "&fnof;", with
    // case) by numeric ones ("&#160;"); other names stay. A UTF-16 value (ENCODING 2) is read
    // and written as UTF-16 text in its byte order (ENDIAN).
    void DecodeHtmlEntities();
    // Replaces numeric entities ("&#" decimal digits ";", at most ten bytes) by their
    // characters in the value's encoding and answers how many it replaced. UTF-8: the UTF-8
    // bytes; UTF-16 (entities written as UTF-16 text in the value's byte order, ENDIAN): the
    // character's unit, a surrogate pair above U+FFFF. ANSI without
    // CODEPAGE: numbers below 256 become that byte; with CODEPAGE: the character in that page.
    // A character the ANSI value cannot hold stays as an entity and records "String is in ANSI
    // mode, but contains Unicode entity &#n;". Numbers that are no Unicode character
    // (surrogates, above 0x10FFFF) stay as they are.
    Index DecEntityToChar();
    // Drops namespace prefixes from tag names: "<s:Body>" and "</s:Body>" become "<Body>" and
    // "</Body>"; attributes ("xmlns:s") stay.
    void RemoveXmlPrefixes();
    // Removes the attributes of tags "<name ...>" (the first `count` such tags; 0 all); the "/"
    // of a self-closing tag stays: "<td a=1/>" -> "<td/>".
    void RemoveAttributes(std::string_view name, Index count = 0);
    // Inserts `text` (without trailing blanks) after the first ">" (position 1) or before the
    // last "<" (position -1); at the end when there is none. An empty value becomes `text`.
    void InsertAtTag(std::string_view text, Index position);
    // Plain text from HTML: removes head, style and script elements and every tag (without
    // case), then turns entities into characters (a non-breaking space into a blank, what an
    // ANSI value cannot hold into "?"), collapses runs of blanks, tabs and line breaks to
    // single blanks, and turns any "&nbsp;" left into a blank.
    void HtmlToText();

    // ---- Unicode code points -----------------------------------------------------------------
    // The UTF-8 bytes of the 16-bit code point held little-endian in the first two bytes of
    // `text` (a shorter text counts its missing bytes as 0); `count` receives their number.
    // Example: bytes E9 00 -> C3 A9, count 2.
    std::string CodePointToUtf8(std::string_view text, Index& count) const;

    // ---- Wrapping ------------------------------------------------------------------------------
    // Re-flows the value into lines of at most `width` bytes where blanks allow, joined by
    // CR LF. Blanks and tabs before line breaks go. Without `keepBreaks` single line breaks
    // become blanks and paragraphs (empty lines) stay; with it every line break stays and a
    // value not longer than `width` is left alone. With `trim` every line loses its leading
    // blanks and tabs and its trailing blanks. A line is broken at its last blank or tab that
    // keeps it within `width` (the break itself is dropped), a longer word at the first blank
    // after it. Nothing for a width below 1. Leaves the wrapped lines in LINES.
    void WrapText(Index width, bool keepBreaks = false, bool trim = false);
    // --- Typed binary access -------------------------------------------------------------------
    // Memory images of the runtime's value types, little-endian, copied as bytes: BYTE 1, SHORT
    // and USHORT 2, LONG, ULONG and SREAL 4, REAL 8 bytes; DECIMAL its storage size (the packed
    // image of runtime/decimal.h); STRING its declared size, CSTRING up to its zero byte, PSTRING
    // its counted bytes (without the length byte). A buffer is the caller's memory range.
    //
    // Example:
    //   runtime::LONG n = -2;
    //   s.SetBytes(n, "long");     // 1; the value is FE FF FF FF
    //   runtime::REAL r = 2.9;
    //   s.SetBytes(r, "SHORT");    // 1; the value is 02 00

    // Replaces the value by the image that `typeName` (BYTE, SHORT, USHORT, LONG, ULONG, SREAL,
    // REAL, DECIMAL, CSTRING, STRING or PSTRING, any case) gives the variable. Numbers: the
    // variable read as a REAL, integers truncated towards zero and masked to their width (NaN and
    // infinities 0); DECIMAL is stored as a REAL image. Texts: the variable's text, unclipped.
    // Answers 1; 0 with the value unchanged and the error recorded for an empty text or an
    // unknown name.
    int SetBytes(VariableRef variable, std::string_view typeName);
    // Reads the image that `typeName` names from the start of the value into the variable,
    // converted to its type (DECIMAL reads a REAL image; the text names take the whole value).
    // Answers 1; 0, the variable untouched and nothing recorded, when the value is shorter than
    // the image or the name is unknown.
    int GetBytes(VariableRef variable, std::string_view typeName);

    // Poke: writes the image into `buffer` at `position` (below 1 counts as 1) when all of it
    // fits there; otherwise writes nothing.
    void PokeByte(runtime::BYTE value, std::span<char> buffer, Index position) const;
    void PokeShort(runtime::SHORT value, std::span<char> buffer, Index position) const;
    void PokeUshort(runtime::USHORT value, std::span<char> buffer, Index position) const;
    void PokeLong(runtime::LONG value, std::span<char> buffer, Index position) const;
    void PokeUlong(runtime::ULONG value, std::span<char> buffer, Index position) const;
    void PokeSreal(runtime::SREAL value, std::span<char> buffer, Index position) const;
    void PokeReal(runtime::REAL value, std::span<char> buffer, Index position) const;
    void PokeDecimal(DecimalRef value, std::span<char> buffer, Index position) const;

    // CopyFrom: the source's text from `position` to its end into the STRING `target`. The
    // position is a substring start: 0 counts as 1, a negative one counts from the end (-1 is the
    // last byte).
    void CopyFromCstring(TextRef source, Index position, TextRef target) const;
    void CopyFromPstring(TextRef source, Index position, TextRef target) const;
    void CopyFromString(TextRef source, Index position, TextRef target) const;

    // Peek of a number: the image's bytes from `position` (below 1 counts as 1); bytes past the
    // end of the buffer read as blanks (0x20).
    // WARNING: so a LONG read two bytes before the end has 0x20 in its two upper bytes; callers
    // rely on this old behaviour, so it stays.
    void PeekByte(std::string_view buffer, Index position, runtime::BYTE& target) const;
    void PeekShort(std::string_view buffer, Index position, runtime::SHORT& target) const;
    void PeekUshort(std::string_view buffer, Index position, runtime::USHORT& target) const;
    void PeekLong(std::string_view buffer, Index position, runtime::LONG& target) const;
    void PeekUlong(std::string_view buffer, Index position, runtime::ULONG& target) const;
    void PeekSreal(std::string_view buffer, Index position, runtime::SREAL& target) const;
    void PeekReal(std::string_view buffer, Index position, runtime::REAL& target) const;
    // A DECIMAL whose storage size does not fit from `position` is set to zero instead.
    void PeekDecimal(std::string_view buffer, Index position, DecimalRef target) const;
    // Peek of a text: the buffer's bytes from `position` (a substring start, as for CopyFrom) to
    // its end, assigned by the rules of the target's type.
    void PeekCstring(std::string_view buffer, Index position, TextRef target) const;
    void PeekString(std::string_view buffer, Index position, TextRef target) const;
    void PeekPstring(std::string_view buffer, Index position, TextRef target) const;

    // SetBytes of one type: the value becomes the variable's image (unclipped).
    void SetBytesByte(runtime::BYTE value);
    void SetBytesShort(runtime::SHORT value);
    void SetBytesUshort(runtime::USHORT value);
    void SetBytesLong(runtime::LONG value);
    void SetBytesUlong(runtime::ULONG value);
    void SetBytesSreal(runtime::SREAL value);
    void SetBytesReal(runtime::REAL value);
    void SetBytesDecimal(DecimalRef value);
    void SetBytesCstring(TextRef value);
    void SetBytesString(TextRef value);
    void SetBytesPstring(TextRef value);

    // GetBytes of one type: the Peek of that type with the value as the buffer; an empty value
    // leaves the target untouched.
    void GetBytesByte(runtime::BYTE& target, Index position) const;
    void GetBytesShort(runtime::SHORT& target, Index position) const;
    void GetBytesUshort(runtime::USHORT& target, Index position) const;
    void GetBytesLong(runtime::LONG& target, Index position) const;
    void GetBytesUlong(runtime::ULONG& target, Index position) const;
    void GetBytesSreal(runtime::SREAL& target, Index position) const;
    void GetBytesReal(runtime::REAL& target, Index position) const;
    void GetBytesDecimal(DecimalRef target, Index position) const;
    void GetBytesCstring(TextRef target, Index position) const;
    void GetBytesString(TextRef target, Index position) const;
    void GetBytesPstring(TextRef target, Index position) const;

    // Assigns `source` (without trailing blanks when `clip`) to the STRING `target`. Answers 0
    // when it fits (an empty source blanks the target), else the source's length (the size the
    // target would need). A runtime STRING has at least one byte, so there is no size-0 case.
    // Example: CopyIntoString("twelve bytes", false, String<10>) gives 12 and "twelve byt".
    Index CopyIntoString(std::string_view source, bool clip, TextRef target) const;

    // --- Numbers, times and colours ------------------------------------------------------------
    // Clock times are 1 plus the hundredths of a second since midnight (0 = no time).

    // Writes `time` in the time picture "@T[0..000]n[sep][B][Z]": z leading "0"s zero-fill the
    // hour to z + 1 digits; n is 1 h:mm, 2 hmm, 3 h:mm am/pm, 4 h:mm:ss, 5 hmmss, 6 h:mm:ss
    // am/pm, 7 the short time form (H:mm), 8 the long one (H:mm:ss), 91 h:mm:ss:cc, 92 as 91
    // am/pm, any other number the empty text; the separator is ":" unless "-", ".", "'" (which
    // writes ",") or "_" (a blank) follows; "B" gives the empty text for midnight (no time for
    // 7 and 8), "Z" reads the time without the offset of 1. At most 15 characters.
    // Example: FormatTime("@t1", 12 * 360000 + 30 * 6000 + 1) == "12:30";
    //          FormatTime("@t04", 9 * 360000 + 1) == "09:00:00"; FormatTime("@t3", 1) == "0:00am"
    [[nodiscard]] static std::string FormatTime(std::string_view picture, double time);
    // A non-empty value, read as a number, becomes its FormatTime text.
    void FormatTimeValue(std::string_view picture);
    // Reads a clock time written as h[:mm[:ss[:cc]]] (any non-digit separates, a part has at
    // most two digits, "am"/"pm" anywhere) and stores its number as decimal text; a value that
    // gives no time above 0 stays as it is. Hours are not limited to 23.
    // Example: "2:30 pm" becomes "5220001" (14 x 360000 + 30 x 6000 + 1).
    void ParseTime();
    // ParseTime of a copy of `text`: the number's text, or `text` when it holds no time.
    [[nodiscard]] static std::string ParseTimeText(std::string_view text);
    // 1 when the value holds only "0123456789: apmAPM", has a ":" or "am" or "pm", and its
    // leading number is at most 24. Example: "12:30" 1, "1230" 0, "25:00" 0.
    [[nodiscard]] int IsTime() const;
    [[nodiscard]] static int IsTimeText(std::string_view text);
    // A colour number (red in the low byte, then green, then blue; top bit set: a system colour
    // of strings/system_colors.h) as "#rrggbb" (without "#" unless `withHash`); -1 gives the
    // empty text.
    [[nodiscard]] static std::string ColorToHex(std::int32_t colour, bool withHash);
    // "#rrggbb", "rrggbb" or "#rgb" (each digit doubled) as a colour number (at most ten
    // characters are read); -1 when fewer than six digits remain or one of the six is no
    // hexadecimal digit.
    [[nodiscard]] static std::int32_t ColorFromHex(std::string_view text);
    // Writes a dump of `length` bytes from `address` as trace lines: "PeekRam at A, len=N", then
    // per 16 bytes the address in hexadecimal and "h", " | ", the bytes (format 32: hexadecimal,
    // else three decimal digits), " | " and the bytes as characters (below 32 as "."). A line
    // whose characters are all blanks is left out. Address 0 dumps the value (length 0 or above
    // its used length: all of it); an address up to 0xFFFF or a length below 1 writes only
    // "INVALID PeekRam at A, len=N".
    // WARNING: any other address must point at `length` readable bytes; nothing can check it.
    void PeekRam(std::uintptr_t address, std::int32_t length, std::int32_t format) const;
    void PeekValue(std::int32_t format) const { PeekRam(0, 0, format); }

    // --- Compression ---------------------------------------------------------------------------
    // gzip through the zlib library, loaded by name at run time on first use
    // (strings/detail/zlib_library.h). Without it the operations answer -99 and change nothing.

    // 0 when zlib is loaded (now or before); 1 when loading failed (traced and recorded).
    int LoadLibs();
    // 1 when this object's last LoadLibs loaded the library, 0 when it failed.
    [[nodiscard]] std::uint8_t GzipLibraryLoaded() const { return gzipLibraryLoaded_; }
    // Compresses the value into one finished gzip member (any gzip reader takes it) at zlib's
    // level 0-9 or -1 for its default, and sets GZIPPED. Answers 0 (also when GZIPPED was set
    // already: nothing to do), -99 without zlib, -98 when the output buffer cannot be had, else
    // zlib's error code with the value unchanged.
    int DeflateValue(int level = -1);
    // Decompresses a gzip or zlib stream in the value and clears GZIPPED; every member of a
    // gzip stream of several members (zero bytes between them skipped). Streams that end early
    // (unfinished or truncated) decompress as far as they go. Answers 0 (also when GZIPPED is
    // clear: nothing to do), -99 without zlib, -98 when the output would pass 1 GiB (2^30 bytes)
    // or its memory cannot be had (decompression stops there, at no more than that cost), else
    // zlib's error code; on every failure the value and GZIPPED stay unchanged.
    int InflateValue();

    // --- Files and BLOBs -----------------------------------------------------------------------
    // File names are used without leading and trailing blanks. On failure the error text goes to
    // LASTERROR and WINERRORCODE holds the system error (0 for the class's own refusals).

    // Loads the file, or a slice of it, as the value (the value and flags are reset first, and
    // the value is empty after a failure). Offset above 0: from that byte to the end; below 0:
    // the last |offset| bytes (the whole file when |offset| is larger and no length is given);
    // a length above 0 limits the count. BYTES and the used length are the bytes actually read.
    // A byte-order mark sets ENCODING (and ENDIAN), and is cut off with `cutMark`.
    // Example: of a 10-byte file, offset 4 gives the last 6 bytes, offset -3 the last 3.
    int LoadFile(std::string_view name, std::int64_t offset = 0, std::int64_t length = 0,
                 bool cutMark = false);
    // Writes `count` bytes of `buffer` (0: all of it, below 0: none, above its length: all of
    // it) to the file, created or emptied, or appended to with `append`. Answers 1, or 0 when
    // the file cannot be opened or not every byte could be written.
    int SaveFile(std::string_view name, std::string_view buffer, bool append, std::int64_t count);
    int SaveValueToFile(std::string_view name, bool append);
    int SaveTextToFile(std::string_view name, std::string_view text, bool append);
    // The whole BLOB becomes the value (unclipped). A null BLOB or an empty one empties the
    // value and answers 0.
    int FromBlob(const runtime::Blob* blob);
    // The BLOB becomes the value's bytes (size 0 for an empty value); 0 for a null BLOB.
    int ToBlob(runtime::Blob* blob);
    // `name` (or the value when it is omitted or empty) with every byte below 32 and every one of
    // \ / * : ; ? " < > | replaced by the first character of `replacement` ("_" by default), at
    // most 256 characters, without trailing blanks. When the value was cleaned it becomes the
    // result. Example: CleanFileName("a:b?c.txt") == "a_b_c.txt".
    std::string CleanFileName(std::optional<std::string_view> name = std::nullopt,
                              std::optional<std::string_view> replacement = std::nullopt);

    // --- Tag-length-value ----------------------------------------------------------------------
    // Elements of tag, length and content as BER writes them: a length below 128 as one byte,
    // else 0x84 and four bytes, most significant first.

    // The value becomes `tag` (all its bytes), the length and the content: `content`, or the
    // value itself with `useValue`.
    // Example: WrapTlv("\x04", "hello", false) gives 04 05 68 65 6C 6C 6F.
    void WrapTlv(std::string_view tag, std::string_view content, bool useValue);
    // As WrapTlv with a tag of one byte when `tag` is below 256, else its four bytes, low first.
    void MakeTlv(std::int32_t tag, std::string_view content);
    // Reads the element at `position` (0 counts as 1) into `content` (which may be this object)
    // and its tag byte into `tag`; the position moves behind it. Lengths may also be 0x81 and one
    // byte, 0x82 and two, or 0x80 with the content ended by the first two zero bytes. Answers 0;
    // 1 when no element can be read: the content is then empty and the position is left as
    // given, except for a content that runs past the end (the position is then on its first
    // byte). Lengths of 2^31 or more and other length forms are refused.
    int ReadTlv(Index& position, Plaitwork& content, std::optional<TextRef> tag = std::nullopt);

    // --- Character sets and code pages ---------------------------------------------------------
    // The Windows code page of a charset name: the name upper-cased, everything but A-Z and 0-9
    // removed, then looked up ("US-ASCII" 20127, "windows-1251"/"WIN1251"/"1251" 1251,
    // "ISO-8859-1".."ISO-8859-9" 28591..28599, "-13" 28603, "-15" 28605, "UTF-7" 65000,
    // "UTF-8" 65001); 0 for any other name (UTF-16, KOI8, DOS pages, ISO 8859-10..12 and -14).
    // Example: CharsetCodePage("iso_8859-15") is 28605; CharsetCodePage("cp 1251") is 0.
    [[nodiscard]] static std::int32_t CharsetCodePage(std::string_view name);
    // Convert the used bytes in place between the ANSI page (1251) and the OEM page (866); what
    // the target page lacks becomes "?". The length and every field stay.
    void AnsiToOem();
    void OemToAnsi();

    // --- Unicode conversions -------------------------------------------------------------------
    // Conversions of a caller's text. UTF-16 texts are bytes, two per unit, low byte first.
    // Each answers the converted text, or nothing after recording its error (see the texts in
    // strings/detail/charset_texts.h); `count` receives the units (UTF-16) or bytes of the
    // result, 0 on failure unless noted. Converting an empty text is an error, not an empty
    // result. Invalid input is replaced (U+FFFD), what a page lacks becomes "?". Code pages as
    // in oslayer/codepage.h (0 ANSI, 1 OEM); an unknown page fails with WINERRORCODE 87.
    std::optional<std::string> AnsiToUtf16(std::string_view text, std::int32_t codePage,
                                           std::int32_t& count);
    // `units` -1: all of `utf16`. On a failed conversion after a good size query, `count` keeps
    // the size.
    std::optional<std::string> Utf16ToAnsi(std::string_view utf16, std::int32_t codePage,
                                           std::int32_t units, std::int32_t& count);
    std::optional<std::string> Utf8ToUtf16(std::string_view utf8, std::int32_t& count);
    // `units` 0: all of `utf16`.
    std::optional<std::string> Utf16To8(std::string_view utf16, std::int32_t units,
                                        std::int32_t& count);
    std::optional<std::string> AnsiToUtf8(std::string_view text, std::int32_t codePage,
                                          std::int32_t& count);
    std::optional<std::string> Utf8ToAnsi(std::string_view utf8, std::int32_t codePage,
                                          std::int32_t& count);
    // The same through US-ASCII (20127): characters above 127 do not survive.
    std::optional<std::string> AnsiToUtf8Ref(std::string_view text, std::int32_t& count);
    std::optional<std::string> Utf8ToAnsiRef(std::string_view utf8, std::int32_t& count);

    // Converts the value to `target` (1 UTF-8, 2 UTF-16 little-endian); an ANSI value is read in
    // `codePage`. A UTF-16 value is made little-endian first (ENDIAN). Answers 1 (also for an
    // empty value or one already in the target encoding), 0 for a bad target (traced "ToUnicode:
    // invalid encoding") or a failed conversion (error in LASTERROR, value unchanged).
    int ToUnicode(int target, std::int32_t codePage);
    // Converts a UTF-8 or UTF-16 value (`encoding`, 0: ENCODING; a byte-order mark decides
    // first) to ANSI in `codePage`. Characters the page holds stay as they are after canonical
    // composition (NFC); only the characters the page lacks are folded by compatibility (NFKC:
    // "ﬁ" -> "fi"); what still does not fit becomes "?". Answers 1 (also for an empty value), 0
    // for an ANSI value or a failed conversion.
    int ToAnsi(int encoding, std::int32_t codePage);
    // ToAnsi of a UTF-8 value in chunks of `millions` x 1,000,000 bytes (below 2: 10; above 50:
    // 50) that never split a character; the ANSI text goes to a new buffer, so no input is
    // overwritten before it is read. Other encodings and short values: ToAnsi.
    int ToAnsiInChunks(int encoding, std::int32_t codePage, std::int32_t millions);
    // Puts the byte-order mark of `encoding` (-1: ENCODING; 1 EF BB BF, 2 FF FE or, with ENDIAN
    // 1, FE FF) in front unless the value already begins with it; other encodings: nothing.
    void AddBom(int encoding = -1);
    // Reads a mark at the start (EF BB BF, FE FF, FF FE) into ENCODING and ENDIAN and, with
    // `cut`, removes it. Answers ENCODING.
    int RemoveBom(bool cut);
    // Exchanges bytes 1 and 2, 3 and 4, ...; an odd last byte stays.
    void SwapBytePairs();
    // Swap the pairs of a UTF-16 value that is in the other byte order; ENDIAN becomes 0 (1).
    void MakeLittleEndian();
    void MakeBigEndian();
    // The four bytes in reverse order.
    [[nodiscard]] static std::int32_t ByteSwapLong(std::int32_t value);
    [[nodiscard]] static std::int32_t ByteSwapLongTo(std::int32_t value) {
        return ByteSwapLong(value);
    }
    [[nodiscard]] static std::int32_t ByteSwapLongFrom(std::int32_t value) {
        return ByteSwapLong(value);
    }
    // Replaces `prefix` followed by `digits` (2 or 4) hexadecimal digits, again and again until
    // the prefix no longer occurs: 2 digits give that byte, 4 digits one UTF-16 unit in
    // `codePage` (its ANSI form: one byte in a single-byte page, "?" where the page lacks it; a
    // page without a table gives the byte of "\u00XX" and "?" for any other unit). A surrogate
    // pair of two escapes is one character (4 bytes in UTF-8, "?" in a single-byte page). An
    // escape whose replacement would be no shorter than itself stays, and so does a prefix
    // without `digits` hexadecimal digits after it ("\uZZZZ", "\x4" at the end). Other digit
    // counts change nothing.
    // WARNING: a replacement that forms a new escape is decoded again: "\x5cx41" ends as "A".
    void DecodeEscapes(std::string_view prefix, int digits, std::int32_t codePage);
    // DecodeEscapes("\x", 2, codePage), then DecodeEscapes("\u", 4, codePage).
    void DecodeHexEscapes(std::int32_t codePage);
    // Equality across encodings: one side (the ANSI one, else the UTF-8 one) is converted to the
    // other's encoding through US-ASCII and compared as EqualsObject does; 0 when neither side is
    // ANSI or UTF-8. EqualsTextUnicode takes `text` as ANSI (without trailing blanks under
    // option 1).
    [[nodiscard]] int EqualsObjectUnicode(const Plaitwork& other, int options = 0) const;
    [[nodiscard]] int EqualsTextUnicode(std::string_view text, int options = 0) const;

    // --- Normalisation -------------------------------------------------------------------------
    // Loads the normalisation library once per process (ICU's common library, by name at run
    // time): 0 loaded or loaded before; 1 when it is missing (traced and recorded "Failed to
    // load " + its file name).
    int LoadNormalize();
    // 1 when this object's last LoadNormalize loaded the library, 0 when it failed.
    [[nodiscard]] std::uint8_t NormalizeLibraryLoaded() const { return normalizeLibraryLoaded_; }
    // Normalises the value to `form` (1 NFC, 2 NFD, 5 NFKC, 6 NFKD) as UTF-16; with `restore` a
    // UTF-8 value goes back to UTF-8 and an ANSI value is left alone. An ANSI value without
    // `restore` is first made UTF-16 through US-ASCII. Answers 0 done (or nothing to do), 1 the
    // normalisation failed (the value stays UTF-16), -99 the library is not available.
    int Normalize(int form, bool restore);

    // --- JSON and XML escapes ------------------------------------------------------------------
    // Escapes backslash, double quote, "</" (as "<\/"), CR, LF, TAB, 0x08, 0x0C and the zero byte
    // ("\u0000"); with option 4 also "<" as "\u003C". WARNING: other control bytes (0x01) stay
    // raw, as the class always wrote them.
    void JsonEscape(int options = 0);
    // Resolves backslash escapes in place. "\uXXXX" by ENCODING: ANSI the character in CODEPAGE
    // (0: the system character set's page; "?" for a character the page lacks, a surrogate pair
    // of two escapes counting as one character); UTF-8 the character's UTF-8 form, a surrogate
    // pair as one 4-byte character, a lone surrogate as U+FFFD; UTF-16 the unit, high byte
    // first. Any other escape, a "\u" without four hexadecimal digits after it among them, loses
    // its backslash and keeps what follows.
    // "\u00XX" in an ANSI value is the byte XX whatever the page; a page the class has no table
    // for gives "?" for any other unit.
    // Example: "\u0416" in an ANSI value of page 1252 gives "?", in page 1251 the byte C6.
    void JsonUnescape();
    // "&" "<" ">" double quote and apostrophe to and from "&amp;" "&lt;" "&gt;" "&quot;" "&apos;".
    void XmlEncode();
    void XmlDecode();

    // --- Transfer encodings --------------------------------------------------------------------
    // Replaces the value by its Base64 text (CR LF after every 76 characters unless `noWrap` or
    // BASE64NOWRAP) and sets BASE64. WARNING: a value already marked BASE64 is left alone (a
    // trace line says so).
    void Base64Encode(bool noWrap = false);
    // Writes the Base64 text of the first `length` bytes (below 1 or past the end: all) into
    // `destination` (`destinationSize` bytes); `length` receives the characters written. Output
    // that does not fit is cut and the error recorded.
    void Base64EncodeBuffer(Index destinationSize, char* destination, Index& length);
    // Replaces a Base64 value by its bytes (bytes outside the alphabet are skipped); clears
    // BASE64.
    void Base64Decode();
    // Decodes the first `length` bytes (0 or past the end: all) into `destination`, which may be
    // the value's own buffer; `length` receives the bytes written less the padding.
    void Base64DecodeBuffer(Index destinationSize, char* destination, Index& length);
    // Quoted-printable with soft line breaks ("=\r\n") near column 72; CR, LF, TAB, blank and
    // 0x21-0x7E (but "=") stay.
    void QuotedPrintableEncode();
    void QuotedPrintableDecode();
    // Replaces the value by encoded words "=?charset?B?...?=" (kind 1) or "=?charset?Q?...?="
    // (other kinds); charset default "iso-8859-1". Words are split at 75 characters, the limit
    // of mail readers, and joined by CR LF and a blank; a split never falls inside a Q escape
    // nor inside a UTF-8 character of a utf-8 value, so each word decodes on its own.
    void EncodeEncodedWord(std::optional<std::string_view> charset = std::nullopt, int kind = 1);
    // Decodes a value that is one encoded word (possibly folded over CR LF lines); the charset
    // sets ENCODING (utf-8 1, utf-16 2) or CODEPAGE.
    void DecodeEncodedWord();
    // Decodes every encoded word inside the value, the value made UTF-8 first when its words
    // name UTF-8 or different charsets (words that all name one other charset leave the value in
    // it, and CODEPAGE says which). Text between words stays, except blanks and line breaks that
    // only fold two words.
    // Decoded text is never decoded again.
    void DecodeEncodedWords();

    // --- Hexadecimal and bases -----------------------------------------------------------------
    // Example: ByteToHex(0x4A) "4a"; HexToByte("4A") 0x4A; LongToHex(255) "000000ff".
    [[nodiscard]] static std::string ByteToHex(std::uint8_t byte);
    // 0 for a text of other than one or two bytes.
    [[nodiscard]] static std::uint8_t HexToByte(std::string_view text);
    [[nodiscard]] static std::string LongToHex(std::int32_t value);
    // Two digits per byte of the first `length` bytes (0: the text without trailing blanks),
    // upper case with `letterCase` 1; nothing for no bytes.
    [[nodiscard]] static std::optional<std::string> ToHex(std::string_view text, Index length,
                                                          int letterCase);
    // Pairs the hexadecimal digits, skipping any other byte ("4A 6f" -> 4A 6F); nothing when
    // there is no pair.
    [[nodiscard]] static std::optional<std::string> FromHex(std::string_view text);
    // The value becomes its hex digits (pairs joined by blanks with `spaced`) / the bytes its
    // digit pairs give.
    void HexEncode(int letterCase, bool spaced);
    void HexDecode();
    // Digits "0123456789abcdefghijklmnopqrstuvwx", bases 2 to 34. LongToBase: "0" for 0, the
    // empty text for a negative number or a base outside 2..34; upper-case letters unless
    // `lowerCase`.
    [[nodiscard]] static std::string LongToBase(std::int32_t number, std::int32_t base,
                                                bool lowerCase);
    // Reads `text` (without trailing blanks) in `base` (2..36); bytes that are no digit of the
    // base are skipped. Wraps at 32 bits.
    [[nodiscard]] static std::int32_t BaseToLong(std::string_view text, std::int32_t base);
    // Long division of the number the value writes in `base` by `divisor`: the value becomes
    // the quotient (empty for 0), `remainder` the remainder. 1 for a base outside 2..34 or a
    // divisor below 1 (nothing changes), else 0.
    int DivideValueInBase(std::int32_t divisor, std::int32_t& remainder, std::int32_t base);
    // The value, a number of any length in `fromBase`, rewritten in `toBase` (lower case).
    // 1 for a base outside 2..34, else 0.
    int ChangeBase(std::int32_t fromBase, std::int32_t toBase);

  private:
    // The catch clause of every operation that builds texts on the heap, so that no exception
    // leaves the class (see strings/detail/operation_scope.h): inside another operation it
    // passes the exception on; in the outermost one it records an allocation that failed
    // (std::bad_alloc, std::length_error) under `method` as "Not enough memory for the result",
    // any other exception by its own text, and the operation answers its failure with the value
    // as it was.
    void RecordFailure(std::string_view method, const std::exception& failure);
    [[nodiscard]] Index SizeForNewBuffer(Index requested);
    [[nodiscard]] char* AllocateBlock(Index length, Index size, Index blankFrom, bool quiet,
                                      Index& capacity);
    void ReportAllocationFailure(Index size, bool quiet);
    // A text of `length` (at least 1) bytes of `fill` for a result sized by the caller's
    // numbers; nullopt, with the allocation error recorded, when the library's allocator cannot
    // grant a block of that size, so that a huge length never ends in an exception.
    [[nodiscard]] std::optional<std::string> NewText(Index length, char fill);
    [[nodiscard]] std::optional<std::string> LeftJustifiedText(std::optional<std::string_view> pad,
                                                               Index length, int options);
    [[nodiscard]] std::optional<std::string> RightJustifiedText(std::optional<std::string_view> pad,
                                                                Index length, int options);
    [[nodiscard]] std::optional<std::string> RepeatedText(Index length);
    bool MoveToNewBuffer(Index length, bool exact, char*& oldBlock);
    bool Reallocate(Index length, bool exact);
    void FreeBuffer();
    [[nodiscard]] bool PointsIntoBuffer(std::string_view bytes) const;
    void BlankRange(Index from, Index to);
    void AppendRange(std::string_view separator, std::string_view bytes);
    void EraseRange(Index position, Index count);
    void Splice(Index position, std::string_view bytes);
    void ChangeCase(bool upper, std::optional<std::string_view> quoteStart,
                    std::optional<std::string_view> quoteEnd);
    [[nodiscard]] std::string_view Target(std::string_view text, bool useValue) const;
    Index ReplacePass(std::string_view oldText, std::string_view newText, Index limit, Index start,
                      Index& end, bool noCase);
    // FindBetween with `left` ready to be sought in the value and `right` in the same form, so
    // that a loop over passages prepares (and, for a Unicode value, folds) them once.
    void FindBetweenIn(const detail::ValueSearch& left, const detail::NeedleSearch& right,
                       Index& start, Index& end, bool exclusive) const;

    char* buffer_ = nullptr;
    Index capacity_ = 0;
    Index dataEnd_ = 0;
    bool first_ = false;
    std::string lastError_;

    // JsonUnescape: the "\u" escape at `at` of `value`, whose code unit is `unit`, appended to
    // `out` in the value's encoding; answers the bytes it read (6, or 12 for a surrogate pair).
    std::size_t AppendUnicodeEscape(std::string_view value, std::size_t at, char16_t unit,
                                    std::string& out);
    // FindPattern and FindPatternRange in mode 2: the leftmost match within start..end (clamped
    // by the caller), ending where it does or, with `shortest`, where the shortest whole match
    // from its start ends; 1-based positions in the value.
    struct MatchRange {
        Index start;
        Index end;
    };
    [[nodiscard]] std::optional<MatchRange> RegexMatch(std::string_view pattern, Index start,
                                                       Index end, bool noCase, bool shortest) const;
    // The serialising operations: the text they built replaces the value, or is appended to it.
    void TakeText(std::string_view text, bool replace);
    // Runs `steps` on a working copy of the value (and of the flags that describe it) and takes
    // the result whole. When a step ran out of memory (the copy recorded it), the value and its
    // flags stay as they were and the copy's error is recorded under `method`.
    void ChangeThroughCopy(std::string_view method, const std::function<void(Plaitwork&)>& steps);
    // HtmlToText's steps on an ANSI or UTF-8 value.
    void RemoveMarkup();
    // EncodeEncodedWord's steps.
    void EncodeAsWords(std::optional<std::string_view> charset, int kind);
    // JsonUnescape and DecodeEscapes: the bytes of one escaped character (one UTF-16 unit or a
    // surrogate pair) in `codePage`, "?" where the page lacks it. A page the class has no table
    // for writes U+0000 to U+00FF as that byte and any other character as "?", never nothing.
    std::string EscapedCharacterInPage(std::u16string_view units, std::int32_t codePage);

    // DecodeEncodedWord: one line that is one encoded word, decoded (ENCODING or CODEPAGE set
    // from its charset); any other line as it stands.
    std::string DecodeWordLine(std::string_view line);

    // --- Compression state
    std::uint8_t gzipLibraryLoaded_ = 0;

    // --- Normalisation state
    std::uint8_t normalizeLibraryLoaded_ = 0;
};

}  // namespace strings
