// The counting backend that the workstation driver waits on: the window it names as the next one
// shown is one the user can see, not a hidden window that opened meanwhile.
#include "tests/counting_backend.h"

#include <gtest/gtest.h>

#include "runtime/opened_window.h"
#include "runtime/threads.h"

namespace tests {
namespace {

std::shared_ptr<const runtime::WindowStructure> Caption(std::string caption) {
    auto structure = std::make_shared<runtime::WindowStructure>();
    structure->caption = std::move(caption);
    return structure;
}

TEST(CountingBackend, AWindowOpenedHiddenIsNotAmongThoseShown) {
    runtime::ScopedHeadlessBackend ui;
    CountingBackend counting(*ui);
    runtime::InstallUiBackend(&counting);
    runtime::WindowId shownId = 0;
    const int thread = runtime::StartThread(
        [&shownId] {
            runtime::OpenedWindow hidden(Caption("Hidden"), [](runtime::Window& model) {
                model.SetProperty(0, runtime::prop::kHide, "1");
            });
            runtime::OpenedWindow shown(Caption("Shown"));
            shownId = shown.Id();
        },
        0);
    ASSERT_NE(thread, 0);
    runtime::WaitForThreadEnd(thread);
    EXPECT_EQ(counting.Shown(), std::vector<runtime::WindowId>{shownId});
    runtime::InstallUiBackend(&*ui);
}

}  // namespace
}  // namespace tests
