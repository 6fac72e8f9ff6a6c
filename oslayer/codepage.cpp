// Code-page converters built on ICU: single-byte pages become two lookup tables at first use,
// UTF-8 goes through ICU's string functions, UTF-7 through an ICU converter opened per call.
// The Windows conversion calls sit on top of them. See codepage.h for the contract.
#include "oslayer/codepage.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace oslayer {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

// The fixed best-fit rule for characters a single-byte page lacks.
char BestFitFor(char16_t c) {
    switch (c) {
        case u'\u00AB':  // «
        case u'\u00BB':  // »
        case u'\u201E':  // „
        case u'\u201C':  // “
        case u'\u201D':  // ”
            return '"';
        case u'\u2013':  // –
        case u'\u2014':  // —
            return '-';
        default:
            return '?';
    }
}

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Decodes one byte with ICU (whose call-back must stop on errors); U+FFFD when the page leaves
// the byte undefined.
char16_t DecodeByteWithIcu(UConverter* converter, unsigned char byte) {
    const char in = static_cast<char>(byte);
    UChar out[4];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_resetToUnicode(converter);
    const int32_t length = ucnv_toUChars(converter, out, 4, &in, 1, &status);
    if (U_FAILURE(status) || length != 1) return kReplacement;
    return static_cast<char16_t>(out[0]);
}

// The outcome of one ICU conversion pass: its status and the length it wrote or would need.
struct IcuPass {
    UErrorCode status;
    int32_t length;
};

// UTF-8 to UTF-16 and back in one ICU pass, bad input replaced by U+FFFD.
IcuPass Utf8ToUtf16Pass(const char* bytes, int32_t byteCount, char16_t* units,
                        int32_t unitCapacity) {
    IcuPass pass{U_ZERO_ERROR, 0};
    u_strFromUTF8WithSub(units, unitCapacity, &pass.length, bytes, byteCount, kReplacement, nullptr,
                         &pass.status);
    return pass;
}

IcuPass Utf16ToUtf8Pass(const char16_t* units, int32_t unitCount, char* bytes,
                        int32_t byteCapacity) {
    IcuPass pass{U_ZERO_ERROR, 0};
    u_strToUTF8WithSub(bytes, byteCapacity, &pass.length, units, unitCount, kReplacement, nullptr,
                       &pass.status);
    return pass;
}

// `room` cut to what a pass wrote into it; empty when the pass failed.
template <typename Text>
Text Written(Text room, IcuPass pass) {
    room.resize(U_SUCCESS(pass.status) ? static_cast<std::size_t>(pass.length) : 0);
    return room;
}

// Bytes whose character is fixed whatever ICU says.
using ByteOverrides = std::vector<std::pair<unsigned char, char16_t>>;

