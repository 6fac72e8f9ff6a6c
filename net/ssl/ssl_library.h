// The SSL library (OpenSSL 3), loaded by file name at run time: only its headers are used at
// build time and nothing links against it, so that the networking library runs where no SSL
// library is installed and refuses only SSL there.
//
// The entries are OpenSSL 3's own functions; ssl_wrapper.cpp maps the older interface the simple
// sockets were written against onto them. SSLv2_client_method and SSLv3_client_method no longer
// exist in OpenSSL 3: their entries stay unbound (nullptr), every other entry is required.
// Process-wide, set by the first successful load and never released; loads are serialised.
#pragma once

#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <cstdint>
#include <string>

#include "oslayer/loaded_library.h"

namespace net {

struct SSLEntryPoints {
    unsigned long (*rl_ERR_get_error)() = nullptr;
    void (*rl_ERR_error_string_n)(unsigned long, char*, std::size_t) = nullptr;
    void (*rl_ERR_clear_error)() = nullptr;
    int (*rl_SSL_CTX_load_verify_locations)(SSL_CTX*, const char*, const char*) = nullptr;
    void (*rl_SSL_CTX_set_verify_depth)(SSL_CTX*, int) = nullptr;
    void (*rl_SSL_CTX_set_verify)(SSL_CTX*, int, SSL_verify_cb) = nullptr;
    int (*rl_SSL_CTX_check_private_key)(const SSL_CTX*) = nullptr;
    int (*rl_SSL_CTX_use_certificate_file)(SSL_CTX*, const char*, int) = nullptr;
    int (*rl_SSL_CTX_use_PrivateKey_file)(SSL_CTX*, const char*, int) = nullptr;
    void (*rl_SSL_CTX_set_default_passwd_cb)(SSL_CTX*, pem_password_cb*) = nullptr;
    long (*rl_SSL_CTX_ctrl)(SSL_CTX*, int, long, void*) = nullptr;
    void (*rl_SSL_CTX_free)(SSL_CTX*) = nullptr;
    SSL_CTX* (*rl_SSL_CTX_new)(const SSL_METHOD*) = nullptr;
    void (*rl_SSL_free)(SSL*) = nullptr;
    int (*rl_SSL_shutdown)(SSL*) = nullptr;
    int (*rl_SSL_read)(SSL*, void*, int) = nullptr;
    int (*rl_SSL_write)(SSL*, const void*, int) = nullptr;
    int (*rl_SSL_accept)(SSL*) = nullptr;
    int (*rl_SSL_connect)(SSL*) = nullptr;
    void (*rl_SSL_set_bio)(SSL*, BIO*, BIO*) = nullptr;
    SSL* (*rl_SSL_new)(SSL_CTX*) = nullptr;
    int (*rl_SSL_get_error)(const SSL*, int) = nullptr;
    long (*rl_SSL_ctrl)(SSL*, int, long, void*) = nullptr;
    int (*rl_SSL_set1_host)(SSL*, const char*) = nullptr;
    X509_VERIFY_PARAM* (*rl_SSL_get0_param)(SSL*) = nullptr;
    int (*rl_X509_VERIFY_PARAM_set1_ip_asc)(X509_VERIFY_PARAM*, const char*) = nullptr;
    long (*rl_SSL_get_verify_result)(const SSL*) = nullptr;
    int (*rl_SSL_pending)(const SSL*) = nullptr;
    const SSL_METHOD* (*rl_TLS_client_method)() = nullptr;
    const SSL_METHOD* (*rl_TLS_server_method)() = nullptr;
    const SSL_METHOD* (*rl_SSLv3_client_method)() = nullptr;
    const SSL_METHOD* (*rl_SSLv2_client_method)() = nullptr;
    int (*rl_OPENSSL_init_ssl)(std::uint64_t, const OPENSSL_INIT_SETTINGS*) = nullptr;
    unsigned long (*rl_OpenSSL_version_num)() = nullptr;
    BIO_METHOD* (*rl_BIO_meth_new)(int, const char*) = nullptr;
    int (*rl_BIO_meth_set_write)(BIO_METHOD*, int (*)(BIO*, const char*, int)) = nullptr;
    int (*rl_BIO_meth_set_read)(BIO_METHOD*, int (*)(BIO*, char*, int)) = nullptr;
    int (*rl_BIO_meth_set_ctrl)(BIO_METHOD*, long (*)(BIO*, int, long, void*)) = nullptr;
    int (*rl_BIO_get_new_index)() = nullptr;
    BIO* (*rl_BIO_new)(const BIO_METHOD*) = nullptr;
    void (*rl_BIO_set_data)(BIO*, void*) = nullptr;
    void* (*rl_BIO_get_data)(BIO*) = nullptr;
    void (*rl_BIO_set_init)(BIO*, int) = nullptr;
    void (*rl_BIO_set_flags)(BIO*, int) = nullptr;
    void (*rl_BIO_clear_flags)(BIO*, int) = nullptr;
    int (*rl_BIO_test_flags)(const BIO*, int) = nullptr;
};

struct SSLLoad {
    std::int32_t result = 0;  // 0; -73 cannot be loaded; -72 an entry missing or below 3.0
    const SSLEntryPoints* entryPoints = nullptr;  // set when result is 0
};

// The entry points, loading the library first when no load has succeeded yet.
[[nodiscard]] SSLLoad LoadSSLLibrary();

// Tests only: while it lives, LoadSSLLibrary loads `name` instead ("libssl.so.3").
class ScopedSSLLibraryName {
  public:
    explicit ScopedSSLLibraryName(std::string name);

  private:
    oslayer::ScopedLibraryName<SSLEntryPoints> scope_;
};

// Tests only: while it lives, LoadSSLLibrary answers `entryPoints` as loaded.
class ScopedSSLEntryPoints {
  public:
    explicit ScopedSSLEntryPoints(const SSLEntryPoints& entryPoints);

  private:
    ScopedSSLLibraryName scope_;
};

}  // namespace net
