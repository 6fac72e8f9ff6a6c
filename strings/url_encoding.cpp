// Plaitwork's percent-encoding and -decoding of the value (URLs, form data, and the "="
// escapes that quoted-printable text shares with it).
#include <algorithm>

#include "strings/detail/collation.h"
#include "strings/detail/operation_scope.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

// Used when the escape or blank argument is absent or empty; FirstOr picks the first character of
// the argument otherwise.
constexpr char kDefaultEscape = '%';
constexpr char kDefaultBlank = '+';
// Indexed by a nibble's value (0 to 15), so escapes are written with uppercase digits.
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// Two bits: Flag(kKeepBlank) is true when either bit 1 or bit 2 is set.
constexpr int kKeepBlank = 1 | 2;
constexpr int kKeepColon = 8;
constexpr int kBlankAsEscape = 16;
constexpr int kKeepPathSigns = 32;
constexpr int kKeepUnreserved = 64;
constexpr int kKeepQuery = 128;

char FirstOr(std::optional<std::string_view> text, char fallback) {
    return (text && !text->empty()) ? text->front() : fallback;
}

bool IsAlphanumeric(char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= 'a' && byte <= 'z');
}

// Accepts digits of either case and returns 0 to 15; -1 tells UrlDecode to copy the escape
// character as plain text.
int HexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    return -1;
}

class UrlEncoder {
  public:
    UrlEncoder(int flags, char escape, char blank, std::string_view keep)
        : flags_(flags), escape_(escape), blank_(blank), keep_(keep) {}

    std::string Encode(std::string_view input) {
        std::string out;
        // Worst case: every byte becomes an escape and two hex digits.
        out.reserve(input.size() * 3);
        for (const char byte : input) EncodeByte(byte, out);
        return out;
    }

  private:
    [[nodiscard]] bool Flag(int bits) const { return (flags_ & bits) != 0; }
    [[nodiscard]] bool Kept(char byte) const { return keep_.find(byte) != std::string_view::npos; }

    // True when the byte is copied as it stands.
    bool Copied(char byte) {
        // The escape and blank characters are always escaped, even when listed in keep, so
        // decoding cannot mistake them for markers.
        if (byte == escape_ || byte == blank_) return false;
        if (IsAlphanumeric(byte)) return true;
        switch (byte) {
            case '-':
            case '_':
            case '~':
                return Flag(kKeepUnreserved) || Kept(byte);
            case '.':
                // A dot is kept under either kKeepPathSigns or kKeepUnreserved.
                return Flag(kKeepPathSigns | kKeepUnreserved) || Kept(byte);
            case '/':
            case '\\':
            case '$':
                return Flag(kKeepPathSigns) || Kept(byte);
            case ':':
                return Flag(kKeepColon) || Kept(byte);
            case '&':
                return Flag(kKeepQuery) || Kept(byte);
            case '?':
                // Under kKeepQuery only the first '?' is copied; later ones are escaped. This
                // depends on questionMarkMet_, so one encoder serves one Encode pass.
                return CopiedQuestionMark();
            default:
                return Kept(byte);
        }
    }

    bool CopiedQuestionMark() {
        if (Kept('?')) return true;
        if (!Flag(kKeepQuery) || questionMarkMet_) return false;
        questionMarkMet_ = true;
        return true;
    }

    void EncodeByte(char byte, std::string& out) {
        // A space is copied when kKeepBlank is set, else written as escape plus "20" under
        // kBlankAsEscape, else as the blank character. When the space is itself the escape or
        // blank character, it falls through and is hex-escaped.
        if (byte == ' ' && byte != escape_ && byte != blank_) {
            if (Flag(kKeepBlank)) {
                out.push_back(' ');
            } else if (Flag(kBlankAsEscape)) {
                out.push_back(escape_);
                out.append("20");
            } else {
                out.push_back(blank_);
            }
            return;
        }
        if (Copied(byte)) {
            out.push_back(byte);
            return;
        }
        // Unsigned, so bytes above 0x7F split into two valid nibbles: 0xE9 gives "%E9".
        const auto code = static_cast<unsigned char>(byte);
        out.push_back(escape_);
        out.push_back(kHexDigits[code >> 4]);
        out.push_back(kHexDigits[code & 0x0F]);
    }

    int flags_;
    char escape_;
    char blank_;
    std::string_view keep_;
    bool questionMarkMet_ = false;
};

}  // namespace

void Plaitwork::UrlEncode(int flags, std::optional<std::string_view> escape,
                          std::optional<std::string_view> blank,
                          std::optional<std::string_view> keep) try {
    const detail::OperationScope scope;
    // An empty value is left as it is.
    if (Length() == 0) return;
    UrlEncoder encoder(flags, FirstOr(escape, kDefaultEscape), FirstOr(blank, kDefaultBlank),
                       keep ? detail::Clipped(*keep) : std::string_view());
    const std::string encoded = encoder.Encode(ValueReference());
    // Not clipped, so the encoded text is stored exactly as produced.
    StoreValue(encoded, false);
} catch (const std::exception& failure) {
    // Exceptions are recorded under the operation's name instead of leaving the method.
    RecordFailure("UrlEncode", failure);
}

std::string Plaitwork::UrlEncodeText(std::string_view text, int flags, std::string_view escape,
                                     std::string_view blank, std::string_view keep) const try {
    const detail::OperationScope scope;
    // The work is done on a temporary object, so this object's value stays untouched, which lets
    // the method be const.
    Plaitwork work;
    work.StoreText(text);
    work.UrlEncode(flags, escape, blank, keep);
    return work.FetchValue();
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return {};
}

void Plaitwork::UrlDecode(std::optional<std::string_view> escape,
                          std::optional<std::string_view> blank) try {
    const detail::OperationScope scope;
    if (Length() == 0) return;
    const char escapeChar = FirstOr(escape, kDefaultEscape);
    // A blank argument turns off the blank-to-space step.
    const bool blankOff = blank && detail::IsBlank(*blank);
    const char blankChar = FirstOr(blank, kDefaultBlank);
    std::string value(ValueReference());
    // Blanks are replaced before escapes are decoded, so an escaped blank stays literal: "a+b%2B"
    // becomes "a b+".
    if (!blankOff) std::replace(value.begin(), value.end(), blankChar, ' ');
    std::string decoded;
    decoded.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Both characters after the escape must be hex digits. "%41" gives 'A', while "%4" at the
        // end or "%G1" is copied unchanged.
        if (value[i] == escapeChar && i + 2 < value.size() && HexValue(value[i + 1]) >= 0 &&
            HexValue(value[i + 2]) >= 0) {
            decoded.push_back(
                static_cast<char>(HexValue(value[i + 1]) * 16 + HexValue(value[i + 2])));
            // Together with the loop's ++i, this steps past both digits.
            i += 2;
        } else {
            decoded.push_back(value[i]);
        }
    }
    StoreValue(decoded, false);
} catch (const std::exception& failure) {
    RecordFailure("UrlDecode", failure);
}

}  // namespace strings
