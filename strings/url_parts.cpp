// Plaitwork's parts of URLs (protocol, host, port, path, file name, parameters) and of file
// paths (folder, file name, extension), and the code page of a Windows character set.
#include <algorithm>
#include <charconv>

#include "runtime/system_properties.h"
#include "strings/detail/collation.h"
#include "strings/detail/operation_scope.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

constexpr std::string_view kSchemeMark = "://";
constexpr std::size_t npos = std::string_view::npos;

// Positions below are 0-based offsets into the examined text; npos means "none".

std::size_t FindFrom(std::string_view text, char byte, std::size_t from) {
    return from > text.size() ? npos : text.find(byte, from);
}

std::string Between(std::string_view text, std::size_t from, std::size_t to) {
    if (from >= to || from >= text.size()) return {};
    return std::string(text.substr(from, to - from));
}

// Where the scheme mark "://" lies: the first one, when no "/", "?" or "#" comes before it (a
// "://" after them belongs to the path, query or fragment); npos otherwise.
std::size_t SchemeMark(std::string_view url) {
    const std::size_t mark = url.find(kSchemeMark);
    if (mark == npos || url.find_first_of("/?#") < mark) return npos;
    return mark;
}

// Where the authority (user information, host and port) and the path of a URL lie. Without a
// scheme mark the authority begins at the start of the text; it ends at the first "/", "?" or
// "#" after its start. The host follows the last "@" of the authority; a host in brackets (an
// IPv6 address) ends at its "]", and its port comes after a ":" that follows the "]".
class UrlLayout {
  public:
    explicit UrlLayout(std::string_view url) : url_(url) {
        const std::size_t mark = SchemeMark(url);
        const std::size_t authority = mark == npos ? 0 : mark + kSchemeMark.size();
        authorityEnd_ = std::min(url.find_first_of("/?#", authority), url.size());
        const std::string_view upToEnd = url.substr(0, authorityEnd_);
        const std::size_t at = upToEnd.rfind('@');
        host_ = (at == npos || at < authority) ? authority : at + 1;
        if (host_ < authorityEnd_ && url[host_] == '[') {
            ReadBracketedHost(upToEnd);
        } else {
            nameBegin_ = host_;
            colon_ = FindFrom(upToEnd, ':', host_);
            nameEnd_ = std::min(colon_, authorityEnd_);
        }
    }

    // The host name (an IPv6 address without its brackets).
    [[nodiscard]] std::string HostName() const {
        return bracketOpen_ ? std::string() : Between(url_, nameBegin_, nameEnd_);
    }
    // The host as written, with its port.
    [[nodiscard]] std::string HostAndPort() const {
        return bracketOpen_ ? std::string() : Between(url_, host_, authorityEnd_);
    }
    // The text after the port's ":", up to the end of the authority.
    [[nodiscard]] std::string PortText() const {
        if (bracketOpen_ || colon_ == npos) return {};
        return Between(url_, colon_ + 1, authorityEnd_);
    }
    // The "/" that begins the path; npos when the URL has no path.
    [[nodiscard]] std::size_t PathSlash() const {
        return authorityEnd_ < url_.size() && url_[authorityEnd_] == '/' ? authorityEnd_ : npos;
    }
    // Where the path ends: the first "?" or "#" after it, else the end.
    [[nodiscard]] std::size_t PathEnd() const {
        return std::min(url_.find_first_of("?#", authorityEnd_), url_.size());
    }

  private:
    // An IPv6 address: the name is what the brackets hold, the port follows a ":" after "]".
    void ReadBracketedHost(std::string_view upToEnd) {
        const std::size_t close = upToEnd.find(']', host_);
        if (close == npos) {
            bracketOpen_ = true;  // no host can be read from an unclosed bracket
            return;
        }
        nameBegin_ = host_ + 1;
        nameEnd_ = close;
        if (close + 1 < authorityEnd_ && url_[close + 1] == ':') colon_ = close + 1;
    }

