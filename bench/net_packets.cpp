// Speed of the NetAuto packet path: building and reading back a data packet with 16384 data
// bytes, and the packet cipher over 1 MB, each reported as a ratio against memcpy of the same
// bytes measured in the same run ("ratio_vs_memcpy": how many memcpys one operation costs).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "net/cipher/des_packet_cipher.h"
#include "net/core/core_state.h"
#include "net/netauto/packet_formats.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace net;

// Nanoseconds for `iterations` memcpys of `size` bytes.
double MemcpyNanoseconds(std::size_t size, std::int64_t iterations) {
    // The vectors are allocated before the clock starts, so only the copies are timed.
    std::vector<std::uint8_t> from(size, 0x5A);
    std::vector<std::uint8_t> to(size);
    const auto start = Clock::now();
    for (std::int64_t i = 0; i < iterations; ++i) {
        std::memcpy(to.data(), from.data(), size);
        benchmark::DoNotOptimize(to.data());
        // DoNotOptimize and ClobberMemory keep the compiler from merging or dropping the repeated
        // copies of the same bytes.
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// Runs the memcpy baseline after the loop with the same iteration count, so the counter is the
// time per operation over the time per copy; for example, 4,000 ns against 1,000 ns gives 4.0. A
// zero baseline reports 0 instead of dividing by it.
void ReportRatio(benchmark::State& state, double nanoseconds, std::size_t bytes) {
    const double baseline = MemcpyNanoseconds(bytes, state.iterations());
    state.counters["ratio_vs_memcpy"] = baseline > 0 ? nanoseconds / baseline : 0;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void BM_DataPacketBuildAndParse(benchmark::State& state) {
    Core().NetName = "BRIDGE";
    auto record = std::make_unique<NetPacketType>();
    std::memset(record->BINDATA, 'D', sizeof record->BINDATA);
    // The name fields are padded with spaces to their full width, and then their leading bytes are
    // overwritten with the names.
    std::memset(record->TONETNAME, ' ', sizeof record->TONETNAME);
    std::memcpy(record->TONETNAME, "ENGINE", 6);
    std::memset(record->SERVICENAME, ' ', sizeof record->SERVICENAME);
    std::memcpy(record->SERVICENAME, "NetRefreshtessik", 16);
    std::memset(record->FROMNETNAME, ' ', sizeof record->FROMNETNAME);
    // Kept on the heap, sized to the largest data packet that can be built.
    auto buffer = std::make_unique<std::array<std::uint8_t, packet_layout::kMaxDataPacketSize>>();
    std::size_t packetBytes = 0;
    double nanoseconds = 0;
    for (auto _ : state) {
        // Each iteration's time is summed by hand, so the total can be divided by a memcpy
        // baseline of the same number of iterations.
        const auto start = Clock::now();
        record->BINDATALEN = packet_layout::kMaxBinData;
        const std::int32_t length = MakeRawNetAutoDataPacket(*buffer, *record, 0, NetId{});
        std::span<std::uint8_t> packet(buffer->data(), static_cast<std::size_t>(length));
        PacketInfo info;
        DataPacketView view;
        const bool read =
            ReadPacketInfo(packet, {}, &info) == 0 && ReadNetAutoDataPacket(packet, &view) == 0;
        benchmark::DoNotOptimize(view.binData.data());
        nanoseconds += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        if (!read) state.SkipWithError("packet not read back");
        // The baseline copies the whole built packet, headers included, not only the 16384 data
        // bytes.
        packetBytes = static_cast<std::size_t>(length);
    }
    ReportRatio(state, nanoseconds, packetBytes);
}
BENCHMARK(BM_DataPacketBuildAndParse);

void BM_CipherOneMegabyte(benchmark::State& state) {
    // 1 << 20 is 1,048,576 bytes.
    constexpr std::size_t kBytes = 1 << 20;
    std::vector<std::uint8_t> data(kBytes, 0xA5);
    DesPacketCipher cipher;
    cipher.SetKey("tessik-crew-list-key-24!");
    cipher.BINDATA = data.data();
    // The cipher works on the whole 1 MB buffer that BINDATA points to, and each iteration encodes
    // the same span again.
    cipher.SIZE = static_cast<std::int32_t>(kBytes);
    double nanoseconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        cipher.Encode();
        benchmark::DoNotOptimize(data.data());
        nanoseconds += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
    ReportRatio(state, nanoseconds, kBytes);
}
// Reported in milliseconds, because a megabyte pass takes far longer than a packet build.
BENCHMARK(BM_CipherOneMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
