// Plaitwork's HTML and XML edits: named entities to numeric ones, numeric entities to
// characters of the value's encoding, namespace prefixes and attributes out of tags, text
// inserted inside the outermost element, and HTML to plain text.
#include <algorithm>
#include <optional>

#include "oslayer/codepage.h"
#include "strings/detail/collation.h"
#include "strings/detail/error_texts.h"
#include "strings/detail/operation_scope.h"
#include "strings/detail/unicode_case.h"
#include "strings/detail/utf8.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

struct NamedEntity {
    std::string_view name;
    char32_t codePoint;
};

// The named entities the class knows, in the order the class has always replaced them.
constexpr NamedEntity kNamedEntities[] = {
    {"&nbsp;", 160},   {"&lt;", 60},       {"&gt;", 62},       {"&amp;", 38},     {"&quot;", 34},
    {"&apos;", 39},    {"&iexcl;", 161},   {"&iquest;", 191},  {"&brvbar;", 166}, {"&sect;", 167},
    {"&uml;", 168},    {"&laquo;", 171},   {"&raquo;", 187},   {"&acute;", 180},  {"&para;", 182},
    {"&middot;", 183}, {"&cedil;", 184},   {"&bull;", 8226},   {"&cent;", 162},   {"&pound;", 163},
    {"&curren;", 164}, {"&yen;", 165},     {"&euro;", 8364},   {"&copy;", 169},   {"&reg;", 174},
    {"&trade;", 8482}, {"&forall;", 8704}, {"&part;", 8706},   {"&exist;", 8707}, {"&empty;", 8709},
    {"&nabla;", 8711}, {"&isin;", 8712},   {"&notin;", 8713},  {"&ni;", 8715},    {"&prod;", 8719},
    {"&sum;", 8721},   {"&not;", 172},     {"&deg;", 176},     {"&plusmn;", 177}, {"&sup1;", 185},
    {"&sup2;", 178},   {"&sup3;", 179},    {"&micro;", 181},   {"&frac14;", 188}, {"&frac12;", 189},
    {"&frac34;", 190}, {"&divide;", 247},  {"&Alpha;", 913},   {"&Beta;", 914},   {"&Gamma;", 915},
    {"&Delta;", 916},  {"&Epsilon;", 917}, {"&Zeta;", 918},    {"&alpha;", 945},  {"&beta;", 946},
    {"&gamma;", 947},  {"&delta;", 948},   {"&epsilon;", 949}, {"&zeta;", 950},   {"&Agrave;", 192},
    {"&Aacute;", 193}, {"&Acirc;", 194},   {"&Atilde;", 195},  {"&Auml;", 196},   {"&Aring;", 197},
    {"&AElig;", 198},  {"&Ccedil;", 199},  {"&Egrave;", 200},  {"&Eacute;", 201}, {"&Ecirc;", 202},
    {"&Euml;", 203},   {"&Igrave;", 204},  {"&Iacute;", 205},  {"&Icirc;", 206},  {"&Iuml;", 207},
    {"&ETH;", 208},    {"&Ntilde;", 209},  {"&Ograve;", 210},  {"&Oacute;", 211}, {"&Ocirc;", 212},
    {"&Otilde;", 213}, {"&Ouml;", 214},    {"&times;", 215},   {"&Oslash;", 216}, {"&Ugrave;", 217},
    {"&Uacute;", 218}, {"&Ucirc;", 219},   {"&Uuml;", 220},    {"&Yacute;", 221}, {"&THORN;", 222},
    {"&szlig;", 223},  {"&agrave;", 224},  {"&aacute;", 225},  {"&acirc;", 226},  {"&atilde;", 227},
    {"&auml;", 228},   {"&aring;", 229},   {"&aelig;", 230},   {"&ccedil;", 231}, {"&egrave;", 232},
    {"&eacute;", 233}, {"&ecirc;", 234},   {"&euml;", 235},    {"&igrave;", 236}, {"&iacute;", 237},
    {"&icirc;", 238},  {"&iuml;", 239},    {"&eth;", 240},     {"&ntilde;", 241}, {"&ograve;", 242},
    {"&oacute;", 243}, {"&ocirc;", 244},   {"&otilde;", 245},  {"&ouml;", 246},   {"&oslash;", 248},
    {"&ugrave;", 249}, {"&uacute;", 250},  {"&ucirc;", 251},   {"&uuml;", 252},   {"&yacute;", 253},
    {"&thorn;", 254},  {"&yuml;", 255},    {"&fnof;", 402},
};
static_assert(std::size(kNamedEntities) == 123);

