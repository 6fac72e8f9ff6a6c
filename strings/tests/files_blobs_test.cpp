// Tests of Plaitwork's files and BLOBs: LoadFile slices against Python's slicing
// (file_cases.inc), byte-order marks, the error texts and system error numbers of every failure,
// SaveFile counts and appends, short writes, BLOB round trips and CleanFileName.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "external_tool.h"
#include "oslayer/debug_output.h"
#include "runtime/blob.h"
#include "strings/plaitwork.h"

namespace strings {
namespace {

using namespace std::string_view_literals;
using testing::ScratchFile;

// file 0 selects the small file and any other number the large one; loaded tells whether LoadFile
// must return 1, and bytes is the value expected afterwards.
struct SliceCase {
    int file;
    std::int64_t offset;
    std::int64_t length;
    bool loaded;
    std::string_view bytes;
};

#include "file_cases.inc"

// Strips the blank padding of LASTERROR. When the text is all blanks, find_last_not_of gives npos,
// and npos + 1 wraps to 0, so the result is empty.
std::string ErrorText(const Plaitwork& s) {
    const std::string& error = s.LASTERROR();
    return error.substr(0, error.find_last_not_of(' ') + 1);
}

TEST(LoadFile, SlicesByOffsetAndLength) {
    const ScratchFile small("small.bin");
    small.Write(kSmallFile);
    const ScratchFile large("large.bin");
    large.Write(kLargeFile);
    for (const SliceCase& c : kSliceCases) {
        SCOPED_TRACE("file " + std::to_string(c.file) + " offset " + std::to_string(c.offset) +
                     " length " + std::to_string(c.length));
        Plaitwork s;
        const std::string& path = c.file == 0 ? small.path() : large.path();
        // An ASSERT inside the loop ends the whole test on a mismatch, because later checks on the
        // value would mean nothing.
        ASSERT_EQ(s.LoadFile(path, c.offset, c.length), c.loaded ? 1 : 0);
        EXPECT_EQ(s.ValueReference(), c.bytes);
        EXPECT_EQ(s.BYTES, static_cast<std::int32_t>(c.bytes.size()));
        // An offset past the end of the file is a failure of its own: it is not a system error, so
        // WINERRORCODE stays 0.
        if (!c.loaded) {
            EXPECT_EQ(ErrorText(s),
                      "Error loading the file, the offset is greater than the file length.");
            EXPECT_EQ(s.WINERRORCODE, 0);
        }
    }
}

TEST(LoadFile, ResetsTheObjectFirstAndTrimsTheName) {
    const ScratchFile file("data.txt");
    file.Write("content");
    Plaitwork s;
    s.StoreText("old value");
    s.GZIPPED = 1;
    s.ENCODING = 2;
    s.CODEPAGE = 1251;
    // Blanks around the path are trimmed, and the flags set above all return to 0, so LoadFile
    // resets the object before it reads.
    EXPECT_EQ(s.LoadFile("  " + file.path() + "   "), 1);
    EXPECT_EQ(s.FetchValue(), "content");
    EXPECT_EQ(s.GZIPPED, 0);
    EXPECT_EQ(s.ENCODING, 0);
    EXPECT_EQ(s.CODEPAGE, 0);
}

TEST(LoadFile, ByteOrderMarksSetTheEncodingAndAreCutOnRequest) {
    const struct {
        const char* name;
        std::string_view bytes;
        std::uint8_t encoding, endian;
        std::string_view cut;
    } cases[] = {
        {"UTF-8", "\xEF\xBB\xBFtext"sv, 1, 0, "text"sv},
        {"UTF-16 big-endian", "\xFE\xFF\x00\x41"sv, 2, 1, "\x00\x41"sv},
        {"UTF-16 little-endian", "\xFF\xFE\x41\x00"sv, 2, 0, "\x41\x00"sv},
        {"UTF-32 little-endian reads as UTF-16", "\xFF\xFE\x00\x00"sv, 2, 0, "\x00\x00"sv},
        {"no mark", "\xEF\xBBtext"sv, 0, 0, "\xEF\xBBtext"sv},
        {"only a mark", "\xEF\xBB\xBF"sv, 1, 0, ""sv},
    };
    const ScratchFile file("marked.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        file.Write(c.bytes);
        Plaitwork kept;
        // With false the mark stays in the value, but ENCODING and ENDIAN are still set from it.
        EXPECT_EQ(kept.LoadFile(file.path(), 0, 0, false), 1);
        EXPECT_EQ(kept.ValueReference(), c.bytes);
        EXPECT_EQ(kept.ENCODING, c.encoding);
        EXPECT_EQ(kept.ENDIAN, c.endian);
        Plaitwork cut;
        // ENDIAN is set to 1 beforehand to show that LoadFile overwrites it, even with 0 for
        // little-endian files or files with no mark.
        cut.ENDIAN = 1;
        EXPECT_EQ(cut.LoadFile(file.path(), 0, 0, true), 1);
        EXPECT_EQ(cut.ValueReference(), c.cut);
        EXPECT_EQ(cut.ENCODING, c.encoding);
        EXPECT_EQ(cut.ENDIAN, c.endian);
        // BYTES counts the whole file, mark included: for the UTF-8 case it is 7 while the value
        // holds the 4 bytes of "text".
        EXPECT_EQ(cut.BYTES, static_cast<std::int32_t>(c.bytes.size()));
    }
}

TEST(LoadFile, FailuresRecordTheirTextAndSystemErrorAndLeaveAnEmptyValue) {
    const ScratchFile empty("empty.txt");
    empty.Write("");
    const ScratchFile missing("missing.txt");
    const std::string tooLong(5000, 'n');
    // A single 300-byte name inside a short directory path gets the same text and code 206 as a
    // whole path that is too long.
    const std::string longComponent = empty.directory() + "/" + std::string(300, 'c');
    const struct {
        const char* name;
        std::string path;
        std::string text;
        std::int32_t error;
    } cases[] = {
        {"blank name", "   ", "Cannot load the file, the name is blank.", 0},
        {"missing file", missing.path(),
         "Error loading the file, could not open " + missing.path() + ".", 2},
        {"directory", empty.directory(),
         "Error loading the file, could not open " + empty.directory() + ".", 5},
        {"empty file", empty.path(),
         "Error loading the file, the file size is zero. no data to read (" + empty.path() + ").",
         0},
        {"name too long", tooLong, "Cannot load the file, the name is too long.", 206},
        {"component too long", longComponent, "Cannot load the file, the name is too long.", 206},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Plaitwork s;
        s.StoreText("before");
        // Every failure also empties the value that was stored before the call.
        EXPECT_EQ(s.LoadFile(c.path), 0);
        EXPECT_EQ(s.Length(), 0);
        // The expected text is cut to 200 bytes because LASTERROR holds no more than that, and a
        // long temporary path could push these texts past it.
        EXPECT_EQ(ErrorText(s), c.text.substr(0, 200));
        EXPECT_EQ(s.WINERRORCODE, c.error);
    }
}

TEST(LoadFile, LoggedFailuresCarryTheSystemErrorLine) {
    std::vector<std::string> lines;
    oslayer::ScopedDebugSink sink([&](std::string_view line) { lines.emplace_back(line); });
    const ScratchFile missing("missing.txt");
    Plaitwork s;
    s.LOGERRORS = 1;
    // A missing file records code 2, so the logged error is followed by its API Error line.
    EXPECT_EQ(s.LoadFile(missing.path()), 0);
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "[st] LoadFile: Error loading the file, could not open " + missing.path() + ".",
                  "[st]   API Error: 2: The file was not found."}));
}

