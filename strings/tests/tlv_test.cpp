// Tests of Plaitwork's tag-length-value elements: what WrapTlv and MakeTlv write (checked against
// openssl asn1parse as the independent reader), and how ReadTlv walks elements and refuses
// damaged ones.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "external_tool.h"
#include "runtime/text.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

using namespace std::string_view_literals;
using testing::RunTool;
using testing::ToolInstalled;

// A content shorter than 128 bytes gets one length byte. 200 bytes get 0x84 followed by four
// big-endian bytes (200 = 0xC8), so the element is 1 + 5 + 200 = 206 bytes. When the third
// argument is true, the object's current value is the content and the given text is ignored.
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

// MakeTlv takes a numeric tag. 48 fits one byte as 0x30. 0x1234 is written as four bytes, lowest
// first, before the short length 2.
TEST(MakeTlv, TagOfOneOrFourBytes) {
    Plaitwork s;
    s.MakeTlv(48, "");
    EXPECT_EQ(s.ValueReference(), "\x30\x00"sv);
    s.MakeTlv(0x1234, "ab");
    EXPECT_EQ(s.ValueReference(), "\x34\x12\x00\x00\x02\x61\x62"sv);
}

// Every element is appended into one buffer, with tags 0x04 and 0x80 to 0x9E and lengths on both
// sides of 128. openssl asn1parse then reads the buffer. For each element, the regex takes the
// offset, header length, content length and type. The header is 2 bytes below 128 and 6 from 128
// up, because WrapTlv always uses the four-byte length form there. Context tags appear as "cont
// [n]" with n = tag - 0x80.
TEST(WrapTlv, OpensslReadsTheHeaderAndContentLengths) {
    if (!ToolInstalled("openssl")) {
        GTEST_SKIP() << "the openssl command-line tool (Debian package openssl) is not installed";
    }
    struct Element {
        int tag;
        std::size_t offset, length;
    };
    std::vector<Element> elements;
    std::vector<int> tags = {0x04};
    for (int tag = 0x80; tag <= 0x9E; ++tag) tags.push_back(tag);
    Plaitwork all;
    for (int tag : tags) {
        for (std::size_t length : {0u, 1u, 5u, 127u, 128u, 200u, 70000u}) {
            // The offset is the buffer's length before this element is appended, which is where
            // asn1parse reports the element as starting.
            elements.push_back({tag, static_cast<std::size_t>(all.Length()), length});
            Plaitwork s;
            s.WrapTlv(std::string(1, static_cast<char>(tag)), std::string(length, 'c'), false);
            all.AppendObject(s);
        }
    }
    const auto run = RunTool("openssl asn1parse -inform DER", all.ValueReference());
    ASSERT_TRUE(run.has_value());
    ASSERT_EQ(run->exitStatus, 0) << run->output.substr(0, 2000);
    const std::regex line(
        R"( *(\d+):d=0 +hl=(\d+) l= *(\d+) prim: (OCTET STRING|cont \[ *(\d+) *\]))");
    auto next = run->output.cbegin();
    for (const Element& e : elements) {
        SCOPED_TRACE("tag " + std::to_string(e.tag) + " with " + std::to_string(e.length) +
                     " bytes");
        std::smatch found;
        ASSERT_TRUE(std::regex_search(next, run->output.cend(), found, line));
        // Each search resumes after the previous match, so the lines are paired with the elements
        // in order.
        next = found[0].second;
        EXPECT_EQ(std::stoul(found[1]), e.offset);
        EXPECT_EQ(std::stoul(found[2]), e.length < 128 ? 2u : 6u);
        EXPECT_EQ(std::stoul(found[3]), e.length);
        if (e.tag == 0x04) {
            EXPECT_EQ(found[4], "OCTET STRING");
        } else {
            EXPECT_EQ(std::stoi(found[5]), e.tag - 0x80);
        }
    }
}

// position is 1-based and moves past each element read. "first" takes 1 tag + 1 length + 5 content
// bytes, so position becomes 8. The two-character tag receives the single tag byte padded with a
// blank. At the end ReadTlv returns 1, empties the content and leaves position one past the value.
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

// Seven elements with lengths around the one-byte and two-byte boundaries are read back in order,
// and each must end exactly where the next begins.
TEST(ReadTlv, ReadsBackWhatWrapTlvWrites) {
    Plaitwork all;
    std::vector<std::string> contents;
    for (std::size_t length : {0u, 1u, 127u, 128u, 255u, 256u, 65536u}) {
        // Each content uses its own letter ('a' plus its index), so a read that starts in the
        // wrong element shows up.
        contents.push_back(std::string(length, static_cast<char>('a' + contents.size())));
        Plaitwork s;
        s.WrapTlv("\x9E", contents.back(), false);
        all.AppendObject(s);
    }
    Index position = 1;
    for (const std::string& expected : contents) {
        SCOPED_TRACE(expected.size());
        Plaitwork content;
        runtime::String<1> tag;
        ASSERT_EQ(all.ReadTlv(position, content, tag), 0);
        EXPECT_EQ(tag.view(), "\x9E"sv);
        EXPECT_EQ(content.FetchValue(), expected);
    }
    EXPECT_EQ(position, all.Length() + 1);
}

// The 0x81, 0x82 and 0x84 length forms are accepted, and 0x83 and 0x85 are refused. The open form
// 0x80 reads up to a pair of zero bytes and steps past them: 30 80 41 42 00 00 covers bytes 1 to
// 6, so position becomes 7. Lengths of 2^31 and above are refused. A refusal returns 1 and empties
// the content. Position is left as it was, except when the content runs past the end, where it
// stops after the two header bytes at 3.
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
        // The content starts as "stale", so each case shows whether ReadTlv replaced or cleared
        // it.
        content.StoreText("stale");
        Index position = c.position;
        EXPECT_EQ(s.ReadTlv(position, content), c.result);
        EXPECT_EQ(content.FetchValue(), c.content);
        EXPECT_EQ(position, c.positionAfter);
    }
}

// The value can be its own content target, and the inner content then replaces the whole element.
TEST(ReadTlv, TheContentObjectMayBeTheValueItself) {
    Plaitwork s;
    s.WrapTlv("\x04", "inner", false);
    Index position = 1;
    EXPECT_EQ(s.ReadTlv(position, s), 0);
    EXPECT_EQ(s.FetchValue(), "inner");
}

}  // namespace
}  // namespace strings
