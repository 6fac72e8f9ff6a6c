// ReportAttributeManager: a table of (control, generator, attribute) -> value.
#include "classlib/report/report_attribute_manager.h"

namespace classlib {

void ReportAttributeManager::SetAttribute(int control, const std::string& generator,
                                          const std::string& attribute, const std::string& value) {
    // Setting the same control, generator and attribute again replaces the earlier value; names
    // match exactly, so "XML" and "xml" are separate keys.
    values_[{control, generator, attribute}] = value;
}

std::optional<std::string> ReportAttributeManager::Attribute(int control,
                                                             const std::string& generator,
                                                             const std::string& attribute) const {
    auto found = values_.find({control, generator, attribute});
    if (found == values_.end()) return std::nullopt;
    // The value is returned by copy, so it stays valid after later sets.
    return found->second;
}

}  // namespace classlib
