// The simple sockets under SSL on loopback: handshakes of every protocol choice, verification of
// certificates and names, the contexts' failures, plain text on an SSL port, faults of the peer,
// the openssl command on either end, and owners sending on TLS connections from threads.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/core/net_log.h"
#include "net/sockets/simple_internal.h"
#include "net/ssl/ssl_library.h"
#include "net/ssl/ssl_wrapper.h"
#include "net/tests/simple_sockets_fixture.h"
#include "net/tests/ssl_certificates.h"
#include "runtime/threads.h"
#include "testsupport/child_process.h"
#include "testsupport/command_output.h"

namespace net {
namespace {

using testing::kClientId;
using testing::kPortId;
using testing::Pattern;

struct PortSetup {
    std::string certificate = "server.pem";
    std::string key = "server.key";
    bool verifyClients = false;
    bool dontConnectOnOpen = false;
};

// Reads what the peer is sent (a TLS alert at most) until its connection ends.
bool PeerSeesTheEnd(oslayer::SOCKET peer) {
    char buffer[512];
    for (int i = 0; i < 1000; ++i) {
        const int got = oslayer::winsock::recv(peer, buffer, sizeof buffer, 0);
        if (got == 0) return true;
        if (got < 0 && oslayer::WSAGetLastError() != oslayer::WSAEWOULDBLOCK) return true;
        if (got < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A listening socket on loopback outside the library; `Accept` answers -1 while none waits.
class PlainListener {
  public:
    PlainListener() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(socket_, 8), 0);
        EXPECT_EQ(::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
    }
    ~PlainListener() { ::close(socket_); }
    PlainListener(const PlainListener&) = delete;
    PlainListener& operator=(const PlainListener&) = delete;

    [[nodiscard]] std::uint16_t Port() const { return port_; }
    [[nodiscard]] int Accept() const { return ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC); }

  private:
    int socket_;
    std::uint16_t port_ = 0;
};

int ConnectTo(std::uint16_t port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = simple::InetAddress(htonl(INADDR_LOOPBACK), port);
    EXPECT_EQ(::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return socket;
}

void Reset(int socket) {
    const linger abort{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(socket);
}

// A relay between one client and `target` on loopback that passes `step` bytes per send, and
// resets both sides once `resetAfter` bytes came from the client (0: never). Bytes of its own can
// be slipped in between what it passes; its end closes both sides (TCP only).
class Relay {
  public:
    // Sends `bytes` to the client's end (`toClient`) or to the target's.
    void Inject(bool toClient, std::string bytes) {
        std::lock_guard lock(injectLock_);
        injections_.emplace_back(toClient, std::move(bytes));
    }

    Relay(std::uint16_t target, std::size_t step, std::size_t resetAfter = 0)
        : target_(target), step_(step), resetAfter_(resetAfter), thread_([this] { Run(); }) {}
    ~Relay() {
        stop_ = true;
        thread_.join();
    }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    [[nodiscard]] std::uint16_t Port() const { return listener_.Port(); }

  private:
    void Run() {
        int client = -1;
        while (!stop_ && (client = listener_.Accept()) < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (client < 0) return;
        const int server = ConnectTo(target_);
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        std::size_t fromClient = 0;
        while (!stop_) {
            InjectPending(client, server);
            if (::poll(ends, 2, 20) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                if (ends[i].revents == 0) continue;
                char buffer[4096];
                const ssize_t got = ::recv(ends[i].fd, buffer, sizeof buffer, 0);
                if (got <= 0 || !Pass(ends[1 - i].fd, buffer, static_cast<std::size_t>(got))) {
                    stop_ = true;
                    break;
                }
                if (i == 0) fromClient += static_cast<std::size_t>(got);
                if (resetAfter_ != 0 && fromClient >= resetAfter_) {
                    Reset(client);
                    Reset(server);
                    return;
                }
            }
        }
        ::close(client);
        ::close(server);
    }
    void InjectPending(int client, int server) {
        std::lock_guard lock(injectLock_);
        for (const auto& [toClient, bytes] : injections_) {
            (void)Pass(toClient ? client : server, bytes.data(), bytes.size());
        }
        injections_.clear();
    }
    bool Pass(int to, const char* bytes, std::size_t length) const {
        for (std::size_t sent = 0; sent < length;) {
            const ssize_t out =
                ::send(to, bytes + sent, std::min(step_, length - sent), MSG_NOSIGNAL);
            if (out <= 0) return false;
            sent += static_cast<std::size_t>(out);
        }
        return true;
    }

    PlainListener listener_;
    std::uint16_t target_;
    std::size_t step_;
    std::size_t resetAfter_;
    std::atomic<bool> stop_{false};
    std::mutex injectLock_;
    std::vector<std::pair<bool, std::string>> injections_;
    std::thread thread_;
};

class SslSocketsTest : public testing::SimpleSocketsFixture {
  protected:
    static void SetUpTestSuite() { certificates_ = new testing::SslCertificates; }
    static void TearDownTestSuite() {
        delete certificates_;
        certificates_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(certificates_->Made()) << "the openssl command failed"; }

    static std::string File(const std::string& name) { return certificates_->File(name); }

    std::int32_t OpenSslPort(const PortSetup& setup, SimpleOpenedPort* opened) {
        SimplePortParams params;
        params.SOCKID = kPortId;
        params.NOTIFYTHREAD = runtime::CurrentThreadNumber();
        params.NOTIFYEVENT = testing::kOwnerEvent;
        params.ADDR.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        params.SSL = 1;
        if (!setup.certificate.empty()) params.SSL_CERTIFICATEFILE[0] = File(setup.certificate);
        if (!setup.key.empty()) params.SSL_PRIVATEKEYFILE[0] = File(setup.key);
        params.SSL_DONTVERIFYREMOTECERTIFICATEWITHCAFILE = setup.verifyClients ? 0 : 1;
        params.SSL_DONTCONNECTONOPEN = setup.dontConnectOnOpen ? 1 : 0;
        params.SSL_CAFILE = File("ca.pem");
        return SimpleOpenPort(params, opened);
    }
    SimpleOpenedPort SslPort(const PortSetup& setup = {}) {
        SimpleOpenedPort opened;
        EXPECT_EQ(OpenSslPort(setup, &opened), 0);
        return opened;
    }
    SimpleOpenParams SslClient(std::uint16_t port, std::int32_t method = 0,
                               const std::string& server = "localhost") {
        SimpleOpenParams params = ClientParams(port);
        params.SERVER = server;
        params.SSL = 1;
        params.SSL_METHOD = method;
        params.SSL_CAFILE = File("ca.pem");
        return params;
    }
    // Opens the client and waits for record 7 or 8: the last record.
    SimpleInData OpenAndWait(const SimpleOpenParams& params, oslayer::SOCKET* socket = nullptr) {
        oslayer::SOCKET opened = 0;
        EXPECT_EQ(SimpleOpenClient(params, &opened), 0);
        if (socket) *socket = opened;
        EXPECT_TRUE(TakeUntil(params.SOCKID, [&] {
            return Count(params.SOCKID, 7) + Count(params.SOCKID, 8) >= 1;
        })) << ::testing::PrintToString(Types(params.SOCKID));
        return taken_[params.SOCKID].empty() ? SimpleInData{} : taken_[params.SOCKID].back();
    }

    // A client through `relay` to `port` with `method`, both ends past their handshakes: a byte
    // has gone each way. Answers the client's socket and the port's record of the connection.
    std::pair<oslayer::SOCKET, SimpleInData> ConnectedThrough(const Relay& relay,
                                                              std::int32_t method) {
        oslayer::SOCKET client = 0;
        EXPECT_EQ(OpenAndWait(SslClient(relay.Port(), method, "127.0.0.1"), &client).PACKETTYPE,
                  SimplePacketConnected);
        EXPECT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, 2) == 1; }));
        if (First(kPortId, SimplePacketNewConnection) == nullptr) return {client, {}};
        const SimpleInData accepted = *First(kPortId, SimplePacketNewConnection);
        EXPECT_EQ(SimpleSend(client, kClientId, "c"), 0);
        EXPECT_EQ(SimpleSend(accepted.ONSOCKET, accepted.SOCKID, "p"), 0);
        EXPECT_TRUE(TakeUntil(kPortId, [&] { return Bytes(kPortId) == 1; }));
        EXPECT_TRUE(TakeUntil(kClientId, [&] { return Bytes(kClientId) == 1; }));
        return {client, accepted};
    }

    static testing::SslCertificates* certificates_;
};

// The methods that settle on each protocol version.
struct TlsVersion {
    const char* name;
    std::int32_t method;
};
constexpr TlsVersion kTlsVersions[] = {{"TLS 1.2", 5}, {"TLS 1.3", 0}};

testing::SslCertificates* SslSocketsTest::certificates_ = nullptr;

TEST_F(SslSocketsTest, HandshakesCarryDataBothWaysForEveryAllowedMethod) {
    for (const std::int32_t method : {-2, -1, 0, 5}) {
        for (const std::size_t size : {std::size_t{1}, std::size_t{5 * 16384}}) {
            SCOPED_TRACE(::testing::Message() << "method " << method << " size " << size);
            taken_.clear();
            const SimpleOpenedPort port = SslPort();
            oslayer::SOCKET client = 0;
            const SimpleInData status = OpenAndWait(SslClient(port.port, method), &client);
            ASSERT_EQ(status.PACKETTYPE, SimplePacketConnected) << status.NETERROR;
            ASSERT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, 2) == 1; }));
            const SimpleInData accepted = *First(kPortId, SimplePacketNewConnection);
            const std::string toPort = Pattern(size);
            const std::string toClient = Pattern(size + 3).substr(3);
            ASSERT_EQ(SimpleSend(client, kClientId, toPort), 0);
            ASSERT_EQ(SimpleSend(accepted.ONSOCKET, accepted.SOCKID, toClient), 0);
            EXPECT_TRUE(TakeUntil(kPortId, [&] { return Bytes(kPortId) >= size; }));
            EXPECT_TRUE(TakeUntil(kClientId, [&] { return Bytes(kClientId) >= size; }));
            EXPECT_EQ(Data(kPortId), toPort);
            EXPECT_EQ(Data(kClientId), toClient);
            EXPECT_EQ(Count(kClientId, SimplePacketConnected), 1) << "told once";
            ASSERT_EQ(SimpleClose(client, kClientId), 0);
            EXPECT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, 5) == 1; }));
            ASSERT_EQ(SimpleClosePort(port.SOCKET, kPortId), 0);
        }
    }
}