constexpr std::string_view kNumericEntityStart = "&#";
// "&#", at most seven digits and ";".
constexpr std::size_t kMaxEntityDigits = 7;
constexpr char32_t kNoBreakSpace = 0xA0;
constexpr std::string_view kHtmlBlanks = " \t\r\n";

constexpr std::uint8_t kEncodingUtf8 = 1;
constexpr std::uint8_t kEncodingUtf16 = 2;

// True when the ASCII text `name` stands at `offset` of `value` (bytes or UTF-16 units).
template <class Char>
bool NameAt(std::basic_string_view<Char> value, std::size_t offset, std::string_view name) {
    if (value.size() - offset < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (value[offset + i] != static_cast<Char>(name[i])) return false;
    }
    return true;
}

template <class Char>
const NamedEntity* NamedEntityAt(std::basic_string_view<Char> value, std::size_t offset) {
    for (const NamedEntity& entity : kNamedEntities) {
        if (NameAt(value, offset, entity.name)) return &entity;
    }
    return nullptr;
}

// Replaces every named entity of the table by its numeric form; answers whether any was found.
template <class Char>
bool ReplaceNamedEntities(std::basic_string<Char>& text) {
    std::basic_string<Char> out;
    bool found = false;
    for (std::size_t i = 0; i < text.size();) {
        const NamedEntity* entity =
            text[i] == Char('&') ? NamedEntityAt(std::basic_string_view<Char>(text), i) : nullptr;
        if (entity == nullptr) {
            out.push_back(text[i++]);
            continue;
        }
        std::string numeric(kNumericEntityStart);
        numeric.append(std::to_string(entity->codePoint)).push_back(';');
        out.append(numeric.begin(), numeric.end());
        i += entity->name.size();
        found = true;
    }
    if (found) text = std::move(out);
    return found;
}

// The number of a numeric entity at `offset` ("&#" digits ";"); `length` receives its length.
// Works on bytes and on UTF-16 units alike.
template <class Char>
std::optional<char32_t> NumericEntityAt(std::basic_string_view<Char> value, std::size_t offset,
                                        std::size_t& length) {
    std::size_t i = offset + 2;  // after "&#"
    char32_t number = 0;
    std::size_t digits = 0;
    while (i < value.size() && value[i] >= '0' && value[i] <= '9' && digits < kMaxEntityDigits) {
        number = number * 10 + static_cast<char32_t>(value[i] - '0');
        ++digits;
        ++i;
    }
    if (digits == 0 || i >= value.size() || value[i] != ';') return std::nullopt;
    length = i + 1 - offset;
    return number;
}

// Replaces every numeric entity of `text` for which `character` gives a replacement; the search
// goes on after the replacement, so a decoded "&" never starts another entity. Answers the count.
template <class Char, class CharacterOf>
Index ReplaceNumericEntities(std::basic_string<Char>& text, CharacterOf character) {
    const std::basic_string<Char> start = {Char('&'), Char('#')};
    std::basic_string<Char> out;
    Index replaced = 0;
    std::size_t copied = 0;
    for (std::size_t found = text.find(start); found != std::basic_string<Char>::npos;
         found = text.find(start, found + start.size())) {
        std::size_t length = 0;
        const auto number = NumericEntityAt(std::basic_string_view<Char>(text), found, length);
        if (!number) continue;
        const std::optional<std::basic_string<Char>> replacement = character(*number);
        if (!replacement) continue;
        out.append(text, copied, found - copied).append(*replacement);
        copied = found + length;
        ++replaced;
    }
    if (replaced > 0) {
        out.append(text, copied);
        text = std::move(out);
    }
    return replaced;
}

// The bytes of a character in an ANSI value: the byte itself below 256 when no code page is
// set (or the page is unknown), else the character in that page; nothing when it cannot be held.
std::optional<std::string> AnsiCharacter(char32_t codePoint, int codePage) {
    const oslayer::CodePage* page = codePage != 0 ? oslayer::FindCodePage(codePage) : nullptr;
    if (page == nullptr) {
        if (codePoint > 0xFF) return std::nullopt;
        return std::string(1, static_cast<char>(codePoint));
    }
    if (!detail::IsScalarValue(codePoint)) return std::nullopt;
    const std::u16string unicode = detail::Utf16Units(codePoint);
    std::string bytes = page->FromUtf16(unicode);
    if (page->ToUtf16(bytes) != unicode) return std::nullopt;
    return bytes;
}

