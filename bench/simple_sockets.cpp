// Throughput of the simple sockets: 16384-byte packets from a client to a TCP port of the
// library, the owner taking every data record, against a bare non-blocking loopback TCP pair on
// epoll moving the same bytes in the same 16384-byte pieces, in the same run. The process runs
// on the same two CPUs in both; the sending and receiving threads are pinned to one each.
// The same transfer again beside a second client whose peer reads nothing, its queue full, shows
// that one connection's backlog does not slow another. 4 MB per iteration; TESSIK_BENCH_SIZE=full
// gives 256 MB. Each transfer shows its peak resident memory (peak_MB); the ratios are printed
// at the end. Beside one owner's single large send, another owner's longest wait for the library
// is shown against its longest wait with nothing else running (ratio_vs_alone).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "bench/loopback_pair.h"
#include "bench/peak_memory.h"
#include "bench/ratio_reporter.h"
#include "bench/simple_sockets_session.h"
#include "bench/thread_pinning.h"

namespace {

using bench::kPacket;
using bench::TransferBytes;

// Sends `total` bytes in 16384-byte pieces, waiting on epoll whenever the socket is full.
void SendAll(int socket, std::size_t total, const std::string& piece) {
    const int poll = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLOUT;
    event.data.fd = socket;
    ::epoll_ctl(poll, EPOLL_CTL_ADD, socket, &event);
    std::size_t sent = 0;
    while (sent < total) {
        const std::size_t offset = sent % kPacket;
        const ssize_t result =
            ::send(socket, piece.data() + offset, kPacket - offset, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (result > 0) {
            sent += static_cast<std::size_t>(result);
        } else {
            ::epoll_wait(poll, &event, 1, -1);
        }
    }
    ::close(poll);
}

void ReceiveAll(int socket, std::size_t total) {
    const int poll = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = socket;
    ::epoll_ctl(poll, EPOLL_CTL_ADD, socket, &event);
    std::string buffer(kPacket, '\0');
    std::size_t received = 0;
    while (received < total) {
        const ssize_t result = ::recv(socket, buffer.data(), kPacket, 0);
        if (result > 0) {
            received += static_cast<std::size_t>(result);
        } else {
            ::epoll_wait(poll, &event, 1, -1);
        }
    }
    ::close(poll);
}

void BM_BareEpollPair(benchmark::State& state) {
    bench::PeakResident peak(state);
    const auto [cpuA, cpuB] = bench::TwoCpus();
    bench::ScopedPin pin(cpuA);
    const auto [sender, receiver] = bench::LoopbackPair();
    const std::string piece(kPacket, 'c');
    const std::size_t total = TransferBytes();
    for (auto _ : state) {
        std::thread receiving([&, cpu = cpuB] {
            bench::PinCallingThread(cpu);
            ReceiveAll(receiver, total);
        });
        SendAll(sender, total, piece);
        receiving.join();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(total));
    ::close(sender);
    ::close(receiver);
}
BENCHMARK(BM_BareEpollPair)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SimpleSockets(benchmark::State& state) {
    bench::PeakResident peak(state);
    const auto [cpuA, cpuB] = bench::TwoCpus();
    bench::ScopedPin pin(cpuA);
    bench::SimpleSocketsSession session({}, {});
    if (!session.Loaded()) {
        state.SkipWithError("the callback window did not start");
        return;
    }
    bench::MeasureTransfers(state, session);
}
BENCHMARK(BM_SimpleSockets)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same beside another client whose peer reads nothing, its queue full.
void BM_SimpleSocketsBesideAStalledClient(benchmark::State& state) {
    bench::PeakResident peak(state);
    const auto [cpuA, cpuB] = bench::TwoCpus();
    bench::ScopedPin pin(cpuA);
    bench::SimpleSocketsSession session({}, {});
    if (!session.Loaded() || !session.StallAnotherClient()) {
        state.SkipWithError("the sessions did not start");
        return;
    }
    bench::MeasureTransfers(state, session);
}
BENCHMARK(BM_SimpleSocketsBesideAStalledClient)->UseRealTime()->Unit(benchmark::kMillisecond);

// Bytes of the one large send beside which another owner's calls are timed: 16 MB;
// TESSIK_BENCH_SIZE=full gives 256 MB, TESSIK_BENCH_SIZE=1g 1 GB.
std::size_t LargeSendBytes() {
    const char* size = std::getenv("TESSIK_BENCH_SIZE");
    if (size != nullptr && std::strcmp(size, "1g") == 0) return std::size_t{1} << 30;
    return size != nullptr && std::strcmp(size, "full") == 0 ? std::size_t{256} << 20
                                                             : std::size_t{16} << 20;
}

// The longest, in microseconds, that a cheap call of another owner (taking its records, of which
// it has none) waits while `busy` runs on this thread. The other owner calls every 100 us and may
// run on every CPU, so that what it waits for is the library, not a CPU.
template <typename Busy>
double LongestWaitOfAnotherOwner(Busy busy) {
    std::atomic<bool> done{false};
    double longest = 0;
    std::thread other([&] {
        cpu_set_t every;
        CPU_ZERO(&every);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &every);
        sched_setaffinity(0, sizeof every, &every);
        runtime::AttachForeignThread();
        net::SimpleInData record;
        while (!done) {
            const auto start = std::chrono::steady_clock::now();
            (void)net::SimpleTakeInData(bench::SimpleSocketsSession::kStalledId, &record);
            const std::chrono::duration<double, std::micro> waited =
                std::chrono::steady_clock::now() - start;
            longest = std::max(longest, waited.count());
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    busy();
    done = true;
    other.join();
    return longest;
}

// One owner's large send, taken whole by its empty queue, until the port has all of it; another
// owner's longest wait beside it, against that owner's longest wait while nothing else runs for
// as long (alone_us) in the same run.
void BM_AnotherOwnerBesideALargeSend(benchmark::State& state) {
    bench::SimpleSocketsSession session({}, {});
    if (!session.Loaded()) {
        state.SkipWithError("the callback window did not start");
        return;
    }
    const std::string data(LargeSendBytes(), 'l');
    double beside = 0;
    double alone = 0;
    for (auto _ : state) {
        bool sent = false;
        const auto start = std::chrono::steady_clock::now();
        beside =
            std::max(beside, LongestWaitOfAnotherOwner([&] { sent = session.SendWhole(data); }));
        const auto took = std::chrono::steady_clock::now() - start;
        if (!sent) {
            state.SkipWithError("the send failed");
            return;
        }
        alone =
            std::max(alone, LongestWaitOfAnotherOwner([&] { std::this_thread::sleep_for(took); }));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
    state.counters["send_MB"] = static_cast<double>(data.size() >> 20);
    state.counters["longest_wait_us"] = beside;
    state.counters["alone_us"] = alone;
    state.counters["ratio_vs_alone"] = alone > 0 ? beside / alone : 0;
}
BENCHMARK(BM_AnotherOwnerBesideALargeSend)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Every thread, the library's callback thread too, runs on the same two CPUs.
    const auto [cpuA, cpuB] = bench::TwoCpus();
    cpu_set_t two;
    CPU_ZERO(&two);
    CPU_SET(cpuA, &two);
    CPU_SET(cpuB, &two);
    sched_setaffinity(0, sizeof two, &two);
    bench::RatioReporter reporter("BM_SimpleSockets", "BM_BareEpollPair",
                                  "simple sockets client to port / bare epoll loopback pair");
    const int status = bench::RunBenchmarks(argc, argv, reporter);
    reporter.PrintRatio("BM_SimpleSocketsBesideAStalledClient", "BM_SimpleSockets",
                        "simple sockets beside a stalled client / alone");
    return status;
}
