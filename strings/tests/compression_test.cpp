// Tests of Plaitwork's gzip compression: round trips, the GZIPPED guard, output read by
// independent readers (Python's zlib with window bits 47, gzip -dc), input written by them
// (gzip.compress, zlib.compress, an unfinished sync-flushed stream), and the failure paths
// (library missing, no memory for the output, data errors, a bad level).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "external_tool.h"
#include "oslayer/debug_output.h"
#include "strings/detail/zlib_library.h"
#include "strings/memory.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

using testing::RunTool;
using testing::ToolInstalled;

std::string RandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    return bytes;
}

struct Sample {
    const char* name;
    std::string bytes;
};

std::vector<Sample> Samples() {
    return {
        {"empty", ""},
        {"one byte", "x"},
        {"text", "The quick brown fox jumps over the lazy dog"},
        {"incompressible", RandomBytes(5000, 1)},  // output outgrows n + 20: several pieces
        {"repetitive", std::string(200000, 'a')},
        {"zero bytes", std::string(3000, '\0')},
    };
}

// Python's zlib with automatic header detection, as a gzip-reading peer would use it; fails
// unless the stream is finished.
constexpr const char* kPythonInflate =
    "python3 -c \"import sys, zlib; d = zlib.decompressobj(47); "
    "sys.stdout.buffer.write(d.decompress(sys.stdin.buffer.read())); sys.exit(0 if d.eof else 3)\"";

std::string PythonCompressed(const char* expression, std::string_view input) {
    const std::string command = std::string(
                                    "python3 -c \"import sys, gzip, zlib; data = "
                                    "sys.stdin.buffer.read(); sys.stdout.buffer.write(") +
                                expression + ")\"";
    auto run = RunTool(command, input);
    if (!run || run->exitStatus != 0) return {};
    return run->output;
}

TEST(Gzip, DeflateThenInflateGivesTheSameBytesAtEveryLevel) {
    for (int level : {-1, 0, 1, 9}) {
        for (const Sample& sample : Samples()) {
            SCOPED_TRACE(std::string(sample.name) + " level " + std::to_string(level));
            Plaitwork s;
            s.StoreBytes(sample.bytes);
            ASSERT_EQ(s.DeflateValue(level), 0);
            EXPECT_EQ(s.GZIPPED, 1);
            EXPECT_GE(s.Length(), 18);  // header and trailer at least
            ASSERT_EQ(s.InflateValue(), 0);
            EXPECT_EQ(s.GZIPPED, 0);
            EXPECT_EQ(s.FetchValue(), sample.bytes);
        }
    }
}

TEST(Gzip, TheFlagGuardsAgainstWorkingTwice) {
    Plaitwork s;
    s.StoreText("payload");
    ASSERT_EQ(s.DeflateValue(), 0);
    const std::string compressed = s.FetchValue();
    EXPECT_EQ(s.DeflateValue(), 0);
    EXPECT_EQ(s.FetchValue(), compressed);

    Plaitwork plain;
    plain.StoreBytes(compressed);  // compressed bytes, but GZIPPED is clear
    EXPECT_EQ(plain.InflateValue(), 0);
    EXPECT_EQ(plain.FetchValue(), compressed);
}

TEST(Gzip, OutputIsAFinishedMemberThatPythonAndGzipRead) {
    if (!ToolInstalled("python3") || !ToolInstalled("gzip")) {
        GTEST_SKIP() << "python3 and gzip are needed as reference readers";
    }
    for (const Sample& sample : Samples()) {
        SCOPED_TRACE(sample.name);
        Plaitwork s;
        s.StoreBytes(sample.bytes);
        ASSERT_EQ(s.DeflateValue(6), 0);
        const auto python = RunTool(kPythonInflate, s.ValueReference());
        ASSERT_TRUE(python.has_value());
        EXPECT_EQ(python->exitStatus, 0);
        EXPECT_EQ(python->output, sample.bytes);
        const auto gzip = RunTool("gzip -dc", s.ValueReference());
        ASSERT_TRUE(gzip.has_value());
        EXPECT_EQ(gzip->exitStatus, 0);
        EXPECT_EQ(gzip->output, sample.bytes);
    }
}