TEST_F(SslSocketsTest, OldProtocolsFailTheirHandshakeOrTheOpen) {
    const SimpleOpenedPort port = SslPort();
    for (const std::int32_t method : {3, 4}) {
        SCOPED_TRACE(method);
        taken_.clear();
        const SimpleInData status = OpenAndWait(SslClient(port.port, method));
        EXPECT_EQ(status.PACKETTYPE, SimplePacketConnectFailed);
        EXPECT_EQ(status.NETERROR, -92);
        EXPECT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, 5) >= 1; }));
        EXPECT_EQ(Count(kPortId, SimplePacketData), 0) << "never in plain text";
        EXPECT_EQ(First(kPortId, SimplePacketClosed)->NETERROR, -64);
    }
    for (const std::int32_t method : {1, 2, 6}) {
        SCOPED_TRACE(method);
        oslayer::SOCKET socket = 0;
        EXPECT_EQ(SimpleOpenClient(SslClient(port.port, method), &socket), -61);
    }
}

TEST_F(SslSocketsTest, CertificatesAndNamesAreVerified) {
    struct Case {
        const char* certificate;
        const char* key;
        const char* server;
        bool verify;
        std::int32_t netError;
        std::int32_t sslError;
    };
    for (const Case& c : {Case{"rogue.pem", "rogue.key", "localhost", true, -69, 134},
                          Case{"rogue.pem", "rogue.key", "localhost", false, 0, 0},
                          Case{"other.pem", "other.key", "localhost", true, -71, 134},
                          Case{"other.pem", "other.key", "127.0.0.1", true, -71, 134},
                          Case{"server.pem", "server.key", "127.0.0.1", true, 0, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.certificate << " " << c.server);
        taken_.clear();
        const SimpleOpenedPort port = SslPort({c.certificate, c.key, false});
        SimpleOpenParams params = SslClient(port.port, 0, c.server);
        params.SSL_DONTVERIFYREMOTECERTIFICATEWITHCAFILE = c.verify ? 0 : 1;
        const SimpleInData status = OpenAndWait(params);
        EXPECT_EQ(status.PACKETTYPE,
                  c.netError == 0 ? SimplePacketConnected : SimplePacketConnectFailed);
        EXPECT_EQ(status.NETERROR, c.netError);
        EXPECT_EQ(status.SSLERROR, c.sslError);
        ASSERT_EQ(SimpleClosePort(port.SOCKET, kPortId), 0);
    }
}

TEST_F(SslSocketsTest, VerifyingPortTakesAClientCertificateAndRefusesItsAbsence) {
    const SimpleOpenedPort port = SslPort({"server.pem", "server.key", true});
    SimpleOpenParams params = SslClient(port.port);
    params.SSL_CERTIFICATEFILE = File("client.pem");
    params.SSL_PRIVATEKEYFILE = File("client.key");
    EXPECT_EQ(OpenAndWait(params).PACKETTYPE, SimplePacketConnected);
    ASSERT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, 2) == 1; }));

    taken_.clear();
    SimpleOpenParams without = SslClient(port.port);
    without.SOCKID = kClientId + 1;
    oslayer::SOCKET socket = 0;
    ASSERT_EQ(SimpleOpenClient(without, &socket), 0);
    EXPECT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, 5) == 1; }));
    EXPECT_EQ(First(kPortId, SimplePacketClosed)->NETERROR, -64);
    EXPECT_EQ(Count(kPortId, SimplePacketData), 0);
    // TLS 1.3 ends the client's handshake before the server's verdict: it hears of the refusal
    // as record 8, or as record 5 once connected.
    EXPECT_TRUE(TakeUntil(without.SOCKID, [&] {
        return Count(without.SOCKID, SimplePacketConnectFailed) +
                   Count(without.SOCKID, SimplePacketClosed) ==
               1;
    }));
}

