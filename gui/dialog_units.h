// Dialog units to pixels, from the metrics of a window's font, and the fonts the structures name.
//
// A horizontal dialog unit is a quarter of the font's average character width, a vertical one
// an eighth of its height, so a window keeps its proportions whatever font it is drawn in.
// "MS Sans Serif" and "Arial" have no free copies; they map to a metric-compatible free face.
// GUI thread only (font metrics need the QGuiApplication).
#pragma once

#include <QFont>
#include <QRect>
#include <string>

#include "runtime/window_structure.h"

namespace gui {

// The font a structure names (cp1251 family, points); an empty family gives the default face.
[[nodiscard]] QFont FontFor(const std::string& family, int points);

class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);
    [[nodiscard]] int X(int units) const { return (units * averageWidth_ + 2) / 4; }
    [[nodiscard]] int Y(int units) const { return (units * height_ + 4) / 8; }
    [[nodiscard]] QRect Rect(const runtime::DialogRect& rect) const;
    // Pixels back to dialog units, rounded to the nearest.
    [[nodiscard]] int FromX(int pixels) const {
        return (pixels * 4 + averageWidth_ / 2) / averageWidth_;
    }
    [[nodiscard]] int FromY(int pixels) const { return (pixels * 8 + height_ / 2) / height_; }
    [[nodiscard]] runtime::DialogRect FromRect(const QRect& rect) const {
        return {FromX(rect.x()), FromY(rect.y()), FromX(rect.width()), FromY(rect.height())};
    }

  private:
    int averageWidth_;
    int height_;
};

}  // namespace gui
