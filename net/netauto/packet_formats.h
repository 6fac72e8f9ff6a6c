// Writers and readers of the NetAuto wire packets: the data packet (type 10), the ICanDo-type
// packets (1, 2, 3) and the acknowledgement (20). Little-endian, a 24-byte packet information
// block first, texts addressed by first/last positions counted from 1 at the packet's first byte.
//
// Readers check every length and position before they look at a text, so no input makes them
// read outside the packet; they answer 0 or a negative library code and log the rejection under
// their own name. Views they hand back point into the caller's buffer and live as long as it.
// Not the receive dispatcher, the transport or the packet-id bookkeeping: the writers take the
// next packet id, the lowest unacknowledged id and the NetName through seams those fill.
// Called with the library lock held (the writers read the core state and the packet key).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/core/packet_layout.h"
#include "net/netauto/net_types.h"

namespace net {

// Filled by the transport; the defaults answer 0, 0 and the core's NetName.
struct PacketWriterSeams {
    std::function<std::int32_t()> nextPacketId;
    std::function<std::int32_t(const NetId& receiver)> lowestUnackPacketId;
    std::function<std::string()> netName;
};
[[nodiscard]] PacketWriterSeams& NetPacketWriterSeams();

// One entry of the local services table as the ICanDo writer reads it.
struct LocalServiceEntry {
    std::string SERVICENAME;
    std::int32_t THREAD = 0;
    std::int32_t EVENT = 0;
    std::int32_t OPTIONS = 0;
    std::int32_t ID = 0;
};

// Writes a data packet for `packet` into `out`; answers its length, or -22 when BINDATALEN is
// above 16384. BINDATALEN -1 is first replaced (in the record) by BINDATA's length without
// trailing blanks. `encrypt` exactly 1 enciphers a data text of 8 bytes or more.
[[nodiscard]] std::int32_t MakeRawNetAutoDataPacket(
    std::span<std::uint8_t, packet_layout::kMaxDataPacketSize> out, NetPacketType& packet,
    std::int32_t encrypt, const NetId& receiver);

// Writes an ICanDo-type packet (type 1, 2 or 3) announcing the public services; answers its
// length.
[[nodiscard]] std::int32_t MakeRawNetAutoICanDoPacket(
    std::span<std::uint8_t, packet_layout::kMaxICanDoDatagramSize> out, std::int32_t packetType,
    std::span<const LocalServiceEntry> services);

inline constexpr std::uint8_t kAckReceivedBase = 1;
inline constexpr std::uint8_t kAckReceivedRange = 2;
inline constexpr std::uint8_t kAckRequestRange = 3;

struct AckEntry {
    std::uint8_t ACKTYPE = 0;
    std::int32_t STARTPACKETID = 0;
    std::int32_t ENDPACKETID = 0;
    bool operator==(const AckEntry&) const = default;
};

// Writes an acknowledgement with 1 to 1000 entries; answers its length, or -22 for another count.
[[nodiscard]] std::int32_t MakeRawNetAutoAckPacket(
    std::span<std::uint8_t, packet_layout::kMaxAckPacketSize> out,
    std::span<const AckEntry> entries, std::int32_t lowestUnackPacketId);

// Where a received packet came from, for the log lines.
struct PacketSource {
    std::string ip;
    std::int64_t socket = 0;
};

struct PacketInfo {
    std::int32_t COMPATABLEVERSION = 0;
    std::int32_t PACKETTYPE = 0;
    std::int32_t PACKETLENGTH = 0;
    std::int32_t PACKETOPTIONS = 0;
};

// The packet information at the start of `packet` (at least kPacketInfoLen bytes), unchecked.
[[nodiscard]] PacketInfo GetPacketInfo(std::span<const std::uint8_t> packet);
// Checks the packet information common to every packet (size, version, length limits, type) and
// deciphers everything after it in place when its option bit 1 is set.
[[nodiscard]] std::int32_t ReadPacketInfo(std::span<std::uint8_t> packet,
                                          const PacketSource& source, PacketInfo* info);

struct DataPacketView {
    PacketInfo info;
    NetId FROMNETID;
    std::string_view toNetName, serviceName, binData, fromNetName;
    std::int32_t COMMAND = 0, TOTHREAD = 0, FROMTHREAD = 0, PACKETNUMBER = 0, SETNUMBER = 0;
    std::int32_t PACKETID = 0, SENTDATE = 0, SENTTIME = 0, OPTIONS = 0, LOWESTUNACKPACKETID = 0;
    std::int32_t binDataFirst = 0;  // position of the data text, 0 when absent
};

struct ICanDoPacketView {
    PacketInfo info;
    NetId FROMNETID;
    std::string_view serviceList, netName, description;
};

struct AckPacketView {
    PacketInfo info;
    NetId FROMNETID;
    std::int32_t LOWESTUNACKPACKETID = 0;
    std::vector<AckEntry> entries;  // entries of unknown type are left out
};

// The FROMNETID of a data or acknowledgement packet (deciphered), or none when it is too short to
// hold one.
[[nodiscard]] std::optional<NetId> PacketSender(std::span<const std::uint8_t> packet);

// Typed readers: run on a packet whose information ReadPacketInfo accepted.
[[nodiscard]] std::int32_t ReadNetAutoDataPacket(std::span<const std::uint8_t> packet,
                                                 DataPacketView* out);
[[nodiscard]] std::int32_t ReadNetAutoICanDoPacket(std::span<const std::uint8_t> packet,
                                                   ICanDoPacketView* out);
[[nodiscard]] std::int32_t ReadNetAutoAckPacket(std::span<const std::uint8_t> packet,
                                                AckPacketView* out);

// Deciphers, in place, the data text of a data packet read with option bit 4 set; answers 0, or
// 1 when there was nothing to decipher.
std::int32_t DecipherDataText(std::span<std::uint8_t> packet, const DataPacketView& view);

}  // namespace net
