// The SSL wrapper of the simple sockets: the client's context and connection, the server
// connections made from their port's first context, handshakes driven without blocking (one
// attempt per notification until they end), reads and writes through SSL, the shut-down at close,
// and the SSL library's errors turned into the library's codes and texts.
//
// Runs on OpenSSL 3 bound at run time (ssl_library.h). TLS 1.2 is the lowest protocol a context
// allows unless SSL_METHOD asks for TLS 1.0 or 1.1 alone, which the library's security level then
// refuses in the handshake; SSLv2 and SSLv3 cannot be had (-61). The SSL connection reads and
// writes through the WinSock face, so the reactor re-arms its notifications on SSL traffic too and
// no write raises SIGPIPE. Every function expects the library lock held (callback-window thread
// or an owner's operation).
#pragma once

#include <cstdint>
#include <string>

#include "net/sockets/simple_records.h"
#include "net/sockets/simple_ssl.h"

namespace net {

// How long a handshake may take from the socket's attachment, in hundredths of a second; the
// timer gives up a client or connection whose handshake has not ended by then.
inline constexpr Instant kSSLHandshakeTime = 500;

// Fills the simple sockets' table of SSL operations (SimpleSSL) with this wrapper's. Called once
// at process start, before any SSL open.
void InstallSSLWrapper();

// 1 once SSL_Our_Init has initialised the library (never undone).
[[nodiscard]] std::int32_t SSLInitialised();

// Loads and initialises the library once: 0, the loader's -73 or -72, or -61.
[[nodiscard]] std::int32_t SSL_Our_Init();

// The client's context and connection (before its connect): 0, the loader's -73 or -72, or
// -61, -65 to -68.
[[nodiscard]] std::int32_t SSL_Our_ClientOpen(SimpleClient& client);
// Attaches the connected socket and makes the first handshake attempt: 0 (done or pending),
// -62 when the client has no SSL connection or the socket cannot be attached, or the failed
// attempt's SSL error number.
[[nodiscard]] std::int32_t SSL_Our_ClientSwitchToSSL(SimpleClient& client);
// One handshake attempt: 0 (done or pending); a failure gives the client up (CloseDownSSLSocket)
// and answers its SSL error number (never 0).
[[nodiscard]] std::int32_t SSL_Our_ClientOpenTryConnect(SimpleClient& client);
// Gives a client whose handshake failed up: finished, closed abortively with its SSL handles, its
// unsent packets deleted, record 8 with `netError` and `sslError`.
void CloseDownSSLSocket(SimpleClient& client, std::int32_t netError, std::int32_t sslError);
// Writes `length` bytes: the count written, 0 (nothing now: handshake pending), -62 (the
// handshake failed: the client is given up) or -74 with `sslError` (10035: try again later).
[[nodiscard]] std::int32_t SSL_Our_ClientWrite(SimpleClient& client, const char* bytes,
                                               std::int32_t length, std::int32_t& sslError);
// Reads at most `size` bytes: the count, 0 (nothing now) or a code with `sslError`; -75 with
// `sslError` 0 is the peer's close_notify (no failure answers 0 there).
[[nodiscard]] std::int32_t SSL_Our_ClientRead(SimpleClient& client, std::int32_t size, char* buffer,
                                              std::int32_t& sslError);

// Decrypted bytes waiting in the SSL connection (none without one).
[[nodiscard]] bool SSL_Our_Pending(void* ssl);

// Puts an accepted connection under SSL with its port's first context and makes the first
// accept attempt: 0 or -64 with `sslError` set to the reason.
[[nodiscard]] std::int32_t SSL_Our_ServerSwitchToSSL(SimpleConnection& connection,
                                                     const SimplePort& port,
                                                     std::int32_t& sslError);
// One accept attempt: 0 (done or pending) or -64, `sslError` set to the reason.
[[nodiscard]] std::int32_t SSL_Our_ServerTrySSLAccept(SimpleConnection& connection,
                                                      std::int32_t& sslError);
[[nodiscard]] std::int32_t SSL_Our_ServerWrite(SimpleConnection& connection, const char* bytes,
                                               std::int32_t length, std::int32_t& sslError);
[[nodiscard]] std::int32_t SSL_Our_ServerRead(SimpleConnection& connection, std::int32_t size,
                                              char* buffer, std::int32_t& sslError);

// A listening port's server contexts, one per entry with a certificate: 0, -63 (an SSL port
// without a certificate), the loader's -73 or -72, -61, -65 to -68. Failing, it frees what it
// made.
[[nodiscard]] std::int32_t SSL_Our_ServerContexts(SimplePort& port);
void SSL_Our_FreeServerContexts(SimplePort& port);

// Sends close_notify on a connection whose handshake has ended (nothing otherwise), before the
// TCP connection is half-closed, so that the peer can tell the end from a truncation. False when
// the socket had no room for it (or for the rest of a record half out before it): call again
// once it has; true when nothing is left to go (also when the connection failed).
[[nodiscard]] bool SSL_Our_SendCloseNotify(const SimpleClosingFields& record);
// Shuts the SSL connection down (one call, no wait) and frees it, then the context when one is
// given (which becomes 0). Answers SSL_shutdown's result, 0 without a connection.
std::int32_t SSL_Our_Close(void* ssl, void** context);
// Frees them without a shut-down (their socket is closed already).
void SSL_Our_Free(void* ssl, void** context);

// Analyses a failed call's `number` (its result) on `ssl`: the number becomes 10035 for a retry,
// else the reason of the last queued error (the result when the queue is empty); the text names
// the kind and lists the queued errors.
[[nodiscard]] std::string SSL_Our_GetErrorString(void* ssl, std::int32_t& number);

}  // namespace net
