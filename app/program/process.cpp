#include "app/program/process.h"

#include "app/program/program_module.h"
#include "net/core/net_debug_output.h"

namespace app {

int RunProgramProcess(const runtime::WaitPump& pump) {
    ProgramStaticInit();
    if (!runtime::StartProgramThread(ProgramMain)) {
        net::NetDebugOutput("tessik: the program thread could not be started");
        ProgramStaticTerm();
        return 1;
    }
    runtime::WaitForThreadEnd(runtime::kMainThreadNumber, pump);
    ProgramStaticTerm();
    return 0;
}

}  // namespace app
