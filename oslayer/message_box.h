// Message boxes in the shape of MessageBoxA, for code below the user interface.
//
// The box itself is drawn by whoever installs a presenter (the desktop front end, or a test that
// answers it). Without a presenter the box is written to the debugger output and answered with
// its safe choice: Ignore for Abort/Retry/Ignore, Cancel where there is one, else the first
// button.
// Thread-safe: the presenter is called on the caller's thread.
#pragma once

#include <functional>
#include <string_view>

namespace oslayer {

inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;

using MessageBoxPresenter =
    std::function<int(std::string_view text, std::string_view caption, unsigned type)>;

// The button a box of `type` is answered with when nobody is there to choose: Ignore for
// Abort/Retry/Ignore, Cancel for OK/Cancel, else OK.
[[nodiscard]] int SafeMessageBoxChoice(unsigned type);

// Shows the box and answers the button chosen. `owner` is not used by this stand-in.
int MessageBoxA(void* owner, std::string_view text, std::string_view caption, unsigned type);

// Installs `presenter` until the guard is destroyed; the previous one is then restored.
class ScopedMessageBoxPresenter {
  public:
    explicit ScopedMessageBoxPresenter(MessageBoxPresenter presenter);
    ~ScopedMessageBoxPresenter();
    ScopedMessageBoxPresenter(const ScopedMessageBoxPresenter&) = delete;
    ScopedMessageBoxPresenter& operator=(const ScopedMessageBoxPresenter&) = delete;

  private:
    MessageBoxPresenter previous_;
};

}  // namespace oslayer
