// OutputGenerator: settings first, then the output file.
#include "classlib/report/output_generator.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace classlib {

bool OutputGenerator::Generate(const std::vector<runtime::report::ReportPage>& pages,
                               const ReportAttributeManager& attributes,
                               const std::string& chosenPath, std::string* error) {
    // The settings run first because the base hook clears the stored name, and any name an
    // override then sets wins over the user's chosen path.
    ApplySettings();
    const std::string path = outputFileName_.empty() ? chosenPath : outputFileName_;
    if (path.empty()) {
        *error = "No output file was named.";
        return false;
    }
    return Write(pages, attributes, path, error);
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string* error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (out) out.close();
    // A failed open, write or close leaves the stream bad and ends here, with errno's text after
    // the path.
    if (!out) {
        *error = "Cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace classlib
