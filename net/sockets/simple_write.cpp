// Writing queued packets of a client or a server connection: in SIMPLEPACKETID order, never
// blocking, the rest of a short send sent at once, FD_WRITE awaited only after WSAEWOULDBLOCK;
// the write that finds nothing left for a closing socket starts close phase one.
// Callback-window thread or the owner's send, under the library lock.
#include <algorithm>

#include "net/core/core_state.h"
#include "net/core/net_error_str.h"
#include "net/core/net_log.h"
#include "net/sockets/simple_internal.h"
#include "net/ssl/ssl_wrapper.h"

namespace net::simple {
namespace {

SimpleOutData* FindOutData(std::int32_t simplePacketId) {
    for (SimpleOutData& data : SimpleSockets().qSimpleOutData) {
        if (data.SIMPLEPACKETID == simplePacketId) return &data;
    }
    return nullptr;
}

// The bytes of a packet; false (logged) when its shared block cannot be had.
bool PacketBytes(const SimpleOutData& data, std::string_view procedure, const char** bytes,
                 std::int32_t* length) {
    if (!data.SHAREDMEMORY) {
        *bytes = data.BINDATA.data();
        *length = data.BINDATALEN;
        return true;
    }
    const auto& blocks = SimpleSockets().sharedBlocks;
    if (blocks && blocks->Address(data.BINDATA, bytes, length)) return true;
    DLLLogLine(std::string(procedure) +
               " Writing from shared memory : Failed to get address strAdr = 0 strlen=0 name=" +
               data.BINDATA);
    return false;
}

// An SSL write's result as a send's: the count, or -1 with the SSL error number (10035 while
// the handshake runs) or the code of a failed handshake.
int SentThroughSSL(std::int32_t sent, std::int32_t sslError, int& error) {
    error = sent == -74 ? sslError : sent == 0 ? kWouldBlock : sent;
    return sent > 0 ? sent : -1;
}

// One send of `length` bytes: the count sent, or below 0 with its error. Under SSL a handshake
// still running sends nothing and waits like a full socket (WSAEWOULDBLOCK); a failed one gave
// the socket up (its code as the error).
int SendSome(SimpleClient& client, const char* bytes, std::int32_t length, int& error) {
    if (client.SSL != 1 || client.SSL_CALLED_SSL_SET_FD != 1) {
        return Received(oslayer::winsock::send(client.SOCKET, bytes, length, 0), error);
    }
    std::int32_t sslError = 0;
    return SentThroughSSL(SSL_Our_ClientWrite(client, bytes, length, sslError), sslError, error);
}

int SendSome(SimpleConnection& connection, const char* bytes, std::int32_t length, int& error) {
    const SimplePort* port = FindPortById(connection.SIMPLESERVERID);
    if (port == nullptr) {
        // Whether it runs under SSL is the port's to say: never guessed as plain text.
        GiveUpConnectionWithoutPort(connection, "SimpleServerWrite");
        error = -30;
        return -1;
    }
    if (port->SSL != 1 || connection.SSL_CALLED_SSL_SET_FD != 1) {
        return Received(oslayer::winsock::send(connection.SOCKET, bytes, length, 0), error);
    }
    std::int32_t sslError = 0;
    const std::int32_t sent = SSL_Our_ServerWrite(connection, bytes, length, sslError);
    if (sent == -64) ConnectionHandshakeFailed(connection, *port, sslError);
    return SentThroughSSL(sent, sslError, error);
}

struct WriteText {
    std::string_view procedure;
    std::string_view closing;  // the pending-close line
    bool countWrites;
};

constexpr WriteText kClientText{
    "SimpleClientWrite",
    "Going to close the socket now. It's set to the closing state, and should be closed when "
    "there is no more data to send",
    true};
constexpr WriteText kServerText{
    "SimpleServerWrite",
    "Going to close the socket now. It's set to the closing state, and can be closed because "
    "there is no more data to send",
    false};

template <typename Record, typename PhaseOne>
std::int32_t WriteQueued(Record& record, const WriteText& text, PhaseOne phaseOne) {
    // A finished record's number may already belong to another connection or a file.
    if (!record.SOCKETOPEN || record.PHASEONECLOSECALLED != 0) return -36;
    SimpleSocketsState& state = SimpleSockets();
    SimpleWriteCounters& counters = ThreadSimpleWriteCounters();
    std::int32_t sentThisPacket = 0;
    for (;;) {
        SimpleOutEntry* entry = FindPacketsForThisSocket(record.serial);
        if (entry == nullptr) {
            DLLLogAllDetail(text.procedure,
                            "Nothing to do for this Socket. records (qSimpleOutList) = " +
                                std::to_string(state.qSimpleOutList.size()));
            if (record.CLOSINGSTATE != 1) return 0;
            DLLLogAllDetail(text.procedure, text.closing);
            const std::int32_t result = phaseOne(record.SOCKET, record.SOCKID);
            if (result == 0) record.CLOSINGSTATE = 0;
            return result;
        }
        const std::int32_t packetId = entry->SIMPLEPACKETID;
        SimpleOutData* data = FindOutData(packetId);
        const char* bytes = nullptr;
        std::int32_t length = 0;
        if (data == nullptr) {
            DLLLog(kLogError, text.procedure,
                   "Bad Error. Could not find record in qSimpleOutData. SimplePacketID = " +
                       std::to_string(packetId));
        }
        // A packet that cannot be sent is dropped: kept, it would block its socket for ever.
        if (data == nullptr || !PacketBytes(*data, text.procedure, &bytes, &length)) {
            DeletePacket(packetId);
            continue;
        }
        const std::int32_t left = length - data->BYTESSENT;
        int error = 0;
        const int sent = left <= 0 ? 0 : SendSome(record, bytes + data->BYTESSENT, left, error);
        if (sent < 0) {
            if (error != kWouldBlock) {
                DLLLog(kLogError, text.procedure,
                       "Error Sending Asyc Packet (connection was okay though) on socket = " +
                           std::to_string(record.SOCKET) + " SockID = " +
                           std::to_string(record.SOCKID) + " Error = " + NetErrorLine(error));
                return error;
            }
            DLLLogAllDetail(text.procedure,
                            "10035 WSAEWOULDBLOCK. ie More data will be sent later. SockID = " +
                                std::to_string(record.SOCKID));
            if (text.countWrites) ++counters.wouldBlock;
            record.WAITINGFORFD_WRITE = 1;
            return sentThisPacket > 0 ? -10 : kWouldBlock;
        }
        if (sent > 0) {
            if (text.countWrites) ++counters.writes;
            Core().ALLBYTESSENT += sent;
            data->BYTESSENT += sent;
            sentThisPacket += sent;
            if (state.SimpleIdleChecks == 1 && record.INACTIVETIMEOUT != 0) {
                record.LASTACTIVE = SimpleNow();
            }
        }
        if (data->BYTESSENT < length) continue;  // the rest at once
        DLLLogAllDetail(text.procedure,
                        "Whole packet sent SimplePacketID = " + std::to_string(packetId) +
                            " Bytes sent total of "
                            "this packet = " +
                            std::to_string(data->BYTESSENT));
        DeletePacket(packetId);
        sentThisPacket = 0;
    }
}

}  // namespace

SimpleOutEntry* FindPacketsForThisSocket(std::uint64_t owner) {
    for (SimpleOutEntry& entry : SimpleSockets().qSimpleOutList) {
        if (entry.ALLSENT == 0 && entry.owner == owner) return &entry;
    }
    return nullptr;
}

// Packets go out in order, so the one deleted is nearly always at the front: each queue is
// searched only up to it.
void DeletePacket(std::int32_t simplePacketId) {
    SimpleSocketsState& state = SimpleSockets();
    const auto data =
        std::find_if(state.qSimpleOutData.begin(), state.qSimpleOutData.end(),
                     [&](const SimpleOutData& d) { return d.SIMPLEPACKETID == simplePacketId; });
    if (data != state.qSimpleOutData.end()) {
        if (data->SHAREDMEMORY && state.sharedBlocks) state.sharedBlocks->Release(data->BINDATA);
        state.qSimpleOutData.erase(data);
    }
    const auto entry =
        std::find_if(state.qSimpleOutList.begin(), state.qSimpleOutList.end(),
                     [&](const SimpleOutEntry& e) { return e.SIMPLEPACKETID == simplePacketId; });
    if (entry != state.qSimpleOutList.end()) state.qSimpleOutList.erase(entry);
}

std::int32_t SimpleClientWrite(SimpleClient& client) {
    if (client.GOTFD_CONNECT == 0 && client.SOCKETOPEN) return 0;  // FD_WRITE follows the connect
    return WriteQueued(client, kClientText, SimpleClientClosePhaseOne);
}

std::int32_t SimpleServerWrite(SimpleConnection& connection) {
    return WriteQueued(connection, kServerText, SimpleServerConnectionClosePhaseOne);
}

}  // namespace net::simple
