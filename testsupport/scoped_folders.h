// Test support: folders and settings that a test has for its own run and that are put back
// afterwards. Not for the program itself.
//
// Each object belongs to the test thread that made it. The working folder and the environment
// are process-wide: while one of these lives, no other thread may depend on either.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

// An empty folder of the running test below the system's temporary folder, named
// "<prefix>_<process>_<test>"; removed with all it holds at the end of its life.
class ScopedTemporaryFolder {
  public:
    explicit ScopedTemporaryFolder(std::string_view prefix);
    ~ScopedTemporaryFolder();
    ScopedTemporaryFolder(const ScopedTemporaryFolder&) = delete;
    ScopedTemporaryFolder& operator=(const ScopedTemporaryFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A temporary folder (as above) that is the working folder while it lives; the previous working
// folder comes back before the folder is removed.
class ScopedWorkingFolder {
  public:
    explicit ScopedWorkingFolder(std::string_view prefix);
    ~ScopedWorkingFolder();
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const { return folder_.Path(); }

  private:
    ScopedTemporaryFolder folder_;
    std::filesystem::path previous_;
};

// While it lives, the registry is kept below `folder` (TESSIK_REGISTRY_DIR); afterwards the
// variable has its previous value again, or none.
class ScopedRegistryFolder {
  public:
    explicit ScopedRegistryFolder(const std::filesystem::path& folder);
    ~ScopedRegistryFolder();
    ScopedRegistryFolder(const ScopedRegistryFolder&) = delete;
    ScopedRegistryFolder& operator=(const ScopedRegistryFolder&) = delete;

  private:
    std::optional<std::string> previous_;
};

}  // namespace testsupport
