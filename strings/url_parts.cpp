// Plaitwork's parts of URLs (protocol, host, port, path, file name, parameters) and of file
// paths (folder, file name, extension), and the code page of a Windows character set.
#include <algorithm>
#include <charconv>

#include "runtime/system_properties.h"
#include "strings/detail/collation.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

constexpr std::string_view kSchemeMark = "://";
constexpr std::size_t npos = std::string_view::npos;

// Positions below are 0-based offsets into the examined text; npos means "none".

std::size_t FindFrom(std::string_view text, char byte, std::size_t from) {
    return from > text.size() ? npos : text.find(byte, from);
}

std::size_t Earliest(std::size_t a, std::size_t b) {
    return std::min(a, b);  // npos is the largest value, so "none" never wins
}

// Where the host begins: after the first "://", unless there is none or it lies in the query
// (after the first "?" or "#").
std::size_t HostStart(std::string_view url) {
    const std::size_t mark = url.find(kSchemeMark);
    if (mark == npos) return 0;
    const std::size_t query = Earliest(url.find('?'), url.find('#'));
    if (query != npos && mark > query) return 0;
    return mark + kSchemeMark.size();
}

// Where the host (with its port) ends: the first "/", "?" or "#" after it, else the end.
std::size_t HostEnd(std::string_view url, std::size_t host) {
    const std::size_t end = Earliest(FindFrom(url, '/', host),
                                     Earliest(FindFrom(url, '?', host), FindFrom(url, '#', host)));
    return end == npos ? url.size() : end;
}

// Where the path that starts at `slash` ends: the first "?" or "#" after it, else the end.
std::size_t PathEnd(std::string_view url, std::size_t slash) {
    const std::size_t end = url.find_first_of("?#", slash);
    return end == npos ? url.size() : end;
}

std::string Between(std::string_view text, std::size_t from, std::size_t to) {
    if (from >= to || from >= text.size()) return {};
    return std::string(text.substr(from, to - from));
}

