// Plaitwork's splitting of the value into lines: at a separator (with quoted pieces, several
// quote pairs and nesting), at fixed lengths, at pattern matches and between delimiters.
#include <algorithm>
#include <vector>

#include "strings/detail/collation.h"
#include "strings/detail/needle_search.h"
#include "strings/detail/operation_scope.h"
#include "strings/detail/unicode_case.h"
#include "strings/detail/value_pattern.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

constexpr std::size_t kQuoteFieldSize = 255;

struct QuotePair {
    std::string_view start;
    std::string_view end;
};

// True when `text` begins at `offset` of `value` (a text running past the value's end compares
// as if the value went on in blanks, as the collation comparison does). Nothing begins past the
// end of the value.
bool BeginsAt(std::string_view value, std::size_t offset, std::string_view text) {
    return !text.empty() && offset < value.size() &&
           detail::CollateCompare(value.substr(offset, text.size()), text) == 0;
}

std::string_view QuoteField(std::string_view text) {
    return detail::Clipped(text.substr(0, kQuoteFieldSize));
}

std::vector<std::string_view> Alternatives(std::string_view list, std::string_view separator) {
    std::vector<std::string_view> parts;
    for (std::size_t from = 0;;) {
        const std::size_t found = list.find(separator, from);
        parts.push_back(list.substr(from, found - from));
        if (found == std::string_view::npos) return parts;
        from = found + separator.size();
    }
}

// The quote pairs of a split: none, one, or a list of alternatives.
std::vector<QuotePair> QuotePairs(const Plaitwork::SplitOptions& options) {
    const std::string_view start = QuoteField(options.quoteStart);
    if (start.empty()) return {};
    const std::string_view end = options.quoteEnd.empty() ? start : QuoteField(options.quoteEnd);
    const std::string_view divider = options.pairSeparator;
    if (divider.empty() || start.find(divider) == std::string_view::npos) return {{start, end}};
    const auto starts = Alternatives(start, divider);
    const auto ends = Alternatives(end, divider);
    std::vector<QuotePair> pairs;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        pairs.push_back({starts[k], k < ends.size() ? ends[k] : starts[k]});
    }
    return pairs;
}

// Builds the lines of one split: trims a piece as the options say and appends it to `lines`.
class PieceWriter {
  public:
    PieceWriter(std::vector<PlaitLine>& lines, std::string_view value,
                const Plaitwork::SplitOptions& options)
        : lines_(lines), value_(value), options_(options) {}

    // The piece from offset `from` up to, not including, `to`; `quotes` is the pair that opened
    // last (removed from its ends under removeQuotes).
    void Add(std::size_t from, std::size_t to, const QuotePair* quotes) {
        std::uint8_t quoted = 0;
        if (options_.removeQuotes && quotes != nullptr) {
            if (BeginsAt(value_, from, quotes->start) && from + quotes->start.size() <= to) {
                from += quotes->start.size();
                quoted |= 1;
            }
            if (to >= from + quotes->end.size() && !quotes->end.empty() &&
                BeginsAt(value_, to - quotes->end.size(), quotes->end)) {
                to -= quotes->end.size();
                quoted |= 2;
            }
        }
        const std::string_view piece = value_.substr(from, to > from ? to - from : 0);
        lines_.push_back(Line(piece, quoted));
    }

  private:
    PlaitLine Line(std::string_view piece, std::uint8_t quoted) const {
        PlaitLine line;
        line.QUOTED = quoted;
        if (piece.empty() || (options_.clip && detail::IsBlank(piece))) {
            line.LINE = " ";
            line.EMPTY = 1;
            return line;
        }
        const std::size_t lead =
            options_.left ? std::min(piece.find_first_not_of(' '), piece.size()) : 0;
        if (options_.clip) {
            line.LINE.assign(detail::Clipped(piece.substr(lead)));
        } else {
            line.LINE.assign(piece.substr(lead));
            line.LINE.append(lead, ' ');
        }
        return line;
    }

    std::vector<PlaitLine>& lines_;
    std::string_view value_;
    const Plaitwork::SplitOptions& options_;
};

void SplitPlain(std::string_view value, std::string_view separator, PieceWriter& writer) {
    std::size_t from = 0;
    for (;;) {
        const std::size_t found = value.find(separator, from);
        if (found == std::string_view::npos) {
            writer.Add(from, value.size(), nullptr);
            return;
        }
        writer.Add(from, found, nullptr);
        from = found + separator.size();
    }
}

// The scan with quotes: separators between a quote start and its end do not split.
class QuotedScan {
  public:
    QuotedScan(std::string_view value, std::string_view separator,
               const std::vector<QuotePair>& pairs, bool nested, PieceWriter& writer)
        : value_(value), separator_(separator), pairs_(pairs), nested_(nested), writer_(writer) {
        if (pairs_.size() == 1) current_ = &pairs_.front();
    }

