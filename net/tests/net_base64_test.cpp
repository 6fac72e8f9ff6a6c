// NetBase64Encode: padding, the length argument, line breaks and the output limit.
#include "net/core/net_base64.h"

#include <gtest/gtest.h>

namespace net {
namespace {

TEST(NetBase64Encode, PaddingAndLengthArgument) {
    struct Case {
        std::string text;
        std::int32_t length;
        std::string encoded;
    } cases[] = {
        {"", 0, ""},
        {"f", 0, "Zg=="},
        {"fo", 0, "Zm8="},
        {"foo", 0, "Zm9v"},
        {"foobar", 3, "Zm9v"},       // only the first three bytes
        {"foobar", 99, "Zm9vYmFy"},  // more than the text: the whole text
        {"foobar", -1, "Zm9vYmFy"},
        {std::string("\xFB\xFF", 2), 0, "+/8="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::int32_t length = c.length;
        EXPECT_EQ(NetBase64Encode(c.text, &length), c.encoded);
        EXPECT_EQ(length, static_cast<std::int32_t>(c.encoded.size()));
    }
}

TEST(NetBase64Encode, LineBreakAfterEvery76CharactersAndCappedOutput) {
    std::int32_t length = 0;
    EXPECT_EQ(NetBase64Encode(std::string(57, 'a'), &length).find('\r'), std::string::npos);
    const std::string two = NetBase64Encode(std::string(58, 'a'), &length);
    ASSERT_EQ(two.size(), 76u + 2 + 4);
    EXPECT_EQ(two.substr(76, 2), "\r\n");

    length = 0;  // the length is in/out: 0 asks for the whole text again
    const std::string huge = NetBase64Encode(std::string(20000, 'a'), &length);
    EXPECT_EQ(huge.size(), kMaxBase64Output);
    EXPECT_EQ(length, static_cast<std::int32_t>(kMaxBase64Output));
}

}  // namespace
}  // namespace net
