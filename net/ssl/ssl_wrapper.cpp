// The SSL wrapper (see ssl_wrapper.h).
#include "net/ssl/ssl_wrapper.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <string_view>

#include "net/core/net_error_str.h"
#include "net/core/net_log.h"
#include "net/sockets/simple_internal.h"
#include "net/ssl/ssl_library.h"
#include "oslayer/winsock.h"

namespace net {
namespace {

using simple::kWouldBlock;
using simple::LoggingOn;

// Procedure name put on every log line written from this file.
constexpr std::string_view kProcedure = "SSL";
constexpr std::size_t kErrorListSize = 2048;
constexpr std::size_t kErrorTextSize = 256;
// Used when verification is on: the peer must present a certificate and it must verify, otherwise
// the handshake fails.
constexpr int kVerifyPeerAndRequire = SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
constexpr int kVerifyDepth = 9;
// Ties the shared constant to OpenSSL's reason code, so CollectSSLErrors can match certificate
// failures by reason number.
static_assert(kSSLCertificateVerifyFailed == SSL_R_CERTIFICATE_VERIFY_FAILED);
constexpr std::string_view kRetryEnding =
    " The operation did not complete; the same TLS/SSL I/O function should be called again "
    "later.";
constexpr std::string_view kTypical =
    "(this is quite typical behaviour and is handled fine by DadAziziz)";
constexpr std::string_view kGone =
    "SSL Connection lpSSL = 0. SSL probably been closed and freed already.";

// Set to 1 only after SSL_Our_Init has finished fully. On any failure it stays 0, so the next call
// runs the whole initialisation again.
std::int32_t gInitialised = 0;
BIO_METHOD* gSocketBio = nullptr;

// The loaded table, found once: its address never changes (tests swap its contents in place),
// and the socket BIO asks for it on every read and write.
const SSLEntryPoints& Lib() {
    // Until a load succeeds the pointer stays null, so each call asks LoadSSLLibrary again. After
    // that the cached address is read without taking the loader's lock.
    static std::atomic<const SSLEntryPoints*> entries{nullptr};
    const SSLEntryPoints* table = entries.load(std::memory_order_acquire);
    if (table == nullptr) {
        table = LoadSSLLibrary().entryPoints;
        entries.store(table, std::memory_order_release);
    }
    return *table;
}

void Detail(std::string_view text) {
    DLLLogAllDetail(kProcedure, text);
}

void ErrorLine(std::string_view text) {
    if (DLLLogAllOn()) DLLLog(kLogError, kProcedure, text);
}

// Prints a pointer as a decimal integer for log lines.
std::string Handle(const void* handle) {
    return std::to_string(reinterpret_cast<std::uintptr_t>(handle));
}

// --- The socket BIO: SSL's records go through the WinSock face's recv and send.

oslayer::SOCKET SocketOf(BIO* bio) {
    // Undoes AttachSocket: the socket number was stored as the BIO's data pointer.
    return static_cast<oslayer::SOCKET>(
        reinterpret_cast<std::intptr_t>(Lib().rl_BIO_get_data(bio)));
}

// The retry flags are first cleared, then set again only for a failed call whose last WinSock
// error is would-block. SSL then tells a retry apart from a hard error. For example, send
// returning -1 with kWouldBlock sets BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY, while -1 with any
// other error leaves no retry flag set.
int Transferred(BIO* bio, int result, int retryFlag) {
    const SSLEntryPoints& e = Lib();
    e.rl_BIO_clear_flags(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
    if (result < 0 && oslayer::WSAGetLastError() == kWouldBlock) {
        e.rl_BIO_set_flags(bio, retryFlag | BIO_FLAGS_SHOULD_RETRY);
    }
    return result;
}

int SocketBioWrite(BIO* bio, const char* data, int length) {
    return Transferred(bio, oslayer::winsock::send(SocketOf(bio), data, length, 0),
                       BIO_FLAGS_WRITE);
}

// The end of the TCP stream is kept, so that SSL can tell it from a retry: an end that came
// before the peer's close_notify is then an error of its own (a truncation), not a clean close.
int SocketBioRead(BIO* bio, char* data, int length) {
    const int got =
        Transferred(bio, oslayer::winsock::recv(SocketOf(bio), data, length, 0), BIO_FLAGS_READ);
    // A zero-length request that returns 0 is not taken as end of stream.
    if (got == 0 && length > 0) Lib().rl_BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
    return got;
}

long SocketBioControl(BIO* bio, int command, long, void*) {
    // EOF is answered from the flag SocketBioRead sets. FLUSH answers 1 because writes go straight
    // to send and nothing is buffered here. Every other control answers 0.
    if (command == BIO_CTRL_EOF) return Lib().rl_BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

bool MakeSocketBio(const SSLEntryPoints& e) {
    // The method type joins a fresh index from BIO_get_new_index with the source-sink class.
    // Setting up the method fails if any setter does not answer 1.
    gSocketBio =
        e.rl_BIO_meth_new(e.rl_BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "simple socket");
    return gSocketBio != nullptr && e.rl_BIO_meth_set_write(gSocketBio, SocketBioWrite) == 1 &&
           e.rl_BIO_meth_set_read(gSocketBio, SocketBioRead) == 1 &&
           e.rl_BIO_meth_set_ctrl(gSocketBio, SocketBioControl) == 1;
}

// SSL_set_fd of the older interface.
bool AttachSocket(SSL* ssl, oslayer::SOCKET socket) {
    const SSLEntryPoints& e = Lib();
    // gSocketBio must already exist, so SSL_Our_Init has to have succeeded before this is called.
    BIO* bio = e.rl_BIO_new(gSocketBio);
    if (bio == nullptr) return false;
    e.rl_BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(socket)));
    e.rl_BIO_set_init(bio, 1);
    // The same BIO serves both directions.
    e.rl_SSL_set_bio(ssl, bio, bio);
    return true;
}

// --- Errors

struct ErrorReport {
    // Worked through in Analyse: `number` starts as the call's result, is replaced by each queued
    // reason, and becomes kWouldBlock for want-read and want-write.
    std::string text;
    int kind = SSL_ERROR_NONE;
    std::int32_t number = 0;
    bool certificateFailed = false;  // an error of library SSL with reason 134 was queued
};

// Drains the thread's error queue into a list of at most 2048 bytes.
std::string CollectSSLErrors(std::int32_t& number, bool& certificateFailed) {
    const SSLEntryPoints& e = Lib();
    std::string list;
    // ERR_get_error answers 0 once the queue is empty, which ends the loop. Each pass overwrites
    // `number`, so the last queued reason wins.
    while (const unsigned long error = e.rl_ERR_get_error()) {
        const auto reason = static_cast<std::int32_t>(ERR_GET_REASON(error));
        if (DLLLogAllOn()) {
            DLLLogAllDetail(kProcedure, "Changing p_SSLError from " + std::to_string(number) +
                                            " to " + std::to_string(reason));
        }
        number = reason;
        // This flag is sticky across passes: one certificate-verify failure anywhere in the queue
        // keeps it true.
        certificateFailed = certificateFailed || (ERR_GET_LIB(error) == ERR_LIB_SSL &&
                                                  reason == kSSLCertificateVerifyFailed);
        char text[kErrorTextSize] = {};
        e.rl_ERR_error_string_n(error, text, sizeof text);
        const std::string item = list.empty() ? std::string(text) : " / " + std::string(text);
        // Each item is cut to what still fits within kErrorListSize. For example, with the list at
        // 2040 bytes and a 20-byte item, only 8 bytes are appended. From then on each item is cut
        // to nothing.
        list += item.substr(0, kErrorListSize - std::min(list.size(), kErrorListSize));
    }
    return list;
}

ErrorReport Analyse(void* ssl, std::int32_t result) {
    ErrorReport report;
    report.number = result;
    if (ssl == nullptr) {
        Detail(kGone);
        return report;
    }
    // SSL_get_error reads the thread's error queue, so it must run before CollectSSLErrors empties
    // that queue.
    const int kind = Lib().rl_SSL_get_error(static_cast<SSL*>(ssl), result);
    report.kind = kind;
    const std::string list = "[" + CollectSSLErrors(report.number, report.certificateFailed) + "]";
    switch (kind) {
        case SSL_ERROR_NONE:
            report.text = "SSL_ERROR_NONE " + list +
                          " No Error occurred. The TLS/SSL I/O operation completed.";
            break;
        case SSL_ERROR_ZERO_RETURN:
            report.text =
                "SSL_ERROR_ZERO_RETURN " + list + " The TLS/SSL connection has been closed.";
            break;
        case SSL_ERROR_WANT_READ:
            // Callers test number == kWouldBlock to treat want-read and want-write as "call again
            // later" rather than as a failure.
            report.number = kWouldBlock;
            report.text = "SSL_ERROR_WANT_READ " + list + std::string(kRetryEnding);
            break;
        case SSL_ERROR_WANT_WRITE:
            report.number = kWouldBlock;
            report.text = "SSL_ERROR_WANT_WRITE " + list + std::string(kRetryEnding);
            break;
        case SSL_ERROR_WANT_CONNECT:
            report.text = "SSL_ERROR_WANT_CONNECT " + list + std::string(kRetryEnding);
            break;
        case SSL_ERROR_WANT_ACCEPT:
            report.text = "SSL_ERROR_WANT_ACCEPT " + list + std::string(kRetryEnding);
            break;
        case SSL_ERROR_WANT_X509_LOOKUP:
            report.text = "SSL_ERROR_WANT_X509_LOOKUP " + list +
                          " The operation did not complete because an application callback set "
                          "by SSL_CTX_set_client_cert_cb() has asked to be called again. The "
                          "TLS/SSL I/O function should be called again later. ";
            break;
        case SSL_ERROR_SYSCALL:
            report.text = "SSL_ERROR_SYSCALL " + list +
                          " Some I/O error occurred. SSL Error Code = " + std::to_string(kind);
            break;
        case SSL_ERROR_SSL:
            report.text = "SSL_ERROR_SSL " + list +
                          " A failure in the SSL library occurred, usually a protocol error. SSL "
                          "Error Code Error = " +
                          std::to_string(report.number);
            break;
        default:
            report.text = "Unknown SSL Error " + list;
            break;
    }
    return report;
}

// The client's code for a failed handshake: a name that does not match -71, a certificate that
// fails verification -69, anything else -92.
std::int32_t HandshakeFailure(const SimpleClient& client, const ErrorReport& report) {
    // The verify result is read only when a certificate failure was queued; otherwise the failure
    // is the generic -92.
    if (!report.certificateFailed) return -92;
    const long verify = Lib().rl_SSL_get_verify_result(static_cast<SSL*>(client.SSL_LPSSL));
    if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH) {
        return -71;
    }
    return -69;
}

// --- Contexts

// Refuses to ask for the pass phrase of an encrypted key (the terminal, under the library lock).
int NoPassPhrase(char*, int, int, void*) {
    // Answering 0 gives an empty pass phrase, so loading an encrypted key fails and
    // LoadContextFiles returns -66.
    return 0;
}

// Strips trailing spaces only and caps the result at 260 characters. For example, "cert.pem   "
// becomes "cert.pem", and an all-space or empty field becomes empty.
std::string Clipped(const std::string& text) {
    const std::size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string()
                                    : text.substr(0, std::min<std::size_t>(end + 1, 260));
}

struct ContextFiles {
    std::string certificate, key, caFile;
    bool verify = false;
};

// Certificate, key and key check when a certificate is named; the CA file and the peer's
// certificate required when verifying.
std::int32_t LoadContextFiles(SSL_CTX* context, const ContextFiles& files) {
    const SSLEntryPoints& e = Lib();
    // The callback is installed before any key is loaded, so an encrypted key never prompts.
    e.rl_SSL_CTX_set_default_passwd_cb(context, NoPassPhrase);
    const std::string certificate = Clipped(files.certificate);
    if (!certificate.empty()) {
        const int loaded =
            e.rl_SSL_CTX_use_certificate_file(context, certificate.c_str(), SSL_FILETYPE_PEM);
        if (loaded != 1) {
            DLLLog(kLogError, kProcedure,
                   "SSL Error. Could not load Certificate File. rl_SSL_CTX_use_certificate_file [" +
                       certificate + "] returns " + std::to_string(loaded));
            return -65;
        }
        // A key is loaded only when a certificate is named. check_private_key then confirms that
        // the two belong together.
        const std::string key = Clipped(files.key);
        const int keyLoaded =
            e.rl_SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM);
        if (keyLoaded != 1) {
            DLLLog(kLogError, kProcedure,
                   "SSL Error. Could not load Private Key. rl_SSL_CTX_use_PrivateKey_file [" + key +
                       "] returns " + std::to_string(keyLoaded));
            return -66;
        }
        const int matches = e.rl_SSL_CTX_check_private_key(context);
        if (matches != 1) {
            DLLLog(kLogError, kProcedure,
                   "SSL Error. Local Certificate or Private Key are Invalid. "
                   "rl_SSL_CTX_check_private_key returns " +
                       std::to_string(matches));
            return -67;
        }
    }
    if (!files.verify) return 0;
    const std::string caFile = Clipped(files.caFile);
    // Only a CA file is passed (no CA directory). An empty name after Clipped fails here with -68.
    const int loaded = e.rl_SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr);
    if (loaded != 1) {
        ErrorLine(
            "SSL Error. Could not load local CA Root Certificate(s). "
            "rl_SSL_CTX_load_verify_locations [" +
            caFile + "] returns " + std::to_string(loaded));
        return -68;
    }
    e.rl_SSL_CTX_set_verify(context, kVerifyPeerAndRequire, nullptr);
    e.rl_SSL_CTX_set_verify_depth(context, kVerifyDepth);
    return 0;
}

