// Notification latency of asynchronous select: a byte written on one end of a loopback TCP pair
// until its FD_READ was handled by a message window's client procedure (which reads it and
// answers with one byte), against a bare epoll_wait + recv on the same kind of pair answering the
// same way, in the same run. Writer and waiting thread are pinned to the same two CPUs in both.
// 2,000 round trips each; TESSIK_BENCH_SIZE=full gives 200,000. Prints the ratio at the end.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <latch>
#include <thread>
#include <utility>

#include "bench/loopback_pair.h"
#include "bench/ratio_reporter.h"
#include "bench/thread_pinning.h"
#include "oslayer/message_window.h"
#include "oslayer/reactor.h"
#include "oslayer/winsock.h"

namespace {

constexpr std::uint32_t kMessage = 4096;

benchmark::IterationCount RoundTrips() {
    const char* size = std::getenv("TESSIK_BENCH_SIZE");
    return size != nullptr && std::strcmp(size, "full") == 0 ? 200000 : 2000;
}

// A connected loopback TCP pair without Nagle's delay: the writer's end blocks, the waiter's end
// does not.
std::pair<int, int> LoopbackPair() {
    const auto [writer, waiter] = bench::LoopbackPair();
    const int on = 1;
    ::setsockopt(writer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(waiter, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return {writer, waiter};
}

// Runs the timed round trips against a waiting thread that `serve` sets up and runs until
// `stop` is set (it must also notice the stop byte 'q').
void RoundTrips(benchmark::State& state, const std::function<void(int waiter, int cpu)>& serve) {
    const auto [cpuA, cpuB] = bench::TwoCpus();
    bench::ScopedPin pin(cpuA);
    const auto [writer, waiter] = LoopbackPair();
    std::thread waiting(serve, waiter, cpuB);
    char byte = 'p';
    for (auto _ : state) {
        ::send(writer, &byte, 1, 0);
        ::recv(writer, &byte, 1, 0);
    }
    byte = 'q';
    ::send(writer, &byte, 1, 0);
    waiting.join();
    ::close(writer);
    ::close(waiter);
}

void BM_EpollWaitRecv(benchmark::State& state) {
    RoundTrips(state, [](int waiter, int cpu) {
        bench::PinCallingThread(cpu);
        const int poll = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = waiter;
        ::epoll_ctl(poll, EPOLL_CTL_ADD, waiter, &event);
        for (char byte = 0; byte != 'q';) {
            ::epoll_wait(poll, &event, 1, -1);
            if (::recv(waiter, &byte, 1, 0) == 1 && byte != 'q') ::send(waiter, &byte, 1, 0);
        }
        ::close(poll);
    });
}
BENCHMARK(BM_EpollWaitRecv)->Iterations(RoundTrips())->UseRealTime();

std::atomic<bool> stopped{false};

oslayer::LRESULT Answer(oslayer::HWND, std::uint32_t message, oslayer::WPARAM socket,
                        oslayer::LPARAM lParam) {
    if (message != kMessage || oslayer::WSAGETSELECTEVENT(lParam) != oslayer::FD_READ) return 0;
    char byte = 0;
    if (oslayer::winsock::recv(static_cast<int>(socket), &byte, 1, 0) != 1) return 1;
    if (byte == 'q') {
        stopped = true;
    } else {
        ::send(static_cast<int>(socket), &byte, 1, 0);
    }
    return 1;
}

void BM_AsyncSelectFdRead(benchmark::State& state) {
    RoundTrips(state, [](int waiter, int cpu) {
        bench::PinCallingThread(cpu);
        stopped = false;
        oslayer::MessageWindow window;
        window.SetClientProc(Answer);
        oslayer::WSAAsyncSelect(waiter, window.ClientHandle(), kMessage, oslayer::FD_READ);
        while (!stopped) window.OwnReactor().RunOnce(std::nullopt);
        oslayer::WSAAsyncSelect(waiter, window.ClientHandle(), kMessage, 0);
    });
}
BENCHMARK(BM_AsyncSelectFdRead)->Iterations(RoundTrips())->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    bench::RatioReporter reporter("BM_AsyncSelectFdRead", "BM_EpollWaitRecv",
                                  "FD_READ to the client procedure / bare epoll_wait + recv");
    return bench::RunBenchmarks(argc, argv, reporter);
}
