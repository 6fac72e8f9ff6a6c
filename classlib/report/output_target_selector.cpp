// OutputTargetSelector: a list of generators with their enabled flags.
#include "classlib/report/output_target_selector.h"

namespace classlib {

void OutputTargetSelector::AddOutputGenerator(OutputGenerator* generator, bool enabled) {
    // Only the raw pointer is kept, not owned; adding the same generator twice lists it twice.
    targets_.push_back({generator, enabled});
}

std::vector<OutputGenerator*> OutputTargetSelector::Enabled() const {
    std::vector<OutputGenerator*> enabled;
    for (const Target& target : targets_) {
        if (target.enabled) enabled.push_back(target.generator);
    }
    return enabled;
}

std::vector<std::string> OutputTargetSelector::EnabledNames() const {
    std::vector<std::string> names;
    // The names come from the same Enabled() filter, so name i in the preview's list is generator
    // i of Enabled(), the index an Export choice uses.
    for (OutputGenerator* generator : Enabled()) names.push_back(generator->Name());
    return names;
}

}  // namespace classlib
