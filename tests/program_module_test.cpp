// The program module end to end: process start, ProgramMain on runtime thread 1 calling the
// registered frame procedure, the logging banner, per-thread hand-over variables and dictionary
// objects, and the process end.

#include "app/program/program_module.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/dictionary/dictionary.h"
#include "app/program/process.h"
#include "net/core/net_debug_output.h"
#include "oslayer/debug_output.h"
#include "runtime/command_line.h"
#include "runtime/event_numbers.h"
#include "runtime/events.h"
#include "runtime/message_box.h"
#include "runtime/system_properties.h"
#include "runtime/thread_number.h"
#include "runtime/threads.h"
#include "testsupport/scoped_folders.h"

namespace {

// Runs the program in a fresh working folder and collects its debugger output.
class ProgramProcess : public ::testing::Test {
  protected:
    // Registers an empty procedure after each test, so a procedure set by Run, which captures that
    // test's locals by reference, is not left registered once the test's locals are gone.
    void TearDown() override { app::RegisterMain({}); }

    // Sets the command line, the debugger sink and the main procedure before RunProgramProcess
    // starts, so the start reads these switches. The command line and the sink end when Run
    // returns, which lets the banner test call Run once per case with fresh arguments. Returns the
    // process's status.
    int Run(std::vector<std::string> arguments, std::function<void()> mainProcedure) {
        runtime::ScopedCommandLine commandLine(std::move(arguments));
        // The networking core logs under the same switches; only the program module's lines count.
        oslayer::ScopedDebugSink sink([this](std::string_view line) {
            // Keeps only lines that carry the program module's prefix, or that are exactly the
            // main mark, so the expected lists hold nothing written by other code.
            if (line.starts_with("[Quorrel Template]") || line == kMainMark) {
                lines_.emplace_back(line);
            }
        });
        app::RegisterMain(std::move(mainProcedure));
        return app::RunProgramProcess();
    }