// -1 writes nothing, 0 writes the whole buffer, and any count past its 6 bytes is clipped to 6;
// every case returns 1.
TEST(SaveFile, CountsWriteNoneAllOrAPrefixButNeverPastTheBuffer) {
    const ScratchFile file("out.bin");
    const struct {
        std::int64_t count;
        std::string_view written;
    } cases[] = {{-1, ""}, {0, "abcdef"}, {3, "abc"}, {6, "abcdef"}, {100, "abcdef"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        // The file is refilled before each case, so an empty result for -1 shows the file was
        // truncated, not left as it was.
        file.Write("previous contents");
        Plaitwork s;
        EXPECT_EQ(s.SaveFile(file.path(), "abcdef", false, c.count), 1);
        EXPECT_EQ(file.Read(), c.written);
    }
}

TEST(SaveFile, AppendAddsToTheEndAndCreatesMissingFiles) {
    const ScratchFile file("log.txt");
    Plaitwork s;
    s.StoreText("line\n");
    // Appending to a file that does not exist creates it.
    EXPECT_EQ(s.SaveValueToFile(file.path(), true), 1);
    EXPECT_EQ(s.SaveValueToFile(file.path(), true), 1);
    EXPECT_EQ(file.Read(), "line\nline\n");
    EXPECT_EQ(s.SaveValueToFile(file.path(), false), 1);
    EXPECT_EQ(file.Read(), "line\n");
    // Text given to SaveTextToFile is written as given, with its trailing blanks, and the stored
    // value is left alone.
    EXPECT_EQ(s.SaveTextToFile(file.path(), "text  ", true), 1);
    EXPECT_EQ(file.Read(), "line\ntext  ");
    EXPECT_EQ(s.FetchValue(), "line\n");  // the value is not touched

    Plaitwork empty;
    // Saving an empty value still succeeds and truncates the file to nothing.
    EXPECT_EQ(empty.SaveValueToFile(file.path(), false), 1);
    EXPECT_EQ(file.Read(), "");
}

TEST(SaveFile, SavesALoadedSliceBackByteForByte) {
    const ScratchFile source("source.bin");
    source.Write(kLargeFile);
    const ScratchFile copy("copy.bin");
    Plaitwork s;
    // Bytes 100 to 149 of the large file, saved back, must equal the same slice read straight from
    // the source.
    ASSERT_EQ(s.LoadFile(source.path(), 100, 50), 1);
    EXPECT_EQ(s.SaveValueToFile(copy.path(), false), 1);
    EXPECT_EQ(copy.Read(), kLargeFile.substr(100, 50));
}

TEST(SaveFile, FailuresRecordTheirTextAndSystemError) {
    const ScratchFile file("out.txt");
    const std::string inMissingFolder = file.directory() + "/no/such/folder/out.txt";
    const struct {
        const char* name;
        std::string path;
        std::string text;
        std::int32_t error;
    } cases[] = {
        {"blank name", "  ", "Cannot save the file, the file name passed is blank.", 0},
        {"missing folder", inMissingFolder,
         "Could not save the file, the CreateFile API failed to create " + inMissingFolder, 2},
        {"short write", "/dev/full",
         "Failed to save the file, WriteFile failed to write to /dev/full", 112},
        {"name too long", std::string(5000, 'n'),
         "Cannot save the file, the file name passed is too long.", 206},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Plaitwork s;
        // 99 is stored first so that each case shows the failure overwrites the code, even with 0
        // for a blank name.
        s.WINERRORCODE = 99;
        EXPECT_EQ(s.SaveTextToFile(c.path, "some bytes", false), 0);
        EXPECT_EQ(ErrorText(s), c.text);
        EXPECT_EQ(s.WINERRORCODE, c.error);
    }
}

TEST(SaveFile, AppendingToAPipeFailsAtTheSeek) {
    const ScratchFile fifo("pipe");
    ASSERT_EQ(::mkfifo(fifo.path().c_str(), 0600), 0);
    // A reader is opened without blocking first, because opening a FIFO for writing blocks until
    // it has a reader; appending then fails because a pipe cannot be seeked to its end.
    const int reader = ::open(fifo.path().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Plaitwork s;
    EXPECT_EQ(s.SaveTextToFile(fifo.path(), "bytes", true), 0);
    EXPECT_EQ(ErrorText(s), "Failed to save the file, SetFilePointer failed, so could not append.");
    EXPECT_NE(s.WINERRORCODE, 0);
    ::close(reader);
}

TEST(Blob, RoundTripsTheValue) {
    // The values include zero bytes and a 0xFF byte, so the round trip must keep every byte.
    for (std::string_view bytes : {"\x00"sv, "one"sv, "bytes\x00with\xFFzero"sv}) {
        SCOPED_TRACE(bytes.size());
        // The blob starts with 40 bytes, more than any value here, so the size check shows that
        // ToBlob shrinks it to the value's length.
        runtime::MemoryBlob blob(std::string(40, 'o'));  // longer than the value: it shrinks
        Plaitwork s;
        s.StoreBytes(bytes);
        EXPECT_EQ(s.ToBlob(&blob), 1);
        EXPECT_EQ(blob.Size(), static_cast<std::int64_t>(bytes.size()));
        Plaitwork back;
        EXPECT_EQ(back.FromBlob(&blob), 1);
        EXPECT_EQ(back.ValueReference(), bytes);
    }
}

TEST(Blob, EmptyAndMissingBlobs) {
    runtime::MemoryBlob blob("filled");
    Plaitwork empty;
    // An empty value succeeds and leaves a blob of size 0; reading that blob back then fails
    // below.
    EXPECT_EQ(empty.ToBlob(&blob), 1);
    EXPECT_EQ(blob.Size(), 0);

    Plaitwork s;
    s.StoreText("kept?");
    // Reading an empty blob returns 0 and clears the value instead of keeping it.
    EXPECT_EQ(s.FromBlob(&blob), 0);
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(ErrorText(s),
              "The passed BLOB pointer was null or the BLOB did not contain any data.");
    s.StoreText("kept?");
    EXPECT_EQ(s.FromBlob(nullptr), 0);
    EXPECT_EQ(s.Length(), 0);
    // A null blob fails both ways, and ToBlob records a shorter text than FromBlob.
    EXPECT_EQ(s.ToBlob(nullptr), 0);
    EXPECT_EQ(ErrorText(s), "The passed BLOB pointer was null");
}

TEST(CleanFileName, ReplacesCharactersThatFileNamesCannotHold) {
    Plaitwork s;
    EXPECT_EQ(s.CleanFileName("a:b?c.txt"), "a_b_c.txt");
    // The replacement defaults to "_", and an empty replacement falls back to "_" as well.
    EXPECT_EQ(s.CleanFileName("a:b?c.txt", "-"), "a-b-c.txt");
    EXPECT_EQ(s.CleanFileName("a:b", ""), "a_b");
    // The 12 bytes before " ok" are each replaced, and the trailing blanks are trimmed.
    EXPECT_EQ(s.CleanFileName("\\/*:;?\"<>|\t\x01 ok  "), "____________ ok");
    // A 300-byte name is cut to 256 bytes.
    EXPECT_EQ(s.CleanFileName(std::string(300, 'x')), std::string(256, 'x'));
    EXPECT_EQ(s.Length(), 0);  // a name given: the value is not touched
}

TEST(CleanFileName, CleansTheValueWhenNoNameIsGiven) {
    Plaitwork s;
    EXPECT_EQ(s.CleanFileName(), "");
    s.StoreText("re: report|2026  ");
    // With no name given the value is cleaned, its trailing blanks trimmed, and the result stored
    // back as the new value.
    EXPECT_EQ(s.CleanFileName(std::nullopt, "+"), "re+ report+2026");
    EXPECT_EQ(s.FetchValue(), "re+ report+2026");
}

}  // namespace
}  // namespace strings
