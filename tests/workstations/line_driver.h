// The line driver of tessik_headless: acts as the user of one workstation on the commands it
// reads, one a line, and answers each on its own line (or lines ending with "end"). The protocol
// is described at the top of line_driver.cpp.
#pragma once

#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/headless_backend.h"
#include "runtime/message_box.h"
#include "tests/counting_backend.h"
#include "tests/workstations/loopback_link.h"
#include "tests/workstations/positions.h"
#include "tests/workstations/runtime_worker.h"

namespace workstations {

// Forwards every message box to the headless backend and keeps each one shown, in order.
class RecordingBoxes final : public runtime::MessageBoxBackend {
  public:
    explicit RecordingBoxes(std::shared_ptr<runtime::MessageBoxBackend> inner)
        : inner_(std::move(inner)) {}
    runtime::MessageButton Answer(const runtime::MessageBoxRequest& request) override;
    void Notify(const runtime::MessageBoxRequest& request) override;
    [[nodiscard]] std::vector<runtime::MessageBoxRequest> Shown() const;

  private:
    std::shared_ptr<runtime::MessageBoxBackend> inner_;
    mutable std::mutex lock_;
    std::vector<runtime::MessageBoxRequest> shown_;  // guarded by lock_
};

class LineDriver {
  public:
    LineDriver(runtime::HeadlessBackend& ui, tests::CountingBackend& counting,
               const RecordingBoxes& boxes)
        : ui_(ui), counting_(counting), boxes_(boxes) {}

    // Waits for the frame, says "ready", then answers commands from `in` on `out` until "quit"
    // has closed the frame or `in` ends (which closes it too); the program then ends.
    void Run(std::istream& in, std::ostream& out);

  private:
    class Arguments;
    using Handler = std::string (LineDriver::*)(Arguments&);
    struct Command {
        const char* name;
        const char* usage;
        Handler handler;
    };
    static const std::vector<Command>& Commands();
    std::string Execute(const std::string& line);
    // Closes the frame: "" once it has closed, otherwise why it has not (a box waiting for its
    // answer, the windows that stayed open).
    std::string Quit();

    std::string Open(Arguments& arguments);
    std::string Frame(Arguments& arguments);
    std::string Choose(Arguments& arguments);
    std::string Press(Arguments& arguments);
    std::string Type(Arguments& arguments);
    std::string Pick(Arguments& arguments);
    std::string Form(Arguments& arguments);
    std::string Save(Arguments& arguments);
    std::string Close(Arguments& arguments);
    std::string Closed(Arguments& arguments);
    std::string Value(Arguments& arguments);
    std::string Rows(Arguments& arguments);
    std::string Wait(Arguments& arguments);
    std::string Fills(Arguments& arguments);
    std::string Filled(Arguments& arguments);
    std::string Servers(Arguments& arguments);
    std::string Name(Arguments& arguments);
    std::string Boxes(Arguments& arguments);
    std::string NextBox(Arguments& arguments);
    std::string AnswerBox(Arguments& arguments);
    std::string Position(Arguments& arguments);
    std::string Refresh(Arguments& arguments);
    std::string TcpListen(Arguments& arguments);
    std::string TcpConnect(Arguments& arguments);
    std::string TcpSend(Arguments& arguments);
    std::string TcpServe(Arguments& arguments);

    // The runtime thread that does the commands acting as a form's thread, started on first use.
    RuntimeWorker& Worker();
    // Ends it, with what lives on its thread, before the program waits for its threads.
    void StopWorker();

    // Does `act` and waits for the next window shown after it; 0 when `act` fails or none comes.
    template <typename Act>
    runtime::WindowId NextWindowAfter(Act act);

    runtime::HeadlessBackend& ui_;
    tests::CountingBackend& counting_;
    const RecordingBoxes& boxes_;
    runtime::WindowId frame_ = 0;
    std::unique_ptr<RuntimeWorker> worker_;
    LoopbackLink link_;                    // used on the worker's thread
    std::unique_ptr<PositionsPage> page_;  // lives on the worker's thread
};

}  // namespace workstations
