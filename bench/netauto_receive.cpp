// Filing and taking a data packet: n_acceptNewMsg files it for a local service and
// NetAutoReceive hands it over, with 1,000 packets of another service waiting in the queue,
// against the packet reader alone (the common checks and the data-packet reader) on the same
// bytes, timed alternately in the same run. 2,000 packets; TESSIK_BENCH_SIZE=full gives 200,000.
// Prints the ratio at the end. Sends nothing: the sender is in the directory already.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/ratio_timer.h"
#include "net/core/core_state.h"
#include "net/core/net_critical_section.h"
#include "net/netauto/netauto_tables.h"
#include "net/netauto/packet_formats.h"
#include "net/netauto/receive.h"
#include "runtime/thread_number.h"

namespace {

using namespace net;

constexpr std::int32_t kWaiting = 1000;

benchmark::IterationCount Packets() {
    const char* size = std::getenv("TESSIK_BENCH_SIZE");
    return size != nullptr && std::strcmp(size, "full") == 0 ? 200000 : 2000;
}

// A data packet of `service` from `sender`, as it arrives.
std::vector<std::uint8_t> PacketFrom(const NetId& sender, const char* service) {
    auto record = std::make_unique<NetPacketType>();
    std::strcpy(record->SERVICENAME, service);
    std::strcpy(record->TONETNAME, "HOME");
    std::strcpy(record->FROMNETNAME, "DECK");
    std::memset(record->BINDATA, 'D', 200);
    record->BINDATALEN = 200;
    const NetId own = Core().OurNetID;
    Core().OurNetID = sender;
    std::array<std::uint8_t, packet_layout::kMaxDataPacketSize> buffer{};
    const std::int32_t length = MakeRawNetAutoDataPacket(buffer, *record, 0, own);
    Core().OurNetID = own;
    return {buffer.begin(), buffer.begin() + length};
}

void BM_FileAndTakeDataPacket(benchmark::State& state) {
    const int self = runtime::AcquireThreadNumber(/*programThread=*/true);
    NetLockGuard lock;
    ClearCoreState();
    ClearNetAutoTables();
    Core().OurNetID = NetId{1, 2, 3, 2376, 2326};
    Core().CallBackWindowRunning = 1;
    const NetId sender{5, 6, 7, 2376, 2326};
    NetAutoTables& tables = NetAuto();
    tables.qAutoNetID.push_back({sender, 0x0200007F, "DECK", 0});
    tables.qAutoLocalServices = {{"Crew", self, 2053, 0, 0}, {"Ships", self + 1, 2058, 0, 0}};
    std::vector<std::uint8_t> waiting = PacketFrom(sender, "Ships");
    for (std::int32_t i = 0; i < kWaiting; ++i) {
        std::vector<std::uint8_t> copy = waiting;
        copy.resize(packet_layout::kMaxDataPacketSize + 1);
        n_acceptNewMsg(copy, static_cast<std::int32_t>(waiting.size()), 0x0200007F, "DataGram");
    }
    const std::vector<std::uint8_t> arriving = PacketFrom(sender, "Crew");
    std::vector<std::uint8_t> buffer(packet_layout::kMaxDataPacketSize + 1);
    auto taken = std::make_unique<NetPacketType>();
    const PacketSource source{"127.0.0.2", 0};
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.Iteration(
            [&] {
                std::copy(arriving.begin(), arriving.end(), buffer.begin());
                PacketInfo info;
                DataPacketView view;
                const std::span<std::uint8_t> packet(buffer.data(), arriving.size());
                benchmark::DoNotOptimize(ReadPacketInfo(packet, source, &info));
                benchmark::DoNotOptimize(ReadNetAutoDataPacket(packet, &view));
            },
            [&] {
                std::copy(arriving.begin(), arriving.end(), buffer.begin());
                n_acceptNewMsg(buffer, static_cast<std::int32_t>(arriving.size()), 0x0200007F,
                               "DataGram");
                if (NetAutoReceive(sizeof *taken, *taken) != 0)
                    state.SkipWithError("nothing to take");
            });
    }
    ClearNetAutoTables();
    ClearCoreState();
    runtime::ReleaseThreadNumber(self);
}
BENCHMARK(BM_FileAndTakeDataPacket)->Iterations(Packets())->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
