// The SSL library's loader; the wrapper's error texts and a handshake failing inside a write,
// over a table of fake entries that script the error kind and the error queue.
#include "net/ssl/ssl_wrapper.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <deque>
#include <string>

#include "net/sockets/simple_records.h"
#include "net/ssl/ssl_library.h"

namespace net {
namespace {

// The loader is expected to return 0 for the default library, -73 with no entry table when the
// named file cannot be found, and -72 for a real library that lacks SSL's entries.
TEST(SslLibraryTest, LoadsOpenSslThreeAndRefusesWhatIsMissingOrIncomplete) {
    EXPECT_EQ(LoadSSLLibrary().result, 0);
    {
        const ScopedSSLLibraryName missing("libtessik-no-such-library.so");
        EXPECT_EQ(LoadSSLLibrary().result, -73);
        EXPECT_EQ(LoadSSLLibrary().entryPoints, nullptr);
    }
    {
        // libz is a shared library that is present but exports no SSL functions, so it exercises
        // the incomplete case.
        const ScopedSSLLibraryName incomplete("libz.so.1");
        EXPECT_EQ(LoadSSLLibrary().result, -72) << "a library without SSL's entries";
    }
    const SSLLoad load = LoadSSLLibrary();
    ASSERT_EQ(load.result, 0) << "the previous load comes back";
    EXPECT_NE(load.entryPoints->rl_SSL_CTX_new, nullptr);
    // Entries that OpenSSL 3 no longer exports stay null, yet the load still reports 0.
    EXPECT_EQ(load.entryPoints->rl_SSLv2_client_method, nullptr) << "gone in OpenSSL 3";
    EXPECT_EQ(load.entryPoints->rl_SSLv3_client_method, nullptr) << "gone in OpenSSL 3";
}

// The scripted library: SSL_get_error answers `kind`, the queue hands out `queue`.
struct FakeLibrary {
    // The fields are static because the table holds captureless functions, which cannot reach
    // per-object state.
    static inline int kind = 0;
    static inline std::deque<unsigned long> queue;
    static inline std::size_t textLength = 0;  // 0: the error's number as text

    static int GetError(const SSL*, int) { return kind; }
    // Like ERR_get_error, it returns 0 once the queue is empty, and the wrapper stops reading
    // there.
    static unsigned long NextError() {
        if (queue.empty()) return 0;
        const unsigned long error = queue.front();
        queue.pop_front();
        return error;
    }
    // With textLength 0, the error 42 is written as "e42". snprintf cuts the text to size - 1
    // characters and ends it with a terminator.
    static void ErrorText(unsigned long error, char* buffer, std::size_t size) {
        const std::string text =
            textLength == 0 ? "e" + std::to_string(error) : std::string(textLength, 'x');
        std::snprintf(buffer, size, "%s", text.c_str());
    }
    // One counter for both SSL_free and SSL_CTX_free, so the handshake test expects 2.
    static inline int freed = 0;

    static SSLEntryPoints Table() {
        SSLEntryPoints table;
        table.rl_SSL_get_error = GetError;
        table.rl_ERR_get_error = NextError;
        table.rl_ERR_error_string_n = ErrorText;
        // Clearing does nothing, so the scripted queue stays intact until the wrapper reads it.
        table.rl_ERR_clear_error = [] {};
        // The fake connect always fails, so any handshake lands in the error path.
        table.rl_SSL_connect = [](SSL*) { return -1; };
        table.rl_SSL_shutdown = [](SSL*) { return 0; };
        table.rl_SSL_free = [](SSL*) { ++freed; };
        table.rl_SSL_CTX_free = [](SSL_CTX*) { ++freed; };
        return table;
    }
};

class FakeSslLibraryTest : public ::testing::Test {
  protected:
    // entries_ is built before this body runs, so the fake table is already in place when the
    // wrapper is installed. The statics are reset because they are shared across tests.
    FakeSslLibraryTest() {
        InstallSSLWrapper();
        FakeLibrary::kind = 0;
        FakeLibrary::queue.clear();
        FakeLibrary::textLength = 0;
        FakeLibrary::freed = 0;
    }
    // number is in/out: the wrapper may overwrite it from the queue or leave it unchanged.
    std::string Text(int kind, std::int32_t& number) {
        FakeLibrary::kind = kind;
        return SSL_Our_GetErrorString(&connection_, number);
    }

