// The Qt front end's start and end; see qt_front_end.h.
#include "gui/qt_front_end.h"

#include <QApplication>
#include <thread>

#include "gui/qt_backend.h"
#include "gui/qt_report_device.h"
#include "gui/qt_report_preview.h"
#include "runtime/thread_number.h"

namespace gui {

int RunWithQtFrontEnd(int& argc, char** argv, const std::function<int()>& program,
                      runtime::UserActionSink sink) {
    QApplication application(argc, argv);
    // The program, not the last closed window, decides when the process ends.
    QApplication::setQuitOnLastWindowClosed(false);
    QtBackend backend(std::move(sink));
    runtime::InstallUiBackend(&backend);
    QtReportDevice reportDevice;
    QtPreviewBackend previews;
    runtime::report::InstallReportDevice(&reportDevice);
    runtime::report::InstallPreviewBackend(&previews);

    int result = 0;
    std::thread programThread([&] {
        const int number = runtime::AcquireThreadNumber(true);
        result = program();
        runtime::ReleaseThreadNumber(number);
        QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    QApplication::exec();
    programThread.join();
    runtime::report::InstallPreviewBackend(nullptr);
    runtime::report::InstallReportDevice(nullptr);
    runtime::InstallUiBackend(nullptr);
    return result;
}

}  // namespace gui
