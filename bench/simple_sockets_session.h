// The simple sockets as the benchmarks drive them: the
// library with its callback window running, the calling thread as the owner of a port and of a
// client connected to it (under SSL when the parameters ask for it). Packets are 16384 bytes; 4 MB
// move per iteration, TESSIK_BENCH_SIZE=full gives 256 MB. A send refused for a full queue is
// made again once the owner's event says there is room.
#pragma once

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "net/core/callback_window.h"
#include "net/core/core_state.h"
#include "net/core/net_close_callback_window.h"
#include "net/core/net_critical_section.h"
#include "net/sockets/simple_owner.h"
#include "net/ssl/ssl_wrapper.h"
#include "runtime/events.h"
#include "runtime/thread_number.h"
#include "runtime/threads.h"

namespace bench {

inline constexpr std::size_t kPacket = 16384;

inline std::size_t TransferBytes() {
    const char* size = std::getenv("TESSIK_BENCH_SIZE");
    return size != nullptr && std::strcmp(size, "full") == 0 ? std::size_t{256} << 20
                                                             : std::size_t{4} << 20;
}

class SimpleSocketsSession {
  public:
    static constexpr std::int32_t kPortId = 500;
    static constexpr std::int32_t kClientId = 100;
    static constexpr std::int32_t kOwnerEvent = 0x600;
    static constexpr std::int32_t kStalledId = 200;

    // `port` and `client` give what is not the session's own (the SSL fields); an SSL client
    // opens asynchronously and the session waits for its handshake.
    SimpleSocketsSession(net::SimplePortParams port, net::SimpleOpenParams client) {
        thread_ = runtime::AcquireThreadNumber(true);
        (void)oslayer::WSAStartup(oslayer::MAKEWORD(2, 0), nullptr);
        net::Core().WinSockStarted = 1;
        net::ConstructCallbackWindowObject();
        net::InstallSimpleSocketHandlers();
        net::InstallSSLWrapper();
        {
            net::NetLockGuard lock;
            loaded_ = net::LoadCallBackWindow() == 0;
        }
        events_.emplace();
        port.SOCKID = kPortId;
        port.NOTIFYTHREAD = thread_;
        port.NOTIFYEVENT = kOwnerEvent;
        port.ADDR.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        net::SimpleOpenedPort opened;
        loaded_ = loaded_ && net::SimpleOpenPort(port, &opened) == 0;
        client.NOTIFYTHREAD = thread_;
        client.NOTIFYEVENT = kOwnerEvent;
        client.SERVERIP = htonl(INADDR_LOOPBACK);
        client.PORT = opened.port;
        if (client.SSL == 1) client.ASYNCOPENTIMEOUT = 3000;
        client_ = client;
        loaded_ = loaded_ && Open(kClientId, &socket_);
    }
    ~SimpleSocketsSession() {
        if (stalledPeer_ >= 0) ::close(stalledPeer_);
        const int callback = [] {
            net::NetLockGuard lock;
            return net::Core().CallBackThread;
        }();
        (void)net::NetCloseCallBackWindow();
        if (callback != 0) runtime::WaitForThreadEnd(callback);
        events_.reset();
        net::DisposeCallbackWindowObject();
        oslayer::WSACleanup();
        runtime::ReleaseThreadNumber(thread_);
    }
    SimpleSocketsSession(const SimpleSocketsSession&) = delete;
    SimpleSocketsSession& operator=(const SimpleSocketsSession&) = delete;

    [[nodiscard]] bool Loaded() const { return loaded_; }

    // Sends `total` bytes from the client, `piece` after `piece` as its queue takes them, and
    // takes the port's records until all of it arrived. Answers false when a send failed.
    bool Transfer(std::size_t total, const std::string& piece) {
        std::size_t sent = 0;
        std::size_t received = 0;
        while (received < total) {
            bool full = false;
            while (sent < total && !full) {
                const std::int32_t result = net::SimpleSend(socket_, kClientId, piece);
                if (result != 0 && result != oslayer::WSAENOBUFS) return false;
                full = result != 0;
                if (!full) sent += piece.size();
            }
            TakeData(received);
            // Data records and the client's room to send again both come as events.
            if (received < total) (void)runtime::WaitForEvent(std::chrono::milliseconds(100));
        }
        return true;
    }

