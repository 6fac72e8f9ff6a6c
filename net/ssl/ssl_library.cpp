// Loading OpenSSL 3 at run time (see ssl_library.h).
#include "net/ssl/ssl_library.h"

#include <mutex>
#include <utility>

namespace net {
namespace {

using LoaderState = oslayer::LoadedLibraryState<SSLEntryPoints>;

// Lowest value of OpenSSL_version_num that is accepted. A library that binds every required entry
// but reports less is still refused with -72.
constexpr unsigned long kLowestVersion = 0x30000000UL;

// The loader state is a function-local static, so it is built on first use. C++ guarantees that
// construction runs once even when threads race here. The default file name can be replaced for a
// while through ScopedSSLLibraryName.
LoaderState& State() {
    static LoaderState state("libssl.so.3");
    return state;
}

// Binds every entry; false when a required one is missing. libcrypto's functions are found
// through libssl, which depends on it.
bool BindAll(void* library, SSLEntryPoints& e) {
    bool complete = true;
    // Each entry is looked up by its exported name. A required entry that stays null clears
    // `complete`, but binding goes on, so one call reports the whole table.
    const auto bind = [&](const char* symbol, auto& into, bool required = true) {
        oslayer::BindSymbol(library, symbol, into);
        if (required && into == nullptr) complete = false;
    };
    bind("ERR_get_error", e.rl_ERR_get_error);
    bind("ERR_error_string_n", e.rl_ERR_error_string_n);
    bind("ERR_clear_error", e.rl_ERR_clear_error);
    bind("SSL_CTX_load_verify_locations", e.rl_SSL_CTX_load_verify_locations);
    bind("SSL_CTX_set_verify_depth", e.rl_SSL_CTX_set_verify_depth);
    bind("SSL_CTX_set_verify", e.rl_SSL_CTX_set_verify);
    bind("SSL_CTX_check_private_key", e.rl_SSL_CTX_check_private_key);
    bind("SSL_CTX_use_certificate_file", e.rl_SSL_CTX_use_certificate_file);
    bind("SSL_CTX_use_PrivateKey_file", e.rl_SSL_CTX_use_PrivateKey_file);
    bind("SSL_CTX_set_default_passwd_cb", e.rl_SSL_CTX_set_default_passwd_cb);
    bind("SSL_CTX_ctrl", e.rl_SSL_CTX_ctrl);
    bind("SSL_CTX_free", e.rl_SSL_CTX_free);
    bind("SSL_CTX_new", e.rl_SSL_CTX_new);
    bind("SSL_free", e.rl_SSL_free);
    bind("SSL_shutdown", e.rl_SSL_shutdown);
    bind("SSL_read", e.rl_SSL_read);
    bind("SSL_write", e.rl_SSL_write);
    bind("SSL_accept", e.rl_SSL_accept);
    bind("SSL_connect", e.rl_SSL_connect);
    bind("SSL_set_bio", e.rl_SSL_set_bio);
    bind("SSL_new", e.rl_SSL_new);
    bind("SSL_get_error", e.rl_SSL_get_error);
    bind("SSL_ctrl", e.rl_SSL_ctrl);
    bind("SSL_set1_host", e.rl_SSL_set1_host);
    bind("SSL_get0_param", e.rl_SSL_get0_param);
    bind("X509_VERIFY_PARAM_set1_ip_asc", e.rl_X509_VERIFY_PARAM_set1_ip_asc);
    bind("SSL_get_verify_result", e.rl_SSL_get_verify_result);
    bind("SSL_pending", e.rl_SSL_pending);
    bind("TLS_client_method", e.rl_TLS_client_method);
    bind("TLS_server_method", e.rl_TLS_server_method);
    // The two SSLv* entries are passed required = false, so their absence never fails the load;
    // ClientContext tests them for null before use.
    bind("SSLv3_client_method", e.rl_SSLv3_client_method, false);
    bind("SSLv2_client_method", e.rl_SSLv2_client_method, false);
    bind("OPENSSL_init_ssl", e.rl_OPENSSL_init_ssl);
    bind("OpenSSL_version_num", e.rl_OpenSSL_version_num);
    bind("BIO_meth_new", e.rl_BIO_meth_new);
    bind("BIO_meth_set_write", e.rl_BIO_meth_set_write);
    bind("BIO_meth_set_read", e.rl_BIO_meth_set_read);
    bind("BIO_meth_set_ctrl", e.rl_BIO_meth_set_ctrl);
    bind("BIO_get_new_index", e.rl_BIO_get_new_index);
    bind("BIO_new", e.rl_BIO_new);
    bind("BIO_set_data", e.rl_BIO_set_data);
    bind("BIO_get_data", e.rl_BIO_get_data);
    bind("BIO_set_init", e.rl_BIO_set_init);
    bind("BIO_set_flags", e.rl_BIO_set_flags);
    bind("BIO_clear_flags", e.rl_BIO_clear_flags);
    bind("BIO_test_flags", e.rl_BIO_test_flags);
    return complete;
}

}  // namespace

// Everything runs under the state's lock. After the first success every call returns the address
// of the same stored table. A failed load leaves `loaded` false and the state untouched, so the
// next call opens the file again.
SSLLoad LoadSSLLibrary() {
    LoaderState& state = State();
    std::lock_guard guard(state.lock);
    if (state.loaded) return {0, &state.entryPoints};
    void* library = oslayer::OpenLibrary(state.name);
    if (library == nullptr) return {-73, nullptr};
    SSLEntryPoints entryPoints;
    // The || short-circuits, so OpenSSL_version_num is called only after BindAll has bound it and
    // it cannot be null here.
    if (!BindAll(library, entryPoints) || entryPoints.rl_OpenSSL_version_num() < kLowestVersion) {
        return {-72, nullptr};
    }
    // The table is copied into the shared state only after every check has passed, so a partly
    // bound table never becomes visible.
    state.entryPoints = entryPoints;
    state.loaded = true;
    return {0, &state.entryPoints};
}

ScopedSSLLibraryName::ScopedSSLLibraryName(std::string name) : scope_(State(), std::move(name)) {}

// scope_ holds the name swap for the object's lifetime. The table is written under the loader's
// lock with `loaded` set, so the next LoadSSLLibrary returns it without opening any file.
ScopedSSLEntryPoints::ScopedSSLEntryPoints(const SSLEntryPoints& entryPoints)
    : scope_("(installed entry points)") {
    LoaderState& state = State();
    std::lock_guard guard(state.lock);
    state.entryPoints = entryPoints;
    state.loaded = true;
}

}  // namespace net