TEST(Gzip, InflatesWhatPythonWrites) {
    if (!ToolInstalled("python3")) GTEST_SKIP() << "python3 is needed as the reference writer";
    const struct {
        const char* name;
        const char* expression;
    } writers[] = {
        {"gzip.compress", "gzip.compress(data)"},
        {"zlib.compress", "zlib.compress(data, 9)"},
        // Sync-flushed and never finished: no final block, no trailer.
        {"unfinished",
         "(lambda c: c.compress(data) + c.flush(zlib.Z_SYNC_FLUSH))"
         "(zlib.compressobj(6, zlib.DEFLATED, 31))"},
    };
    for (const auto& writer : writers) {
        for (const Sample& sample : Samples()) {
            SCOPED_TRACE(std::string(writer.name) + " " + sample.name);
            const std::string compressed = PythonCompressed(writer.expression, sample.bytes);
            ASSERT_FALSE(compressed.empty());
            Plaitwork s;
            s.StoreBytes(compressed);
            s.GZIPPED = 1;
            ASSERT_EQ(s.InflateValue(), 0);
            EXPECT_EQ(s.FetchValue(), sample.bytes);
        }
    }
}

TEST(Gzip, ASmallValueThatExpandsFarIsCollectedInFullPiecesWithoutDuplicates) {
    std::string expected;
    for (int i = 0; i < 300; ++i) expected += "line " + std::to_string(i % 7) + "\n";
    Plaitwork s;
    s.StoreBytes(expected);
    ASSERT_EQ(s.DeflateValue(9), 0);
    ASSERT_LT(s.Length() * 4, static_cast<Index>(expected.size()));  // many output buffers
    ASSERT_EQ(s.InflateValue(), 0);
    EXPECT_EQ(s.FetchValue(), expected);
}

std::string Gzipped(std::string_view bytes) {
    Plaitwork s;
    s.StoreBytes(bytes);
    EXPECT_EQ(s.DeflateValue(), 0);
    return s.FetchValue();
}