TEST_F(SslSocketsTest, OpenByNameKeepsEverySslSetting) {
    const SimpleOpenedPort port = SslPort({"server.pem", "server.key", true});
    SimpleOpenParams params = SslClient(port.port);
    params.SSL_CERTIFICATEFILE = File("client.pem");
    params.SSL_PRIVATEKEYFILE = File("client.key");
    ASSERT_EQ(SimpleOpenClientByName(params), 0);
    ASSERT_TRUE(TakeUntil(kClientId, [&] {
        return Count(kClientId, SimplePacketConnected) +
                   Count(kClientId, SimplePacketConnectFailed) ==
               1;
    }));
    EXPECT_EQ(taken_[kClientId].back().PACKETTYPE, SimplePacketConnected)
        << taken_[kClientId].back().NETERROR;
    EXPECT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, 2) == 1; }));
}

TEST_F(SslSocketsTest, ContextFailuresAreReportedAtTheOpen) {
    struct Case {
        const char* certificate;
        const char* key;
        const char* caFile;
        std::int32_t result;
    };
    for (const Case& c :
         {Case{"missing.pem", "client.key", "ca.pem", -65},
          Case{"client.pem", "missing.key", "ca.pem", -66},
          Case{"server.pem", "encrypted.key", "ca.pem", -66},
          // OpenSSL 3 refuses a key that does not match while loading it.
          Case{"client.pem", "stray.key", "ca.pem", -66}, Case{"", "", "missing-ca.pem", -68}}) {
        SCOPED_TRACE(::testing::Message() << c.certificate << " " << c.key << " " << c.caFile);
        SimpleOpenParams params = SslClient(1);
        params.SSL_CERTIFICATEFILE = *c.certificate ? File(c.certificate) : "";
        params.SSL_PRIVATEKEYFILE = *c.key ? File(c.key) : "";
        params.SSL_CAFILE = File(c.caFile);
        oslayer::SOCKET socket = 0;
        EXPECT_EQ(SimpleOpenClient(params, &socket), c.result);
    }
    SimpleOpenedPort opened;
    EXPECT_EQ(OpenSslPort({"", "", false}, &opened), -63) << "an SSL port needs a certificate";
    EXPECT_EQ(OpenSslPort({"server.pem", "encrypted.key", false}, &opened), -66) << "no prompt";
    EXPECT_EQ(OpenSslPort({"server.pem", "stray.key", false}, &opened), -66);
    EXPECT_TRUE(SimpleSockets().qSimpleServerListeningPorts.empty());
}

// An SSL library that cannot be loaded, or is no SSL library, answers the loader's own code at
// the open of an SSL client or port and names it in the log.
TEST_F(SslSocketsTest, LoaderFailuresReachTheCallerAndTheLog) {
    NetLogging().DLLLogErrorsOnly = 1;
    struct Case {
        const char* library;
        std::int32_t code;
    };
    for (const Case& c : {Case{"libtessik-no-such-library.so", -73}, Case{"libz.so.1", -72}}) {
        SCOPED_TRACE(c.library);
        const ScopedSSLLibraryName library(c.library);
        oslayer::SOCKET socket = 0;
        EXPECT_EQ(SimpleOpenClient(SslClient(1), &socket), c.code);
        SimpleOpenedPort opened;
        EXPECT_EQ(OpenSslPort({}, &opened), c.code);
        EXPECT_TRUE(Logged("SSL. Error SSL_Our_Init failed. Error = " + std::to_string(c.code)));
    }
    EXPECT_EQ(OpenAndWait(SslClient(SslPort().port)).PACKETTYPE, SimplePacketConnected)
        << "the library again once it is there";
}

TEST_F(SslSocketsTest, PlainTextOrRandomBytesOnAnSslPortCloseTheConnectionWithMinusSixtyFour) {
    for (const std::string& sent : {std::string("GET / HTTP/1.0\r\n\r\n"), Pattern(3000)}) {
        taken_.clear();
        const SimpleOpenedPort port = SslPort();
        const oslayer::SOCKET peer = oslayer::winsock::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = simple::InetAddress(htonl(INADDR_LOOPBACK), port.port);
        (void)oslayer::winsock::connect(peer, reinterpret_cast<sockaddr*>(&address),
                                        sizeof address);
        ASSERT_EQ(oslayer::WaitForConnect(peer), 0);
        ASSERT_EQ(oslayer::winsock::send(peer, sent.data(), static_cast<int>(sent.size()), 0),
                  static_cast<int>(sent.size()));
        ASSERT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, 5) == 1; }));
        EXPECT_EQ(First(kPortId, SimplePacketClosed)->NETERROR, -64);
        EXPECT_EQ(Count(kPortId, SimplePacketData), 0);
        EXPECT_TRUE(PeerSeesTheEnd(peer));
        oslayer::winsock::closesocket(peer);
        ASSERT_EQ(SimpleClosePort(port.SOCKET, kPortId), 0);
    }
}

// Bytes that are no TLS record end the connection that gets them, on either side and under
// either version: record 5 with the SSL read's failure and its reason.
TEST_F(SslSocketsTest, FatalTlsErrorsAfterTheHandshakeEndTheConnectionWithItsError) {
    struct Fault {
        const char* name;
        std::string bytes;
    };
    const Fault faults[] = {
        {"garbage", std::string("\x00\x01\x02\x03\x04", 5) + Pattern(60)},
        {"oversized record", std::string("\x17\x03\x03\x50\x00", 5) + Pattern(300)},
        {"plain text", "GET / HTTP/1.0\r\n\r\n"},
    };
    for (const Fault& fault : faults) {
        for (const TlsVersion& version : kTlsVersions) {
            for (const bool toClient : {true, false}) {
                SCOPED_TRACE(std::string(fault.name) + ", " + version.name +
                             (toClient ? ", client" : ", port"));
                taken_.clear();
                const SimpleOpenedPort port = SslPort();
                Relay relay(port.port, 1 << 20);
                const auto [client, accepted] = ConnectedThrough(relay, version.method);
                relay.Inject(toClient, fault.bytes);
                const std::int32_t target = toClient ? kClientId : kPortId;
                // The port's records may still hold the end of the connection before this one.
                const std::int32_t ended = toClient ? kClientId : accepted.SOCKID;
                const auto closedRecord = [&]() -> const SimpleInData* {
                    for (const SimpleInData& record : taken_[target]) {
                        if (record.PACKETTYPE == SimplePacketClosed && record.SOCKID == ended) {
                            return &record;
                        }
                    }
                    return nullptr;
                };
                ASSERT_TRUE(TakeUntil(target, [&] { return closedRecord() != nullptr; }))
                    << ::testing::PrintToString(Types(target));
                const SimpleInData& closed = *closedRecord();
                EXPECT_EQ(closed.NETERROR, -75);
                EXPECT_NE(closed.SSLERROR, 0);
                if (toClient) {
                    NetLockGuard lock;
                    EXPECT_FALSE(SimpleSockets().qSimpleClientSockets.front().SOCKETOPEN);
                }
                (void)SimpleClose(client, kClientId);
                ASSERT_EQ(SimpleClosePort(port.SOCKET, kPortId), 0);
                // Both ends are over, and told, before the next case looks for record 5.
                EXPECT_TRUE(Eventually([] {
                    const auto& clients = SimpleSockets().qSimpleClientSockets;
                    const auto& connections = SimpleSockets().qSimpleServerConnections;
                    return std::none_of(clients.begin(), clients.end(),
                                        [](const SimpleClient& c) { return c.SOCKETOPEN; }) &&
                           std::none_of(connections.begin(), connections.end(),
                                        [](const SimpleConnection& c) { return c.SOCKETOPEN; });
                }));
                TakeAll(kPortId);
                TakeAll(kClientId);
            }
        }
    }
}