// A UTF-16 value as units in its byte order (ENDIAN 1: big-endian); an odd last byte is left
// in `rest`.
std::u16string Units(std::string_view bytes, bool bigEndian, std::string& rest) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(
            static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
    }
    rest.assign(bytes.substr(bytes.size() - bytes.size() % 2));
    return units;
}

std::string Bytes(std::u16string_view units, bool bigEndian) {
    std::string bytes;
    for (const char16_t unit : units) {
        const auto low = static_cast<char>(unit & 0xFF);
        const auto high = static_cast<char>(unit >> 8);
        bytes.push_back(bigEndian ? high : low);
        bytes.push_back(bigEndian ? low : high);
    }
    return bytes;
}

// Turns the numeric entities of the value into characters. With `forText` (HtmlToText) a
// non-breaking space becomes a blank and a character an ANSI value cannot hold becomes "?";
// otherwise such an entity stays and the error is recorded.
class EntityDecoder {
  public:
    EntityDecoder(Plaitwork& object, bool forText) : object_(object), forText_(forText) {}

    Index Run() {
        if (object_.ENCODING == kEncodingUtf16) return RunOnUnits();
        std::string text(object_.ValueReference());
        const Index replaced =
            ReplaceNumericEntities(text, [this](char32_t number) { return ByteCharacter(number); });
        if (replaced > 0) object_.StoreValue(text, false);
        return replaced;
    }

  private:
    // A UTF-16 value holds its entities as UTF-16 text too.
    Index RunOnUnits() {
        const bool bigEndian = object_.ENDIAN == 1;
        std::string rest;
        std::u16string units = Units(object_.ValueReference(), bigEndian, rest);
        const Index replaced =
            ReplaceNumericEntities(units, [this](char32_t number) -> std::optional<std::u16string> {
                if (forText_ && number == kNoBreakSpace) return u" ";
                if (!detail::IsScalarValue(number)) return std::nullopt;
                return detail::Utf16Units(number);
            });
        if (replaced > 0) object_.StoreValue(Bytes(units, bigEndian) + rest, false);
        return replaced;
    }

    std::optional<std::string> ByteCharacter(char32_t number) {
        if (forText_ && number == kNoBreakSpace) return " ";
        if (object_.ENCODING == kEncodingUtf8) {
            if (!detail::IsScalarValue(number)) return std::nullopt;
            std::string bytes;
            detail::AppendUtf8(bytes, number);
            return bytes;
        }
        auto bytes = AnsiCharacter(number, object_.CODEPAGE);
        if (bytes) return bytes;
        if (forText_) return "?";
        std::string message(detail::kUnicodeEntityInAnsi);
        message.append(std::to_string(number)).push_back(';');
        object_.RecordError(detail::kDecEntityToCharMethod, message);
        return std::nullopt;
    }

    Plaitwork& object_;
    bool forText_;
};

bool EndsTagName(char byte) {
    return byte == '>' || kHtmlBlanks.find(byte) != std::string_view::npos;
}

}  // namespace

void Plaitwork::DecodeHtmlEntities() try {
    const detail::OperationScope scope;
    if (ENCODING == kEncodingUtf16) {
        const bool bigEndian = ENDIAN == 1;
        std::string rest;
        std::u16string units = Units(ValueReference(), bigEndian, rest);
        if (ReplaceNamedEntities(units)) StoreValue(Bytes(units, bigEndian) + rest, false);
        return;
    }
    std::string text(ValueReference());
    if (ReplaceNamedEntities(text)) StoreValue(text, false);
} catch (const std::exception& failure) {
    RecordFailure("DecodeHtmlEntities", failure);
}

Index Plaitwork::DecEntityToChar() try {
    const detail::OperationScope scope;
    return EntityDecoder(*this, false).Run();
} catch (const std::exception& failure) {
    RecordFailure("DecEntityToChar", failure);
    return 0;
}

