// HtmlGenerator: writes a report as HTML, one file per page (or one file for all pages when
// single-file output is on). The first page goes to the named file; the others go to the files
// sub-folder beside it, as "<name>_<page>.htm". Every page carries a navigation bar with links
// to the first, last, next and prior pages, a page list (each entry the page prefix and the
// number) with its prompt and a button that loads the chosen page; links are relative URL paths
// (percent-encoded, whatever the file's name holds). Texts, lines and boxes stand
// at their places (96 pixels to the inch), in UTF-8; a control character in a text is written as
// a blank (runtime::report::PrintableText). One report run, one thread.
#pragma once

#include "classlib/report/output_generator.h"

namespace classlib {

class HtmlGenerator : public OutputGenerator {
  public:
    struct Navigation {
        std::string first = "First";
        std::string last = "Last";
        std::string next = "Next";
        std::string prior = "Prior";
        std::string pagePrompt = "Select Page";
        std::string pagePrefix = "Page_";
        std::string load = "Load Page";
    };

    HtmlGenerator() = default;
    [[nodiscard]] std::string Name() const override { return "HTML"; }
    [[nodiscard]] std::string Extension() const override { return "htm"; }

    void SetDocumentTitle(std::string title) { title_ = std::move(title); }
    void SetNavigation(Navigation navigation) { navigation_ = std::move(navigation); }
    // The sub-folders for further page files and for images, beside the named file; with
    // `create` they are made when missing.
    void SetSubDirectories(std::string files, std::string images, bool create);
    void SetSingleFile(bool on) { singleFile_ = on; }

  protected:
    void ApplySettings() override;
    bool Write(const std::vector<runtime::report::ReportPage>& pages,
               const ReportAttributeManager& attributes, const std::string& path,
               std::string* error) override;

  private:
    // `hrefs`: the link to each page, ready for an attribute value.
    [[nodiscard]] std::string PageHtml(const runtime::report::ReportPage& page, int pageCount,
                                       const std::vector<std::string>& hrefs) const;
    [[nodiscard]] std::string NavigationHtml(int page, int pageCount,
                                             const std::vector<std::string>& hrefs) const;

    std::string title_;
    Navigation navigation_;
    std::string filesFolder_ = "_Files";
    std::string imagesFolder_ = "_Images";
    bool createFolders_ = false;
    bool singleFile_ = false;
};

}  // namespace classlib