// An SSL connection ends with close_notify before the TCP end: the other side sees a clean
// close. A TCP end without it is a truncation, reported as an error on both sides.
TEST_F(SslSocketsTest, CloseNotifyTellsACleanEndFromATruncation) {
    enum class End { ClientCloses, PortCloses, TcpCut };
    for (const End end : {End::ClientCloses, End::PortCloses, End::TcpCut}) {
        for (const TlsVersion& version : kTlsVersions) {
            SCOPED_TRACE(std::string(version.name) + " end " +
                         std::to_string(static_cast<int>(end)));
            taken_.clear();
            const SimpleOpenedPort port = SslPort();
            std::optional<Relay> relay(std::in_place, port.port, 1 << 20);
            const auto [client, accepted] = ConnectedThrough(*relay, version.method);
            std::vector<std::int32_t> told;  // the owners that get record 5 from their peer
            if (end == End::ClientCloses) {
                ASSERT_EQ(SimpleClose(client, kClientId), 0);
                told = {kPortId};
            } else if (end == End::PortCloses) {
                ASSERT_EQ(SimpleClose(accepted.ONSOCKET, accepted.SOCKID), 0);
                told = {kClientId};
            } else {
                relay.reset();
                told = {kClientId, kPortId};
            }
            for (const std::int32_t owner : told) {
                SCOPED_TRACE(owner);
                ASSERT_TRUE(TakeUntil(owner, [&] { return Count(owner, 5) == 1; }));
                const SimpleInData& closed = *First(owner, SimplePacketClosed);
                if (end == End::TcpCut) {
                    EXPECT_EQ(closed.NETERROR, -75);
                    EXPECT_NE(closed.SSLERROR, 0);
                } else {
                    EXPECT_EQ(closed.NETERROR, 0);
                    EXPECT_EQ(closed.SSLERROR, 0);
                }
            }
            (void)SimpleClose(client, kClientId);
            ASSERT_EQ(SimpleClosePort(port.SOCKET, kPortId), 0);
        }
    }
}

// A peer of python3's ssl module: as "server" it says its port and accepts one TLS connection,
// as "client" it connects to the port given and says "connected"; then it reads `wanted` bytes,
// ends its sending with close_notify (one SSL_shutdown) and reads on until ours comes. It says
// "clean" and what it read when ours came, "eof" when the TCP end came first, else the error's
// name; and keeps its TCP connection open until its input ends.
constexpr const char* kPythonPeer = R"(
import socket, ssl, sys
role, port, cert, key, wanted = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5])
if role == "server":
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    listener = socket.create_server(("127.0.0.1", 0))
    print(listener.getsockname()[1], flush=True)
    sock = listener.accept()[0]
else:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    sock = socket.create_connection(("127.0.0.1", port))
    print("connected", flush=True)
sock.settimeout(20)
incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
tls = context.wrap_bio(incoming, outgoing, server_side=(role == "server"))
def flush():
    data = outgoing.read()
    if data:
        sock.sendall(data)
def pump():
    flush()
    data = sock.recv(65536)
    if not data:
        raise EOFError()
    incoming.write(data)
def read():
    while True:
        try:
            return len(tls.read(65536))
        except ssl.SSLWantReadError:
            pump()
while True:
    try:
        tls.do_handshake()
        break
    except ssl.SSLWantReadError:
        pump()
flush()
got = 0
try:
    while got < wanted:
        got += read()
    while True:
        try:
            got += len(tls.read(65536))
        except ssl.SSLWantReadError:
            break
    try:
        tls.unwrap()
    except ssl.SSLWantReadError:
        pass
    flush()
    while True:
        got += read()
except ssl.SSLZeroReturnError:
    print("clean", got, flush=True)
except EOFError:
    print("eof", got, flush=True)
except Exception as error:
    print(type(error).__name__, got, error, flush=True)
sys.stdin.readline()
)";

// The peer ends its SSL sending with close_notify and keeps its TCP connection open: our owner
// is told with record 5 at once and our close_notify goes back, for our client and our port
// alike, also when it comes while we still write megabytes it no longer reads (those are dropped
// and the owner told with -10).
TEST_F(SslSocketsTest, PeersCloseNotifyEndsTheConnectionCleanlyBothWays) {
    struct Case {
        const char* name;
        bool peerIsClient;  // the peer connects to our port, else our client to the peer
        std::size_t sent;   // what we send; the peer reads 5 bytes of it, then ends
    };
    const Case cases[] = {
        {"our port", true, 5},
        {"our client", false, 5},
        {"our port, writing", true, 8 << 20},
        {"our client, writing", false, 8 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        taken_.clear();
        std::optional<SimpleOpenedPort> port;
        std::uint16_t target = 0;
        if (c.peerIsClient) {
            port = SslPort();
            target = port->port;
        }
        testsupport::ChildProcess peer(
            {{"python3", "-c", kPythonPeer, c.peerIsClient ? "client" : "server",
              std::to_string(target), File("server.pem"), File("server.key"), "5"},
             {},
             {}});
        const std::string greeting = peer.ReadLine();
        oslayer::SOCKET socket = 0;
        std::int32_t sockId = kClientId;
        if (c.peerIsClient) {
            ASSERT_EQ(greeting, "connected");
            ASSERT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, 2) == 1; }));
            const SimpleInData accepted = *First(kPortId, SimplePacketNewConnection);
            socket = accepted.ONSOCKET;
            sockId = accepted.SOCKID;
        } else {
            const SimpleInData status = OpenAndWait(
                SslClient(static_cast<std::uint16_t>(std::stoi(greeting)), 0, "127.0.0.1"),
                &socket);
            ASSERT_EQ(status.PACKETTYPE, SimplePacketConnected);
        }
        ASSERT_EQ(SimpleSend(socket, sockId, Pattern(c.sent)), 0);
        const std::int32_t owner = c.peerIsClient ? kPortId : kClientId;
        ASSERT_TRUE(TakeUntil(owner, [&] { return Count(owner, 5) == 1; }))
            << "told while the peer's TCP connection is still open";
        // What was still queued behind the peer's end cannot go: the owner is told so.
        EXPECT_EQ(First(owner, SimplePacketClosed)->NETERROR, c.sent > 5 ? -10 : 0);
        EXPECT_EQ(First(owner, SimplePacketClosed)->SSLERROR, 0);
        const std::string ended = peer.ReadLine();
        EXPECT_EQ(ended.substr(0, 6), "clean ") << ended << ": our close_notify reached it";
        EXPECT_EQ(SimpleSend(socket, sockId, "late"), -36);
        if (port) {
            ASSERT_EQ(SimpleClosePort(port->SOCKET, kPortId), 0);
        }
    }
}

