// libFuzzer target over the stream transport's reading side: a core with its callback window
// running and its stream port open accepts one connection per input and gets the input's bytes
// in the chunks the input chooses (a length byte, then that many bytes, repeated), then the end
// of the stream. A finding is a crash, a sanitizer report, or a connection the core has not
// closed within 10 s of the stream's end (a hang). Every input starts from the same directory.
// Built only with clang (TESSIK_FUZZ=ON); run by net/fuzz/run_packet_fuzz.sh.
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "net/core/callback_window.h"
#include "net/core/core_state.h"
#include "net/core/net_close_callback_window.h"
#include "net/core/net_critical_section.h"
#include "net/netauto/acknowledgements.h"
#include "net/netauto/discovery.h"
#include "net/netauto/netauto_join.h"
#include "net/netauto/netauto_tables.h"
#include "net/netauto/transport.h"
#include "oslayer/debug_output.h"
#include "oslayer/winsock.h"
#include "runtime/thread_number.h"
#include "runtime/threads.h"
#include "testsupport/port_lease.h"

namespace {

using namespace net;
using namespace std::chrono_literals;

constexpr std::uint32_t kLoopback = 0x0100007F;

NetAutoTables PopulatedTables() {
    NetAutoTables tables = NetAuto();
    for (std::int32_t run = 1; run <= 2; ++run) {
        const NetId peer{run, run, run, 1, 2326};  // stream port 1: acknowledgements are refused
        tables.qAutoNetID.push_back({peer, kLoopback, "PEER" + std::to_string(run), 0});
        tables.qAutoNetServices.push_back({peer, "Hold", "Service", 1});
    }
    tables.qAutoLocalServices = {{"Service", 1, 2058, 0, 0}};
    return tables;
}

// Writes all of `bytes`, waiting while the socket is full; false when the core closed it.
bool WriteAll(oslayer::SOCKET s, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const int sent = oslayer::winsock::send(s, bytes, static_cast<int>(size), 0);
        if (sent > 0) {
            bytes += sent;
            size -= static_cast<std::size_t>(sent);
        } else if (oslayer::WSAGetLastError() == oslayer::WSAEWOULDBLOCK) {
            pollfd ready{s, POLLOUT, 0};
            ::poll(&ready, 1, 100);
        } else {
            return false;
        }
    }
    return true;
}

// Waits for the core to close its side after the end of the stream; aborts after 10 s.
void AwaitClose(oslayer::SOCKET s) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    std::uint8_t buffer[4096];
    while (std::chrono::steady_clock::now() < until) {
        const int got = oslayer::winsock::recv(s, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && oslayer::WSAGetLastError() != oslayer::WSAEWOULDBLOCK)) return;
        pollfd ready{s, POLLIN, 0};
        ::poll(&ready, 1, 100);
    }
    std::abort();
}

void Reset(const NetAutoTables& baseline) {
    NetLockGuard lock;
    for (const NetIdEntry& peer : baseline.qAutoNetID) ClearTransportOfPeer(peer.NETID);
    ClearReceivedTables();
    NetAuto() = baseline;
}

// At exit the callback thread ends before the tables it works on are destroyed.
void CloseDown() {
    const int thread = [] {
        NetLockGuard lock;
        return Core().CallBackThread;
    }();
    (void)NetCloseCallBackWindow();
    if (thread != 0) runtime::WaitForThreadEnd(thread);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static oslayer::ScopedDebugSink discard([](std::string_view) {});
    runtime::AcquireThreadNumber(true);
    if (oslayer::WSAStartup(oslayer::MAKEWORD(2, 0), nullptr) != 0) std::abort();
    CoreState& core = Core();
    core.WinSockStarted = 1;
    core.PacketKey = "tessik-crew-list-key-24!";
    core.NetName = "FUZZ";
    core.MachineDescription = "fuzzing";
    // Leased for the process's life: made before the close-down is registered, so given back
    // after it. The stream port, then the datagram ports of five instances.
    static const testsupport::PortLease ports(6);
    const std::uint16_t port = ports.First();
    core.OurNetID = NetId{1, 2, 3, port, static_cast<std::uint16_t>(port + 1)};
    core.DatagramBasePort = core.OurNetID.DGPORT;
    JoinNetAutoToTheCore();
    ConstructCallbackWindowObject();
    {
        NetLockGuard lock;
        if (LoadCallBackWindow() != 0 || StartNetAutoListeningPorts() != 0) std::abort();
        // Made now, so that they outlive the close-down registered after them.
        (void)Transport();
        (void)Received();
    }
    std::atexit(CloseDown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const NetAutoTables baseline = [] {
        NetLockGuard lock;
        return PopulatedTables();
    }();
    Reset(baseline);
    const oslayer::SOCKET s = oslayer::winsock::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(Core().OurNetID.SPORT);
    to.sin_addr.s_addr = kLoopback;
    (void)oslayer::winsock::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    pollfd ready{s, POLLOUT, 0};
    ::poll(&ready, 1, 1000);
    bool open = true;
    while (size > 0 && open) {
        const std::size_t chunk = std::min<std::size_t>(1 + data[0] * 64, size - 1);
        open = WriteAll(s, data + 1, chunk);
        data += chunk + 1;
        size -= std::min(size, chunk + 1);
        if (open && chunk % 3 == 0) std::this_thread::sleep_for(1ms);  // separate receives
    }
    oslayer::winsock::shutdown(s, SHUT_WR);
    AwaitClose(s);
    oslayer::winsock::closesocket(s);
    return 0;
}
