// tessik_headless: the crew-list program with the headless UI backend instead of the desktop
// front end, acted on by the line driver on standard input and output (see line_driver.cpp).
// Started like tessik: from the data folder, with the registry folder from TESSIK_REGISTRY_DIR,
// the switches on the command line and TESSIK_DEBUG_LOG as the program reads it.
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/program/crew_list_program.h"
#include "leakcheck/process_lifetime.h"
#include "runtime/command_line.h"
#include "runtime/headless_backend.h"
#include "tests/counting_backend.h"
#include "tests/workstations/line_driver.h"

int main(int argc, char** argv) {
    leakcheck::StartLeakCheckLayer();
    runtime::SetCommandLine(std::vector<std::string>(argv, argv + argc));
    int status = 0;
    {
        runtime::ScopedHeadlessBackend ui;
        tests::CountingBackend counting(*ui);
        runtime::InstallUiBackend(&counting);
        auto boxes =
            std::make_shared<workstations::RecordingBoxes>(runtime::SetMessageBoxBackend(nullptr));
        runtime::SetMessageBoxBackend(boxes);
        workstations::LineDriver driver(*ui, counting, *boxes);
        // The driver acts as the user from a thread outside the runtime, as a test does.
        std::thread user([&driver] { driver.Run(std::cin, std::cout); });
        status = app::RunCrewListProgram();
        user.join();
    }
    leakcheck::StopLeakCheckLayer();
    return status;
}
