// Escaping text for the markup outputs (see markup_text.h).
#include "classlib/report/markup_text.h"

namespace classlib {
namespace {

// Each byte is copied or replaced in turn, so multi-byte characters pass through unchanged, and a
// double quote is replaced only when `quotes` is set. Example: `a<"b"` gives `a&lt;"b"` for
// content and `a&lt;&quot;b&quot;` for an attribute.
std::string Escaped(std::string_view text, bool quotes) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += quotes ? "&quot;" : "\"";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

std::string EscapedContent(std::string_view text) {
    return Escaped(text, false);
}

std::string EscapedAttribute(std::string_view text) {
    return Escaped(text, true);
}

}  // namespace classlib
