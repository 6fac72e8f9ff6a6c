// Binary records that cross the core's options (NetOptions 47 and 30): the recovery options and
// the network statistics, laid out as the callers' records are, little-endian LONGs, with their
// offsets checked here.
// Plain data; no locking of its own (the core state that holds them is guarded by the lock).
#pragma once

#include <cstddef>
#include <cstdint>

namespace net {

// The peer service's recovery options: timings in hundredths of a second unless stated, and
// two flags; replaced together by option 47.
struct RecoveryOptions {
    std::int32_t INACTIVESERVICESTIMERMIN = 100;
    std::int32_t INACTIVESERVICESTIMERMAX = 360000;
    std::int32_t INACTIVESERVICESTIMERINC = 35;  // percent
    std::int32_t MARKINACTIVEAFTERTHISLONG = 30000;
    std::int32_t DELETEPACKETAFTERTHISLONG = 360000;
    std::int32_t ACKNOWLEDGEAFTERXMSGS = 50;  // packets
    std::int32_t GENERALTIMER = 100;          // the callback window's tick
    std::int32_t SHORTTIMERINTERVAL = 1000;
    std::int32_t MEDIUMTIMERINTERVAL = 2000;
    std::int32_t LONGTIMERINTERVAL = 120000;
    std::int32_t RESENDAFTERINTERVAL = 4500;
    std::int32_t INACTIVECONNECTIONTIMEOUT = 4500;
    std::int32_t SIMPLECLOSINGSOCKETSINTERVAL = 30000;
    std::int32_t RESEND_CLOSECONNETIONBEFORERESEND = 1;
    std::int32_t RESEND_ONLYSENDIFHOSTACTIVE = 1;
};
static_assert(sizeof(RecoveryOptions) == 60);
static_assert(offsetof(RecoveryOptions, ACKNOWLEDGEAFTERXMSGS) == 20);
static_assert(offsetof(RecoveryOptions, GENERALTIMER) == 24);
static_assert(offsetof(RecoveryOptions, SIMPLECLOSINGSOCKETSINTERVAL) == 48);
static_assert(offsetof(RecoveryOptions, RESEND_ONLYSENDIFHOSTACTIVE) == 56);

// A queue's figures: its records and records x record size.
struct QueueFigures {
    std::int32_t SIZE = 0;
    std::int32_t BYTES = 0;
};

// The peer service's queues in the statistics' order, with their record sizes.
enum class PeerQueue {
    QAUTONETID,
    QAUTONOTIFY,
    QAUTOLOCALSERVICES,
    QAUTONETSERVICES,
    QAUTOINMSG,
    QAUTOORDERINFO,
    QAUTOLISTENINGSOCKETS,
    QAUTOSENDINGSOCKETS,
    QAUTOOUTGOINGPACKETSLIST,
    QAUTOOUTGOINGPACKETSDATA,
    QAUTORECEIVEDPACKETSLIST,
    QAUTORECEIVEDPACKETSBASE,
    QAUTOREMOTE,
    QAUTOLOCALIPS,
};
inline constexpr std::int32_t kPeerQueueRecordSizes[] = {104, 92, 96,    180, 16684, 108, 66952,
                                                         48,  36, 16748, 24,  20,    21,  4};
inline constexpr int kPeerQueueCount = 14;

// The simple sockets' queues in the statistics' order, with their record sizes.
enum class SimpleQueue {
    QSIMPLECLIENTSOCKETS,
    QSIMPLESERVERLISTENINGPORTS,
    QSIMPLESERVERCONNECTIONS,
    QSIMPLEOUTDATA,
    QSIMPLEOUTLIST,
    QSIMPLEINDATA,
};
inline constexpr std::int32_t kSimpleQueueRecordSizes[] = {1436, 8440, 108, 16400, 32, 16448};
inline constexpr int kSimpleQueueCount = 6;

// The peer service's packet counters (counted by the receiving, transport and acknowledgement
// code; AUTOOUTGOINGPACKETSNOTSENT is counted when the statistics are taken).
struct PacketCounters {
    std::int32_t AUTODATAPACKETSDUPLICATESRECEIVED = 0;
    std::int32_t AUTODATAPACKETSSENT = 0;
    std::int32_t AUTODATAPACKETSRECEIVED = 0;
    std::int32_t AUTODATAPACKETSACKED = 0;
    std::int32_t AUTORESENTOUTGOINGPACKETS = 0;
    std::int32_t AUTOOUTGOINGPACKETSNOTSENT = 0;
    std::int32_t AUTOACKPACKETSRECEIVED = 0;
    std::int32_t AUTOACKPACKETSSENT = 0;
};

struct NetworkStatistics {
    QueueFigures peerQueues[kPeerQueueCount];
    PacketCounters counters;
    QueueFigures simpleQueues[kSimpleQueueCount];
    std::int32_t ALLBYTESSENT = 0;
    std::int32_t ALLBYTESRECEIVED = 0;
    std::int32_t ALLVIRTUALSIZE = 0;
    char RESERVED[256];
};
static_assert(sizeof(NetworkStatistics) == 460);
static_assert(offsetof(NetworkStatistics, peerQueues) + 13 * sizeof(QueueFigures) == 104);
static_assert(offsetof(NetworkStatistics, counters) == 112);
static_assert(offsetof(NetworkStatistics, counters.AUTOACKPACKETSSENT) == 140);
static_assert(offsetof(NetworkStatistics, simpleQueues) == 144);
static_assert(offsetof(NetworkStatistics, ALLBYTESSENT) == 192);
static_assert(offsetof(NetworkStatistics, ALLVIRTUALSIZE) == 200);
static_assert(offsetof(NetworkStatistics, RESERVED) == 204);

}  // namespace net
