// The WinSock face on POSIX sockets: the socket calls the networking library makes, with
// WinSock's numbers for failures, plus host look-up and WSAStartup/WSACleanup.
//
// Every socket is made non-blocking and close-on-exec, and no send ever raises SIGPIPE: the
// library expects WinSock's asynchronous behaviour, never a signal. The calls answer
// SOCKET_ERROR (or INVALID_SOCKET) on failure and WSAGetLastError() then gives the WinSock error
// number mapped from errno (EAGAIN and a non-blocking connect's EINPROGRESS -> 10035, ...).
// Linger: setsockopt(SO_LINGER) is accepted (silently: the caller logs what its switches ask
// for), but closesocket never blocks the calling thread: a zero time-out resets the connection at
// once, any other value closes gracefully in the background as the kernel does without linger.
// SO_DONTLINGER with 0 is a zero time-out (reset). closesocket of a number that is no open socket
// answers WSAENOTSOCK and leaves it alone. Asynchronous select (WSAAsyncSelect) delivers socket
// events to a message window's client procedure through the window thread's reactor
// (oslayer/reactor.h, message_window.h). Thread-safe; WSAGetLastError is per thread. Host look-up
// goes through a replaceable HostDatabase so that tests can give a host any names and addresses.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "oslayer/message_window.h"

namespace oslayer {

using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;

inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEDESTADDRREQ = 10039;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAESOCKTNOSUPPORT = 10044;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEPFNOSUPPORT = 10046;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAELOOP = 10062;
inline constexpr int WSAENAMETOOLONG = 10063;
inline constexpr int WSAEHOSTDOWN = 10064;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSAEDQUOT = 10069;
inline constexpr int WSAESTALE = 10070;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;

// WinSock's number for an errno value (unknown values give WSAEINVAL).
[[nodiscard]] int WinSockErrorOfErrno(int error);

struct WSADATA {
    std::uint16_t wVersion = 0;
    std::uint16_t wHighVersion = 0;
    std::string szDescription;
    std::string szSystemStatus;
    std::uint16_t iMaxSockets = 0;
    std::uint16_t iMaxUdpDg = 0;
};

inline constexpr std::uint16_t MAKEWORD(int low, int high) {
    return static_cast<std::uint16_t>((low & 0xFF) | ((high & 0xFF) << 8));
}

// Grants the asked version when the stack offers it (1.1 up to 2.2); answers 0 or
// WSAVERNOTSUPPORTED. Balanced by WSACleanup.
[[nodiscard]] int WSAStartup(std::uint16_t versionRequested, WSADATA* data);
int WSACleanup();

// Test seam: while it lives the stack offers versions 1.1 up to `highestVersion` only
// (0: no version at all), so that a failed WSAStartup can be reached.
class ScopedWinSockStack {
  public:
    explicit ScopedWinSockStack(std::uint16_t highestVersion);
    ~ScopedWinSockStack();
    ScopedWinSockStack(const ScopedWinSockStack&) = delete;
    ScopedWinSockStack& operator=(const ScopedWinSockStack&) = delete;

  private:
    std::uint16_t previous_ = 0;
};
// Test seam: faults of the stack's sockets while it lives (process-wide; the numbers
// count down as the faults happen).
struct WinSockFaults {
    int sendCap = 0;         // a stream send writes at most this many bytes (0: no cap)
    int cutAfterBytes = 0;   // the stream bytes sent until the sending connection is shut down
                             // both ways, once, as if the peer reset it (0: never)
    int refuseConnects = 0;  // this many connects are refused (FD_CONNECT with 10061)
    // The next `recvfromFailures` recvfrom calls on datagram sockets fail with `recvfromError`
    // without taking a datagram (Linux does not report an earlier send's port-unreachable on
    // unconnected sockets).
    int recvfromError = 0;
    int recvfromFailures = 0;
    // The next `sendtoFailures` sendto calls on datagram sockets fail with `sendtoError` without
    // sending, as a datagram that finds no buffer on its way out (WSAENOBUFS) does.
    int sendtoError = 0;
    int sendtoFailures = 0;
    // The next `acceptFailures` accept calls fail with `acceptError`, leaving the connection
    // pending, as a process without a free descriptor finds it.
    int acceptError = 0;
    int acceptFailures = 0;
    // Every stream send finds no room (WSAEWOULDBLOCK), as on a socket whose peer reads nothing;
    // FD_WRITE comes once the switch is off again.
    bool sendsFindNoRoom = false;
};
class ScopedWinSockFaults {
  public:
    explicit ScopedWinSockFaults(const WinSockFaults& faults);
    ~ScopedWinSockFaults();
    ScopedWinSockFaults(const ScopedWinSockFaults&) = delete;
    ScopedWinSockFaults& operator=(const ScopedWinSockFaults&) = delete;

