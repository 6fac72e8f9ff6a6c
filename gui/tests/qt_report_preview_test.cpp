/*
 * Tests the Qt report preview in two ways. With QtPreviewBackend installed, a report thread opens
 * a PreviewSession whose WaitChoice blocks until the user acts in the PreviewWindow shown on the
 * GUI thread. The other cases build a PreviewWindow directly, with a callback that records each
 * PreviewChoice as it happens. They drive the window through its buttons, spin box, combo boxes,
 * file dialog and keys, and check paging, zoom, printing, export paths, closing, placement on
 * screen and the handling of Escape in an open drop-down. ProcessUntil pumps the event loop so
 * that work posted between threads or by the window system lands before each check.
 */
#include "gui/qt_report_preview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "gui/preview_window.h"
#include "gui/window_placement.h"

namespace gui {
namespace {

using namespace runtime::report;

// Runs Qt's events until `done` holds or a generous bound passes.
template <typename Predicate>
bool ProcessUntil(Predicate done) {
    // Runs events in 20 ms slices for at most 10000 ms. The last call to done() decides the
    // result, so a condition met during the final slice still counts.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

// Matches the exact visible text and returns nullptr when no button matches. Callers that click
// the result assume the button exists.
QPushButton* ButtonOf(QWidget* window, const QString& text) {
    for (auto* button : window->findChildren<QPushButton*>()) {
        if (button->text() == text) return button;
    }
    return nullptr;
}

TEST(QtReportPreviewTest, TheUserPagesZoomsPrintsThePageShownAndCloses) {
    // The backend routes PreviewSession to Qt windows. It is uninstalled at the end so later tests
    // are not left holding a pointer to this stack object.
    QtPreviewBackend backend;
    InstallPreviewBackend(&backend);
    auto pages = std::make_shared<std::vector<ReportPage>>(3);
    for (int i = 0; i < 3; ++i) (*pages)[static_cast<std::size_t>(i)].number = i + 1;
    PreviewOptions options;
    options.caption = "SudovajRol";
    options.zoom = 100;
    options.allowUserZoom = true;
    options.allowPrintCurrent = true;
    options.targets = {"XML", "TXT", "PDF", "HTML"};
    // The report's thread shows the preview and collects the user's choices until Close.
    std::promise<std::vector<PreviewChoice>> choices;
    // The session runs off the GUI thread, so the main thread must keep processing events, both
    // for the window to appear and for the user's choices to reach the session.
    std::thread report([&] {
        PreviewSession session(pages, options);
        std::vector<PreviewChoice> seen;
        // Close is always the last choice pushed, and set_value then hands the whole list to the
        // main thread.
        do {
            seen.push_back(session.WaitChoice());
        } while (seen.back().kind != PreviewChoice::Kind::Close);
        choices.set_value(seen);
    });
    PreviewWindow* window = nullptr;
    // The window appears on the GUI thread in response to the session, so the test polls the
    // top-level widgets until one is a PreviewWindow.
    ASSERT_TRUE(ProcessUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* preview = dynamic_cast<PreviewWindow*>(widget)) window = preview;
        }
        return window != nullptr;
    }));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("SudovajRol"));
    EXPECT_EQ(window->Zoom(), 100);
    // Next moves from page 1 to 2, Last to 3, and Previous back to 2. That is why the current page
    // and the spin box both read 2.
    ButtonOf(window, QStringLiteral("Следующая"))->click();
    ButtonOf(window, QStringLiteral("Последняя"))->click();
    ButtonOf(window, QStringLiteral("Предыдущая"))->click();
    EXPECT_EQ(window->CurrentPage(), 2);
    EXPECT_EQ(window->findChild<QSpinBox*>()->value(), 2);
    auto* zoom = window->findChildren<QComboBox*>().front();
    // Picks the zoom entry by its item data, 200, not by its position in the list.
    zoom->setCurrentIndex(zoom->findData(200));
    EXPECT_EQ(window->Zoom(), 200);
    // Print page records the page shown, 2, as the first choice. Print all is the second, and
    // closing adds the third.
    ButtonOf(window, QStringLiteral("Печать страницы"))->click();
    ButtonOf(window, QStringLiteral("Печать"))->click();
    window->close();
    auto future = choices.get_future();
    // future.get would block the GUI thread that the session depends on, so readiness is polled
    // with a zero wait while events keep running.
    ASSERT_TRUE(ProcessUntil(
        [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const auto seen = future.get();
    report.join();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, PreviewChoice::Kind::PrintCurrent);
    EXPECT_EQ(seen[0].page, 2);
    EXPECT_EQ(seen[1].kind, PreviewChoice::Kind::PrintAll);
    EXPECT_EQ(seen[2].kind, PreviewChoice::Kind::Close);
    // The Close choice carries the window's placement.
    ASSERT_TRUE(seen[2].placement.has_value());  // kept for the next preview
    EXPECT_GT(seen[2].placement->width, 0);
    InstallPreviewBackend(nullptr);
}

TEST(QtReportPreviewTest, SaveAsOffersEachOutputsOwnFilesAndExtension) {
    // Built directly with a callback, the window reports choices synchronously, with no session or
    // backend.
    auto pages = std::make_shared<const std::vector<ReportPage>>(1);
    PreviewOptions options;
    options.caption = "Portu";
    options.targets = {"XML", "TXT", "PDF", "HTML"};
    options.extensions = {"xml", "txt", "pdf", "htm"};
    std::vector<PreviewChoice> seen;
    PreviewWindow window(pages, options,
                         [&](const PreviewChoice& choice) { seen.push_back(choice); });
    const QString folder = QDir::tempPath();
    const struct {
        int target;
        const char* filter;
        const char* path;
    } cases[] = {
        {0, "Файлы XML (*.xml)", "/portu.xml"},
        {1, "Файлы TXT (*.txt)", "/portu.txt"},
        {2, "Файлы PDF (*.pdf)", "/portu.pdf"},
        {3, "Файлы HTML (*.htm *.html)", "/portu.htm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        // The last combo box selects the output target, and its index decides which filter and
        // extension the save dialog offers.
        window.findChildren<QComboBox*>().back()->setCurrentIndex(c.target);
        QStringList filters;
        // The user types a name without an extension and saves.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            filters = dialog->nameFilters();
            dialog->selectFile(folder + "/portu");
            static_cast<QDialog*>(dialog)->accept();
        });
        seen.clear();
        ButtonOf(&window, QStringLiteral("Сохранить как..."))->click();
        EXPECT_EQ(filters, QStringList{QString::fromUtf8(c.filter)});
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].kind, PreviewChoice::Kind::Export);
        EXPECT_EQ(seen[0].target, c.target);
        // The target's own extension is added to the typed name. For example, target 3 yields
        // portu.htm, even though its filter also lists html.
        EXPECT_EQ(seen[0].path, (folder + QString::fromUtf8(c.path)).toStdString());
    }
    window.CloseQuietly();
}

