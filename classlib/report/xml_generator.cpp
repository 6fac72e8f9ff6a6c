// XmlGenerator: one element per tagged text.
#include "classlib/report/xml_generator.h"

#include "classlib/report/markup_text.h"
#include "oslayer/codepage.h"

namespace classlib {
namespace {

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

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
    std::string xml;
    if (xmlHeader_) xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + end;
    xml += "<" + rootTag_ + ">" + end;
    for (const auto& page : pages) {
        if (pagesAsParentTags_) xml += "<Page" + std::to_string(page.number) + ">" + end;
        for (const auto& item : page.items) {
            const auto* text = std::get_if<runtime::report::TextItem>(&item);
            if (text == nullptr) continue;
            if (attributes.Attribute(text->control, Name(), "TagType") != "1") continue;
            const auto tag = attributes.Attribute(text->control, Name(), "TagName");
            if (!tag || tag->empty()) continue;
            const std::string value =
                attributes.Attribute(text->control, Name(), "ValueFromText") == "1"
                    ? oslayer::AnsiToUtf8(Trimmed(text->text))
                    : std::string();
            const std::string name = oslayer::AnsiToUtf8(*tag);
            xml += "<" + name + ">" + EscapedContent(value) + "</" + name + ">" + end;
        }
        if (pagesAsParentTags_) xml += "</Page" + std::to_string(page.number) + ">" + end;
    }
    xml += "</" + rootTag_ + ">" + end;
    return xml;
}

bool XmlGenerator::Write(const std::vector<runtime::report::ReportPage>& pages,
                         const ReportAttributeManager& attributes, const std::string& path,
                         std::string* error) {
    return WriteWholeFile(path, Document(pages, attributes), error);
}

}  // namespace classlib
