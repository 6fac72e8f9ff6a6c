// The WinSock face: POSIX socket calls with WinSock's error numbers and non-blocking linger.
#include "oslayer/winsock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "oslayer/async_select.h"

namespace oslayer {
namespace {

// Thread-local, so each thread's WSAGetLastError sees only its own failures. Successful calls
// leave it unchanged.
thread_local int lastError = 0;

// Translates the errno, stores the result and answers SOCKET_ERROR, so a failing path can simply
// return Fail(errno).
int Fail(int error) {
    lastError = WinSockErrorOfErrno(error);
    return SOCKET_ERROR;
}

// Passes a non-negative result through unchanged; a negative one becomes SOCKET_ERROR, with errno
// translated. It must be called before anything else can change errno.
int Checked(int result) {
    return result < 0 ? Fail(errno) : result;
}

// Retries a call that a signal interrupted; WinSock calls are never interrupted that way.
template <typename Call>
auto Restarting(Call call) {
    // errno is read only after a failure, so a stale EINTR left from an earlier call never causes
    // a retry after a success.
    auto result = call();
    while (result < 0 && errno == EINTR) result = call();
    return result;
}

// Linger values asked for through setsockopt, keyed by socket number. They are kept here rather
// than given to the kernel, and closesocket takes them out.
struct LingerTable {
    std::mutex lock;
    std::map<SOCKET, linger> values;
};

LingerTable& Lingers() {
    static LingerTable table;
    return table;
}

// Keeps the existing status flags and adds O_NONBLOCK; answers false, with errno set, when either
// fcntl fails.
bool MakeNonBlocking(SOCKET s) {
    const int flags = ::fcntl(s, F_GETFL);
    return flags >= 0 && ::fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Outcomes of a non-blocking connect that the kernel may answer at once.
bool OutcomeOfConnect(int error) {
    // These errors mean the connect has already finished and failed, so connect reports them
    // through async_select; any other error is answered by the call itself.
    return error == ECONNREFUSED || error == ENETUNREACH || error == EHOSTUNREACH ||
           error == ETIMEDOUT || error == ECONNRESET;
}

// The socket's type (SOCK_STREAM, SOCK_DGRAM, ...); -1 when `s` is no open socket.
int SocketType(SOCKET s) {
    int type = 0;
    socklen_t length = sizeof type;
    // A negative number is answered -1 without a system call; an open file that is no socket fails
    // SO_TYPE and is answered -1 too.
    return s >= 0 && ::getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &length) == 0 ? type : -1;
}

bool IsDatagramSocket(SOCKET s) {
    return SocketType(s) == SOCK_DGRAM;
}

// The fault settings in effect; readers and ScopedWinSockFaults take the lock, and the counters go
// down as faults are used.
struct FaultSwitch {
    std::mutex lock;
    WinSockFaults faults;
};

FaultSwitch& Faults() {
    static FaultSwitch faults;
    return faults;
}

// True when the fault switch refuses this connect.
bool RefusedByFault() {
    std::lock_guard guard(Faults().lock);
    // Each refusal uses up one count of refuseConnects; at 0 or below, connects go through.
    if (Faults().faults.refuseConnects <= 0) return false;
    --Faults().faults.refuseConnects;
    return true;
}

// The bytes a stream send may write under the fault switch (-1: it finds no room); `cut` when
// the connection is to be shut down after them.
int BytesAllowed(SOCKET s, int length, bool* cut) {
    *cut = false;
    std::lock_guard guard(Faults().lock);
    WinSockFaults& faults = Faults().faults;
    // Datagram sockets are never affected by sendsFindNoRoom, sendCap or cutAfterBytes.
    if (faults.sendsFindNoRoom && !IsDatagramSocket(s)) return -1;
    if ((faults.sendCap <= 0 && faults.cutAfterBytes <= 0) || IsDatagramSocket(s)) return length;
    // Example: with a cap of 700, 1000 left before the cut and 2000 asked, 700 is allowed and 300
    // is left; the next send gets 300, sets cut and leaves 0, after which no cut applies.
    if (faults.sendCap > 0) length = std::min(length, faults.sendCap);
    if (faults.cutAfterBytes > 0) {
        if (length >= faults.cutAfterBytes) {
            length = faults.cutAfterBytes;
            *cut = true;
        }
        // The budget counts down across sends on every stream socket while the settings last, not
        // per connection.
        faults.cutAfterBytes -= length;
    }
    return length;
}

// Takes one planned failure of a call (its count and its error); 0 when none is left.
int PlannedFailure(int WinSockFaults::*failures, int WinSockFaults::*error) {
    // Member pointers let one function serve accept, sendto and recvfrom; each call uses up one
    // count and answers the chosen error.
    std::lock_guard guard(Faults().lock);
    WinSockFaults& faults = Faults().faults;
    if (faults.*failures <= 0) return 0;
    --(faults.*failures);
    return faults.*error;
}

bool IsOpenSocket(SOCKET s) {
    // An open descriptor that is no socket fails SO_TYPE, so it counts as not an open socket.
    return SocketType(s) >= 0;
}

// A send that found no room asks for FD_WRITE when there is room again.
int Blocked(SOCKET s, int result) {
    // Only a would-block failure is noted; lastError was set by the call whose result is passed
    // in, so Blocked must wrap that call directly.
    if (result == SOCKET_ERROR && lastError == WSAEWOULDBLOCK) async_select::NoteSendBlocked(s);
    return result;
}

// The default database, which asks the system resolver; each failure sets lastError to a WinSock
// number.
class SystemHostDatabase final : public HostDatabase {
  public:
    std::optional<std::string> HostName() override {
        char buffer[256] = {};
        // The buffer starts zeroed and one byte is held back, so the name stays terminated even
        // when gethostname truncates it.
        if (::gethostname(buffer, sizeof buffer - 1) != 0) {
            Fail(errno);
            return std::nullopt;
        }
        return std::string(buffer);
    }

