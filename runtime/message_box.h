// The runtime's message box: a caption, a text, an icon and a set of buttons, answered with the
// button the user pressed.
//
// A UI backend registers itself to show the boxes (the desktop front end marshals them onto its
// own thread). With no backend registered the box is answered headlessly with its default button;
// tests install a ScopedMessageBoxScript, which answers from a queue and records every box.
// This is not a dialog toolkit: no owner window, no timeouts, no custom buttons.
// Thread-safe: any thread may show a box, several at once; each call blocks its own thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace runtime {

enum class MessageIcon { None, Information, Question, Warning, Error };

// One button; the values are bits so that a set of buttons fits one MessageButtons.
enum class MessageButton : unsigned {
    Ok = 1,
    Yes = 2,
    No = 4,
    Abort = 8,
    Retry = 16,
    Ignore = 32,
    Cancel = 64,
};

// A set of buttons, shown in the order of the enumeration above.
class MessageButtons {
  public:
    constexpr MessageButtons() = default;
    constexpr MessageButtons(MessageButton button) : bits_(static_cast<unsigned>(button)) {}

    [[nodiscard]] constexpr bool Has(MessageButton button) const {
        return (bits_ & static_cast<unsigned>(button)) != 0;
    }
    [[nodiscard]] constexpr bool Empty() const { return bits_ == 0; }
    constexpr MessageButtons operator|(MessageButtons other) const {
        return MessageButtons(bits_ | other.bits_);
    }
    constexpr bool operator==(const MessageButtons&) const = default;

  private:
    constexpr explicit MessageButtons(unsigned bits) : bits_(bits) {}
    unsigned bits_ = 0;
};

constexpr MessageButtons operator|(MessageButton a, MessageButton b) {
    return MessageButtons(a) | MessageButtons(b);
}

struct MessageBoxRequest {
    std::string text;     // cp1251; a '|' stands for a line break
    std::string caption;  // cp1251
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButton::Ok;  // an empty set means OK alone
    // The button that Enter presses; none, or one that is not offered, means the first offered.
    std::optional<MessageButton> defaultButton;
    // The answer of a box closed by any way other than its buttons (Escape, its close box, the
    // window manager): the answer that changes nothing. Set by normalisation: Cancel when
    // offered, else No, else the default button (the one button of a notice, the safe choice of
    // Abort, Retry and Ignore).
    std::optional<MessageButton> escapeButton;
};

// Shows the box and answers the button pressed, always one of the buttons offered: a backend
// that answers a button the box does not have gets the default button instead.
MessageButton MESSAGE(std::string text, std::string caption = {},
                      MessageIcon icon = MessageIcon::None,
                      MessageButtons buttons = MessageButton::Ok,
                      std::optional<MessageButton> defaultButton = std::nullopt);

// The user actions delivered to any window (UserActionsDelivered) when the calling thread took the
// answer to its last box: what the user did before answering it. 0 before its first box.
[[nodiscard]] std::uint64_t UserActionsBeforeLastAnswer();
// How many answers the runtime thread `thread` has taken from its boxes (0 for a thread that is
// no runtime thread counts those of all such threads). For a driver acting as the user, whose
// next action must come after the answer it gave. Any thread.
[[nodiscard]] std::uint64_t AnswersTaken(int thread);

// Shows an OK box and returns at once: nobody waits for the user to close it. For what the user
// should be told but need not answer, where waiting would hold the caller up (a setting that
// could not be kept, met while the program ends). Without a backend the notice is dropped.
void ShowNotice(std::string text, std::string caption = {}, MessageIcon icon = MessageIcon::None);

// A UI that shows message boxes. Answer() is called on the thread that shows the box, possibly
// on several threads at once, and blocks until the user has answered; a box closed without a
// button answers its escape button. The request it receives is normalised: its buttons are not
// empty and its default and escape buttons are among them.
class MessageBoxBackend {
  public:
    virtual ~MessageBoxBackend() = default;
    virtual MessageButton Answer(const MessageBoxRequest& request) = 0;
    // Shows a notice (an OK box) without blocking. A backend that shows none drops it.
    virtual void Notify(const MessageBoxRequest& request) { (void)request; }
};

// Makes `backend` answer every box from now on (nullptr: the headless default) and returns the
// previous one. A box already being answered keeps its backend alive until it is answered.
std::shared_ptr<MessageBoxBackend> SetMessageBoxBackend(std::shared_ptr<MessageBoxBackend> backend);

// One box as a ScopedMessageBoxScript saw it.
struct ShownMessageBox {
    MessageBoxRequest request;  // normalised
    MessageButton answer;
};

// For tests: while it lives, boxes are answered from a queue of answers (the default button once
// the queue is empty) and every box is recorded, notices too (answered OK). Restores the previous
// backend when destroyed.
class ScopedMessageBoxScript {
  public:
    explicit ScopedMessageBoxScript(std::vector<MessageButton> answers = {});
    ~ScopedMessageBoxScript();
    ScopedMessageBoxScript(const ScopedMessageBoxScript&) = delete;
    ScopedMessageBoxScript& operator=(const ScopedMessageBoxScript&) = delete;

    void QueueAnswer(MessageButton answer);
    [[nodiscard]] std::vector<ShownMessageBox> Shown() const;
    [[nodiscard]] std::size_t UnusedAnswers() const;

  private:
    class Script;
    std::shared_ptr<Script> script_;
    std::shared_ptr<MessageBoxBackend> previous_;
};

}  // namespace runtime
