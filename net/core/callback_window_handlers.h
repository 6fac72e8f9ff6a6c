// CallbackWindowHandlers: the one table through which the peer service, the simple sockets and
// the dial-up monitor join the callback window's procedure, its timer and CloseAll.
//
// The order in which entries run and the message ranges they own are fixed by the callback
// window (callback_window.cpp, callback_timer.cpp, close_all.cpp); a part of the library fills
// its entries once, before the window is loaded, and an empty entry does nothing.
// Entries are called on the callback-window thread (or by CloseAll's other callers) with the
// library lock held; the table itself is read under that lock.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <span>

#include "net/core/core_records.h"
#include "oslayer/message_window.h"
#include "oslayer/winsock.h"

namespace net {

// Message numbers of the callback window, assigned in blocks of 1000 per socket kind.
namespace callback_message {
inline constexpr std::uint32_t kPeerListening = 3105;  // the peer service's TCP listening socket
inline constexpr std::uint32_t kPeerDatagram = 3106;   // its UDP socket
inline constexpr std::uint32_t kAsyncHostLookup = 3109;
inline constexpr std::uint32_t kPeerAcceptedFirst = 4096, kPeerAcceptedLast = 5095;
inline constexpr std::uint32_t kPeerSendingFirst = 5096, kPeerSendingLast = 6095;
inline constexpr std::uint32_t kSimpleClientFirst = 6180, kSimpleClientLast = 7179;
inline constexpr std::uint32_t kSimplePortFirst = 8180, kSimplePortLast = 9179;
inline constexpr std::uint32_t kSimpleConnectionFirst = 10180, kSimpleConnectionLast = 11179;
}  // namespace callback_message

// The size of the datagram buffer: an ICanDo datagram is at most this long.
inline constexpr std::int32_t kDatagramBufferSize = 1252;

struct SimpleOutQueueCount {
    std::int32_t count = 0;  // unsent entries of qSimpleOutList for the socket and id
    std::int32_t bytes = 0;  // the sum of their data lengths
};

struct CallbackWindowHandlers {
    using MessageHandler = std::function<void(std::uint32_t message, oslayer::LPARAM lParam)>;
    using Step = std::function<void()>;

    // --- The window procedure, by message number.
    MessageHandler peerAccept;  // 3105 FD_ACCEPT: SSNetAuto_AsyncAccept
    // 3106 FD_READ: n_acceptNewMsg with the kind "DataGram": the receive buffer with its
    // declared size (the datagram at its start, a zero byte after it), the length, the sender
    std::function<void(std::span<std::uint8_t> buffer, std::int32_t length,
                       const sockaddr_in& from)>
        acceptDatagram;
    std::function<void(oslayer::WPARAM, oslayer::LPARAM)> asyncHostLookup;  // 3109 SimpleAsyncDNS
    MessageHandler peerStreamRead;       // 4096-5095 SSNetAuto_AsyncRead
    MessageHandler peerStreamWrite;      // 5096-6095 SSNetAuto_AsyncWrite
    MessageHandler simpleClient;         // 6180-7179 SimpleClient_Async
    MessageHandler simpleServerUdpRead;  // 8180-9179 FD_READ: SimpleServer_UDP_Read
    MessageHandler simpleServerAccept;   // 8180-9179 other events: SimpleServer_Accept
    std::function<std::int32_t(std::uint32_t message, oslayer::LPARAM lParam)>
        simpleServerConnection;  // 10180-11179 SimpleServer_Async

    // --- The timer routine's steps, in its order.
    Step dialUpTimerStep;               // DialUpTimerStep
    Step checkSimpleAsyncOpens;         // Timer_CheckSimpleAsyncOpens
    Step checkSimpleIdleConnections;    // Timer_CheckForSimpleIdleConnections
    Step sendICanDoToInactiveServices;  // SendICanDoToInactiveNetAutoServices
    Step directoryStep;                 // DirectoryTimerStep: claims, own address changes
    Step closeInactiveConnections;      // CloseInActiveNetAutoConnections
    Step sendAcknowledges;              // SendNetAutoAcknowledges
    Step checkForResends;               // CheckForNetAutoResends
    Step checkToCloseSimpleSockets;     // CheckToCloseDadAzizizSockets
    Step resendCanDoPackets;            // ReSendCanDoPackets

    // --- NetAutoSendBroadCast(packet type, options): the close-down and firewall broadcasts.
    std::function<std::int32_t(std::int32_t packetType, std::int32_t options)> sendBroadCast;

    // --- The close-down and CloseAll's parts, in their order.
    Step emptyLocalServices;            // qAutoLocalServices, before the last broadcast
    Step emptyNotifyQueue;              // qNotify, once at the first load
    Step closeDialUp;                   // step 2: hangs up and empties the dial-up queue
    Step dropNetServices;               // step 3: each of qAutoNetServices, announced ones notified
    Step closeSimpleClientSockets;      // step 5
    Step closeSimpleServerConnections;  // step 6
    Step closeSimpleServerPorts;        // step 7
    Step closePeerStreamSockets;        // qAutoListeningSockets' and qAutoSendingSockets' sockets
    Step emptyQueues;                   // step 8: every queue of the later parts, in its order

    // --- Figures for the statistics and the simple-socket queue options (36, 37).
    std::function<std::int32_t(PeerQueue)> peerQueueRecords;
    std::function<std::int32_t(SimpleQueue)> simpleQueueRecords;
    std::function<std::int32_t()> outgoingPacketsNotSent;
    std::function<SimpleOutQueueCount(oslayer::SOCKET, std::int32_t socketId)> simpleOutQueue;
};

[[nodiscard]] CallbackWindowHandlers& NetCallbackWindowHandlers();

// Calls an entry when it is filled; an empty one answers the result type's zero.
template <typename Entry, typename... Arguments>
auto CallHandler(const Entry& entry, Arguments&&... arguments) {
    using Result = decltype(entry(std::forward<Arguments>(arguments)...));
    if (!entry) return Result();
    return entry(std::forward<Arguments>(arguments)...);
}

}  // namespace net