    std::optional<HostEntry> ByName(std::string_view name) override {
        addrinfo hints{};
        // Only IPv4 addresses are asked for, because a HostEntry holds 32-bit addresses;
        // AI_CANONNAME fills in the official name.
        hints.ai_family = AF_INET;
        hints.ai_flags = AI_CANONNAME;
        addrinfo* found = nullptr;
        const int error = ::getaddrinfo(std::string(name).c_str(), nullptr, &hints, &found);
        if (error != 0) {
            lastError = ErrorOfLookup(error);
            return std::nullopt;
        }
        HostEntry entry;
        entry.officialName = found->ai_canonname ? found->ai_canonname : std::string(name);
        // getaddrinfo answers one result per socket type for the same address, so repeats are
        // skipped and the order in which addresses were first seen is kept.
        for (const addrinfo* item = found; item; item = item->ai_next) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(item->ai_addr);
            // The address stays in network byte order, just as s_addr holds it.
            const std::uint32_t value = address->sin_addr.s_addr;
            if (std::find(entry.addresses.begin(), entry.addresses.end(), value) ==
                entry.addresses.end()) {
                entry.addresses.push_back(value);
            }
        }
        ::freeaddrinfo(found);
        return entry;
    }

    std::optional<HostEntry> ByAddress(std::uint32_t address) override {
        sockaddr_in socketAddress{};
        socketAddress.sin_family = AF_INET;
        socketAddress.sin_addr.s_addr = address;
        char name[NI_MAXHOST] = {};
        const int error =
            ::getnameinfo(reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress,
                          name, sizeof name, nullptr, 0, NI_NAMEREQD);
        if (error != 0) {
            lastError = ErrorOfLookup(error);
            return std::nullopt;
        }
        return HostEntry{name, {address}};
    }