// A receiver of python3's socket and ssl modules that reads more slowly than we send (`rate`
// MB/s, through a receive buffer of 256 KB) and counts what it gets. As "server" it says its port
// and accepts one connection, as "client" it connects to the port given and says "connected". With
// `stall` it stops reading after that many bytes and says "stalled"; at the input line "end" it
// ends its sending (its TCP end, no close_notify) and says "ended"; at "reset" it resets the
// connection and ends ("reset"); at "go" it reads on. It ends
// saying how the connection ended and how many bytes came: "clean" (TLS: close_notify came), "eof"
// (the TCP end: plain, or TLS without close_notify), "reset", or another error's name.
constexpr const char* kSlowReceiver = R"(
import socket, ssl, sys, time
import struct
role, port, tls, rate, stall, cert, key = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "tls", float(sys.argv[4]) * 1e6, int(sys.argv[5]), sys.argv[6], sys.argv[7]
sock = socket.socket()
sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 18)
if role == "server":
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    sock.bind(("127.0.0.1", 0))
    sock.listen(1)
    print(sock.getsockname()[1], flush=True)
    sock = sock.accept()[0]
else:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    sock.connect(("127.0.0.1", port))
sock.settimeout(30)
incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
session = context.wrap_bio(incoming, outgoing, server_side=(role == "server"))
def pump():
    data = outgoing.read()
    if data:
        sock.sendall(data)
    data = sock.recv(65536)
    if not data:
        raise EOFError()
    incoming.write(data)
def read(size):
    if not tls:
        return sock.recv(size)
    while True:
        try:
            return session.read(size)
        except ssl.SSLWantReadError:
            pump()
        except ssl.SSLZeroReturnError:
            return b""
while tls:
    try:
        session.do_handshake()
        sock.sendall(outgoing.read())
        break
    except ssl.SSLWantReadError:
        pump()
if role == "client":
    print("connected", flush=True)
got, start, end = 0, time.monotonic(), "eof"
try:
    while True:
        if stall and got >= stall:
            print("stalled", flush=True)
            command = sys.stdin.readline().strip()
            if command == "reset":
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                sock.close()
                end = "reset"
                break
            if command == "end":
                sock.shutdown(socket.SHUT_WR)
                print("ended", flush=True)
                sys.stdin.readline()
            stall = 0
        data = read(min(65536, stall - got) if stall else 65536)
        if not data:
            end = "clean" if tls else "eof"
            break
        got += len(data)
        ahead = got / rate - (time.monotonic() - start)
        if ahead > 0:
            time.sleep(ahead)
except EOFError:
    end = "eof"
except ConnectionResetError:
    end = "reset"
except Exception as error:
    end = type(error).__name__
print(end, got, flush=True)
sys.stdin.readline()
)";

