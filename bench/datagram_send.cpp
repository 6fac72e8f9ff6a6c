// Cost of one datagram sent through the WinSock layer (which turns IP_RECVERR on for the send, so
// that a datagram the kernel finds no room for is reported instead of taken as sent) against a
// bare sendto of the same datagram on loopback, measured in the same run
// ("datagram_send_vs_raw"), and the same send to an address where the peer service found nobody,
// which first asks whether the socket's send buffer has room for a stranger's datagram, against
// the bare sendto ("datagram_send_to_a_stranger_vs_raw"; the directory holds forty found peers).
// The receiver never reads: what its buffer cannot hold is dropped there, which the sender does
// not see. Run inside a network namespace of its own.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

#include "bench/ratio_reporter.h"
#include "net/core/net_critical_section.h"
#include "net/netauto/datagram_room.h"
#include "net/netauto/netauto_tables.h"
#include "oslayer/winsock.h"

namespace {

// A bound receiver on loopback and a sender, closed with the object; the datagrams go to `to`,
// one of the loopback addresses.
class LoopbackDatagrams {
  public:
    explicit LoopbackDatagrams(const char* to = "127.0.0.1") {
        receiver_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        to_.sin_family = AF_INET;
        to_.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t length = sizeof to_;
        ::bind(receiver_, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
        ::getsockname(receiver_, reinterpret_cast<sockaddr*>(&to_), &length);
        to_.sin_addr.s_addr = ::inet_addr(to);
        sender_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    }
    ~LoopbackDatagrams() {
        ::close(sender_);
        ::close(receiver_);
    }
    LoopbackDatagrams(const LoopbackDatagrams&) = delete;
    LoopbackDatagrams& operator=(const LoopbackDatagrams&) = delete;

    [[nodiscard]] int sender() const { return sender_; }
    [[nodiscard]] const sockaddr* to() const { return reinterpret_cast<const sockaddr*>(&to_); }

  private:
    int receiver_ = -1;
    int sender_ = -1;
    sockaddr_in to_{};
};

// An ICanDo packet's size.
constexpr std::array<char, 95> kDatagram{};

void BM_DatagramSendRaw(benchmark::State& state) {
    LoopbackDatagrams sockets;
    for (auto _ : state) {
        const auto sent = ::sendto(sockets.sender(), kDatagram.data(), kDatagram.size(), 0,
                                   sockets.to(), sizeof(sockaddr_in));
        if (sent != static_cast<ssize_t>(kDatagram.size())) state.SkipWithError("not sent");
    }
}
BENCHMARK(BM_DatagramSendRaw);

void BM_DatagramSendThroughWinSock(benchmark::State& state) {
    LoopbackDatagrams sockets;
    for (auto _ : state) {
        const int sent = oslayer::winsock::sendto(sockets.sender(), kDatagram.data(),
                                                  static_cast<int>(kDatagram.size()), 0,
                                                  sockets.to(), sizeof(sockaddr_in));
        if (sent != static_cast<int>(kDatagram.size())) state.SkipWithError("not sent");
    }
}
BENCHMARK(BM_DatagramSendThroughWinSock);

void BM_DatagramSendToAStranger(benchmark::State& state) {
    const char* stranger = "127.0.0.2";
    LoopbackDatagrams sockets(stranger);
    net::NetLockGuard lock;
    for (std::uint32_t peer = 1; peer <= 40; ++peer) {
        net::NetIdEntry entry{net::NetId{1, 2, 3, 3000, 2326}, htonl(0x0A000000 + peer), "PEER"};
        entry.found = true;
        net::NetAuto().qAutoNetID.push_back(entry);
    }
    for (auto _ : state) {
        if (!net::RoomForDatagramTo(sockets.sender(), ::inet_addr(stranger))) {
            state.SkipWithError("no room");
            break;
        }
        const int sent = oslayer::winsock::sendto(sockets.sender(), kDatagram.data(),
                                                  static_cast<int>(kDatagram.size()), 0,
                                                  sockets.to(), sizeof(sockaddr_in));
        if (sent != static_cast<int>(kDatagram.size())) state.SkipWithError("not sent");
    }
    net::ClearNetAutoTables();
}
BENCHMARK(BM_DatagramSendToAStranger);

}  // namespace

int main(int argc, char** argv) {
    bench::RatioReporter reporter("BM_DatagramSendThroughWinSock", "BM_DatagramSendRaw",
                                  "datagram_send_vs_raw");
    const int status = bench::RunBenchmarks(argc, argv, reporter);
    reporter.PrintRatio("BM_DatagramSendToAStranger", "BM_DatagramSendRaw",
                        "datagram_send_to_a_stranger_vs_raw");
    return status;
}
