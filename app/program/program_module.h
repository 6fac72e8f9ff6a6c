// The program module: what exists once for the whole application, the per-thread hand-over
// variables of the window procedures, and the program's own code `ProgramMain`.
//
// Start and end are explicit calls made by main() in this order: ProgramStaticInit (before any
// runtime thread), then ProgramMain on runtime thread 1, and ProgramStaticTerm after every other
// runtime thread has ended. ProgramThreadInit/ProgramThreadTerm run on every runtime thread
// through the runtime's thread hooks that ProgramStaticInit registers.
// Not the frame: `Main` is registered by whoever provides it (RegisterMain) and ProgramMain calls it.
#pragma once

#include <cstdint>
#include <functional>

#include "classlib/error_manager.h"
#include "classlib/error_status.h"
#include "classlib/ini_manager.h"
#include "classlib/word_match_scorer.h"
#include "net/object/net_refresh.h"
#include "runtime/clock.h"
#include "runtime/text.h"

namespace app {

// --- Process-wide objects: built by ProgramStaticInit. The refresh object and the scorer are
// never destroyed; the error and INI managers are destroyed by ProgramStaticTerm.
[[nodiscard]] net::NetRefresh& AppNetRefresh();
[[nodiscard]] classlib::ErrorManager& AppErrorManager();
[[nodiscard]] classlib::IniManager& AppIniManager();
[[nodiscard]] classlib::WordMatchScorer& AppWordScorer();

// --- Process-wide variables shared by several windows. Only window procedures write them, on
// the thread of the window in question; they are not guarded.
extern runtime::DayNumber Dat;       // the working date; the frame sets it to today
extern std::int16_t KodSudna;        // code of the ship chosen in the crew-list entries' browse
extern runtime::String<20> NAMESUDNO;  // name of that ship
extern std::int16_t N;               // running line number of the crew-list report

// --- Per-thread hand-over variables; zero on every thread until set. constinit: they need no
// dynamic initialisation, so every use is a plain thread-local access rather than a call through
// an initialisation wrapper (which the undefined-behaviour sanitizer misreads as a null store).
// ThreadRequest: 1 insert, 2 change, 3 delete, 4 select, 6 view; 0 none.
extern constinit thread_local std::uint8_t ThreadRequest;
// ThreadResponse: 1 completed, 2 cancelled.
extern constinit thread_local std::uint8_t ThreadResponse;
extern constinit thread_local std::int32_t ThreadVcrRequest;
// The calling thread's error status (made at thread start; on a thread the runtime did not
// start, on first use).
[[nodiscard]] classlib::ErrorStatus& AppErrorStatus();

// --- The module's initialisers and the program's code.
void ProgramStaticInit();
void ProgramThreadInit();
void ProgramThreadTerm();
void ProgramStaticTerm();
void ProgramMain();

// The frame procedure that ProgramMain calls; it returns when the frame closes.
void RegisterMain(std::function<void()> mainProcedure);

// The INI file of the program, in the working directory.
inline constexpr const char* kIniFileName = ".\\tessik.INI";

}  // namespace app
