// Building blocks of the procedures' window structures: controls made from the few facts the
// procedures state (texts, pictures, columns), without their places (window_layout.h gives
// those), and the registration of a structure once per process under its module and
// "P1$QUICKWINDOW".
// Not the windows' behaviour. Any thread; registration is thread-safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runtime/window_structure.h"

namespace app::procedures {

inline constexpr const char* kQuickWindow = "P1$QUICKWINDOW";

// A list column: width, data alignment and indent, and the heading's own placement (nothing:
// the heading is placed as the data), as a geometry such as "59 C(2) C(0)" gives them.
struct ColumnGeometry {
    int width = 0;
    runtime::ColumnAlignment data = runtime::ColumnAlignment::Left;
    int indent = 0;
    std::optional<runtime::ColumnPlacement> heading;
};

struct ColumnDef {
    const char* field;    // "DOL:KodDol"
    const char* heading;  // UTF-8
    const char* picture;  // "n_7"
    ColumnGeometry geometry;
    bool endOfLine = false;
};

[[nodiscard]] runtime::ControlSpec ListControl(const std::vector<ColumnDef>& columns,
                                               bool underline = true);
[[nodiscard]] runtime::ControlSpec Button(const char* text, int parent = 0);
[[nodiscard]] runtime::ControlSpec SheetControl();
[[nodiscard]] runtime::ControlSpec TabControl(const char* text, int sheet);
[[nodiscard]] runtime::ControlSpec EntryControl(const char* use, const char* picture,
                                                const char* tip, int parent = 0);
[[nodiscard]] runtime::ControlSpec PromptControl(const char* text, int parent = 0);

// A text of the system (UTF-8 in the source) as the runtime holds it (cp1251).
[[nodiscard]] std::string Runtime(const char* utf8);

// Registers `structure` under (module, "P1$QUICKWINDOW") unless one is registered there.
void RegisterOnce(const char* module, runtime::WindowStructure structure);

}  // namespace app::procedures
