/*
 * Tests the message box calls: how MESSAGE picks an answer from the buttons, the default and the
 * installed backend, and how notices are shown without waiting. ScopedHeadlessBackend and
 * ScopedMessageBoxScript each install an answerer for their scope and put back the one before it
 * when they end. Two test backends are installed with SetMessageBoxBackend: one returns a fixed
 * button, and one blocks each box until released, so the tests can see what the backend is sent,
 * how several threads run inside it at once, and how long a replaced backend lives.
 */
#include "runtime/message_box.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/headless_backend.h"

namespace runtime {
namespace {

using enum MessageButton;

// A box's buttons and default, and the answer expected of it.
struct ButtonsCase {
    const char* name;
    MessageButtons buttons;
    std::optional<MessageButton> defaultButton;
    MessageButton expected;
};

// Without a backend installed here, the answer is the default button if offered, or else the first
// offered. No buttons at all counts as OK.
TEST(MessageBox, HeadlessDefaultAnswersTheDefaultButton) {
    const ButtonsCase cases[] = {
        {"OK alone", Ok, std::nullopt, Ok},
        {"no buttons means OK", MessageButtons(), std::nullopt, Ok},
        {"Yes/No with No as default", Yes | No, No, No},
        {"Yes/No without default takes the first", Yes | No, std::nullopt, Yes},
        {"default not offered takes the first", Retry | Cancel, Yes, Retry},
        {"Abort/Retry/Ignore", Abort | Retry | Ignore, Ignore, Ignore},
    };
    for (const ButtonsCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MESSAGE("t", "", MessageIcon::None, c.buttons, c.defaultButton), c.expected);
    }
}

// A box closed by any way other than its buttons answers what changes nothing, whatever its
// default: the questions' No, Cancel where there is one, the safe choice of Abort/Retry/Ignore.
TEST(MessageBox, ABoxClosedWithoutAButtonAnswersTheAnswerThatChangesNothing) {
    const ButtonsCase cases[] = {
        {"a question, Yes by default", Yes | No, Yes, No},
        {"Yes/No/Cancel", Yes | No | Cancel, Yes, Cancel},
        {"OK/Cancel", Ok | Cancel, Ok, Cancel},
        {"Retry/Cancel", Retry | Cancel, Retry, Cancel},
        {"Abort/Retry/Ignore, Ignore the safe choice", Abort | Retry | Ignore, Ignore, Ignore},
        {"OK alone", Ok, std::nullopt, Ok},
    };
    ScopedHeadlessBackend ui;
    for (const ButtonsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The box is asked on its own thread because MESSAGE blocks until the headless backend's
        // box is closed.
        MessageButton answer = Ok;
        std::thread asker(
            [&] { answer = MESSAGE("t", "", MessageIcon::Question, c.buttons, c.defaultButton); });
        const std::optional<MessageBoxRequest> shown = ui->WaitForMessageBox();
        ASSERT_TRUE(shown.has_value());
        // The escape button in the request is what closing without a button answers, as checked
        // after the join.
        EXPECT_EQ(shown->escapeButton, c.expected);
        EXPECT_TRUE(ui->CloseMessageBox());
        asker.join();
        EXPECT_EQ(answer, c.expected);
    }
    // With every box already closed, there is nothing left to close.
    EXPECT_FALSE(ui->CloseMessageBox()) << "no box waits";
}

// A notice returns at once, even with a backend whose boxes nobody answers.
TEST(MessageBox, ANoticeReturnsAtOnceAndIsShown) {
    ScopedHeadlessBackend ui;
    // No one answers the headless backend, yet the notice call returns, and the box waits to be
    // collected.
    ShowNotice("Could not write it.", "Settings Not Saved", MessageIcon::Warning);
    const std::optional<MessageBoxRequest> notice = ui->WaitForNotice();
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->caption, "Settings Not Saved");
    EXPECT_EQ(notice->text, "Could not write it.");
    EXPECT_EQ(notice->buttons, Ok);
    // A script records notices too, with no answers queued.
    ScopedMessageBoxScript script;
    ShowNotice("Again.");
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].request.text, "Again.");
}

TEST(MessageBox, ScriptAnswersInOrderAndRecordsEveryBox) {
    // Answers are used one per box in queue order.
    ScopedMessageBoxScript script({No, Yes, Ok});
    EXPECT_EQ(MESSAGE("Delete?", "Confirm", MessageIcon::Question, Yes | No), No);
    EXPECT_EQ(MESSAGE("Again?", "Retry", MessageIcon::None, Yes | No), Yes);
    // A scripted answer that the box does not offer gives the box's default instead.
    EXPECT_EQ(MESSAGE("Well?", "", MessageIcon::None, Yes | No, No), No);
    // With the queue empty the default button answers.
    EXPECT_EQ(MESSAGE("Sure?", "", MessageIcon::None, Yes | No | Cancel, Cancel), Cancel);
    // The third answer, Ok, was used up, although the box it was given to did not offer it.
    EXPECT_EQ(script.UnusedAnswers(), 0u);

    const std::vector<ShownMessageBox> shown = script.Shown();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].request.caption, "Confirm");
    EXPECT_EQ(shown[0].request.text, "Delete?");
    EXPECT_EQ(shown[0].request.icon, MessageIcon::Question);
    EXPECT_EQ(shown[0].request.buttons, Yes | No);
    // No default was given to the first box, yet it records Yes, the first button offered.
    EXPECT_EQ(shown[0].request.defaultButton, Yes);
    EXPECT_EQ(shown[0].answer, No);
    EXPECT_EQ(shown[2].answer, No);
    EXPECT_EQ(shown[3].request.buttons, Yes | No | Cancel);
    EXPECT_EQ(shown[3].answer, Cancel);
}

