// Plaitwork: the string class of the string library. One object holds one value, a run of bytes
// of any content (ANSI text, UTF-8, UTF-16 or binary data, NUL bytes included), in a growable
// buffer, together with a lines queue.
//
// This header declares the value core (store, append, fetch, resize, release, compare, errors and
// trace), the simple searches and character-set tests, search/replace/slices, value edits and
// layout, case changes and word navigation. It is not thread-safe: an object is used by one thread
// at a time; an object shared between threads needs the caller's own lock.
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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace strings {

// Positions, lengths, capacities and counts: 64-bit, so no length near 2^31 wraps.
using Index = std::int64_t;

// One entry of the lines queue. The line's bytes belong to the object.
struct PlaitLine {
    std::string LINE;
    std::uint8_t EMPTY = 0;
    std::uint8_t QUOTED = 0;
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

    // 1 when the used lengths are equal and the values compare equal (both empty: 1).
    // Option 4 (comparison across encodings) is not available yet: values compare as bytes.
    [[nodiscard]] int EqualsObject(const Plaitwork& other, int options = 0) const;
    // 1 when `text` (without trailing blanks under option 1; the value is never clipped) has
    // exactly the used length and the same bytes. Option 4 as for EqualsObject.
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
    // recorded, and unless `quiet` the "Out of Memory?" box is shown (strings/message_box.h).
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
    // an empty text gives 1. Without `caseSensitive` both sides go through the case table.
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
    // compared through the case table.
    [[nodiscard]] Index FindText(std::string_view text, Index step = 1, Index start = 1,
                                 Index end = 0, bool wholeWord = false, bool noCase = false) const;
    // Mode 0: plain text (FindBytes, or FindText without case under `noCase`); mode 2: POSIX
    // extended regular expression over start..end (a pattern that does not compile is not
    // found; the pattern ends at its first NUL byte); other modes: 0.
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
    // and 4), 8 a capital first; then `alphabet` without trailing blanks.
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
    // Upper-cases the first letter of each word in start..end (end 0 or less = the end); at
    // most `limit` letters (0 = no limit). Default separators: ". \r\n\t,-;\"'!?&()*/+=<>:".
    void CapitalizeWords(Index limit = 0, Index start = 1, Index end = 0,
                         std::optional<std::string_view> separators = std::nullopt);
    // Upper-/lower-cases the value through the SYSTEM case table (cp1251). With a quote start,
    // bytes from a quote start to the next quote end (default: the quote start) stay as they are.
    void UpperCase(std::optional<std::string_view> quoteStart = std::nullopt,
                   std::optional<std::string_view> quoteEnd = std::nullopt);
    void LowerCase(std::optional<std::string_view> quoteStart = std::nullopt,
                   std::optional<std::string_view> quoteEnd = std::nullopt);

    // ---- Value edits and layout -------------------------------------------------------------
    std::string AssignText(std::string_view text);
    std::string AssignRef(std::string_view bytes) { return AssignText(bytes); }
    [[nodiscard]] std::string ValueText() const { return FetchValue(); }
    // Inserts `text` so that it begins at `position` (blanks fill a gap past the end).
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
    // 16 "0". Length 0 = the value's length.
    [[nodiscard]] std::string LeftJustified(std::optional<std::string_view> pad, Index length,
                                            int options) const;
    [[nodiscard]] std::string RightJustified(std::optional<std::string_view> pad, Index length,
                                             int options) const;
    void LeftJustify(std::optional<std::string_view> pad, Index length, int options);
    void RightJustify(std::optional<std::string_view> pad, Index length, int options);
    // The value (a blank when empty) repeated and cut to `length`.
    [[nodiscard]] std::string Repeated(Index length) const;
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

  private:
    [[nodiscard]] Index SizeForNewBuffer(Index requested);
    [[nodiscard]] char* AllocateBlock(Index length, Index size, Index blankFrom, bool quiet,
                                      Index& capacity);
    void ReportAllocationFailure(Index size, bool quiet);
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

    char* buffer_ = nullptr;
    Index capacity_ = 0;
    Index dataEnd_ = 0;
    bool first_ = false;
    std::string lastError_;
};

}  // namespace strings