// A context of `method` limited to [lowest, highest] (0: no upper limit), retries allowed to
// pass a moved buffer; nullptr without a method or when the library makes none.
SSL_CTX* NewContext(const SSL_METHOD* method, long lowest, long highest) {
    const SSLEntryPoints& e = Lib();
    if (method == nullptr) return nullptr;
    SSL_CTX* context = e.rl_SSL_CTX_new(method);
    if (context == nullptr) return nullptr;
    // Both limits go through SSL_CTX_ctrl. A limit of 0 leaves that end at the library's own
    // bound.
    e.rl_SSL_CTX_ctrl(context, SSL_CTRL_SET_MIN_PROTO_VERSION, lowest, nullptr);
    e.rl_SSL_CTX_ctrl(context, SSL_CTRL_SET_MAX_PROTO_VERSION, highest, nullptr);
    // With this mode, an SSL_write retried after a would-block may pass a buffer at a different
    // address holding the same bytes.
    e.rl_SSL_CTX_ctrl(context, SSL_CTRL_MODE, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER, nullptr);
    return context;
}

// SSL_METHOD's context and log line (the older interface's methods on OpenSSL 3).
SSL_CTX* ClientContext(std::int32_t choice) {
    const SSLEntryPoints& e = Lib();
    const auto log = [](std::string_view line) {
        if (LoggingOn()) DLLLog(kLogInfo, kProcedure, line);
    };
    // Choices -2, -1 and 0 all build the same TLS client context with TLS 1.2 as the floor and no
    // ceiling. Choices 3 to 5 pin both ends to one version. Any choice outside -2..5 gives
    // nullptr, which SSL_Our_ClientOpen reports as -61.
    switch (choice) {
        case -2:
            log("Using 3TLS (SSL3, TLSv1, TLS v1.1 or TLS v1.2)");
            return NewContext(e.rl_TLS_client_method(), TLS1_2_VERSION, 0);
        case -1:
            log("Using TLS (TLSv1, TLS v1.1 or TLS v1.2)");
            return NewContext(e.rl_TLS_client_method(), TLS1_2_VERSION, 0);
        case 0:
            log("Using SSLv23 (SSLv2, SSLv3 or TLSv1)");
            return NewContext(e.rl_TLS_client_method(), TLS1_2_VERSION, 0);
        case 1:
            log("Using SSLv2");
            // The SSLv2 and SSLv3 entries are optional and unbound on this library, so these
            // choices give nullptr when the entry is null.
            return e.rl_SSLv2_client_method ? NewContext(e.rl_SSLv2_client_method(), 0, 0)
                                            : nullptr;
        case 2:
            log("Using SSLv3");
            return e.rl_SSLv3_client_method ? NewContext(e.rl_SSLv3_client_method(), 0, 0)
                                            : nullptr;
        case 3:
            log("Using TLSv1");
            return NewContext(e.rl_TLS_client_method(), TLS1_VERSION, TLS1_VERSION);
        case 4:
            log("Using TLSv1.1");
            return NewContext(e.rl_TLS_client_method(), TLS1_1_VERSION, TLS1_1_VERSION);
        case 5:
            log("Using TLSv1.2");
            return NewContext(e.rl_TLS_client_method(), TLS1_2_VERSION, TLS1_2_VERSION);
        default:
            return nullptr;
    }
}

