// net_peer: one NetAuto peer as a program of its own, driven line by line on standard input, for
// the tests that run several real peers. It links the networking library only.
//
// Commands (one per line; each is answered by one line on standard output):
//   option N VALUE      NetOptions(N, VALUE)           -> "result R ANSWER"
//   start NAMES         NetAutoSetService start         -> "result R"
//   stop NAMES          NetAutoSetService stop          -> "result R"
//   servers NAME        NetAutoGetServer                -> "servers R NETNAME@IP ..." (sorted)
//   netname             GetLocalNetName                 -> "netname NAME"
//   events              events posted to this thread    -> "events E ..."
//   receive             NetAutoReceive                  -> "packet R SERVICE FROM DATA"
//   stats               option 30's queue records        -> "stats NETID NETSERVICES LOCALSERVICES"
//   quit                closes down and ends             -> "bye"
// Run it only inside a network namespace of its own (see scripts/test.sh).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "net/core/callback_window.h"
#include "net/core/core_state.h"
#include "net/core/net_close_callback_window.h"
#include "net/core/net_critical_section.h"
#include "net/core/net_options.h"
#include "net/core/net_startup.h"
#include "net/netauto/discovery.h"
#include "net/netauto/receive.h"
#include "net/netauto/service_interface.h"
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
    std::vector<net::NetPublicServicesQType> servers;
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

std::string Stats() {
    std::vector<char> record(460);
    net::NetOptions(30, record);
    const auto at = [&](std::size_t offset) {
        std::int32_t value = 0;
        std::memcpy(&value, record.data() + offset, sizeof value);
        return std::to_string(value);
    };
    return "stats " + at(0) + " " + at(24) + " " + at(16);
}

// Answers one command line; false when the peer is to end.
bool Answer(const std::string& line) {
    std::istringstream words(line);
    std::string command, rest;
    words >> command;
    std::getline(words >> std::ws, rest);
    std::string reply;
    if (command == "option") {
        std::istringstream again(rest);
        reply = Option(again);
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