    // The line the banner test's main procedure writes. Because the sink keeps it, the expected
    // lists show whether each banner line came before or after Main ran.
    static constexpr std::string_view kMainMark = "-- Main --";
    testsupport::ScopedWorkingFolder folder_{"tessik-program"};
    // Built from folder_.Path(), so this relies on folder_ being declared, and therefore
    // constructed, before registry_.
    testsupport::ScopedRegistryFolder registry_{folder_.Path() / "registry"};
    // Kept lines, in the order they arrived. Every case of the banner test shares one fixture, so
    // that test clears this list before each run.
    std::vector<std::string> lines_;
};

TEST_F(ProgramProcess, BannerFollowsTheLoggingSwitches) {
    const std::vector<std::string> start = {
        "[Quorrel Template] Quorrel Template version 8.71",
        "[Quorrel Template] Quorrel Template using Veltran 10000",
        "[Quorrel Template] Quorrel Object version 8.71",
        "[Quorrel Template] Veltran Application Class Library Template Chain",
    };
    const std::vector<std::string> closing = {
        "[Quorrel Template] Quorrel Template version 8.71",
        "[Quorrel Template] Quorrel Template using Veltran 10000",
        "[Quorrel Template] Closing Down Quorrel (Object) version 8.71",
    };
    // The start lines come before Main's mark and the closing lines after it, so the banner is
    // written around the main procedure.
    std::vector<std::string> both = start;
    both.push_back("-- Main --");
    both.insert(both.end(), closing.begin(), closing.end());
    const std::vector<std::string> none = {"-- Main --"};

    // Each case pairs a command line with the lines it should produce. "/netnolog" gives no banner
    // whether it comes before or after "/netall". "/NETALL" gives the banner, so switches match in
    // any letter case. The unknown "/zodizilog" gives none.
    struct Case {
        std::vector<std::string> arguments;
        const std::vector<std::string>* expected;
    } cases[] = {
        {{}, &none},
        {{"/netnolog", "/netall"}, &none},
        {{"/netall", "/netnolog"}, &none},
        {{"/neterrors"}, &both},
        {{"/quorrellog"}, &both},
        {{"/quorrellogerrors"}, &both},
        {{"/NETALL"}, &both},
        {{"/zodizilog"}, &none},
    };
    for (const Case& c : cases) {
        // Names the case's arguments in any failure message from this pass.
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        lines_.clear();
        // Main writes the mark through the networking output. The sink keeps it through its
        // equality test, not its prefix test. Every case must still end with status 0.
        EXPECT_EQ(Run(c.arguments, [] { net::NetDebugOutput("-- Main --"); }), 0);
        EXPECT_EQ(lines_, *c.expected);
    }
}

TEST_F(ProgramProcess, MainRunsOnThreadOneWithThePlatformSetUp) {
    int mainThread = 0;
    std::string charSet, fontName;
    bool dictionaryReady = false;
    const int status = Run({}, [&] {
        mainThread = runtime::CurrentThreadNumber();
        charSet = runtime::GetProperty(runtime::SYSTEM, runtime::SystemProperty::CharSet);
        fontName = runtime::GetProperty(runtime::SYSTEM, runtime::SystemProperty::FontName);
        dictionaryReady = app::dictionary::Relate(app::dictionary::FileId::Dol) != nullptr;
        // Sets state from inside Main. The INI update shows up in the file only after the process
        // has ended, which the checks below read.
        app::AppErrorManager().SetProcedureName("Main");
        app::AppIniManager().Update("Main", "XPos", "10");
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(mainThread, 1);
    EXPECT_EQ(charSet, "204");
    EXPECT_EQ(fontName, "Arial");
    EXPECT_TRUE(dictionaryReady);
    // The INI manager's shut-down lists the sections it wrote.
    std::ifstream ini(folder_.Path() / "tessik.INI");
    // Reads the whole file into one string. The extra parentheses around the first iterator stop
    // the line from being parsed as a function declaration.
    const std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    EXPECT_THAT(text, ::testing::HasSubstr("[__Dont_Touch_Me__]"));
    EXPECT_THAT(text, ::testing::HasSubstr("Sectors=Main"));
}

// SQLite allows a data file 512 bytes of path with "-journal": a deeper folder is refused at
// start, before the frame opens, with a message that says so and gives the limit.
TEST_F(ProgramProcess, ADataFolderTooLongForTheDataFilesIsRefusedAtStart) {
    // Two folder names of 240 bytes each, plus their separators, add 482 bytes to the test
    // folder's path. The data files' paths then go past the 512-byte limit.
    const std::filesystem::path deep =
        folder_.Path() / std::string(240, 'a') / std::string(240, 'b');
    std::filesystem::create_directories(deep);
    // The program is then run with this deep folder as its working folder.
    std::filesystem::current_path(deep);
    runtime::ScopedMessageBoxScript boxes;
    bool mainRan = false;
    Run({}, [&] { mainRan = true; });
    // Goes back to the fixture's folder before the checks, whatever the run did.
    std::filesystem::current_path(folder_.Path());
    EXPECT_FALSE(mainRan);
    // The refusal must be exactly one box, and Main must not have run.
    ASSERT_EQ(boxes.Shown().size(), 1u);
    const std::string text = boxes.Shown().front().request.text;
    EXPECT_THAT(text, ::testing::HasSubstr("The data folder's path is too long"));
    EXPECT_THAT(text, ::testing::HasSubstr("at most 512 bytes"));
}

TEST_F(ProgramProcess, SecondThreadHasItsOwnHandOverVariablesAndDictionary) {
    // Each field starts at a value different from the one expected, so a field the second thread
    // never set fails. For example, request stays at -1, not 0, and sameDictionaryAsMain stays
    // true.
    struct Seen {
        int request = -1;
        int response = -1;
        bool dictionary = false;
        bool sameDictionaryAsMain = true;
        std::string procedure = "?";
    } seen;
    // Atomic, because the second thread writes it while Main's loop reads it.
    std::atomic<bool> done{false};
    Run({}, [&] {
        // Gives the main thread nonzero hand-over values and a procedure name. The second thread's
        // zeros and empty name then show that these are kept per thread.
        app::ThreadRequest = 4;
        app::ThreadResponse = 1;
        app::AppErrorManager().SetProcedureName("Main");
        classlib::RelationManager* mainDictionary =
            app::dictionary::Relate(app::dictionary::FileId::FIO);
        runtime::WindowEvents window;
        const int second = runtime::StartThread(
            [&] {
                seen.request = app::ThreadRequest;
                seen.response = app::ThreadResponse;
                classlib::RelationManager* own =
                    app::dictionary::Relate(app::dictionary::FileId::FIO);
                seen.dictionary = own != nullptr;
                seen.sameDictionaryAsMain = own == mainDictionary;
                seen.procedure = app::AppErrorManager().ProcedureName();
                done = true;
                // Posts to thread 1 to wake its WaitForEvent, so the loop checks done again.
                runtime::PostEvent(runtime::event::kAccepted, 0, runtime::kMainThreadNumber);
            },
            50000);
        // A failed ASSERT returns only from this lambda, which ends Main early. Otherwise Main
        // polls in 50 ms waits until the second thread has set done.
        ASSERT_GT(second, 1);
        while (!done) (void)runtime::WaitForEvent(std::chrono::milliseconds(50));
    });
    EXPECT_EQ(seen.request, 0);
    EXPECT_EQ(seen.response, 0);
    EXPECT_TRUE(seen.dictionary);
    EXPECT_FALSE(seen.sameDictionaryAsMain);
    EXPECT_EQ(seen.procedure, "");
}

TEST_F(ProgramProcess, EndsAlthoughAThreadWasStillWaitingToStart) {
    std::atomic<bool> ran{false};
    const int status = Run({}, [&] {
        // Main returns without waiting for any event. The test expects the thread never to run,
        // yet the process still ends with status 0.
        EXPECT_GT(runtime::StartThread([&] { ran = true; }, 25000), 1);
        // Main returns without ever waiting for an event: the thread never begins.
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(ran);
    // Thread number 2 is free again once the process has ended.
    EXPECT_FALSE(runtime::ThreadNumberInUse(2));
}

}  // namespace
