// Plaitwork's JSON string escapes (JsonEscape, JsonUnescape) and the five predefined XML
// entities (XmlEncode, XmlDecode).
#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "strings/detail/hex_digits.h"
#include "strings/detail/operation_scope.h"
#include "strings/detail/utf16_bytes.h"
#include "strings/detail/utf8.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

constexpr int kEscapeLessThan = 4;
constexpr char32_t kReplacementCharacter = 0xFFFD;

using Substitution = std::pair<char, std::string_view>;

// The bytes JsonEscape writes as escapes; "<" (and the "/" after it) are handled apart.
constexpr std::array<Substitution, 8> kJsonEscapes = {{
    {'\\', "\\\\"},
    {'"', "\\\""},
    {'\r', "\\r"},
    {'\n', "\\n"},
    {'\t', "\\t"},
    {'\b', "\\b"},
    {'\f', "\\f"},
    {'\0', "\\u0000"},
}};

constexpr std::array<Substitution, 5> kXmlEntities = {{
    {'&', "&amp;"},
    {'<', "&lt;"},
    {'>', "&gt;"},
    {'"', "&quot;"},
    {'\'', "&apos;"},
}};

// The text that stands for `byte` in `table`; the empty text when it stands for itself.
template <std::size_t N>
std::string_view SubstituteOf(const std::array<Substitution, N>& table, char byte) {
    for (const auto& [character, text] : table) {
        if (character == byte) return text;
    }
    return {};
}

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

// One pass over the value, with the result the class has always given: "\\" doubled first,
// then the double quote, then "</" as "<\\/", the control escapes, the zero byte, and with
// option 4 every "<" (the one of "<\\/" too) as "\\u003C".
void Plaitwork::JsonEscape(int options) try {
    const detail::OperationScope scope;
    const std::string_view value = ValueReference();
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '<') {
            out.append((options & kEscapeLessThan) ? "\\u003C" : "<");
            if (i + 1 < value.size() && value[i + 1] == '/') {
                out.append("\\/");
                ++i;
            }
        } else if (const std::string_view escape = SubstituteOf(kJsonEscapes, value[i]);
                   !escape.empty()) {
            out.append(escape);
        } else {
            out.push_back(value[i]);
        }
    }
    if (out.size() != value.size()) StoreValue(out, false);
} catch (const std::exception& failure) {
    RecordFailure("JsonEscape", failure);
}

void Plaitwork::JsonUnescape() try {
    const detail::OperationScope scope;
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
        } else {
            // Any other escape, "\u" without four hexadecimal digits among them: the backslash
            // goes and the next byte is read as any other, never decoded as a zero byte.
            ++i;
        }
    }
    StoreValue(out, false);
} catch (const std::exception& failure) {
    RecordFailure("JsonUnescape", failure);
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
    } else if (unit <= 0xFF) {
        out.push_back(static_cast<char>(unit));  // "00XX" is the byte XX in every page
    } else {
        out += EscapedCharacterInPage(units, CODEPAGE);
    }
    return 6 * units.size();
}

void Plaitwork::XmlEncode() try {
    const detail::OperationScope scope;
    const std::string_view value = ValueReference();
    std::string out;
    out.reserve(value.size());
    for (const char byte : value) {
        const std::string_view entity = SubstituteOf(kXmlEntities, byte);
        if (entity.empty()) {
            out.push_back(byte);
        } else {
            out.append(entity);
        }
    }
    if (out.size() != value.size()) StoreValue(out, false);
} catch (const std::exception& failure) {
    RecordFailure("XmlEncode", failure);
}

// One pass: a decoded "&" never starts another entity, so that an entity name written as text
// ("&amp;lt;") comes back as text.
void Plaitwork::XmlDecode() try {
    const detail::OperationScope scope;
    const std::string_view value = ValueReference();
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size();) {
        const std::string_view rest = value.substr(i);
        const auto entity = rest.front() != '&'
                                ? kXmlEntities.end()
                                : std::find_if(kXmlEntities.begin(), kXmlEntities.end(),
                                               [rest](const Substitution& s) {
                                                   return rest.starts_with(s.second);
                                               });
        if (entity == kXmlEntities.end()) {
            out.push_back(value[i++]);
        } else {
            out.push_back(entity->first);
            i += entity->second.size();
        }
    }
    if (out.size() != value.size()) StoreValue(out, false);
} catch (const std::exception& failure) {
    RecordFailure("XmlDecode", failure);
}

}  // namespace strings
