// Writing queued packets of a client or a server connection: in SIMPLEPACKETID order, never
// blocking, the rest of a short send sent at once, FD_WRITE awaited only after WSAEWOULDBLOCK;
// the write that finds nothing left for a closing socket starts close phase one.
// Callback-window thread or the owner's send, under the library lock.
#include <cstdint>
#include <string>
#include <utility>

#include "net/core/core_state.h"
#include "net/core/net_error_str.h"
#include "net/core/net_log.h"
#include "net/sockets/discarded_packets.h"
#include "net/sockets/simple_internal.h"
#include "net/sockets/simple_ssl.h"
#include "runtime/events.h"

namespace net::simple {
namespace {

// The bytes of a packet; false (logged) when its shared block cannot be had.
bool PacketBytes(const SimpleOutPacket& data, std::string_view procedure, const char** bytes,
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
    const std::int32_t sent = SimpleSSL().SSL_Our_ClientWrite(client, bytes, length, sslError);
    client.sslWritePending = sent == -74 && sslError == kWouldBlock;
    return SentThroughSSL(sent, sslError, error);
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
    const std::int32_t sent = SimpleSSL().SSL_Our_ServerWrite(connection, bytes, length, sslError);
    connection.sslWritePending = sent == -74 && sslError == kWouldBlock;
    if (sent == -64) ConnectionHandshakeFailed(connection, *port, sslError);
    return SentThroughSSL(sent, sslError, error);
}

struct WriteText {
    std::string_view procedure;
    std::string_view nothingLeft;  // no packet left, before the record count
    std::string_view closing;      // the pending-close line
    std::string_view sendError;    // a send failed, before the socket
    std::string_view sentNow;      // a whole packet sent: this call's bytes,
    std::string_view sentTotal;    // and the packet's
    bool client;                   // counts its writes in the thread's counters
};

constexpr WriteText kClientText{
    "SimpleClientWrite",
    "Nothing to do for this Socket. records (qSimpleOutList) = ",
    "Going to close the socket now. It's set to the closing state, and should be closed when "
    "there is no more data to send",
    "Error Sending Asyc Packet (connection was okay though) on socket = ",
    " Bytes sent now = ",
    " Bytes sent total of this packet = ",
    true};
constexpr WriteText kServerText{
    "SimpleServerWrite",
    "No more packets to send on this Socket in sending loop. records (qSimpleOutList) = ",
    "Going to close the socket now. It's set to the closing state, and can be closed because "
    "there is no more data to send",
    "Error sending asyc packet (connection was okay though) on Socket = ",
    " Sent now = ",
    " Sent total (packet size) = ",
    false};

// A server connection logs each send (a client does not).
void LogSendStart(const SimpleClient&, const SimpleOutPacket&) {}
void LogSendEnd(const SimpleClient&, const SimpleOutPacket&, const char*, int) {}

bool UnderSSL(const SimpleConnection& connection) {
    const SimplePort* port = FindPortById(connection.SIMPLESERVERID);
    return port != nullptr && port->SSL == 1 && connection.SSL_CALLED_SSL_SET_FD == 1;
}

void LogSendStart(const SimpleConnection& connection, const SimpleOutPacket& data) {
    if (!LoggingOn()) return;
    const SimplePort* port = FindPortById(connection.SIMPLESERVERID);
    DLLLog(kLogInfo, kServerText.procedure,
           "Sending packet on SimpleServerID = " + std::to_string(connection.SIMPLESERVERID) +
               Names(connection.SOCKET, connection.SOCKID) +
               " SSL = " + std::to_string(port ? port->SSL : 0) +
               " SSL_Called_SSL_set_fd = " + std::to_string(connection.SSL_CALLED_SSL_SET_FD) +
               " BinDataLen = " + std::to_string(data.BINDATALEN));
}

void LogSendEnd(const SimpleConnection& connection, const SimpleOutPacket& data, const char* bytes,
                int sent) {
    if (!LoggingOn()) return;
    if (UnderSSL(connection)) {
        DLLLog(kLogInfo, kServerText.procedure, "Sent via SSL");
        return;
    }
    const std::string length = std::to_string(data.BINDATALEN);
    DLLLog(kLogInfo, kServerText.procedure,
           data.SHAREDMEMORY
               ? "Writing from shared memory : strAdr = " +
                     std::to_string(reinterpret_cast<std::uintptr_t>(bytes)) + " strlen=" + length +
                     " qSimpleOutData.BinDataLen=" + length + " loc:ret=" + std::to_string(sent)
               : "Writing from packet. qSimpleOutData.BinDataLen=" + length +
                     " loc:ret = " + std::to_string(sent));
    DLLLog(kLogInfo, kServerText.procedure, "Sent via non-SSL");
}

// What one write did, for its closing line.
struct WriteTally {
    std::int32_t writes = 0;     // sends that sent something
    std::int32_t sentBytes = 0;  // bytes this call sent
    bool ended = false;          // the connection ended: its record may be gone
};

// Once half of what the owner queued is sent after a send was refused, the owner's event says
// that there is room again (no record comes with it).
template <typename Record>
void TellOwnerOfRoom(Record& record) {
    SimpleOutQueue& queue = record.out;
    if (!queue.refused || queue.bytes > kMaxQueuedBytes / 2) return;
    queue.refused = false;
    runtime::PostEvent(record.NOTIFYEVENT, 0, record.NOTIFYTHREAD);
}

// Bytes one write sends at most: it holds the library lock, so a large queue goes out in slices,
// each at its own FD_WRITE, and other owners and connections get the lock between them.
constexpr std::int32_t kWriteSlice = 256 * 1024;

template <typename Record, typename PhaseOne>
std::int32_t WriteLoop(Record& record, const WriteText& text, PhaseOne phaseOne,
                       WriteTally& tally) {
    SimpleWriteCounters& counters = ThreadSimpleWriteCounters();
    SimpleOutQueue& queue = record.out;
    std::int32_t sentThisPacket = 0;
    for (;;) {
        if (queue.packets.empty()) {
            DLLLogAllDetail(text.procedure, std::string(text.nothingLeft) + "0");
            // The peer ended its SSL sending while a record was half out: that record is
            // finished now, and the connection ends.
            if (record.peerSentCloseNotify) {
                tally.ended = true;
                FinishAfterCloseNotify(record);
                return 0;
            }
            if (record.CLOSINGSTATE != 1) return 0;
            DLLLogAllDetail(text.procedure, text.closing);
            const std::int32_t result = phaseOne(record.SOCKET, record.SOCKID);
            if (result == 0) record.CLOSINGSTATE = 0;
            return result;
        }
        if (tally.sentBytes >= kWriteSlice) {
            oslayer::ReportWritableAgain(record.SOCKET);
            record.WAITINGFORFD_WRITE = 1;
            return kWouldBlock;
        }
        SimpleOutPacket& data = queue.packets.front();
        const std::int32_t packetId = data.SIMPLEPACKETID;
        const char* bytes = nullptr;
        std::int32_t length = 0;
        // A packet that cannot be sent is dropped: kept, it would block its socket for ever.
        if (!PacketBytes(data, text.procedure, &bytes, &length)) {
            DeleteFirstPacket(queue);
            continue;
        }
        const std::int32_t left = length - data.BYTESSENT;
        int error = 0;
        LogSendStart(record, data);
        const int sent = left <= 0 ? 0 : SendSome(record, bytes + data.BYTESSENT, left, error);
        if (sent < 0) {
            if (error != kWouldBlock) {
                DLLLog(kLogError, text.procedure,
                       std::string(text.sendError) + std::to_string(record.SOCKET) + " SockID = " +
                           std::to_string(record.SOCKID) + " Error = " + NetErrorLine(error));
                return error;
            }
            DLLLogAllDetail(text.procedure,
                            (tally.sentBytes == 0
                                 ? "WinSock reported 10035 WSAEWOULDBLOCK. ie We can't send the "
                                   "first packet for now. We'll send more later. SockID = "
                                 : "10035 WSAEWOULDBLOCK. ie More data will be sent later. "
                                   "SockID = ") +
                                std::to_string(record.SOCKID));
            if (text.client) ++counters.wouldBlock;
            record.WAITINGFORFD_WRITE = 1;
            return kWouldBlock;  // also when part of a packet went out: FD_WRITE sends the rest
        }
        LogSendEnd(record, data, bytes, sent);
        if (sent > 0) {
            if (text.client) ++counters.writes;
            ++tally.writes;
            tally.sentBytes += sent;
            Core().ALLBYTESSENT += static_cast<std::uint64_t>(sent);
            data.BYTESSENT += sent;
            sentThisPacket += sent;
            if (SimpleSockets().SimpleIdleChecks == 1 && record.INACTIVETIMEOUT != 0) {
                record.LASTACTIVE = SimpleNow();
            }
            if (record.CLOSINGSTATE == 1) record.closeWaitSince = SimpleNow();
        }
        if (data.BYTESSENT < length) {
            DLLLogAllDetail(
                text.procedure,
                "Not all data sent now (more will be sent later). SimplePacketID = " +
                    std::to_string(packetId) + " Wanted to send bytes = " + std::to_string(left) +
                    " Actually sent (ret) = " + std::to_string(sent) +
                    " Sent so far (qSimpleOutData) = " + std::to_string(data.BYTESSENT));
            continue;  // the rest at once
        }
        DLLLogAllDetail(text.procedure,
                        "Whole packet sent SimplePacketID = " + std::to_string(packetId) +
                            std::string(text.sentNow) + std::to_string(sentThisPacket) +
                            std::string(text.sentTotal) + std::to_string(data.BYTESSENT));
        DeleteFirstPacket(queue);
        TellOwnerOfRoom(record);
        sentThisPacket = 0;
    }
}

template <typename Record, typename PhaseOne>
std::int32_t WriteQueued(Record& record, const WriteText& text, PhaseOne phaseOne) {
    // Phase one ran but close_notify found no room: it goes now, then the half-close.
    if (record.halfClosePending && record.SOCKETOPEN) {
        const std::int32_t result = HalfClose(record, record.SOCKET, true, text.procedure,
                                              "Error call to shutdown failed. Error = ");
        return record.halfClosePending ? kWouldBlock : result;
    }
    // A finished record's number may already belong to another connection or a file. A
    // connection whose peer ended its SSL sending first finishes the record that is half out.
    if (!record.SOCKETOPEN || (record.PHASEONECLOSECALLED != 0 && !record.peerSentCloseNotify)) {
        return -36;
    }
    WriteTally tally;
    const std::int32_t result = WriteLoop(record, text, phaseOne, tally);
    if (DLLLogAllOn()) {
        const std::string records = tally.ended ? "0" : std::to_string(record.out.packets.size());
        DLLLogAllDetail(text.procedure, text.client
                                            ? "Number of writes = " + std::to_string(tally.writes) +
                                                  "  records (qSimpleOutList) = " + records
                                            : "Sent " + std::to_string(tally.writes) +
                                                  " times records (qSimpleOutList) = " + records);
    }
    return result;
}

}  // namespace

namespace {

void ReleaseSharedBlock(const SimpleOutPacket& packet) {
    const auto& blocks = SimpleSockets().sharedBlocks;
    if (packet.SHAREDMEMORY && blocks) blocks->Release(packet.BINDATA);
}

}  // namespace

void DeleteFirstPacket(SimpleOutQueue& queue) {
    SimpleOutPacket& packet = queue.packets.front();
    ReleaseSharedBlock(packet);
    queue.bytes -= packet.BINDATALEN;
    queue.packets.pop_front();
}

std::size_t ClearOutQueue(SimpleOutQueue& queue) {
    const std::size_t packets = queue.packets.size();
    for (const SimpleOutPacket& packet : queue.packets) ReleaseSharedBlock(packet);
    if (packets != 0) Discard(std::exchange(queue.packets, {}));
    queue.bytes = 0;
    queue.refused = false;
    return packets;
}

std::int32_t SimpleClientWrite(SimpleClient& client) {
    if (client.GOTFD_CONNECT == 0 && client.SOCKETOPEN) return 0;  // FD_WRITE follows the connect
    return WriteQueued(client, kClientText, SimpleClientClosePhaseOne);
}

std::int32_t SimpleServerWrite(SimpleConnection& connection) {
    return WriteQueued(connection, kServerText, SimpleServerConnectionClosePhaseOne);
}

}  // namespace net::simple