class SingleByteCodePage final : public CodePage {
  public:
    // `asciiIsIdentity`: bytes 0x00-0x7F stand for themselves whatever ICU says (the DOS pages,
    // where ICU moves 0x1A, 0x1C and 0x7F).
    SingleByteCodePage(int number, const char* icuName, bool asciiIsIdentity,
                       const ByteOverrides& overrides = {})
        : CodePage(number) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(icuName, &status),
                                                                     &ucnv_close);
        if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
        if (U_FAILURE(status)) {
            throw std::runtime_error(std::string("ICU has no converter ") + icuName);
        }
        ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                            &status);
        encodeBlocks_.emplace_back();
        encodeBlocks_.front().fill(kLacking);
        for (int byte = 255; byte >= 0; --byte) {
            const bool identity = asciiIsIdentity && byte < 0x80;
            char16_t c = identity
                             ? static_cast<char16_t>(byte)
                             : DecodeByteWithIcu(converter.get(), static_cast<unsigned char>(byte));
            for (const auto& [overridden, character] : overrides) {
                if (overridden == byte) c = character;
            }
            decode_[byte] = c;
            // Walking downwards lets the lowest byte win when two bytes decode alike.
            if (c != kReplacement) EncodeSlot(c) = static_cast<std::int16_t>(byte);
        }
    }

    std::u16string ToUtf16(std::string_view bytes) const override {
        std::u16string text(bytes.size(), u'\0');
        Decode(bytes, text.data());
        return text;
    }

    std::string FromUtf16(std::u16string_view text) const override {
        return Encoded(text, &BestFitFor);
    }

    std::string FromUtf16WithDefault(std::u16string_view text) const override {
        return Encoded(text, &DefaultFor);
    }

    bool Holds(char16_t character) const override { return ByteOf(character) != kLacking; }

    // At most one byte per unit: a surrogate pair becomes one.
    std::size_t MostBytesFor(std::size_t unitCount) const override { return unitCount; }

    // Writes the bytes' characters to `units`, one unit per byte.
    void Decode(std::string_view bytes, char16_t* units) const {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            units[i] = decode_[static_cast<unsigned char>(bytes[i])];
        }
    }

    // The bytes `text` takes: one per character (a surrogate pair is one character).
    [[nodiscard]] static std::size_t EncodedSize(std::u16string_view text) {
        std::size_t size = text.size();
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            if (IsHighSurrogate(text[i]) && IsLowSurrogate(text[i + 1])) {
                --size;
                ++i;
            }
        }
        return size;
    }

    // Writes `text` to `bytes` (room for EncodedSize(text)) with `substitute` for what the page
    // lacks; answers the bytes written.
    std::size_t Encode(std::u16string_view text, char* bytes, char (*substitute)(char16_t)) const {
        std::size_t written = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const int byte = ByteOf(text[i]);
            bytes[written++] = byte != kLacking ? static_cast<char>(byte) : substitute(text[i]);
            // A character beyond the BMP is one character: one substitute for both halves.
            if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
                ++i;
            }
        }
        return written;
    }

    static char DefaultFor(char16_t) { return '?'; }

  private:
    static constexpr std::int16_t kLacking = -1;
    using EncodeBlock = std::array<std::int16_t, 256>;

    [[nodiscard]] int ByteOf(char16_t c) const { return encodeBlocks_[blockOf_[c >> 8]][c & 0xFF]; }

    // The slot of `c` in the encoding table, its block made when it has none yet.
    std::int16_t& EncodeSlot(char16_t c) {
        std::uint16_t& block = blockOf_[c >> 8];
        if (block == 0) {
            block = static_cast<std::uint16_t>(encodeBlocks_.size());
            encodeBlocks_.emplace_back();
            encodeBlocks_.back().fill(kLacking);
        }
        return encodeBlocks_[block][c & 0xFF];
    }

    std::string Encoded(std::u16string_view text, char (*substitute)(char16_t)) const {
        std::string bytes(text.size(), '\0');
        bytes.resize(Encode(text, bytes.data(), substitute));
        return bytes;
    }

    std::array<char16_t, 256> decode_{};
    // The byte of each character, by its high byte (blockOf_) and then its low byte; block 0
    // is all kLacking. A page's characters crowd into a handful of blocks.
    std::array<std::uint16_t, 256> blockOf_{};
    std::vector<EncodeBlock> encodeBlocks_;
};

// A Unicode transformation format: it holds every character, so it never needs a default one.
class UnicodeCodePage : public CodePage {
  public:
    using CodePage::CodePage;

    std::string FromUtf16WithDefault(std::u16string_view text) const final {
        return FromUtf16(text);
    }

    bool Holds(char16_t character) const final {
        return !IsHighSurrogate(character) && !IsLowSurrogate(character);
    }
};

class Utf8CodePage final : public UnicodeCodePage {
  public:
    Utf8CodePage() : UnicodeCodePage(kCodePageUtf8) {}

    std::u16string ToUtf16(std::string_view bytes) const override {
        // UTF-8 never needs more UTF-16 units than it has bytes.
        std::u16string text(bytes.size(), u'\0');
        const IcuPass pass = Utf8ToUtf16Pass(bytes.data(), static_cast<int32_t>(bytes.size()),
                                             text.data(), static_cast<int32_t>(text.size()));
        return Written(std::move(text), pass);
    }

    // One UTF-16 unit never needs more than three UTF-8 bytes.
    std::size_t MostBytesFor(std::size_t unitCount) const override { return unitCount * 3; }

    std::string FromUtf16(std::u16string_view text) const override {
        std::string bytes(MostBytesFor(text.size()), '\0');
        const IcuPass pass = Utf16ToUtf8Pass(text.data(), static_cast<int32_t>(text.size()),
                                             bytes.data(), static_cast<int32_t>(bytes.size()));
        return Written(std::move(bytes), pass);
    }
};

// UTF-7 keeps shift state between bytes, so it is converted whole by an ICU converter of its
// own per call (ICU converters are not shared between threads).
class Utf7CodePage final : public UnicodeCodePage {
  public:
    Utf7CodePage() : UnicodeCodePage(kCodePageUtf7) {}

    std::u16string ToUtf16(std::string_view bytes) const override {
        auto converter = Open();
        // UTF-7 never needs more UTF-16 units than it has bytes.
        std::u16string text(bytes.size() + 1, u'\0');
        IcuPass pass{U_ZERO_ERROR, 0};
        pass.length = ucnv_toUChars(converter.get(), text.data(), static_cast<int32_t>(text.size()),
                                    bytes.data(), static_cast<int32_t>(bytes.size()), &pass.status);
        return Written(std::move(text), pass);
    }

