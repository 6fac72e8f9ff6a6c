// A fresh temporary folder per test, made the working directory while the test runs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "testsupport/scoped_folders.h"

namespace classlib {

class TemporaryFolderTest : public testing::Test {
  protected:
    static void WriteText(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string ReadText(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // Names of the files in the folder, to see that nothing stray is left behind.
    std::set<std::string> FileNames() const {
        std::set<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(Folder())) {
            names.insert(item.path().filename().string());
        }
        return names;
    }

    [[nodiscard]] const std::filesystem::path& Folder() const { return folder_.Path(); }

  private:
    testsupport::ScopedWorkingFolder folder_{"tessik_classlib"};
};

}  // namespace classlib
