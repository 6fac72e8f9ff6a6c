// The report preview's "save as" dialog and the rule that turns the name typed into it into the
// file to write. The name is taken as typed: quotes, blanks and dots are part of it (the stock
// dialog reads quoted parts as a list of names and keeps only one of them), but for blanks and
// dots at its end, which no file name keeps ("x.html " is "x.html"). A name that ends
// in one of the output's extensions ("htm" or "html" for HTML) keeps it; any other gets the
// output's own; a relative name stands in the folder the dialog shows, an
// absolute one where it says. A name that cannot be written is refused with a reason and the
// dialog stays open. GUI thread only.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

namespace gui {

// What a typed name stands for.
struct TypedFile {
    enum class Kind { File, Folder, Refused };
    Kind kind = Kind::Refused;
    QString path;     // File: the file to write; Folder: the folder to go into
    QString refusal;  // Refused: why, for the user
};

// The extensions that name a file of an output whose extension is `extension` (no dot): that
// one, and "html" beside "htm".
[[nodiscard]] QStringList ExtensionsFor(const QString& extension);

// The file that `typed` names in `folder` (absolute) for an output whose extension is
// `extension` (no dot; empty for none). Touches the file system only to look.
[[nodiscard]] TypedFile FileForTypedName(const QString& folder, const QString& typed,
                                         const QString& extension);

class SaveFileDialog final : public QFileDialog {
  public:
    // `title` is the window's caption, `filter` its file-type filter (empty for none).
    SaveFileDialog(QWidget* parent, const QString& title, const QString& filter, QString extension);

    // The file to write, once the dialog was accepted.
    [[nodiscard]] const QString& ChosenPath() const { return chosen_; }

    // Takes the name typed, as typed: goes into a folder, refuses with a message, asks before
    // replacing a file, or accepts.
    void accept() override;

  private:
    [[nodiscard]] QString TypedName() const;

    QString extension_;
    QString chosen_;
};

}  // namespace gui
