// Sizes and limits of the NetAuto wire packets and of the records that cross the core's entry
// points. Constants only; the layouts themselves are written and read in
// net/netauto/packet_formats.h.
#pragma once

#include <cstdint>

namespace net::packet_layout {

inline constexpr std::int32_t kVersion = 12;

inline constexpr std::int32_t kTypeICanDo = 1;
inline constexpr std::int32_t kTypeICanDoBack = 2;
inline constexpr std::int32_t kTypeICanDoNRN = 3;  // no reply needed
inline constexpr std::int32_t kTypeData = 10;
inline constexpr std::int32_t kTypeAck = 20;

inline constexpr std::int32_t kOptionWholePacketEnciphered = 1;
inline constexpr std::int32_t kOptionDataEnciphered = 4;

inline constexpr int kPacketInfoLen = 24;
inline constexpr int kNetIdLen = 16;
inline constexpr int kDataHeaderLen = 108;
inline constexpr int kICanDoHeaderLen = 68;
inline constexpr int kAckHeaderLen = 60;
inline constexpr int kAckDataLen = 9;

inline constexpr int kMaxBinData = 16384;
inline constexpr int kMaxNameLen = 80;
inline constexpr int kMaxServiceListLen = 1024;
inline constexpr int kMaxDataPacketSize = 16732;
inline constexpr int kMaxICanDoPacketSize = 1250;
inline constexpr int kMaxICanDoDatagramSize = 1252;
inline constexpr int kMaxAcksInPacket = 1000;
inline constexpr int kMaxAckPacketSize = kAckHeaderLen + kAckDataLen * kMaxAcksInPacket;

inline constexpr int kSizeOfPacketType = 17001;
inline constexpr int kSizeOfServiceType = 348;
inline constexpr int kSizeOfPublicServicesQType = 596;
inline constexpr int kSizeOfRemoteType = 148;

static_assert(kMaxAckPacketSize == 9060);

}  // namespace net::packet_layout
