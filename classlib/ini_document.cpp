// IniDocument: line classification, look-up and in-place change.
#include "classlib/ini_document.h"

#include <algorithm>

namespace classlib {
namespace {

// Only spaces and tabs count as blanks; CR, form feeds and every other byte are kept.
constexpr std::string_view kBlanks = " \t";

// An empty or all-blank text trims to empty; two spaces, "a b" and a tab trim to "a b".
std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// CR is refused as well as LF, so no stored line text carries a line-end byte.
bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

bool IniDocument::SameName(std::string_view a, std::string_view b) {
    // Only A to Z fold, so cp1251 letters above 0x7F must match exactly.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

IniDocument::Line IniDocument::Classify(std::string text) {
    Line line{Kind::Other, {}, {}, {}};
    const std::string_view trimmed = Trim(text);
    const std::size_t equals = trimmed.find('=');
    // A leading '[' makes a header even without ']'; with no ']' or only blanks inside it is a
    // broken section, so "[abc" and "[ ]" both are.
    if (trimmed.starts_with('[')) {
        const std::size_t close = trimmed.find(']');
        // Text after the first ']' is ignored: "[ Main ]x" is section Main.
        if (close != std::string_view::npos) line.name = Trim(trimmed.substr(1, close - 1));
        line.kind = line.name.empty() ? Kind::BrokenSection : Kind::Section;
    } else if (!trimmed.starts_with(';') && !trimmed.starts_with('#') &&
               equals != std::string_view::npos && !Trim(trimmed.substr(0, equals)).empty()) {
        // Split at the first '=': "a = b=c" is entry a with value "b=c"; " = v", having no name,
        // stays Other.
        line.kind = Kind::Entry;
        line.name = Trim(trimmed.substr(0, equals));
        line.value = Trim(trimmed.substr(equals + 1));
    }
    line.text = std::move(text);  // last: the views above point into it
    return line;
}

IniDocument IniDocument::Parse(std::string_view text) {
    IniDocument document;
    // A last line without LF is still taken, and a final LF adds no empty line: a, CR LF, b gives
    // lines a and b with or without a closing CR LF.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Only one CR before the LF is removed, so CR LF and bare LF line ends read alike.
        if (line.ends_with('\r')) line.remove_suffix(1);
        document.lines_.push_back(Classify(std::string(line)));
    }
    return document;
}

// Every line, the last included, ends in CR LF, which Parse strips again, so Parse(Text()) gives
// back the same lines.
std::string IniDocument::Text() const {
    std::string text;
    for (const Line& line : lines_) {
        text += line.text;
        text += "\r\n";
    }
    return text;
}

std::optional<IniDocument::Range> IniDocument::FindSection(std::string_view section) const {
    for (std::size_t first = 0; first < lines_.size(); ++first) {
        if (lines_[first].kind != Kind::Section || !SameName(lines_[first].name, section)) continue;
        std::size_t last = first + 1;
        // A section runs to the next header, broken ones included, or to the end; the first header
        // with the name wins.
        while (last < lines_.size() && lines_[last].kind != Kind::Section &&
               lines_[last].kind != Kind::BrokenSection) {
            ++last;
        }
        return Range{first, last};
    }
    return std::nullopt;
}

std::optional<std::string> IniDocument::Find(std::string_view section,
                                             std::string_view entry) const {
    const std::optional<Range> range = FindSection(section);
    if (!range) return std::nullopt;
    // Starts after the header, so entries above the first header are never found; the first
    // matching entry counts.
    for (std::size_t i = range->first + 1; i < range->last; ++i) {
        if (lines_[i].kind == Kind::Entry && SameName(lines_[i].name, entry))
            return lines_[i].value;
    }
    return std::nullopt;
}

bool IniDocument::Set(std::string_view section, std::string_view entry, std::string_view value) {
    if (HasLineBreak(section) || HasLineBreak(entry) || HasLineBreak(value)) return false;
    // Classify is the reader's own rule, so a name that comes back different here would not be
    // found again.
    Line header = Classify("[" + std::string(section) + "]");
    Line line = Classify(std::string(entry) + "=" + std::string(value));
    // A name must read back as itself, or the entry would be lost or land elsewhere.
    if (header.kind != Kind::Section || header.name != section || line.kind != Kind::Entry ||
        line.name != entry) {
        // Names are compared exactly: " x" reads back as "x", section "a]b" as "a", ";x" as a
        // comment, so all three are refused.
        return false;
    }
    const std::optional<Range> range = FindSection(section);
    if (!range) {
        // A blank line separates the new section from the last line, unless the document is empty
        // or already ends blank.
        if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back(Classify(""));
        lines_.push_back(std::move(header));
        lines_.push_back(std::move(line));
        return true;
    }
    // With no entries yet the new one goes right under the header; otherwise after the last entry,
    // so comments and blank lines closing the section stay after it.
    std::size_t insertAt = range->first + 1;
    for (std::size_t i = range->first + 1; i < range->last; ++i) {
        if (lines_[i].kind != Kind::Entry) continue;
        if (SameName(lines_[i].name, entry)) {
            // The whole line becomes "entry=value", so the old line's spacing and any text after
            // its value are gone.
            lines_[i] = std::move(line);
            return true;
        }
        insertAt = i + 1;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(line));
    return true;
}

}  // namespace classlib
