// The callback window on a real thread of the runtime: loading, the handshake, closing down,
// its two procedures and the datagrams it receives.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "net/core/net_options.h"
#include "net/tests/callback_fixture.h"
#include "runtime/event_numbers.h"
#include "runtime/events.h"

namespace net {
namespace {

using namespace std::chrono_literals;
using testing::CallbackFixture;

// Inodes of the sockets the process has open.
std::set<ino_t> OpenSockets() {
    // Walks /proc/self/fd; stat follows each link to its socket inode, so two calls can be
    // compared as sets. A descriptor that closes during the walk fails stat and is skipped, and
    // the iterator's own directory descriptor is not a socket.
    std::set<ino_t> sockets;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        struct stat about {};
        if (::stat(entry.path().c_str(), &about) == 0 && S_ISSOCK(about.st_mode)) {
            sockets.insert(about.st_ino);
        }
    }
    return sockets;
}

// sin_port is left zero, so the system picks a free loopback port; NameOf reads it back.
oslayer::SOCKET BoundDatagramSocket() {
    const oslayer::SOCKET s = oslayer::winsock::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    oslayer::winsock::bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    return s;
}

sockaddr_in NameOf(oslayer::SOCKET s) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // getsockname returns the port chosen at bind time.
    oslayer::winsock::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    return address;
}

class CallbackWindowTest : public CallbackFixture {};

// The second load finds the window running and returns at once, keeping the first callback thread.
TEST_F(CallbackWindowTest, TwoServiceStartsGiveOneCallbackThread) {
    ASSERT_EQ(Load(), 0);
    const int thread = CallbackThread();
    EXPECT_NE(thread, 0);
    EXPECT_NE(thread, runtime::CurrentThreadNumber());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Load(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms)
        << "the second load waits for nothing";
    EXPECT_EQ(CallbackThread(), thread);
}

// LoadCallBackWindow is entered with the lock held twice and must give it back at the same depth;
// the two releases at the end balance the two waits.
TEST_F(CallbackWindowTest, LoadWithTheLockHeldTwiceReturnsWithTheSameDepth) {
    NetCriticalSection& lock = NetGetCriticalSection();
    lock.Wait();
    lock.Wait();
    EXPECT_EQ(LoadCallBackWindow(), 0);
    EXPECT_EQ(lock.CallerDepth(), 2);
    lock.Release();
    lock.Release();
}

// -31 means WinSockStarted is 0 and -49 means the runtime refused to start the thread; after a
// refusal CallBackWindowRunning stays 0, so a later load is not blocked by a half-started window.
TEST_F(CallbackWindowTest, LoadRefusals) {
    Core().WinSockStarted = 0;
    EXPECT_EQ(Load(), -31);
    Core().WinSockStarted = 1;
    {
        runtime::ScopedThreadStartRefusal refusal;
        EXPECT_EQ(Load(), -49);
    }
    EXPECT_EQ(Core().CallBackWindowRunning, 0);
    EXPECT_EQ(Load(), 0) << "a later start works";
}

TEST_F(CallbackWindowTest, LoadsFromSeveralThreadsAtOnceStartOneCallbackThread) {
    std::atomic<int> threadsStarted = 0;
    // The hook counts threads the runtime starts; the expected count of 1 means the four loaders
    // are not counted and the loads start only one callback thread.
    const int hooks = runtime::RegisterThreadHooks([&] { ++threadsStarted; }, {});
    constexpr int kLoaders = 4;
    std::vector<std::int32_t> results(kLoaders, -1);
    {
        // The latch releases all four loaders together, so their loads overlap.
        std::latch start(kLoaders);
        // The jthreads join when this block ends, so every load has returned before the hook is
        // removed and the results are read.
        std::vector<std::jthread> loaders;
        for (int i = 0; i < kLoaders; ++i) {
            loaders.emplace_back([&, i] {
                start.arrive_and_wait();
                results[i] = Load();
            });
        }
    }
    runtime::UnregisterThreadHooks(hooks);
    EXPECT_EQ(results, std::vector<std::int32_t>(kLoaders, 0));
    EXPECT_EQ(threadsStarted.load(), 1);
    EXPECT_NE(CallbackThread(), 0);
}

