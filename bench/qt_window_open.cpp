// Opening and closing a window of 40 controls from a runtime thread through the Qt backend,
// against creating, showing and deleting the same widgets directly on the GUI thread, measured
// in the same run.
//
// One iteration of the first: the GUI thread asks a runtime thread (by a posted event) to open
// the window and serves the backend's queued calls until the runtime thread has taken its
// OpenWindow event; it lets the shown window settle as the baseline does, then the user closes it
// with its close box and the GUI thread serves until the runtime thread has closed it and its
// widgets are deleted. The GUI thread and the runtime thread are pinned to two CPUs; the baseline
// runs on the same pinned GUI thread. Prints the ratio of the two times per window at the end.
#include <benchmark/benchmark.h>

#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QTreeWidget>
#include <latch>
#include <memory>
#include <optional>
#include <utility>

#include "bench/qt_bench_support.h"
#include "bench/thread_pinning.h"
#include "gui/dialog_units.h"
#include "gui/qt_backend.h"
#include "gui/text_codec.h"
#include "runtime/event_numbers.h"
#include "runtime/events.h"
#include "runtime/opened_window.h"
#include "runtime/threads.h"

namespace {

using runtime::ControlKind;
using runtime::ControlSpec;

constexpr int kOpenOne = 800;
constexpr int kRows = 15;

ControlSpec Spec(ControlKind kind, const char* utf8Text, runtime::DialogRect at) {
    ControlSpec spec;
    spec.kind = kind;
    spec.text = gui::ToRuntimeText(QString::fromUtf8(utf8Text));
    spec.at = at;
    return spec;
}

// A plain window of 40 controls: 15 prompts with their entries, 6 strings, 3 buttons and a list
// of 3 columns.
std::shared_ptr<const runtime::WindowStructure> FortyControls() {
    auto window = std::make_shared<runtime::WindowStructure>();
    window->kind = runtime::WindowKind::Plain;
    window->caption = gui::ToRuntimeText(QString::fromUtf8("Член экипажа"));
    window->font = "MS Sans Serif";
    window->at = {0, 0, 300, 230};
    for (int row = 0; row < kRows; ++row) {
        window->controls.push_back(
            Spec(ControlKind::Prompt, "&Фамилия:", {4, 4 + row * 14, 40, 10}));
        ControlSpec entry = Spec(ControlKind::Entry, "", {48, 4 + row * 14, 80, 12});
        entry.picture = "@s20";
        window->controls.push_back(entry);
    }
    for (int row = 0; row < 6; ++row)
        window->controls.push_back(
            Spec(ControlKind::String, "Должность", {140, 4 + row * 14, 60, 10}));
    for (int row = 0; row < 3; ++row)
        window->controls.push_back(
            Spec(ControlKind::Button, "&Отмена", {236, 4 + row * 18, 50, 14}));
    ControlSpec list = Spec(ControlKind::List, "", {140, 100, 150, 110});
    runtime::ListColumn column;
    column.heading = gui::ToRuntimeText(QString::fromUtf8("Судно"));
    column.width = 50;
    list.format.columns = {column, column, column};
    window->controls.push_back(list);
    return window;
}

// The same widgets as the backend makes for `structure`, made directly with their texts and
// places in pixels.
class DirectWidgets {
  public:
    explicit DirectWidgets(const runtime::WindowStructure& structure)
        : structure_(structure),
          font_(gui::FontFor(structure.font, structure.fontSize)),
          units_(font_) {}

