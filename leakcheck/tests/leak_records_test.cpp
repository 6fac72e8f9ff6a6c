/*
 * Checks what the active layer records and reports. Every allocation or resource made through the
 * import table becomes a record in the leak map, and a freeing call removes that record. Whatever
 * remains at the stop becomes a "Leak detected" line. A failed assertion tags the next allocation
 * on its thread with file and line, the busy slot hides one call, and graphics handles, heaps,
 * BSTRs and task memory each get their own type. ActiveLayer starts the layer for each test, notes
 * the records already present, and stops it at most once, so a test can stop early and then read
 * the captured lines.
 */
#include "leakcheck/leak_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "leakcheck/checker_state.h"
#include "leakcheck/process_lifetime.h"
#include "leakcheck/tests/captured_debug_output.h"
#include "oslayer/imports.h"
#include "oslayer/message_box.h"
#include "oslayer/thread_local_slots.h"

namespace leakcheck {
namespace {

// Any non-null value for a thread-local slot; the hooks clear the slot again once they act on it.
void* const kSet = reinterpret_cast<void*>(1);

// The layer switched on for one test; its leak lines are collected and read after the stop.
class ActiveLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        StartLeakCheckLayer({.enableWord = 1});
        ASSERT_TRUE(TheLeakChecker().Active());
        // The layer's own blocks are already in the map here; counting them now lets NewRecords
        // see only the test's.
        recordsAtStart_ = Records();
    }
    void TearDown() override { StopIfRunning(); }

    void StopIfRunning() {
        // Setting stopped_ makes the TearDown call do nothing for tests that stopped early to read
        // their leak lines.
        if (!stopped_) StopLeakCheckLayer();
        stopped_ = true;
    }

    // Records added by the test (the layer's own blocks excluded).
    std::size_t NewRecords() { return Records() - recordsAtStart_; }

    // When there is no map the count is 0.
    static std::size_t Records() { return State().leakMap ? State().leakMap->Count() : 0; }

    // The map is keyed by the resource's address as an integer; the result is null when nothing is
    // recorded there.
    static LeakRecord* RecordOf(const void* resource) {
        return static_cast<LeakRecord*>(
            State().leakMap->Lookup(reinterpret_cast<std::uintptr_t>(resource)));
    }

    // Tags the next allocation of this thread with `file` and `line` without asking anyone.
    static void SilentAssertion(long line, const char* file) {
        oslayer::TlsSetValue(TheLeakChecker().SilentAssertSlot(), kSet);
        EXPECT_EQ(oslayer::Imports().AssertFailed(line, file), line);
    }

    std::vector<std::string> LeakLines() { return output_.LinesWith("Leak detected"); }

    CapturedDebugOutput output_;
    // Calls through this table reach whatever the layer installed in it.
    oslayer::ImportTable& imports_ = oslayer::Imports();

  private:
    std::size_t recordsAtStart_ = 0;
    bool stopped_ = false;
};

std::string ProgramPath() {
    char path[4096];
    oslayer::GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}

TEST_F(ActiveLayer, ABlockAfterASilentAssertionIsReportedWithFileLineAndSize) {
    SilentAssertion(41, "crewlist.cpp");
    // The assertion used up the silent slot at once.
    EXPECT_EQ(oslayer::TlsGetValue(TheLeakChecker().SilentAssertSlot()), nullptr);
    void* block = imports_.MemAllocZeroed(48);
    ASSERT_NE(block, nullptr);
    // The block took the pending file and line, leaving both slots empty for the next allocation.
    EXPECT_EQ(oslayer::TlsGetValue(TheLeakChecker().LineSlot()), nullptr);
    EXPECT_EQ(oslayer::TlsGetValue(TheLeakChecker().FileSlot()), nullptr);
    StopIfRunning();
    const std::vector<std::string> lines = LeakLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], " GX " + ProgramPath() +
                            " : Leak detected in file crewlist.cpp, line 42 of 48 bytes\r");
}

TEST_F(ActiveLayer, FileLineAndSizeShowAfterALongFileName) {
    // A directory name of 300 characters makes the file name over 300 long.
    const std::string longName = "/very/long/path/" + std::string(300, 'd') + "/ship.cpp";
    SilentAssertion(7, longName.c_str());
    ASSERT_NE(imports_.MemAlloc(5), nullptr);
    StopIfRunning();
    const std::vector<std::string> lines = LeakLines();
    ASSERT_EQ(lines.size(), 1u);
    // The whole name must appear, followed by the line and the size.
    EXPECT_NE(lines[0].find(longName + ", line 8 of 5 bytes\r"), std::string::npos);
}