// A decimal number, any fraction dropped; nothing for a text that is not one.
std::optional<Index> DecimalNumber(std::string_view text) {
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    if (point != npos) {
        const std::string_view fraction = text.substr(point + 1);
        if (!std::all_of(fraction.begin(), fraction.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
    }
    std::int32_t number = 0;
    const auto result = std::from_chars(whole.data(), whole.data() + whole.size(), number);
    if (whole.empty() || result.ec != std::errc() || result.ptr != whole.data() + whole.size() ||
        whole.front() == '-') {
        return std::nullopt;
    }
    return number;
}

std::size_t LastPathSeparator(std::string_view path) {
    const std::size_t backslash = path.rfind('\\');
    return backslash != npos ? backslash : path.rfind('/');
}

// The text a URL or path operation examines: the argument, or the value when it is empty;
// without trailing blanks.
std::string Examined(const Plaitwork& object, std::string_view text) {
    return std::string(detail::Clipped(text.empty() ? object.ValueReference() : text));
}

}  // namespace

std::string Plaitwork::UrlProtocol(std::string_view url) const {
    const std::string text = Examined(*this, url);
    const std::size_t mark = text.find(kSchemeMark);
    const std::size_t query = text.find('?');
    if (mark == npos || mark == 0 || (query != npos && mark > query)) return {};
    return text.substr(0, mark);
}

std::string Plaitwork::UrlHost(std::string_view url, bool withPort) const {
    const std::string text = Examined(*this, url);
    const std::size_t host = HostStart(text);
    std::size_t end = HostEnd(text, host);
    if (!withPort) end = std::min(end, FindFrom(text, ':', host));
    return Between(text, host, end);
}

Index Plaitwork::UrlPort(std::string_view url) const {
    const std::string text = Examined(*this, url);
    const std::size_t host = HostStart(text);
    const std::size_t end = HostEnd(text, host);
    const std::size_t colon = FindFrom(text, ':', host);
    if (colon == npos || colon + 1 >= end) return 0;
    return DecimalNumber(Between(text, colon + 1, end)).value_or(0);
}

std::string Plaitwork::UrlPath(std::string_view url, bool withFileName) const {
    const std::string text = Examined(*this, url);
    const std::size_t slash = FindFrom(text, '/', HostStart(text));
    if (slash == npos || slash + 1 == text.size()) return {};
    const std::size_t query = PathEnd(text, slash);
    if (withFileName) return Between(text, slash + 1, query);
    const std::size_t last = text.rfind('/', query - 1);
    if (last - slash < 2) return {};
    return Between(text, slash + 1, last);
}

std::string Plaitwork::UrlFileName(std::string_view url) const {
    const std::string text = Examined(*this, url);
    const std::size_t slash = FindFrom(text, '/', HostStart(text));
    if (slash == npos || slash + 1 == text.size()) return {};
    const std::size_t query = PathEnd(text, slash);
    const std::size_t last = text.rfind('/', query - 1);
    return Between(text, last + 1, query);
}

std::string Plaitwork::UrlParameters(std::string_view url) const {
    const std::string text = Examined(*this, url);
    const std::size_t query = text.find('?');
    if (query == npos) return {};
    const std::size_t fragment = text.find('#');
    return Between(text, query + 1, fragment == npos ? text.size() : fragment);
}

std::string Plaitwork::UrlParameter(std::string_view name, std::string_view url) const {
    const std::string text = Examined(*this, url);
    Plaitwork list;
    list.StoreText(text.find('?') != npos ? UrlParameters(text) : text);
    list.SplitIntoLines("&");
    std::string prefix(detail::Clipped(name));
    prefix.push_back('=');
    for (Index n = 1; n <= list.LineCount(); ++n) {
        const std::string line = list.GetLine(n);
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        Plaitwork value;
        value.StoreText(std::string_view(line).substr(line.find('=') + 1));
        value.UrlDecode();
        return value.FetchValue();
    }
    return {};
}

std::string Plaitwork::PathPart(std::string_view path) const {
    const std::string text = Examined(*this, path);
    const std::size_t separator = LastPathSeparator(text);
    return separator == npos ? std::string() : text.substr(0, separator);
}

std::string Plaitwork::FileNamePart(std::string_view path, bool withExtension) const {
    const std::string text = Examined(*this, path);
    if (text.empty() || text.back() == '/' || text.back() == '\\') return {};
    const std::size_t separator = LastPathSeparator(text);
    std::string name = separator == npos ? text : text.substr(separator + 1);
    if (withExtension) return name;
    const std::size_t dot = name.rfind('.');
    if (dot == npos) return name;
    if (dot > 0) return name.substr(0, dot);
    return separator == npos ? std::string() : name;
}

std::string Plaitwork::FileExtension(std::string_view fileName) const {
    const std::string text = Examined(*this, fileName);
    if (text.empty() || text.back() == '/' || text.back() == '\\' || text.back() == '.') return {};
    for (std::size_t i = text.size() - 1; i-- > 0;) {
        if (text[i] == '.') return text.substr(i + 1);
        if (text[i] == '/' || text[i] == '\\') return {};
    }
    return {};
}

Index Plaitwork::CharsetToCodePage(Index charset, bool useSystem) {
    if (useSystem) {
        const std::string property =
            runtime::GetProperty(runtime::SYSTEM, runtime::SystemProperty::CharSet);
        charset = DecimalNumber(detail::Clipped(property)).value_or(0);
    }
    switch (charset) {
        case 161:
            return 1253;
        case 162:
            return 1254;
        case 177:
            return 1255;
        case 178:
            return 1256;
        case 186:
            return 1257;
        case 204:
            return 1251;
        case 238:
            return 1250;
        default:
            return 1252;
    }
}

}  // namespace strings
