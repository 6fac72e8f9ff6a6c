// A report preview window: toolbar, page image, choices.
#include "gui/preview_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/report_painter.h"
#include "gui/save_file_dialog.h"
#include "gui/text_codec.h"
#include "gui/window_placement.h"

namespace gui {

using runtime::report::PreviewChoice;

namespace {
// This is the resolution at 100% zoom. Render divides by 1000, so page sizes are in thousandths of
// an inch.
constexpr int kScreenDotsPerInch = 96;
// 0 stands for the "Страница" choice, which fits the whole page to the viewport.
constexpr int kZoomChoices[] = {0, 50, 75, 100, 150, 200};
}  // namespace

PreviewWindow::PreviewWindow(runtime::report::SharedPages pages,
                             runtime::report::PreviewOptions options,
                             runtime::report::PreviewChoiceSink sink)
    : pages_(std::move(pages)),
      options_(std::move(options)),
      sink_(std::move(sink)),
      zoom_(options_.zoom) {
    // The window deletes itself once closed, so no pointer to it may be used after close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(FromRuntimeText(options_.caption));
    // Two rows of controls, paging and zoom above, printing, saving and closing below, so that
    // the preview fits an 800x600 screen with every button in sight.
    auto* pagingBar = new QHBoxLayout;
    auto* outputBar = new QHBoxLayout;
    // The button helper adds to whatever bar points at. Switching bar to outputBar later sends the
    // remaining buttons to the second row.
    QHBoxLayout* bar = pagingBar;
    auto button = [this, &bar](const QString& text, auto action) {
        auto* pushButton = new QPushButton(text, this);
        connect(pushButton, &QPushButton::clicked, this, action);
        bar->addWidget(pushButton);
        return pushButton;
    };
    // The page count is fixed here; the last-page button keeps its own copy of it.
    const int count = static_cast<int>(pages_->size());
    button(QStringLiteral("Первая"), [this] { GoTo(1); });
    button(QStringLiteral("Предыдущая"), [this] { GoTo(page_ - 1); });
    pageBox_ = new QSpinBox(this);
    // With no pages the range is still 1 to 1, so the box stays valid while the suffix shows "/
    // 0".
    pageBox_->setRange(1, std::max(count, 1));
    pageBox_->setSuffix(QStringLiteral(" / %1").arg(count));
    // GoTo sets the box only when its value differs. The signal that setValue raises comes back
    // with the same page and stops there.
    connect(pageBox_, &QSpinBox::valueChanged, this, [this](int page) { GoTo(page); });
    bar->addWidget(pageBox_);
    button(QStringLiteral("Следующая"), [this] { GoTo(page_ + 1); });
    button(QStringLiteral("Последняя"), [this, count] { GoTo(count); });
    if (options_.allowUserZoom) {
        auto* zoom = new QComboBox(this);
        for (int percent : kZoomChoices) {
            zoom->addItem(
                percent == 0 ? QStringLiteral("Страница") : QStringLiteral("%1%").arg(percent),
                percent);
        }
        // A starting zoom that no item carries makes findData give -1. The box then shows the
        // first, page-fit item, while zoom_ keeps the given value.
        zoom->setCurrentIndex(std::max(0, zoom->findData(zoom_)));
        // Each item carries its percentage as data, so the number comes from the item data, not
        // from parsing the label.
        connect(zoom, &QComboBox::currentIndexChanged, this,
                [this, zoom](int index) { SetZoom(zoom->itemData(index).toInt()); });
        bar->addWidget(zoom);
    }
    bar->addStretch();
    bar = outputBar;
    button(QStringLiteral("Печать"), [this] { Choose(PreviewChoice::Kind::PrintAll); });
    if (options_.allowPrintCurrent) {
        button(QStringLiteral("Печать страницы"),
               [this] { Choose(PreviewChoice::Kind::PrintCurrent); });
    }
    // Targets keep the order of options_.targets. SaveAs uses the index both to find the extension
    // and to tell the report which output was chosen.
    targets_ = new QComboBox(this);
    for (const std::string& target : options_.targets) targets_->addItem(FromRuntimeText(target));
    bar->addWidget(targets_);
    button(QStringLiteral("Сохранить как..."), [this] {
        SaveAs();
    })->setEnabled(!options_.targets.empty());
    bar->addStretch();
    button(QStringLiteral("Закрыть"), [this] { close(); });
    image_ = new QLabel(this);
    image_->setAlignment(Qt::AlignCenter);
    scroll_ = new QScrollArea(this);
    scroll_->setWidget(image_);
    scroll_->setWidgetResizable(true);
    // The scroll area has stretch 1, so it takes all the height the two button rows leave.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(pagingBar);
    layout->addLayout(outputBar);
    layout->addWidget(scroll_, 1);
    // Where it last stood, or in the middle of the screen; all of it where it can be seen.
    const QRect screen = VisibleScreenOf(*this);
    QRect wanted(QPoint(), QSize(900, 700));
    wanted.moveCenter(screen.center());
    if (options_.placement) {
        const auto& placement = *options_.placement;
        // A saved placement replaces the centred default. Either way, KeepOnScreen then moves and
        // shrinks the rectangle into the visible screen.
        wanted = QRect(placement.x, placement.y, placement.width, placement.height);
    }
    KeepOnScreen(wanted);
    // The first render uses page 1 and the starting zoom. For page-fit, showEvent and resizeEvent
    // render again once the viewport size is known.
    Render();
}

void PreviewWindow::GoTo(int page) {
    const int count = static_cast<int>(pages_->size());
    // With no pages nothing changes, and page_ stays 1.
    if (count == 0) return;
    // Previous at page 1 and Next at the last page ask for 0 and count+1; clamping keeps the page
    // where it is.
    page_ = std::clamp(page, 1, count);
    if (pageBox_->value() != page_) pageBox_->setValue(page_);
    Render();
}

void PreviewWindow::SetZoom(int percent) {
    zoom_ = percent;
    Render();
}

void PreviewWindow::Render() {
    if (pages_->empty()) return;
    const auto& page = (*pages_)[static_cast<std::size_t>(page_ - 1)];
    // At 100% a page is drawn at 96 pixels per inch; 150% gives 144.
    double dotsPerInch = kScreenDotsPerInch * zoom_ / 100.0;
    if (zoom_ == 0) {
        // The whole page inside the visible area, by whichever of its sides is the tighter fit.
        const QSize room = scroll_->maximumViewportSize() - QSize(10, 10);
        // For a page 8500 wide and a viewport 850 wide, the room is 840, which gives 840*1000/8500
        // ≈ 98.8 dpi. The smaller of the two sides' values wins. A room under 100 pixels counts as
        // 100, and a page side of 0 counts as 1.
        dotsPerInch = std::min(std::max(100, room.width()) * 1000.0 / std::max(1, page.width),
                               std::max(100, room.height()) * 1000.0 / std::max(1, page.height));
    }
    // The pixel size is the page size in thousandths of an inch times dpi over 1000, truncated.
    QImage image(static_cast<int>(page.width * dotsPerInch / 1000),
                 static_cast<int>(page.height * dotsPerInch / 1000), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    PaintReportPage(painter, page, dotsPerInch);
    // The painter is ended before the image is turned into a pixmap.
    painter.end();
    image_->setPixmap(QPixmap::fromImage(image));
}

void PreviewWindow::Choose(PreviewChoice::Kind kind) {
    PreviewChoice choice;
    choice.kind = kind;
    // The choice carries the page on show, so printing the current page knows which one it is.
    choice.page = page_;
    sink_(choice);
}

void PreviewWindow::SaveAs() {
    const int target = targets_->currentIndex();
    // With no target selected (an empty list) the index is -1 and nothing happens.
    if (target < 0) return;
    // Each output offers its own files, and a name typed without an extension gets its own.
    const QString name = targets_->currentText();
    // A target with no matching entry in extensions gets no extension, and the dialog then has no
    // filter.
    const QString extension =
        target < static_cast<int>(options_.extensions.size())
            ? FromRuntimeText(options_.extensions[static_cast<std::size_t>(target)])
            : QString();
    // The patterns are the strings ExtensionsFor returns, each preceded by "*." and separated by
    // spaces; entries a and b give "*.a *.b".
    const QString patterns = "*." + ExtensionsFor(extension).join(QStringLiteral(" *."));
    SaveFileDialog dialog(
        this, QStringLiteral("Сохранить как %1").arg(name),
        extension.isEmpty() ? QString() : QStringLiteral("Файлы %1 (%2)").arg(name, patterns),
        extension);
    if (dialog.exec() != QDialog::Accepted) return;
    const QString path = dialog.ChosenPath();
    PreviewChoice choice;
    choice.kind = PreviewChoice::Kind::Export;
    choice.page = page_;
    choice.target = target;
    // The path is passed in Qt's local file-name encoding, not as QString text.
    choice.path = QFile::encodeName(path).toStdString();
    sink_(choice);
}

void PreviewWindow::CloseQuietly() {
    // closeEvent reads quiet_, so it must be set before close().
    quiet_ = true;
    close();
}

void PreviewWindow::KeepOnScreen(const QRect& wanted) {
    // The decorations and the screen are asked for anew each time, so a call after showing uses
    // the window's real frame.
    setGeometry(DecoratedKeptInside(wanted, DecorationsOf(*this), VisibleScreenOf(*this)));
}

void PreviewWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown, it has its own decorations: with them, all of it must still be in sight.
    if (!isMaximized()) KeepOnScreen(geometry());
    // Only the page-fit zoom depends on the viewport size. Fixed zooms keep their image and are
    // not redrawn here or on resize.
    if (zoom_ == 0) Render();
}

void PreviewWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (zoom_ == 0) Render();
}

void PreviewWindow::keyPressEvent(QKeyEvent* event) {
    // Escape reaches the window only when no control took it: an open drop-down closes itself
    // and keeps the preview.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    // Every other key, and Escape with any modifier, goes on to QWidget.
    QWidget::keyPressEvent(event);
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
    if (!quiet_) {
        PreviewChoice choice;
        choice.kind = PreviewChoice::Kind::Close;
        choice.page = page_;
        // A maximized window reports its restored frame with the maximized flag, so a reopened
        // preview gets its normal size back. The geometry excludes decorations, as KeepOnScreen
        // expects.
        const QRect frame = isMaximized() ? normalGeometry() : geometry();
        choice.placement = runtime::report::PreviewPlacement{frame.x(), frame.y(), frame.width(),
                                                             frame.height(), isMaximized()};
        sink_(choice);
    }
    // The close always goes ahead; WA_DeleteOnClose then deletes the window.
    event->accept();
}

}  // namespace gui