    // The first label of the node name in capitals, at most 15 characters, as a NetBIOS-style
    // computer name.
    std::optional<std::string> ComputerName() override {
        utsname names{};
        if (::uname(&names) != 0) return std::nullopt;
        std::string name(names.nodename);
        // find answers npos when there is no dot, and min then keeps at most 15 characters; for
        // example, build-server-number-7.lan becomes BUILD-SERVER-NU.
        name = name.substr(0, std::min(name.find('.'), std::size_t{15}));
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // A node name that is empty or starts with a dot leaves nothing, which counts as failure.
        if (name.empty()) return std::nullopt;
        return name;
    }

  private:
    // Any resolver error other than these three becomes WSAHOST_NOT_FOUND.
    static int ErrorOfLookup(int error) {
        switch (error) {
            case EAI_AGAIN:
                return WSATRY_AGAIN;
            case EAI_FAIL:
                return WSANO_RECOVERY;
            case EAI_NODATA:
                return WSANO_DATA;
            default:
                return WSAHOST_NOT_FOUND;
        }
    }
};

// Held around every use of the current database, so that ScopedHostDatabase can swap it while
// look-ups run on other threads.
std::mutex& DatabaseLock() {
    static std::mutex lock;
    return lock;
}

std::unique_ptr<HostDatabase>& Database() {
    // Starts as the system database; ScopedHostDatabase replaces it and later puts the earlier one
    // back.
    static std::unique_ptr<HostDatabase> database = std::make_unique<SystemHostDatabase>();
    return database;
}

}  // namespace

// EPIPE joins ECONNRESET, EAGAIN and EINPROGRESS both mean would-block, and errors with no WinSock
// counterpart fall back to WSAEINVAL.
int WinSockErrorOfErrno(int error) {
    switch (error) {
        case EINTR:
            return WSAEINTR;
        case EBADF:
            return WSAEBADF;
        case EACCES:
        case EPERM:
            return WSAEACCES;
        case EFAULT:
            return WSAEFAULT;
        case EINVAL:
            return WSAEINVAL;
        case EMFILE:
        case ENFILE:
            return WSAEMFILE;
        case EAGAIN:
        case EINPROGRESS:
            return WSAEWOULDBLOCK;
        case EALREADY:
            return WSAEALREADY;
        case ENOTSOCK:
            return WSAENOTSOCK;
        case EDESTADDRREQ:
            return WSAEDESTADDRREQ;
        case EMSGSIZE:
            return WSAEMSGSIZE;
        case EPROTOTYPE:
            return WSAEPROTOTYPE;
        case ENOPROTOOPT:
            return WSAENOPROTOOPT;
        case EPROTONOSUPPORT:
            return WSAEPROTONOSUPPORT;
        case ESOCKTNOSUPPORT:
            return WSAESOCKTNOSUPPORT;
        case EOPNOTSUPP:
            return WSAEOPNOTSUPP;
        case EPFNOSUPPORT:
            return WSAEPFNOSUPPORT;
        case EAFNOSUPPORT:
            return WSAEAFNOSUPPORT;
        case EADDRINUSE:
            return WSAEADDRINUSE;
        case EADDRNOTAVAIL:
            return WSAEADDRNOTAVAIL;
        case ENETDOWN:
            return WSAENETDOWN;
        case ENETUNREACH:
            return WSAENETUNREACH;
        case ENETRESET:
            return WSAENETRESET;
        case ECONNABORTED:
            return WSAECONNABORTED;
        case ECONNRESET:
        case EPIPE:
            return WSAECONNRESET;
        case ENOBUFS:
        case ENOMEM:
            return WSAENOBUFS;
        case EISCONN:
            return WSAEISCONN;
        case ENOTCONN:
            return WSAENOTCONN;
        case ESHUTDOWN:
            return WSAESHUTDOWN;
        case ETIMEDOUT:
            return WSAETIMEDOUT;
        case ECONNREFUSED:
            return WSAECONNREFUSED;
        case ELOOP:
            return WSAELOOP;
        case ENAMETOOLONG:
            return WSAENAMETOOLONG;
        case EHOSTDOWN:
            return WSAEHOSTDOWN;
        case EHOSTUNREACH:
            return WSAEHOSTUNREACH;
        case EDQUOT:
            return WSAEDQUOT;
        case ESTALE:
            return WSAESTALE;
        default:
            return WSAEINVAL;
    }
}

