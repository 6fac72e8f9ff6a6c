/*
 * Tests runtime memory routines that draw on the process heap. Each allocator has its own fill
 * byte. Calloc refuses zero and overflowing products, realloc allocates from null and frees at
 * zero, and C strings are stored with truncation. Disposal calls a release routine passed in
 * directly or taken from a class table, and a failed assertion shows a message box. The
 * process-wide import table can have entries exchanged by module, library and function name. The
 * exchange test puts the original entry back, so later tests see the table unchanged.
 */
#include "oslayer/runtime_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "oslayer/heap.h"
#include "oslayer/imports.h"
#include "oslayer/message_box.h"

namespace oslayer {
namespace {

// Compares byte by byte, so a size of 0 always answers true.
bool AllBytesAre(const void* block, std::size_t size, unsigned char value) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != value) return false;
    return true;
}

TEST(RuntimeMemory, AllocatorsFillTheirBlocksFromTheProcessHeap) {
    struct Case {
        const char* name;
        void* (*allocate)(std::size_t);
        // The byte every allocated position must hold: spaces for the blank allocator, zero for
        // the others.
        unsigned char filler;
    } cases[] = {
        {"zeroed", MemAllocZeroed, 0},
        {"blank", MemAllocBlank, ' '},
        {"typed", MemAllocTyped, 0},
        {"malloc", MemAlloc, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* block = c.allocate(40);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(AllBytesAre(block, 40, c.filler));
        // Every allocator takes its block from the process heap, which the block itself reports.
        EXPECT_EQ(HeapOfBlock(block), GetProcessHeap());
        MemFree(block);
    }
}

TEST(RuntimeMemory, CallocRefusesZeroAndOverflowingSizes) {
    EXPECT_EQ(MemCalloc(0, 8), nullptr);
    EXPECT_EQ(MemCalloc(8, 0), nullptr);
    // (SIZE_MAX / 2) * 3 does not fit in size_t, and 2^33 * 2^33 = 2^66 does not either. Both must
    // fail instead of wrapping to a small size.
    EXPECT_EQ(MemCalloc(SIZE_MAX / 2, 3), nullptr);
    EXPECT_EQ(MemCalloc(std::size_t{1} << 33, std::size_t{1} << 33), nullptr);
    void* block = MemCalloc(3, 5);
    ASSERT_NE(block, nullptr);
    // 3 elements of 5 bytes give a block of exactly 15 bytes.
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, block), 15u);
    EXPECT_TRUE(AllBytesAre(block, 15, 0));
    MemFree(block);
}

TEST(RuntimeMemory, ReallocAllocatesFromNullZeroesGrowthAndFreesAtZero) {
    // From null, realloc allocates a fresh zeroed block, unlike HeapReAlloc, which refuses null.
    auto* block = static_cast<char*>(MemRealloc(nullptr, 4));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(AllBytesAre(block, 4, 0));
    std::memcpy(block, "crew", 4);
    block = static_cast<char*>(MemRealloc(block, 32));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block, "crew", 4), 0);
    // Growing from 4 to 32 bytes zeroes the 28 new bytes.
    EXPECT_TRUE(AllBytesAre(block + 4, 28, 0));
    // Size 0 frees the block and returns null.
    EXPECT_EQ(MemRealloc(block, 0), nullptr);
}

TEST(RuntimeMemory, StoreCStringCutsTerminatesAndTakesNullAsEmpty) {
    struct Case {
        const char* source;
        std::size_t size;
        const char* stored;
    } cases[] = {
        {"Dol", 8, "Dol"}, {"Portu", 4, "Por"}, {"", 4, ""}, {nullptr, 4, ""}, {"x", 1, ""},
    };
    // With size 4, "Portu" keeps 3 characters plus the terminator. A size of 1 leaves room only
    // for the terminator, and a null source is stored as empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        char field[8];
        // Filled with a nonzero byte so that a missing terminator would show.
        std::memset(field, 0x55, sizeof field);
        StoreCString(field, c.size, c.source);
        EXPECT_STREQ(field, c.stored);
    }
}

// The first member points to a table of release routines, from which MemDisposeVirtual takes the
// entry at the index it is given.
struct Disposable {
    void (**classTable)(void*);
    int* released;
};

void CountRelease(void* object) {
    ++*static_cast<Disposable*>(object)->released;
}

