// OutputTargetSelector: the output generators a report offers in its preview, in the order
// added, each enabled or not. It does not own them. One report run, one thread.
#pragma once

#include <string>
#include <vector>

#include "classlib/report/output_generator.h"

namespace classlib {

class OutputTargetSelector {
  public:
    void AddOutputGenerator(OutputGenerator* generator, bool enabled);
    // The enabled generators, in the order added.
    [[nodiscard]] std::vector<OutputGenerator*> Enabled() const;
    // Their names, as the preview lists them.
    [[nodiscard]] std::vector<std::string> EnabledNames() const;

  private:
    struct Target {
        OutputGenerator* generator;
        bool enabled;
    };
    std::vector<Target> targets_;
};

}  // namespace classlib
