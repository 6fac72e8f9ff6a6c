// Test support: hosts of their own for tests that need several machines. Each host is a network
// namespace with loopback up and one end of a veth pair, whose other end sits on a bridge that
// joins all of them: host i (from 1) has the address 10.77.0.i/24. Runs `ip` and needs root.
// Make the hosts inside the test's own network namespace; they are removed with the object.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

class ScopedBridgedHosts {
  public:
    // `tag` makes the names of the namespaces, links and bridge unique among the test programs
    // (a few letters, for example a letter and the process id).
    explicit ScopedBridgedHosts(std::string tag);
    ~ScopedBridgedHosts();
    ScopedBridgedHosts(const ScopedBridgedHosts&) = delete;
    ScopedBridgedHosts& operator=(const ScopedBridgedHosts&) = delete;

    // Makes `count` hosts; false when that is not possible (not root, no `ip`). Each host's
    // neighbour entries for the broadcast addresses are permanent (see PinNeighbours).
    bool Make(int count);
    // Makes every host's neighbour entries for the other hosts permanent. The kernel keeps one
    // neighbour table for all the network namespaces of the machine and refuses new entries past
    // 1,024 (a datagram that needs one is dropped): the hosts of a lab, and the labs of other test
    // programs running beside it, share it, while a real LAN's machines have one each. Forty hosts
    // that all talk to each other need 1,600; permanent entries do not count. A host that takes
    // over another's address is reached only once the others forget it (ForgetNeighbour).
    bool PinNeighbours();
    // Drops every host's entry for `address` (pinned or learnt), as when another machine takes
    // it: the hosts find out anew who holds it.
    void ForgetNeighbour(const std::string& address);
    // Takes the host's cable out of the bridge, or puts it back: meanwhile nothing it sends
    // arrives and nothing reaches it, while its sends look sent to it.
    bool Unplug(int host);
    bool PlugIn(int host);
    [[nodiscard]] std::string Namespace(int host) const;
    // The name of the host's network interface on the bridge, inside its namespace.
    [[nodiscard]] std::string Interface(int host) const;
    [[nodiscard]] static std::string Address(int host);
    // `command` run on the host under the host name `hostName` (a UTS namespace of its own);
    // the process keeps the pid that starts it.
    [[nodiscard]] std::vector<std::string> CommandOn(int host, const std::string& hostName,
                                                     const std::vector<std::string>& command) const;
    // Runs a shell command (its errors unshown); true when it succeeded.
    static bool Run(const std::string& command);

  private:
    std::string tag_;
    int hosts_ = 0;
};

}  // namespace testsupport