// SNI and the certificate's name (or address) checked against the server field.
void ExpectServer(SSL* ssl, const std::string& server) {
    const SSLEntryPoints& e = Lib();
    in_addr address{};
    // A dotted IPv4 literal is checked as an address and sends no SNI. Any other text is sent as
    // SNI and checked as the certificate's host name.
    if (::inet_pton(AF_INET, server.c_str(), &address) == 1) {
        e.rl_X509_VERIFY_PARAM_set1_ip_asc(e.rl_SSL_get0_param(ssl), server.c_str());
        return;
    }
    // The ctrl form of setting the SNI name takes a void*, hence the const_cast. The string is
    // only read.
    e.rl_SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                  const_cast<char*>(server.c_str()));
    e.rl_SSL_set1_host(ssl, server.c_str());
}

// --- Reading and writing, shared by clients and server connections.

struct Side {
    std::string_view pending;  // the line of a handshake not yet complete
    // The side's handshake step: it answers 0 when nothing failed, and it may set sslError.
    std::int32_t (*attempt)(SimpleClosingFields&, std::int32_t& sslError);
    std::int32_t failure;  // the code of a failed attempt
    bool server;
};

// One more handshake attempt of a read or write, with the side's lines.
std::int32_t Recheck(SimpleClosingFields& record, const Side& side, std::int32_t& sslError) {
    // All three branches call the same attempt once; they differ only in what they log.
    if (!DLLLogAllOn()) return side.attempt(record, sslError);
    if (!side.server) {
        Detail("qSimpleClientSockets.SSL_SSLConnected=" + std::to_string(record.SSL_SSLCONNECTED));
        return side.attempt(record, sslError);
    }
    Detail("Rechecking SSL State via SSL_Our_ServerTrySSLAccept");
    const std::int32_t result = side.attempt(record, sslError);
    Detail("loc:ret=" + std::to_string(result));
    return result;
}

