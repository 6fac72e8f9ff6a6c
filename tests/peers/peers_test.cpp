// Several real peers (net_peer processes) on loopback: they take consecutive ports and names,
// list each other as servers, see a stopped service go, and see a killed and restarted peer
// replace its old run. Each test moves its ports (options 14 and 17) so that suites run side by
// side. Run only inside the test phase's network namespace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/scoped_folders.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr const char* kService = "PyaDzdktwgvswdps";

// One net_peer process with its standard input and output.
class Peer {
  public:
    explicit Peer(const std::string& registry) {
        int in[2], out[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string variable = "TESSIK_REGISTRY_DIR=" + registry;
        std::vector<char*> environment;
        for (char** e = environ; *e; ++e) environment.push_back(*e);
        environment.push_back(const_cast<char*>(variable.c_str()));
        environment.push_back(nullptr);
        char* arguments[] = {const_cast<char*>(NET_PEER_PROGRAM), nullptr};
        EXPECT_EQ(
            posix_spawn(&pid_, NET_PEER_PROGRAM, &actions, nullptr, arguments, environment.data()),
            0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~Peer() {
        if (pid_ > 0) {
            Say("quit");
            ::close(input_);
            Wait();
        }
        ::close(output_);
    }

    // Sends one command and answers its reply line ("" after 10 s without one).
    std::string Ask(const std::string& command) {
        Say(command);
        return ReadLine();
    }
    void Kill() {
        ::kill(pid_, SIGKILL);
        ::close(input_);
        Wait();
    }

  private:
    void Say(const std::string& command) {
        const std::string line = command + "\n";
        EXPECT_EQ(::write(input_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    std::string ReadLine() {
        std::string line;
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            pollfd ready{output_, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            char c = 0;
            if (::read(output_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }
    void Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
    }

    pid_t pid_ = 0;
    int input_ = -1;
    int output_ = -1;
};

class PeersTest : public ::testing::Test {
  protected:
    // A peer on this test's ports, its service started.
    std::unique_ptr<Peer> StartPeer(const std::string& extraOption = "") {
        auto peer = std::make_unique<Peer>(registry_.Path().string());
        EXPECT_EQ(peer->Ask("option 14 " + std::to_string(datagramPort_)).substr(0, 8), "result 0");
        EXPECT_EQ(peer->Ask("option 17 " + std::to_string(streamPort_)).substr(0, 8), "result 0");
        if (!extraOption.empty()) peer->Ask(extraOption);
        started_ = peer->Ask(std::string("start ") + kService);
        return peer;
    }
    // Waits until `peer` lists exactly `expected` (sorted NETNAME@IP) as servers.
    bool Lists(Peer& peer, const std::string& expected) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            last_ = peer.Ask(std::string("servers ") + kService);
            if (last_ == expected) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    std::string NameOf(Peer& peer) { return peer.Ask("netname").substr(8); }
    // The reply that lists these peers on this machine.
    static std::string ServersReply(std::vector<std::string> names) {
        for (std::string& name : names) name += "@127.0.0.1";
        std::sort(names.begin(), names.end());
        std::string reply = "servers 0";
        for (const std::string& name : names) reply += " " + name;
        return reply;
    }

    testsupport::ScopedTemporaryFolder registry_{"tessik-peers"};
    const int datagramPort_ = 30000 + (::getpid() % 500) * 20;
    const int streamPort_ = datagramPort_ + 10;
    std::string started_;
    std::string last_;
};

TEST_F(PeersTest, ThreePeersTakeConsecutivePortsAndNamesAndListEachOther) {
    auto first = StartPeer();
    ASSERT_EQ(started_, "result 0");
    auto second = StartPeer();
    auto third = StartPeer();
    const std::string a = NameOf(*first), b = NameOf(*second), c = NameOf(*third);
    EXPECT_EQ(b, a + "2");
    EXPECT_EQ(c, a + "3");
    EXPECT_TRUE(Lists(*first, ServersReply({b, c}))) << last_;
    EXPECT_TRUE(Lists(*second, ServersReply({a, c}))) << last_;
    EXPECT_TRUE(Lists(*third, ServersReply({a, b}))) << last_;

    auto fourth = StartPeer("option 19 3");
    EXPECT_EQ(started_, "result -3") << "three instances are allowed";

    EXPECT_EQ(third->Ask(std::string("stop ") + kService), "result 0");
    EXPECT_TRUE(Lists(*first, ServersReply({b}))) << last_;
}

TEST_F(PeersTest, RestartedPeerReplacesItsOldRun) {
    auto first = StartPeer();
    auto second = StartPeer();
    const std::string b = NameOf(*second);
    ASSERT_TRUE(Lists(*first, ServersReply({b}))) << last_;
    // The directory holds the first peer's own run (its ICanDo comes back) and the second's.
    EXPECT_EQ(first->Ask("stats").substr(0, 8), "stats 2 ");
    first->Ask("events");
    second->Kill();
    second = StartPeer();  // the killed peer's ports are free again
    EXPECT_EQ(NameOf(*second), b);
    // The new run's first packet replaces the old run and tells the service (E+3).
    const auto until = std::chrono::steady_clock::now() + 10s;
    std::string events;
    while (std::chrono::steady_clock::now() < until && events.find("2056") == std::string::npos) {
        events += first->Ask("events");
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_NE(events.find("2056"), std::string::npos) << "E+3 posted";
    EXPECT_EQ(first->Ask("stats").substr(0, 8), "stats 2 ") << "the new run replaced the old one";
    EXPECT_TRUE(Lists(*first, ServersReply({b}))) << last_;
}

}  // namespace
