// Message boxes: the backend registry, the headless default and the test script.
#include "runtime/message_box.h"

#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "runtime/data/held_record.h"
#include "runtime/opened_window.h"
#include "runtime/thread_number.h"

namespace runtime {
namespace {

// The order in which a default is picked from the offered set: for Yes|No the default becomes Yes,
// for Retry|Cancel it becomes Retry.
constexpr MessageButton kButtonOrder[] = {
    MessageButton::Ok,    MessageButton::Yes,    MessageButton::No,    MessageButton::Abort,
    MessageButton::Retry, MessageButton::Ignore, MessageButton::Cancel};

// The final Ok is reached only for an empty set.
MessageButton FirstOffered(MessageButtons buttons) {
    for (MessageButton button : kButtonOrder) {
        if (buttons.Has(button)) return button;
    }
    return MessageButton::Ok;
}

struct Registry {
    std::mutex lock;
    std::shared_ptr<MessageBoxBackend> backend;
};

// A function-local static is built on first use, so a box shown during static initialisation still
// finds the registry.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// Hands out a copy of the shared pointer, taken under the lock, so a backend replaced meanwhile
// stays alive until the call using it returns.
std::shared_ptr<MessageBoxBackend> CurrentBackend() {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    return registry.backend;
}

// What a box closed without a button answers: the answer that changes nothing.
MessageButton EscapeButtonOf(const MessageBoxRequest& request) {
    // Cancel is checked before No: for Yes|No|Cancel the escape is Cancel, for Yes|No it is No,
    // for Abort|Retry|Ignore it falls to the default button.
    for (MessageButton button : {MessageButton::Cancel, MessageButton::No}) {
        if (request.buttons.Has(button)) return button;
    }
    // Precondition: defaultButton is already set, which NormalisedRequest does before calling
    // this.
    return *request.defaultButton;
}

// The request with its buttons, default and escape buttons made explicit, as a backend
// receives it.
MessageBoxRequest NormalisedRequest(MessageBoxRequest request) {
    // The steps must run in this order: the default is picked from the completed set, and the
    // escape button may fall back to that default.
    if (request.buttons.Empty()) request.buttons = MessageButton::Ok;
    if (!request.defaultButton || !request.buttons.Has(*request.defaultButton)) {
        request.defaultButton = FirstOffered(request.buttons);
    }
    request.escapeButton = EscapeButtonOf(request);
    return request;
}

// Per thread, so each thread reads what the user had done before its own last answer.
thread_local std::uint64_t tBeforeLastAnswer = 0;

struct AnswerCounts {
    std::mutex lock;
    std::map<int, std::uint64_t> byThread;  // guarded by lock
};

AnswerCounts& TheAnswerCounts() {
    static AnswerCounts counts;
    return counts;
}

// Notes what the user had done when the box was answered, then that the thread has the answer.
void TakeAnswer() {
    // Noted before the count rises, so once a driver sees the count rise this thread's value is
    // already set.
    tBeforeLastAnswer = UserActionsDelivered();
    AnswerCounts& counts = TheAnswerCounts();
    std::lock_guard guard(counts.lock);
    // A thread's first answer creates its entry at 0 and raises it to 1.
    ++counts.byThread[CurrentThreadNumber()];
}

}  // namespace

MessageButton MESSAGE(std::string text, std::string caption, MessageIcon icon,
                      MessageButtons buttons, std::optional<MessageButton> defaultButton) {
    const MessageBoxRequest box = NormalisedRequest(
        {std::move(text), std::move(caption), icon, buttons, defaultButton, std::nullopt});
    const std::shared_ptr<MessageBoxBackend> backend = CurrentBackend();
    // With no backend the box never blocks and answers its normalised default.
    if (!backend) return *box.defaultButton;
    MessageButton answer = MessageButton::Ok;
    {
        // The scope closes before TakeAnswer, so the records are let go only while the backend
        // waits for the user.
        const data::LetGoHeldRecords waiting;  // the user may work in other windows meanwhile
        answer = backend->Answer(box);
    }
    TakeAnswer();
    // A backend answering a button the box lacks gets the default instead: Ok answered to a Yes|No
    // box returns Yes.
    return box.buttons.Has(answer) ? answer : *box.defaultButton;
}

std::uint64_t UserActionsBeforeLastAnswer() {
    return tBeforeLastAnswer;
}

std::uint64_t AnswersTaken(int thread) {
    AnswerCounts& counts = TheAnswerCounts();
    std::lock_guard guard(counts.lock);
    auto count = counts.byThread.find(thread);
    // A thread that never took an answer counts 0.
    return count == counts.byThread.end() ? 0 : count->second;
}

void ShowNotice(std::string text, std::string caption, MessageIcon icon) {
    MessageBoxRequest notice;
    notice.text = std::move(text);
    notice.caption = std::move(caption);
    notice.icon = icon;
    const MessageBoxRequest box = NormalisedRequest(std::move(notice));
    // Without a backend the notice is dropped.
    if (const std::shared_ptr<MessageBoxBackend> backend = CurrentBackend()) backend->Notify(box);
}

std::shared_ptr<MessageBoxBackend> SetMessageBoxBackend(
    std::shared_ptr<MessageBoxBackend> backend) {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    // Returns the backend installed before, for the caller to put back.
    return std::exchange(registry.backend, std::move(backend));
}

class ScopedMessageBoxScript::Script final : public MessageBoxBackend {
  public:
    explicit Script(std::vector<MessageButton> answers)
        : answers_(answers.begin(), answers.end()) {}

    MessageButton Answer(const MessageBoxRequest& request) override {
        std::lock_guard guard(lock_);
        MessageButton answer = *request.defaultButton;
        if (!answers_.empty()) {
            answer = answers_.front();
            answers_.pop_front();
        }
        // A queued answer the box does not offer is still used up: with Yes queued, an OK-only box
        // answers Ok and the queue is empty afterwards.
        if (!request.buttons.Has(answer)) answer = *request.defaultButton;
        shown_.push_back({request, answer});
        return answer;
    }

    void Notify(const MessageBoxRequest& request) override {
        std::lock_guard guard(lock_);
        // Notices are recorded as answered Ok and take nothing from the queue.
        shown_.push_back({request, MessageButton::Ok});
    }

    void Queue(MessageButton answer) {
        std::lock_guard guard(lock_);
        answers_.push_back(answer);
    }

    std::vector<ShownMessageBox> Shown() const {
        std::lock_guard guard(lock_);
        return shown_;
    }

    std::size_t Unused() const {
        std::lock_guard guard(lock_);
        return answers_.size();
    }

  private:
    mutable std::mutex lock_;
    std::deque<MessageButton> answers_;
    std::vector<ShownMessageBox> shown_;
};

// Members initialise in declaration order, so script_ exists before it is installed and previous_
// receives what it replaced.
ScopedMessageBoxScript::ScopedMessageBoxScript(std::vector<MessageButton> answers)
    : script_(std::make_shared<Script>(std::move(answers))),
      previous_(SetMessageBoxBackend(script_)) {}

// Puts the earlier backend back; a box still being answered keeps the script alive through its own
// shared pointer.
ScopedMessageBoxScript::~ScopedMessageBoxScript() {
    SetMessageBoxBackend(std::move(previous_));
}

void ScopedMessageBoxScript::QueueAnswer(MessageButton answer) {
    script_->Queue(answer);
}

std::vector<ShownMessageBox> ScopedMessageBoxScript::Shown() const {
    return script_->Shown();
}

std::size_t ScopedMessageBoxScript::UnusedAnswers() const {
    return script_->Unused();
}

}  // namespace runtime
