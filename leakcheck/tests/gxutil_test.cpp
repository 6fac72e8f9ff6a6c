/*
 * Exercises the helper interface that Initialise returns: its object maps and their iterators,
 * number-to-text conversion, the text builder, listing of process modules and hooking of imported
 * functions. Each test gets a fresh helper from the fixture, which hands it back to UnInitialise
 * afterwards. Objects the helper creates are released before the test ends, either through the
 * helper or through their own Release.
 */
#include "leakcheck/gxutil/gxutil.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "oslayer/imports.h"

namespace gxutil {
namespace {

class Helper : public ::testing::Test {
  protected:
    void TearDown() override { UnInitialise(utility_); }
    // Set when the fixture is constructed, before SetUp, so every test body can use it at once;
    // TearDown releases it after each test.
    IGxUtil* utility_ = Initialise();
};

TEST_F(Helper, MapsAddLookUpRemoveAndIterateEveryEntryOnce) {
    IObjectMap* map = utility_->CreateObjectMap(0);
    ASSERT_NE(map, nullptr);
    // Only argument 0 is expected to yield a map here; 1 gives null, so nothing needs releasing.
    EXPECT_EQ(utility_->CreateObjectMap(1), nullptr);
    int records[3] = {};
    for (std::uintptr_t key = 1; key <= 3; ++key)
        EXPECT_TRUE(map->Add(key * 16, &records[key - 1]));
    // Key 0 is refused even though its record is valid.
    EXPECT_FALSE(map->Add(0, &records[0]));
    EXPECT_EQ(map->Count(), 3u);
    EXPECT_EQ(map->Lookup(32), &records[1]);
    // Lookup matches keys exactly: 33 misses although 32 is present.
    EXPECT_EQ(map->Lookup(33), nullptr);
    EXPECT_TRUE(map->Remove(32));
    // A second removal of the same key reports false.
    EXPECT_FALSE(map->Remove(32));

    std::map<std::uintptr_t, void*> seen;
    IObjectMapIterator* iterator = map->CreateIterator();
    // First and Next both return false once no entry is left, which ends the loop; Current writes
    // the entry's key through its argument.
    for (bool more = iterator->First(); more; more = iterator->Next()) {
        std::uintptr_t key = 0;
        void* record = iterator->Current(&key);
        seen[key] = record;
    }
    // Past the end Current yields null, and a null key pointer is accepted.
    EXPECT_EQ(iterator->Current(nullptr), nullptr);
    iterator->Release();
    // Only 16 and 48 should remain after 32 was removed, each still paired with its own record.
    EXPECT_EQ(seen, (std::map<std::uintptr_t, void*>{{16, &records[0]}, {48, &records[2]}}));
    map->Clear();
    EXPECT_EQ(map->Count(), 0u);
    iterator = map->CreateIterator();
    // An iterator over the cleared map has no first entry.
    EXPECT_FALSE(iterator->First());
    iterator->Release();
    utility_->ReleaseObject(map);
}

TEST_F(Helper, NumbersAsTextInBothRadixesAndOnlyWhereTheyFit) {
    struct Case {
        std::uint64_t number;
        // Radix 8 is refused whatever the room; only 10 and 16 are expected to work.
        int radix;
        // The buffer size includes the terminating zero: the 16 hex digits of UINT64_MAX fit in 17
        // but not in 16, and the five digits of 12345 need 6.
        std::size_t size;
        bool fits;
        const char* text;
    } cases[] = {
        {0, 10, 16, true, "0"},
        {42, 10, 10, true, "42"},
        {0x7F12AB, 16, 16, true, "7F12AB"},
        {UINT64_MAX, 16, 17, true, "FFFFFFFFFFFFFFFF"},
        {UINT64_MAX, 16, 16, false, ""},
        {12345, 10, 5, false, ""},
        {12, 8, 16, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts non-empty so that a refusal is seen to write an empty text rather than leave the
        // buffer alone.
        char buffer[32] = "garbage";
        EXPECT_EQ(utility_->NumberToText(c.number, buffer, c.size, c.radix), c.fits);
        EXPECT_STREQ(buffer, c.text);
    }
}

TEST_F(Helper, TextsGrowAndMeasure) {
    ITextBuilder* builder = utility_->CreateTextBuilder();
    builder->Append("/opt/tessik");
    // Appending null adds nothing, so the text goes straight from the path to " GX : ".
    builder->Append(nullptr);
    builder->Append(" GX : ");
    EXPECT_STREQ(builder->Text(), "/opt/tessik GX : ");
    // 11 characters of the path plus 6 of " GX : " make 17.
    EXPECT_EQ(utility_->TextLength(builder->Text()), 17u);
    EXPECT_EQ(utility_->TextLength(nullptr), 0u);
    utility_->ReleaseTextBuilder(builder);
}

TEST_F(Helper, ModuleListsStopAtTheirCapacity) {
    std::vector<oslayer::HMODULE> modules(2);
    unsigned long count = 0;
    // The buffer holds two handles; the count is expected to stop at 2, with the program's own
    // module first.
    ASSERT_TRUE(
        utility_->ListProcessModules(oslayer::GetCurrentProcessId(), 2, modules.data(), &count));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(modules[0], oslayer::GetModuleHandleA(nullptr));
    // Process id 0 makes the listing fail.
    EXPECT_FALSE(utility_->ListProcessModules(0, 2, modules.data(), &count));
}

// Forwards with one byte more; its distinct address shows in the import table whether the hook is
// in place.
void* CountingTaskAlloc(std::size_t bytes) {
    return oslayer::CoTaskMemAlloc(bytes + 1);
}

TEST_F(Helper, HookImportTakesTheComPrefixAndRefusesUnknownImports) {
    oslayer::HMODULE program = oslayer::GetModuleHandleA(nullptr);
    void* original = nullptr;
    // The prefixed name is accepted for the same import, and the entry that was there before comes
    // back through original.
    ASSERT_TRUE(utility_->HookImport(program, "ole32.dll", "oiCoTaskMemAlloc",
                                     reinterpret_cast<void*>(CountingTaskAlloc), &original));
    EXPECT_EQ(oslayer::Imports().CoTaskMemAlloc, &CountingTaskAlloc);
    // Hooking the saved entry back restores it; a null out pointer is accepted when the old entry
    // is not wanted.
    ASSERT_TRUE(utility_->HookImport(program, "ole32.dll", "CoTaskMemAlloc", original, nullptr));
    EXPECT_EQ(oslayer::Imports().CoTaskMemAlloc, &oslayer::CoTaskMemAlloc);
    // Both are refused: an unknown import, and a null module name.
    EXPECT_FALSE(utility_->HookImport(program, "kernel32.dll", "oiHeapAlloc", original, nullptr));
    EXPECT_FALSE(utility_->HookImport(program, nullptr, "_malloc", original, nullptr));
}

}  // namespace
}  // namespace gxutil
