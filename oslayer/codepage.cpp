// Code-page converters built on ICU: single-byte pages become two lookup tables at first use,
// UTF-8 goes through ICU's string functions. See codepage.h for the contract.
#include "oslayer/codepage.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <array>
#include <map>
#include <memory>
#include <stdexcept>
#include <unordered_map>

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

class SingleByteCodePage final : public CodePage {
  public:
    // `asciiIsIdentity`: bytes 0x00-0x7F stand for themselves whatever ICU says (the DOS pages,
    // where ICU moves 0x1A, 0x1C and 0x7F).
    SingleByteCodePage(int number, const char* icuName, bool asciiIsIdentity) : CodePage(number) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(icuName, &status),
                                                                     &ucnv_close);
        if (U_FAILURE(status)) {
            throw std::runtime_error(std::string("ICU has no converter ") + icuName);
        }
        ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                            &status);
        for (int byte = 255; byte >= 0; --byte) {
            const bool identity = asciiIsIdentity && byte < 0x80;
            const char16_t c =
                identity ? static_cast<char16_t>(byte)
                         : DecodeByteWithIcu(converter.get(), static_cast<unsigned char>(byte));
            decode_[byte] = c;
            // Walking downwards lets the lowest byte win when two bytes decode alike.
            if (c != kReplacement) encode_[c] = static_cast<char>(byte);
        }
    }

    std::u16string ToUtf16(std::string_view bytes) const override {
        std::u16string text(bytes.size(), u'\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            text[i] = decode_[static_cast<unsigned char>(bytes[i])];
        }
        return text;
    }

    std::string FromUtf16(std::u16string_view text) const override {
        std::string bytes;
        bytes.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto found = encode_.find(text[i]);
            bytes.push_back(found != encode_.end() ? found->second : BestFitFor(text[i]));
            // A character beyond the BMP is one character: one substitute for both halves.
            if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
                ++i;
            }
        }
        return bytes;
    }

  private:
    std::array<char16_t, 256> decode_{};
    std::unordered_map<char16_t, char> encode_;
};

class Utf8CodePage final : public CodePage {
  public:
    Utf8CodePage() : CodePage(kCodePageUtf8) {}

    std::u16string ToUtf16(std::string_view bytes) const override {
        // UTF-8 never needs more UTF-16 units than it has bytes.
        std::u16string text(bytes.size(), u'\0');
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8WithSub(text.data(), static_cast<int32_t>(text.size()), &length, bytes.data(),
                             static_cast<int32_t>(bytes.size()), kReplacement, nullptr, &status);
        text.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
        return text;
    }

    std::string FromUtf16(std::u16string_view text) const override {
        // One UTF-16 unit never needs more than three UTF-8 bytes.
        std::string bytes(text.size() * 3, '\0');
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strToUTF8WithSub(bytes.data(), static_cast<int32_t>(bytes.size()), &length, text.data(),
                           static_cast<int32_t>(text.size()), kReplacement, nullptr, &status);
        bytes.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
        return bytes;
    }
};

using Registry = std::map<int, std::unique_ptr<CodePage>>;

Registry BuildRegistry() {
    Registry pages;
    pages.emplace(kCodePageDosLatin,
                  std::make_unique<SingleByteCodePage>(kCodePageDosLatin, "ibm-437", true));
    pages.emplace(kCodePageOem,
                  std::make_unique<SingleByteCodePage>(kCodePageOem, "ibm-866", true));
    pages.emplace(kCodePageAnsi,
                  std::make_unique<SingleByteCodePage>(kCodePageAnsi, "windows-1251", false));
    pages.emplace(kCodePageUtf8, std::make_unique<Utf8CodePage>());
    return pages;
}

const CodePage& Known(int number) {
    return *FindCodePage(number);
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

std::string AnsiToUtf8(std::string_view cp1251) {
    return Known(kCodePageUtf8).FromUtf16(Known(kCodePageAnsi).ToUtf16(cp1251));
}

std::string Utf8ToAnsi(std::string_view utf8) {
    return Known(kCodePageAnsi).FromUtf16(Known(kCodePageUtf8).ToUtf16(utf8));
}

std::string OemToAnsi(std::string_view cp866) {
    return Known(kCodePageAnsi).FromUtf16(Known(kCodePageOem).ToUtf16(cp866));
}

std::string AnsiToOem(std::string_view cp1251) {
    return Known(kCodePageOem).FromUtf16(Known(kCodePageAnsi).ToUtf16(cp1251));
}

}  // namespace oslayer
