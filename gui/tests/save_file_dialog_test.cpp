// The report preview's save dialog: which file a typed name stands for, and what the user meets
// when saving through the preview (the name kept as typed, refusals, replacing a file).
#include "gui/save_file_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "gui/preview_window.h"
#include "testsupport/scoped_folders.h"

namespace gui {
namespace {

using runtime::report::PreviewChoice;

// A folder holding "sub/" (a folder), "dir.xml/" (a folder with an output's name) and "old.xml".
class SaveFolder {
  public:
    // Creates the two folders and an empty old.xml. The file is created by opening it for writing
    // and is closed when `old` goes out of scope.
    SaveFolder() {
        QDir(Path()).mkpath(QStringLiteral("sub"));
        QDir(Path()).mkpath(QStringLiteral("dir.xml"));
        QFile old(Path() + "/old.xml");
        EXPECT_TRUE(old.open(QIODevice::WriteOnly));
    }
    [[nodiscard]] QString Path() const { return QString::fromStdString(folder_.Path().string()); }

  private:
    testsupport::ScopedTemporaryFolder folder_{"save_dialog"};
};

TEST(SaveFileDialogTest, ATypedNameStandsForOneFileOrFolderOrIsRefused) {
    SaveFolder folder;
    const QString f = folder.Path();
    using Kind = TypedFile::Kind;
    // The cases show several rules. Trailing spaces and dots are dropped but leading ones kept
    // ("crew. ." gives crew.pdf, "  crew  " gives "  crew.pdf"). An extension matching the target
    // in either case is kept ("crew.HTML" for htm), any other gets the target's appended
    // ("crew.html" for xml gives crew.html.xml). "dir" is refused because dir.xml is a folder. 251
    // 'a' plus ".xml" is accepted at 255 characters, while 252 is refused.
    const struct {
        QString typed;
        QString extension;
        Kind kind;
        QString path;
    } cases[] = {
        {QStringLiteral("Судовая роль \"Волга\" 1"), "xml", Kind::File,
         f + QStringLiteral("/Судовая роль \"Волга\" 1.xml")},
        {QStringLiteral("\"Волга\""), "xml", Kind::File, f + QStringLiteral("/\"Волга\".xml")},
        {"crew.XML", "xml", Kind::File, f + "/crew.XML"},
        {QStringLiteral("Рейс 12.03"), "txt", Kind::File, f + QStringLiteral("/Рейс 12.03.txt")},
        {"  crew  ", "pdf", Kind::File, f + "/  crew.pdf"},
        {"crew. .", "pdf", Kind::File, f + "/crew.pdf"},
        {"tr.html ", "htm", Kind::File, f + "/tr.html"},
        {"dot.html.", "htm", Kind::File, f + "/dot.html"},
        {"crew.txt ", "txt", Kind::File, f + "/crew.txt"},
        {"...", "xml", Kind::Refused, ""},
        {"sub/ .", "xml", Kind::Refused, ""},
        {"crew", "", Kind::File, f + "/crew"},
        {"sub/crew", "htm", Kind::File, f + "/sub/crew.htm"},
        {f + "/sub/crew.htm", "htm", Kind::File, f + "/sub/crew.htm"},
        {"crew.html", "htm", Kind::File, f + "/crew.html"},
        {"crew.HTML", "htm", Kind::File, f + "/crew.HTML"},
        {"crew.html", "xml", Kind::File, f + "/crew.html.xml"},
        {"crew.htmlx", "htm", Kind::File, f + "/crew.htmlx.htm"},
        {"~/crew", "xml", Kind::File, QDir::homePath() + "/crew.xml"},
        {"old", "xml", Kind::File, f + "/old.xml"},
        {QString(251, 'a'), "xml", Kind::File, f + "/" + QString(251, 'a') + ".xml"},
        {"sub", "xml", Kind::Folder, f + "/sub"},
        {"sub/", "xml", Kind::Folder, f + "/sub"},
        {"..", "xml", Kind::Folder, QFileInfo(f).path()},
        {"dir.xml", "xml", Kind::Folder, f + "/dir.xml"},
        {"dir", "xml", Kind::Refused, ""},
        {"missing/crew", "xml", Kind::Refused, ""},
        {"missing/", "xml", Kind::Refused, ""},
        {"", "xml", Kind::Refused, ""},
        {"   ", "xml", Kind::Refused, ""},
        {QString(252, 'a'), "xml", Kind::Refused, ""},
        {QString(128, QChar(0x044F)), "xml", Kind::Refused, ""},  // 256 bytes before the ".xml"
    };
    // For each case, checks the kind and path, and that a refusal text is present exactly when the
    // kind is Refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const TypedFile typed = FileForTypedName(f, c.typed, c.extension);
        EXPECT_EQ(typed.kind, c.kind);
        EXPECT_EQ(typed.path.toStdString(), c.path.toStdString());
        EXPECT_EQ(typed.refusal.isEmpty(), c.kind != Kind::Refused);
    }
}

// Returns the first push button whose text matches exactly, or nullptr. SaveAs clicks the result
// without checking it.
QPushButton* ButtonOf(QWidget* window, const QString& text) {
    for (auto* button : window->findChildren<QPushButton*>()) {
        if (button->text() == text) return button;
    }
    return nullptr;
}

// What the user met on saving the preview's XML by typing a name into the dialog.
struct Saving {
    // Holds one entry for each Export choice delivered; it stays empty when the save was refused
    // or declined.
    std::vector<std::string> exported;  // the paths of the export choices sent
    QString message;                    // the message box shown, if any
    // True when the dialog was still visible after Return, meaning the name was refused or
    // replacing was declined.
    bool dialogStayed = false;
};

// Opens the preview's save dialog, types `name` into it in `folder` and saves; a message box that
// comes up is answered with `answer`; a dialog that stays open is cancelled.
Saving SaveAs(const QString& folder, const QString& name,
              QMessageBox::StandardButton answer = QMessageBox::No) {
    // A single default page is enough to open a preview. The one XML target with extension "xml"
    // decides the extension the dialog adds.
    auto pages = std::make_shared<const std::vector<runtime::report::ReportPage>>(1);
    runtime::report::PreviewOptions options;
    options.caption = "SudovajRol";
    options.targets = {"XML"};
    options.extensions = {"xml"};
    Saving saving;
    // Only Export choices are recorded; choices of any other kind are ignored.
    PreviewWindow window(pages, options, [&](const PreviewChoice& choice) {
        if (choice.kind == PreviewChoice::Kind::Export) saving.exported.push_back(choice.path);
    });
    // Queued before the click below, this timer runs inside the modal loop of the dialog that the
    // click opens.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->setDirectory(folder);
        // The name field is found by its object name "fileNameEdit" in Qt's own file dialog.
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        edit->setText(name);
        // Queued before Return, this timer runs inside the modal loop of any message box that
        // Return opens. It falls back to the box's first button when the box has no `answer`
        // button, for example a box with only OK.
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                saving.message = box->text();
                QAbstractButton* button = box->button(answer);
                if (button == nullptr) button = box->buttons().front();
                button->click();
            }
        });
        // Returns after any message box has been answered, so the dialog's visibility afterwards
        // shows whether the save went through.
        QTest::keyClick(edit, Qt::Key_Return);
        saving.dialogStayed = dialog->isVisible();
        // Rejecting a dialog that is still open ends its modal loop, which lets the click below
        // return.
        if (saving.dialogStayed) dialog->reject();
    });
    // Opens the save dialog modally; this returns only after the timers above have closed it.
    ButtonOf(&window, QStringLiteral("Сохранить как..."))->click();
    // Handles events still queued after the dialog closed, before the window is shut.
    QApplication::processEvents();
    window.CloseQuietly();
    return saving;
}