// Every way a connection of ours ends while a receiver slower than our sending still reads, for a
// client and a port's connection, plain and under SSL: what the owner asked to have delivered
// (its close) reaches the receiver whole, under SSL with close_notify, also when the library shuts
// down or the port closes meanwhile; what cannot go is told to the owner with record 5 (NETERROR
// -10) and logged, and the receiver sees a reset, never a clean end, unless it ended first.
TEST_F(SslSocketsTest, EveryWayOfEndingDeliversWhatTheOwnerAskedOrTellsWhatWasCut) {
    enum class How {
        Close,                // the owner's close, the library kept running
        CloseThenShutDown,    // record 6 (the queue is empty), then the library shuts down
        CloseAndShutDown,     // the shut-down comes while the close still has a queue
        CloseThenPortClose,   // the port closes while the connection's close still sends
        PortCloseAllHanded,   // the port closes once the system holds all: close_notify waits
        PortClose,            // the port closes under a connection with a queue
        ShutDown,             // the shut-down under a connection nobody closed: abortive
        ClosingTimeOut,       // the receiver stops reading; the close waits one interval
        SecondClose,          // ... the owner closes again
        PhaseTwo,             // ... the owner runs phase two
        PeerEnds,             // the receiver stops reading and ends its sending, then reads on
        SecondCloseAfterSix,  // the queue went to the system (record 6), the receiver stalls,
                              // the owner closes again
        ResetAfterSix,        // ... the receiver resets the connection
    };
    struct Ending {
        const char* name;
        How how;
        bool onPort;      // ours is a port's connection (the receiver connects), else a client
        bool everything;  // the receiver gets every byte
        bool reset;       // the receiver sees a reset, else a clean end
        bool told;        // the owner gets record 5 with NETERROR -10
    };
    const Ending endings[] = {
        {"close", How::Close, false, true, false, false},
        {"close, port's connection", How::Close, true, true, false, false},
        {"close then shut-down", How::CloseThenShutDown, false, true, false, false},
        {"close then shut-down, port's connection", How::CloseThenShutDown, true, true, false,
         false},
        {"close and shut-down at once", How::CloseAndShutDown, false, true, false, false},
        {"close then port close", How::CloseThenPortClose, true, true, false, false},
        {"port close, all handed to the system", How::PortCloseAllHanded, true, true, false, false},
        {"port close with a queue", How::PortClose, true, false, true, true},
        {"shut-down without a close", How::ShutDown, false, false, true, false},
        {"closing time-out", How::ClosingTimeOut, false, false, true, true},
        {"closing time-out, port's connection", How::ClosingTimeOut, true, false, true, true},
        {"second close", How::SecondClose, false, false, true, true},
        {"phase two", How::PhaseTwo, true, false, true, true},
        {"the receiver ends first", How::PeerEnds, false, false, true, true},
        {"the receiver ends first, port's connection", How::PeerEnds, true, false, true, true},
        {"second close after record 6", How::SecondCloseAfterSix, false, false, true, true},
        {"second close after record 6, port's connection", How::SecondCloseAfterSix, true, false,
         true, true},
        {"reset after record 6", How::ResetAfterSix, false, false, true, true},
        {"reset after record 6, port's connection", How::ResetAfterSix, true, false, true, true},
    };
    constexpr std::size_t kSent = 8 << 20;
    const auto QueueIsEmpty = [](std::int32_t sockId) {
        for (const SimpleConnection& connection : SimpleSockets().qSimpleServerConnections) {
            if (connection.SOCKID == sockId) return connection.out.packets.empty();
        }
        return false;
    };
    // Waits until the queue of a receiver that stopped reading has stopped moving.
    const auto settle = [](std::int32_t sockId) {
        const auto queued = [sockId] {
            NetLockGuard lock;
            for (const SimpleClient& client : SimpleSockets().qSimpleClientSockets) {
                if (client.SOCKID == sockId) return client.out.bytes;
            }
            for (const SimpleConnection& connection : SimpleSockets().qSimpleServerConnections) {
                if (connection.SOCKID == sockId) return connection.out.bytes;
            }
            return std::int64_t{-1};
        };
        for (std::int64_t last = -2; last != queued();) {
            last = queued();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
    const auto stalls = [](How how) {
        return how == How::ClosingTimeOut || how == How::SecondClose || how == How::PhaseTwo ||
               how == How::PeerEnds || how == How::SecondCloseAfterSix || how == How::ResetAfterSix;
    };
    // What fits into the system's buffers at once: the close reaches phase one (record 6).
    const auto sent = [&](How how) {
        return how == How::SecondCloseAfterSix || how == How::ResetAfterSix ? kSent / 4 : kSent;
    };
    NetLogging().DLLLogErrorsOnly = 1;
    for (const Ending& ending : endings) {
        for (const bool tls : {false, true}) {
            SCOPED_TRACE(std::string(ending.name) + (tls ? ", TLS" : ", plain"));
            taken_.clear();
            ClearLines();
            SimpleOpenedPort port;
            bool portOpen = ending.onPort;
            if (portOpen) port = tls ? SslPort() : OpenPort();
            testsupport::ChildProcess receiver(
                {{"python3", "-c", kSlowReceiver, ending.onPort ? "client" : "server",
                  std::to_string(port.port), tls ? "tls" : "plain", "40",
                  std::to_string(stalls(ending.how) ? 1 << 20 : 0), File("server.pem"),
                  File("server.key")},
                 {},
                 {}});
            const std::string greeting = receiver.ReadLine();
            oslayer::SOCKET socket = 0;
            std::int32_t sockId = kClientId;
            std::int32_t owner = kClientId;
            if (ending.onPort) {
                ASSERT_EQ(greeting, "connected");
                ASSERT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, 2) == 1; }));
                socket = First(kPortId, SimplePacketNewConnection)->ONSOCKET;
                sockId = First(kPortId, SimplePacketNewConnection)->SOCKID;
                owner = kPortId;
            } else {
                const std::uint16_t target = static_cast<std::uint16_t>(std::stoi(greeting));
                ASSERT_EQ(
                    OpenAndWait(tls ? SslClient(target, 0, "127.0.0.1") : ClientParams(target),
                                &socket)
                        .PACKETTYPE,
                    SimplePacketConnected);
            }
            ASSERT_EQ(SimpleSend(socket, sockId, Pattern(sent(ending.how))), 0);
            if (stalls(ending.how)) {
                ASSERT_EQ(receiver.ReadLine(), "stalled");
                settle(sockId);
            }
            bool shutDown = false;
            switch (ending.how) {
                case How::Close:
                    ASSERT_EQ(SimpleClose(socket, sockId), 0);
                    break;
                case How::CloseThenShutDown:
                    ASSERT_EQ(SimpleClose(socket, sockId), 0);
                    ASSERT_TRUE(TakeUntil(owner, [&] { return Count(owner, 6) == 1; }));
                    [[fallthrough]];
                case How::ShutDown:
                    Close();
                    shutDown = true;
                    break;
                case How::CloseAndShutDown:
                    ASSERT_EQ(SimpleClose(socket, sockId), 0);
                    Close();
                    shutDown = true;
                    break;
                case How::CloseThenPortClose:
                    ASSERT_EQ(SimpleClose(socket, sockId), 0);
                    [[fallthrough]];
                case How::PortCloseAllHanded:
                    ASSERT_TRUE(ending.how != How::PortCloseAllHanded ||
                                Eventually([&] { return QueueIsEmpty(sockId); }));
                    [[fallthrough]];
                case How::PortClose:
                    ASSERT_EQ(SimpleClosePort(port.SOCKET, kPortId), 0);
                    portOpen = false;
                    break;
                case How::ClosingTimeOut: {
                    ASSERT_EQ(SimpleClose(socket, sockId), 0);
                    const std::int32_t interval = Core().Recovery.SIMPLECLOSINGSOCKETSINTERVAL;
                    clock_.Advance(interval);
                    NetLockGuard lock;
                    simple::CheckToCloseDadAzizizSockets();
                    break;
                }
                case How::SecondClose:
                    ASSERT_EQ(SimpleClose(socket, sockId), 0);
                    ASSERT_EQ(SimpleClose(socket, sockId), 0);
                    break;
                case How::PhaseTwo:
                    ASSERT_EQ(SimpleClose(socket, sockId), 0);
                    ASSERT_EQ(SimpleClosePhaseTwo(socket, sockId), 0);
                    break;
                case How::PeerEnds:
                    ASSERT_EQ(receiver.Ask("end"), "ended");
                    break;
                case How::SecondCloseAfterSix:
                case How::ResetAfterSix:
                    ASSERT_EQ(SimpleClose(socket, sockId), 0);
                    ASSERT_TRUE(TakeUntil(owner, [&] { return Count(owner, 6) == 1; }));
                    if (ending.how == How::ResetAfterSix) {
                        receiver.Say("reset");
                    } else {
                        ASSERT_EQ(SimpleClose(socket, sockId), 0);
                    }
                    break;
            }
            if (ending.told) {
                ASSERT_TRUE(TakeUntil(owner, [&] { return Count(owner, 5) == 1; }));
                const SimpleInData& closed = *First(owner, SimplePacketClosed);
                EXPECT_EQ(closed.SOCKID, sockId);
                // A TCP end without close_notify is told as the failed SSL read it is.
                EXPECT_EQ(closed.NETERROR, ending.how == How::PeerEnds && tls ? -75 : -10);
                EXPECT_EQ(closed.WINSOCKERROR,
                          ending.how == How::ClosingTimeOut  ? oslayer::WSAETIMEDOUT
                          : ending.how == How::ResetAfterSix ? oslayer::WSAECONNRESET
                                                             : 0);
                EXPECT_EQ(Types(owner).back(), SimplePacketClosed) << "nothing after record 5";
                const bool deleted =
                    ending.how == How::ClosingTimeOut || ending.how == How::PhaseTwo;
                EXPECT_EQ(SimpleSend(socket, sockId, "late"), deleted ? -34 : -36);
            }
            if (stalls(ending.how) && ending.how != How::ResetAfterSix) receiver.Say("go");
            const std::string end = receiver.ReadLine(std::chrono::seconds(20));
            const std::size_t blank = end.find(' ');
            ASSERT_NE(blank, std::string::npos) << end;
            const std::string how = end.substr(0, blank);
            const std::size_t received = std::stoull(end.substr(blank + 1));
            EXPECT_EQ(how, ending.reset ? "reset" : tls ? "clean" : "eof");
            if (ending.everything) {
                EXPECT_EQ(received, kSent);
            } else {
                EXPECT_LT(received, sent(ending.how));
            }
            EXPECT_EQ(Logged("Dropped "), !ending.everything) << "what was cut off is logged";
            if (ending.how == How::PortCloseAllHanded) {
                ASSERT_TRUE(TakeUntil(owner, [&] { return Count(owner, 5) == 1; }));
                EXPECT_EQ(First(owner, SimplePacketClosed)->NETERROR, 0);
            } else if (ending.everything && !shutDown) {
                ASSERT_TRUE(TakeUntil(owner, [&] { return Count(owner, 6) == 1; }));
            }
            if (shutDown) {
                ASSERT_EQ(Load(), 0);
            } else if (portOpen) {
                ASSERT_EQ(SimpleClosePort(port.SOCKET, kPortId), 0);
            }
        }
    }
}

