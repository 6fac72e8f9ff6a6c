/*
 * Holds the application's process-wide objects and per-thread state, and carries the program from
 * its start to its end. ProgramStaticInit resets the shared window variables, builds the managers,
 * points the dictionary's file errors at the file-error manager and registers
 * ProgramThreadInit/ProgramThreadTerm as runtime thread hooks. ProgramMain then initialises those
 * managers, runs the registered main procedure and shuts them down. ProgramStaticTerm unhooks the
 * threads and destroys the managers in reverse order of building. When the command line asks for
 * logging, a banner goes to the debug output before and after the main procedure.
 */
#include "app/program/program_module.h"

#include <optional>
#include <string>

#include "app/dictionary/dictionary.h"
#include "classlib/file_error_manager.h"
#include "net/core/net_close_callback_window.h"
#include "net/core/net_debug_output.h"
#include "runtime/command_line.h"
#include "runtime/message_box.h"
#include "runtime/system_properties.h"
#include "runtime/threads.h"

namespace app {
namespace {

// Built once and never destroyed: threads may still reach them while the process ends.
net::NetRefresh* gNetRefresh = nullptr;
classlib::WordMatchScorer* gWordScorer = nullptr;
// Destroyed by ProgramStaticTerm, after every other thread has ended.
std::optional<classlib::ErrorManager> gErrorManager;
std::optional<classlib::IniManager> gIniManager;
// Constructed from *gErrorManager, so ProgramStaticTerm resets it before the manager it was given.
std::optional<classlib::FileErrorManager> gFileErrors;

// Emplaced by ProgramThreadInit on hooked threads and on first use by AppErrorStatus elsewhere;
// ProgramThreadTerm resets it.
thread_local std::optional<classlib::ErrorStatus> tErrorStatus;

// The handle from RegisterThreadHooks, kept so ProgramStaticTerm unregisters exactly this pair of
// hooks.
int gThreadHooks = 0;
// Set by RegisterMain; while it is empty, ProgramMain goes straight from its setup to its
// shutdown.
std::function<void()> gMain;

constexpr const char* kBannerPrefix = "[Quorrel Template] ";
constexpr const char* kVersion = "8.71";
constexpr int kRuntimeVersion = 10000;
constexpr const char* kClassLibraryName = "Veltran Application Class Library";

// The banner is written when logging is asked for on the command line and not switched off.
bool BannerWanted() {
    // /netnolog overrides every logging switch: if COMMAND answers any non-empty value for it,
    // there is no banner even when /netall is also given.
    if (!runtime::COMMAND("/netnolog").empty()) return false;
    // One logging switch with a non-empty value is enough; the loop stops at the first.
    for (const char* sw : {"/quorrellog", "/quorrellogerrors", "/neterrors", "/netall"}) {
        if (!runtime::COMMAND(sw).empty()) return true;
    }
    return false;
}

// The two lines that both the start banner and the closing banner begin with, each behind the same
// prefix.
void WriteBannerHead() {
    const std::string prefix = kBannerPrefix;
    net::NetDebugOutput(prefix + "Quorrel Template version " + kVersion);
    net::NetDebugOutput(prefix + "Quorrel Template using Veltran " +
                        std::to_string(kRuntimeVersion));
}

void WriteStartBanner() {
    const std::string prefix = kBannerPrefix;
    WriteBannerHead();
    net::NetDebugOutput(prefix + "Quorrel Object version " + kVersion);
    net::NetDebugOutput(prefix + kClassLibraryName + " Template Chain");
}

void WriteClosingBanner() {
    WriteBannerHead();
    net::NetDebugOutput(std::string(kBannerPrefix) + "Closing Down Quorrel (Object) version " +
                        kVersion);
}

}  // namespace

runtime::DayNumber Dat = 0;
std::int16_t KodSudna = 0;
runtime::String<20> NAMESUDNO;
std::int16_t N = 0;

constinit thread_local std::uint8_t ThreadRequest = 0;
constinit thread_local std::uint8_t ThreadResponse = 0;
constinit thread_local std::int32_t ThreadVcrRequest = 0;

// These accessors dereference without checks. Calling any of them before ProgramStaticInit, or the
// error or INI one after ProgramStaticTerm, reaches a null pointer or an empty optional.
net::NetRefresh& AppNetRefresh() { return *gNetRefresh; }
classlib::ErrorManager& AppErrorManager() { return *gErrorManager; }
classlib::IniManager& AppIniManager() { return *gIniManager; }
classlib::WordMatchScorer& AppWordScorer() { return *gWordScorer; }

// Creates the status on first use for a thread the runtime hooks never saw, so every caller gets a
// live object of its own thread.
classlib::ErrorStatus& AppErrorStatus() {
    if (!tErrorStatus) tErrorStatus.emplace();
    return *tErrorStatus;
}

void ProgramStaticInit() {
    // Each run starts with an empty ship name and a zero date, ship code and counter, whatever an
    // earlier run left.
    NAMESUDNO = runtime::String<20>();
    Dat = 0;
    KodSudna = 0;
    N = 0;
    // The null checks keep the first refresh object and scorer if this runs again; the optionals
    // below are rebuilt by emplace.
    if (!gNetRefresh) gNetRefresh = new net::NetRefresh();
    if (!gWordScorer) gWordScorer = new classlib::WordMatchScorer();
    gErrorManager.emplace();
    gIniManager.emplace();
    // Handed to the dictionary right after it is built, so the dictionary's file errors pass
    // through it and the error manager.
    gFileErrors.emplace(*gErrorManager);
    app::dictionary::SetDictionaryErrors(&*gFileErrors);
    // Registered last, once every object that the thread hooks use exists.
    gThreadHooks = runtime::RegisterThreadHooks(ProgramThreadInit, ProgramThreadTerm);
}

void ProgramThreadInit() {
    // Replaces any status the thread already had, so each runtime thread starts with a fresh one.
    tErrorStatus.emplace();
    ThreadRequest = 0;
    ThreadResponse = 0;
    ThreadVcrRequest = 0;
    app::dictionary::DictionaryThreadInit();
}

void ProgramThreadTerm() {
    // Reverse of ProgramThreadInit: the dictionary's thread objects go first, then the status that
    // was made first.
    app::dictionary::DictionaryThreadKill();
    tErrorStatus.reset();
}

void ProgramMain() {
    // Passes the function AppErrorStatus rather than one status object, so the manager can reach
    // the calling thread's own status at each use.
    AppErrorManager().Initialise(&AppErrorStatus);
    AppWordScorer().Initialise();
    // Matching ignores case and is not limited to whole words, so a match may fall inside a word.
    AppWordScorer().SetOption(classlib::WordMatchOption::NoCase, true);
    AppWordScorer().SetOption(classlib::WordMatchOption::WholeWordsOnly, false);
    AppIniManager().Initialise(kIniFileName);
    app::dictionary::DictionaryInit();
    // Read once, so the closing banner is written exactly when the start banner was.
    const bool banner = BannerWanted();
    if (banner) WriteStartBanner();
    runtime::SetPropertyFromStack(runtime::SYSTEM, runtime::SystemProperty::CharSet, "204");
    runtime::SetPropertyFromStack(runtime::SYSTEM, runtime::SystemProperty::FontCharSet, "204");
    runtime::SetPropertyFromStack(runtime::SYSTEM, runtime::SystemProperty::FontName, "Arial");
    // A data folder path that is too long is reported in a message box and the main procedure
    // never runs; the shutdown below still runs.
    if (const std::optional<std::string> tooLong = app::dictionary::DataFolderTooLong()) {
        runtime::MESSAGE(*tooLong, "tessik", runtime::MessageIcon::Error);
    } else if (gMain) {
        gMain();
    }
    // Reached on both the message path and the normal path, so the shutdown is the same either
    // way.
    net::NetCloseCallBackWindow();
    if (banner) WriteClosingBanner();
    // Shut down in reverse of their initialisation: INI manager first, then the scorer.
    AppIniManager().ShutDown();
    AppWordScorer().ShutDown();
}

// Unhooks the threads first, then detaches the dictionary from the file-error manager before that
// object and the INI and error managers are destroyed.
void ProgramStaticTerm() {
    runtime::UnregisterThreadHooks(gThreadHooks);
    app::dictionary::SetDictionaryErrors(nullptr);
    gFileErrors.reset();
    gIniManager.reset();
    gErrorManager.reset();
}

// Replaces any earlier procedure. ProgramMain calls only the procedure registered before it runs.
void RegisterMain(std::function<void()> mainProcedure) { gMain = std::move(mainProcedure); }

}  // namespace app