template <typename Record>
std::int32_t WriteThrough(Record& record, const Side& side, const char* bytes, std::int32_t length,
                          std::int32_t& sslError) {
    // Returns the bytes written, or 0 when nothing could be sent yet (handshake pending or no SSL
    // handle). A failed handshake gives side.failure. A failed write gives -74, with sslError
    // holding the reason or kWouldBlock.
    sslError = 0;
    if (record.SSL_SSLCONNECTED == 0) {
        if (Recheck(record, side, sslError) != 0) return side.failure;
        if (record.SSL_SSLCONNECTED == 0) {
            Detail(side.pending);
            return 0;
        }
    }
    if (record.SSL_LPSSL == nullptr) return 0;
    const SSLEntryPoints& e = Lib();
    // The queue is cleared so that Analyse sees only this write's errors.
    e.rl_ERR_clear_error();
    const int written = e.rl_SSL_write(static_cast<SSL*>(record.SSL_LPSSL), bytes, length);
    if (DLLLogAllOn()) {
        DLLLogAllDetail(kProcedure, "SSL. Wrote " + std::to_string(written) + " bytes. Had " +
                                        std::to_string(length) + " bytes to write.");
    }
    if (written > 0) return written;
    const ErrorReport report = Analyse(record.SSL_LPSSL, written);
    Detail("SSL. Error = " + report.text);
    sslError = report.number;
    return -74;
}