// close_notify that finds no room in the socket after our close waits for room instead of being
// lost: it goes at the next FD_WRITE, and the end of sending follows it, so that the receiver
// sees a clean end.
TEST_F(SslSocketsTest, CloseNotifyThatFindsNoRoomGoesOnceThereIsRoom) {
    testsupport::ChildProcess receiver({{"python3", "-c", kSlowReceiver, "server", "0", "tls", "40",
                                         "5", File("server.pem"), File("server.key")},
                                        {},
                                        {}});
    const std::uint16_t target = static_cast<std::uint16_t>(std::stoi(receiver.ReadLine()));
    oslayer::SOCKET socket = 0;
    ASSERT_EQ(OpenAndWait(SslClient(target, 0, "127.0.0.1"), &socket).PACKETTYPE,
              SimplePacketConnected);
    ASSERT_EQ(SimpleSend(socket, kClientId, "hello"), 0);
    ASSERT_EQ(receiver.ReadLine(), "stalled");
    {
        const oslayer::ScopedWinSockFaults full({.sendsFindNoRoom = true});
        ASSERT_EQ(SimpleClose(socket, kClientId), 0);
        ASSERT_TRUE(TakeUntil(kClientId, [&] { return Count(kClientId, 6) == 1; }));
    }
    receiver.Say("go");
    EXPECT_EQ(receiver.ReadLine(), "clean 5");
}

// A handshake that stalls is given up after its deadline, on a port without an idle time-out
// and on a client whose open time-out is far away.
TEST_F(SslSocketsTest, StalledHandshakesAreGivenUpAtTheirDeadline) {
    for (const bool onPort : {true, false}) {
        SCOPED_TRACE(onPort ? "port" : "client");
        taken_.clear();
        const SimpleOpenedPort port = SslPort();
        const PlainListener silent;  // accepts and never answers
        oslayer::SOCKET socket = 0;
        const std::int32_t owner = onPort ? kPortId : kClientId;
        if (onPort) {
            socket = ConnectTo(port.port);  // sends no hello
            ASSERT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, 2) == 1; }));
        } else {
            SimpleOpenParams params = SslClient(silent.Port());
            params.ASYNCOPENTIMEOUT = 100000;
            ASSERT_EQ(SimpleOpenClient(params, &socket), 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        clock_.Advance(kSSLHandshakeTime - 10);
        Ticks(1);
        TakeAll(owner);
        EXPECT_EQ(Count(owner, 5) + Count(owner, 8), 0) << "still within its time";
        clock_.Advance(20);
        Ticks(1);
        ASSERT_TRUE(TakeUntil(owner, [&] { return Count(owner, onPort ? 5 : 8) == 1; }));
        const SimpleInData& failed = taken_[owner].back();
        EXPECT_EQ(failed.NETERROR, onPort ? -64 : -53);
        EXPECT_EQ(failed.SSLERROR, oslayer::WSAETIMEDOUT);
        if (onPort) {
            EXPECT_TRUE(PeerSeesTheEnd(socket));
            ::close(socket);
        }
        ASSERT_EQ(SimpleClosePort(port.SOCKET, kPortId), 0);
    }
}

TEST_F(SslSocketsTest, SwitchingAClientWithoutAnSslConnectionFails) {
    NetLockGuard lock;
    SimpleClient client;
    client.SSL = 1;
    EXPECT_EQ(SSL_Our_ClientSwitchToSSL(client), -62);
    EXPECT_EQ(client.SSL_CALLED_SSL_SET_FD, 0) << "nothing attached";
}

TEST_F(SslSocketsTest, OpenTimeOutRunsUntilTheHandshakeEnds) {
    const PlainListener silent;  // accepts and never answers
    oslayer::SOCKET socket = 0;
    ASSERT_EQ(SimpleOpenClient(SslClient(silent.Port()), &socket), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    TakeAll(kClientId);
    EXPECT_TRUE(Types(kClientId).empty()) << "connected, still shaking hands";
    clock_.Advance(1000);
    Ticks(1);
    ASSERT_TRUE(TakeUntil(kClientId, [&] { return Count(kClientId, 8) == 1; }));
    EXPECT_EQ(First(kClientId, 8)->NETERROR, -53);
    NetLockGuard lock;
    EXPECT_EQ(SimpleSockets().CountSimpleAsyncOpens, 0);
    EXPECT_EQ(SimpleSockets().qSimpleClientSockets.front().SSL_LPSSL_CTX, nullptr) << "freed";
}

TEST_F(SslSocketsTest, SwitchToSslStartsTheHandshakesOfConnectionsOpenedWithout) {
    const SimpleOpenedPort port = SslPort({"server.pem", "server.key", false, true});
    SimpleOpenParams client = SslClient(port.port);
    client.SSL_DONTCONNECTONOPEN = 1;
    oslayer::SOCKET socket = 0;
    ASSERT_EQ(OpenAndWait(client, &socket).PACKETTYPE, SimplePacketConnected) << "TCP only";
    ASSERT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, 2) == 1; }));
    const SimpleInData accepted = *First(kPortId, SimplePacketNewConnection);
    EXPECT_EQ(SimpleSwitchToSSL(accepted.ONSOCKET, accepted.SOCKID), 0);
    EXPECT_EQ(SimpleSwitchToSSL(socket, kClientId), 0);
    ASSERT_TRUE(TakeUntil(kClientId, [&] { return Count(kClientId, 7) == 2; }))
        << "record 7 again once the handshake ends";
    EXPECT_EQ(SimpleSwitchToSSL(socket, kClientId), -22) << "started already";
    EXPECT_EQ(SimpleSwitchToSSL(socket, 999), -34);
    const std::string data = Pattern(40000);
    ASSERT_EQ(SimpleSend(socket, kClientId, data), 0);
    ASSERT_TRUE(TakeUntil(kPortId, [&] { return Bytes(kPortId) == data.size(); }));
    EXPECT_EQ(Data(kPortId), data);
}

