// libFuzzer target over an SSL port's accept: the input's bytes are sent from the other end of a
// loopback connection, which then closes its sending side, to a connection accepted under SSL
// with the port's certificate; the handshake attempts and reads run to their end.
// A finding is a crash, a sanitizer report, a leak, or a connection that ends otherwise than
// marked -64 with its socket closed and its SSL connection freed (no input can finish the
// handshake: that needs the client's side of the key exchange).
// Built only with clang (TESSIK_FUZZ=ON); run by net/fuzz/run_packet_fuzz.sh inside a network
// namespace of its own; needs the openssl command for its certificate.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "net/sockets/simple_internal.h"
#include "net/ssl/ssl_wrapper.h"
#include "oslayer/debug_output.h"
#include "oslayer/winsock.h"

namespace {

using namespace net;
namespace ws = oslayer::winsock;

void Check(bool ok) {
    if (!ok) std::abort();
}

// A self-signed certificate and key made once with the openssl command.
std::string MakeCertificate() {
    char folder[] = "/tmp/tessik-ssl-fuzz-XXXXXX";
    Check(::mkdtemp(folder) != nullptr);
    const std::string command = std::string("cd ") + folder +
                                " && openssl req -x509 -newkey ec -pkeyopt "
                                "ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out "
                                "server.pem -days 2 -subj /CN=localhost >/dev/null 2>&1";
    Check(std::system(command.c_str()) == 0);
    static const std::string made = folder;
    std::atexit([] { std::filesystem::remove_all(made); });
    return made;
}

struct Harness {
    // The library's debug lines (one per closed socket) would flood the fuzzer's output.
    oslayer::ScopedDebugSink quiet{[](std::string_view) {}};
    SimplePort port;
    oslayer::SOCKET listener = 0;
    std::uint16_t listenerPort = 0;

    Harness() {
        InstallSSLWrapper();
        const std::string folder = MakeCertificate();
        port.SSL = 1;
        port.SSL_CERTIFICATEFILE[0] = folder + "/server.pem";
        port.SSL_PRIVATEKEYFILE[0] = folder + "/server.key";
        port.SSL_DONTVERIFYREMOTECERTIFICATEWITHCAFILE = 1;
        Check(SSL_Our_ServerContexts(port) == 0);
        listener = ws::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = simple::InetAddress(htonl(INADDR_LOOPBACK), 0);
        socklen_t length = sizeof address;
        Check(ws::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0);
        Check(ws::listen(listener, 4) == 0);
        Check(ws::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        listenerPort = ntohs(address.sin_port);
    }

    // The two ends of a new loopback connection: the peer's and the accepted one.
    std::pair<oslayer::SOCKET, oslayer::SOCKET> Connection() const {
        const oslayer::SOCKET peer = ws::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = simple::InetAddress(htonl(INADDR_LOOPBACK), listenerPort);
        (void)ws::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        Check(oslayer::WaitForConnect(peer) == 0);
        oslayer::SOCKET accepted = oslayer::INVALID_SOCKET;
        while ((accepted = ws::accept(listener, nullptr, nullptr)) == oslayer::INVALID_SOCKET) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return {peer, accepted};
    }
};

void SendAll(oslayer::SOCKET socket, const std::uint8_t* data, std::size_t size) {
    for (std::size_t sent = 0; sent < size;) {
        const int out = ws::send(socket, data + sent, static_cast<int>(size - sent), 0);
        Check(out > 0);
        sent += static_cast<std::size_t>(out);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness harness;
    const auto [peer, accepted] = harness.Connection();
    SendAll(peer, data, size);
    (void)ws::shutdown(peer, SHUT_WR);

    SimpleConnection connection;
    connection.SOCKET = accepted;
    connection.SOCKETOPEN = true;
    std::int32_t sslError = 0;
    if (SSL_Our_ServerSwitchToSSL(connection, harness.port, sslError) != 0) {
        simple::ConnectionHandshakeFailed(connection, harness.port, sslError);
    }
    for (int attempt = 0; attempt < 1000 && connection.SOCKETOPEN; ++attempt) {
        simple::ConnectionReadData(connection, harness.port, true);
        if (connection.SOCKETOPEN) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    Check(connection.SSL_ERROR == -64 && !connection.SOCKETOPEN && connection.SSL_LPSSL == nullptr);
    (void)ws::closesocket(peer);
    SimpleSockets().qSimpleInData.clear();
    return 0;
}
