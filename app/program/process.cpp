#include "app/program/process.h"

#include "app/program/program_module.h"
#include "net/core/net_debug_output.h"
#include "net/startup/net_process.h"
#include "oslayer/end_session.h"
#include "runtime/system_message_boxes.h"

namespace app {

int RunProgramProcess(const runtime::WaitPump& pump) {
    runtime::ScopedSystemMessageBoxRoute messageBoxes;
    // SIGTERM and logout end the program as the end of a session would: its windows are told,
    // so that the networking library closes down and tells its peers before the process ends.
    oslayer::StartEndOfSessionWatch(std::chrono::seconds(5));
    ProgramStaticInit();
    // The networking core starts after the program module's initialiser and ends after every
    // other runtime thread, both on runtime thread 1.
    const bool started = runtime::StartProgramThread([] {
        net::NetCoreProcessStart();
        ProgramMain();
        runtime::WaitForOtherThreads();
        net::NetCoreProcessEnd();
    });
    if (!started) {
        net::NetDebugOutput("tessik: the program thread could not be started");
        ProgramStaticTerm();
        return 1;
    }
    runtime::WaitForThreadEnd(runtime::kMainThreadNumber, pump);
    ProgramStaticTerm();
    return 0;
}

}  // namespace app
