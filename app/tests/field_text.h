// Test helpers of the app tests: reading and writing a record's fixed-size text field as a plain
// string. Not for the program itself. Any thread that owns the record.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/text.h"

namespace app::tests {

// Stores `text` in `field`, cut to its size and blank-padded.
template <std::size_t N>
void Put(runtime::String<N>& field, std::string_view text) {
    field = text;
}

// The field's text without trailing blanks.
template <std::size_t N>
std::string Get(const runtime::String<N>& field) {
    return std::string(field.clipped());
}

}  // namespace app::tests
