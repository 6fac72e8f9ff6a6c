// tessik: the crew-list program. The process's start and end order is written out here, once:
// the leak-check layer first, then the program module and the program (app::RunProgramProcess),
// and the same in reverse at the end.
#include <string>
#include <vector>

#include "app/program/process.h"
#include "leakcheck/process_lifetime.h"
#include "runtime/command_line.h"

int main(int argc, char** argv) {
    leakcheck::StartLeakCheckLayer();
    runtime::SetCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    const int status = app::RunProgramProcess();
    leakcheck::StopLeakCheckLayer();
    return status;
}
