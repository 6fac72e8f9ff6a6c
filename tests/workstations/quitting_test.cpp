// Quitting tessik_headless while a form is open over its list: the frame asks every window to
// close, innermost first, and the process ends; a form that keeps its typed changes ("No" to
// "Changes will be lost!") keeps the frame, the list and itself on screen.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "tests/workstations/headless_workstation.h"
#include "testsupport/quit_cases.h"
#include "testsupport/scoped_folders.h"

namespace {

using namespace workstations;
using namespace std::chrono_literals;

using testsupport::LostChangesAnswer;
using testsupport::QuitOver;

constexpr int kPortCodeEntry = 4;  // "Код порта:" of the ports form
constexpr int kPortEntry = 6;      // "Порт:" of the ports form
constexpr int kPortLookUpButton = 21;  // "Порт прибытия" look-up of the crew-list header form
const std::string kTyped = "Одесса";

class QuittingTest : public ::testing::TestWithParam<testsupport::QuitParam> {
  protected:
    void SetUp() override {
        workstation_ = std::make_unique<HeadlessWorkstation>(
            HeadlessWorkstation::Command(data_.Path(), registry_.Path() / "machine"));
        ASSERT_TRUE(workstation_->Ready());
        const std::string frame = workstation_->Ask("frame");
        ASSERT_EQ(frame.rfind("window ", 0), 0u) << frame;
        frame_ = frame.substr(7);
    }

    // Opens a list from the menu and its insert form; answers the form's id.
    std::string OpenInsertForm(const char* menuItem) {
        const std::string list = workstation_->Open(menuItem);
        EXPECT_NE(list, "");
        const std::string form = workstation_->Ask("form " + list + " " + std::to_string(kInsert));
        EXPECT_EQ(form.rfind("window ", 0), 0u) << form;
        return form.substr(7);
    }

    // "Выход" or the frame's close box.
    void RequestQuit(bool closeBox) {
        ASSERT_EQ(workstation_->Ask(closeBox ? "close " + frame_ : "choose &Выход"), "ok");
    }

    // True when the frame closes and the process then ends with status 0 within a few seconds;
    // a process that lives on is killed.
    bool EndsSoon() {
        if (workstation_->Ask("closed " + frame_ + " 10") != "closed") return false;
        const std::optional<int> status = workstation_->Process().WaitForEnd(10s);
        if (!status) {
            workstation_->Process().Kill();
            return false;
        }
        return WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }

    testsupport::ScopedTemporaryFolder data_{"tessik-quit-data"};
    testsupport::ScopedTemporaryFolder registry_{"tessik-quit-registry"};
    std::unique_ptr<HeadlessWorkstation> workstation_;
    std::string frame_;
};

TEST_P(QuittingTest, EndsTheProcessOrKeepsTheRefusingForm) {
    const auto& [c, closeBox] = GetParam();
    std::string form;
    if (c.over == QuitOver::LookUpOverForm) {
        form = OpenInsertForm("Шапка судовой роли");
        const std::string lookUp =
            workstation_->Ask("form " + form + " " + std::to_string(kPortLookUpButton));
        ASSERT_EQ(lookUp.rfind("window ", 0), 0u) << lookUp;
    } else {
        form = OpenInsertForm("Список Порты");
    }
    if (c.over == QuitOver::FormChanged) {
        ASSERT_EQ(
            workstation_->Ask("type " + form + " " + std::to_string(kPortEntry) + " " + kTyped),
            "ok");
    }
    RequestQuit(closeBox);
    if (c.answer != LostChangesAnswer::None) {
        EXPECT_EQ(workstation_->Ask("box").rfind("box Changes will be lost!\t", 0), 0u);
        ASSERT_EQ(
            workstation_->Ask(c.answer == LostChangesAnswer::Yes ? "answer yes" : "answer no"),
            "answered");
    }
    if (c.answer == LostChangesAnswer::No) {
        // The frame still takes menu choices, and the form shows what was typed.
        EXPECT_NE(workstation_->Open(kDolMenuItem), "");
        EXPECT_EQ(workstation_->Ask("value " + form + " " + std::to_string(kPortEntry)),
                  "value " + kTyped);
        RequestQuit(closeBox);
        EXPECT_EQ(workstation_->Ask("box").rfind("box Changes will be lost!\t", 0), 0u);
        ASSERT_EQ(workstation_->Ask("answer yes"), "answered");
    }
    EXPECT_TRUE(EndsSoon());
}

using QuitCommandTest = QuittingTest;

// "quit" while a form holding a refused value and a change asks "Changes will be lost!": the
// driver says why the program goes on instead of "bye", and ends it once the form lets go.
TEST_F(QuitCommandTest, SaysWhyTheProgramGoesOnAndEndsItOnceTheFormLetsGo) {
    const std::string form = OpenInsertForm("Список Порты");
    ASSERT_EQ(workstation_->Ask("type " + form + " " + std::to_string(kPortCodeEntry) + " x7"),
              "ok");
    EXPECT_EQ(workstation_->Ask("box").rfind("box \tNot a whole number", 0), 0u);
    ASSERT_EQ(workstation_->Ask("answer ok"), "answered");
    ASSERT_EQ(workstation_->Ask("type " + form + " " + std::to_string(kPortEntry) + " " + kTyped),
              "ok");
    for (const char* answer : {"answer no", "answer yes"}) {
        SCOPED_TRACE(answer);
        EXPECT_EQ(
            workstation_->Ask("quit").rfind("error not ended: box Changes will be lost!\t", 0), 0u);
        ASSERT_EQ(workstation_->Ask(answer), "answered");
    }
    EXPECT_EQ(workstation_->Ask("quit"), "bye");
    const std::optional<int> status = workstation_->Process().WaitForEnd(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

INSTANTIATE_TEST_SUITE_P(Quitting, QuittingTest, testsupport::QuitParams(),
                         testsupport::QuitParamName);

}  // namespace
