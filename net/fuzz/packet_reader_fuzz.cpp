// libFuzzer target over the NetAuto packet readers: raw bytes, and well-formed packets from the
// writers with fuzzed bytes laid over them, go through the common checks and every typed reader,
// and then through the receiving path (n_acceptNewMsg) into a core with a populated directory
// and services, which every input starts from again.
// A finding is a crash, a sanitizer report or a view that leaves the packet; rejections are fine.
// Built only with clang (TESSIK_FUZZ=ON); run by net/fuzz/run_packet_fuzz.sh.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "net/cipher/des_packet_cipher.h"
#include "net/core/core_state.h"
#include "net/core/net_critical_section.h"
#include "net/core/net_log.h"
#include "net/netauto/acknowledgements.h"
#include "net/netauto/netauto_tables.h"
#include "net/netauto/packet_formats.h"
#include "net/netauto/receive.h"
#include "oslayer/debug_output.h"
#include "oslayer/winsock.h"

namespace {

using namespace net;
using namespace net::packet_layout;

bool Inside(std::string_view view, const std::vector<std::uint8_t>& packet) {
    if (view.empty()) return true;
    const auto* begin = reinterpret_cast<const char*>(packet.data());
    return view.data() >= begin && view.data() + view.size() <= begin + packet.size();
}

void Check(bool ok) {
    if (!ok) std::abort();
}

void ReadAll(std::vector<std::uint8_t> packet) {
    PacketInfo info;
    const PacketSource source{"127.0.0.1", 3};
    if (ReadPacketInfo(packet, source, &info) != 0) return;
    DataPacketView data;
    if (ReadNetAutoDataPacket(packet, &data) == 0) {
        for (const std::string_view text :
             {data.toNetName, data.serviceName, data.binData, data.fromNetName}) {
            Check(Inside(text, packet));
        }
        DecipherDataText(packet, data);
    }
    ICanDoPacketView iCanDo;
    if (ReadNetAutoICanDoPacket(packet, &iCanDo) == 0) {
        for (const std::string_view text :
             {iCanDo.serviceList, iCanDo.netName, iCanDo.description}) {
            Check(Inside(text, packet));
        }
    }
    AckPacketView ack;
    if (ReadNetAutoAckPacket(packet, &ack) == 0) {
        Check(ack.entries.size() <= static_cast<std::size_t>(kMaxAcksInPacket));
    }
}

NetAutoTables PopulatedTables() {
    NetAutoTables tables;
    const std::uint32_t ip = oslayer::inet_addr("127.0.0.2");
    for (std::int32_t run = 1; run <= 3; ++run) {
        const NetId peer{run, run, run, 2376, 2326};
        tables.qAutoNetID.push_back({peer, ip, "PEER" + std::to_string(run), 0});
        tables.qAutoNetServices.push_back({peer, "Hold", "Service", run == 2 ? 0 : 1});
    }
    tables.qAutoLocalServices = {{std::string(79, 'S'), 1, 2053, 0, 0}, {"Service", 1, 2058, 0, 0}};
    return tables;
}

// Through the receiving path, from the same populated core every time, as the datagram handler
// or a stream connection's reader hands it on.
void AcceptAsReceived(std::vector<std::uint8_t> packet, bool onStream) {
    static const NetAutoTables baseline = PopulatedTables();
    NetLockGuard lock;
    NetAuto() = baseline;
    ClearReceivedTables();
    const auto length = static_cast<std::int32_t>(packet.size());
    packet.resize(std::max<std::size_t>(packet.size(), kMaxDataPacketSize) + 1);
    n_acceptNewMsg(packet, length, oslayer::inet_addr("127.0.0.2"), onStream ? "5" : "DataGram");
}

// A valid packet of the kind chosen by `kind`, with text lengths from the input.
std::vector<std::uint8_t> WellFormed(int kind, const std::uint8_t* data, std::size_t size) {
    const std::size_t textSize = size > 0 ? data[0] : 0;
    if (kind == 1) {
        auto record = std::make_unique<NetPacketType>();
        std::memset(record->TONETNAME, 'T', sizeof record->TONETNAME);
        std::memset(record->SERVICENAME, 'S', sizeof record->SERVICENAME);
        std::memset(record->FROMNETNAME, ' ', sizeof record->FROMNETNAME);
        std::memset(record->BINDATA, 'B', sizeof record->BINDATA);
        record->BINDATALEN = static_cast<std::int32_t>(textSize * 64);
        static std::array<std::uint8_t, kMaxDataPacketSize> buffer;
        const std::int32_t length =
            MakeRawNetAutoDataPacket(buffer, *record, size > 1 ? data[1] & 1 : 0, NetId{});
        return {buffer.begin(), buffer.begin() + std::max(length, 0)};
    }
    if (kind == 2) {
        std::vector<LocalServiceEntry> services(textSize % 20,
                                                LocalServiceEntry{"Service", 1, 0, 0, 0});
        static std::array<std::uint8_t, kMaxICanDoDatagramSize> buffer;
        const std::int32_t length = MakeRawNetAutoICanDoPacket(buffer, 1 + textSize % 3, services);
        return {buffer.begin(), buffer.begin() + length};
    }
    std::vector<AckEntry> entries(1 + textSize, AckEntry{1, 2, 3});
    static std::array<std::uint8_t, kMaxAckPacketSize> buffer;
    const std::int32_t length = MakeRawNetAutoAckPacket(buffer, entries, 0);
    return {buffer.begin(), buffer.begin() + std::max(length, 0)};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static oslayer::ScopedDebugSink discard([](std::string_view) {});
    Core().PacketKey = "tessik-crew-list-key-24!";
    Core().NetName = "FUZZ";
    Core().MachineDescription = "fuzzing";
    // Answers go out on a datagram socket shut for sending: every send fails at once, so nothing
    // leaves the process.
    Core().DGSocket = oslayer::winsock::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in nowhere{};
    nowhere.sin_family = AF_INET;
    nowhere.sin_port = htons(9);
    nowhere.sin_addr.s_addr = oslayer::inet_addr("127.0.0.1");
    ::connect(Core().DGSocket, reinterpret_cast<const sockaddr*>(&nowhere), sizeof nowhere);
    ::shutdown(Core().DGSocket, SHUT_WR);
    NetLogging().DLLLoggingOn = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int kind = data[0] % 4;
    const bool onStream = (data[0] & 4) != 0;
    ++data;
    --size;
    if (kind == 0) {
        ReadAll(std::vector<std::uint8_t>(data, data + size));
        AcceptAsReceived(std::vector<std::uint8_t>(data, data + size), onStream);
        return 0;
    }
    std::vector<std::uint8_t> packet = WellFormed(kind, data, size);
    // The rest of the input is laid over the packet (XOR) from an offset it chooses.
    if (size >= 3 && !packet.empty()) {
        const std::size_t offset = (data[1] | data[2] << 8) % packet.size();
        for (std::size_t i = 3; i < size && offset + i - 3 < packet.size(); ++i) {
            packet[offset + i - 3] ^= data[i];
        }
    }
    ReadAll(packet);
    AcceptAsReceived(std::move(packet), onStream);
    return 0;
}