template <typename Record, typename Flush>
std::int32_t ReadThrough(Record& record, const Side& side, Flush flushQueued, std::int32_t size,
                         char* buffer, std::int32_t& sslError) {
    sslError = 0;
    // Unlike WriteThrough, a missing handle is tested before the handshake step.
    if (record.SSL_LPSSL == nullptr) return 0;
    if (record.SSL_SSLCONNECTED == 0) {
        // A failed attempt's positive reason is no byte count.
        if (const std::int32_t result = Recheck(record, side, sslError); result != 0) {
            return result > 0 ? -1 : result;
        }
        if (record.SSL_SSLCONNECTED == 0) {
            Detail(side.pending);
            return 0;
        }
        // Once the handshake has just completed, the side's plain write routine runs. The handle
        // is then tested again, because it may be null after that call.
        flushQueued(record);
        if (record.SSL_LPSSL == nullptr) return 0;
    }
    const SSLEntryPoints& e = Lib();
    e.rl_ERR_clear_error();
    const int got = e.rl_SSL_read(static_cast<SSL*>(record.SSL_LPSSL), buffer, size);
    if (DLLLogAllOn()) {
        Detail("After call to rl_SSL_read, loc:ret=" + std::to_string(got) +
               " size(p_Buffer)=" + std::to_string(size) + " address(p_Buffer)=" + Handle(buffer));
    }
    if (got > 0) {
        Detail("Data read = [" + std::to_string(got) + " bytes]");
        return got;
    }
    const ErrorReport report = Analyse(record.SSL_LPSSL, got);
    sslError = report.number;
    // Would-block answers 0 bytes with sslError = kWouldBlock, so the caller polls again.
    if (report.number == kWouldBlock) {
        if (DLLLogAllOn()) {
            const std::string line =
                "SSL SSL_Read could not could not complete now, it will need to be called again " +
                std::string(kTypical);
            ErrorLine(side.server ? line
                                  : line + " [" + report.text +
                                        "] loc:SSLErrorNumber=" + std::to_string(report.number));
        }
        return 0;
    }
    Detail("SSL Error calling SSL_Read : " + report.text);
    // 0 is kept for the peer's close_notify: a failure that queued no reason (a TCP end
    // without it) answers its kind instead.
    if (report.kind != SSL_ERROR_ZERO_RETURN && sslError == 0) sslError = report.kind;
    return -75;
}

std::int32_t ClientAttempt(SimpleClosingFields& fields, std::int32_t& sslError) {
    // The connect step's own answer also becomes sslError. That answer is 0 or a failure number,
    // never a byte count.
    const std::int32_t result = SSL_Our_ClientOpenTryConnect(static_cast<SimpleClient&>(fields));
    sslError = result;
    return result;
}

std::int32_t ServerAttempt(SimpleClosingFields& fields, std::int32_t& sslError) {
    return SSL_Our_ServerTrySSLAccept(static_cast<SimpleConnection&>(fields), sslError);
}

// Failure codes -62 for clients and -64 for server connections are what WriteThrough returns when
// a handshake step fails.
constexpr Side kClientSide{"SSL. Connection still being established. Didn't write anything.",
                           ClientAttempt, -62, false};
constexpr Side kServerSide{"SSL handshake not yet complete", ServerAttempt, -64, true};

// Initialises the library; a failure is logged with the loader's own code (-73 not found, -72 a
// wrong library), so that it reaches the log even where the caller answers a code of its own.
std::int32_t InitLogged() {
    const std::int32_t result = SSL_Our_Init();
    if (result != 0) {
        DLLLog(kLogError, kProcedure,
               "SSL. Error SSL_Our_Init failed. Error = " + NetErrorLine(result));
    }
    return result;
}

}  // namespace

std::int32_t SSLInitialised() {
    return gInitialised;
}

std::int32_t SSL_Our_Init() {
    // The load is asked first every time: it answers at once once made, and a library that has
    // gone (a test's replacement) is reported rather than taken for initialised.
    const SSLLoad load = LoadSSLLibrary();
    if (load.result != 0) return load.result;
    if (gInitialised == 1) return 0;
    const SSLEntryPoints& e = *load.entryPoints;
    // The first call initialises the library with default options. The second also loads the SSL
    // and crypto error strings, which ERR_error_string_n needs for readable text.
    if (e.rl_OPENSSL_init_ssl(0, nullptr) != 1 ||
        e.rl_OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                              nullptr) != 1 ||
        !MakeSocketBio(e)) {
        return -61;
    }
    gInitialised = 1;
    return 0;
}