TEST(QtReportPreviewTest, WithoutUserZoomOrPrintCurrentThoseControlsAreMissing) {
    auto pages = std::make_shared<const std::vector<ReportPage>>(1);
    PreviewOptions options;
    options.caption = "Doljnosti";
    PreviewWindow window(pages, options, [](const PreviewChoice&) {});
    // With default options neither print page nor the zoom control is offered, and Save As stays
    // disabled.
    EXPECT_EQ(ButtonOf(&window, QStringLiteral("Печать страницы")), nullptr);
    EXPECT_EQ(window.findChildren<QComboBox*>().size(), 1u);  // the output targets only
    EXPECT_FALSE(ButtonOf(&window, QStringLiteral("Сохранить как..."))->isEnabled());
    window.CloseQuietly();
}

// The pixmap of the page shown, its size in pixels.
QSize PageShown(PreviewWindow& window) {
    // Relies on the scroll area's widget being a QLabel that holds the rendered page as a pixmap.
    return qobject_cast<QLabel*>(window.findChild<QScrollArea*>()->widget())->pixmap().size();
}

TEST(QtReportPreviewTest, PageZoomFitsThePageToTheWindowWheneverItsSizeChanges) {
    auto pages = std::make_shared<const std::vector<ReportPage>>(1);  // portrait paper
    PreviewOptions options;
    // Zoom 0 fits the page to the window.
    options.zoom = 0;
    PreviewWindow window(pages, options, [](const PreviewChoice&) {});
    const QSize sizes[] = {{1000, 1000}, {1400, 500}, {1000, 1800}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(size.height());
        // At 1400x500 the height is the tighter side; at 1000x1800 the width is.
        window.resize(size);
        window.show();
        ASSERT_TRUE(ProcessUntil([&] { return window.isVisible(); }));
        // One more pass lets the re-render caused by the resize land before measuring.
        QApplication::processEvents();
        const QSize room = window.findChild<QScrollArea*>()->maximumViewportSize();
        const QSize shown = PageShown(window);
        EXPECT_LE(shown.width(), room.width());
        EXPECT_LE(shown.height(), room.height());
        // Fits within the viewport on both sides and comes within 20 pixels of it on at least one.
        EXPECT_TRUE(shown.width() >= room.width() - 20 || shown.height() >= room.height() - 20)
            << "the page fills the window by its tighter side";
    }
    window.CloseQuietly();
}

