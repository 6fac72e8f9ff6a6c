// The leak checker: started as the first thing of the process and stopped as the last.
//
// Started, it installs the top-level exception filter (any unhandled crash ends the process at
// once, without a message), creates its two critical sections and four thread-local slots, and
// opens its helper library. Only when its enable word is set does it become active: it then
// records allocations through its hooks (hooks.h) and reports every leak at stop on the debugger
// output. As the program is built the enable word is 0, so the checker stays inactive and writes
// nothing.
// One instance per process (see process_lifetime.h); start and stop run on the main thread while
// no other thread runs.
#pragma once

#include <cstdint>

#include "leakcheck/gxutil/gxutil.h"
#include "oslayer/exception_filter.h"
#include "oslayer/process_info.h"

namespace leakcheck {

// What the start takes from outside. The program uses the defaults; tests switch the checker on
// or replace the helper library's Initialise.
struct CheckerSettings {
    std::uint16_t enableWord = 0;
    gxutil::IGxUtil* (*initialise)() = gxutil::Initialise;
};

class LeakChecker {
  public:
    LeakChecker() = default;
    virtual ~LeakChecker() = default;
    LeakChecker(const LeakChecker&) = delete;
    LeakChecker& operator=(const LeakChecker&) = delete;

    // Runs the start; every failure ends it quietly with the checker inactive.
    void StartLeakChecker(const CheckerSettings& settings = {});
    // Undoes whatever the start did (any partial state included); reports leaks when active.
    virtual void StopLeakChecker();

    [[nodiscard]] bool Active() const;
    [[nodiscard]] gxutil::IGxUtil* Utility() const { return IUTIL; }
    // Thread-local slot numbers (0 when not allocated).
    [[nodiscard]] unsigned long LineSlot() const { return TLSLINENOIDX; }
    [[nodiscard]] unsigned long FileSlot() const { return TLSLINEFILEIDX; }
    [[nodiscard]] unsigned long SilentAssertSlot() const { return TLSSILENTASSERTIDX; }
    [[nodiscard]] unsigned long BusySlot() const;

    // With `listFlag` 0 does nothing; otherwise writes one " GX : Loaded at " line per loaded
    // module (at most 128).
    void ListLoadedModules(int listFlag);

  private:
    bool ReadVersion();
    bool ReadModulePath();
    void AllocateSlots();
    void StartActive();
    void FreeSlots();

    gxutil::IGxUtil* IUTIL = nullptr;
    unsigned long TLSLINENOIDX = 0;
    unsigned long TLSLINEFILEIDX = 0;
    unsigned long TLSSILENTASSERTIDX = 0;
    oslayer::HMODULE* PAMODULES = nullptr;
    unsigned long MODCOUNT = 0;
};

// The top-level filter: answers EXCEPTION_EXECUTE_HANDLER for a pointer block (the process then
// ends at once), EXCEPTION_CONTINUE_SEARCH for null. Writes nothing.
long LeakCheckerExceptionFilter(oslayer::ExceptionPointers* pointers);

// Sets the eight version flags from the version information the start read.
void DetectWindowsVersion();

// The process's one checker.
[[nodiscard]] LeakChecker& TheLeakChecker();
// The checker's place in the start-up and shut-down order: start it, and stop it.
void LeakCheckerModuleInit(const CheckerSettings& settings = {});
void LeakCheckerModuleTerm();

}  // namespace leakcheck
