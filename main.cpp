// tessik: the crew-list program. The process's start and end order is written out here, once:
// command line, program module and program (app::RunProgramProcess), in reverse at the end.
#include <string>
#include <vector>

#include "app/program/process.h"
#include "runtime/command_line.h"

int main(int argc, char** argv) {
    runtime::SetCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    return app::RunProgramProcess();
}
