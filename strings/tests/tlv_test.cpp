// Tests of Plaitwork's tag-length-value elements: what WrapTlv and MakeTlv write (checked against
// openssl asn1parse as the independent reader), and how ReadTlv walks elements and refuses
// damaged ones.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "external_tool.h"
#include "runtime/text.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

using namespace std::string_view_literals;
using testing::RunTool;
using testing::ToolInstalled;

TEST(WrapTlv, ShortAndLongLengths) {
    Plaitwork s;
    s.WrapTlv("\x04", "hello", false);
    EXPECT_EQ(s.ValueReference(), "\x04\x05hello"sv);
    s.WrapTlv("\x04", std::string(200, 'z'), false);
    EXPECT_EQ(s.ValueReference().substr(0, 6), "\x04\x84\x00\x00\x00\xC8"sv);
    EXPECT_EQ(s.Length(), 206);
    s.StoreText("abc");
    s.WrapTlv("\xA0\x01", "ignored", true);  // a tag of two bytes, the value as content
    EXPECT_EQ(s.ValueReference(), "\xA0\x01\x03\x61\x62\x63"sv);
}

TEST(MakeTlv, TagOfOneOrFourBytes) {
    Plaitwork s;
    s.MakeTlv(48, "");
    EXPECT_EQ(s.ValueReference(), "\x30\x00"sv);
    s.MakeTlv(0x1234, "ab");
    EXPECT_EQ(s.ValueReference(), "\x34\x12\x00\x00\x02\x61\x62"sv);
}

TEST(WrapTlv, OpensslReadsTheHeaderAndContentLengths) {
    if (!ToolInstalled("openssl")) {
        GTEST_SKIP() << "the openssl command-line tool (Debian package openssl) is not installed";
    }
    const std::regex header(R"(hl=(\d+) l= *(\d+) prim)");
    for (int tag : {0x04, 0x80, 0x85, 0x9E}) {
        for (std::size_t length : {0u, 1u, 5u, 127u, 128u, 200u, 70000u}) {
            SCOPED_TRACE(std::to_string(tag) + " with " + std::to_string(length) + " bytes");
            Plaitwork s;
            s.WrapTlv(std::string(1, static_cast<char>(tag)), std::string(length, 'c'), false);
            const auto run = RunTool("openssl asn1parse -inform DER", s.ValueReference());
            ASSERT_TRUE(run.has_value());
            ASSERT_EQ(run->exitStatus, 0) << run->output;
            std::smatch found;
            ASSERT_TRUE(std::regex_search(run->output, found, header)) << run->output;
            EXPECT_EQ(std::stoul(found[1]), length < 128 ? 2u : 6u);
            EXPECT_EQ(std::stoul(found[2]), length);
        }
    }
}

TEST(ReadTlv, WalksElementsOneAfterTheOther) {
    Plaitwork s;
    s.WrapTlv("\x04", "first", false);
    Plaitwork second;
    second.MakeTlv(0x81, std::string(300, 'x'));
    s.AppendObject(second);
    Plaitwork content;
    runtime::String<2> tag;
    Index position = 0;  // counts as 1
    EXPECT_EQ(s.ReadTlv(position, content, tag), 0);
    EXPECT_EQ(content.FetchValue(), "first");
    EXPECT_EQ(tag.view(), "\x04 "sv);
    EXPECT_EQ(position, 8);
    EXPECT_EQ(s.ReadTlv(position, content, tag), 0);
    EXPECT_EQ(content.FetchValue(), std::string(300, 'x'));
    EXPECT_EQ(tag.view(), "\x81 "sv);
    EXPECT_EQ(position, s.Length() + 1);
    EXPECT_EQ(s.ReadTlv(position, content), 1);  // nothing left
    EXPECT_EQ(content.Length(), 0);
    EXPECT_EQ(position, s.Length() + 1);
}

TEST(ReadTlv, LengthFormsAndRefusals) {
    const struct {
        const char* name;
        std::string_view value;
        Index position;
        int result;
        std::string_view content;
        Index positionAfter;
    } cases[] = {
        {"one length byte", "\x30\x81\x02\x61\x62\x7A"sv, 1, 0, "ab", 6},
        {"two length bytes", "\x30\x82\x00\x03\x61\x62\x63"sv, 1, 0, "abc", 8},
        {"four length bytes", "\x30\x84\x00\x00\x00\x01\x61"sv, 1, 0, "a", 8},
        {"zero length", "\x05\x00\x05\x00"sv, 3, 0, "", 5},
        {"open length", "\x30\x80\x41\x42\x00\x00\x07"sv, 1, 0, "AB", 7},
        {"open length, empty", "\x30\x80\x00\x00"sv, 1, 0, "", 5},
        {"open length without a zero pair", "\x30\x80\x41\x00\x42"sv, 1, 1, "", 1},
        {"content past the end", "\x04\x0A\x61\x62\x63"sv, 1, 1, "", 3},
        {"0x84 length of 2^31", "\x04\x84\x80\x00\x00\x00\x61\x62\x63"sv, 1, 1, "", 1},
        {"0x84 length of 2^32 - 1", "\x04\x84\xFF\xFF\xFF\xFF\x61\x62\x63"sv, 1, 1, "", 1},
        {"three length bytes", "\x04\x83\x00\x00\x01\x61"sv, 1, 1, "", 1},
        {"five length bytes", "\x04\x85\x00\x00\x00\x00\x01\x61"sv, 1, 1, "", 1},
        {"length bytes cut off", "\x04\x82\x01"sv, 1, 1, "", 1},
        {"no length byte", "\x04"sv, 1, 1, "", 1},
        {"position past the end", "\x04\x00"sv, 3, 1, "", 3},
        {"negative position", "\x04\x00"sv, -1, 1, "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Plaitwork s;
        s.StoreBytes(c.value);
        Plaitwork content;
        content.StoreText("stale");
        Index position = c.position;
        EXPECT_EQ(s.ReadTlv(position, content), c.result);
        EXPECT_EQ(content.FetchValue(), c.content);
        EXPECT_EQ(position, c.positionAfter);
    }
}

TEST(ReadTlv, TheContentObjectMayBeTheValueItself) {
    Plaitwork s;
    s.WrapTlv("\x04", "inner", false);
    Index position = 1;
    EXPECT_EQ(s.ReadTlv(position, s), 0);
    EXPECT_EQ(s.FetchValue(), "inner");
}

}  // namespace
}  // namespace strings