// The loader's window closes while it waits for the handshake: before the callback thread has
// opened its window, or after (its procedures are in place, its handshake not yet posted). The
// load fails and no callback thread is left behind.
TEST_F(CallbackWindowTest, LoaderClosedBeforeTheHandshakeLeavesNoCallbackThread) {
    // Log-all makes the callback thread write the lines the sink below watches for.
    NetLogging().DLLLoggingOn = 1;
    NetLogging().DLLLogAll = 1;
    for (const std::string& moment : {std::string("Being called - will open (NetMainWindow)"),
                                      std::string("Just before Accept!! Our thread() = ")}) {
        SCOPED_TRACE(moment);
        std::atomic<bool> posted = false;
        // The callback thread's own line closes the loader's window, ahead of any handshake.
        const oslayer::ScopedDebugSink closeTheLoader([&](std::string_view line) {
            // exchange lets only the first matching line post the close, even if the line repeats.
            if (line.find(moment) == std::string_view::npos || posted.exchange(true)) return;
            runtime::PostEvent(runtime::event::kCloseWindow, 0, Core().LoaderThread, true);
        });
        // -6 is the load's result when its window is closed before the handshake arrives.
        EXPECT_EQ(Load(), -6);
        EXPECT_TRUE(posted);
        EXPECT_TRUE(Eventually([] { return Core().CallBackThread == 0; }))
            << "the callback thread ended";
        EXPECT_EQ(Core().CallBackWindowRunning, 0);
    }
    ASSERT_EQ(Load(), 0) << "a later load starts the window";
    EXPECT_NE(CallbackThread(), 0);
}

// A CloseWindow event leaves the callback window running; only NetCloseCallBackWindow ends it,
// sending one type 2 broadcast, setting ClosedDown and closing the library's sockets.
TEST_F(CallbackWindowTest, CloseWindowIsIgnoredAndCloseDownClosesEverything) {
    int broadcasts = 0;
    std::int32_t packetType = 0;
    NetCallbackWindowHandlers().sendBroadCast = [&](std::int32_t type, std::int32_t) {
        ++broadcasts;
        packetType = type;
        return 0;
    };
    const std::set<ino_t> before = OpenSockets();
    ASSERT_EQ(Load(), 0);
    {
        NetLockGuard lock;
        // These sockets are opened after before is taken and are handed to the library, so the
        // final socket comparison holds only if close-down closes both.
        Core().DGSocket = BoundDatagramSocket();
        Core().SSocket = oslayer::winsock::socket(AF_INET, SOCK_STREAM, 0);
    }
    const int thread = CallbackThread();
    runtime::PostEvent(runtime::event::kCloseWindow, 0, thread);
    // Gives the callback thread time to handle CloseWindow before checking that it is still there.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(CallbackThread(), thread) << "CloseWindow leaves the window open";
    {
        // While the lock is held the window cannot finish closing: both calls find it running.
        NetLockGuard lock;
        EXPECT_EQ(NetCloseCallBackWindow(), 0);
        EXPECT_EQ(NetCloseCallBackWindow(), 0);
    }
    runtime::WaitForThreadEnd(thread);
    // -48 is returned once the window has closed and its thread has ended.
    EXPECT_EQ(NetCloseCallBackWindow(), -48);
    EXPECT_EQ(broadcasts, 1);
    EXPECT_EQ(packetType, 2);
    EXPECT_EQ(Core().ClosedDown, 1);
    EXPECT_EQ(Core().CallBackWindowRunning, 0);
    EXPECT_EQ(OpenSockets(), before) << "no socket of the library is left open";
}

