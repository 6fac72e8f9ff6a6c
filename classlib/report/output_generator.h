// OutputGenerator: the common shape of the four report outputs (HTML, PDF, text, XML). A
// generator writes the pages of a finished report to a file; its settings hook (ApplySettings,
// which a report procedure overrides and which calls its parent first) runs before each output.
// When the settings leave the output file's name empty, the name is the one the user gave when
// choosing this output target in the preview.
//
// A generator belongs to one report run on one thread.
#pragma once

#include <string>
#include <vector>

#include "classlib/report/report_attribute_manager.h"
#include "runtime/report/report_page.h"

namespace classlib {

class OutputGenerator {
  public:
    virtual ~OutputGenerator() = default;
    OutputGenerator(const OutputGenerator&) = delete;
    OutputGenerator& operator=(const OutputGenerator&) = delete;

    // The generator's name, as report attributes name it: "HTML", "PDF", "TXT", "XML".
    [[nodiscard]] virtual std::string Name() const = 0;
    // The usual file extension, without the dot.
    [[nodiscard]] virtual std::string Extension() const = 0;

    // Applies the settings, then writes `pages` to the settings' file name or else to
    // `chosenPath`. Answers false with a reason in `error`.
    bool Generate(const std::vector<runtime::report::ReportPage>& pages,
                  const ReportAttributeManager& attributes, const std::string& chosenPath,
                  std::string* error);

    void SetOutputFileName(std::string name) { outputFileName_ = std::move(name); }
    [[nodiscard]] const std::string& OutputFileName() const { return outputFileName_; }

  protected:
    OutputGenerator() = default;
    // The settings hook; the base resets the output file name.
    virtual void ApplySettings() { outputFileName_.clear(); }
    virtual bool Write(const std::vector<runtime::report::ReportPage>& pages,
                       const ReportAttributeManager& attributes, const std::string& path,
                       std::string* error) = 0;

  private:
    std::string outputFileName_;
};

// Writes `bytes` to `path` (replacing it); false with a reason in `error`.
bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string* error);

}  // namespace classlib
