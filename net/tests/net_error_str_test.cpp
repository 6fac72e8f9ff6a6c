// NetErrorStr: library texts, WinSock texts in their 255-character field, the general text.
#include "net/core/net_error_str.h"

#include <gtest/gtest.h>

#include "net/tests/core_fixture.h"

namespace net {
namespace {

// The fixture provides NetLogging, the captured log Lines(), Logged and Clip used in every test
// below.
class NetErrorStrTest : public testing::CoreFixture {};

// Logging is fully on here, yet a negative library code writes no log line, and its text comes
// back at its own length instead of being padded to the WinSock field.
TEST_F(NetErrorStrTest, LibraryCodesGiveTheirTextsUnpaddedAndUnlogged) {
    NetLogging().DLLLoggingOn = 1;
    EXPECT_EQ(NetErrorStr(-48), "Call Back Window Already Closed");
    EXPECT_EQ(NetErrorStr(-5), "Main start sequence faile");
    EXPECT_EQ(NetErrorStr(-92), "Quorrel SSL Error (unknown SSL error number)");
    EXPECT_EQ(NetErrorStr(-83), "The packet did not come from its sender's address");
    EXPECT_TRUE(Lines().empty());
}

// The cases cover 0, negative numbers in the library range that have no text of their own, and a
// number beyond every WinSock code. All of them fall to one general text, which ends with the code
// in square brackets.
TEST_F(NetErrorStrTest, NumbersWithoutTextGetTheGeneralText) {
    for (const int code : {0, -77, -76, -89, 12345}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(NetErrorStr(code),
                  "General Winsock Error (unknown by NetErrorStr) [" + std::to_string(code) + "]");
    }
}

// A WinSock code answers a string of exactly kErrorTextField characters. Clip strips the blank
// padding, so a short text such as the one for 10009 comes back whole.
TEST_F(NetErrorStrTest, WinSockTextsFillA255CharacterField) {
    const std::string reset = NetErrorStr(10054);
    EXPECT_EQ(reset.size(), kErrorTextField);
    EXPECT_EQ(std::string(Clip(reset)),
              "(WSAECONNRESET) Connection reset by peer. A existing connection was forcibly closed "
              "by the remote host. This normally results if the peer application on the remote "
              "host is suddenly stopped or rebooted or the network is broken.");
    EXPECT_EQ(std::string(Clip(NetErrorStr(10009))), "WSAEBADF (BadF)");
    const std::string inUse = NetErrorStr(10048);
    EXPECT_EQ(inUse.size(), kErrorTextField);
    // The stored text runs on past the field and is cut in the middle of a sentence.
    EXPECT_TRUE(inUse.ends_with("has already been used for an existing ")) << inUse;
    EXPECT_TRUE(inUse.starts_with("(WSAEADDRINUSE) Address already in use."));
}

// Only the errors-only switch makes NetErrorStr log. The first call, made with the switches as the
// fixture leaves them, writes nothing. Each logged line carries the code and the full text without
// the field's padding, because the line ends at the text's last word.
TEST_F(NetErrorStrTest, WinSockAndUnknownNumbersAreLoggedWhenErrorsAreOn) {
    EXPECT_FALSE(NetErrorStr(10054).empty());
    EXPECT_TRUE(Lines().empty());
    NetLogging().DLLLogErrorsOnly = 1;
    EXPECT_FALSE(NetErrorStr(10054).empty());
    EXPECT_FALSE(NetErrorStr(0).empty());
    const auto lines = Lines();
    // There are exactly two lines, one for 10054 and one for the unknown 0. The call made before
    // the switch was set is not among them.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(
        lines[0].starts_with("[ZodIZI] [1] NetErrorStr() : Error (10054) = "
                             "(WSAECONNRESET) Connection reset by peer."));
    EXPECT_TRUE(lines[0].ends_with("network is broken."));
    EXPECT_EQ(lines[1],
              "[ZodIZI] [1] NetErrorStr() : Error (0) = General Winsock Error (unknown by "
              "NetErrorStr) [0]");
}

}  // namespace
}  // namespace net
