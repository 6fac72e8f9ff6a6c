// Test support: scoped temporary and working folders, the registry's folder (see
// scoped_folders.h).
#include "testsupport/scoped_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace testsupport {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRegistryVariable = "TESSIK_REGISTRY_DIR";

// The running test's name, or nothing outside a test; the "/" of a parameterised test's name
// ("Name/0") would make the folder a subfolder of another.
std::string RunningTestName() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test != nullptr ? test->name() : std::string();
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

}  // namespace

ScopedTemporaryFolder::ScopedTemporaryFolder(std::string_view prefix)
    : path_(fs::temp_directory_path() /
            (std::string(prefix) + "_" + std::to_string(::getpid()) + "_" + RunningTestName())) {
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScopedTemporaryFolder::~ScopedTemporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

ScopedWorkingFolder::ScopedWorkingFolder(std::string_view prefix)
    : folder_(prefix), previous_(fs::current_path()) {
    fs::current_path(folder_.Path());
}

ScopedWorkingFolder::~ScopedWorkingFolder() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
}

ScopedRegistryFolder::ScopedRegistryFolder(const fs::path& folder) {
    if (const char* value = std::getenv(kRegistryVariable)) previous_ = value;
    ::setenv(kRegistryVariable, folder.c_str(), 1);
}

ScopedRegistryFolder::~ScopedRegistryFolder() {
    if (previous_) {
        ::setenv(kRegistryVariable, previous_->c_str(), 1);
    } else {
        ::unsetenv(kRegistryVariable);
    }
}

}  // namespace testsupport
