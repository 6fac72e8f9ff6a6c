// What the Qt benchmark programs share: their main() (a QtFrontEnd, i.e. a QApplication with the
// Qt backend installed, offscreen unless QT_QPA_PLATFORM names a platform) and the GUI thread's
// wait, which sleeps in Qt's event loop until what it waits for has happened, as the desktop's
// GUI thread does between the user's actions.
//
// Not a test harness. GUI thread (the program's main thread) only.
#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QtGlobal>
#include <memory>

#include "bench/ratio_reporter.h"
#include "gui/qt_backend.h"
#include "gui/qt_front_end.h"
#include "runtime/ui_backend.h"

namespace bench {

// Lets the GUI thread carry out what is queued for it, sleeping while nothing is, until `done`
// holds; then deletes the widgets whose deletion was deferred meanwhile.
template <typename Done>
void ServeGuiUntil(Done done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The Qt backend that RunQtBenchmarks installed.
inline gui::QtBackend& InstalledQtBackend() {
    return dynamic_cast<gui::QtBackend&>(*runtime::InstalledUiBackend());
}

// Runs the registered benchmarks with the Qt front end up and prints the reporter's ratio.
inline int RunQtBenchmarks(int argc, char** argv, RatioReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    {
        gui::QtFrontEnd frontEnd(argc, argv);
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    reporter.PrintRatio();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
