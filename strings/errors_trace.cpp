// Plaitwork's errors, trace lines, reset and lines queue release.
//
// Trace lines go to the debugger output (oslayer/debug_output.h) as "[st] ..." lines.
#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

#include "oslayer/debug_output.h"
#include "oslayer/message_box.h"
#include "strings/detail/collation.h"
#include "strings/detail/error_texts.h"
#include "strings/detail/operation_scope.h"
#include "strings/plaitwork.h"
#include "strings/win_error.h"

namespace strings {
namespace {

constexpr std::size_t kLastErrorSize = 200;

// Writes `text` into the field, cut to its 200 bytes and blank-padded, where the field stands:
// it always holds its 200 bytes, so recording an error needs no memory even when none is left.
void WriteBlankPadded(std::string& field, std::string_view text) {
    field.resize(kLastErrorSize, ' ');
    const std::size_t length = std::min(text.size(), kLastErrorSize);
    std::copy_n(text.data(), length, field.begin());
    std::fill(field.begin() + static_cast<std::ptrdiff_t>(length), field.end(), ' ');
}

// A line as the zero-terminated copy of the platform's call would carry it.
std::string_view UpToNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

}  // namespace

void Plaitwork::ReleaseLines() {
    LINES.clear();
}

void Plaitwork::ResetObject() {
    ReleaseValue(true, true);
    BASE64 = 0;
    BASE64NOWRAP = 0;
    BYTES = 0;
    CLEANBUFFER = 0;
    GZIPPED = 0;
    WINERRORCODE = 0;
    ENCODING = 0;
    CODEPAGE = 0;
    ENDIAN = 0;
    WriteBlankPadded(lastError_, detail::kResetError);
}

void Plaitwork::RecordError(std::string_view method, std::string_view message) {
    WriteBlankPadded(lastError_, message);
    if (!LOGERRORS) return;
    std::string line(detail::Clipped(method));
    line.append(": ").append(detail::Clipped(message));
    TraceText(line);
    if (WINERRORCODE != 0) {
        std::string api(detail::kApiErrorPrefix);
        api.append(std::to_string(WINERRORCODE)).append(": ").append(WinErrorText(WINERRORCODE));
        TraceText(api);
    }
}

void Plaitwork::RecordFailure(std::string_view method, const std::exception& failure) {
    detail::OperationScope::PassOnWhenNested();
    const bool noMemory = dynamic_cast<const std::bad_alloc*>(&failure) != nullptr ||
                          dynamic_cast<const std::length_error*>(&failure) != nullptr;
    try {
        RecordError(method, noMemory ? detail::kNoMemoryForResult : failure.what());
    } catch (const std::exception&) {
        // Too little memory left even to record it: the operation's answer still tells.
    }
}

std::string Plaitwork::WinErrorText(std::int32_t code) {
    return std::string(detail::Clipped(WinErrorMessage(code)));
}

void Plaitwork::TraceText(std::string_view text, bool useValue) const {
    std::string line;
    if (!useValue && !detail::IsBlank(text)) {
        line.assign(detail::kTracePrefix).append(detail::Clipped(text));
    } else if (dataEnd_ == 0) {
        line.assign(detail::kTraceEmpty);
    } else {
        line.assign(detail::kTracePrefix).append(ValueReference());
    }
    oslayer::OutputDebugStringA(UpToNul(line));
}

void Plaitwork::ChangeThroughCopy(std::string_view method,
                                  const std::function<void(Plaitwork&)>& steps) {
    Plaitwork work;
    work.CopyFrom(*this);
    steps(work);
    const std::string_view error = work.LASTERROR();
    if (detail::TellsNoMemory(error)) {
        RecordError(method, error);
        return;
    }
    StoreValue(work.ValueReference(), false);
    if (Length() != work.Length()) return;  // the store could not get its block (recorded)
    ENCODING = work.ENCODING;
    ENDIAN = work.ENDIAN;
    CODEPAGE = work.CODEPAGE;
}

void Plaitwork::ReportAllocationFailure(Index size, bool quiet) {
    std::string message(detail::kAllocationFailed);
    message.append(std::to_string(size)).append(detail::kAllocationFailedEnd);
    std::string trace(detail::kMallocMethod);
    trace.append(" ").append(message);
    TraceText(trace);
    RecordError(detail::kMallocMethod, message);
    if (!quiet) {
        oslayer::MessageBoxA(nullptr, message, detail::kOutOfMemoryCaption,
                             oslayer::MB_OK | oslayer::MB_ICONINFORMATION);
    }
}

}  // namespace strings
