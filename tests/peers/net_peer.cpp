// net_peer: one NetAuto peer as a program of its own, driven line by line on standard input, for
// the tests that run several real peers. It links the networking library only.
//
// Commands (one per line; each is answered by one line on standard output):
//   option N VALUE      NetOptions(N, VALUE)           -> "result R ANSWER"
//   start NAMES         NetAutoSetService start         -> "result R"
//   stop NAMES          NetAutoSetService stop          -> "result R"
//   servers NAME        NetAutoGetServer on the list kept for NAME, refreshed in place as a
//                       service object's is            -> "servers R NETNAME@IP ..." (sorted)
//   netname             GetLocalNetName                 -> "netname NAME"
//   events              events posted to this thread    -> "events E ..."
//   receive             NetAutoReceive                  -> "packet R SERVICE FROM DATA"
//   stats               option 30's queue records        -> "stats NETID NETSERVICES LOCALSERVICES"
//   send TO SERVICE TEXT NetAutoSendAsync to NetName TO   -> "result R"
//   recovery V1 .. V15  option 47 with these LONGs        -> "result R"
//   fault CAP CUT REFUSE  the WinSock fault switch (capped sends, a connection cut after CUT
//                       bytes, REFUSE refused connects); "fault 0 0 0" ends it -> "fault"
//   traffic             option 30's transport figures     -> "traffic OUTGOING SENT RECEIVED
//                                                            DUPLICATES ACKED RESENT ACKSRECEIVED"
//   quit                closes down and ends             -> "bye"
// Run it only inside a network namespace of its own (see scripts/test.sh).
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "net/core/callback_window.h"
#include "net/core/core_records.h"
#include "net/core/core_state.h"
#include "net/core/net_close_callback_window.h"
#include "net/core/net_critical_section.h"
#include "net/core/net_options.h"
#include "net/netauto/discovery.h"
#include "net/netauto/receive.h"
#include "net/netauto/service_interface.h"
#include "net/startup/net_process.h"
#include "oslayer/winsock.h"
#include "runtime/command_line.h"
#include "runtime/events.h"
#include "runtime/thread_number.h"
#include "runtime/threads.h"