// Option 13 loads the window as a side effect and fills the buffer with address text; -56 is the
// result this test rules out.
TEST_F(CallbackWindowTest, LogAllShowsTheThreadStartTicksAndCloseDown) {
    NetLogging().DLLLoggingOn = 1;
    NetLogging().DLLLogAll = 1;
    Core().Recovery.GENERALTIMER = 5;
    int ticks = 0;
    NetCallbackWindowHandlers().dialUpTimerStep = [&] { ++ticks; };
    std::vector<char> ips(64);
    EXPECT_NE(NetOptions(13, ips), -56) << "option 13 loads the window";
    // Only the first nine bytes are compared, since the rest of the buffer's content is not
    // checked.
    EXPECT_EQ(std::string(ips.data(), 9), "127.0.0.1");
    ASSERT_TRUE(Eventually([&] { return ticks >= 3; }));
    Close();
    for (const char* line :
         {"WindowLoaderSrc() : About to open Quorrel CallBack Window.",
          "Quorrel Call Back Window Started Okay - received ZODIZI:EVENT:CallBackWindowHappy",
          "CallBackWindowSrc() : NTThread Event : 523 start",
          "Information: Got Event:CloseDown - will close down the DLL process.",
          "CloseAll() : Information: Closing All", "Quorrel Call Back Window Closed."}) {
        // Each expected line marks a stage: the loader opening the window, the handshake, the
        // thread start, the close-down event and the close.
        EXPECT_TRUE(Logged(line)) << line;
    }
}

// Returns 1000 plus the message, so a result of 1005 shows message 5 reached this procedure.
oslayer::LRESULT SavedFrameProc(oslayer::HWND, std::uint32_t message, oslayer::WPARAM,
                                oslayer::LPARAM) {
    return 1000 + message;
}

// As a service, WM_ENDSESSION returns 1 and posts nothing; otherwise WM_QUERYENDSESSION posts
// CloseDown to the calling thread; other messages go to the saved procedure, or return 0 when
// there is none.
TEST_F(CallbackWindowTest, FrameProcedureEndsTheSessionUnlessRunningAsService) {
    runtime::WindowEvents ownWindow;  // the frame procedure posts to its own thread: this one
    // atomic_ref is used because RunningAsService is also read on other threads.
    std::atomic_ref(Core().RunningAsService).store(1);
    EXPECT_EQ(CallBackWindowMainCallBack(0, WM_ENDSESSION, 0, 0), 1);
    EXPECT_FALSE(runtime::WaitForEvent(0ms));
    std::atomic_ref(Core().RunningAsService).store(0);
    EXPECT_EQ(CallBackWindowMainCallBack(0, WM_QUERYENDSESSION, 0, 0), 1);
    const std::optional<runtime::Event> posted = runtime::WaitForEvent(0ms);
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->number, runtime::event::kCloseDown);
    EXPECT_EQ(CallBackWindowMainCallBack(0, 5, 0, 0), 0) << "no saved procedure";
    Core().CallBackWindowMainSavedProc = SavedFrameProc;
    EXPECT_EQ(CallBackWindowMainCallBack(0, 5, 0, 0), 1005);
}

// --- The client procedure's dispatch, called directly on the test's thread.

std::vector<std::uint32_t> passedOn;
// Records each message passed on and returns 77, so a passed-on message can be told apart from a
// handled one, which returns 1.
oslayer::LRESULT SavedClientProc(oslayer::HWND, std::uint32_t message, oslayer::WPARAM,
                                 oslayer::LPARAM) {
    passedOn.push_back(message);
    return 77;
}

// Each handler only notes its name, so a case shows which handler a message reached, or that none
// did.
class ClientProcedureTest : public CallbackFixture {
  protected:
    ClientProcedureTest() {
        passedOn.clear();
        Core().ClientSavedProc = SavedClientProc;
        CallbackWindowHandlers& h = NetCallbackWindowHandlers();
        const auto note = [this](std::string name) {
            return [this, name](std::uint32_t, oslayer::LPARAM) { handled_.push_back(name); };
        };
        h.peerAccept = note("peerAccept");
        h.peerStreamRead = note("peerStreamRead");
        h.peerStreamWrite = note("peerStreamWrite");
        h.simpleClient = note("simpleClient");
        h.simpleServerUdpRead = note("simpleServerUdpRead");
        h.simpleServerAccept = note("simpleServerAccept");
        h.asyncHostLookup = [this](oslayer::WPARAM, oslayer::LPARAM) {
            handled_.push_back("asyncHostLookup");
        };
        h.simpleServerConnection = [this](std::uint32_t, oslayer::LPARAM) {
            handled_.push_back("simpleServerConnection");
            return 5;
        };
    }
    std::vector<std::string> handled_;
};

