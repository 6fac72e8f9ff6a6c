// Window structures and their registry; see window_structure.h.
#include "runtime/window_structure.h"

#include <map>
#include <mutex>
#include <utility>

namespace runtime {

// Scans every control in number order and keeps those whose parent field equals `parent`, so the
// result is ascending. A parent with no children, or a number outside 1..ControlCount(), gives an
// empty vector.
std::vector<int> WindowStructure::ChildrenOf(int parent) const {
    std::vector<int> children;
    for (int number = 1; number <= ControlCount(); ++number) {
        if (Control(number).parent == parent) children.push_back(number);
    }
    return children;
}

// Linear scan from control 1 with a byte-exact comparison, so with duplicate labels the lowest
// number wins. 0 can stand for "none" because control numbers start at 1.
int WindowStructure::FindLabel(std::string_view label) const {
    for (int number = 1; number <= ControlCount(); ++number) {
        if (Control(number).label == label) return number;
    }
    return 0;
}

namespace {

bool IsMenuPart(ControlKind kind) {
    return kind == ControlKind::Menu || kind == ControlKind::Item || kind == ControlKind::Separator;
}

bool IsMenuHolder(ControlKind kind) {
    return kind == ControlKind::MenuBar || kind == ControlKind::Menu;
}

// Why `control` cannot sit under `parentKind` (nullopt: the window itself), or empty.
std::string PlacementFault(const ControlSpec& control, std::optional<ControlKind> parentKind) {
    // Menu parts are handled first and return here, so a Menu under a Menu is accepted even though
    // the general rule at the end would refuse it.
    if (IsMenuPart(control.kind)) {
        if (!parentKind || !IsMenuHolder(*parentKind)) return "must sit in the menu bar or a menu";
        return {};
    }
    if (control.kind == ControlKind::Tab) {
        // The optional is compared with a kind directly, and an empty optional (the window) is
        // unequal to Sheet, so a tab at window level is refused as well.
        if (parentKind != ControlKind::Sheet) return "must sit in a sheet";
        return {};
    }
    if (control.kind == ControlKind::MenuBar) {
        // Any parent at all is refused, so a menu bar can only sit at window level; how many bars
        // there are is counted by the caller.
        if (parentKind) return "must sit in the window";
        return {};
    }
    // Every other kind ends up here: it may sit in no parent or in a Tab only. For example, an
    // Entry directly under a Sheet is refused, while one under a Tab of that sheet passes.
    if (parentKind && *parentKind != ControlKind::Tab) return "must sit in the window or a tab";
    return {};
}

std::string ListFault(const ControlSpec& control) {
    // A width of 0 fails here even though a DialogRect width of 0 means the default size; list
    // columns need an explicit positive width.
    if (control.format.columns.empty()) return "has no columns";
    for (const ListColumn& column : control.format.columns) {
        if (column.width <= 0) return "has a column without width";
    }
    return {};
}

}  // namespace

// Stops at the first fault and names the control by number, for example "control 3: must sit in a
// sheet".
std::string CheckWindowStructure(const WindowStructure& structure) {
    int menuBars = 0;
    for (int number = 1; number <= structure.ControlCount(); ++number) {
        const ControlSpec& control = structure.Control(number);
        const std::string name = "control " + std::to_string(number);
        // A parent numbered below the child means the parent's kind can be read at the next lines
        // and rules out cycles; control 1 can only have parent 0.
        if (control.parent < 0 || control.parent >= number) {
            return name + ": its parent is not an earlier control";
        }
        std::optional<ControlKind> parentKind;
        if (control.parent != 0) parentKind = structure.Control(control.parent).kind;
        if (std::string fault = PlacementFault(control, parentKind); !fault.empty()) {
            return name + ": " + fault;
        }
        // Because of the &&, only menu bars bump the count: the first bar makes it 1 and passes, a
        // second makes it 2 and is reported.
        if (control.kind == ControlKind::MenuBar && ++menuBars > 1) {
            return name + ": a second menu bar";
        }
        if (control.kind == ControlKind::List) {
            if (std::string fault = ListFault(control); !fault.empty()) return name + ": " + fault;
        }
    }
    return {};
}

namespace {

// One process-wide table behind one mutex, keyed by (module, name). Values are shared pointers to
// const, so a structure a caller already holds stays alive after it leaves the table.
struct Registry {
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<const WindowStructure>,
             std::less<>>
        structures;
};

Registry& TheRegistry() {
    // A function-local static is built on the first call, and the language initialises it once
    // even when several threads make that first call.
    static Registry registry;
    return registry;
}

}  // namespace

std::string RegisterWindowStructure(std::string_view module, std::string_view name,
                                    WindowStructure structure) {
    // The check runs before the lock is taken, so an unsound structure never enters the table. The
    // fault gets a prefix, e.g. "M W: control 2: has no columns".
    if (std::string fault = CheckWindowStructure(structure); !fault.empty()) {
        return std::string(module) + " " + std::string(name) + ": " + fault;
    }
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    // try_emplace leaves an existing entry untouched, so the first registration stays; the new
    // structure, already wrapped, is dropped.
    auto [where, inserted] = registry.structures.try_emplace(
        {std::string(module), std::string(name)},
        std::make_shared<const WindowStructure>(std::move(structure)));
    if (!inserted) {
        return std::string(module) + " " + std::string(name) + ": already registered";
    }
    return {};
}

std::shared_ptr<const WindowStructure> FindWindowStructure(std::string_view module,
                                                           std::string_view name) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    auto where = registry.structures.find(std::pair{std::string(module), std::string(name)});
    if (where == registry.structures.end()) return nullptr;
    // The caller gets its own shared owner of the registered structure.
    return where->second;
}

void ClearWindowStructuresForTesting() {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    // Drops only the table's references; structures still held by callers survive.
    registry.structures.clear();
}

}  // namespace runtime