TEST(MessageBox, ScriptRestoresThePreviousAnswerer) {
    {
        // The inner script answers while it is installed, and its box is not recorded by the outer
        // one.
        ScopedMessageBoxScript outer({Cancel});
        {
            ScopedMessageBoxScript inner({No});
            EXPECT_EQ(MESSAGE("", "", MessageIcon::None, Yes | No), No);
        }
        EXPECT_EQ(MESSAGE("", "", MessageIcon::None, Ok | Cancel), Cancel);
        EXPECT_EQ(outer.Shown().size(), 1u);
    }
    // With both scripts gone, the answer is Ok, the first of OK/Cancel.
    EXPECT_EQ(MESSAGE("", "", MessageIcon::None, Ok | Cancel), Ok);
}

class FixedAnswer final : public MessageBoxBackend {
  public:
    explicit FixedAnswer(MessageButton answer) : answer_(answer) {}
    MessageButton Answer(const MessageBoxRequest& request) override {
        // The dereference relies on MESSAGE always filling in a default before it calls the
        // backend.
        seenDefault = *request.defaultButton;
        return answer_;
    }
    MessageButton seenDefault = Ok;

  private:
    MessageButton answer_;
};

TEST(MessageBox, BackendReceivesANormalisedRequestAndCannotAnswerAForeignButton) {
    auto backend = std::make_shared<FixedAnswer>(Retry);
    auto previous = SetMessageBoxBackend(backend);
    // The given default, Ok, is not offered, so Yes takes its place. The backend's Retry is not
    // offered either, so the default Yes is the answer.
    EXPECT_EQ(MESSAGE("", "", MessageIcon::None, Yes | No, Ok), Yes);
    EXPECT_EQ(backend->seenDefault, Yes);
    EXPECT_EQ(MESSAGE("", "", MessageIcon::None, Retry | Cancel), Retry);
    SetMessageBoxBackend(previous);
}

// A backend whose boxes stay open until released, to see several threads inside it at once.
class HeldBoxes final : public MessageBoxBackend {
  public:
    // Each box counts itself open, wakes WaitUntilOpen, and then blocks until Release; every box
    // answers No.
    MessageButton Answer(const MessageBoxRequest&) override {
        std::unique_lock lock(mutex_);
        ++open_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        return No;
    }
    // Gives up after 30 seconds and returns false, so a hung test fails instead of waiting
    // forever.
    bool WaitUntilOpen(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return open_ >= count; });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int open_ = 0;
    bool released_ = false;
};

TEST(MessageBox, SeveralThreadsShowBoxesAtOnce) {
    auto backend = std::make_shared<HeldBoxes>();
    auto previous = SetMessageBoxBackend(backend);
    std::atomic<int> noAnswers = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            if (MESSAGE("", "", MessageIcon::None, Yes | No) == No) ++noAnswers;
        });
    }
    // All three boxes open at the same moment, so MESSAGE does not let only one thread into the
    // backend at a time.
    EXPECT_TRUE(backend->WaitUntilOpen(3));
    backend->Release();
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(noAnswers, 3);
    SetMessageBoxBackend(previous);
}

TEST(MessageBox, ReplacedBackendStaysAliveUntilItsOpenBoxIsAnswered) {
    auto backend = std::make_shared<HeldBoxes>();
    auto previous = SetMessageBoxBackend(backend);
    MessageButton answer = Ok;
    std::thread asker([&] { answer = MESSAGE("", "", MessageIcon::None, Yes | No); });
    ASSERT_TRUE(backend->WaitUntilOpen(1));
    // The weak pointer watches the backend without keeping it alive.
    std::weak_ptr<HeldBoxes> watch = backend;
    SetMessageBoxBackend(previous);
    backend->Release();
    backend.reset();
    asker.join();
    EXPECT_EQ(answer, No);
    // Uninstalled and with the test's pointer reset, the backend stayed alive until the open box
    // returned, and it was destroyed afterwards.
    EXPECT_TRUE(watch.expired());
}

TEST(MessageBox, ScriptIsSharedSafelyBetweenThreads) {
    constexpr int kThreads = 4;
    constexpr int kBoxesEach = 50;
    ScopedMessageBoxScript script;
    // Only half of the 200 boxes get a queued No; the rest fall back to the default, Yes.
    for (int i = 0; i < kThreads * kBoxesEach / 2; ++i) script.QueueAnswer(No);
    std::atomic<int> noAnswers = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kBoxesEach; ++i) {
                if (MESSAGE("", "", MessageIcon::None, Yes | No) == No) ++noAnswers;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    // Each queued answer goes to exactly one box, and all 200 boxes are recorded.
    EXPECT_EQ(noAnswers, kThreads * kBoxesEach / 2);
    EXPECT_EQ(script.Shown().size(), static_cast<std::size_t>(kThreads * kBoxesEach));
}

}  // namespace
}  // namespace runtime
