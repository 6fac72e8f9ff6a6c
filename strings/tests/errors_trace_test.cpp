// Tests of Plaitwork's error trap, trace lines and Windows error texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "oslayer/debug_output.h"
#include "strings/plaitwork.h"
#include "strings/win_error.h"

namespace strings {
namespace {

using namespace std::string_view_literals;

// Each test here gets every debug line written while it runs collected into lines_, through a sink
// that stays installed for the whole life of the fixture.
class Trace : public ::testing::Test {
  protected:
    Trace() : sink_([this](std::string_view line) { lines_.emplace_back(line); }) {}

    // lines_ is declared before sink_, so it is built first and destroyed last; the sink's
    // callback writes into lines_, so swapping the two members would leave the callback pointing
    // at a vector not yet built or already gone.
    std::vector<std::string> lines_;
    oslayer::ScopedDebugSink sink_;
};

TEST_F(Trace, TextAndValueLines) {
    Plaitwork s;
    // As the expected lines show, a true second argument passes over the given text and traces the
    // value instead, here an empty value, which gives the bare "[st]".
    s.TraceText({}, true);
    s.TraceText("hello   ");
    // "hello   " lost its trailing blanks, and this all-blank text counts as no text, so the
    // still-empty value is traced.
    s.TraceText("   ");  // a blank text traces the value
    s.StoreBytes("ab\0cd"sv);
    s.TraceText("ignored", true);
    // Both this text and the value stored above stop at their first zero byte: "ab\0cd" traces as
    // "ab" and "x\0y" as "x".
    s.TraceText("x\0y"sv);
    EXPECT_EQ(lines_,
              (std::vector<std::string>{"[st]", "[st] hello", "[st]", "[st] ab", "[st] x"}));
}

TEST_F(Trace, RecordErrorWritesOnlyWithLogErrors) {
    Plaitwork s;
    // With LOGERRORS unset nothing reaches the sink, yet LASTERROR still holds the text, padded
    // with blanks to 200 bytes.
    s.RecordError("Method", "Something failed");
    EXPECT_TRUE(lines_.empty());
    EXPECT_EQ(s.LASTERROR().substr(0, 17), "Something failed ");
    EXPECT_EQ(s.LASTERROR().size(), 200u);

    s.LOGERRORS = 1;
    // The method name and the text each lose their trailing blanks in the traced line.
    s.RecordError("Method  ", "Broken  ");
    // A nonzero WINERRORCODE adds a third, indented line with the code and its text.
    s.WINERRORCODE = 2;
    s.RecordError("LoadFile", "Could not open");
    EXPECT_EQ(lines_, (std::vector<std::string>{
                          "[st] Method: Broken",
                          "[st] LoadFile: Could not open",
                          "[st]   API Error: 2: The file was not found.",
                      }));
}

TEST_F(Trace, LastErrorIsCutAtTwoHundredBytes) {
    Plaitwork s;
    // A 250-byte text is cut to its first 200 bytes.
    s.RecordError("M", std::string(250, 'e'));
    EXPECT_EQ(s.LASTERROR(), std::string(200, 'e'));
}

// Both EACCES and EPERM map to 5, and even code 0 must have a nonempty text.
TEST(WinErrors, ErrnoMapsToWindowsNumbersWithTexts) {
    const struct {
        int errnoValue;
        std::int32_t code;
    } rows[] = {{0, 0},        {ENOENT, 2},    {ENOTDIR, 3},    {EACCES, 5},
                {EPERM, 5},    {ENOMEM, 8},    {EEXIST, 80},    {EINVAL, 87},
                {ENOSPC, 112}, {EILSEQ, 1113}, {ECONNRESET, 31}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.errnoValue);
        EXPECT_EQ(WinErrorFromErrno(row.errnoValue), row.code);
        EXPECT_FALSE(Plaitwork::WinErrorText(row.code).empty());
    }
    EXPECT_EQ(Plaitwork::WinErrorText(5), "Access was denied.");
    // A code with no known text gives an empty string.
    EXPECT_EQ(Plaitwork::WinErrorText(123456), "");
}

}  // namespace
}  // namespace strings