std::int32_t SSL_Our_ClientOpen(SimpleClient& client) {
    Detail("SSL. About to init SSL.");
    if (const std::int32_t result = InitLogged(); result != 0) return result;
    SSL_CTX* context = ClientContext(client.SSL_METHOD);
    // The context is stored on the client before the null test, and it stays there when
    // LoadContextFiles fails below.
    client.SSL_LPSSL_CTX = context;
    if (context == nullptr) {
        DLLLog(kLogError, kProcedure, "SSL. Error SSL_CTX_new failed.");
        return -61;
    }
    const ContextFiles files{client.SSL_CERTIFICATEFILE, client.SSL_PRIVATEKEYFILE,
                             client.SSL_CAFILE,
                             client.SSL_DONTVERIFYREMOTECERTIFICATEWITHCAFILE == 0};
    if (const std::int32_t result = LoadContextFiles(context, files); result != 0) return result;
    SSL* ssl = Lib().rl_SSL_new(context);
    client.SSL_LPSSL = ssl;
    if (ssl == nullptr) {
        DLLLog(kLogError, kProcedure, "SSL. Error SSL_New failed.");
        return -61;
    }
    // An empty or all-space server field sets neither SNI nor a name check.
    if (const std::string server = Clipped(client.SERVER); !server.empty()) {
        ExpectServer(ssl, server);
    }
    return 0;
}

std::int32_t SSL_Our_ClientSwitchToSSL(SimpleClient& client) {
    if (InitLogged() != 0) return -61;
    // Without an SSL connection the client would go on in plain text.
    if (client.SSL_LPSSL == nullptr) {
        Detail(kGone);
        return -62;
    }
    if (!AttachSocket(static_cast<SSL*>(client.SSL_LPSSL), client.SOCKET)) {
        std::int32_t number = 0;
        ErrorLine("SSL Error calling SSL_set_fd : " +
                  SSL_Our_GetErrorString(client.SSL_LPSSL, number));
        return -62;
    }
    // SSL_SSLCONNECTED is reset to 0 so later reads and writes drive the handshake. The deadline
    // bounds how long it may take.
    client.SSL_CALLED_SSL_SET_FD = 1;
    client.SSL_SSLCONNECTED = 0;
    client.handshakeDeadline = SimpleNow() + kSSLHandshakeTime;
    return SSL_Our_ClientOpenTryConnect(client);
}

std::int32_t SSL_Our_ClientOpenTryConnect(SimpleClient& client) {
    // The step is a no-op on an already connected client or one without a handle.
    if (client.SSL_SSLCONNECTED == 1 || client.SSL_LPSSL == nullptr) return 0;
    const SSLEntryPoints& e = Lib();
    e.rl_ERR_clear_error();
    const int result = e.rl_SSL_connect(static_cast<SSL*>(client.SSL_LPSSL));
    if (result > 0) {
        Detail("SSL Connection worked");
        client.SSL_SSLCONNECTED = 1;
        simple::ClientHandshakeDone(client);
        return 0;
    }
    const ErrorReport report = Analyse(client.SSL_LPSSL, result);
    // A would-block handshake answers 0 and stays unconnected, so the next read or write calls
    // this again.
    if (report.number == kWouldBlock) {
        Detail("SSL Connection did not complete now, it will need to be called again " +
               std::string(kTypical));
        return 0;
    }
    ErrorLine("SSL Error calling SSL_connect : " + report.text);
    // The returned number is the last queued reason, or -62 when none was queued. The client is
    // closed with -71, -69 or -92 from HandshakeFailure.
    const std::int32_t number = report.number != 0 ? report.number : -62;
    CloseDownSSLSocket(client, HandshakeFailure(client, report), number);
    return number;
}

void CloseDownSSLSocket(SimpleClient& client, std::int32_t netError, std::int32_t sslError) {
    if (LoggingOn()) {
        DLLLog(kLogInfo, kProcedure, "Aborting the Socket = " + std::to_string(client.SOCKET));
    }
    simple::ClientHandshakeFailed(client, netError, sslError);
}

std::int32_t SSL_Our_ClientWrite(SimpleClient& client, const char* bytes, std::int32_t length,
                                 std::int32_t& sslError) {
    return WriteThrough(client, kClientSide, bytes, length, sslError);
}

std::int32_t SSL_Our_ClientRead(SimpleClient& client, std::int32_t size, char* buffer,
                                std::int32_t& sslError) {
    return ReadThrough(
        client, kClientSide, [](SimpleClient& c) { (void)simple::SimpleClientWrite(c); }, size,
        buffer, sslError);
}