    // At most eight bytes for every three units plus the shifts around them.
    std::size_t MostBytesFor(std::size_t unitCount) const override { return unitCount * 3 + 8; }

    std::string FromUtf16(std::u16string_view text) const override {
        auto converter = Open();
        std::string bytes(MostBytesFor(text.size()), '\0');
        IcuPass pass{U_ZERO_ERROR, 0};
        pass.length =
            ucnv_fromUChars(converter.get(), bytes.data(), static_cast<int32_t>(bytes.size()),
                            text.data(), static_cast<int32_t>(text.size()), &pass.status);
        return Written(std::move(bytes), pass);
    }

  private:
    static std::unique_ptr<UConverter, decltype(&ucnv_close)> Open() {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open("UTF-7", &status),
                                                                     &ucnv_close);
        if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
        if (U_FAILURE(status)) throw std::runtime_error("ICU has no converter UTF-7");
        return converter;
    }
};

using Registry = std::map<int, std::unique_ptr<CodePage>>;

struct SingleBytePageName {
    int number;
    const char* icuName;
};

// The single-byte pages whose bytes 0x00-0x7F ICU already maps as ASCII.
constexpr SingleBytePageName kSingleBytePages[] = {
    {20127, "US-ASCII"},    {1250, "windows-1250"}, {1251, "windows-1251"}, {1252, "windows-1252"},
    {1253, "windows-1253"}, {1254, "windows-1254"}, {1255, "windows-1255"}, {1256, "windows-1256"},
    {1257, "windows-1257"}, {1258, "windows-1258"}, {28591, "ISO-8859-1"},  {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},  {28594, "ISO-8859-4"},  {28595, "ISO-8859-5"},  {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},  {28598, "ISO-8859-8"},  {28599, "ISO-8859-9"},  {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"},
};

Registry BuildRegistry() {
    Registry pages;
    for (const SingleBytePageName& page : kSingleBytePages) {
        pages.emplace(page.number,
                      std::make_unique<SingleByteCodePage>(page.number, page.icuName, false));
    }
    // ICU reads cp437's 0xE6 as the Greek mu; every other implementation as the micro sign.
    pages.emplace(kCodePageDosLatin,
                  std::make_unique<SingleByteCodePage>(kCodePageDosLatin, "ibm-437", true,
                                                       ByteOverrides{{0xE6, u'\u00B5'}}));
    pages.emplace(kCodePageOem,
                  std::make_unique<SingleByteCodePage>(kCodePageOem, "ibm-866", true));
    pages.emplace(kCodePageUtf7, std::make_unique<Utf7CodePage>());
    pages.emplace(kCodePageUtf8, std::make_unique<Utf8CodePage>());
    return pages;
}

thread_local int lastError = 0;

int Fail(int error) {
    lastError = error;
    return 0;
}

int Succeed(int length) {
    lastError = 0;
    return length;
}

// The answer of a one-pass ICU conversion the Windows way: the size when asked for it (ICU then
// reports an overflow), else the length when it fitted.
int Sized(IcuPass pass, int capacity) {
    if (capacity == 0 && (pass.status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(pass.status))) {
        return Succeed(pass.length);
    }
    if (pass.status == U_BUFFER_OVERFLOW_ERROR) return Fail(kErrorInsufficientBuffer);
    if (U_FAILURE(pass.status)) return Fail(kErrorInvalidParameter);
    return Succeed(pass.length);
}

// Copies a converted text out the Windows way: its size when asked for it, else the text when
// it fits.
template <typename Char>
int Deliver(const std::basic_string<Char>& converted, Char* out, int capacity) {
    const auto size = static_cast<int>(converted.size());
    if (capacity == 0) return size == 0 ? Fail(kErrorInvalidParameter) : Succeed(size);
    if (capacity < size) return Fail(kErrorInsufficientBuffer);
    std::copy(converted.begin(), converted.end(), out);
    return Succeed(size);
}

const CodePage& Known(int number) {
    return *FindCodePage(number);
}

// `text` from page `from` to page `to`, both known; characters `to` lacks become its default.
std::string RecodedWithDefault(std::string_view text, int from, int to) {
    return Known(to).FromUtf16WithDefault(Known(from).ToUtf16(text));
}

// `text` from page `from` to page `to`, both known.
std::string Recoded(std::string_view text, int from, int to) {
    return Known(to).FromUtf16(Known(from).ToUtf16(text));
}

}  // namespace

const CodePage* FindCodePage(int number) {
    static const Registry registry = BuildRegistry();
    const auto found = registry.find(number);
    return found != registry.end() ? found->second.get() : nullptr;
}

