// XmlGenerator: one element per tagged text.
#include "classlib/report/xml_generator.h"

#include <algorithm>
#include <cctype>

#include "classlib/report/markup_text.h"
#include "oslayer/codepage.h"
#include "runtime/report/report_engine.h"

namespace classlib {
namespace {

// Strips blanks at both ends only, so "  12 " gives "12"; an empty or all-blank text gives "".
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A part can start a name when its first byte is a letter, "_" or any byte from 0x80 up, so UTF-8
// letters pass; an empty part or one starting with a digit, such as "2", cannot.
bool StartsAName(std::string_view part) {
    if (part.empty()) return false;
    const unsigned char first = static_cast<unsigned char>(part.front());
    return std::isalpha(first) || first == '_' || first >= 0x80;
}

// `label` as a qualified XML name: as it stands when it is one ("SHS:NameShip", "PageCount").
// A namespace-aware parser takes at most one colon, followed by a name, so the parts that would
// break that are joined with "_" instead ("String36:2" -> "String36_2", "SHS:NazPortaUP:2" ->
// "SHS:NazPortaUP_2").
std::string QualifiedName(std::string_view label) {
    std::string name;
    bool prefixed = false;
    std::size_t start = 0;
    // Each pass takes the part up to the next colon, or the rest of the label. The first part
    // starts the name, the first later part that can start a name follows the one colon, and every
    // other part is joined with "_". For example, "SHS:NazPortaUP:2" gives "SHS", then
    // ":NazPortaUP", then "_2".
    for (std::size_t colon = label.find(':');; colon = label.find(':', start)) {
        const std::string_view part = label.substr(start, colon - start);
        if (start == 0) {
            name = part;
        } else if (!prefixed && StartsAName(part)) {
            name += ":" + std::string(part);
            prefixed = true;
        } else {
            name += "_" + std::string(part);
        }
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return name;
}

// The prefix of a qualified name; "" when it has none.
std::string PrefixOf(const std::string& name) {
    // Only the first colon counts, matching QualifiedName's single prefix.
    const auto colon = name.find(':');
    return colon == std::string::npos ? std::string() : name.substr(0, colon);
}

// Declares each prefix of `names` once, with a namespace name of the program's own.
std::string PrefixDeclarations(const std::vector<std::string>& names) {
    // Prefixes are declared in order of first use; a repeat is found by a linear search and
    // skipped.
    std::vector<std::string> declared;
    std::string declarations;
    for (const std::string& name : names) {
        const std::string prefix = PrefixOf(name);
        if (prefix.empty() ||
            std::find(declared.begin(), declared.end(), prefix) != declared.end()) {
            continue;
        }
        declared.push_back(prefix);
        declarations += " xmlns:" + prefix + "=\"urn:tessik:report-label:" + prefix + "\"";
    }
    return declarations;
}

}  // namespace

// The base settings are applied first, and then this generator's defaults replace the values kept
// here.
void XmlGenerator::ApplySettings() {
    OutputGenerator::ApplySettings();
    rootTag_ = "Document";
    xmlHeader_ = true;
    crLf_ = false;
    pagesAsParentTags_ = false;
}

std::string XmlGenerator::Document(const std::vector<runtime::report::ReportPage>& pages,
                                   const ReportAttributeManager& attributes) const {
    const std::string end = crLf_ ? "\r\n" : "\n";
    const std::string root = QualifiedName(rootTag_);
    // The root goes into `names` so that its prefix is declared too. Each tag is added while the
    // body is built, and the declarations are written on the root only afterwards.
    std::vector<std::string> names{root};
    std::string body;
    for (const auto& page : pages) {
        if (pagesAsParentTags_) body += "<Page" + std::to_string(page.number) + ">" + end;
        for (const auto& item : page.items) {
            const auto* text = std::get_if<runtime::report::TextItem>(&item);
            if (text == nullptr) continue;
            // Only texts whose control has TagType "1" for this generator's Name become elements;
            // all other page items are dropped.
            if (attributes.Attribute(text->control, Name(), "TagType") != "1") continue;
            const auto tag = attributes.Attribute(text->control, Name(), "TagName");
            // A missing or empty TagName also skips the text.
            if (!tag || tag->empty()) continue;
            // When ValueFromText is "1", the content is the printable text, trimmed and converted
            // to UTF-8. Otherwise the element is written empty.
            const std::string value =
                attributes.Attribute(text->control, Name(), "ValueFromText") == "1"
                    ? oslayer::AnsiToUtf8(Trimmed(runtime::report::PrintableText(text->text)))
                    : std::string();
            const std::string name = QualifiedName(oslayer::AnsiToUtf8(*tag));
            names.push_back(name);
            body += "<" + name + ">" + EscapedContent(value) + "</" + name + ">" + end;
        }
        if (pagesAsParentTags_) body += "</Page" + std::to_string(page.number) + ">" + end;
    }
    std::string xml;
    if (xmlHeader_) xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + end;
    return xml + "<" + root + PrefixDeclarations(names) + ">" + end + body + "</" + root + ">" +
           end;
}

bool XmlGenerator::Write(const std::vector<runtime::report::ReportPage>& pages,
                         const ReportAttributeManager& attributes, const std::string& path,
                         std::string* error) {
    return WriteWholeFile(path, Document(pages, attributes), error);
}

}  // namespace classlib