    // Sends `data` in one send, which an empty queue takes whole, and takes the port's records
    // until all of it arrived. Answers false when the send failed.
    bool SendWhole(std::string_view data) {
        if (net::SimpleSend(socket_, kClientId, data) != 0) return false;
        std::size_t received = 0;
        while (received < data.size()) {
            TakeData(received);
            if (received < data.size()) (void)runtime::WaitForEvent(std::chrono::milliseconds(100));
        }
        return true;
    }

    // Opens a second client, to a peer that never reads, and queues for it until its queue is
    // full: a connection stalled beside the measured one. False when it could not be made.
    bool StallAnotherClient() {
        stalledPeer_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(stalledPeer_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(stalledPeer_, 1) != 0 ||
            ::getsockname(stalledPeer_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return false;
        }
        net::SimpleOpenParams stalled = client_;
        stalled.SOCKID = kStalledId;
        stalled.PORT = ntohs(address.sin_port);
        stalled.ASYNCOPENTIMEOUT = 0;
        stalled.SSL = 0;
        oslayer::SOCKET socket = 0;
        if (net::SimpleOpenClient(stalled, &socket) != 0) return false;
        const std::string piece(16 * kPacket, 's');
        std::int32_t result = 0;
        while ((result = net::SimpleSend(socket, kStalledId, piece)) == 0) {
        }
        return result == oslayer::WSAENOBUFS;
    }

    // Opens another client like the first under `sockId` until its open ends (under SSL: its
    // handshake), then closes it; false when the open failed.
    bool Reconnect(std::int32_t sockId) {
        oslayer::SOCKET socket = 0;
        const bool opened = Open(sockId, &socket);
        (void)net::SimpleClose(socket, sockId);
        net::SimpleInData record;
        while (net::SimpleTakeInData(kPortId, &record) == 0) {
        }
        return opened;
    }

  private:
    // Takes the port's records, adding the bytes of its data records to `received`.
    static void TakeData(std::size_t& received) {
        net::SimpleInData record;
        while (net::SimpleTakeInData(kPortId, &record) == 0) {
            if (record.PACKETTYPE == net::SimplePacketData) {
                received += static_cast<std::size_t>(record.BINDATALEN);
            }
        }
    }

    // Opens the client as `sockId` and, when asynchronous, waits for record 7 or 8.
    bool Open(std::int32_t sockId, oslayer::SOCKET* socket) {
        net::SimpleOpenParams client = client_;
        client.SOCKID = sockId;
        if (net::SimpleOpenClient(client, socket) != 0) return false;
        if (client.ASYNCOPENTIMEOUT == 0) return true;
        net::SimpleInData record;
        for (;;) {
            while (net::SimpleTakeInData(sockId, &record) == 0) {
                if (record.PACKETTYPE == net::SimplePacketConnected) return true;
                if (record.PACKETTYPE == net::SimplePacketConnectFailed) return false;
            }
            (void)runtime::WaitForEvent(std::chrono::milliseconds(100));
        }
    }

    int thread_ = 0;
    bool loaded_ = false;
    net::SimpleOpenParams client_;
    oslayer::SOCKET socket_ = 0;
    int stalledPeer_ = -1;  // the listener of the stalled client's peer, which never accepts
    std::optional<runtime::WindowEvents> events_;
};

// Transfers TransferBytes() from the session's client to its port per iteration, in sends of
// 16 packets; the owner holds one piece, as the bare pairs do.
inline void MeasureTransfers(benchmark::State& state, SimpleSocketsSession& session) {
    const std::string piece(16 * kPacket, 'c');
    const std::size_t total = TransferBytes();
    for (auto _ : state) {
        if (!session.Transfer(total, piece)) {
            state.SkipWithError("a send failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(total));
}

}  // namespace bench
