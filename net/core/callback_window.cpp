// The loader, the callback window's thread and its two procedures.
#include "net/core/callback_window.h"

#include <arpa/inet.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "net/core/callback_timer.h"
#include "net/core/callback_window_handlers.h"
#include "net/core/close_all.h"
#include "net/core/core_state.h"
#include "net/core/net_close_callback_window.h"
#include "net/core/net_critical_section.h"
#include "net/core/net_error_str.h"
#include "net/core/net_log.h"
#include "runtime/command_line.h"
#include "runtime/event_numbers.h"
#include "runtime/system_properties.h"
#include "runtime/thread_number.h"
#include "runtime/threads.h"
#include "runtime/window_object.h"

namespace net {
namespace {

constexpr int kCloseButton = 1;
constexpr std::size_t kSpareThreadStack = 35000;

// The callback window's object: constructed at start-up, opened on the callback thread.
std::unique_ptr<runtime::WindowObject>& CallbackWindowObject() {
    static std::unique_ptr<runtime::WindowObject> object;
    return object;
}

bool Present(std::string_view switchText) {
    return !runtime::COMMAND(switchText).empty();
}

std::string ThreadText() {
    return std::to_string(runtime::CurrentThreadNumber());
}

runtime::WindowStructure SmallWindow(std::string caption, std::string font) {
    runtime::WindowStructure structure;
    structure.kind = runtime::WindowKind::Plain;
    structure.caption = std::move(caption);
    structure.font = std::move(font);
    structure.at = {0, 0, 160, 40};
    runtime::ControlSpec close;
    close.kind = runtime::ControlKind::Button;
    close.text = "Close";
    close.at = {110, 20, 45, 14};
    structure.controls.push_back(close);
    return structure;
}

void RegisterStructures() {
    // A second registration is refused and the first stays, which is what a repeated start wants.
    (void)runtime::RegisterWindowStructure(
        kCallbackWindowModule, kCallbackWindowStructure,
        SmallWindow("Quorrel DLL WinSock Call Back Window", "Tahoma"));
    (void)runtime::RegisterWindowStructure(kLoaderWindowModule, kLoaderWindowStructure,
                                           SmallWindow("Quorrel Window Loader", "MS Sans Serif"));
}

// "/zodizishow" shows a small window captioned with its thread; otherwise it stays hidden.
void ShowOrHide(runtime::Window& model) {
    if (Present("/zodizishow")) {
        model.SetProperty(0, runtime::prop::kText,
                          ThreadText() + " : " + model.Property(0, runtime::prop::kText));
        model.SetProperty(0, runtime::prop::kHeight, "30");
        model.SetProperty(0, runtime::prop::kWidth, "100");
    } else {
        model.SetProperty(0, runtime::prop::kHide, "1");
    }
}

bool IsCloseButton(const runtime::Event& event) {
    return event.number == runtime::event::kAccepted && event.control == kCloseButton;
}

// --- The loader

constexpr std::string_view kLoader = "WindowLoaderSrc";

// One load at a time: a second caller waits for the running one to end instead of starting a
// second callback thread on the one window object. `loading` and `awaitingHandshake` are read
// and written under the library lock; `loadsEnded` under `mutex`, so that a waiter that has
// given the library lock up cannot miss the end it waits for.
struct LoadGate {
    bool loading = false;
    bool awaitingHandshake = false;  // a loader waits for the callback thread's handshake
    std::mutex mutex;
    std::condition_variable ended;
    std::uint64_t loadsEnded = 0;
};

LoadGate& Gate() {
    static LoadGate gate;
    return gate;
}

std::uint64_t LoadsEnded() {
    LoadGate& gate = Gate();
    std::lock_guard lock(gate.mutex);
    return gate.loadsEnded;
}

// Called with the library lock held while another load runs: gives the whole hold up until that
// load has ended, then takes the same depth back.
void WaitForTheRunningLoad() {
    LoadGate& gate = Gate();
    const std::uint64_t seen = LoadsEnded();
    NetCriticalSection& lock = NetGetCriticalSection();
    const int held = lock.GiveUpOwnHold();
    {
        std::unique_lock wait(gate.mutex);
        gate.ended.wait(wait, [&] { return gate.loadsEnded != seen; });
    }
    lock.RetakeHold(held);
}

void LoadEnded() {
    LoadGate& gate = Gate();
    gate.loading = false;
    {
        std::lock_guard lock(gate.mutex);
        ++gate.loadsEnded;
    }
    gate.ended.notify_all();
}

struct LoaderOutcome {
    std::int32_t result = -6;
    int started = 0;  // the callback thread's number; 0 when none was started
};

// Starts the callback window's thread with threading switched on, as the loader's OpenWindow.
int StartCallbackThread() {
    using runtime::SystemProperty;
    const std::string threading = runtime::GetProperty(runtime::SYSTEM, SystemProperty::Threading);
    if (threading == "0")
        runtime::SetPropertyFromStack(runtime::SYSTEM, SystemProperty::Threading, "1");
    const int started = runtime::StartThread(CallBackWindowSrc, 0);
    runtime::SetPropertyFromStack(runtime::SYSTEM, SystemProperty::Threading, threading);
    return started;
}

// EVENT:OpenWindow of the loader; answers false when the loop must end.
bool LoaderOpened(LoaderOutcome& outcome) {
    NetLockGuard lock;
    CoreState& core = Core();
    core.LoaderThread = runtime::CurrentThreadNumber();
    outcome.result = -6;
    DLLLogAllDetail(kLoader,
                    "About to open Quorrel CallBack Window. WindowLoaderThread = " + ThreadText());
    const int started = StartCallbackThread();
    DLLLogAllDetail(kLoader, "In same function after start(CallBackWindowSrc). New thread = " +
                                 std::to_string(started));
    DLLLogAllDetail(kLoader,
                    "If this is the last line you see in the DebugView ouput then the "
                    "CriticalSection.Wait was nested twice or more.");
    if (started == 0 || started == runtime::CurrentThreadNumber()) {
        DLLLogAllDetail(kLoader, "Error. Could not create a new thread.");
        return false;
    }
    outcome.started = started;
    Gate().awaitingHandshake = true;
    return true;
}

void RunLoaderLoop(runtime::OpenedWindow& loader, LoaderOutcome& outcome) {
    while (const std::optional<runtime::Event> event = loader.Accept()) {
        if (IsCloseButton(*event)) {
            outcome.result = -5;
            DLLLog(kLogError, kLoader, "Manual Break (User pressed Close button)");
            return;
        }
        if (event->number == runtime::event::kOpenWindow) {
            if (!LoaderOpened(outcome)) return;
        } else if (event->number == runtime::event::kCallBackWindowHappy) {
            NetLockGuard lock;
            Gate().awaitingHandshake = false;
            outcome.result = 0;
            Core().CallBackWindowRunning = 1;
            DLLLogAllDetail(kLoader,
                            "Quorrel Call Back Window Started Okay - received "
                            "ZODIZI:EVENT:CallBackWindowHappy");
            return;
        }
    }
}

// A loader that leaves before the handshake (its window closed) must not leave a callback
// thread behind that nothing could close: the thread ends itself when it opens its window after
// this, or on the CloseDown posted here when it opened it before. Called without the lock.
void EndAbandonedCallbackThread(int started) {
    {
        NetLockGuard lock;
        Gate().awaitingHandshake = false;
        if (Core().CallBackThread == started)
            runtime::PostEvent(runtime::event::kCloseDown, 0, started);
    }
    runtime::WaitForThreadEnd(started);
}

// The empty procedure that the loader starts with "/netwindow".
void NetWindowThread() {}

std::int32_t WindowLoaderSrc() {
    // The handshake is posted to this thread by its number, so it must have one.
    runtime::AttachForeignThread();
    RegisterStructures();
    std::unique_ptr<runtime::WindowObject> loader =
        runtime::WindowObject::Create(kLoaderWindowModule, kLoaderWindowStructure);
    if (!loader || Core().CallBackWindowRunning == 1) return loader ? 0 : -6;
    if (Present("/netwindow")) (void)runtime::StartThread(NetWindowThread, kSpareThreadStack);
    runtime::OpenedWindow& window = loader->Open(ShowOrHide);
    DLLLogAllDetail(kLoader, "Before Accept");
    // The callback thread needs the lock to open its window: every level of the caller's hold
    // is given up while the loader waits, and the same depth is taken back afterwards.
    NetCriticalSection& lock = NetGetCriticalSection();
    const int held = lock.GiveUpOwnHold();
    LoaderOutcome outcome;
    RunLoaderLoop(window, outcome);
    DLLLogAllDetail(kLoader, "After Accept");
    if (outcome.started != 0 && outcome.result != 0) EndAbandonedCallbackThread(outcome.started);
    lock.RetakeHold(held);
    loader->Close();
    if (outcome.started == 0) {
        CloseAll();
        (void)NetCloseCallBackWindow();
        return -49;
    }
    DLLLogAllDetail(kLoader, "After Close");
    return outcome.result;
}

// --- The callback window's thread

constexpr std::string_view kWindowThread = "CallBackWindowSrc";

void ReplaceProcedures(runtime::OpenedWindow& window) {
    CoreState& core = Core();
    oslayer::MessageWindow& messages = window.MessageWindow();
    core.CallBackThread = runtime::CurrentThreadNumber();
    core.ClientHandle = messages.ClientHandle();
    core.CallBackWindowMainSavedProc = messages.FrameProc();
    core.ClientSavedProc = messages.ClientProc();
    messages.SetClientProc(CallBackWindowClientCallBack);
    messages.SetFrameProc(CallBackWindowMainCallBack);
}

void SetTimer(runtime::OpenedWindow& window, std::int32_t hundredths) {
    window.Model().SetProperty(0, runtime::prop::kTimer, std::to_string(hundredths));
}

void WindowOpened(runtime::OpenedWindow& window) {
    NetLockGuard lock;
    if (!Gate().awaitingHandshake) {
        // Its loader has left: nothing would ever close this window.
        runtime::PostEvent(runtime::event::kCloseDown, 0, 0);
        return;
    }
    ArmCallbackCounters();
    SetTimer(window, Core().Recovery.GENERALTIMER);
    runtime::PostEvent(runtime::event::kCallBackWindowHappy, 0, Core().LoaderThread);
}

void TimerTick(runtime::OpenedWindow& window) {
    SetTimer(window, 0);
    std::int32_t period = 0;
    {
        NetLockGuard lock;
        CallbackTimerRoutine();
        period = Core().Recovery.GENERALTIMER;
    }
    SetTimer(window, period);
}

void CloseDown() {
    if (NetLogging().DLLLoggingOn != 0) {
        DLLLog(kLogInfo, kWindowThread, "Information: Got Event:CloseDown");
    }
    NetLockGuard lock;
    // A window whose loader left before the handshake never ran: there is nothing to close.
    if (Core().CallBackWindowRunning == 0) return;
    if (NetLogging().DLLLoggingOn != 0) {
        DLLLog(kLogError, kWindowThread,
               "Information: Got Event:CloseDown - will close down the DLL process.");
    }
    const CallbackWindowHandlers& handlers = NetCallbackWindowHandlers();
    CallHandler(handlers.emptyLocalServices);
    // Peers learn that this instance offers nothing any more.
    CallHandler(handlers.sendBroadCast, 2, 0);
    CloseAll();
    Core().ClosedDown = 1;
}

void HandleEvent(runtime::OpenedWindow& window, const runtime::Event& event) {
    switch (event.number) {
        case runtime::event::kOpenWindow:
            WindowOpened(window);
            break;
        case runtime::event::kTimer:
            TimerTick(window);
            break;
        case runtime::event::kCloseDown:
            CloseDown();
            break;
        case runtime::event::kCloseWindow:
            DLLLogAllDetail(kWindowThread,
                            "Got Event:CloseWindow - Will ignore. You can only close "
                            "NetMainWindow with a Event:CloseDown.");
            window.Cycle();
            break;
        default:
            break;
    }
    if (IsCloseButton(event)) runtime::PostEvent(runtime::event::kCloseDown, 0, 0);
}

void RunWindowLoop(runtime::OpenedWindow& window) {
    while (const std::optional<runtime::Event> event = window.Accept()) {
        const std::string number = std::to_string(event->number);
        DLLLog(kLogInfo, kWindowThread, "NTThread Event : " + number + " start");
        HandleEvent(window, *event);
        if (event->number != runtime::event::kCloseWindow) {
            DLLLog(kLogInfo, kWindowThread, "NTThread Event : " + number + " end");
        }
    }
}

// --- The client procedure

constexpr std::string_view kClient = "CallBackWindowClientCallBack";

bool NotTheLibrarys(std::uint32_t message) {
    return message < 1024 || message == 9226 || message == 9243 || message == 49307 ||
           message == 49701;
}

// Every message gets this line when the detail sites write; it is built only then, as the
// procedure runs for every socket event.
void LogMessage(std::string_view count, std::string_view ignoring, oslayer::HWND window,
                std::uint32_t message, oslayer::WPARAM wParam, oslayer::LPARAM lParam) {
    if (!DLLLogAllOn()) return;
    DLLLog(kLogInfo, kClient,
           std::string(count) + std::to_string(Core().MessageDepth) + std::string(ignoring) +
               " p_wMsg = " + std::to_string(message) + " wParam = " + std::to_string(wParam) +
               " (lParam = " + std::to_string(lParam) +
               ") = Loc:WSAGetSelect.Err = " + std::to_string(oslayer::WSAGETSELECTERROR(lParam)) +
               " & Loc:WSAGetSelect.Event = " + std::to_string(oslayer::WSAGETSELECTEVENT(lParam)) +
               ". p_hWnd = " + std::to_string(window));
}

constexpr int kDatagramsPerNotice = 32;

// Reads one datagram and hands it on; false when none was waiting (or reading failed).
bool ReceiveDatagram(oslayer::SOCKET socket) {
    DLLLogAllDetail(kClient, "Received Event:DG_READ:FD_READ - ICanDo or ICanDoBack Message");
    std::uint8_t buffer[kDatagramBufferSize + 1];  // room for the terminating zero
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const int received = oslayer::winsock::recvfrom(
        socket, buffer, kDatagramBufferSize, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (received > 0) {
        DLLLogAllDetail(kClient, "Actually from IP = " + oslayer::inet_ntoa(from.sin_addr.s_addr) +
                                     " from socket = " + std::to_string(ntohs(from.sin_port)));
        Core().ALLBYTESRECEIVED += received;
        buffer[received] = '\0';
        CallHandler(NetCallbackWindowHandlers().acceptDatagram,
                    std::span<std::uint8_t>(buffer, kDatagramBufferSize), received, from);
        return true;
    }
    if (received == 0) return true;
    const int error = oslayer::WSAGetLastError();
    if (error == oslayer::WSAECONNRESET) {
        DLLLogAllDetail(kClient,
                        "Last CanDo UDP Message was unable to be delivered as the host was not "
                        "listening on that port (WSAECONNRESET 10054). You will see lots of these "
                        "in the logs.");
        return true;
    }
    // An earlier notice's reading took the datagram this one told of.
    if (error == oslayer::WSAEWOULDBLOCK) return false;
    DLLLog(
        kLogError, kClient,
        "DG Accept Error = " + std::to_string(error) + "|" + std::string(Clip(NetErrorStr(error))));
    return false;
}

// Reads what waits, up to kDatagramsPerNotice datagrams: a flood costs a notice per batch, not
// per datagram, and other sockets' notices still come between batches.
void ReceiveDatagrams(oslayer::SOCKET socket) {
    int read = 0;
    while (read < kDatagramsPerNotice && ReceiveDatagram(socket)) ++read;
}

bool InRange(std::uint32_t message, std::uint32_t first, std::uint32_t last) {
    return message >= first && message <= last;
}

// Hands the message to its handler; false when it is not one of the library's messages.
bool Dispatch(std::uint32_t message, oslayer::WPARAM wParam, oslayer::LPARAM lParam) {
    namespace m = callback_message;
    const CallbackWindowHandlers& h = NetCallbackWindowHandlers();
    const int event = oslayer::WSAGETSELECTEVENT(lParam);
    if (message == m::kPeerListening) {
        if (event == oslayer::FD_ACCEPT) {
            CallHandler(h.peerAccept, message, lParam);
            return true;
        }
        DLLLog(kLogError, kClient,
               event == oslayer::FD_CLOSE
                   ? "ERROR. Critical Error FD_CLOSE called for SS Listening Socket"
                   : "Received an unrecognised SS Message - (Not a FD_Accept or FD_CLOSE)");
        return false;
    }
    if (message == m::kPeerDatagram) {
        if (event == oslayer::FD_READ) {
            ReceiveDatagrams(static_cast<oslayer::SOCKET>(wParam));
        } else {
            DLLLog(kLogError, kClient,
                   event == oslayer::FD_CLOSE
                       ? "ERROR. Critical Error FD_CLOSE called for DG Listening Socket"
                       : "Received an unrecognised DG Message - (Not a FD_Read or FD_CLOSE)");
        }
        return true;
    }
    if (message == m::kAsyncHostLookup) {
        CallHandler(h.asyncHostLookup, wParam, lParam);
    } else if (InRange(message, m::kPeerAcceptedFirst, m::kPeerAcceptedLast)) {
        CallHandler(h.peerStreamRead, message, lParam);
    } else if (InRange(message, m::kPeerSendingFirst, m::kPeerSendingLast)) {
        CallHandler(h.peerStreamWrite, message, lParam);
    } else if (InRange(message, m::kSimpleClientFirst, m::kSimpleClientLast)) {
        DLLLogAllDetail(kClient,
                        "p_wMsg=" + std::to_string(message) + " Will call SimpleClient_Async");
        CallHandler(h.simpleClient, message, lParam);
    } else if (InRange(message, m::kSimplePortFirst, m::kSimplePortLast)) {
        if (event == oslayer::FD_READ) {
            DLLLogAllDetail(kClient, "UDP FD_READ will divert ------");
            CallHandler(h.simpleServerUdpRead, message, lParam);
        } else {
            CallHandler(h.simpleServerAccept, message, lParam);
        }
    } else if (InRange(message, m::kSimpleConnectionFirst, m::kSimpleConnectionLast)) {
        const std::int32_t result = CallHandler(h.simpleServerConnection, message, lParam);
        DLLLog(kLogInfo, kClient,
               "Return from SimpleServer_Async result = " + std::to_string(result));
    } else {
        return false;
    }
    return true;
}

// Hands a message that is not the library's to the window's previous client procedure, still
// under the lock, and leaves.
oslayer::LRESULT PassOn(oslayer::HWND window, std::uint32_t message, oslayer::WPARAM wParam,
                        oslayer::LPARAM lParam) {
    CoreState& core = Core();
    DLLLogAllDetail(kClient, "End of Function - will Return Call to ClientSavedProc");
    const oslayer::LRESULT result =
        oslayer::CallWindowProcA(core.ClientSavedProc, window, message, wParam, lParam);
    DLLLogAllDetail(kClient, "loc:ret = " + std::to_string(result));
    --core.MessageDepth;
    NetGetCriticalSection().Release();
    return result;
}

}  // namespace

CallbackWindowHandlers& NetCallbackWindowHandlers() {
    static CallbackWindowHandlers handlers;
    return handlers;
}

void ConstructCallbackWindowObject() {
    RegisterStructures();
    CallbackWindowObject() =
        runtime::WindowObject::Create(kCallbackWindowModule, kCallbackWindowStructure);
}

void DisposeCallbackWindowObject() {
    CallbackWindowObject().reset();
}

std::int32_t LoadCallBackWindow() {
    CoreState& core = Core();
    if (core.NotifyQueueCleared == 0) {
        core.NotifyQueueCleared = 1;
        CallHandler(NetCallbackWindowHandlers().emptyNotifyQueue);
    }
    while (Gate().loading) WaitForTheRunningLoad();
    if (core.CallBackWindowRunning == 1) return 0;
    if (core.WinSockStarted == 0) return -31;
    if (!CallbackWindowObject()) ConstructCallbackWindowObject();
    Gate().loading = true;
    const std::int32_t result = WindowLoaderSrc();
    LoadEnded();
    return result;
}

void CallBackWindowSrc() {
    runtime::AttachForeignThread();
    NetCriticalSection::YieldOnThisThread();
    runtime::WindowObject& object = *CallbackWindowObject();
    runtime::OpenedWindow* window = nullptr;
    {
        NetLockGuard lock;
        if (NetLogging().DLLLoggingOn != 0) {
            DLLLog(kLogInfo, kWindowThread, "Being called - will open (NetMainWindow)");
        }
        window = &object.Open(ShowOrHide);
        ReplaceProcedures(*window);
        DLLLogAllDetail(kWindowThread, "Just before Accept!! Our thread() = " + ThreadText());
    }
    RunWindowLoop(*window);
    DLLLog(kLogInfo, kWindowThread, "NTThread Accept Loop Ended");
    {
        NetLockGuard lock;
        Core().CallBackThread = 0;
        Core().CallBackWindowRunning = 0;
    }
    object.Close();
    if (NetLogging().DLLLoggingOn != 0) {
        DLLLog(kLogInfo, kWindowThread, "Quorrel Call Back Window Closed.");
    }
}

oslayer::LRESULT CallBackWindowClientCallBack(oslayer::HWND window, std::uint32_t message,
                                              oslayer::WPARAM wParam, oslayer::LPARAM lParam) {
    runtime::AttachForeignThread();
    NetGetCriticalSection().Wait();
    CoreState& core = Core();
    ++core.MessageDepth;
    if (NotTheLibrarys(message)) {
        LogMessage(" count=", " Ignoring Message", window, message, wParam, lParam);
        return PassOn(window, message, wParam, lParam);
    }
    LogMessage(" Count=", "", window, message, wParam, lParam);
    if (!Dispatch(message, wParam, lParam)) {
        DLLLogAllDetail(kClient,
                        "Attention. Received a message that isn't in one of our queues. p_wMsg = " +
                            std::to_string(message));
        DLLLogAllDetail(kClient, "End of Function - will call Return (CallWindowProc...)");
        return PassOn(window, message, wParam, lParam);
    }
    DLLLog(kLogInfo, kClient, "End of Function - will Return (1)");
    --core.MessageDepth;
    NetGetCriticalSection().Release();
    return 1;
}

oslayer::LRESULT CallBackWindowMainCallBack(oslayer::HWND window, std::uint32_t message,
                                            oslayer::WPARAM wParam, oslayer::LPARAM lParam) {
    constexpr std::string_view kFrame = "CallBackWindowMainCallBack";
    CoreState& core = Core();
    if (message == WM_QUERYENDSESSION || message == WM_ENDSESSION) {
        const std::string line = "Received ZODIZI:WM:EndSession or ZODIZI:WM:QueryEndSession = " +
                                 std::to_string(message);
        if (std::atomic_ref(core.RunningAsService).load() == 1) {
            DLLLogAllDetail(kFrame, line + " - But will ignore this as we are Service");
            return 1;
        }
        DLLLogAllDetail(kFrame, line);
        runtime::PostEvent(runtime::event::kCloseDown, 0, 0);
        return 1;
    }
    const oslayer::WNDPROC saved = core.CallBackWindowMainSavedProc;
    if (Present("/orlan")) {
        DLLLog(
            kLogInfo, kFrame,
            "NetMem:CallBackWindowMainSavedProc=" +
                std::to_string(reinterpret_cast<std::uintptr_t>(saved)) +
                " p_wMsg = " + std::to_string(message) + " lParam = " + std::to_string(lParam) +
                " wParam = " + std::to_string(wParam) +
                " Loc:WSAGetSelect.Error = " + std::to_string(oslayer::WSAGETSELECTERROR(lParam)) +
                " Loc:WSAGetSelect.Event = " + std::to_string(oslayer::WSAGETSELECTEVENT(lParam)));
    }
    return oslayer::CallWindowProcA(saved, window, message, wParam, lParam);
}

}  // namespace net