TEST(QtReportPreviewTest, EscapeAndTheCloseButtonCloseThePreview) {
    const std::function<void(PreviewWindow&)> closers[] = {
        [](PreviewWindow& window) { QTest::keyClick(&window, Qt::Key_Escape); },
        [](PreviewWindow& window) { ButtonOf(&window, QStringLiteral("Закрыть"))->click(); },
    };
    for (const auto& close : closers) {
        auto pages = std::make_shared<const std::vector<ReportPage>>(1);
        std::vector<PreviewChoice::Kind> seen;
        // Allocated on the heap because closing is expected to delete the window. The QPointer
        // turns null once that happens.
        auto* window = new PreviewWindow(pages, PreviewOptions{}, [&](const PreviewChoice& choice) {
            seen.push_back(choice.kind);
        });
        QPointer<PreviewWindow> alive(window);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(ProcessUntil([&] { return window->isActiveWindow(); }));
        close(*window);
        // Delivers the deferred deletion posted by the close, so the window is gone before the
        // check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alive.isNull()) << "closed, and gone with it";
        EXPECT_EQ(seen, std::vector{PreviewChoice::Kind::Close});
        // data() is null once the window has been deleted, and deleting a null pointer does
        // nothing. This only cleans up a window that survived.
        delete alive.data();
    }
}

// With every control a preview has, on whatever screen it runs (ctest runs it once more on an
// 800x600 screen under a window manager, title bar and borders included).
TEST(QtReportPreviewTest, OpensWhollyOnTheScreenWhereverItLastStood) {
    struct Case {
        const char* what;
        std::optional<PreviewPlacement> placement;
    };
    // Saved placements below, left of, or larger than the screen must all be pulled back onto it.
    const Case cases[] = {
        {"never placed", std::nullopt},
        {"below the screen", PreviewPlacement{40, 5000, 300, 200, false}},
        {"left of it", PreviewPlacement{-900, 10, 300, 200, false}},
        {"larger than it", PreviewPlacement{0, 0, 5000, 4000, false}},
    };
    auto pages = std::make_shared<const std::vector<ReportPage>>(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PreviewOptions options;
        options.caption = "SudovajRol";
        options.targets = {"XML", "TXT", "PDF", "HTML"};
        options.extensions = {"xml", "txt", "pdf", "htm"};
        options.allowUserZoom = true;
        options.allowPrintCurrent = true;
        options.placement = c.placement;
        PreviewWindow window(pages, options, [](const PreviewChoice&) {});
        // Switched off so closing does not delete this stack object.
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.show();
        ASSERT_TRUE(ProcessUntil([&] { return window.isVisible(); }));
        const QRect screen = VisibleScreenOf(window);
        // Both the frame, decorations included, and every button must lie inside the visible
        // screen area.
        EXPECT_TRUE(screen.contains(window.frameGeometry()))
            << "a frame at " << window.frameGeometry().x() << "," << window.frameGeometry().y()
            << " " << window.frameGeometry().width() << "x" << window.frameGeometry().height()
            << " on a screen of " << screen.width() << "x" << screen.height();
        for (auto* button : window.findChildren<QPushButton*>()) {
            SCOPED_TRACE(button->text().toStdString());
            EXPECT_TRUE(screen.contains(QRect(button->mapToGlobal(QPoint()), button->size())));
        }
        window.CloseQuietly();
    }
}