    std::string_view url_;
    std::size_t authorityEnd_ = 0;
    std::size_t host_ = 0;
    std::size_t nameBegin_ = 0;
    std::size_t nameEnd_ = 0;
    std::size_t colon_ = npos;
    bool bracketOpen_ = false;
};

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

std::string Plaitwork::UrlProtocol(std::string_view url) const try {
    const detail::OperationScope scope;
    const std::string text = Examined(*this, url);
    const std::size_t mark = SchemeMark(text);
    if (mark == npos || mark == 0) return {};
    return text.substr(0, mark);
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return {};
}

std::string Plaitwork::UrlHost(std::string_view url, bool withPort) const try {
    const detail::OperationScope scope;
    const std::string text = Examined(*this, url);
    const UrlLayout layout(text);
    return withPort ? layout.HostAndPort() : layout.HostName();
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return {};
}

Index Plaitwork::UrlPort(std::string_view url) const try {
    const detail::OperationScope scope;
    const std::string text = Examined(*this, url);
    return DecimalNumber(UrlLayout(text).PortText()).value_or(0);
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return 0;
}

std::string Plaitwork::UrlPath(std::string_view url, bool withFileName) const try {
    const detail::OperationScope scope;
    const std::string text = Examined(*this, url);
    const UrlLayout layout(text);
    const std::size_t slash = layout.PathSlash();
    if (slash == npos || slash + 1 == text.size()) return {};
    const std::size_t end = layout.PathEnd();
    if (withFileName) return Between(text, slash + 1, end);
    const std::size_t last = text.rfind('/', end - 1);
    if (last - slash < 2) return {};
    return Between(text, slash + 1, last);
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return {};
}

std::string Plaitwork::UrlFileName(std::string_view url) const try {
    const detail::OperationScope scope;
    const std::string text = Examined(*this, url);
    const UrlLayout layout(text);
    const std::size_t slash = layout.PathSlash();
    if (slash == npos || slash + 1 == text.size()) return {};
    const std::size_t end = layout.PathEnd();
    const std::size_t last = text.rfind('/', end - 1);
    return Between(text, last + 1, end);
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return {};
}

std::string Plaitwork::UrlParameters(std::string_view url) const try {
    const detail::OperationScope scope;
    const std::string text = Examined(*this, url);
    const std::size_t query = text.find('?');
    if (query == npos) return {};
    const std::size_t fragment = text.find('#');
    return Between(text, query + 1, fragment == npos ? text.size() : fragment);
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return {};
}

std::string Plaitwork::UrlParameter(std::string_view name, std::string_view url) const try {
    const detail::OperationScope scope;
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
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return {};
}

std::string Plaitwork::PathPart(std::string_view path) const try {
    const detail::OperationScope scope;
    const std::string text = Examined(*this, path);
    const std::size_t separator = LastPathSeparator(text);
    return separator == npos ? std::string() : text.substr(0, separator);
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return {};
}

std::string Plaitwork::FileNamePart(std::string_view path, bool withExtension) const try {
    const detail::OperationScope scope;
    const std::string text = Examined(*this, path);
    if (text.empty() || text.back() == '/' || text.back() == '\\') return {};
    const std::size_t separator = LastPathSeparator(text);
    std::string name = separator == npos ? text : text.substr(separator + 1);
    if (withExtension) return name;
    const std::size_t dot = name.rfind('.');
    if (dot == npos) return name;
    if (dot > 0) return name.substr(0, dot);
    return separator == npos ? std::string() : name;
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
    return {};
}

std::string Plaitwork::FileExtension(std::string_view fileName) const try {
    const detail::OperationScope scope;
    const std::string text = Examined(*this, fileName);
    if (text.empty() || text.back() == '/' || text.back() == '\\' || text.back() == '.') return {};
    for (std::size_t i = text.size() - 1; i-- > 0;) {
        if (text[i] == '.') return text.substr(i + 1);
        if (text[i] == '/' || text[i] == '\\') return {};
    }
    return {};
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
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
