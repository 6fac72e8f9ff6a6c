// Plaitwork's records as delimited text: a group (one record image and its type description)
// as one line of fields, a queue as one line per record, and the trace of a queue.
#include <algorithm>
#include <new>
#include <vector>

#include "strings/detail/collation.h"
#include "strings/detail/error_texts.h"
#include "strings/detail/operation_scope.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

// Used between records when the caller gives an empty line ending.
constexpr std::string_view kDefaultLineEnding = "\r\n";
constexpr std::string_view kDefaultSeparator = ",";
// A separator list is split at each of these into one separator per nesting level.
constexpr std::string_view kLevelDivider = "I";

// Character `level` of `text` (1-based), its last one when the text is shorter.
char CharacterOfLevel(std::string_view text, Index level) {
    // Levels below 1 count as 1. `text` must not be empty, because `size() - 1` would wrap;
    // WriteField passes only non-empty quote texts. For "([", level 2 and level 5 both give '['.
    const auto index = static_cast<std::size_t>(std::max<Index>(level, 1) - 1);
    return text[std::min(index, text.size() - 1)];
}

std::string SeparatorOfLevel(const Plaitwork& separators, Index level) {
    // A value without lines is one separator for every level. Otherwise the level is clamped, so
    // deeper levels reuse the last line.
    if (separators.LineCount() == 0) return separators.FetchValue();
    return separators.GetLine(std::clamp<Index>(level, 1, separators.LineCount()));
}

// A separator object that could not get its memory fails the whole operation: records written
// without their separators are no result.
void MakeSeparatorObject(Plaitwork& separators, std::string_view list) {
    if (list.empty()) {
        separators.StoreText(kDefaultSeparator);
    } else {
        separators.StoreText(list);
        separators.SplitIntoLines(kLevelDivider);
    }
    // The thrown bad_alloc is caught and recorded by the calling method's handler.
    if (detail::TellsNoMemory(separators.LASTERROR())) throw std::bad_alloc();
}

// Writes the fields of one group image into `out`; answers the fields written, nested groups
// and their fields included.
class GroupWriter {
  public:
    // The output string and the separator object are held by reference and must outlive the
    // writer.
    GroupWriter(std::string& out, std::string_view quoteStart, std::string_view quoteEnd,
                const Plaitwork& separators)
        : out_(out), quoteStart_(quoteStart), quoteEnd_(quoteEnd), separators_(separators) {}

    // A nested group gets its parent's separator before it, counts as one field, and then writes
    // its own fields at the next level. Fields A, G{B,C}, D with "," at level 1 and ";" at level 2
    // give "A,B;C,D", and 5 is answered.
    Index Write(std::string_view image, const std::vector<FieldDescription>& fields, Index level) {
        const std::string separator = SeparatorOfLevel(separators_, level);
        Index written = 0;
        for (const FieldDescription& field : fields) {
            if (written > 0) out_.append(separator);
            ++written;
            if (field.type == FieldType::Group) {
                written += Write(Part(image, field), field.fields, level + 1);
            } else {
                WriteField(detail::Clipped(FieldText(field, image)), separator, level);
            }
        }
        return written;
    }

  private:
    static std::string_view Part(std::string_view image, const FieldDescription& field) {
        // A group lying beyond the image reads as empty, and substr cuts a size that runs past its
        // end.
        if (field.offset >= image.size()) return {};
        return image.substr(field.offset, field.size);
    }

    void WriteField(std::string_view text, std::string_view separator, Index level) {
        // A field is quoted only when a quote start is given and the field holds its level's
        // non-empty separator.
        const bool quote = !quoteStart_.empty() && !separator.empty() &&
                           text.find(separator) != std::string_view::npos;
        if (!quote) {
            out_.append(text);
            return;
        }
        out_.push_back(CharacterOfLevel(quoteStart_, level));
        out_.append(text);
        // An empty quote end makes the quote start close the field as well.
        out_.push_back(CharacterOfLevel(quoteEnd_.empty() ? quoteStart_ : quoteEnd_, level));
    }