namespace {

constexpr std::int32_t kServiceEvent = 2053;

net::NetServiceType Service(const std::string& names, std::int32_t options) {
    net::NetServiceType service{};
    std::strncpy(service.SERVICENAME, names.c_str(), sizeof service.SERVICENAME - 1);
    service.THREAD = runtime::CurrentThreadNumber();
    service.EVENT = kServiceEvent;
    service.OPTIONS = options;
    return service;
}

std::string Option(std::istringstream& words) {
    std::int32_t option = 0;
    std::string value;
    words >> option;
    std::getline(words >> std::ws, value);
    std::vector<char> buffer(256, ' ');
    std::copy_n(value.begin(), std::min(value.size(), buffer.size()), buffer.begin());
    const std::int32_t result = net::NetOptions(option, buffer);
    std::string answer(buffer.begin(), buffer.end());
    answer.erase(answer.find_last_not_of(' ') + 1);
    return "result " + std::to_string(result) + " " + answer;
}

std::string Servers(const std::string& name) {
    static std::map<std::string, std::vector<net::NetPublicServicesQType>> lists;
    std::vector<net::NetPublicServicesQType>& servers = lists[name];
    const net::NetServiceType service = Service(name, 0);
    const std::int32_t result = net::NetAutoGetServer(sizeof service, service, &servers);
    std::vector<std::string> listed;
    for (const auto& server : servers)
        listed.push_back(std::string(server.NETNAME) + "@" + server.IPSTR);
    std::sort(listed.begin(), listed.end());
    std::string line = "servers " + std::to_string(result);
    for (const std::string& entry : listed) line += " " + entry;
    return line;
}

std::string Events() {
    std::string line = "events";
    while (const auto event = runtime::WaitForEvent(std::chrono::milliseconds(0))) {
        line += " " + std::to_string(event->number);
    }
    return line;
}

std::string Receive() {
    auto packet = std::make_unique<net::NetPacketType>();
    const std::int32_t result = net::NetAutoReceive(sizeof *packet, *packet);
    const auto text = [](const char* field, std::size_t size) {
        std::string value(field, size);
        value.erase(value.find_last_not_of(' ') + 1);
        return value;
    };
    return "packet " + std::to_string(result) + " " + text(packet->SERVICENAME, 80) + " " +
           text(packet->FROMNETNAME, 80) + " " + text(packet->BINDATA, packet->BINDATALEN);
}

// Option 30's LONGs at these offsets, each after a blank.
std::string Statistics(std::initializer_list<std::size_t> offsets) {
    std::vector<char> record(sizeof(net::NetworkStatistics));
    net::NetOptions(30, record);
    std::string line;
    for (const std::size_t offset : offsets) {
        std::int32_t value = 0;
        std::memcpy(&value, record.data() + offset, sizeof value);
        line += " " + std::to_string(value);
    }
    return line;
}

std::string Stats() {
    return "stats" + Statistics({0, 24, 16});
}

std::string Traffic() {
    using S = net::NetworkStatistics;
    using C = net::PacketCounters;
    constexpr std::size_t counters = offsetof(S, counters);
    return "traffic" +
           Statistics({offsetof(S, peerQueues) +
                           static_cast<std::size_t>(net::PeerQueue::QAUTOOUTGOINGPACKETSLIST) *
                               sizeof(net::QueueFigures),
                       counters + offsetof(C, AUTODATAPACKETSSENT),
                       counters + offsetof(C, AUTODATAPACKETSRECEIVED),
                       counters + offsetof(C, AUTODATAPACKETSDUPLICATESRECEIVED),
                       counters + offsetof(C, AUTODATAPACKETSACKED),
                       counters + offsetof(C, AUTORESENTOUTGOINGPACKETS),
                       counters + offsetof(C, AUTOACKPACKETSRECEIVED)});
}

std::string Send(std::istringstream& words) {
    auto packet = std::make_unique<net::NetPacketType>();
    std::string to, service, text;
    words >> to >> service;
    std::getline(words >> std::ws, text);
    std::strncpy(packet->TONETNAME, to.c_str(), sizeof packet->TONETNAME - 1);
    std::strncpy(packet->SERVICENAME, service.c_str(), sizeof packet->SERVICENAME - 1);
    text.resize(std::min(text.size(), sizeof packet->BINDATA));
    std::memcpy(packet->BINDATA, text.data(), text.size());
    packet->BINDATALEN = static_cast<std::int32_t>(text.size());
    packet->FROMTHREAD = runtime::CurrentThreadNumber();
    return "result " + std::to_string(net::NetAutoSendAsync(sizeof *packet, *packet));
}

std::string Recovery(std::istringstream& words) {
    std::vector<char> record(sizeof(net::RecoveryOptions));
    for (std::size_t at = 0; at < record.size(); at += sizeof(std::int32_t)) {
        std::int32_t value = 0;
        words >> value;
        std::memcpy(record.data() + at, &value, sizeof value);
    }
    return "result " + std::to_string(net::NetOptions(47, record));
}

std::string Fault(std::istringstream& words, std::unique_ptr<oslayer::ScopedWinSockFaults>& held) {
    oslayer::WinSockFaults faults;
    words >> faults.sendCap >> faults.cutAfterBytes >> faults.refuseConnects;
    held.reset();
    if (faults.sendCap > 0 || faults.cutAfterBytes > 0 || faults.refuseConnects > 0)
        held = std::make_unique<oslayer::ScopedWinSockFaults>(faults);
    return "fault";
}

// Answers one command line; false when the peer is to end.
bool Answer(const std::string& line) {
    std::istringstream words(line);
    std::string command, rest;
    words >> command;
    std::getline(words >> std::ws, rest);
    static std::unique_ptr<oslayer::ScopedWinSockFaults> faults;
    std::string reply;
    std::istringstream arguments(rest);
    if (command == "send") {
        reply = Send(arguments);
    } else if (command == "recovery") {
        reply = Recovery(arguments);
    } else if (command == "fault") {
        reply = Fault(arguments, faults);
    } else if (command == "traffic") {
        reply = Traffic();
    } else if (command == "option") {
        reply = Option(arguments);
    } else if (command == "start" || command == "stop") {
        const bool start = command == "start";
        const net::NetServiceType service =
            Service(rest, start ? net::kServiceStart : net::kServiceStop);
        const std::int32_t result = net::NetAutoSetService(sizeof service, service);
        // Told of its servers' changes as the service objects are: on E+3.
        net::NetServiceType notify = Service(rest, start ? net::kServiceStart : net::kServiceStop);
        notify.EVENT = kServiceEvent + 3;
        if (result == 0) (void)net::NetAutoNotify(sizeof notify, notify);
        reply = "result " + std::to_string(result);
    } else if (command == "servers") {
        reply = Servers(rest);
    } else if (command == "netname") {
        reply = "netname " + net::GetLocalNetName();
    } else if (command == "events") {
        reply = Events();
    } else if (command == "receive") {
        reply = Receive();
    } else if (command == "stats") {
        reply = Stats();
    } else if (command == "quit") {
        return false;
    } else {
        reply = "unknown " + command;
    }
    std::cout << reply << std::endl;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    runtime::SetCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    const int self = runtime::AcquireThreadNumber(/*programThread=*/true);
    {
        runtime::WindowEvents window;  // notifications and packet events arrive here
        net::NetCoreProcessStart();
        std::string line;
        while (std::getline(std::cin, line) && Answer(line)) {
        }
        const int thread = [] {
            net::NetLockGuard lock;
            return net::Core().CallBackThread;
        }();
        (void)net::NetCloseCallBackWindow();
        if (thread != 0) runtime::WaitForThreadEnd(thread);
        net::NetCoreProcessEnd();
    }
    runtime::ReleaseThreadNumber(self);
    std::cout << "bye" << std::endl;
    return 0;
}
