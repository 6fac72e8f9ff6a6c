// tessik: the crew-list program. The process's start and end order is written out here, once.
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/command_line.h"

int main(int argc, char** argv) {
    runtime::SetCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    std::fputs("tessik: the crew-list application is not built yet.\n", stderr);
    return 0;
}