TEST_F(ActiveLayer, AFreedBlockIsNotReported) {
    struct Case {
        const char* name;
        void* (*allocate)();
        void (*release)(void*);
    } cases[] = {
        {"malloc/free", [] { return oslayer::Imports().MemAlloc(10); },
         [](void* block) { oslayer::Imports().MemFree(block); }},
        {"calloc/dispose", [] { return oslayer::Imports().MemCalloc(2, 8); },
         [](void* block) { oslayer::Imports().MemDispose(block, nullptr); }},
        {"heap", [] { return oslayer::Imports().HeapAlloc(oslayer::GetProcessHeap(), 0, 3); },
         [](void* block) { oslayer::Imports().HeapFree(oslayer::GetProcessHeap(), 0, block); }},
        {"task memory", [] { return oslayer::Imports().CoTaskMemAlloc(12); },
         [](void* block) { oslayer::Imports().CoTaskMemFree(block); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* block = c.allocate();
        ASSERT_NE(block, nullptr);
        // Each allocator adds exactly one record, and its matching release removes it.
        EXPECT_EQ(NewRecords(), 1u);
        c.release(block);
        EXPECT_EQ(NewRecords(), 0u);
    }
    StopIfRunning();
    EXPECT_TRUE(LeakLines().empty());
}

TEST_F(ActiveLayer, WhileTheBusySlotIsSetNothingIsRecordedOrRemoved) {
    const unsigned long busy = TheLeakChecker().BusySlot();
    // Busy hides only the next call: the allocation goes unrecorded and the slot is empty again
    // afterwards.
    oslayer::TlsSetValue(busy, kSet);
    void* unrecorded = imports_.MemAlloc(16);
    EXPECT_EQ(oslayer::TlsGetValue(busy), nullptr);
    EXPECT_EQ(NewRecords(), 0u);

    void* recorded = imports_.HeapAlloc(oslayer::GetProcessHeap(), 0, 16);
    ASSERT_EQ(NewRecords(), 1u);
    oslayer::TlsSetValue(busy, kSet);
    // The free, made while busy, is not seen either, so the record stays.
    EXPECT_TRUE(imports_.HeapFree(oslayer::GetProcessHeap(), 0, recorded));
    EXPECT_EQ(oslayer::TlsGetValue(busy), nullptr);
    EXPECT_EQ(NewRecords(), 1u) << "the free was not seen";
    // Removes that record by hand so that it is not reported at the stop.
    UntrackAllocation(reinterpret_cast<std::uintptr_t>(recorded));

    // unrecorded was never tracked, so freeing it changes no record.
    imports_.MemFree(unrecorded);
    StopIfRunning();
    EXPECT_TRUE(LeakLines().empty());
}

TEST_F(ActiveLayer, ALeakedFontIsReportedAtItsCallerAndDeleted) {
    oslayer::HFONT font = imports_.CreateFontA(12, "Arial");
    ASSERT_NE(font, nullptr);
    oslayer::HFONT deleted = imports_.CreateFontIndirectW(nullptr);
    EXPECT_EQ(deleted, nullptr) << "a failed creation is not recorded";
    EXPECT_EQ(NewRecords(), 1u);
    StopIfRunning();
    const std::vector<std::string> lines = LeakLines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string marker = " : Resource Leak detected of type HFONT at ";
    const std::size_t at = lines[0].find(marker);
    ASSERT_NE(at, std::string::npos);
    // The hexadecimal address runs to the end of the line; std::stoull stops at the carriage
    // return.
    const std::string address = lines[0].substr(at + marker.size());
    EXPECT_GT(std::stoull(address, nullptr, 16), 0u);
    // After the stop the leaked font no longer exists.
    EXPECT_EQ(oslayer::KindOf(font), oslayer::GraphicsKind::None);
}

TEST_F(ActiveLayer, GraphicsResourcesAreReleasedTheWayTheirTypeNeeds) {
    oslayer::HWND window = oslayer::CreateWindowHandle();
    SilentAssertion(99, "report.cpp");
    oslayer::HDC windowDc = imports_.GetDC(window);
    oslayer::HDC memoryDc = imports_.CreateCompatibleDC(nullptr);
    oslayer::HBITMAP bitmap = imports_.CreateCompatibleBitmap(memoryDc, 4, 4);
    oslayer::HPEN pen = imports_.CreatePen(0, 1, 0);
    oslayer::HPALETTE palette = imports_.CreateHalftonePalette(memoryDc);
    // No DC for window 0, so no record.
    EXPECT_EQ(imports_.GetDC(0), nullptr);
    // Releasing against window 0 returns 0 and windowDc keeps its record, so five records remain.
    EXPECT_EQ(imports_.ReleaseDC(0, windowDc), 0);
    EXPECT_EQ(NewRecords(), 5u);
    StopIfRunning();
    const std::vector<std::string> lines = LeakLines();
    EXPECT_EQ(lines.size(), 5u);
    EXPECT_EQ(output_.LinesWith("in file report.cpp, line 100 of type HDC GetDC()\r").size(), 1u);
    for (const char* type : {"HDC at", "HBITMAP at", "HPEN at", "HPALETTE at"})
        EXPECT_EQ(output_.LinesWith(std::string("of type ") + type).size(), 1u) << type;
    for (const void* handle : {static_cast<const void*>(windowDc),
                               static_cast<const void*>(memoryDc), static_cast<const void*>(bitmap),
                               static_cast<const void*>(pen), static_cast<const void*>(palette)})
        EXPECT_EQ(oslayer::KindOf(handle), oslayer::GraphicsKind::None);
    // The window was made directly through oslayer rather than the import table, so the test
    // destroys it itself.
    oslayer::DestroyWindow(window);
}

TEST_F(ActiveLayer, CallocChecksItsProductAndReallocHooksBehaveLikeTheirFunctions) {
    // SIZE_MAX / 4 times 8 exceeds SIZE_MAX, so the product is refused rather than wrapping; a
    // count of 0 also gives null.
    EXPECT_EQ(imports_.MemCalloc(SIZE_MAX / 4, 8), nullptr);
    EXPECT_EQ(imports_.MemCalloc(0, 8), nullptr);
    EXPECT_EQ(NewRecords(), 0u);

    // A null block makes realloc allocate, and the record takes the size, 4.
    auto* block = static_cast<unsigned char*>(imports_.MemRealloc(nullptr, 4));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(RecordOf(block)->size, 4u);
    block = static_cast<unsigned char*>(imports_.MemRealloc(block, 64));
    ASSERT_NE(block, nullptr);
    // The grown block is expected to read as zeros in all 64 bytes.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], 0) << i;
    // Growing keeps a single record, now holding size 64.
    EXPECT_EQ(NewRecords(), 1u);
    EXPECT_EQ(RecordOf(block)->size, 64u);
    // Size 0 frees the block and drops its record.
    EXPECT_EQ(imports_.MemRealloc(block, 0), nullptr);
    EXPECT_EQ(NewRecords(), 0u);

    oslayer::HeapHandle heap = oslayer::GetProcessHeap();
    EXPECT_EQ(imports_.HeapReAlloc(heap, 0, nullptr, 8), nullptr) << "as HeapReAlloc itself";
    void* heapBlock = imports_.HeapAlloc(heap, 0, 8);
    void* empty = imports_.HeapReAlloc(heap, 0, heapBlock, 0);
    ASSERT_NE(empty, nullptr) << "HeapReAlloc keeps a block of 0 bytes";
    // The emptied block keeps its record until HeapFree.
    EXPECT_EQ(NewRecords(), 1u);
    EXPECT_TRUE(imports_.HeapFree(heap, 0, empty));

    void* task = imports_.CoTaskMemRealloc(nullptr, 8);
    ASSERT_NE(task, nullptr);
    // Task memory from realloc is recorded as TaskMemory.
    EXPECT_EQ(RecordOf(task)->type, LeakType::TaskMemory);
    EXPECT_EQ(imports_.CoTaskMemRealloc(task, 0), nullptr);
    EXPECT_EQ(NewRecords(), 0u);
    StopIfRunning();
    EXPECT_TRUE(LeakLines().empty());
}

TEST_F(ActiveLayer, BlocksKeepTheirHeapAndDestroyingAHeapDropsTheirRecords) {
    oslayer::HeapHandle doomed = imports_.HeapCreate(0, 0, 0);
    for (int i = 0; i < 3; ++i) ASSERT_NE(imports_.HeapAlloc(doomed, 0, 32), nullptr);
    // The heap itself is recorded along with its three blocks: 3 + 1 = 4.
    EXPECT_EQ(NewRecords(), 4u);
    EXPECT_TRUE(imports_.HeapDestroy(doomed));
    // Destroying the heap drops its own record and those of every block in it.
    EXPECT_EQ(NewRecords(), 0u);

    oslayer::HeapHandle kept = imports_.HeapCreate(0, 0, 0);
    void* leaked = imports_.HeapAlloc(kept, 0, 20);
    ASSERT_NE(leaked, nullptr);
    // A block's record remembers its heap, and the heap's own record is of type Heap.
    EXPECT_EQ(RecordOf(leaked)->heap, kept);
    EXPECT_EQ(RecordOf(kept)->type, LeakType::Heap);
    StopIfRunning();
    EXPECT_EQ(output_.LinesWith(" : Leak detected of 20 bytes at ").size(), 1u);
    // The heap's resource line shows an empty type name between "type" and "at".
    EXPECT_EQ(output_.LinesWith(" : Resource Leak detected of type  at ").size(), 1u);
    // Succeeding here shows the stop reported the heap but left it in place.
    EXPECT_TRUE(oslayer::HeapDestroy(kept));
}

TEST_F(ActiveLayer, BstrsAreRecordedUnderTheirOwnType) {
    oslayer::BSTR kept = imports_.SysAllocString(u"Captain");
    oslayer::BSTR freed = imports_.SysAllocString(u"Port");
    imports_.SysFreeString(freed);
    // Only the unfreed string remains.
    EXPECT_EQ(NewRecords(), 1u);
    StopIfRunning();
    EXPECT_EQ(output_.LinesWith(" : Resource Leak detected of type BSTR at ").size(), 1u);
    // Freed after the stop so the test leaves nothing behind.
    oslayer::SysFreeString(kept);
}

unsigned long ExitEarly(void*) {
    // Ending the thread through the table goes through the hook with exit code 7.
    oslayer::Imports().ExitThread(7);
    return 0;
}

TEST_F(ActiveLayer, ExitThreadIsAnnounced) {
    oslayer::ThreadHandle thread = imports_.CreateThread(0, ExitEarly, nullptr, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(oslayer::WaitForThreadAndClose(thread), 7u);
    // The hook writes one " GX Exiting Thread" line for the thread.
    EXPECT_EQ(output_.LinesWith(" GX Exiting Thread").size(), 1u);
}

TEST_F(ActiveLayer, ALoudAssertionAsksTheUserAndStillTagsTheNextBlock) {
    std::string shown;
    // The presenter replaces the message box for this test, recording what would have been shown
    // and answering IDIGNORE.
    oslayer::ScopedMessageBoxPresenter presenter(
        [&](std::string_view text, std::string_view caption, unsigned type) {
            shown = std::string(caption) + "|" + std::string(text) + "|" + std::to_string(type);
            return oslayer::IDIGNORE;
        });
    // Ignore lets AssertFailed return the line, 12, as the silent form does.
    EXPECT_EQ(imports_.AssertFailed(12, "dol.cpp"), 12);
    EXPECT_EQ(shown,
              "Assertion failed|Assert failed on line 12 of dol.cpp. Press Retry to Debug, Abort "
              "to GPF.|50");
    void* block = imports_.MemAllocBlank(3);
    EXPECT_EQ(std::memcmp(block, "   ", 3), 0);
    EXPECT_EQ(RecordOf(block)->line, 13);
    EXPECT_STREQ(RecordOf(block)->file, "dol.cpp");
    imports_.MemFree(block);
}

TEST_F(ActiveLayer, OtherThreadsKeepTheirOwnPendingLocation) {
    SilentAssertion(5, "main.cpp");
    void* other = nullptr;
    // The other thread had no assertion, so its block has no file.
    std::thread([&] { other = oslayer::Imports().MemAlloc(2); }).join();
    EXPECT_EQ(RecordOf(other)->file, nullptr);
    void* mine = imports_.MemAlloc(2);
    // The main thread's pending tag survived the other thread's allocation.
    EXPECT_STREQ(RecordOf(mine)->file, "main.cpp");
    imports_.MemFree(other);
    imports_.MemFree(mine);
}

}  // namespace
}  // namespace leakcheck
