#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace leakcheck {
namespace {

std::string StandardErrorOf(const std::string& program) {
    std::string output;
    FILE* pipe = popen((program + " 2>&1 >/dev/null").c_str(), "r");
    if (!pipe) return output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
    return output;
}

TEST(LeakDemo, AProgramThatLeaksOneBlockShowsItOnStandardErrorAtExit) {
    const std::string program = TESSIK_LEAK_DEMO;
    const std::string output = StandardErrorOf(program);
    EXPECT_NE(output.find(program + " GX : Hemlocke leak checking - Active - Version 2.0"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find(" GX " + program +
                          " : Leak detected in file leak_one_block.cpp, line 18 of 24 bytes"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find(program + " GX : Hemlocke leak checking - Inactive"), std::string::npos)
        << output;
}

}  // namespace
}  // namespace leakcheck