  private:
    WinSockFaults previous_;
};

[[nodiscard]] int WSAGetLastError();
void WSASetLastError(int error);

namespace winsock {

[[nodiscard]] SOCKET socket(int family, int type, int protocol);
int bind(SOCKET s, const sockaddr* address, socklen_t length);
int listen(SOCKET s, int backlog);
[[nodiscard]] SOCKET accept(SOCKET s, sockaddr* address, socklen_t* length);
int connect(SOCKET s, const sockaddr* address, socklen_t length);
int send(SOCKET s, const void* data, int length, int flags);
int recv(SOCKET s, void* data, int length, int flags);
int sendto(SOCKET s, const void* data, int length, int flags, const sockaddr* to,
           socklen_t toLength);
int recvfrom(SOCKET s, void* data, int length, int flags, sockaddr* from, socklen_t* fromLength);
int shutdown(SOCKET s, int how);
int closesocket(SOCKET s);
int setsockopt(SOCKET s, int level, int option, const void* value, socklen_t length);
int getsockname(SOCKET s, sockaddr* address, socklen_t* length);

}  // namespace winsock

// Waits until the connect under way on `s` ends (sockets are non-blocking, so this is how a
// synchronous connect is made); answers 0 or the connect's WinSock error.
[[nodiscard]] int WaitForConnect(SOCKET s);

// The bytes a TCP socket still holds for its peer: written but not yet acknowledged, its end of
// sending (after shutdown for sending) counting as one. 0 once the peer has all of it; after a
// reset, what the peer never acknowledged. -1 when `s` is no connected TCP socket.
[[nodiscard]] int UnsentBytes(SOCKET s);
// How full a socket's send buffer is: the bytes it holds that the system has not yet handed to a
// device (a datagram waits there while the system asks the network for its next hop's hardware
// address), and the buffer's size; a send that finds no room answers WSAEWOULDBLOCK. Nothing when
// `s` is no open socket.
struct SendBufferUse {
    int held = 0;
    int size = 0;
};
[[nodiscard]] std::optional<SendBufferUse> SendBufferOf(SOCKET s);
// Whether a TCP connection is over for good (reset, or both ends closed and acknowledged), so that
// nothing more can reach the peer.
[[nodiscard]] bool ConnectionOver(SOCKET s);
// Reads and throws away what a socket has received and not yet been read (at most `limit`
// bytes): a socket closed with unread bytes ends with a reset, which makes the peer drop what it
// has not read yet. Answers the bytes thrown away.
int DiscardUnread(SOCKET s, int limit);

// WinSock's complement of SO_LINGER (level SOL_SOCKET, an int): 0 asks for an abortive close
// (linger on, time-out 0), any other value for the default graceful close.
inline constexpr int SO_DONTLINGER = ~SO_LINGER;

// --- Asynchronous select
// Events of WSAAsyncSelect. A notification reaches the window's client procedure as
// (message, socket, event | error << 16) on the window's thread. Each kind is re-enabled as
// WinSock does it:
inline constexpr long FD_READ = 1;      // once, then again after the next recv/recvfrom
inline constexpr long FD_WRITE = 2;     // after a connect, and after a send answered 10035
inline constexpr long FD_ACCEPT = 8;    // once, then again after the next accept
inline constexpr long FD_CONNECT = 16;  // once per connect, with its error (success: FD_WRITE too)
inline constexpr long FD_CLOSE = 32;    // once, after buffered data is read (0 or 10054)

[[nodiscard]] constexpr int WSAGETSELECTEVENT(LPARAM lParam) {
    return static_cast<int>(lParam & 0xFFFF);
}
[[nodiscard]] constexpr int WSAGETSELECTERROR(LPARAM lParam) {
    return static_cast<int>((lParam >> 16) & 0xFFFF);
}
[[nodiscard]] constexpr LPARAM WSAMAKESELECTREPLY(int event, int error) {
    return static_cast<LPARAM>((event & 0xFFFF) | ((error & 0xFFFF) << 16));
}

// Selects `events` of socket `s` onto `window` (a message window's client handle), to be
// reported with `message`; replaces an earlier selection. Events 0 deselects the socket and drops
// its pending notifications, as closesocket does. A socket with nothing left to report waits in
// no poll set, so it costs no CPU. A datagram longer than the recvfrom buffer answers
// WSAEMSGSIZE and is dropped whole.
// Answers 0, or SOCKET_ERROR with WSAENOTSOCK (not a socket) or WSAEINVAL (no such window).
int WSAAsyncSelect(SOCKET s, HWND window, std::uint32_t message, long events);

// Asks for FD_WRITE again, as a send answered WSAEWOULDBLOCK would: it is reported once the
// socket has room, at once when it has. For a writer that stops on its own before the socket is
// full and goes on at the next FD_WRITE.
void ReportWritableAgain(SOCKET s);

// Host look-up, in the shape of gethostbyname's answer: addresses in network byte order.
struct HostEntry {
    std::string officialName;
    std::vector<std::uint32_t> addresses;
};

class HostDatabase {
  public:
    virtual ~HostDatabase() = default;
    // The host name, or nullopt (WSAGetLastError set) on failure.
    virtual std::optional<std::string> HostName() = 0;
    virtual std::optional<HostEntry> ByName(std::string_view name) = 0;
    virtual std::optional<HostEntry> ByAddress(std::uint32_t address) = 0;
    // The machine's computer name, or nullopt when there is none.
    virtual std::optional<std::string> ComputerName() = 0;
};

// Replaces the system's host database while it lives (tests only).
class ScopedHostDatabase {
  public:
    explicit ScopedHostDatabase(std::unique_ptr<HostDatabase> database);
    ~ScopedHostDatabase();
    ScopedHostDatabase(const ScopedHostDatabase&) = delete;
    ScopedHostDatabase& operator=(const ScopedHostDatabase&) = delete;

