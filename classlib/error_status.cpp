// ErrorStatus: the per-thread procedure names and error details.
#include "classlib/error_status.h"

namespace classlib {

void ErrorStatus::PushProcedure(std::string_view name) {
    procedures_.emplace_back(name);
}

void ErrorStatus::PopProcedure() {
    if (!procedures_.empty()) procedures_.pop_back();
}

// The view points into the stored name, so it lasts only until the next PushProcedure or
// PopProcedure.
std::string_view ErrorStatus::CurrentProcedure() const {
    return procedures_.empty() ? std::string_view() : std::string_view(procedures_.back());
}

// Code and text are replaced together, so they describe one failure.
void ErrorStatus::SetError(long code, std::string_view text) {
    errorCode_ = code;
    errorText_ = text;
}

}  // namespace classlib
