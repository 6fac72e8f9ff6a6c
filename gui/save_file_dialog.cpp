// The report preview's save dialog: the typed name as the file to write.
#include "gui/save_file_dialog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <algorithm>

namespace gui {

namespace {

// Longest file name (without its folder) the file systems take, in bytes.
constexpr qsizetype kLongestName = 255;

TypedFile Refuse(QString reason) {
    return {TypedFile::Kind::Refused, QString(), std::move(reason)};
}

// "~" and "~/..." stand for the home folder, as in the shell.
QString WithHome(const QString& name) {
    if (name == QLatin1String("~")) return QDir::homePath();
    if (name.startsWith(QLatin1String("~/"))) return QDir::homePath() + name.mid(1);
    return name;
}

}  // namespace

QStringList ExtensionsFor(const QString& extension) {
    if (extension.compare(QLatin1String("htm"), Qt::CaseInsensitive) == 0) {
        return {extension, QStringLiteral("html")};
    }
    return {extension};
}

TypedFile FileForTypedName(const QString& folder, const QString& typed, const QString& extension) {
    if (typed.trimmed().isEmpty()) return Refuse(QStringLiteral("Type a name for the file."));
    const QString named = WithHome(typed);
    QString path = QDir::cleanPath(QDir::isAbsolutePath(named) ? named : folder + '/' + named);
    const QFileInfo asTyped(path);
    if (asTyped.isDir()) return {TypedFile::Kind::Folder, path, QString()};
    if (typed.endsWith('/')) return Refuse(QStringLiteral("There is no folder %1.").arg(path));
    // Blanks and dots at the end are no part of a file's name: "x.html " and "x.html." name
    // "x.html", as they always have for the program's clerks.
    while (path.endsWith(' ') || path.endsWith('.')) path.chop(1);
    if (path.endsWith('/')) return Refuse(QStringLiteral("Type a name for the file."));
    const QStringList extensions = ExtensionsFor(extension);
    if (!extension.isEmpty() &&
        std::none_of(extensions.begin(), extensions.end(), [&](const QString& kept) {
            return path.endsWith('.' + kept, Qt::CaseInsensitive);
        })) {
        path += '.' + extension;
    }
    const QFileInfo file(path);
    if (!QFileInfo(file.path()).isDir()) {
        return Refuse(QStringLiteral("There is no folder %1.").arg(file.path()));
    }
    if (QFile::encodeName(file.fileName()).size() > kLongestName) {
        return Refuse(QStringLiteral("The name %1 is too long.").arg(file.fileName()));
    }
    if (file.isDir()) return Refuse(QStringLiteral("%1 is a folder.").arg(path));
    return {TypedFile::Kind::File, path, QString()};
}

SaveFileDialog::SaveFileDialog(QWidget* parent, const QString& title, const QString& filter,
                               QString extension)
    : QFileDialog(parent, title), extension_(std::move(extension)) {
    // The stock dialog's own reading of the name is what this class replaces.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    if (!filter.isEmpty()) setNameFilter(filter);
}

QString SaveFileDialog::TypedName() const {
    const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    return edit != nullptr ? edit->text() : QString();
}

void SaveFileDialog::accept() {
    const TypedFile typed = FileForTypedName(directory().absolutePath(), TypedName(), extension_);
    switch (typed.kind) {
        case TypedFile::Kind::Folder:
            setDirectory(typed.path);
            selectFile(QString());
            return;
        case TypedFile::Kind::Refused:
            QMessageBox::warning(this, windowTitle(), typed.refusal);
            return;
        case TypedFile::Kind::File:
            break;
    }
    if (QFileInfo::exists(typed.path) &&
        QMessageBox::question(
            this, windowTitle(),
            QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(typed.path)) !=
            QMessageBox::Yes) {
        return;
    }
    chosen_ = typed.path;
    QDialog::accept();
}

}  // namespace gui