// A preview closed and opened again five times under a window manager stands still: each
// closing keeps the place it was opened at.
TEST(QtReportPreviewTest, DecoratedPreviewComesBackWhereItWasClosed) {
    // Only the xcb platform offers the window-manager frames that this case depends on.
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        GTEST_SKIP() << "needs a window manager's decorations: scripts/with-window-manager.sh";
    }
    auto pages = std::make_shared<const std::vector<ReportPage>>(1);
    const PreviewPlacement first{120, 90, 700, 500, false};
    PreviewOptions options;
    options.placement = first;
    for (int opening = 1; opening <= 5; ++opening) {
        SCOPED_TRACE(opening);
        // Each Close replaces the placement that the next window opens with. Any gap between the
        // position shown and the position saved would therefore build up over five openings.
        PreviewWindow window(pages, options, [&](const PreviewChoice& choice) {
            if (choice.kind == PreviewChoice::Kind::Close) options.placement = choice.placement;
        });
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.show();
        // Waits for the decorations, since the position with and without a frame differs.
        ASSERT_TRUE(ProcessUntil([&] { return IsDecorated(window); }))
            << "no window manager decorates the preview";
        // Extra passes let the window manager finish moving the window before it is closed.
        for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
        window.close();
        ASSERT_TRUE(options.placement.has_value());
        // On every opening the saved corner must still be first's, 120,90.
        EXPECT_EQ(QPoint(options.placement->x, options.placement->y), QPoint(first.x, first.y))
            << "closed at " << options.placement->x << "," << options.placement->y << " "
            << options.placement->width << "x" << options.placement->height
            << (options.placement->maximized ? " maximised" : "") << "; shown at "
            << window.geometry().x() << "," << window.geometry().y() << " in a frame at "
            << window.frameGeometry().x() << "," << window.frameGeometry().y();
    }
}

TEST(QtReportPreviewTest, EscapeInAnOpenDropDownClosesOnlyTheDropDown) {
    // The keys go through the window system's path, shortcuts and all: to the preview's window,
    // and the Escape to the open list's own window, as a window manager delivers it.
    struct Case {
        const char* how;
        std::function<void(QWindow*, QComboBox*)> open;
    };
    const Case cases[] = {
        {"opened by the program", [](QWindow*, QComboBox* dropDown) { dropDown->showPopup(); }},
        {"opened with Alt+Down",
         [](QWindow* window, QComboBox*) {
             QTest::keyClick(window, Qt::Key_Down, Qt::AltModifier);
         }},
        {"opened with F4",
         [](QWindow* window, QComboBox*) { QTest::keyClick(window, Qt::Key_F4); }},
        {"another item chosen first, then opened with Alt+Down",
         [](QWindow* window, QComboBox*) {
             QTest::keyClick(window, Qt::Key_Down);
             QTest::keyClick(window, Qt::Key_Down, Qt::AltModifier);
         }},
    };
    auto pages = std::make_shared<const std::vector<ReportPage>>(1);
    PreviewOptions options;
    options.allowUserZoom = true;
    options.targets = {"HTML", "PDF"};
    std::vector<PreviewChoice::Kind> seen;
    PreviewWindow window(pages, options,
                         [&](const PreviewChoice& choice) { seen.push_back(choice.kind); });
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(ProcessUntil([&] { return window.isActiveWindow(); }));
    const QList<QComboBox*> dropDowns = window.findChildren<QComboBox*>();
    // The zoom drop-down exists because allowUserZoom is set, and the format one because targets
    // are given.
    ASSERT_EQ(dropDowns.size(), 2) << "the zoom and the format";
    for (const Case& test : cases) {
        for (QComboBox* dropDown : dropDowns) {
            SCOPED_TRACE(std::string(test.how) + ", " + dropDown->itemText(0).toStdString());
            // Focus decides which combo box the keys sent to the preview's window reach.
            dropDown->setFocus();
            test.open(window.windowHandle(), dropDown);
            ASSERT_TRUE(ProcessUntil([] { return QApplication::activePopupWidget() != nullptr; }));
            // Escape is sent to the popup's own window, not to the preview's.
            QTest::keyClick(QApplication::activePopupWidget()->windowHandle(), Qt::Key_Escape);
            EXPECT_TRUE(ProcessUntil([] { return QApplication::activePopupWidget() == nullptr; }));
            EXPECT_TRUE(window.isVisible());
            // No choice at all arrives, so the Escape never reached the preview's close handling.
            EXPECT_TRUE(seen.empty()) << "the preview stays open";
        }
    }
    // With the drop-downs closed, Escape closes the preview from any of its controls.
    dropDowns.front()->setFocus();
    // Sent with focus on a combo box, Escape now closes the window and reports Close exactly once.
    QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(seen, std::vector{PreviewChoice::Kind::Close});
}

}  // namespace
}  // namespace gui
