// Every error and trace text of the string class, in one place. The texts are the class's
// contract (callers and logs match them byte for byte), odd spellings included.
// Internal to strings/; any thread.
#pragma once

#include <string_view>

namespace strings::detail {

// Method names given to RecordError.
inline constexpr std::string_view kMallocMethod = "_Malloc";
inline constexpr std::string_view kReplaceMethod = "Replace";
inline constexpr std::string_view kReplaceSingleCharsMethod = "ReplaceSingleChars";

// Allocation failure: message = kAllocationFailed + size + kAllocationFailedEnd; the trace line
// puts kMallocMethod and a blank in front of the message.
inline constexpr std::string_view kAllocationFailed = "Memory allocation failed trying to get ";
inline constexpr std::string_view kAllocationFailedEnd = " bytes.";
inline constexpr std::string_view kOutOfMemoryCaption = "Out of Memory?";
// An operation whose result could not be built in memory (recorded under the operation's name).
inline constexpr std::string_view kNoMemoryForResult = "Not enough memory for the result";
// Whether a LASTERROR (of a working copy or a temporary object) tells that memory ran out.
[[nodiscard]] inline bool TellsNoMemory(std::string_view lastError) {
    return lastError.starts_with(kAllocationFailed) || lastError.starts_with(kNoMemoryForResult);
}

inline constexpr std::string_view kRecursiveReplacement =
    "Invalid recursive replacement - the value being replaced is a substring of the new value. "
    "This will result in an infinite loop";
inline constexpr std::string_view kMismatchingLengths = "Called with Mismatching String Lengths";

// Trace lines.
inline constexpr std::string_view kTracePrefix = "[st] ";
inline constexpr std::string_view kTraceEmpty = "[st]";
inline constexpr std::string_view kApiErrorPrefix = "  API Error: ";

// Numeric HTML entities: message = kUnicodeEntityInAnsi + number + ";".
inline constexpr std::string_view kDecEntityToCharMethod = "Plaitwork.DecEntityToChar";
inline constexpr std::string_view kUnicodeEntityInAnsi =
    "String is in ANSI mode, but contains Unicode entity &#";

// TraceLines: the first line is kRecordsInQueue + record count.
inline constexpr std::string_view kRecordsInQueue = "Records in Queue: ";

// LASTERROR after ResetObject.
inline constexpr std::string_view kResetError = "0";

}  // namespace strings::detail