    // Only the address is passed on as the connection. The fake never dereferences it.
    int connection_ = 0;  // any address stands for the connection
    ScopedSSLEntryPoints entries_{FakeLibrary::Table()};
};

// The kinds are OpenSSL's SSL_ERROR_* values 0 to 8. 11 is none of them and falls to "Unknown".
// Only the want-read and want-write kinds set number to 10035; the others take the queue's 42.
TEST_F(FakeSslLibraryTest, EveryKindNamesItselfAndOnlyTheWantsAskForARetry) {
    const std::string retry =
        " The operation did not complete; the same TLS/SSL I/O function should be called again "
        "later.";
    struct Case {
        int kind;
        std::int32_t number;
        std::string text;
    };
    for (const Case& c :
         {Case{0, 42,
               "SSL_ERROR_NONE [e42] No Error occurred. The TLS/SSL I/O operation completed."},
          Case{6, 42, "SSL_ERROR_ZERO_RETURN [e42] The TLS/SSL connection has been closed."},
          Case{2, 10035, "SSL_ERROR_WANT_READ [e42]" + retry},
          Case{3, 10035, "SSL_ERROR_WANT_WRITE [e42]" + retry},
          Case{7, 42, "SSL_ERROR_WANT_CONNECT [e42]" + retry},
          Case{8, 42, "SSL_ERROR_WANT_ACCEPT [e42]" + retry},
          Case{4, 42,
               "SSL_ERROR_WANT_X509_LOOKUP [e42] The operation did not complete because an "
               "application callback set by SSL_CTX_set_client_cert_cb() has asked to be called "
               "again. The TLS/SSL I/O function should be called again later. "},
          Case{5, 42, "SSL_ERROR_SYSCALL [e42] Some I/O error occurred. SSL Error Code = 5"},
          Case{1, 42,
               "SSL_ERROR_SSL [e42] A failure in the SSL library occurred, usually a protocol "
               "error. SSL Error Code Error = 42"},
          Case{11, 42, "Unknown SSL Error [e42]"}}) {
        SCOPED_TRACE(c.kind);
        // The queue is refilled on each pass because every call drains it.
        FakeLibrary::queue = {42};
        std::int32_t number = -1;
        EXPECT_EQ(Text(c.kind, number), c.text);
        EXPECT_EQ(number, c.number);
    }
}

// The number comes from the reason of the last entry in the queue. With {wide, verify} it is 134;
// reversed, it is 0x186 = 390, not 390 & 0xFF = 134.
TEST_F(FakeSslLibraryTest, TheNumberIsTheLastReasonWhole) {
    const unsigned long verifyFailed = ERR_PACK(ERR_LIB_SSL, 0, SSL_R_CERTIFICATE_VERIFY_FAILED);
    const unsigned long wideReason = ERR_PACK(ERR_LIB_SSL, 0, 0x186);  // low 8 bits are 134 too
    FakeLibrary::queue = {wideReason, verifyFailed};
    std::int32_t number = -1;
    // Only the prefix is compared, since the bracket holds the packed codes as text.
    EXPECT_EQ(Text(1, number).substr(0, 15), "SSL_ERROR_SSL [");
    EXPECT_EQ(number, kSSLCertificateVerifyFailed);
    FakeLibrary::queue = {verifyFailed, wideReason};
    number = -1;
    (void)Text(1, number);
    EXPECT_EQ(number, 0x186) << "not cut to its low 8 bits";
    EXPECT_TRUE(FakeLibrary::queue.empty()) << "the queue is drained";
}

// An empty queue leaves the brackets empty and number unchanged. Several errors are joined with "
// / ". Twenty texts of 255 characters, about 5100 in all, are capped at 2048 characters between
// the brackets, and the closing bracket is kept.
TEST_F(FakeSslLibraryTest, EmptyQueueKeepsTheNumberAndTheListIsCappedAndSeparated) {
    std::int32_t number = -1;
    EXPECT_EQ(Text(5, number), "SSL_ERROR_SYSCALL [] Some I/O error occurred. SSL Error Code = 5");
    EXPECT_EQ(number, -1);

    FakeLibrary::queue = {1, 2, 3};
    EXPECT_EQ(Text(11, number), "Unknown SSL Error [e1 / e2 / e3]");

    FakeLibrary::textLength = 255;
    FakeLibrary::queue.assign(20, 7);
    const std::string text = Text(11, number);
    EXPECT_EQ(text.size(), std::string("Unknown SSL Error []").size() + 2048);
    EXPECT_EQ(text.back(), ']');

    number = 9;
    // A null connection yields an empty string and leaves number as it was.
    EXPECT_EQ(SSL_Our_GetErrorString(nullptr, number), "") << "no connection";
    EXPECT_EQ(number, 9);
}

TEST_F(FakeSslLibraryTest, HandshakeFailingInsideAWriteAnswersMinusSixtyTwoNotBytes) {
    int context = 0;
    SimpleClient client;
    // These flags mark the client as an SSL client with its descriptor already set, so the write
    // reaches the handshake.
    client.SSL = 1;
    client.SSL_CALLED_SSL_SET_FD = 1;
    client.SSL_LPSSL = &connection_;
    client.SSL_LPSSL_CTX = &context;
    FakeLibrary::kind = SSL_ERROR_SSL;
    FakeLibrary::queue = {ERR_PACK(ERR_LIB_SSL, 0, 1070)};  // a positive reason
    std::int32_t sslError = 0;
    // The write returns -62 rather than a byte count. It frees the connection and the context,
    // clears both pointers, closes the client and queues one ConnectFailed record carrying -92 and
    // the reason 1070.
    EXPECT_EQ(SSL_Our_ClientWrite(client, "crew", 4, sslError), -62);
    EXPECT_EQ(sslError, 1070);
    EXPECT_EQ(client.SSL_LPSSL, nullptr);
    EXPECT_EQ(client.SSL_LPSSL_CTX, nullptr);
    EXPECT_EQ(FakeLibrary::freed, 2) << "connection and context freed once";
    EXPECT_EQ(client.PHASEONECLOSECALLED, 1) << "given up";
    auto& records = SimpleSockets().qSimpleInData;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().PACKETTYPE, SimplePacketConnectFailed);
    EXPECT_EQ(records.front().NETERROR, -92);
    EXPECT_EQ(records.front().SSLERROR, 1070);
    // The record queue is global, so it is emptied here for later tests.
    records.clear();
}

}  // namespace
}  // namespace net
