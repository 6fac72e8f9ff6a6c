// XmlGenerator: writes a report as one XML document (UTF-8) under a root element. A printed text
// becomes an element when the report gave its control the "XML" attributes "TagType" 1 and a
// "TagName"; with "ValueFromText" 1 the element's value is the text as printed (blanks around it
// trimmed). Texts without a tag name give no element. A value holds only characters XML 1.0
// allows: a control character is written as a blank (runtime::report::PrintableText). Elements
// follow the pages in print order. Tag names keep the labels' prefixes ("SHS:NameShip"); the root
// element declares each prefix with a namespace name of our own ("urn:tessik:report-label:SHS"), so
// that parsers that read namespaces take the file as well; where a label is no qualified name, its
// further colons are written as "_" ("String36:2" -> "String36_2"). One report run, one thread.
#pragma once

#include "classlib/report/output_generator.h"

namespace classlib {

class XmlGenerator : public OutputGenerator {
  public:
    XmlGenerator() = default;
    [[nodiscard]] std::string Name() const override { return "XML"; }
    [[nodiscard]] std::string Extension() const override { return "xml"; }

    void SetRootTag(std::string tag) { rootTag_ = std::move(tag); }
    void SetForceXmlHeader(bool on) { xmlHeader_ = on; }
    void SetUseCrLf(bool on) { crLf_ = on; }
    void SetPagesAsParentTags(bool on) { pagesAsParentTags_ = on; }

    // The document for `pages`.
    [[nodiscard]] std::string Document(const std::vector<runtime::report::ReportPage>& pages,
                                       const ReportAttributeManager& attributes) const;

  protected:
    void ApplySettings() override;
    bool Write(const std::vector<runtime::report::ReportPage>& pages,
               const ReportAttributeManager& attributes, const std::string& path,
               std::string* error) override;

  private:
    std::string rootTag_ = "Document";
    bool xmlHeader_ = true;
    bool crLf_ = false;
    bool pagesAsParentTags_ = false;
};

}  // namespace classlib
