// An event round trip through the Qt backend: the user's click on a button (GUI thread) goes to
// the runtime thread that owns the window, which takes it from its accept loop as Accepted and
// handles it by setting what an entry shows; the round trip ends when the entry's widget shows
// the new value. Against a bare queue hand-off measured the same way in the same run: the GUI
// thread hands a number to a plain thread through a mutex and condition variable, which hands
// it back through Qt's queue to the GUI thread. In both, the GUI thread sleeps in Qt's event loop
// until the answer is there, and the two threads are pinned to the same two CPUs.
// Prints the ratio of the two times per round trip at the end.
#include <benchmark/benchmark.h>

#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <atomic>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "bench/qt_bench_support.h"
#include "bench/thread_pinning.h"
#include "runtime/event_numbers.h"
#include "runtime/opened_window.h"
#include "runtime/threads.h"

namespace {

constexpr int kButton = 1;
constexpr int kEntry = 2;

std::shared_ptr<const runtime::WindowStructure> ButtonAndEntry() {
    auto window = std::make_shared<runtime::WindowStructure>();
    window->kind = runtime::WindowKind::Plain;
    window->caption = "Round trip";
    window->at = {0, 0, 120, 40};
    runtime::ControlSpec button;
    button.kind = runtime::ControlKind::Button;
    button.text = "&Count";
    button.at = {4, 4, 50, 14};
    runtime::ControlSpec entry;
    entry.kind = runtime::ControlKind::Entry;
    entry.at = {60, 4, 50, 12};
    window->controls = {button, entry};
    return window;
}

void BM_BareQueueHandOff(benchmark::State& state) {
    const auto [guiCpu, otherCpu] = bench::TwoCpus();
    bench::ScopedPin pin(guiCpu);
    QObject guiThread;
    int answered = 0;  // GUI thread only
    std::mutex lock;
    std::condition_variable changed;
    int asked = 0;  // guarded by lock; -1 stops the thread
    std::thread other([&, cpu = otherCpu] {
        bench::PinCallingThread(cpu);
        int seen = 0;
        std::unique_lock held(lock);
        for (;;) {
            changed.wait(held, [&] { return asked != seen; });
            if (asked < 0) return;
            seen = asked;
            QMetaObject::invokeMethod(
                &guiThread, [&answered, seen] { answered = seen; }, Qt::QueuedConnection);
        }
    });
    for (auto _ : state) {
        const int next = answered + 1;
        {
            std::lock_guard guard(lock);
            asked = next;
        }
        changed.notify_one();
        bench::ServeGuiUntil([&] { return answered == next; });
    }
    {
        std::lock_guard guard(lock);
        asked = -1;
    }
    changed.notify_one();
    other.join();
}
BENCHMARK(BM_BareQueueHandOff)->UseRealTime();

void BM_ClickRoundTrip(benchmark::State& state) {
    const auto [guiCpu, runtimeCpu] = bench::TwoCpus();
    bench::ScopedPin pin(guiCpu);
    const auto structure = ButtonAndEntry();
    std::atomic<runtime::WindowId> opened{0};
    // Started from a thread without a runtime number: it begins at once.
    const int owner = runtime::StartThread(
        [&, cpu = runtimeCpu] {
            bench::PinCallingThread(cpu);
            runtime::OpenedWindow window(structure);
            opened = window.Id();
            int clicks = 0;
            while (std::optional<runtime::Event> event = window.Accept()) {
                if (event->number == runtime::event::kAccepted && event->control == kButton)
                    window.Model().SetScreenValue(kEntry, std::to_string(++clicks));
            }
        },
        50000);
    gui::QtBackend& backend = bench::InstalledQtBackend();
    gui::QtWindow* window = nullptr;
    bench::ServeGuiUntil([&] { return opened != 0 && (window = backend.Find(opened)) != nullptr; });
    auto* button = qobject_cast<QPushButton*>(window->ControlWidget(kButton));
    auto* entry = qobject_cast<QLineEdit*>(window->ControlWidget(kEntry));
    int shown = 0;
    QObject::connect(entry, &QLineEdit::textChanged, entry, [&shown] { ++shown; });
    for (auto _ : state) {
        const int before = shown;
        button->click();
        bench::ServeGuiUntil([&] { return shown != before; });
    }
    runtime::PostEvent(runtime::event::kCloseDown, 0, owner);
    runtime::WaitForThreadEnd(owner);
    bench::ServeGuiUntil([&] { return backend.Find(opened) == nullptr; });
}
BENCHMARK(BM_ClickRoundTrip)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    bench::RatioReporter reporter("BM_ClickRoundTrip", "BM_BareQueueHandOff",
                                  "click round trip through the Qt backend / bare queue hand-off");
    return bench::RunQtBenchmarks(argc, argv, reporter);
}
