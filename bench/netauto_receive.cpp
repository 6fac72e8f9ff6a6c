// Filing and taking a data packet: n_acceptNewMsg files it for a local service and
// NetAutoReceive hands it over, with 1,000 packets of another service waiting in the queue,
// against the packet reader alone (the common checks and the data-packet reader) on the same
// bytes, timed alternately in the same run. 2,000 packets; TESSIK_BENCH_SIZE=full gives 200,000.
// Prints the ratio at the end. Sends nothing: the senders are in the directory already, and the
// packets come as from their stream connections.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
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
constexpr std::int32_t kWaitingSenders = 4;  // a sender may have only a share of the queue
constexpr std::size_t kPacketIdAt = 76;

// Gives the packet at the start of `buffer` the next packet id: every packet is a new one.
void NextId(std::span<std::uint8_t> buffer, std::int32_t& id) {
    ++id;
    std::memcpy(buffer.data() + kPacketIdAt, &id, sizeof id);
}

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
    tables.qAutoLocalServices = {{"Crew", self, 2053, 0, 0}, {"Ships", self + 1, 2058, 0, 0}};
    std::int32_t id = 0;
    for (std::int32_t s = 0; s < kWaitingSenders; ++s) {
        const NetId other{5, 6, 7 + s, 2376, 2326};
        tables.qAutoNetID.push_back({other, 0x0200007F, "DECK", 0});
        std::vector<std::uint8_t> waiting = PacketFrom(other, "Ships");
        for (std::int32_t i = 0; i < kWaiting / kWaitingSenders; ++i) {
            std::vector<std::uint8_t> copy = waiting;
            copy.resize(packet_layout::kMaxDataPacketSize + 1);
            NextId(copy, id);
            n_acceptNewMsg(copy, static_cast<std::int32_t>(waiting.size()), 0x0200007F, "1");
        }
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
                NextId(buffer, id);
                PacketInfo info;
                DataPacketView view;
                const std::span<std::uint8_t> packet(buffer.data(), arriving.size());
                benchmark::DoNotOptimize(ReadPacketInfo(packet, source, &info));
                benchmark::DoNotOptimize(ReadNetAutoDataPacket(packet, &view));
            },
            [&] {
                std::copy(arriving.begin(), arriving.end(), buffer.begin());
                NextId(buffer, id);
                n_acceptNewMsg(buffer, static_cast<std::int32_t>(arriving.size()), 0x0200007F, "1");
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
