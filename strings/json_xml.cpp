// Plaitwork's JSON string escapes (JsonEscape, JsonUnescape) and the five predefined XML
// entities (XmlEncode, XmlDecode).
#include <array>
#include <optional>
#include <utility>

#include "strings/detail/hex_digits.h"
#include "strings/detail/utf16_bytes.h"
#include "strings/detail/utf8.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

constexpr int kEscapeLessThan = 4;
constexpr char32_t kReplacementCharacter = 0xFFFD;

using Substitution = std::pair<std::string_view, std::string_view>;

constexpr std::array<Substitution, 10> kJsonSubstitutions = {{
    {"\\", "\\\\"},
    {"\"", "\\\""},
    {"</", "<\\/"},
    {"\r", "\\r"},
    {"\n", "\\n"},
    {"\t", "\\t"},
    {"\b", "\\b"},
    {"\f", "\\f"},
    {std::string_view("\0", 1), "\\u0000"},
    {"<", "\\u003C"},  // option 4 only
}};

constexpr std::array<Substitution, 5> kXmlEntities = {{
    {"&", "&amp;"},
    {"<", "&lt;"},
    {">", "&gt;"},
    {"\"", "&quot;"},
    {"'", "&apos;"},
}};

// The byte a one-letter escape stands for; 0 for no such escape.
char SimpleEscape(char letter) {
    switch (letter) {
        case 'r':
            return '\r';
        case 'n':
            return '\n';
        case 't':
            return '\t';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case '/':
            return '/';
        case '\\':
            return '\\';
        case '"':
            return '"';
        default:
            return 0;
    }
}

// The code unit of the "\uXXXX" escape at `at`; nothing when four hexadecimal digits do not
// follow the "\u".
std::optional<char16_t> UnitAt(std::string_view value, std::size_t at) {
    if (value.substr(at, 2) != "\\u") return std::nullopt;
    const std::optional<int> unit = detail::HexNumber(value.substr(at + 2), 4);
    if (!unit) return std::nullopt;
    return static_cast<char16_t>(*unit);
}

}  // namespace

void Plaitwork::JsonEscape(int options) {
    for (std::size_t i = 0; i < kJsonSubstitutions.size(); ++i) {
        const auto& [from, to] = kJsonSubstitutions[i];
        const bool lessThanStep = i + 1 == kJsonSubstitutions.size();
        if (lessThanStep && !(options & kEscapeLessThan)) break;
        if (FindBytes(from, 1, true, 0) > 0) Replace(from, to);
    }
}

void Plaitwork::JsonUnescape() {
    if (CODEPAGE == 0) CODEPAGE = static_cast<std::int32_t>(CharsetToCodePage(0, true));
    if (dataEnd_ < 1) return;
    const std::string_view value = ValueReference();
    std::string out;
    out.reserve(value.size());
    std::size_t i = 0;
    while (i < value.size()) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out.push_back(value[i++]);
            continue;
        }
        const char letter = value[i + 1];
        if (const char simple = SimpleEscape(letter)) {
            out.push_back(simple);
            i += 2;
        } else if (const std::optional<char16_t> unit = UnitAt(value, i)) {
            i += AppendUnicodeEscape(value, i, *unit, out);
        } else if (letter == 'u') {
            out.push_back(value[i++]);  // not four hexadecimal digits: the escape stays as written
        } else {
            ++i;  // the backslash goes; the next byte is read as any other
        }
    }
    StoreValue(out, false);
}

std::size_t Plaitwork::AppendUnicodeEscape(std::string_view value, std::size_t at, char16_t unit,
                                           std::string& out) {
    if (ENCODING == 2) {
        out.push_back(static_cast<char>(unit >> 8));
        out.push_back(static_cast<char>(unit & 0xFF));
        return 6;
    }
    // A surrogate pair is two escapes in a row: together they are one character.
    std::u16string units(1, unit);
    const std::optional<char16_t> next = UnitAt(value, at + 6);
    if (detail::IsHighSurrogate(unit) && next && detail::IsLowSurrogate(*next)) {
        units.push_back(*next);
    }
    if (ENCODING == 1) {
        const char32_t character =
            units.size() == 2 ? 0x10000 + ((units[0] - 0xD800) << 10) + (units[1] - 0xDC00)
            : detail::IsHighSurrogate(unit) || detail::IsLowSurrogate(unit) ? kReplacementCharacter
                                                                            : unit;
        detail::AppendUtf8(out, character);
    } else {
        std::int32_t count = 0;
        if (auto ansi = Utf16ToAnsi(detail::BytesOf(units), CODEPAGE, -1, count)) out += *ansi;
    }
    return 6 * units.size();
}

void Plaitwork::XmlEncode() {
    for (const auto& [character, entity] : kXmlEntities) Replace(character, entity);
}

void Plaitwork::XmlDecode() {
    // "&amp;" last, so that an entity name written as text ("&amp;lt;") comes back as text.
    for (std::size_t i = 1; i < kXmlEntities.size(); ++i) {
        Replace(kXmlEntities[i].second, kXmlEntities[i].first);
    }
    Replace(kXmlEntities[0].second, kXmlEntities[0].first);
}

}  // namespace strings
