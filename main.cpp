// tessik: the crew-list program. The process's start and end order is written out here, once:
// the leak-check layer first, then the desktop front end, then the program itself
// (app::RunCrewListProgram, which the headless workstation program shares), and the same in
// reverse.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/program/crew_list_program.h"
#include "gui/qt_front_end.h"
#include "leakcheck/process_lifetime.h"
#include "runtime/command_line.h"

namespace {

// Qt would abort without a display; say what to do instead.
bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (!HasDisplay()) {
        std::fputs(
            "tessik: there is no display to open its windows on.\n"
            "Run it under a virtual X server instead:  xvfb-run -a bash scripts/run.sh\n",
            stderr);
        return 1;
    }
    leakcheck::StartLeakCheckLayer();
    runtime::SetCommandLine(std::vector<std::string>(argv, argv + argc));
    int status = 0;
    {
        gui::QtFrontEnd frontEnd(argc, argv);
        status = app::RunCrewListProgram(frontEnd.Pump());
    }
    leakcheck::StopLeakCheckLayer();
    return status;
}
