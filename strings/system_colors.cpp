// The system colour table (see system_colors.h).
#include "strings/system_colors.h"

#include <mutex>
#include <utility>

namespace strings {
namespace {

constexpr std::uint32_t Rgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return red | (green << 8) | (blue << 16);
}

// The standard desktop scheme, by index: scroll bar, desktop, active caption, inactive caption,
// menu, window, window frame, menu text, window text, caption text, active border, inactive
// border, application workspace, highlight, highlight text, button face, button shadow, grey
// text, button text, inactive caption text, button highlight, 3-D dark shadow, 3-D light, tooltip
// text, tooltip background, (unused), hot-tracked item, active and inactive caption gradients,
// menu highlight, menu bar.
std::vector<std::uint32_t> StandardScheme() {
    return {
        Rgb(200, 200, 200), Rgb(0, 0, 0),       Rgb(153, 180, 209), Rgb(191, 205, 219),
        Rgb(240, 240, 240), Rgb(255, 255, 255), Rgb(100, 100, 100), Rgb(0, 0, 0),
        Rgb(0, 0, 0),       Rgb(0, 0, 0),       Rgb(180, 180, 180), Rgb(244, 247, 252),
        Rgb(171, 171, 171), Rgb(0, 120, 215),   Rgb(255, 255, 255), Rgb(240, 240, 240),
        Rgb(160, 160, 160), Rgb(109, 109, 109), Rgb(0, 0, 0),       Rgb(0, 0, 0),
        Rgb(255, 255, 255), Rgb(105, 105, 105), Rgb(227, 227, 227), Rgb(0, 0, 0),
        Rgb(255, 255, 225), Rgb(0, 0, 0),       Rgb(0, 102, 204),   Rgb(185, 209, 234),
        Rgb(215, 228, 242), Rgb(51, 153, 255),  Rgb(240, 240, 240),
    };
}

std::mutex& TableLock() {
    static std::mutex lock;
    return lock;
}

std::vector<std::uint32_t>& Table() {
    static std::vector<std::uint32_t> table = StandardScheme();
    return table;
}

}  // namespace

std::uint32_t SystemColor(std::uint32_t index) {
    std::lock_guard guard(TableLock());
    const std::vector<std::uint32_t>& table = Table();
    return index < table.size() ? table[index] : 0;
}

ScopedSystemColors::ScopedSystemColors(std::vector<std::uint32_t> table) {
    std::lock_guard guard(TableLock());
    previous_ = std::exchange(Table(), std::move(table));
}

ScopedSystemColors::~ScopedSystemColors() {
    std::lock_guard guard(TableLock());
    Table() = std::move(previous_);
}

}  // namespace strings
