// Escaping text for the markup outputs (HTML, XML): the characters that would end or open markup
// become entities. Not a converter: the text keeps its code page. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace classlib {

// `text` with &, < and > written as entities, for element content.
[[nodiscard]] std::string EscapedContent(std::string_view text);

// `text` with &, <, > and " written as entities, fit for quoted attribute values too.
[[nodiscard]] std::string EscapedAttribute(std::string_view text);

}  // namespace classlib