Conversion ConvertCodePage(std::string_view bytes, int from, int to) {
    const CodePage* source = FindCodePage(from);
    const CodePage* target = FindCodePage(to);
    if (source == nullptr || target == nullptr) return {{}, kErrorInvalidParameter};
    return {target->FromUtf16(source->ToUtf16(bytes)), 0};
}

const CodePage* FindWindowsCodePage(int number) {
    if (number == kCodePageAnsiAlias) return FindCodePage(kCodePageAnsi);
    if (number == kCodePageOemAlias) return FindCodePage(kCodePageOem);
    return FindCodePage(number);
}

int CodePageLastError() {
    return lastError;
}

int MultiByteToWideChar(int codePage, unsigned /*flags*/, const char* bytes, int byteCount,
                        char16_t* units, int unitCapacity) {
    const CodePage* page = FindWindowsCodePage(codePage);
    if (page == nullptr || bytes == nullptr || byteCount < 1 || unitCapacity < 0 ||
        (unitCapacity > 0 && units == nullptr)) {
        return Fail(kErrorInvalidParameter);
    }
    if (page->number() == kCodePageUtf8) {
        // UTF-8, the common case, converts straight into the caller's room (or is sized).
        return Sized(Utf8ToUtf16Pass(bytes, byteCount, units, unitCapacity), unitCapacity);
    }
    const std::string_view text(bytes, static_cast<std::size_t>(byteCount));
    if (const auto* single = dynamic_cast<const SingleByteCodePage*>(page)) {
        // One unit per byte: sized without converting, converted straight into the room.
        if (unitCapacity == 0) return Succeed(byteCount);
        if (unitCapacity < byteCount) return Fail(kErrorInsufficientBuffer);
        single->Decode(text, units);
        return Succeed(byteCount);
    }
    return Deliver(page->ToUtf16(text), units, unitCapacity);
}

int WideCharToMultiByte(int codePage, unsigned /*flags*/, const char16_t* units, int unitCount,
                        char* bytes, int byteCapacity) {
    const CodePage* page = FindWindowsCodePage(codePage);
    if (page == nullptr || units == nullptr || unitCount < 1 || byteCapacity < 0 ||
        (byteCapacity > 0 && bytes == nullptr)) {
        return Fail(kErrorInvalidParameter);
    }
    if (page->number() == kCodePageUtf8) {
        return Sized(Utf16ToUtf8Pass(units, unitCount, bytes, byteCapacity), byteCapacity);
    }
    const std::u16string_view text(units, static_cast<std::size_t>(unitCount));
    if (const auto* single = dynamic_cast<const SingleByteCodePage*>(page)) {
        // At most one byte per unit: room for that many needs no sizing pass first.
        if (byteCapacity < unitCount) {
            const auto size = static_cast<int>(SingleByteCodePage::EncodedSize(text));
            if (byteCapacity == 0) return Succeed(size);
            if (byteCapacity < size) return Fail(kErrorInsufficientBuffer);
        }
        return Succeed(
            static_cast<int>(single->Encode(text, bytes, &SingleByteCodePage::DefaultFor)));
    }
    return Deliver(page->FromUtf16WithDefault(text), bytes, byteCapacity);
}

std::size_t MostBytesFor(int codePage, std::size_t unitCount) {
    const CodePage* page = FindWindowsCodePage(codePage);
    return page == nullptr ? 0 : page->MostBytesFor(unitCount);
}

void CharToOemBuffA(char* bytes, std::size_t length) {
    if (length == 0) return;
    const std::string oem = RecodedWithDefault({bytes, length}, kCodePageAnsi, kCodePageOem);
    std::copy(oem.begin(), oem.end(), bytes);
}

void OemToCharBuffA(char* bytes, std::size_t length) {
    if (length == 0) return;
    const std::string ansi = RecodedWithDefault({bytes, length}, kCodePageOem, kCodePageAnsi);
    std::copy(ansi.begin(), ansi.end(), bytes);
}

std::string AnsiToUtf8(std::string_view cp1251) {
    return Recoded(cp1251, kCodePageAnsi, kCodePageUtf8);
}

std::string Utf8ToAnsi(std::string_view utf8) {
    return Recoded(utf8, kCodePageUtf8, kCodePageAnsi);
}

std::string OemToAnsi(std::string_view cp866) {
    return Recoded(cp866, kCodePageOem, kCodePageAnsi);
}

std::string AnsiToOem(std::string_view cp1251) {
    return Recoded(cp1251, kCodePageAnsi, kCodePageOem);
}

}  // namespace oslayer