// A typed name with quotes, spaces and Cyrillic is used as typed in the folder shown. The expected
// paths go through QFile::encodeName because the export choice carries the file name's local 8-bit
// bytes.
TEST(SaveFileDialogTest, ThePreviewSavesUnderTheNameTypedInTheFolderShown) {
    SaveFolder folder;
    const QString f = folder.Path();
    const Saving quoted = SaveAs(f, QStringLiteral("Судовая роль \"Волга\" 1"));
    EXPECT_EQ(
        quoted.exported,
        std::vector<std::string>{
            QFile::encodeName(f + QStringLiteral("/Судовая роль \"Волга\" 1.xml")).toStdString()});
    EXPECT_TRUE(quoted.message.isEmpty());
    EXPECT_FALSE(quoted.dialogStayed);
    // A full path that is typed goes to its own folder, "sub", and the extension is still added.
    const Saving elsewhere = SaveAs(f, f + "/sub/crew");
    EXPECT_EQ(elsewhere.exported,
              std::vector<std::string>{QFile::encodeName(f + "/sub/crew.xml").toStdString()});
}

// Covers three outcomes. A name in a missing folder is refused with a message that names the
// folder. An existing old.xml answered No exports nothing and the dialog stays open. Answered Yes,
// old.xml is exported and the dialog closes.
TEST(SaveFileDialogTest, ANameThatCannotBeUsedIsRefusedWithAMessageAndTheDialogStays) {
    SaveFolder folder;
    const QString f = folder.Path();
    const Saving missing = SaveAs(f, "missing/crew");
    EXPECT_TRUE(missing.exported.empty());
    EXPECT_EQ(missing.message.toStdString(),
              ("There is no folder " + f + "/missing.").toStdString());
    EXPECT_TRUE(missing.dialogStayed);
    const Saving kept = SaveAs(f, "old", QMessageBox::No);
    EXPECT_TRUE(kept.exported.empty());
    EXPECT_EQ(kept.message.toStdString(),
              (f + "/old.xml already exists.\nDo you want to replace it?").toStdString());
    EXPECT_TRUE(kept.dialogStayed);
    const Saving replaced = SaveAs(f, "old", QMessageBox::Yes);
    EXPECT_EQ(replaced.exported,
              std::vector<std::string>{QFile::encodeName(f + "/old.xml").toStdString()});
    EXPECT_FALSE(replaced.dialogStayed);
}

}  // namespace
}  // namespace gui