TEST_F(SslSocketsTest, CappedSendsAndAOneByteRelayCarryEveryByteOnce) {
    const std::string data = Pattern(5 * 16384);
    for (const bool relayed : {false, true}) {
        SCOPED_TRACE(relayed);
        taken_.clear();
        const SimpleOpenedPort port = SslPort();
        oslayer::ScopedWinSockFaults capped({.sendCap = relayed ? 0 : 700});
        std::optional<Relay> relay;
        if (relayed) relay.emplace(port.port, 1);
        oslayer::SOCKET client = 0;
        const std::uint16_t target = relayed ? relay->Port() : port.port;
        ASSERT_EQ(OpenAndWait(SslClient(target, 0, "127.0.0.1"), &client).PACKETTYPE,
                  SimplePacketConnected);
        ASSERT_EQ(SimpleSend(client, kClientId, data), 0);
        ASSERT_TRUE(TakeUntil(
            kPortId, [&] { return Bytes(kPortId) == data.size(); }, std::chrono::seconds(60)));
        EXPECT_EQ(Data(kPortId), data);
        EXPECT_EQ(Count(kClientId, SimplePacketConnected), 1);
        ASSERT_EQ(SimpleClose(client, kClientId), 0);
        ASSERT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, 5) == 1; }));
        ASSERT_EQ(SimpleClosePort(port.SOCKET, kPortId), 0);
    }
}

TEST_F(SslSocketsTest, PeerResettingMidWriteIsToldWithFive) {
    const SimpleOpenedPort port = SslPort();
    const Relay relay(port.port, 4096, 100000);
    oslayer::SOCKET client = 0;
    ASSERT_EQ(OpenAndWait(SslClient(relay.Port()), &client).PACKETTYPE, SimplePacketConnected);
    // The reset may come while the send still writes: it answers the failed write then.
    const std::int32_t sent = SimpleSend(client, kClientId, Pattern(4 << 20));
    EXPECT_TRUE(sent == 0 || sent == -1) << sent;
    ASSERT_TRUE(TakeUntil(kClientId, [&] { return Count(kClientId, 5) == 1; }))
        << ::testing::PrintToString(Types(kClientId));
    EXPECT_TRUE(TakeUntil(kPortId, [&] { return Count(kPortId, 5) == 1; }));
}

TEST_F(SslSocketsTest, TheOpensslCommandTalksToOurPortAndOurClient) {
    const SimpleOpenedPort port = SslPort();
    const std::string answer = testsupport::CommandOutput(
        "echo crew-list | timeout 10 openssl s_client -connect 127.0.0.1:" +
        std::to_string(port.port) + " -CAfile " + File("ca.pem") +
        " -verify_hostname localhost -verify_return_error -quiet -no_ign_eof 2>&1");
    ASSERT_TRUE(TakeUntil(kPortId, [&] { return Bytes(kPortId) == 10; })) << answer;
    EXPECT_EQ(Data(kPortId), "crew-list\n");

    const std::uint16_t serverPort = PlainListener().Port();  // a free number, given back
    std::thread server([&] {
        (void)testsupport::CommandOutput(
            "timeout 20 openssl s_server -accept 127.0.0.1:" + std::to_string(serverPort) +
            " -cert " + File("server.pem") + " -key " + File("server.key") +
            " -naccept 1 -rev -quiet 2>&1");
    });
    // Opens until the command listens; each try under its own id.
    oslayer::SOCKET client = 0;
    std::int32_t sockId = 700;
    for (; sockId < 800; ++sockId) {
        SimpleOpenParams params = SslClient(serverPort);
        params.SOCKID = sockId;
        if (OpenAndWait(params, &client).PACKETTYPE == SimplePacketConnected) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_LT(sockId, 800);
    ASSERT_EQ(SimpleSend(client, sockId, "tsil-werc\n"), 0);
    EXPECT_TRUE(
        TakeUntil(sockId, [&] { return Data(sockId).find("crew-list") != std::string::npos; }))
        << "the command's server answers each line reversed: " << Data(sockId);
    ASSERT_EQ(SimpleClose(client, sockId), 0);
    server.join();
}

TEST_F(SslSocketsTest, OwnersSendOnTlsConnectionsFromTheirThreads) {
    constexpr int kOwners = 3;
    constexpr std::size_t kBytes = 128 * 1024;
    const SimpleOpenedPort port = SslPort();
    RunOwners(kOwners, kBytes, [&](std::int32_t sockId) {
        SimpleOpenParams params = SslClient(port.port);
        params.SOCKID = sockId;
        params.NOTIFYTHREAD = runtime::CurrentThreadNumber();
        oslayer::SOCKET socket = 0;
        EXPECT_EQ(SimpleOpenClient(params, &socket), 0);
        SimpleInData record;
        bool connected = false;
        for (int wait = 0; wait < 1000 && !connected; ++wait) {
            while (SimpleTakeInData(sockId, &record) == 0) {
                connected = connected || record.PACKETTYPE == SimplePacketConnected;
            }
            if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(connected);
        return socket;
    });
}

TEST_F(SslSocketsTest, LoggingEverythingShowsByteCountsNeverTheDecryptedText) {
    NetLogging().DLLLoggingOn = 1;
    NetLogging().DLLLogAll = 1;
    const SimpleOpenedPort port = SslPort();
    oslayer::SOCKET client = 0;
    ASSERT_EQ(OpenAndWait(SslClient(port.port), &client).PACKETTYPE, SimplePacketConnected);
    const std::string secret = "crew list of the Baltic Star: master V. Ivanov";
    ASSERT_EQ(SimpleSend(client, kClientId, secret), 0);
    ASSERT_TRUE(TakeUntil(kPortId, [&] { return Bytes(kPortId) == secret.size(); }));
    EXPECT_TRUE(Logged("Data read = [" + std::to_string(secret.size()) + " bytes]"));
    EXPECT_TRUE(LinesWith("Baltic Star").empty());
    // The handshake's reads on both sides and the read that found nothing more.
    for (const char* line :
         {"SSL() : Rechecking SSL State via SSL_Our_ServerTrySSLAccept",
          "SSL() : qSimpleClientSockets.SSL_SSLConnected=0", "SSL() : After call to rl_SSL_read",
          "SSL SSL_Read could not could not complete now, it will need to be called again (this "
          "is quite typical behaviour and is handled fine by DadAziziz) [SSL_ERROR_WANT_READ"}) {
        EXPECT_TRUE(Logged(line)) << line;
    }
}

}  // namespace
}  // namespace net