    void Run() {
        std::size_t pieceStart = 0;
        for (std::size_t p = 0; p < value_.size();) {
            if (inside_) {
                p = StepInside(p);
            } else if (BeginsAt(value_, p, separator_)) {
                writer_.Add(pieceStart, p, current_);
                // A separator matched through its trailing blanks may end past the value.
                p = std::min(p + separator_.size(), value_.size());
                pieceStart = p;
            } else {
                p = StepOutside(p);
            }
        }
        writer_.Add(pieceStart, value_.size(), current_);
    }

  private:
    std::size_t StepOutside(std::size_t p) {
        for (const QuotePair& pair : pairs_) {
            if (BeginsAt(value_, p, pair.start)) {
                current_ = &pair;
                inside_ = true;
                depth_ = 0;
                return p + pair.start.size();
            }
        }
        return p + 1;
    }

    std::size_t StepInside(std::size_t p) {
        const QuotePair& pair = *current_;
        if (nested_ && pair.start != pair.end && BeginsAt(value_, p, pair.start)) {
            ++depth_;
            return p + pair.start.size();
        }
        if (BeginsAt(value_, p, pair.end)) {
            if (nested_ && depth_ > 0) {
                --depth_;
            } else {
                inside_ = false;
            }
            return p + pair.end.size();
        }
        return p + 1;
    }

    std::string_view value_;
    std::string_view separator_;
    const std::vector<QuotePair>& pairs_;
    bool nested_;
    PieceWriter& writer_;
    const QuotePair* current_ = nullptr;
    bool inside_ = false;
    int depth_ = 0;
};

}  // namespace

// Every split builds its lines beside the old ones and takes them only when all are made, so
// that one which runs out of memory leaves the lines as they were.

void Plaitwork::SplitIntoLines(std::string_view separator, const SplitOptions& options) try {
    const detail::OperationScope scope;
    std::vector<PlaitLine> lines;
    if (Length() > 0 && !separator.empty()) {
        const std::string value(ValueReference());
        PieceWriter writer(lines, value, options);
        const std::vector<QuotePair> pairs = QuotePairs(options);
        if (pairs.empty()) {
            SplitPlain(value, separator, writer);
        } else {
            QuotedScan(value, separator, pairs, options.nested, writer).Run();
        }
    }
    LINES.swap(lines);
} catch (const std::exception& failure) {
    RecordFailure("SplitIntoLines", failure);
}

void Plaitwork::SplitFixed(Index length) try {
    const detail::OperationScope scope;
    std::vector<PlaitLine> lines;
    const std::string_view value = ValueReference();
    const auto size = static_cast<std::size_t>(std::max<Index>(length, 1));
    for (std::size_t from = 0; length > 0 && from < value.size(); from += size) {
        PlaitLine line;
        line.LINE.assign(value.substr(from, size));
        lines.push_back(std::move(line));
    }
    LINES.swap(lines);
} catch (const std::exception& failure) {
    RecordFailure("SplitFixed", failure);
}

void Plaitwork::SplitByPattern(std::string_view pattern, bool noCase) try {
    const detail::OperationScope scope;
    std::vector<PlaitLine> lines;
    const std::string_view value = ValueReference();
    // Each search reads the value from its start on as a subject of its own, so "^" matches there.
    const detail::ValuePattern matches(pattern, noCase, detail::UnicodeBytesOf(ENCODING, ENDIAN),
                                       value);
    for (std::size_t from = 0;;) {
        const auto match = matches.NextNonEmpty(from);
        if (!match) {
            lines.push_back(PlaitLine::Holding(value.substr(from)));
            break;
        }
        lines.push_back(PlaitLine::Holding(value.substr(from, match->begin - from)));
        from = match->end;
    }
    LINES.swap(lines);
} catch (const std::exception& failure) {
    RecordFailure("SplitByPattern", failure);
}

void Plaitwork::SplitBetween(std::string_view left, std::string_view right, bool noCase,
                             bool exclusive) try {
    const detail::OperationScope scope;
    std::vector<PlaitLine> lines;
    const detail::ValueSearch search(ValueReference(), left, noCase,
                                     detail::CaseFolder(ENCODING, ENDIAN));
    const detail::NeedleSearch closing = search.Another(right);
    for (Index from = 0; from <= Length();) {
        Index start = from;
        Index end = Length();
        FindBetweenIn(search, closing, start, end, exclusive);
        if (start == 0) break;
        lines.push_back(PlaitLine::Holding(end >= start ? Slice(start, end) : std::string()));
        Index next = end + 1;
        if (exclusive) next += static_cast<Index>(right.size());
        if (next <= from) break;
        from = next;
    }
    LINES.swap(lines);
} catch (const std::exception& failure) {
    RecordFailure("SplitBetween", failure);
}

}  // namespace strings
