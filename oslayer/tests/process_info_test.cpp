/*
 * Checks the module and version queries. The program's module comes first when its modules are
 * enumerated, and its file path maps back to the same handle. File names are cut to fit the
 * caller's buffer. GetVersionExA fills only the two structure sizes it accepts.
 */
#include "oslayer/process_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oslayer {
namespace {

TEST(ProcessModules, TheProgramComesFirstAndItsPathLeadsBackToItsHandle) {
    unsigned long count = 0;
    std::vector<HMODULE> modules(128);
    ASSERT_TRUE(EnumProcessModules(GetCurrentProcessId(), modules.data(), 128, &count));
    ASSERT_GE(count, 2u);
    // A null name stands for the program itself, which must be the first module listed.
    EXPECT_EQ(modules[0], GetModuleHandleA(nullptr));
    char path[4096];
    ASSERT_GT(GetModuleFileNameA(nullptr, path, sizeof path), 0u);
    EXPECT_NE(std::string(path).find("oslayer_tests"), std::string::npos);
    EXPECT_EQ(GetModuleHandleA(path), modules[0]);
    EXPECT_EQ(GetModuleHandleA("/no/such/module.so"), nullptr);
    // Another process id than the current one is refused.
    EXPECT_FALSE(EnumProcessModules(GetCurrentProcessId() + 1, modules.data(), 128, &count));
}

TEST(ProcessModules, FileNamesAreCutToTheBuffer) {
    char path[8];
    // Eight bytes hold seven characters plus the terminator, and the count leaves the terminator
    // out.
    EXPECT_EQ(GetModuleFileNameA(nullptr, path, sizeof path), 7u);
    EXPECT_EQ(path[7], '\0');
    EXPECT_EQ(GetModuleFileNameA(nullptr, path, 0), 0u);
    int notAModule = 0;
    // An address that is no module handle gives 0 and no name.
    EXPECT_EQ(GetModuleFileNameA(&notAModule, path, sizeof path), 0u);
}

TEST(SystemVersion, BothFormsAreFilledAndOtherSizesRefused) {
    for (std::uint32_t size : {std::uint32_t{156}, kPlainVersionInfoSize}) {
        SCOPED_TRACE(size);
        OSVERSIONINFOEXA info{};
        info.versionInfoSize = size;
        ASSERT_TRUE(GetVersionExA(&info));
        EXPECT_EQ(info.versionInfoSize, size);
        EXPECT_EQ(info.platformId, VER_PLATFORM_WIN32_NT);
        EXPECT_GT(info.majorVersion, 0u);
    }
    OSVERSIONINFOEXA wrong{};
    wrong.versionInfoSize = 100;
    // 100 matches neither accepted size, so the call fails.
    EXPECT_FALSE(GetVersionExA(&wrong));
}

}  // namespace
}  // namespace oslayer
