// Sort keys for the data files' keys that ignore case.
//
// A text in cp1251 maps to a byte string whose plain byte order is the keys' order: blanks and
// other signs first, then digits, then Latin letters, then Cyrillic letters in Russian
// alphabetical order with Ё right after Е; upper and lower case map to the same byte. Trailing
// blanks are dropped, so texts that differ only in trailing blanks get the same key, and the key
// of a prefix is a prefix of the key. This is not a display form: keys are only compared.
// Pure functions, callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace runtime::data {

// The sort key of `text` (cp1251 bytes, blank-padded or not). Empty when the text is blank.
[[nodiscard]] std::string NoCaseSortKey(std::string_view text);

// Orders two cp1251 texts as their sort keys do: negative, 0 or positive.
[[nodiscard]] int CompareNoCase(std::string_view left, std::string_view right);

}  // namespace runtime::data