    std::string& out_;
    std::string_view quoteStart_;
    std::string_view quoteEnd_;
    const Plaitwork& separators_;
};

}  // namespace

// The text is built beside the value and taken whole: a value that cannot hold it stays as it was.
void Plaitwork::TakeText(std::string_view text, bool replace) {
    if (replace) {
        // `replace` stores the text over the value; otherwise the text is appended.
        StoreValue(text, false);
    } else {
        AppendBytes(text, -1);
    }
}

Index Plaitwork::SerializeGroup(std::string_view group, const TypeDescription& type,
                                std::string_view quoteStart, std::string_view quoteEnd, bool clear,
                                Index level, const Plaitwork& separators) try {
    const detail::OperationScope scope;
    std::string text;
    GroupWriter writer(text, quoteStart, quoteEnd, separators);
    // The +1 counts the group itself on top of its written fields.
    const Index consumed = writer.Write(group, type.fields(), level) + 1;
    TakeText(text, clear);
    return consumed;
} catch (const std::exception& failure) {
    RecordFailure("SerializeGroup", failure);
    return 0;
}

void Plaitwork::SerializeQueue(const RecordQueue& queue, std::string_view lineEnding,
                               std::string_view quoteStart, std::string_view quoteEnd,
                               const Plaitwork& separators, bool clear, Index level) try {
    const detail::OperationScope scope;
    const std::string_view ending = lineEnding.empty() ? kDefaultLineEnding : lineEnding;
    std::string text;
    GroupWriter writer(text, quoteStart, quoteEnd, separators);
    // Records are joined by the line ending, with none after the last. An empty queue still stores
    // an empty text when `clear` is set.
    for (std::size_t record = 0; record < queue.Records(); ++record) {
        if (record > 0) text.append(ending);
        writer.Write(queue.Record(record), queue.type().fields(), level);
    }
    TakeText(text, clear);
} catch (const std::exception& failure) {
    RecordFailure("SerializeQueue", failure);
}

void Plaitwork::SerializeQueueColumns(const RecordQueue& queue, std::string_view lineEnding,
                                      std::string_view separatorList, std::string_view quoteStart,
                                      std::string_view quoteEnd, bool clear, Index level) try {
    const detail::OperationScope scope;
    // This object lives only for the call and holds the separators for each level.
    Plaitwork separators;
    MakeSeparatorObject(separators, separatorList);
    SerializeQueue(queue, lineEnding, quoteStart, quoteEnd, separators, clear, level);
} catch (const std::exception& failure) {
    RecordFailure("SerializeQueueColumns", failure);
}

void Plaitwork::SerializeGroupColumns(std::string_view group, const TypeDescription& type,
                                      std::string_view separatorList, std::string_view quoteStart,
                                      std::string_view quoteEnd, bool clear, Index level) try {
    const detail::OperationScope scope;
    Plaitwork separators;
    MakeSeparatorObject(separators, separatorList);
    SerializeGroup(group, type, quoteStart, quoteEnd, clear, level, separators);
} catch (const std::exception& failure) {
    RecordFailure("SerializeGroupColumns", failure);
}

void Plaitwork::TraceLines(const RecordQueue& queue) const try {
    const detail::OperationScope scope;
    // A separate object receives the text, so this value stays unchanged and the method can be
    // const.
    Plaitwork trace;
    trace.TraceText(std::string(detail::kRecordsInQueue) + std::to_string(queue.Records()));
    // The defaults apply here: CRLF endings, "," as separator, no quotes, replacing the trace
    // object's value, level 1.
    trace.SerializeQueueColumns(queue, {}, {}, {}, {}, true, 1);
    trace.TraceText({}, true);
} catch (const std::exception&) {
    detail::OperationScope::PassOnWhenNested();
}

}  // namespace strings