// Several members one after the other are one gzip stream: every member is inflated, zero bytes
// that pad a member are skipped, and bytes after the last member that begin no member are left
// out as before.
TEST(Gzip, EveryMemberOfAStreamIsInflated) {
    const std::string big = RandomBytes(30000, 3);  // its member fills the output buffer often
    const struct {
        const char* name;
        std::string stream;
        std::string expected;
    } rows[] = {
        {"two members", Gzipped("abc") + Gzipped("def"), "abcdef"},
        {"three members, one empty", Gzipped("a") + Gzipped("") + Gzipped("b"), "ab"},
        {"a long member first", Gzipped(big) + Gzipped("tail"), big + "tail"},
        {"zero padding between and after",
         Gzipped("x") + std::string(5, '\0') + Gzipped("y") + std::string(3, '\0'), "xy"},
        {"bytes after the last member", Gzipped("abc") + "garbage", "abc"},
        {"a second member cut short", Gzipped("abc") + Gzipped(big).substr(0, 10), "abc"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Plaitwork s;
        s.StoreBytes(row.stream);
        s.GZIPPED = 1;
        ASSERT_EQ(s.InflateValue(), 0);
        EXPECT_EQ(s.FetchValue(), row.expected);
        EXPECT_EQ(s.GZIPPED, 0);
    }
}

TEST(Gzip, ATruncatedStreamInflatesAsFarAsItGoes) {
    const std::string original = RandomBytes(20000, 2);
    Plaitwork s;
    s.StoreBytes(original);
    ASSERT_EQ(s.DeflateValue(), 0);
    const std::string compressed = s.FetchValue();
    s.StoreBytes(std::string_view(compressed).substr(0, compressed.size() / 2));
    s.GZIPPED = 1;
    ASSERT_EQ(s.InflateValue(), 0);
    EXPECT_GT(s.Length(), 0);
    EXPECT_LT(s.Length(), static_cast<Index>(original.size()));
    EXPECT_EQ(s.FetchValue(), original.substr(0, static_cast<std::size_t>(s.Length())));
}

TEST(Gzip, DataThatIsNotCompressedGivesTheDataErrorAndKeepsTheValue) {
    Plaitwork s;
    s.StoreText("this is plain text, not a gzip member");
    s.GZIPPED = 1;
    EXPECT_EQ(s.InflateValue(), -3);
    EXPECT_EQ(s.FetchValue(), "this is plain text, not a gzip member");
    EXPECT_EQ(s.GZIPPED, 1);
}

TEST(Gzip, ABadLevelGivesZlibsErrorAndKeepsTheValue) {
    Plaitwork s;
    s.StoreText("abc");
    EXPECT_EQ(s.DeflateValue(12), -2);
    EXPECT_EQ(s.FetchValue(), "abc");
    EXPECT_EQ(s.GZIPPED, 0);
}

TEST(Gzip, NoMemoryForTheOutputBufferKeepsTheValueAndTheFlag) {
    std::vector<std::string> lines;
    oslayer::ScopedDebugSink sink([&](std::string_view line) { lines.emplace_back(line); });
    Plaitwork s;
    s.StoreBytes(std::string(1000, 'q'));
    {
        ScopedAllocationLimit limit(1010);  // the output buffer needs 1020 bytes
        EXPECT_EQ(s.DeflateValue(), -98);
    }
    EXPECT_EQ(s.FetchValue(), std::string(1000, 'q'));
    EXPECT_EQ(s.GZIPPED, 0);

    ASSERT_EQ(s.DeflateValue(), 0);
    const std::string compressed = s.FetchValue();
    {
        ScopedAllocationLimit limit(4 * compressed.size() - 1);  // inflating needs 4 x n bytes
        EXPECT_EQ(s.InflateValue(), -98);
    }
    EXPECT_EQ(s.FetchValue(), compressed);
    EXPECT_EQ(s.GZIPPED, 1);
    const std::string line = "[st] Failed to get enough ram for gzip output";
    EXPECT_EQ(lines, (std::vector<std::string>{line, line}));
}

// A small stream that expands a thousandfold: decompression stops where the allocator refuses to
// grow the output, answers -98 and keeps the value and the flag; the same stream inflates in full
// when the memory is there. (Under ASan a zlib stream left open shows as a leak.)
TEST(Gzip, ABombStopsWhereTheOutputCannotGrowAndKeepsTheValue) {
    constexpr std::size_t kExpanded = 8 * 1024 * 1024;
    Plaitwork s;
    s.StoreBytes(std::string(kExpanded, '\0'));
    ASSERT_EQ(s.DeflateValue(9), 0);
    const std::string bomb = s.FetchValue();
    ASSERT_LT(bomb.size() * 1000, kExpanded);
    {
        ScopedAllocationLimit limit(1024 * 1024);
        EXPECT_EQ(s.InflateValue(), -98);
    }
    EXPECT_EQ(s.FetchValue(), bomb);
    EXPECT_EQ(s.GZIPPED, 1);
    EXPECT_EQ(s.LASTERROR().substr(0, 40), "Failed to get enough ram for gzip output");

    Plaitwork twice;  // the same bomb twice over, as two members of one stream
    twice.StoreBytes(bomb + bomb);
    twice.GZIPPED = 1;
    {
        ScopedAllocationLimit limit(kExpanded + kExpanded / 2);
        EXPECT_EQ(twice.InflateValue(), -98);
    }
    EXPECT_EQ(twice.FetchValue(), bomb + bomb);

    ASSERT_EQ(s.InflateValue(), 0);
    EXPECT_EQ(s.Length(), static_cast<Index>(kExpanded));
    EXPECT_EQ(s.GZIPPED, 0);
}

// Output that outgrows its first block (incompressible data) needs the block to grow: when it
// cannot, DeflateValue answers -98 and keeps the value.
TEST(Gzip, DeflateOutputThatCannotGrowKeepsTheValue) {
    const std::string random = RandomBytes(5000, 4);
    Plaitwork s;
    s.StoreBytes(random);
    {
        ScopedAllocationLimit limit(static_cast<std::int64_t>(random.size()) + 20);
        EXPECT_EQ(s.DeflateValue(), -98);
    }
    EXPECT_EQ(s.FetchValue(), random);
    EXPECT_EQ(s.GZIPPED, 0);
    ASSERT_EQ(s.DeflateValue(), 0);
    EXPECT_GT(s.Length(), static_cast<Index>(random.size()) + 20);
}

// With USEBUFFER 0 the value's buffer is exactly as long as the value after either operation.
TEST(Gzip, ExactBuffersStayExact) {
    Plaitwork s;
    s.USEBUFFER = 0;
    s.StoreBytes(std::string(3000, 'z'));
    ASSERT_EQ(s.DeflateValue(), 0);
    EXPECT_EQ(s.Capacity(), s.Length());
    ASSERT_EQ(s.InflateValue(), 0);
    EXPECT_EQ(s.Capacity(), 3000);
    EXPECT_EQ(s.FetchValue(), std::string(3000, 'z'));
}

TEST(Gzip, WithoutTheLibraryBothOperationsAnswerMinus99AndTraceEachAttempt) {
    std::vector<std::string> lines;
    oslayer::ScopedDebugSink sink([&](std::string_view line) { lines.emplace_back(line); });
    Plaitwork s;
    {
        detail::ScopedZlibLibraryName missing("libz-not-installed.so.7");
        s.StoreText("abc");
        EXPECT_EQ(s.LoadLibs(), 1);
        EXPECT_EQ(s.GzipLibraryLoaded(), 0);
        EXPECT_EQ(s.DeflateValue(), -99);
        EXPECT_EQ(s.FetchValue(), "abc");
        s.GZIPPED = 1;
        EXPECT_EQ(s.InflateValue(), -99);
        EXPECT_EQ(s.FetchValue(), "abc");
        EXPECT_EQ(s.LASTERROR().substr(0, 38), "Failed to load libz-not-installed.so.7");
    }
    const std::string line = "[st] Failed to load libz-not-installed.so.7";
    EXPECT_EQ(lines, (std::vector<std::string>{line, line, line}));

    s.GZIPPED = 0;  // the real library comes back with the scope's end
    EXPECT_EQ(s.DeflateValue(), 0);
    EXPECT_EQ(s.InflateValue(), 0);
    EXPECT_EQ(s.FetchValue(), "abc");
}

TEST(Gzip, ALibraryWithoutTheEntryPointsAnswersMinus99Quietly) {
    std::vector<std::string> lines;
    oslayer::ScopedDebugSink sink([&](std::string_view line) { lines.emplace_back(line); });
    detail::ScopedZlibLibraryName other("libm.so.6");  // loads, but holds no zlib functions
    Plaitwork s;
    s.StoreText("abc");
    EXPECT_EQ(s.LoadLibs(), 0);
    EXPECT_EQ(s.DeflateValue(), -99);
    s.GZIPPED = 1;
    EXPECT_EQ(s.InflateValue(), -99);
    EXPECT_EQ(s.FetchValue(), "abc");
    EXPECT_TRUE(lines.empty());
}

TEST(Gzip, AFreshLoadSetsTheObjectsFlag) {
    detail::ScopedZlibLibraryName fresh("libz.so.1");
    Plaitwork first;
    Plaitwork second;
    EXPECT_EQ(first.LoadLibs(), 0);
    EXPECT_EQ(first.GzipLibraryLoaded(), 1);
    EXPECT_EQ(second.LoadLibs(), 0);  // loaded before: the flag stays as it was
    EXPECT_EQ(second.GzipLibraryLoaded(), 0);
}

}  // namespace
}  // namespace strings