    void CreateShowAndDelete() const {
        auto* top = new QWidget(nullptr, Qt::Dialog);
        top->setFont(font_);
        top->setWindowTitle(gui::FromRuntimeText(structure_.caption));
        top->resize(units_.Rect(structure_.at).size());
        for (const ControlSpec& spec : structure_.controls) Create(spec, top);
        top->show();
        QCoreApplication::processEvents();
        top->hide();
        top->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

  private:
    void Create(const ControlSpec& spec, QWidget* top) const {
        const QString text = gui::FromRuntimeText(spec.text);
        QWidget* widget = nullptr;
        if (spec.kind == ControlKind::Entry) {
            widget = new QLineEdit(top);
        } else if (spec.kind == ControlKind::Button) {
            widget = new QPushButton(text, top);
        } else if (spec.kind == ControlKind::List) {
            auto* list = new QTreeWidget(top);
            list->setRootIsDecorated(false);
            list->setColumnCount(static_cast<int>(spec.format.columns.size()));
            for (int column = 0; column < list->columnCount(); ++column) {
                list->headerItem()->setText(
                    column, gui::FromRuntimeText(spec.format.columns[column].heading));
                list->setColumnWidth(column, units_.X(spec.format.columns[column].width));
            }
            widget = list;
        } else {
            widget = new QLabel(text, top);
        }
        widget->setGeometry(units_.Rect(spec.at));
    }

    const runtime::WindowStructure& structure_;
    QFont font_;
    gui::DialogUnits units_;
};

void BM_DirectWidgets(benchmark::State& state) {
    bench::ScopedPin pin(bench::TwoCpus().first);
    const auto structure = FortyControls();
    const DirectWidgets widgets(*structure);
    widgets.CreateShowAndDelete();  // the fonts and the style are loaded once, not timed
    for (auto _ : state) widgets.CreateShowAndDelete();
}
BENCHMARK(BM_DirectWidgets)->UseRealTime();

void BM_OpenAndCloseFromRuntimeThread(benchmark::State& state) {
    const auto [guiCpu, runtimeCpu] = bench::TwoCpus();
    bench::ScopedPin pin(guiCpu);
    const auto structure = FortyControls();
    QObject guiThread;
    // GUI thread only: the window that is up, and how many have been closed.
    runtime::WindowId shown = 0;
    int closed = 0;
    const auto onGuiThread = [&guiThread](auto work) {
        // Queued after the backend's calls for the window, so carried out after them.
        QMetaObject::invokeMethod(&guiThread, std::move(work), Qt::QueuedConnection);
    };
    std::latch ready(1);
    // Started from a thread without a runtime number: it begins at once.
    const int opener = runtime::StartThread(
        [&, cpu = runtimeCpu] {
            bench::PinCallingThread(cpu);
            runtime::WindowEvents events;
            ready.count_down();
            while (std::optional<runtime::Event> event = runtime::WaitForEvent()) {
                if (event->number == runtime::event::kCloseDown) return;
                {
                    runtime::OpenedWindow window(structure);
                    while (std::optional<runtime::Event> taken = window.Accept()) {
                        if (taken->number == runtime::event::kOpenWindow)
                            onGuiThread([&shown, id = window.Id()] { shown = id; });
                    }
                }
                onGuiThread([&closed] { ++closed; });
            }
        },
        50000);
    ready.wait();
    gui::QtBackend& backend = bench::InstalledQtBackend();
    const auto openAndClose = [&] {
        const int before = closed;
        shown = 0;
        runtime::PostEvent(kOpenOne, 0, opener);
        bench::ServeGuiUntil([&] { return shown != 0; });
        QCoreApplication::processEvents();          // as the direct widgets are shown
        backend.Find(shown)->TopWidget()->close();  // the user's close box
        bench::ServeGuiUntil([&] { return closed != before; });
    };
    openAndClose();  // the fonts and the style are loaded once, not timed
    for (auto _ : state) openAndClose();
    runtime::PostEvent(runtime::event::kCloseDown, 0, opener);
    runtime::WaitForThreadEnd(opener);
}
BENCHMARK(BM_OpenAndCloseFromRuntimeThread)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    bench::RatioReporter reporter("BM_OpenAndCloseFromRuntimeThread", "BM_DirectWidgets",
                                  "40-control window opened and closed from a runtime thread "
                                  "through the Qt backend / same widgets made on the GUI thread");
    return bench::RunQtBenchmarks(argc, argv, reporter);
}
