#include "gui/qt_report_preview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <future>
#include <thread>

#include "gui/preview_window.h"

namespace gui {
namespace {

using namespace runtime::report;

// Runs Qt's events until `done` holds or a generous bound passes.
template <typename Predicate>
bool ProcessUntil(Predicate done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

QPushButton* ButtonOf(QWidget* window, const QString& text) {
    for (auto* button : window->findChildren<QPushButton*>()) {
        if (button->text() == text) return button;
    }
    return nullptr;
}

TEST(QtReportPreviewTest, TheUserPagesZoomsPrintsThePageShownAndCloses) {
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
    std::thread report([&] {
        PreviewSession session(pages, options);
        std::vector<PreviewChoice> seen;
        do {
            seen.push_back(session.WaitChoice());
        } while (seen.back().kind != PreviewChoice::Kind::Close);
        choices.set_value(seen);
    });
    PreviewWindow* window = nullptr;
    ASSERT_TRUE(ProcessUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* preview = dynamic_cast<PreviewWindow*>(widget)) window = preview;
        }
        return window != nullptr;
    }));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("SudovajRol"));
    EXPECT_EQ(window->Zoom(), 100);
    ButtonOf(window, QStringLiteral("Next"))->click();
    ButtonOf(window, QStringLiteral("Last"))->click();
    ButtonOf(window, QStringLiteral("Prior"))->click();
    EXPECT_EQ(window->CurrentPage(), 2);
    EXPECT_EQ(window->findChild<QSpinBox*>()->value(), 2);
    auto* zoom = window->findChildren<QComboBox*>().front();
    zoom->setCurrentIndex(zoom->findData(200));
    EXPECT_EQ(window->Zoom(), 200);
    ButtonOf(window, QStringLiteral("Print page"))->click();
    ButtonOf(window, QStringLiteral("Print"))->click();
    window->close();
    auto future = choices.get_future();
    ASSERT_TRUE(ProcessUntil(
        [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const auto seen = future.get();
    report.join();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, PreviewChoice::Kind::PrintCurrent);
    EXPECT_EQ(seen[0].page, 2);
    EXPECT_EQ(seen[1].kind, PreviewChoice::Kind::PrintAll);
    EXPECT_EQ(seen[2].kind, PreviewChoice::Kind::Close);
    ASSERT_TRUE(seen[2].placement.has_value());  // kept for the next preview
    EXPECT_GT(seen[2].placement->width, 0);
    InstallPreviewBackend(nullptr);
}

TEST(QtReportPreviewTest, SaveAsOffersEachOutputsOwnFilesAndExtension) {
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
        {0, "XML files (*.xml)", "/portu.xml"},
        {1, "TXT files (*.txt)", "/portu.txt"},
        {2, "PDF files (*.pdf)", "/portu.pdf"},
        {3, "HTML files (*.htm)", "/portu.htm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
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
        ButtonOf(&window, QStringLiteral("Save as..."))->click();
        EXPECT_EQ(filters, QStringList{QString::fromUtf8(c.filter)});
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].kind, PreviewChoice::Kind::Export);
        EXPECT_EQ(seen[0].target, c.target);
        EXPECT_EQ(seen[0].path, (folder + QString::fromUtf8(c.path)).toStdString());
    }
    window.CloseQuietly();
}

TEST(QtReportPreviewTest, WithoutUserZoomOrPrintCurrentThoseControlsAreMissing) {
    auto pages = std::make_shared<const std::vector<ReportPage>>(1);
    PreviewOptions options;
    options.caption = "Doljnosti";
    PreviewWindow window(pages, options, [](const PreviewChoice&) {});
    EXPECT_EQ(ButtonOf(&window, QStringLiteral("Print page")), nullptr);
    EXPECT_EQ(window.findChildren<QComboBox*>().size(), 1u);  // the output targets only
    EXPECT_FALSE(ButtonOf(&window, QStringLiteral("Save as..."))->isEnabled());
    window.CloseQuietly();
}

}  // namespace
}  // namespace gui
