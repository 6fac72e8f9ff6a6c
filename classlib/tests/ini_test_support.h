// A fresh temporary folder per test, made the working directory while the test runs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace classlib {

class TemporaryFolderTest : public testing::Test {
  protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        folder_ = std::filesystem::temp_directory_path() /
                  (std::string("tessik_") + info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        std::filesystem::current_path(folder_);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }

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
        for (const auto& item : std::filesystem::directory_iterator(folder_)) {
            names.insert(item.path().filename().string());
        }
        return names;
    }

    std::filesystem::path folder_;

  private:
    std::filesystem::path previous_;
};

}  // namespace classlib
