// Plaitwork::WrapText: re-flowing the value into lines of a given width.
#include <vector>

#include "strings/detail/operation_scope.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kParagraph = "\r\n\r\n";
// Private markers that hold paragraph breaks while single line breaks become blanks; a value
// that already holds one of them is not re-flowed.
constexpr std::string_view kParagraphMarker{"\x00\x22\x01\x04", 4};
constexpr std::string_view kLongParagraphTail = "\xFB\x03";
constexpr std::string_view kOldParagraphMarker = "\r\n\r\n\xFB\x03";

bool IsBlankOrTab(char byte) {
    return byte == ' ' || byte == '\t';
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (text.find(from) == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t found = text.find(from); found != std::string::npos;
         found = text.find(from, copied)) {
        out.append(text, copied, found - copied).append(to);
        copied = found + from.size();
    }
    out.append(text, copied);
    text = std::move(out);
}

// Removes blanks and tabs directly before every line break (and with `after` directly after).
void TrimAroundBreaks(std::string& text, bool after) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, kLineBreak.size(), kLineBreak) == 0) {
            while (!out.empty() && IsBlankOrTab(out.back())) out.pop_back();
            out.append(kLineBreak);
            i += kLineBreak.size();
            if (after) {
                while (i < text.size() && IsBlankOrTab(text[i])) ++i;
            }
            --i;
            continue;
        }
        out.push_back(text[i]);
    }
    text = std::move(out);
}

// Without its leading blanks and tabs and its trailing blanks.
std::string_view Trimmed(std::string_view line) {
    std::size_t first = 0;
    while (first < line.size() && IsBlankOrTab(line[first])) ++first;
    line.remove_prefix(first);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    return line;
}

// Single line breaks become blanks; paragraph breaks stay.
void JoinParagraphLines(std::string& text) {
    if (text.find(kParagraphMarker) != std::string::npos ||
        text.find(kOldParagraphMarker) != std::string::npos) {
        return;
    }
    const std::string marker(kParagraphMarker);
    const std::string longMarker = marker + std::string(kLongParagraphTail);
    ReplaceAll(text, kParagraph, marker);
    ReplaceAll(text, marker + std::string(kLineBreak), longMarker);
    ReplaceAll(text, std::string(kLineBreak) + " ", " ");
    ReplaceAll(text, kLineBreak, " ");
    ReplaceAll(text, longMarker, "\r\n\r\n\r\n");
    ReplaceAll(text, marker, kParagraph);
}

// Where a line longer than `width` breaks: its last blank or tab among the offsets 1 to width,
// else its first one after them; npos when it has none after its first byte.
std::size_t BreakPoint(std::string_view line, std::size_t width) {
    for (std::size_t i = std::min(width, line.size() - 1); i >= 1; --i) {
        if (IsBlankOrTab(line[i])) return i;
    }
    for (std::size_t i = width + 1; i < line.size(); ++i) {
        if (IsBlankOrTab(line[i])) return i;
    }
    return std::string_view::npos;
}

// Cuts one line into pieces of about `width`; the rest of the line is a view that moves on, so a
// long paragraph is not copied again for every piece.
void WrapLine(std::string_view line, std::size_t width, bool trim, std::vector<std::string>& out) {
    for (;;) {
        if (trim) line = Trimmed(line);
        const std::size_t cut =
            line.size() > width ? BreakPoint(line, width) : std::string_view::npos;
        if (cut == std::string_view::npos) {
            out.emplace_back(line);
            return;
        }
        out.emplace_back(line.substr(0, cut));
        line.remove_prefix(cut + 1);
    }
}

}  // namespace

void Plaitwork::WrapText(Index width, bool keepBreaks, bool trim) try {
    const detail::OperationScope scope;
    if (width < 1 || (keepBreaks && Length() <= width)) return;
    std::string text(ValueReference());
    TrimAroundBreaks(text, trim);
    if (trim) text = std::string(Trimmed(text));
    if (!keepBreaks) JoinParagraphLines(text);
    std::vector<std::string> wrapped;
    for (std::size_t from = 0; !text.empty() && from <= text.size();) {
        std::size_t end = text.find(kLineBreak, from);
        if (end == std::string::npos) end = text.size();
        WrapLine(std::string_view(text).substr(from, end - from), static_cast<std::size_t>(width),
                 trim, wrapped);
        from = end + kLineBreak.size();
    }
    // The result is stored whole, or not at all when its block cannot be had.
    std::string joined;
    for (std::size_t n = 0; n < wrapped.size(); ++n) {
        if (n > 0) joined.append(kLineBreak);
        joined.append(wrapped[n]);
    }
    std::vector<PlaitLine> lines;
    lines.reserve(wrapped.size());
    for (const std::string& line : wrapped) lines.push_back(PlaitLine::Holding(line));
    StoreValue(joined, false);
    if (Length() != static_cast<Index>(joined.size())) return;
    LINES.swap(lines);
} catch (const std::exception& failure) {
    RecordFailure("WrapText", failure);
}

}  // namespace strings