int WSAGetLastError() {
    return lastError;
}
void WSASetLastError(int error) {
    lastError = error;
}

namespace winsock {

SOCKET socket(int family, int type, int protocol) {
    // The non-blocking and close-on-exec flags are set in the same call that creates the socket,
    // so no separate fcntl step is needed.
    return Checked(::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol));
}

int bind(SOCKET s, const sockaddr* address, socklen_t length) {
    return Checked(::bind(s, address, length));
}

int listen(SOCKET s, int backlog) {
    const int result = Checked(::listen(s, backlog));
    // async_select hears of a listen only when it succeeded.
    if (result == 0) async_select::NoteListen(s);
    return result;
}

SOCKET accept(SOCKET s, sockaddr* address, socklen_t* length) {
    // async_select hears of every accept attempt first, including ones that a planned failure or
    // the kernel then refuses.
    async_select::NoteAccept(s);
    if (const int planned =
            PlannedFailure(&WinSockFaults::acceptFailures, &WinSockFaults::acceptError);
        planned != 0) {
        lastError = planned;
        return INVALID_SOCKET;
    }
    // accept4 gives the accepted socket the same non-blocking and close-on-exec flags that
    // socket() sets.
    const SOCKET accepted = Checked(
        Restarting([&] { return ::accept4(s, address, length, SOCK_NONBLOCK | SOCK_CLOEXEC); }));
    if (accepted != INVALID_SOCKET) async_select::NoteAccepted(accepted);
    return accepted;
}

// A non-blocking connect answers WSAEWOULDBLOCK, as WinSock's does, also when the kernel knew the
// outcome at once: the outcome is reported only through FD_CONNECT.
int connect(SOCKET s, const sockaddr* address, socklen_t length) {
    // Makes sure the connect cannot block even if the flag was cleared after the socket was
    // created.
    if (!MakeNonBlocking(s)) return Fail(errno);
    // A connect refused by the fault switch looks like a real one: it answers would-block now and
    // reports ECONNREFUSED later.
    if (RefusedByFault()) {
        async_select::NoteConnect(s, ECONNREFUSED);
        return Fail(EINPROGRESS);
    }
    const int result = ::connect(s, address, length);
    const int error = result == 0 ? 0 : errno;
    // Errors that describe the connection's outcome are passed on like a pending connect; any
    // other error, such as a bad address, is answered at once.
    if (error != 0 && error != EINPROGRESS && !OutcomeOfConnect(error)) return Fail(error);
    // -1 marks the connect as still under way; 0 or an errno is an outcome already known.
    async_select::NoteConnect(s, error == EINPROGRESS ? -1 : error);
    // Example: a loopback connect that the kernel refused at once with ECONNREFUSED still answers
    // WSAEWOULDBLOCK here, and WaitForConnect later reports WSAECONNREFUSED.
    return Fail(EINPROGRESS);
}

int send(SOCKET s, const void* data, int length, int flags) {
    bool cut = false;
    const int allowed = BytesAllowed(s, length, &cut);
    // When the fault switch finds no room, the send answers would-block and asks for FD_WRITE,
    // just as a full buffer does.
    if (allowed < 0) return Blocked(s, Fail(EAGAIN));
    const int result =
        Blocked(s, Checked(static_cast<int>(Restarting([&] {
                    // With MSG_NOSIGNAL, a send to a reset peer does not raise SIGPIPE; it fails
                    // with EPIPE, which is answered as WSAECONNRESET.
                    return ::send(s, data, static_cast<std::size_t>(std::max(allowed, 0)),
                                  flags | MSG_NOSIGNAL);
                }))));
    // The shutdown comes after the allowed bytes were handed to the kernel, so the peer reads them
    // before end of stream.
    if (cut) ::shutdown(s, SHUT_RDWR);
    return result;
}

