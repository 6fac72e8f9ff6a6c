#include <gtest/gtest.h>

#include <string>

#include "testsupport/command_output.h"

namespace leakcheck {
namespace {

TEST(LeakDemo, AProgramThatLeaksOneBlockShowsItOnStandardErrorAtExit) {
    const std::string program = TESSIK_LEAK_DEMO;
    // Only its standard error: the report goes there.
    const std::string output = testsupport::CommandOutput(program + " 2>&1 >/dev/null");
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
