// The application's style with each of its standard icons made once. Qt's styles make a new
// icon, with new pixmaps, every time they paint one (the buttons a maximised window puts into the
// frame's menu bar are painted so), and Qt's pixmap cache then keeps a copy of every such
// painting: a few kilobytes for each window maximised and closed, never given back. Shared icons
// keep one copy of each. Not a look of its own: everything else is the wrapped style's.
//
// GUI thread only, once the QApplication exists.
#pragma once

#include <QIcon>
#include <QProxyStyle>
#include <map>
#include <utility>

namespace gui {

class SharedStandardIcons final : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;

    // The base style's icon, made once for each icon and layout direction when the caller gives
    // no style option (an option may ask for an icon of its own).
    [[nodiscard]] QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                                     const QWidget* widget) const override;

  private:
    mutable std::map<std::pair<StandardPixmap, Qt::LayoutDirection>, QIcon> icons_;
};

// Puts SharedStandardIcons over the application's style, unless it is there already.
void ShareStandardIcons();

}  // namespace gui