int recv(SOCKET s, void* data, int length, int flags) {
    return recvfrom(s, data, length, flags, nullptr, nullptr);
}

namespace {

// One send, made again when a signal interrupts it.
ssize_t SendTo(SOCKET s, const void* data, int length, int flags, const sockaddr* to,
               socklen_t toLength) {
    return Restarting([&] {
        return ::sendto(s, data, static_cast<std::size_t>(std::max(length, 0)),
                        flags | MSG_NOSIGNAL, to, toLength);
    });
}

// Linux drops a datagram that finds no buffer on its way out (the neighbour table full while many
// addresses are resolved at once, a device's queue full) and answers the send as done unless
// IP_RECVERR is on; WinSock answers WSAENOBUFS. So a datagram send turns it on for its length only.
// While it is on, an ICMP error of an earlier datagram (a port-unreachable from loopback comes at
// once) becomes the socket's pending error, which a send answers instead of sending: such a send
// is made again, and what is pending afterwards is cleared, so that ICMP errors stay unreported
// as before.
int SendDatagram(SOCKET s, const void* data, int length, int flags, const sockaddr* to,
                 socklen_t toLength) {
    const auto send = [&] { return SendTo(s, data, length, flags, to, toLength); };
    const int on = 1;
    const int off = 0;
    // If IP_RECVERR cannot be turned on, the datagram is sent as it is and nothing is undone
    // afterwards.
    const bool reporting = ::setsockopt(s, SOL_IP, IP_RECVERR, &on, sizeof on) == 0;
    ssize_t result = send();
    // ECONNREFUSED here is the pending ICMP error of an earlier datagram; the failed send consumed
    // it, so a single retry sends this datagram.
    if (result < 0 && errno == ECONNREFUSED) result = send();
    // errno is saved before the setsockopt and getsockopt calls below can overwrite it.
    const int error = errno;
    if (reporting) {
        ::setsockopt(s, SOL_IP, IP_RECVERR, &off, sizeof off);
        // Reading SO_ERROR clears any error left pending while reporting was on.
        int pending = 0;
        socklen_t size = sizeof pending;
        ::getsockopt(s, SOL_SOCKET, SO_ERROR, &pending, &size);
    }
    return result < 0 ? Fail(error) : static_cast<int>(result);
}

}  // namespace

int sendto(SOCKET s, const void* data, int length, int flags, const sockaddr* to,
           socklen_t toLength) {
    // Planned sendto failures and IP_RECVERR apply only to datagram sockets; on a stream socket,
    // sendto is a plain send.
    if (IsDatagramSocket(s)) {
        if (const int planned =
                PlannedFailure(&WinSockFaults::sendtoFailures, &WinSockFaults::sendtoError);
            planned != 0) {
            lastError = planned;
            return SOCKET_ERROR;
        }
        return Blocked(s, SendDatagram(s, data, length, flags, to, toLength));
    }
    return Blocked(s, Checked(static_cast<int>(SendTo(s, data, length, flags, to, toLength))));
}

// A datagram longer than the buffer answers WSAEMSGSIZE and is gone, never handed on cut; a
// datagram socket that an ICMP port-unreachable reached answers WSAECONNRESET, as WinSock's.
int recvfrom(SOCKET s, void* data, int length, int flags, sockaddr* from, socklen_t* fromLength) {
    // Every receive attempt is reported to async_select before the call, whether it succeeds or
    // fails.
    async_select::NoteReceive(s);
    const bool datagram = IsDatagramSocket(s);
    if (datagram) {
        if (const int planned =
                PlannedFailure(&WinSockFaults::recvfromFailures, &WinSockFaults::recvfromError);
            planned != 0) {
            lastError = planned;
            return SOCKET_ERROR;
        }
    }
    const std::size_t room = static_cast<std::size_t>(std::max(length, 0));
    const ssize_t result = Restarting([&] {
        // With MSG_TRUNC, a datagram receive answers the datagram's full length, so a result above
        // room means it was cut: a 20-byte datagram read into 16 bytes answers 20 and gives
        // WSAEMSGSIZE, and the datagram is consumed.
        return ::recvfrom(s, data, room, flags | (datagram ? MSG_TRUNC : 0), from, fromLength);
    });
    // ECONNREFUSED on a datagram socket is a pending ICMP port-unreachable and is answered as
    // WSAECONNRESET.
    if (result < 0) return Fail(datagram && errno == ECONNREFUSED ? ECONNRESET : errno);
    if (datagram && static_cast<std::size_t>(result) > room) return Fail(EMSGSIZE);
    return static_cast<int>(result);
}

