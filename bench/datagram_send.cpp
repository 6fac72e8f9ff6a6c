// Cost of one datagram sent through the WinSock layer (which turns IP_RECVERR on for the send, so
// that a datagram the kernel finds no room for is reported instead of taken as sent) against a
// bare sendto of the same datagram on loopback, measured in the same run
// ("datagram_send_vs_raw"). The receiver never reads: what its buffer cannot hold is dropped
// there, which the sender does not see. Run inside a network namespace of its own.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

#include "bench/ratio_reporter.h"
#include "oslayer/winsock.h"

namespace {

// A bound receiver on loopback and a sender, closed with the object.
class LoopbackDatagrams {
  public:
    LoopbackDatagrams() {
        receiver_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        to_.sin_family = AF_INET;
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof to_;
        ::bind(receiver_, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
        ::getsockname(receiver_, reinterpret_cast<sockaddr*>(&to_), &length);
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

}  // namespace

int main(int argc, char** argv) {
    bench::RatioReporter reporter("BM_DatagramSendThroughWinSock", "BM_DatagramSendRaw",
                                  "datagram_send_vs_raw");
    return bench::RunBenchmarks(argc, argv, reporter);
}