TEST(RuntimeMemory, DisposeCallsTheReleaseRoutineFromTheArgumentOrTheClassTable) {
    int released = 0;
    // Entry 0 is null, so disposing through index 0 finds no routine.
    static void (*classTable[])(void*) = {nullptr, CountRelease};
    auto* direct = static_cast<Disposable*>(MemAlloc(sizeof(Disposable)));
    *direct = {classTable, &released};
    MemDispose(direct, CountRelease);
    EXPECT_EQ(released, 1);
    auto* virtualOne = static_cast<Disposable*>(MemAlloc(sizeof(Disposable)));
    *virtualOne = {classTable, &released};
    MemDisposeVirtual(virtualOne, 1);
    EXPECT_EQ(released, 2);
    auto* withoutRoutine = static_cast<Disposable*>(MemAlloc(sizeof(Disposable)));
    *withoutRoutine = {classTable, &released};
    MemDisposeVirtual(withoutRoutine, 0);
    // Index 0 has no routine, so the count stays at 2.
    EXPECT_EQ(released, 2);
}

TEST(RuntimeMemory, AssertFailedTellsTheUserAndAnswersTheLine) {
    std::string shown;
    ScopedMessageBoxPresenter presenter(
        [&](std::string_view text, std::string_view caption, unsigned) {
            shown = std::string(caption) + "|" + std::string(text);
            return IDOK;
        });
    // AssertFailed answers the line number it was given.
    EXPECT_EQ(AssertFailed(41, "crew.cpp"), 41);
    EXPECT_EQ(shown, "Assertion failed|Assert failed on line 41 of crew.cpp");
}

void* CountingAllocation(std::size_t bytes);
// Counts calls through the replacement, to show that the table entry was exchanged.
int countedAllocations = 0;
void* CountingAllocation(std::size_t bytes) {
    ++countedAllocations;
    return MemAllocZeroed(bytes);
}

TEST(ImportTable, EntriesStartAsTheRealFunctionsAndAreExchangedByName) {
    ImportTable& imports = Imports();
    EXPECT_EQ(imports.MemAlloc, &MemAlloc);
    EXPECT_EQ(imports.HeapReAlloc, &HeapReAlloc);
    void* previous = nullptr;
    // The library name is matched without regard to case, since the restoring call below passes it
    // in lowercase.
    ASSERT_TRUE(ExchangeImport(GetModuleHandleA(nullptr), "V60RUNX.DLL", "_malloc",
                               reinterpret_cast<void*>(CountingAllocation), &previous));
    // The exchange hands back the entry it replaced.
    EXPECT_EQ(previous, reinterpret_cast<void*>(&MemAlloc));
    // Calling through the table now reaches the replacement.
    MemFree(imports.MemAlloc(8));
    EXPECT_EQ(countedAllocations, 1);
    ASSERT_TRUE(
        ExchangeImport(GetModuleHandleA(nullptr), "v60runx.dll", "_malloc", previous, nullptr));
    // Putting the previous entry back restores the real function.
    EXPECT_EQ(imports.MemAlloc, &MemAlloc);
}

TEST(ImportTable, UnknownNamesAndOtherModulesChangeNothing) {
    // A copy of the table taken before the attempts, compared byte for byte at the end.
    const ImportTable before = Imports();
    void* replacement = reinterpret_cast<void*>(CountingAllocation);
    int marker = 0;
    struct Case {
        HMODULE module;
        const char* dll;
        // The rejected cases are an unknown function name, a known name under a different library,
        // a name that differs from a table entry only in case, an address that is no module, and a
        // null module.
        const char* function;
    } cases[] = {
        {GetModuleHandleA(nullptr), "v60runx.dll", "_mallocx"},
        {GetModuleHandleA(nullptr), "kernel32.dll", "_malloc"},
        {GetModuleHandleA(nullptr), "kernel32.dll", "HeapRealloc"},
        {&marker, "v60runx.dll", "_malloc"},
        {nullptr, "v60runx.dll", "_malloc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        EXPECT_FALSE(ExchangeImport(c.module, c.dll, c.function, replacement, nullptr));
    }
    // No attempt changed any entry, so the table is byte for byte as before.
    EXPECT_EQ(std::memcmp(&before, &Imports(), sizeof before), 0);
}

}  // namespace
}  // namespace oslayer
