/*
 * Builds a lab of hosts with `ip` commands run through the shell: first a bridge, then for each
 * host a namespace holding one end of a veth pair whose other end joins the bridge. Every name
 * comes from tag_ plus a letter and the host number, so Unplug, PlugIn, ForgetNeighbour and the
 * destructor find what Make made.
 */
#include "testsupport/bridged_hosts.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testsupport {

// A namespace's links go some time after the namespace: a later object of the same test program
// takes names of its own.
ScopedBridgedHosts::ScopedBridgedHosts(std::string tag) {
    // Shared by every object in the process: tag "tw5" gives "tw5x0", then "tw5x1", so names never
    // repeat within one run.
    static std::atomic<int> made{0};
    tag_ = std::move(tag) + "x" + std::to_string(made++);
}

ScopedBridgedHosts::~ScopedBridgedHosts() {
    for (int i = 1; i <= hosts_; ++i) Run("ip netns del " + Namespace(i));
    if (hosts_ > 0) Run("ip link del br" + tag_);
}

bool ScopedBridgedHosts::Make(int count) {
    // Without root, or without a bridge, nothing is made and hosts_ stays 0, so the destructor
    // runs nothing.
    if (::geteuid() != 0 || !Run("ip link add br" + tag_ + " type bridge")) return false;
    // Set before the loop so the destructor still deletes every namespace when a step fails
    // partway; deleting one that was never made just fails quietly.
    hosts_ = count;
    Run("ip link set br" + tag_ + " up");
    for (int i = 1; i <= count; ++i) {
        // With tag_ "tw5x0", host 2 gets namespace tw5x0n2, inside interface tw5x0p2 and outside
        // end tw5x0v2.
        const std::string ns = Namespace(i), inside = Interface(i);
        const std::string outside = tag_ + "v" + std::to_string(i);
        const std::string exec = "ip netns exec " + ns + " ";
        // The inside end must move into the namespace before it is brought up and addressed there;
        // the route sends limited broadcasts out through it.
        if (!Run("ip netns add " + ns) ||
            !Run("ip link add " + outside + " type veth peer name " + inside) ||
            !Run("ip link set " + inside + " netns " + ns) ||
            !Run("ip link set " + outside + " master br" + tag_ + " up") ||
            !Run(exec + "ip link set lo up") || !Run(exec + "ip link set " + inside + " up") ||
            !Run(exec + "ip addr add " + Address(i) + "/24 dev " + inside) ||
            !Run(exec + "ip route add 255.255.255.255/32 dev " + inside)) {
            return false;
        }
        // Both broadcast addresses map permanently to the all-ones hardware address, so sending to
        // them needs no learnt neighbour entry.
        for (const char* broadcast : {"10.77.0.255", "255.255.255.255"}) {
            if (!Run(exec + "ip neigh replace " + broadcast +
                     " lladdr ff:ff:ff:ff:ff:ff nud permanent dev " + inside)) {
                return false;
            }
        }
    }
    return true;
}

bool ScopedBridgedHosts::PinNeighbours() {
    std::vector<std::string> hardware;
    for (int i = 1; i <= hosts_; ++i) {
        FILE* read = ::popen(
            ("ip netns exec " + Namespace(i) + " cat /sys/class/net/" + Interface(i) + "/address")
                .c_str(),
            "r");
        if (read == nullptr) return false;
        char line[64] = {};
        const bool got = std::fgets(line, sizeof line, read) != nullptr;
        ::pclose(read);
        if (!got) return false;
        hardware.emplace_back(line, std::strcspn(line, "\n"));
    }
    for (int i = 1; i <= hosts_; ++i) {
        // One `ip -batch` per namespace takes all of its entries on standard input; pclose gives
        // the batch's exit status, so any refused entry fails the whole call.
        FILE* batch = ::popen(("ip -n " + Namespace(i) + " -batch - >/dev/null 2>&1").c_str(), "w");
        if (batch == nullptr) return false;
        for (int j = 1; j <= hosts_; ++j) {
            if (j == i) continue;
            // With three hosts, host 1 gets entries for hosts 2 and 3.
            const std::string entry = "neigh replace " + Address(j) + " lladdr " +
                                      hardware[static_cast<std::size_t>(j - 1)] +
                                      " nud permanent dev " + Interface(i) + "\n";
            std::fputs(entry.c_str(), batch);
        }
        if (::pclose(batch) != 0) return false;
    }
    return true;
}

bool ScopedBridgedHosts::Unplug(int host) {
    return Run("ip link set " + tag_ + "v" + std::to_string(host) + " nomaster");
}

bool ScopedBridgedHosts::PlugIn(int host) {
    return Run("ip link set " + tag_ + "v" + std::to_string(host) + " master br" + tag_);
}

void ScopedBridgedHosts::ForgetNeighbour(const std::string& address) {
    for (int i = 1; i <= hosts_; ++i)
        Run("ip -n " + Namespace(i) + " neigh del " + address + " dev " + Interface(i));
}

std::string ScopedBridgedHosts::Namespace(int host) const {
    return tag_ + "n" + std::to_string(host);
}

std::string ScopedBridgedHosts::Interface(int host) const {
    return tag_ + "p" + std::to_string(host);
}

std::string ScopedBridgedHosts::Address(int host) {
    return "10.77.0." + std::to_string(host);
}

std::vector<std::string> ScopedBridgedHosts::CommandOn(
    int host, const std::string& hostName, const std::vector<std::string>& command) const {
    // unshare gives the host a UTS namespace of its own, and sh sets its name and then execs the
    // command in the same process; the trailing "sh" is $0, so the command's words become "$@".
    std::vector<std::string> onHost = {"ip",
                                       "netns",
                                       "exec",
                                       Namespace(host),
                                       "unshare",
                                       "--uts",
                                       "sh",
                                       "-c",
                                       "hostname " + hostName + " && exec \"$@\"",
                                       "sh"};
    onHost.insert(onHost.end(), command.begin(), command.end());
    return onHost;
}

bool ScopedBridgedHosts::Run(const std::string& command) {
    return std::system((command + " 2>/dev/null").c_str()) == 0;
}

}  // namespace testsupport
