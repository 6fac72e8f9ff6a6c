// The SSL operations the simple sockets call. The SSL wrapper (net/ssl/) works on the sockets'
// records and so sits above them: it fills this table at process start (InstallSSLWrapper), and
// the sockets reach it only through the table, never by including it.
//
// Until the table is filled no SSL context can be made: an SSL open or port answers -61, and the
// entries that only an SSL connection reaches do nothing. Every entry expects the library lock
// held (callback-window thread or an owner's operation); see net/ssl/ssl_wrapper.h for what each
// one does.
#pragma once

#include <cstdint>

#include "net/sockets/simple_records.h"

namespace net {

// The SSL library's reason for a certificate that failed verification.
inline constexpr std::int32_t kSSLCertificateVerifyFailed = 134;

struct SimpleSSLOperations {
    static constexpr std::int32_t kNoSSL = -61;

    std::int32_t (*SSL_Our_ClientOpen)(SimpleClient&) = [](SimpleClient&) { return kNoSSL; };
    std::int32_t (*SSL_Our_ClientSwitchToSSL)(SimpleClient&) = [](SimpleClient&) {
        return std::int32_t{-62};
    };
    std::int32_t (*SSL_Our_ClientWrite)(SimpleClient&, const char*, std::int32_t, std::int32_t&) =
        [](SimpleClient&, const char*, std::int32_t, std::int32_t&) { return std::int32_t{-62}; };
    std::int32_t (*SSL_Our_ClientRead)(SimpleClient&, std::int32_t, char*, std::int32_t&) =
        [](SimpleClient&, std::int32_t, char*, std::int32_t&) { return std::int32_t{-62}; };
    bool (*SSL_Our_Pending)(void* ssl) = [](void*) { return false; };
    std::int32_t (*SSL_Our_ServerSwitchToSSL)(SimpleConnection&, const SimplePort&, std::int32_t&) =
        [](SimpleConnection&, const SimplePort&, std::int32_t&) { return std::int32_t{-64}; };
    std::int32_t (*SSL_Our_ServerWrite)(SimpleConnection&, const char*, std::int32_t,
                                        std::int32_t&) = [](SimpleConnection&, const char*,
                                                            std::int32_t, std::int32_t&) {
        return std::int32_t{-64};
    };
    std::int32_t (*SSL_Our_ServerRead)(SimpleConnection&, std::int32_t, char*, std::int32_t&) =
        [](SimpleConnection&, std::int32_t, char*, std::int32_t&) { return std::int32_t{-64}; };
    std::int32_t (*SSL_Our_ServerContexts)(SimplePort&) = [](SimplePort&) { return kNoSSL; };
    void (*SSL_Our_FreeServerContexts)(SimplePort&) = [](SimplePort&) {};
    bool (*SSL_Our_SendCloseNotify)(const SimpleClosingFields&) = [](const SimpleClosingFields&) {
        return true;
    };
    std::int32_t (*SSL_Our_Close)(void* ssl, void** context) = [](void*, void**) {
        return std::int32_t{0};
    };
    void (*SSL_Our_Free)(void* ssl, void** context) = [](void*, void**) {};
};

// The one table of the process.
[[nodiscard]] SimpleSSLOperations& SimpleSSL();

}  // namespace net