// The message number picks the handler, with the event checked only at 3105. Boundary cases:
// 4096–5095 reach peerStreamRead, 5096–6095 peerStreamWrite, 6180–7179 simpleClient, 10180–11179
// simpleServerConnection; 6096, 11180, 3107 and 3105 with FD_CLOSE are passed on.
TEST_F(ClientProcedureTest, EachMessageRangeReachesItsHandlerAndTheRestIsPassedOn) {
    using oslayer::WSAMAKESELECTREPLY;
    struct Case {
        std::uint32_t message;
        int event;
        const char* handler;  // nullptr: passed on to the saved procedure
    };
    const Case cases[] = {
        {15, oslayer::FD_READ, nullptr},
        {1023, 0, nullptr},
        {9226, 0, nullptr},
        {49701, 0, nullptr},
        {3105, oslayer::FD_ACCEPT, "peerAccept"},
        {3105, oslayer::FD_CLOSE, nullptr},
        {3109, 0, "asyncHostLookup"},
        {4096, oslayer::FD_READ, "peerStreamRead"},
        {5095, oslayer::FD_CLOSE, "peerStreamRead"},
        {5096, oslayer::FD_WRITE, "peerStreamWrite"},
        {6095, 0, "peerStreamWrite"},
        {6096, 0, nullptr},
        {6180, 0, "simpleClient"},
        {7179, 0, "simpleClient"},
        {8180, oslayer::FD_READ, "simpleServerUdpRead"},
        {9179, oslayer::FD_ACCEPT, "simpleServerAccept"},
        {10180, 0, "simpleServerConnection"},
        {11179, 0, "simpleServerConnection"},
        {11180, 0, nullptr},
        {3107, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        handled_.clear();
        passedOn.clear();
        const oslayer::LRESULT result =
            CallBackWindowClientCallBack(1, c.message, 9, WSAMAKESELECTREPLY(c.event, 0));
        if (c.handler) {
            EXPECT_EQ(handled_, std::vector<std::string>{c.handler});
            EXPECT_TRUE(passedOn.empty());
            EXPECT_EQ(result, 1);
        } else {
            EXPECT_TRUE(handled_.empty());
            EXPECT_EQ(passedOn, std::vector<std::uint32_t>{c.message});
            EXPECT_EQ(result, 77);
        }
        // After each message MessageDepth is back to 0 and the lock is not held, whichever path
        // the message took.
        EXPECT_EQ(Core().MessageDepth, 0);
        EXPECT_FALSE(NetGetCriticalSection().HeldByCaller());
    }
}

// An FD_CLOSE on the listening socket's message is passed on, yet it still writes this error line
// when only errors are logged.
TEST_F(ClientProcedureTest, ListeningSocketCloseIsAnErrorLine) {
    NetLogging().DLLLogErrorsOnly = 1;
    CallBackWindowClientCallBack(1, 3105, 9, oslayer::WSAMAKESELECTREPLY(oslayer::FD_CLOSE, 0));
    EXPECT_TRUE(Logged("ERROR. Critical Error FD_CLOSE called for SS Listening Socket"));
}

// --- Datagrams through the running window.

class DatagramTest : public CallbackFixture {
  protected:
    DatagramTest() {
        NetCallbackWindowHandlers().acceptDatagram =
            [this](std::span<std::uint8_t> buffer, std::int32_t length, const sockaddr_in&) {
                // Records the size of the buffer the library hands over, so the test can check it
                // against kDatagramBufferSize.
                bufferSize_ = static_cast<std::int32_t>(buffer.size());
                received_.assign(reinterpret_cast<const char*>(buffer.data()),
                                 static_cast<std::size_t>(length) + 1);
            };
    }
    // Routes FD_READ on s to the client window as a kPeerDatagram message, the path the library's
    // own datagram socket takes.
    void SelectOntoTheWindow(oslayer::SOCKET s) {
        ASSERT_EQ(oslayer::WSAAsyncSelect(s, Core().ClientHandle, callback_message::kPeerDatagram,
                                          oslayer::FD_READ),
                  0);
    }
    std::int32_t bufferSize_ = 0;
    std::string received_;  // the data and the byte after it
};

// A datagram filling the whole buffer arrives uncut, is followed by a zero byte, and is added to
// ALLBYTESRECEIVED.
TEST_F(DatagramTest, DatagramOfTheFullSizeIsHandedOnWholeAndTerminated) {
    ASSERT_EQ(Load(), 0);
    oslayer::SOCKET receiver = BoundDatagramSocket();
    {
        NetLockGuard lock;
        Core().DGSocket = receiver;
    }
    SelectOntoTheWindow(receiver);
    const oslayer::SOCKET sender = oslayer::winsock::socket(AF_INET, SOCK_DGRAM, 0);
    const std::string datagram(kDatagramBufferSize, 'c');
    const sockaddr_in to = NameOf(receiver);
    oslayer::winsock::sendto(sender, datagram.data(), kDatagramBufferSize, 0,
                             reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ASSERT_TRUE(Eventually([this] { return !received_.empty(); }));
    {
        NetLockGuard lock;
        EXPECT_EQ(bufferSize_, kDatagramBufferSize);
        EXPECT_EQ(received_, datagram + '\0');
        EXPECT_EQ(Core().ALLBYTESRECEIVED, kDatagramBufferSize);
    }
    oslayer::winsock::closesocket(sender);
}

TEST_F(DatagramTest, ConnectionResetOnTheDatagramSocketWritesNoErrorLine) {
    NetLogging().DLLLoggingOn = 1;
    NetLogging().DLLLogAll = 1;
    ASSERT_EQ(Load(), 0);
    // A datagram to a port nobody listens on comes back as a port-unreachable report.
    const oslayer::SOCKET closed = BoundDatagramSocket();
    const sockaddr_in nobody = NameOf(closed);
    oslayer::winsock::closesocket(closed);
    const oslayer::SOCKET s = BoundDatagramSocket();
    {
        NetLockGuard lock;
        Core().DGSocket = s;
    }
    ::connect(s, reinterpret_cast<const sockaddr*>(&nobody), sizeof nobody);
    oslayer::winsock::send(s, "ICanDo", 6, 0);
    // Waits for the port-unreachable report before selecting, so the first read notification sees
    // the reset.
    std::this_thread::sleep_for(50ms);
    SelectOntoTheWindow(s);
    ASSERT_TRUE(Eventually([this] { return Logged("WSAECONNRESET 10054"); }));
    // The reset must be logged as information, not as a datagram accept error.
    EXPECT_FALSE(Logged("DG Accept Error"));
}

// With GENERALTIMER 1 and a datagram every millisecond, three threads call options 47, 30, 29 and
// 11 in a loop; each call must return 0 while ticks and datagram notifications run.
TEST_F(DatagramTest, OptionsFromManyThreadsWhileTicksAndNotificationsRun) {
    Core().Recovery.GENERALTIMER = 1;
    int ticks = 0;
    int datagrams = 0;
    NetCallbackWindowHandlers().dialUpTimerStep = [&] { ++ticks; };
    NetCallbackWindowHandlers().acceptDatagram = [&](std::span<std::uint8_t>, std::int32_t,
                                                     const sockaddr_in&) { ++datagrams; };
    ASSERT_EQ(Load(), 0);
    const oslayer::SOCKET receiver = BoundDatagramSocket();
    {
        NetLockGuard lock;
        Core().DGSocket = receiver;
    }
    SelectOntoTheWindow(receiver);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        const oslayer::SOCKET sender = oslayer::winsock::socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in to = NameOf(receiver);
        while (!stop) {
            oslayer::winsock::sendto(sender, "ICanDo", 6, 0, reinterpret_cast<const sockaddr*>(&to),
                                     sizeof to);
            std::this_thread::sleep_for(1ms);
        }
        oslayer::winsock::closesocket(sender);
    });
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            std::vector<char> record = testing::RecoveryRecord(1), statistics(460), text(32);
            while (!stop) {
                EXPECT_EQ(NetOptions(47, record), 0);
                EXPECT_EQ(NetOptions(30, statistics), 0);
                EXPECT_EQ(NetOptions(29, text), 0);
                EXPECT_EQ(NetOptions(11, text), 0);
            }
        });
    }
    EXPECT_TRUE(Eventually([&] { return ticks > 10 && datagrams > 10; }));
    stop = true;
    // stop ends every loop, and each thread is joined before the window closes in the fixture's
    // destructor.
    for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace net
