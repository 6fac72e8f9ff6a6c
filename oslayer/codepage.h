// Code pages: the one place where the system turns bytes of one character set into another.
//
// Texts inside the runtime are cp1251 bytes; the OEM data files keep cp866 on disk; the text
// report writes cp437; the UI edge speaks UTF-8; UTF-16 is the pivot every conversion goes
// through. A code page is found by its Windows number; an unknown number gives no converter and
// the conversion helpers answer kErrorInvalidParameter (87).
//
// Single-byte pages decode every byte (a byte the page leaves undefined becomes U+FFFD) and
// encode through a fixed best-fit rule for characters the page lacks:
//   '«' '»' '„' '“' '”'  ->  '"'        '–' '—'  ->  '-'        anything else  ->  '?'
// So cp1251 -> cp866 turns the typographic quotes and dashes of Windows text into their plain
// forms. In cp866 and cp437 the bytes 0x00 to 0x7F stand for themselves (0x1A, 0x1C and 0x7F
// included), so control bytes survive a trip through UTF-16 unchanged.
// UTF-8 (65001) decodes malformed sequences to U+FFFD and encodes lone surrogates as U+FFFD.
//
// Not a charset-name table or a normaliser. Thread-safe: converters are immutable once built
// (on first use) and may be shared by any thread.
#pragma once

#include <string>
#include <string_view>

namespace oslayer {

constexpr int kCodePageDosLatin = 437;  // the text report's page
constexpr int kCodePageOem = 866;       // OEM data files
constexpr int kCodePageAnsi = 1251;     // record buffers and every runtime text
constexpr int kCodePageUtf8 = 65001;    // the UI edge and source literals

// The Windows error number for an unknown code page.
constexpr int kErrorInvalidParameter = 87;

// A converter between one code page and UTF-16.
class CodePage {
  public:
    virtual ~CodePage() = default;
    [[nodiscard]] int number() const { return number_; }
    // Never fails: bytes that mean nothing in this page become U+FFFD.
    [[nodiscard]] virtual std::u16string ToUtf16(std::string_view bytes) const = 0;
    // Never fails: characters this page lacks become their substitute (see above).
    [[nodiscard]] virtual std::string FromUtf16(std::u16string_view text) const = 0;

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

}  // namespace oslayer