void Plaitwork::RemoveXmlPrefixes() try {
    const detail::OperationScope scope;
    constexpr std::size_t kOutsideTagName = std::string::npos;
    const std::string_view value = ValueReference();
    // One pass: a prefix is dropped from what was written, and the walk goes on as if the name
    // had begun after it.
    std::string result;
    result.reserve(value.size());
    std::size_t nameStart = kOutsideTagName;  // in `result`
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (nameStart == kOutsideTagName) {
            // Outside a tag name only a "<" changes anything.
            const std::size_t open = std::min(value.find('<', i), value.size());
            result.append(value, i, open - i);
            if (open == value.size()) break;
            i = open;
        }
        const char byte = value[i];
        if (byte == '<') {
            nameStart = result.size() + 1;
        } else if (byte == '/' && nameStart == result.size()) {
            nameStart = result.size() + 1;
        } else if (EndsTagName(byte)) {
            nameStart = kOutsideTagName;
        } else if (byte == ':' && nameStart != kOutsideTagName) {
            result.resize(nameStart);
            continue;
        }
        result.push_back(byte);
    }
    if (result.size() != value.size()) StoreValue(result, false);
} catch (const std::exception& failure) {
    RecordFailure("RemoveXmlPrefixes", failure);
}

void Plaitwork::RemoveAttributes(std::string_view name, Index count) try {
    const detail::OperationScope scope;
    std::string pattern("<");
    pattern.append(detail::Clipped(name)).push_back(' ');
    const std::string_view value = ValueReference();
    // One pass: the attributes of a tag are left out of the result, and the search goes on
    // behind them, where the tag's ">" (or "/>") follows its name.
    std::string result;
    result.reserve(value.size());
    std::size_t copied = 0;
    Index tags = 0;
    for (std::size_t from = 0;;) {
        const std::size_t found = value.find(pattern, from);
        if (found == std::string_view::npos) break;
        const std::size_t attributes = found + pattern.size() - 1;  // the blank after the name
        const std::size_t close = value.find('>', attributes + 1);
        if (close == std::string_view::npos) break;
        from = attributes + 1;
        if (close != attributes + 1) {
            result.append(value, copied, attributes - copied);
            copied = value[close - 1] == '/' ? close - 1 : close;
            from = copied;
        }
        if (count > 0 && ++tags >= count) break;
    }
    if (copied == 0) return;
    result.append(value, copied);
    StoreValue(result, false);
} catch (const std::exception& failure) {
    RecordFailure("RemoveAttributes", failure);
}

void Plaitwork::InsertAtTag(std::string_view text, Index position) try {
    const detail::OperationScope scope;
    if (Length() == 0) {
        StoreTextUnclipped(text);
        return;
    }
    if (position != 1 && position != -1) return;
    const std::string inserted(detail::Clipped(text));
    const std::string_view value = ValueReference();
    std::size_t at = std::string_view::npos;
    if (position == 1) {
        const std::size_t close = value.find('>');
        if (close != std::string_view::npos) at = close + 1;
    } else {
        const std::size_t open = value.rfind('<');
        if (open != std::string_view::npos && open > 0) at = open;
    }
    if (at == std::string_view::npos) at = value.size();
    InsertText(inserted, static_cast<Index>(at) + 1);
} catch (const std::exception& failure) {
    RecordFailure("InsertAtTag", failure);
}

// The steps work on a copy, so that the value changes whole or not at all. Their markers are
// ASCII bytes: a UTF-16 value is read through UTF-8 and written back in its own byte order.
void Plaitwork::HtmlToText() try {
    const detail::OperationScope scope;
    ChangeThroughCopy("HtmlToText", [](Plaitwork& work) {
        const std::optional<detail::UnicodeBytes> form =
            detail::UnicodeBytesOf(work.ENCODING, work.ENDIAN);
        if (work.ENCODING != 2 || !form) {
            work.RemoveMarkup();
            return;
        }
        // Every unit survives the trip, lone surrogates too; an odd last byte waits apart.
        const std::string_view value = work.ValueReference();
        const std::string odd(value.substr(value.size() - value.size() % 2));
        work.StoreBytes(
            detail::Utf8KeepingUnits(value.substr(0, value.size() - odd.size()), *form));
        work.ENCODING = 1;
        work.RemoveMarkup();
        work.StoreBytes(detail::Utf16FromUtf8KeepingUnits(work.ValueReference(), *form) + odd);
        work.ENCODING = 2;
    });
} catch (const std::exception& failure) {
    RecordFailure("HtmlToText", failure);
}

void Plaitwork::RemoveMarkup() {
    RemoveBetween("<head", "</head>", true);
    RemoveBetween("<style", "</style>", true);
    RemoveBetween("<script", "</script>", true);
    RemoveBetween("<", ">", true);
    DecodeHtmlEntities();
    EntityDecoder(*this, true).Run();
    CollapseSeparators(kHtmlBlanks, 0);
    Replace("&nbsp;", " ");
}

}  // namespace strings