bool SSL_Our_Pending(void* ssl) {
    // True when SSL already holds decrypted bytes. A read then returns data even though the socket
    // has nothing new.
    return ssl != nullptr && Lib().rl_SSL_pending(static_cast<SSL*>(ssl)) > 0;
}

std::int32_t SSL_Our_ServerSwitchToSSL(SimpleConnection& connection, const SimplePort& port,
                                       std::int32_t& sslError) {
    sslError = 0;
    if (LoggingOn()) {
        DLLLog(kLogInfo, kProcedure,
               "qSimpleServerListeningPorts.SSL_lpSSL_CTX = " + Handle(port.SSL_LPSSL_CTX[0]));
    }
    // A port without a context refuses rather than serve in plain text.
    if (port.SSL_LPSSL_CTX[0] != nullptr && InitLogged() != 0) return -64;
    if (port.SSL_LPSSL_CTX[0] == nullptr) {
        Detail("SSL Connection lpSSL_CTX2 = 0. SSL probably been closed and freed already.");
        return -64;
    }
    // Only the port's first context is used for accepted connections.
    SSL* ssl = Lib().rl_SSL_new(static_cast<SSL_CTX*>(port.SSL_LPSSL_CTX[0]));
    connection.SSL_LPSSL = ssl;
    if (ssl == nullptr) {
        DLLLog(kLogError, kProcedure, "SSL. Error SSL_New failed.");
        return -64;
    }
    if (!AttachSocket(ssl, connection.SOCKET)) {
        std::int32_t number = 0;
        ErrorLine("SSL Error calling SSL_set_fd : " + SSL_Our_GetErrorString(ssl, number));
        return -64;
    }
    connection.SSL_CALLED_SSL_SET_FD = 1;
    connection.SSL_SSLCONNECTED = 0;
    connection.handshakeDeadline = SimpleNow() + kSSLHandshakeTime;
    return SSL_Our_ServerTrySSLAccept(connection, sslError);
}

std::int32_t SSL_Our_ServerTrySSLAccept(SimpleConnection& connection, std::int32_t& sslError) {
    sslError = 0;
    if (connection.SSL_SSLCONNECTED == 1) return 0;
    if (DLLLogAllOn()) {
        DLLLogAllDetail(
            kProcedure,
            "qSimpleServerConnections.SSL_lpSSL = " + Handle(connection.SSL_LPSSL) +
                " connections=" + std::to_string(SimpleSockets().qSimpleServerConnections.size()));
    }
    // A missing handle answers 0, the same as a handshake that is still pending.
    if (connection.SSL_LPSSL == nullptr) {
        Detail(kGone);
        return 0;
    }
    const SSLEntryPoints& e = Lib();
    e.rl_ERR_clear_error();
    const int result = e.rl_SSL_accept(static_cast<SSL*>(connection.SSL_LPSSL));
    Detail("result of call to SSL_accept=" + std::to_string(result));
    if (result > 0) {
        Detail("SSL Accept Incoming Connection worked");
        connection.SSL_SSLCONNECTED = 1;
        return 0;
    }
    const ErrorReport report = Analyse(connection.SSL_LPSSL, result);
    // A would-block handshake answers 0 with sslError 0. Only a real failure sets sslError and
    // answers -64.
    if (report.number == kWouldBlock) {
        ErrorLine(
            "SSL Accept Incoming Connection did not complete now, it will need to be called "
            "again " +
            std::string(kTypical));
        return 0;
    }
    ErrorLine("SSL Error calling SSL_accept : " + report.text);
    sslError = report.number;
    return -64;
}

std::int32_t SSL_Our_ServerWrite(SimpleConnection& connection, const char* bytes,
                                 std::int32_t length, std::int32_t& sslError) {
    return WriteThrough(connection, kServerSide, bytes, length, sslError);
}

std::int32_t SSL_Our_ServerRead(SimpleConnection& connection, std::int32_t size, char* buffer,
                                std::int32_t& sslError) {
    return ReadThrough(
        connection, kServerSide, [](SimpleConnection& c) { (void)simple::SimpleServerWrite(c); },
        size, buffer, sslError);
}

std::int32_t SSL_Our_ServerContexts(SimplePort& port) {
    // Only ports with SSL equal to 1 build contexts; any other port answers 0 with nothing built.
    if (port.SSL != 1) return 0;
    if (Clipped(port.SSL_CERTIFICATEFILE[0]).empty()) return -63;
    if (const std::int32_t result = InitLogged(); result != 0) return result;
    // Slots without a certificate are skipped and keep their value. Each built slot gets a TLS
    // 1.2+ server context, and all slots share the port's CA file and verify setting.
    for (std::size_t i = 0; i < port.SSL_LPSSL_CTX.size(); ++i) {
        if (Clipped(port.SSL_CERTIFICATEFILE[i]).empty()) continue;
        SSL_CTX* context = NewContext(Lib().rl_TLS_server_method(), TLS1_2_VERSION, 0);
        port.SSL_LPSSL_CTX[i] = context;
        std::int32_t result = context == nullptr ? -61 : 0;
        if (result == 0) {
            result = LoadContextFiles(
                context, {port.SSL_CERTIFICATEFILE[i], port.SSL_PRIVATEKEYFILE[i], port.SSL_CAFILE,
                          port.SSL_DONTVERIFYREMOTECERTIFICATEWITHCAFILE == 0});
        }
        if (result != 0) {
            // On any failure every context built so far is freed and its slot nulled before the
            // code is returned.
            SSL_Our_FreeServerContexts(port);
            return result;
        }
    }
    return 0;
}

