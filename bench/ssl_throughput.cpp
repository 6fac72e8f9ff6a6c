// The simple sockets under SSL: 16384-byte packets from an SSL client to an SSL port of the
// library through its wrapper, the owner taking every data record, against bare SSL_write and
// SSL_read on a non-blocking loopback TCP pair on epoll in the same run; and a client's open with
// its handshake against bare SSL_connect and SSL_accept on a new pair. Both sides use the same
// OpenSSL 3, the same self-signed certificate (made with the openssl command) and negotiate the
// same protocol and cipher; neither verifies. 4 MB per iteration; TESSIK_BENCH_SIZE=full gives
// 256 MB. Each transfer shows its peak resident memory (peak_MB); both ratios are printed at the
// end. Run it inside a network namespace of its own.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>

#include "bench/loopback_pair.h"
#include "bench/peak_memory.h"
#include "bench/ratio_reporter.h"
#include "bench/simple_sockets_session.h"

namespace {

using bench::kPacket;
using bench::TransferBytes;

// The folder holding server.pem and server.key, made once.
const std::string& CertificateFolder() {
    static const std::string folder = [] {
        char name[] = "/tmp/tessik-ssl-bench-XXXXXX";
        if (::mkdtemp(name) == nullptr) return std::string();
        const std::string command =
            std::string("cd ") + name +
            " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
            " -keyout server.key -out server.pem -days 2 -subj /CN=localhost >/dev/null 2>&1";
        return std::system(command.c_str()) == 0 ? std::string(name) : std::string();
    }();
    return folder;
}

// Waits until `socket` can be read or written, as `ssl`'s last result asks.
void WaitFor(SSL* ssl, int result, int socket) {
    const int poll = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = SSL_get_error(ssl, result) == SSL_ERROR_WANT_WRITE ? EPOLLOUT : EPOLLIN;
    event.data.fd = socket;
    ::epoll_ctl(poll, EPOLL_CTL_ADD, socket, &event);
    ::epoll_wait(poll, &event, 1, -1);
    ::close(poll);
}

// A bare TLS connection over a new loopback pair, its handshake made.
class BarePair {
  public:
    BarePair() {
        static SSL_CTX* const serverContext = [] {
            SSL_CTX* context = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate_file(context, (CertificateFolder() + "/server.pem").c_str(),
                                         SSL_FILETYPE_PEM);
            SSL_CTX_use_PrivateKey_file(context, (CertificateFolder() + "/server.key").c_str(),
                                        SSL_FILETYPE_PEM);
            return context;
        }();
        static SSL_CTX* const clientContext = SSL_CTX_new(TLS_client_method());
        std::tie(clientSocket_, serverSocket_) = bench::LoopbackPair();
        ::fcntl(clientSocket_, F_SETFL, ::fcntl(clientSocket_, F_GETFL) | O_NONBLOCK);
        client_ = SSL_new(clientContext);
        server_ = SSL_new(serverContext);
        SSL_set_fd(client_, clientSocket_);
        SSL_set_fd(server_, serverSocket_);
        bool clientDone = false;
        bool serverDone = false;
        while (!clientDone || !serverDone) {
            clientDone = clientDone || SSL_connect(client_) == 1;
            serverDone = serverDone || SSL_accept(server_) == 1;
        }
    }
    ~BarePair() {
        SSL_free(client_);
        SSL_free(server_);
        ::close(clientSocket_);
        ::close(serverSocket_);
    }
    BarePair(const BarePair&) = delete;
    BarePair& operator=(const BarePair&) = delete;

    void Send(std::size_t total, const std::string& piece) {
        for (std::size_t sent = 0; sent < total;) {
            const int result = SSL_write(client_, piece.data(), static_cast<int>(kPacket));
            if (result > 0) {
                sent += static_cast<std::size_t>(result);
            } else {
                WaitFor(client_, result, clientSocket_);
            }
        }
    }
    void Receive(std::size_t total) {
        std::string buffer(kPacket, '\0');
        for (std::size_t received = 0; received < total;) {
            const int result = SSL_read(server_, buffer.data(), static_cast<int>(kPacket));
            if (result > 0) {
                received += static_cast<std::size_t>(result);
            } else {
                WaitFor(server_, result, serverSocket_);
            }
        }
    }

  private:
    int clientSocket_ = -1;
    int serverSocket_ = -1;
    SSL* client_ = nullptr;
    SSL* server_ = nullptr;
};

void BM_BareSslPair(benchmark::State& state) {
    bench::PeakResident peak(state);
    BarePair pair;
    const std::string piece(kPacket, 'c');
    const std::size_t total = TransferBytes();
    for (auto _ : state) {
        std::thread receiving([&] { pair.Receive(total); });
        pair.Send(total, piece);
        receiving.join();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(total));
}
BENCHMARK(BM_BareSslPair)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareSslHandshake(benchmark::State& state) {
    for (auto _ : state) BarePair pair;
}
BENCHMARK(BM_BareSslHandshake)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A session whose port and client run under SSL with the certificate, unverified.
bench::SimpleSocketsSession SslSession() {
    net::SimplePortParams port;
    port.SSL = 1;
    port.SSL_CERTIFICATEFILE[0] = CertificateFolder() + "/server.pem";
    port.SSL_PRIVATEKEYFILE[0] = CertificateFolder() + "/server.key";
    port.SSL_DONTVERIFYREMOTECERTIFICATEWITHCAFILE = 1;
    net::SimpleOpenParams client;
    client.SSL = 1;
    client.SSL_DONTVERIFYREMOTECERTIFICATEWITHCAFILE = 1;
    return bench::SimpleSocketsSession(port, client);
}

void BM_SslSimpleSockets(benchmark::State& state) {
    bench::PeakResident peak(state);
    bench::SimpleSocketsSession session = SslSession();
    if (!session.Loaded()) {
        state.SkipWithError("the SSL session did not start");
        return;
    }
    bench::MeasureTransfers(state, session);
}
BENCHMARK(BM_SslSimpleSockets)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SslSimpleSocketsHandshake(benchmark::State& state) {
    bench::SimpleSocketsSession session = SslSession();
    std::int32_t sockId = 1000;
    for (auto _ : state) {
        if (!session.Reconnect(++sockId)) {
            state.SkipWithError("a handshake failed");
            return;
        }
    }
}
BENCHMARK(BM_SslSimpleSocketsHandshake)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (CertificateFolder().empty()) return 1;
    bench::RatioReporter reporter("BM_SslSimpleSockets", "BM_BareSslPair",
                                  "SSL simple sockets client to port / bare SSL loopback pair");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio();
    reporter.PrintRatio("BM_SslSimpleSocketsHandshake", "BM_BareSslHandshake",
                        "SSL simple sockets open with handshake / bare SSL_connect and SSL_accept");
    benchmark::Shutdown();
    std::filesystem::remove_all(CertificateFolder());
    return 0;
}
