// ReportAttributeManager: attributes that a report gives its controls for one output generator
// ("TagType", "TagName", "ValueFromText" for "XML"). A report run owns one; its generators read
// it when they write. Not thread-safe: one report run, one thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>

namespace classlib {

class ReportAttributeManager {
  public:
    void SetAttribute(int control, const std::string& generator, const std::string& attribute,
                      const std::string& value);
    // The attribute's value, nothing when it was never set.
    [[nodiscard]] std::optional<std::string> Attribute(int control, const std::string& generator,
                                                       const std::string& attribute) const;

  private:
    std::map<std::tuple<int, std::string, std::string>, std::string> values_;
};

}  // namespace classlib
