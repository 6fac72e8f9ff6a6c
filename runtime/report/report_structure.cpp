// The report structures' lookups and their process-wide registry.
#include "runtime/report/report_structure.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace runtime::report {

// Scans in declaration order and answers the first band of `kind`; the pointer points into `bands`
// and stays valid as long as the structure lives.
const ReportBand* ReportStructure::FindBand(BandKind kind) const {
    for (const ReportBand& band : bands) {
        if (band.kind == kind) return &band;
    }
    return nullptr;
}

// With two bands of one number, the first in `bands` is the one found.
const ReportBand* ReportStructure::FindBandByNumber(int number) const {
    for (const ReportBand& band : bands) {
        if (band.number == number) return &band;
    }
    return nullptr;
}

namespace {

void SortByNumber(std::vector<const ReportControl*>* controls) {
    // stable_sort keeps controls of equal number in the order they were collected: declaration
    // order within a band, and band order across bands for AllControls.
    std::stable_sort(
        controls->begin(), controls->end(),
        [](const ReportControl* a, const ReportControl* b) { return a->number < b->number; });
}

}  // namespace

std::vector<const ReportControl*> ReportBand::InControlOrder() const {
    std::vector<const ReportControl*> ordered;
    for (const ReportControl& control : controls) ordered.push_back(&control);
    SortByNumber(&ordered);
    return ordered;
}

std::vector<const ReportControl*> ReportStructure::AllControls() const {
    std::vector<const ReportControl*> all;
    for (const ReportBand& band : bands) {
        for (const ReportControl& control : band.controls) all.push_back(&control);
    }
    SortByNumber(&all);
    return all;
}

namespace {

struct Registry {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<const ReportStructure>, std::less<>> structures;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// The newline separates the two parts, so ("ab", "c") and ("a", "bc") give different keys, "ab\nc"
// and "a\nbc".
std::string KeyOf(std::string_view module, std::string_view name) {
    std::string key(module);
    key += '\n';
    key += name;
    return key;
}

}  // namespace

bool RegisterReportStructure(std::string_view module, std::string_view name,
                             ReportStructure structure) {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    // emplace leaves an existing entry untouched, and its `.second` is then false, which is how
    // the first registration stays.
    return registry.structures
        .emplace(KeyOf(module, name), std::make_shared<const ReportStructure>(std::move(structure)))
        .second;
}

std::shared_ptr<const ReportStructure> FindReportStructure(std::string_view module,
                                                           std::string_view name) {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    auto found = registry.structures.find(KeyOf(module, name));
    // The caller gets a shared owner and can use the structure after the lock is released.
    return found == registry.structures.end() ? nullptr : found->second;
}

}  // namespace runtime::report