void SSL_Our_FreeServerContexts(SimplePort& port) {
    // Passing a null SSL makes SSL_Our_Free release only the context and null the slot.
    for (void*& context : port.SSL_LPSSL_CTX) SSL_Our_Free(nullptr, &context);
}

bool SSL_Our_SendCloseNotify(const SimpleClosingFields& record) {
    // Answers true when nothing has to be sent (no handle, or no completed handshake) or when
    // close_notify went out. Answers false only when SSL_shutdown wants to write, so the caller
    // can try again.
    if (record.SSL_LPSSL == nullptr || record.SSL_SSLCONNECTED != 1) return true;
    const SSLEntryPoints& e = Lib();
    SSL* ssl = static_cast<SSL*>(record.SSL_LPSSL);
    e.rl_ERR_clear_error();
    const int result = e.rl_SSL_shutdown(ssl);
    const bool wantsRoom = result < 0 && e.rl_SSL_get_error(ssl, result) == SSL_ERROR_WANT_WRITE;
    // The queue is cleared again so this shutdown's errors do not reach the next SSL_get_error on
    // the thread.
    e.rl_ERR_clear_error();
    Detail((wantsRoom ? "close_notify waits for room. Result (SSL_Shutdown) = "
                      : "close_notify sent. Result (SSL_Shutdown) = ") +
           std::to_string(result));
    return !wantsRoom;
}

std::int32_t SSL_Our_Close(void* ssl, void** context) {
    int result = 0;
    if (ssl != nullptr) {
        const SSLEntryPoints& e = Lib();
        Detail("Before SSL_Shutdown " + Handle(ssl));
        e.rl_ERR_clear_error();
        // One SSL_shutdown call sends close_notify and does not wait for the peer's. Its result is
        // returned, or 0 when there was no handle.
        result = e.rl_SSL_shutdown(static_cast<SSL*>(ssl));
        e.rl_ERR_clear_error();
        Detail("Result (SSL_Shutdown) = " + std::to_string(result));
    }
    SSL_Our_Free(ssl, context);
    return result;
}

void SSL_Our_Free(void* ssl, void** context) {
    if (ssl != nullptr) {
        Detail("Before SSL_Free " + Handle(ssl));
        // SSL_free also frees the BIO that AttachSocket gave it. The caller's own pointer is not
        // cleared here.
        Lib().rl_SSL_free(static_cast<SSL*>(ssl));
        Detail(" After SSL_Free");
    }
    if (context != nullptr && *context != nullptr) {
        Detail("Before CTX Free " + Handle(*context) + " CTX#=0");
        // The context slot is nulled through the pointer, so a second call on the same slot does
        // nothing.
        Lib().rl_SSL_CTX_free(static_cast<SSL_CTX*>(*context));
        *context = nullptr;
        Detail(" After SSL_CTX+Free");
    }
}

std::string SSL_Our_GetErrorString(void* ssl, std::int32_t& number) {
    if (ssl == nullptr) {
        Detail(kGone);
        return {};
    }
    // `number` goes in as the result passed to SSL_get_error and comes back as the report's
    // number.
    ErrorReport report = Analyse(ssl, number);
    number = report.number;
    return std::move(report.text);
}

void InstallSSLWrapper() {
    // The simple sockets reach this file's functions through this table, which only this function
    // fills.
    SimpleSSLOperations& table = SimpleSSL();
    table.SSL_Our_ClientOpen = SSL_Our_ClientOpen;
    table.SSL_Our_ClientSwitchToSSL = SSL_Our_ClientSwitchToSSL;
    table.SSL_Our_ClientWrite = SSL_Our_ClientWrite;
    table.SSL_Our_ClientRead = SSL_Our_ClientRead;
    table.SSL_Our_Pending = SSL_Our_Pending;
    table.SSL_Our_ServerSwitchToSSL = SSL_Our_ServerSwitchToSSL;
    table.SSL_Our_ServerWrite = SSL_Our_ServerWrite;
    table.SSL_Our_ServerRead = SSL_Our_ServerRead;
    table.SSL_Our_ServerContexts = SSL_Our_ServerContexts;
    table.SSL_Our_FreeServerContexts = SSL_Our_FreeServerContexts;
    table.SSL_Our_SendCloseNotify = SSL_Our_SendCloseNotify;
    table.SSL_Our_Close = SSL_Our_Close;
    table.SSL_Our_Free = SSL_Our_Free;
}

}  // namespace net
