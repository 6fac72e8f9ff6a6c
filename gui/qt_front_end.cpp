// The desktop front end's start and end; see qt_front_end.h.
#include "gui/qt_front_end.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "gui/qt_backend.h"
#include "gui/qt_message_boxes.h"
#include "gui/qt_report_device.h"
#include "gui/qt_report_preview.h"
#include "runtime/message_box.h"
#include "runtime/opened_window.h"

namespace gui {

// Members are built in declaration order, so the QApplication exists before the backend that needs
// it. The user's actions go to runtime::DeliverUserAction.
QtFrontEnd::QtFrontEnd(int& argc, char** argv)
    : application_(std::make_unique<QApplication>(argc, argv)),
      backend_(std::make_unique<QtBackend>(runtime::DeliverUserAction)),
      boxes_(std::make_shared<QtMessageBoxes>()),
      reportDevice_(std::make_unique<QtReportDevice>()),
      previews_(std::make_unique<QtPreviewBackend>()) {
    // The program, not the last closed window, decides when the process ends.
    QApplication::setQuitOnLastWindowClosed(false);
    // The translator becomes a child of the application and lives as long as it does.
    InstallQtTranslations(*application_);
    // The backends are installed only after every member is fully built.
    runtime::InstallUiBackend(backend_.get());
    runtime::SetMessageBoxBackend(boxes_);
    runtime::report::InstallReportDevice(reportDevice_.get());
    runtime::report::InstallPreviewBackend(previews_.get());
}

// Uninstalling runs in the reverse order of installing, and each backend is uninstalled before it
// is destroyed.
QtFrontEnd::~QtFrontEnd() {
    runtime::report::InstallPreviewBackend(nullptr);
    runtime::report::InstallReportDevice(nullptr);
    previews_.reset();
    runtime::SetMessageBoxBackend(nullptr);
    runtime::InstallUiBackend(nullptr);
    backend_.reset();
    // Widgets given to deleteLater are destroyed now, while the QApplication still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool InstallQtTranslations(QObject& owner) {
    auto* translator = new QTranslator(&owner);
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // A translation that fails to load is deleted, and Qt's texts stay untranslated.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

runtime::WaitPump QtFrontEnd::Pump() const {
    return [] {
        // Pending events run for at most 5 ms. Objects awaiting deferred deletion are then
        // destroyed, which processEvents does not do by itself.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
}

}  // namespace gui
