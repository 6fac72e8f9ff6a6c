// The explicit start-up and shut-down order of the leak-check layer's static objects.
#include "leakcheck/process_lifetime.h"

#include <optional>

#include "leakcheck/checker_state.h"
#include "leakcheck/com_helpers.h"

namespace leakcheck {
namespace {

constexpr long kVariantSlots = 256;

struct ComGlobals {
    MissingArgVariant missingArgument;
    VariantArray variants;
    ComObjectHolder objectHolder;

    ComGlobals() { variants.AllocVariantArray(kVariantSlots); }
};

struct ObjectMaps {
    // The maps take the helper from the shared state, so they are built only after the checker's
    // start has set or cleared it.
    GuardedObjectMap first{State().utility};
    GuardedObjectMap second{State().utility};
    GuardedObjectMap third{State().utility};
};

// Optionals let the start and the stop build and destroy these at fixed points.
std::optional<ComGlobals> comGlobals;
std::optional<ObjectMaps> objectMaps;

}  // namespace

void StartLeakCheckLayer(const CheckerSettings& settings) {
    // A local, so the holder exists only while the start runs.
    ProcessHeapHolder heapHolder;
    LeakCheckerModuleInit(settings);
    comGlobals.emplace();
    objectMaps.emplace();
}

void StopLeakCheckLayer() {
    objectMaps.reset();
    comGlobals.reset();
    LeakCheckerModuleTerm();
}

}  // namespace leakcheck