  private:
    std::unique_ptr<HostDatabase> previous_;
};

// --- Asynchronous host look-up
using HANDLE = std::uintptr_t;

// Starts looking `name` up through the host database on a thread of its own and answers the
// look-up's handle (0 with WSAGetLastError set when `window` is no message window). The reply is
// delivered on the window's thread as (message, handle, WSAMAKESELECTREPLY(0, error)); on
// success `*result` has been filled just before. `*result` must live until the reply or a cancel.
[[nodiscard]] HANDLE WSAAsyncGetHostByName(HWND window, std::uint32_t message,
                                           std::string_view name, HostEntry* result);
// Cancels a look-up whose reply has not been delivered: no reply comes and `*result` is not
// written. Made on the window's thread it always holds; from another thread a reply already
// being delivered still arrives. Whatever it answers, `*result` is never written once it has
// returned, so the caller may free it then. Answers 0, or SOCKET_ERROR with WSAEINVAL (no such
// look-up, or its answer is already written).
int WSACancelAsyncRequest(HANDLE handle);

// gethostname into a buffer of `size` bytes (zero-terminated, cut to fit); 0 or SOCKET_ERROR.
int gethostname(char* buffer, int size);
// gethostbyname / gethostbyaddr (IPv4); nullopt with WSAGetLastError set when not found.
[[nodiscard]] std::optional<HostEntry> gethostbyname(std::string_view name);
[[nodiscard]] std::optional<HostEntry> gethostbyaddr(std::uint32_t address);
// A dotted address in network byte order, or INADDR_NONE when the text is not one.
[[nodiscard]] std::uint32_t inet_addr(std::string_view text);
[[nodiscard]] std::string inet_ntoa(std::uint32_t address);
// GetComputerNameA: fills `buffer` of `*size` bytes; fails (false) when the name does not fit,
// then *size is the size needed.
bool GetComputerNameA(char* buffer, std::uint32_t* size);

}  // namespace oslayer