int shutdown(SOCKET s, int how) {
    return Checked(::shutdown(s, how));
}

// A number that is no open socket (never opened, closed before, or reused by a file) is left
// alone: closing it would close whatever now holds the number.
int closesocket(SOCKET s) {
    if (!IsOpenSocket(s)) {
        lastError = WSAENOTSOCK;
        return SOCKET_ERROR;
    }
    // async_select forgets the socket while the number still names it, before close lets the
    // number be reused.
    async_select::NoteClose(s);
    std::optional<linger> asked;
    {
        std::lock_guard guard(Lingers().lock);
        // The recorded linger is erased, so a later socket given the same number does not inherit
        // it.
        if (const auto it = Lingers().values.find(s); it != Lingers().values.end()) {
            asked = it->second;
            Lingers().values.erase(it);
        }
    }
    // Only linger on with a timeout of 0 reaches the kernel, making the close send a reset; a
    // non-zero timeout is dropped, so close never waits.
    if (asked && asked->l_onoff != 0 && asked->l_linger == 0) {
        const linger reset{1, 0};
        ::setsockopt(s, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    return Checked(::close(s));
}

int setsockopt(SOCKET s, int level, int option, const void* value, socklen_t length) {
    if (level == SOL_SOCKET && option == SO_DONTLINGER) {
        if (value == nullptr || length < static_cast<socklen_t>(sizeof(int))) return Fail(EFAULT);
        int dontLinger = 0;
        std::memcpy(&dontLinger, value, sizeof dontLinger);
        // SO_DONTLINGER 0 becomes linger on with a timeout of 0 (an abortive close); any other
        // value turns linger off.
        const linger asked{dontLinger == 0 ? 1 : 0, 0};
        // Goes through the SO_LINGER branch below, so the value is only recorded.
        return winsock::setsockopt(s, SOL_SOCKET, SO_LINGER, &asked, sizeof asked);
    }
    if (level != SOL_SOCKET || option != SO_LINGER) {
        return Checked(::setsockopt(s, level, option, value, length));
    }
    // A missing value, or one shorter than a linger, is refused with WSAEFAULT.
    if (value == nullptr || length < static_cast<socklen_t>(sizeof(linger))) return Fail(EFAULT);
    int type = 0;
    socklen_t typeLength = sizeof type;
    // The SO_TYPE query only checks that s is an open socket; a closed number fails here with
    // WSAEBADF.
    if (::getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0) return Fail(errno);
    linger asked{};
    std::memcpy(&asked, value, sizeof asked);
    {
        std::lock_guard guard(Lingers().lock);
        // A later call for the same socket replaces the value recorded earlier.
        Lingers().values[s] = asked;
    }
    return 0;
}

int getsockname(SOCKET s, sockaddr* address, socklen_t* length) {
    return Checked(::getsockname(s, address, length));
}

}  // namespace winsock

int WaitForConnect(SOCKET s) {
    // An outcome that async_select already holds, from connect's immediate answer or the fault
    // switch, is answered without polling; a negative value means the connect is still under way.
    if (const int known = async_select::KnownConnectOutcome(s); known >= 0) {
        return known == 0 ? 0 : WinSockErrorOfErrno(known);
    }
    pollfd waiting{s, POLLOUT, 0};
    // Polls with no time limit until the socket is writable, which happens once the connect has
    // finished, whether it succeeded or failed.
    if (Restarting([&] { return ::poll(&waiting, 1, -1); }) < 0) return WinSockErrorOfErrno(errno);
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR holds the connect's result: 0 when connected, else the errno of the failure.
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    return error == 0 ? 0 : WinSockErrorOfErrno(error);
}

void ReportWritableAgain(SOCKET s) {
    async_select::NoteSendBlocked(s);
}

int UnsentBytes(SOCKET s) {
    int unsent = 0;
    // SIOCOUTQ gives the number of bytes still in the socket's send queue; -1 when the ioctl
    // fails.
    return ::ioctl(s, SIOCOUTQ, &unsent) == 0 ? unsent : -1;
}

std::optional<SendBufferUse> SendBufferOf(SOCKET s) {
    SendBufferUse use;
    socklen_t length = sizeof use.size;
    // held and size are both filled; if either call fails, the answer is nullopt.
    if (::ioctl(s, SIOCOUTQ, &use.held) != 0 ||
        ::getsockopt(s, SOL_SOCKET, SO_SNDBUF, &use.size, &length) != 0) {
        return std::nullopt;
    }
    return use;
}

bool ConnectionOver(SOCKET s) {
    tcp_info info{};
    socklen_t length = sizeof info;
    // A socket whose TCP state cannot be read counts as over too.
    return ::getsockopt(s, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
           info.tcpi_state == TCP_CLOSE;
}

int DiscardUnread(SOCKET s, int limit) {
    char buffer[65536];
    int discarded = 0;
    // Reads and drops queued bytes without blocking, in chunks of up to 64 KiB, until end of
    // stream, an error, would-block, or limit is reached; the last chunk may take the count past
    // limit, and that count is what comes back.
    while (discarded < limit) {
        const ssize_t got =
            Restarting([&] { return ::recv(s, buffer, sizeof buffer, MSG_DONTWAIT); });
        if (got <= 0) break;
        discarded += static_cast<int>(got);
    }
    return discarded;
}

namespace {

struct WinSockStack {
    std::mutex lock;
    // 2.2 is offered until a ScopedWinSockStack changes it; startups counts the WSAStartup calls
    // not yet matched by WSACleanup.
    std::uint16_t highestVersion = MAKEWORD(2, 2);
    int startups = 0;
};

WinSockStack& Stack() {
    static WinSockStack stack;
    return stack;
}

// A version word holds the major number in its low byte and the minor number in its high byte.
int MajorOf(std::uint16_t version) {
    return version & 0xFF;
}
int MinorOf(std::uint16_t version) {
    return version >> 8;
}
// Ranks versions by major, then minor: 2.0 gives 512 and 1.1 gives 257.
int Order(std::uint16_t version) {
    return MajorOf(version) * 256 + MinorOf(version);
}

int MaxSockets() {
    rlimit limit{};
    // Without a readable limit the answer is 1024; otherwise it is the current soft limit, capped
    // at 32767 before it is narrowed to 16 bits.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 32767));
}

}  // namespace

int WSAStartup(std::uint16_t versionRequested, WSADATA* data) {
    std::lock_guard guard(Stack().lock);
    const std::uint16_t highest = Stack().highestVersion;
    // Versions below 1.1 or above the highest one offered are refused, and a highest of 0 refuses
    // every version; a refusal does not count as a startup.
    if (Order(versionRequested) < Order(MAKEWORD(1, 1)) ||
        Order(versionRequested) > Order(highest) || highest == 0) {
        return WSAVERNOTSUPPORTED;
    }
    // Each successful startup is counted, so that a WSACleanup can match it.
    ++Stack().startups;
    if (data) {
        // wVersion answers the version that was requested, while wHighVersion answers the highest
        // one offered.
        data->wVersion = versionRequested;
        data->wHighVersion = highest;
        data->szDescription = "WinSock 2.2 on POSIX sockets";
        data->szSystemStatus = "Running";
        data->iMaxSockets = static_cast<std::uint16_t>(MaxSockets());
        data->iMaxUdpDg = 65507;
    }
    return 0;
}

int WSACleanup() {
    std::lock_guard guard(Stack().lock);
    // A cleanup with no startup to match fails with WSANOTINITIALISED.
    if (Stack().startups == 0) {
        lastError = WSANOTINITIALISED;
        return SOCKET_ERROR;
    }
    --Stack().startups;
    return 0;
}

// Saves the version offered so far and puts it back on destruction, so nested scopes unwind in
// order.
ScopedWinSockStack::ScopedWinSockStack(std::uint16_t highestVersion) {
    std::lock_guard guard(Stack().lock);
    previous_ = Stack().highestVersion;
    Stack().highestVersion = highestVersion;
}

ScopedWinSockStack::~ScopedWinSockStack() {
    std::lock_guard guard(Stack().lock);
    Stack().highestVersion = previous_;
}

// Replaces the whole set of settings; counts used up inside the scope are dropped when the earlier
// settings come back.
ScopedWinSockFaults::ScopedWinSockFaults(const WinSockFaults& faults) {
    std::lock_guard guard(Faults().lock);
    previous_ = Faults().faults;
    Faults().faults = faults;
}

ScopedWinSockFaults::~ScopedWinSockFaults() {
    std::lock_guard guard(Faults().lock);
    Faults().faults = previous_;
}

// The earlier database is kept and put back by the destructor; both swaps run under DatabaseLock,
// so they do not race with look-ups.
ScopedHostDatabase::ScopedHostDatabase(std::unique_ptr<HostDatabase> database) {
    std::lock_guard guard(DatabaseLock());
    previous_ = std::move(Database());
    Database() = std::move(database);
}

ScopedHostDatabase::~ScopedHostDatabase() {
    std::lock_guard guard(DatabaseLock());
    Database() = std::move(previous_);
}

int gethostname(char* buffer, int size) {
    std::optional<std::string> name;
    {
        std::lock_guard guard(DatabaseLock());
        // Only the database call runs under the lock; the copy into the caller's buffer comes
        // after it.
        name = Database()->HostName();
    }
    // A failed look-up answers SOCKET_ERROR, with lastError as the database left it.
    if (!name) return SOCKET_ERROR;
    if (size <= 0) return Fail(EFAULT);
    // The name is cut to size - 1 characters so the terminator fits; for example, size 4 with
    // crewhost writes cre.
    const std::size_t copied = std::min(name->size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, name->data(), copied);
    buffer[copied] = '\0';
    return 0;
}

std::optional<HostEntry> gethostbyname(std::string_view name) {
    std::lock_guard guard(DatabaseLock());
    return Database()->ByName(name);
}

std::optional<HostEntry> gethostbyaddr(std::uint32_t address) {
    std::lock_guard guard(DatabaseLock());
    return Database()->ByAddress(address);
}

std::uint32_t inet_addr(std::string_view text) {
    in_addr address{};
    // inet_pton accepts only the four-part dotted form, so anything else, such as crew, answers
    // INADDR_NONE.
    if (::inet_pton(AF_INET, std::string(text).c_str(), &address) != 1) return INADDR_NONE;
    return address.s_addr;
}

std::string inet_ntoa(std::uint32_t address) {
    in_addr value{};
    value.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &value, text, sizeof text);
    return text;
}

bool GetComputerNameA(char* buffer, std::uint32_t* size) {
    std::optional<std::string> name;
    {
        std::lock_guard guard(DatabaseLock());
        name = Database()->ComputerName();
    }
    if (!name) return false;
    // When the buffer is too small, nothing is written and size gets the length plus the
    // terminator: CREWHOST with size 1 answers false and sets size to 9.
    if (name->size() + 1 > *size) {
        *size = static_cast<std::uint32_t>(name->size() + 1);
        return false;
    }
    // The terminator is copied too, and size then becomes the length without it.
    std::memcpy(buffer, name->c_str(), name->size() + 1);
    *size = static_cast<std::uint32_t>(name->size());
    return true;
}

}  // namespace oslayer
