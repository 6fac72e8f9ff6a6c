// Code pages: the one place where the system turns bytes of one character set into another.
//
// Texts inside the runtime are cp1251 bytes; the OEM data files keep cp866 on disk; the text
// report writes cp437; the UI edge speaks UTF-8; UTF-16 is the pivot every conversion goes
// through. A code page is found by its Windows number; an unknown number gives no converter and
// the conversion helpers answer kErrorInvalidParameter (87).
//
// Single-byte pages decode every byte as the system's own tables do: in the Windows pages
// 1250-1258 a byte of 0x80-0x9F that the page leaves undefined becomes the C1 control of the
// same number (cp1251 0x98 -> U+0098, cp1252 0x81 -> U+0081), so such bytes survive a trip
// through UTF-16; any other byte a page leaves undefined (cp1253 0xD2, the upper half of
// US-ASCII, gaps in ISO 8859-3, -6, -7 and -8) becomes U+FFFD. They encode through a fixed
// best-fit rule for characters the page lacks:
//   '«' '»' '„' '“' '”'  ->  '"'        '–' '—'  ->  '-'        anything else  ->  '?'
// So cp1251 -> cp866 turns the typographic quotes and dashes of Windows text into their plain
// forms. In cp866 and cp437 the bytes 0x00 to 0x7F stand for themselves (0x1A, 0x1C and 0x7F
// included), so control bytes survive a trip through UTF-16 unchanged; cp437's 0xE6 is the micro
// sign (U+00B5), as everywhere but in ICU's table.
// UTF-8 (65001) decodes malformed sequences to U+FFFD and encodes lone surrogates as U+FFFD.
//
// Known pages: 20127 (US-ASCII), 1250-1258, 28591-28599, 28603, 28605 (ISO 8859-1 to -9, -13,
// -15), 437, 866, 65000 (UTF-7) and 65001 (UTF-8).
//
// Beside the best-fit conversions above, the Windows conversion calls the string class uses
// (MultiByteToWideChar, WideCharToMultiByte, CharToOemBuffA, OemToCharBuffA) stand here with
// their Windows contract: code page 0 is the ANSI page (1251), 1 the OEM page (866), and what a
// page lacks becomes "?" (no best fit), as FromUtf16WithDefault does.
//
// Not a charset-name table or a normaliser. Thread-safe: converters are immutable once built
// (on first use) and may be shared by any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace oslayer {

constexpr int kCodePageDosLatin = 437;  // the text report's page
constexpr int kCodePageUsAscii = 20127;
constexpr int kCodePageOem = 866;    // OEM data files
constexpr int kCodePageAnsi = 1251;  // record buffers and every runtime text
constexpr int kCodePageUtf7 = 65000;
constexpr int kCodePageUtf8 = 65001;  // the UI edge and source literals

// The Windows error number for an unknown code page.
constexpr int kErrorInvalidParameter = 87;

// A converter between one code page and UTF-16.
class CodePage {
  public:
    virtual ~CodePage() = default;
    [[nodiscard]] int number() const { return number_; }
    // Never fails: bytes that mean nothing in this page become U+FFFD (see above).
    [[nodiscard]] virtual std::u16string ToUtf16(std::string_view bytes) const = 0;
    // Never fails: characters this page lacks become their substitute (see above).
    [[nodiscard]] virtual std::string FromUtf16(std::u16string_view text) const = 0;
    // Never fails: each character this page lacks (a surrogate pair counts as one) becomes "?".
    [[nodiscard]] virtual std::string FromUtf16WithDefault(std::u16string_view text) const = 0;
    // True when the page holds the character (a BMP code unit that is no surrogate).
    [[nodiscard]] virtual bool Holds(char16_t character) const = 0;
    // The most bytes `unitCount` UTF-16 units can take in this page.
    [[nodiscard]] virtual std::size_t MostBytesFor(std::size_t unitCount) const = 0;

  protected:
    explicit CodePage(int number) : number_(number) {}

  private:
    int number_;
};

// The converter for a code page number, or nullptr when the system does not know the page.
[[nodiscard]] const CodePage* FindCodePage(int number);

// The outcome of a conversion between two numbered pages: error 0 and the bytes, or
// kErrorInvalidParameter and no bytes when either page is unknown.
struct Conversion {
    std::string bytes;
    int error = 0;
    [[nodiscard]] bool ok() const { return error == 0; }
};

[[nodiscard]] Conversion ConvertCodePage(std::string_view bytes, int from, int to);

// The fixed pairs the runtime uses; both pages are always known, so these cannot fail.
[[nodiscard]] std::string AnsiToUtf8(std::string_view cp1251);
[[nodiscard]] std::string Utf8ToAnsi(std::string_view utf8);
[[nodiscard]] std::string OemToAnsi(std::string_view cp866);
[[nodiscard]] std::string AnsiToOem(std::string_view cp1251);

// ---- Windows conversion calls ------------------------------------------------------------------
constexpr int kCodePageAnsiAlias = 0;  // CP_ACP: the ANSI page
constexpr int kCodePageOemAlias = 1;   // CP_OEMCP: the OEM page
constexpr int kErrorInsufficientBuffer = 122;

// FindCodePage with the aliases 0 (ANSI) and 1 (OEM) resolved.
[[nodiscard]] const CodePage* FindWindowsCodePage(int number);

// The error of the last failed call below on this thread (87 unknown page or empty input, 122
// output too small); 0 after a call that succeeded.
[[nodiscard]] int CodePageLastError();

// Decodes `byteCount` bytes of page `codePage` (flags are ignored: invalid bytes are always
// replaced). With `unitCapacity` 0 answers the UTF-16 units needed; otherwise writes them to
// `units` and answers their number. 0 on failure (see CodePageLastError): unknown page, no bytes
// (byteCount below 1) or not enough room.
int MultiByteToWideChar(int codePage, unsigned flags, const char* bytes, int byteCount,
                        char16_t* units, int unitCapacity);
// Encodes `unitCount` UTF-16 units into page `codePage`, "?" for what it lacks; with
// `byteCapacity` 0 answers the bytes needed. Failures as for MultiByteToWideChar. A default
// character other than "?" is not supported: callers pass none.
int WideCharToMultiByte(int codePage, unsigned flags, const char16_t* units, int unitCount,
                        char* bytes, int byteCapacity);
// The most bytes `unitCount` UTF-16 units can take in page `codePage` (aliases resolved): room
// that never makes WideCharToMultiByte fail for want of it, so that no sizing pass is needed.
// 0 for an unknown page.
[[nodiscard]] std::size_t MostBytesFor(int codePage, std::size_t unitCount);
// In place between the ANSI (1251) and the OEM (866) page, "?" for what the target lacks.
void CharToOemBuffA(char* bytes, std::size_t length);
void OemToCharBuffA(char* bytes, std::size_t length);

}  // namespace oslayer
