// The simple sockets' state and the helpers their steps share.
#include <arpa/inet.h>

#include "net/core/net_error_str.h"
#include "net/core/net_log.h"
#include "net/sockets/simple_internal.h"
#include "net/sockets/simple_ssl.h"
#include "runtime/clock.h"
#include "runtime/events.h"

namespace net {

// One state for the whole process, built on the first call and shared by every step that takes the
// library lock.
SimpleSocketsState& SimpleSockets() {
    static SimpleSocketsState state;
    return state;
}

SimpleSSLOperations& SimpleSSL() {
    static SimpleSSLOperations operations;
    return operations;
}

// thread_local: each thread keeps its own counters, so updating them needs no lock.
SimpleWriteCounters& ThreadSimpleWriteCounters() {
    thread_local SimpleWriteCounters counters;
    return counters;
}

Instant SimpleNow() {
    // Widened to Instant before the multiply, so the day count times hundredths per day does not
    // overflow the narrower type; times taken on later days compare as later.
    return static_cast<Instant>(runtime::TODAY()) * runtime::kHundredthsPerDay + runtime::CLOCK() -
           1;
}

namespace simple {

std::string Dotted(std::uint32_t address) {
    return oslayer::inet_ntoa(address);
}

bool LoggingOn() {
    return NetLogging().DLLLoggingOn != 0;
}

std::string Names(oslayer::SOCKET socket, std::int32_t sockId) {
    return " Socket = " + std::to_string(socket) + " SockID = " + std::to_string(sockId);
}

void CheckForError(std::string_view procedure, std::uint32_t message, int event, int error,
                   oslayer::SOCKET socket, std::int32_t sockId) {
    // An error of 0 is an ordinary notification, so nothing is built or logged.
    if (error == 0 || !LoggingOn()) return;
    DLLLog(kLogError, procedure,
           "Received an error = " + NetErrorLine(error) +
               " WSAGetSelecEvent = " + std::to_string(event) +
               " Message = " + std::to_string(message) + Names(socket, sockId));
}

std::optional<std::uint32_t> NextMessageNumber(std::uint32_t& current, std::uint32_t first,
                                               std::uint32_t last,
                                               const std::function<bool(std::uint32_t)>& used) {
    // At most last - first + 1 tries, so each number in the range is offered once; `current` keeps
    // the last number tried even when none is free.
    for (std::uint32_t tries = 0; tries <= last - first; ++tries) {
        // A current at or past `last`, or below `first`, wraps to `first`: with first 10, last 12
        // and current 12 the tries are 10, 11, 12.
        current = current >= last || current < first ? first : current + 1;
        if (!used(current)) return current;
    }
    return std::nullopt;
}

void QueueInRecord(SimpleInData record, std::int32_t thread, std::int32_t event) {
    SimpleSocketsState& state = SimpleSockets();
    // Pre-increment, so the first record queued is numbered 1.
    record.DEBUGPACKETNUMBER_ = ++state.SimplePacketCounter;
    // Taken from the data itself, so the length always matches what is queued.
    record.BINDATALEN = static_cast<std::int32_t>(record.BINDATA.size());
    state.qSimpleInData.push_back(std::move(record));
    // Posted after the push, so the woken thread finds the record already in the queue.
    runtime::PostEvent(event, 0, thread);
}

void QueueDataRecord(SimpleInData record, std::int32_t thread, std::int32_t event,
                     std::string_view procedure) {
    QueueInRecord(std::move(record), thread, event);
    if (!DLLLogAllOn()) return;  // one line per read: not built for nothing
    DLLLogAllDetail(procedure, "Posted Notification to Thread = " + std::to_string(thread) +
                                   " Event = " + std::to_string(event));
}

std::uint64_t NextRecordSerial() {
    return ++SimpleSockets().LastRecordSerial;
}

std::int32_t UnreadDataRecords(std::uint64_t owner) {
    const auto& records = SimpleSockets().qSimpleInData;
    return static_cast<std::int32_t>(
        std::count_if(records.begin(), records.end(), [&](const SimpleInData& record) {
            // Only data records count, so open and close notifications do not add to an owner's
            // unread limit.
            return record.PACKETTYPE == SimplePacketData && record.owner == owner;
        }));
}

std::optional<sockaddr_in> LocalAddress(oslayer::SOCKET socket, std::string_view procedure) {
    // Zeroed, so the fields getsockname leaves unset read as 0.
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (oslayer::winsock::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) ==
        oslayer::SOCKET_ERROR) {
        DLLLog(kLogError, procedure,
               "Error. Getsockname failed. Could not find out the local IP on this socket");
        return std::nullopt;
    }
    if (DLLLogAllOn()) {
        DLLLogAllDetail(procedure, "This socket is connected using Local IP = " +
                                       Dotted(address.sin_addr.s_addr) + ":" +
                                       std::to_string(ntohs(address.sin_port)));
    }
    return address;
}

sockaddr_in InetAddress(std::uint32_t address, std::uint16_t port) {
    // Zeroed first so that sin_zero is clear; the address is stored as given, and only the port is
    // converted to network order.
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = address;
    result.sin_port = htons(port);
    return result;
}

int Received(int result, int& error) {
    // Only a negative result reads the WinSock error; 0 (the peer closed) and byte counts give
    // error 0.
    error = result < 0 ? oslayer::WSAGetLastError() : 0;
    return result;
}

int ReceivedThroughSSL(std::int32_t got, std::int32_t sslError, int& error) {
    // The error is set even when bytes came. Tracing the cases: got 5 answers 5; got 0 answers -1
    // with 10035; got -1 with sslError 0 answers 0; got -1 with sslError 5 answers -1 with 5.
    error = got == 0 ? kWouldBlock : sslError;
    if (got > 0) return got;
    return error == 0 ? 0 : -1;
}

bool SSLReadFailed(const SimpleClosingFields& record, int got, int error) {
    // Only a record whose socket was handed to SSL counts, and a would-block is not treated as a
    // failure because the read can be retried later.
    return record.SSL_CALLED_SSL_SET_FD == 1 && got < 0 && error != kWouldBlock;
}

}  // namespace simple
}  // namespace net
