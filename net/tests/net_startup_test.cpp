// Start-up and shut-down of the core: registry identity, media sense, WinSock, hooks, and the
// registry wrappers and IP helper binding they use. Each test has its own registry folder.
#include "net/core/net_startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "net/core/core_state.h"
#include "net/core/ip_helper_loader.h"
#include "net/core/registry_access.h"
#include "net/startup/net_process.h"
#include "net/tests/core_fixture.h"
#include "oslayer/network_parameters.h"
#include "oslayer/registry.h"

namespace net {
namespace {

using oslayer::HKEY_CURRENT_USER;
using oslayer::HKEY_LOCAL_MACHINE;

// Runs the core as one whole program run. The core state is copied into lastRun_ between start-up
// and shut-down, so each test can check what start-up produced after shut-down has finished.
class StartUpTest : public testing::CoreFixture {
  protected:
    // One program run: start-up and shut-down of the core, as main() does them.
    void Run(std::vector<std::string> commandLine = {}) {
        // The command line is installed before start-up so switches such as /zodizilog are seen.
        // Being scoped, it is restored when Run returns.
        runtime::ScopedCommandLine line(std::move(commandLine));
        // These clears make every Run behave like a new process. A second Run in the same test
        // then sees only what the registry folder kept, not values left in memory by the first.
        ClearCoreState();
        ClearLoggingSwitches();
        ClearPastInfo();
        NetCoreProcessStart();
        // The copy is taken before NetCoreProcessEnd, so lastRun_ holds the values start-up left,
        // whatever shut-down later does to the core state.
        lastRun_ = Core();
        NetCoreProcessEnd();
    }

    // A key counts as existing only if it opens. The handle is closed again and the close result
    // is checked, so a failing close shows up as a test failure.
    bool KeyExists(oslayer::HKEY root, std::string_view path) {
        oslayer::HKEY key = 0;
        if (oslayer::RegOpenKeyA(root, path, &key) != oslayer::ERROR_SUCCESS) return false;
        EXPECT_EQ(oslayer::RegCloseKey(key), oslayer::ERROR_SUCCESS);
        return true;
    }

    // Reorders the arguments for Reg_ReadEntry. *found reports whether a value of the requested
    // type was present.
    std::string Read(oslayer::HKEY root, std::uint32_t type, std::string_view path,
                     std::string_view name, bool* found) {
        return Reg_ReadEntry(root, type, found, path, name);
    }

    CoreState lastRun_;
};

// On the first run no GUID is stored, so one is created, RUNID starts at 1 and the description
// comes from the system facts. The second run reuses both GUID halves and counts RUNID up to 2.
// Without /nethklm nothing goes under HKEY_LOCAL_MACHINE.
TEST_F(StartUpTest, FirstRunCreatesTheIdentityAndTheNextCountsTheRunUp) {
    Run({"/zodizilog"});
    EXPECT_EQ(lastRun_.OurNetID.RUNID, 1);
    EXPECT_EQ(lastRun_.MachineDescription, "Ivan Petrov at Baltic Shipping");
    EXPECT_EQ(lastRun_.StartUpFailed, 0);
    EXPECT_EQ(lastRun_.OurNetID.SPORT, 2376);
    EXPECT_EQ(lastRun_.OurNetID.DGPORT, 2326);
    EXPECT_TRUE(Logged("Having to create a new GUID for this machine."));
    EXPECT_TRUE(Logged("[ZodIZI]  DLLStartUp() : GUID stored in Registry."));
    bool found = false;
    const std::string guid =
        Read(HKEY_CURRENT_USER, oslayer::REG_BINARY, kIdentityKey, "GUID", &found);
    ASSERT_TRUE(found);
    // The stored GUID value is eight bytes. Its first four bytes, copied in memory order, must
    // equal GUID1 in the core state.
    ASSERT_EQ(guid.size(), 8u);
    std::int32_t guid1 = 0;
    std::memcpy(&guid1, guid.data(), 4);
    EXPECT_EQ(guid1, lastRun_.OurNetID.GUID1);
    EXPECT_EQ(Read(HKEY_CURRENT_USER, oslayer::REG_SZ, kIdentityKey, "Description", &found),
              "Ivan Petrov at Baltic Shipping");

    const NetId first = lastRun_.OurNetID;
    // Clearing the log first means the check for a missing "create a new GUID" line only sees the
    // second run.
    ClearLines();
    Run({"/zodizilog"});
    EXPECT_EQ(lastRun_.OurNetID.GUID1, first.GUID1);
    EXPECT_EQ(lastRun_.OurNetID.GUID2, first.GUID2);
    EXPECT_EQ(lastRun_.OurNetID.RUNID, 2);
    EXPECT_FALSE(Logged("Having to create a new GUID"));
    EXPECT_TRUE(Logged("[ZodIZI]  ZodIZI Info: GUID = " + std::to_string(first.GUID1) + " " +
                       std::to_string(first.GUID2) +
                       " RunID = 2 Description = Ivan Petrov at Baltic Shipping"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kIdentityKey));
}

// Cutting one byte off the values file tears the last entry, RUNID. Start-up must still keep the
// existing GUID and not count as failed. The damaged file is set aside under the same name with a
// ".damaged" suffix.
TEST_F(StartUpTest, ATornRegistryWriteKeepsTheMachineGuid) {
    Run();
    const NetId first = lastRun_.OurNetID;
    const std::filesystem::path values =
        Folder() + "/HKEY_CURRENT_USER/software/ferrowin/quorrel/guid/values";
    std::filesystem::resize_file(values, std::filesystem::file_size(values) - 1);  // into RUNID

    ClearLines();
    Run({"/zodizilog"});
    EXPECT_EQ(lastRun_.OurNetID.GUID1, first.GUID1);
    EXPECT_EQ(lastRun_.OurNetID.GUID2, first.GUID2);
    EXPECT_FALSE(Logged("Having to create a new GUID"));
    EXPECT_EQ(lastRun_.StartUpFailed, 0);
    EXPECT_TRUE(std::filesystem::exists(values.string() + ".damaged"));
}

// /nethklm sets UseLocalMachineKey, and all three identity values are stored under
// HKEY_LOCAL_MACHINE. Description is read back as a string and the other two as binary.
TEST_F(StartUpTest, NetHklmKeepsTheIdentityMachineWide) {
    Run({"/nethklm"});
    EXPECT_EQ(lastRun_.UseLocalMachineKey, 1);
    EXPECT_EQ(lastRun_.OurNetID.RUNID, 1);
    bool found = false;
    for (const char* value : {"GUID", "Description", "RUNID"}) {
        SCOPED_TRACE(value);
        const std::uint32_t type =
            std::string_view(value) == "Description" ? oslayer::REG_SZ : oslayer::REG_BINARY;
        EXPECT_FALSE(Read(HKEY_LOCAL_MACHINE, type, kIdentityKey, value, &found).empty());
        EXPECT_TRUE(found);
    }
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kIdentityKey));
}

// Owner and organisation are joined with " at " when both are set. When only one is set, that one
// is used alone. When both are empty, the text "<no description>" is used.
TEST_F(StartUpTest, DescriptionFromOwnerAndOrganisation) {
    struct Case {
        std::string owner, organisation, description;
    } cases[] = {
        {"Ivan Petrov", "Baltic Shipping", "Ivan Petrov at Baltic Shipping"},
        {"", "Baltic Shipping", "Baltic Shipping"},
        {"Ivan Petrov", "", "Ivan Petrov"},
        {"", "", "<no description>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        // The registry folder is wiped so every case is a first run and no identity stored by the
        // previous case is read back.
        std::filesystem::remove_all(Folder());
        oslayer::SystemFacts facts = testing::TestFacts();
        facts.registeredOwner = c.owner;
        facts.registeredOrganization = c.organisation;
        oslayer::ScopedSystemFacts scoped(facts);
        Run();
        EXPECT_EQ(lastRun_.MachineDescription, c.description);
    }
}

// DisableDHCPMediaSense is set to 1 only when the opt-out value is missing or 0 and media sense is
// not already disabled. A missing opt-out value is written back as 0. An opt-out of 1 with media
// sense on gives a warning and changes nothing. When media sense is already disabled, no line is
// logged.
TEST_F(StartUpTest, MediaSenseIsSwitchedOffOnlyWhenAllowed) {
    // kMissing marks a value that is not written before the run.
    constexpr int kMissing = -1;
    struct Case {
        int dontChange, disabled;
        int dontChangeAfter, disabledAfter;
        const char* line;  // expected info line, nullptr: no media-sense line
    } cases[] = {
        {kMissing, kMissing, 0, 1, "Quorrel has successfully disabled Media Sense"},
        {0, 0, 0, 1, "Quorrel has successfully disabled Media Sense"},
        {1, 0, 1, 0, "Warning. Windows is using Media Sense."},
        {kMissing, 1, 0, 1, nullptr},
        {1, 1, 1, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dontChange) + "/" + std::to_string(c.disabled));
        // Each case starts from an empty registry, so values written by the previous case cannot
        // steer this one.
        std::filesystem::remove_all(Folder());
        if (c.dontChange != kMissing) {
            Reg_WriteEntry(HKEY_LOCAL_MACHINE, oslayer::REG_DWORD, kTcpipParametersKey,
                           "QuorrelDontChangeMediaSense", std::to_string(c.dontChange));
        }
        if (c.disabled != kMissing) {
            Reg_WriteEntry(HKEY_LOCAL_MACHINE, oslayer::REG_DWORD, kTcpipParametersKey,
                           "DisableDHCPMediaSense", std::to_string(c.disabled));
        }
        ClearLines();
        Run({"/zodizilog"});
        bool found = false;
        EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, oslayer::REG_DWORD, kTcpipParametersKey,
                       "QuorrelDontChangeMediaSense", &found),
                  std::to_string(c.dontChangeAfter));
        EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, oslayer::REG_DWORD, kTcpipParametersKey,
                       "DisableDHCPMediaSense", &found),
                  std::to_string(c.disabledAfter));
        // Counting the lines proves there is exactly one media-sense line when one is expected and
        // none at all otherwise.
        EXPECT_EQ(LinesWith("Media Sense").size(), c.line ? 1u : 0u);
        if (c.line) {
            EXPECT_TRUE(Logged(c.line));
        }
    }
}

// With /leavemediasense the Tcpip parameters key is never even created. Even under /zodizilogall,
// no line mentions Tcpip or Media Sense.
TEST_F(StartUpTest, LeaveMediaSenseNeitherReadsNorWritesTheTcpipKey) {
    Run({"/leavemediasense", "/zodizilogall"});
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kTcpipParametersKey));
    EXPECT_FALSE(Logged("Tcpip"));
    EXPECT_FALSE(Logged("Media Sense"));
}

// With HKEY_LOCAL_MACHINE refusing writes, the disable step fails and its error line is logged.
// This failure alone leaves StartUpFailed at 0.
TEST_F(StartUpTest, MediaSenseWithoutRegistryRightsLogsTheErrorLine) {
    oslayer::ScopedRegistryWritesRefused readOnly(HKEY_LOCAL_MACHINE);
    Run({"/zodizilog"});
    EXPECT_TRUE(
        Logged("Quorrel was unable to disable Media Sense (probably no registry "
               "permissions)."));
    EXPECT_EQ(lastRun_.StartUpFailed, 0);
}

// With HKEY_CURRENT_USER refusing writes, the identity cannot be stored, so StartUpFailed becomes
// 1. Start-up still completes, and WinSock is started. Each GUID error line appears exactly once,
// and RegCreateKey reports code 5.
TEST_F(StartUpTest, ReadOnlyRegistryCompletesStartUpAndSetsStartUpFailed) {
    oslayer::ScopedRegistryWritesRefused readOnly(HKEY_CURRENT_USER);
    Run({"/zodizilog"});
    EXPECT_EQ(lastRun_.StartUpFailed, 1);
    EXPECT_EQ(lastRun_.WinSockStarted, 1);
    EXPECT_EQ(LinesWith("Error. Could not store GUID in the registry.").size(), 1u);
    EXPECT_EQ(LinesWith("[ZodIZI]  DLLStartUp() : Error. Could not write to the registry "
                        "(HKEY_CURRENT_USER\\Software\\Ferrowin\\Quorrel\\GUID). Some Quorrel "
                        "objects may not work correctly.")
                  .size(),
              1u);
    EXPECT_TRUE(Logged("Reg_CreateKey() : Error returned from RegCreateKey = 5"));
}

// Real permission bits, where the tests do not run as root (root ignores them).
TEST_F(StartUpTest, ReadOnlyRegistryFolderOnDisk) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores permission bits; the seam test covers it";
    const std::string root = Folder() + "/HKEY_CURRENT_USER";
    std::filesystem::create_directories(root);
    // Mode 0555 lets the folder be read and entered but not written, so creating the identity key
    // under it fails on disk rather than through the seam.
    ASSERT_EQ(::chmod(root.c_str(), 0555), 0);
    Run();
    ::chmod(root.c_str(), 0755);
    EXPECT_EQ(lastRun_.StartUpFailed, 1);
}

// Twenty programs started together must count twenty different runs of one GUID.
TEST_F(StartUpTest, TwentyProcessesStartedTogetherGetDistinctRunIds) {
    constexpr int kProcesses = 20;
    // Every child blocks reading this gate pipe. Once every copy of the write end is closed, all
    // the blocked reads return end-of-file together, so the children start at the same moment.
    int gate[2];
    // Each child writes one NetId record into this pipe. The parent reads whole records until
    // every write end is closed.
    int results[2];
    ASSERT_EQ(::pipe(gate), 0);
    ASSERT_EQ(::pipe(results), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // alarm(60) ends a child that hangs. Each child closes its own copy of gate[1], so only
        // the parent's close can release the gate.
        if (child == 0) {
            ::alarm(60);
            ::close(gate[1]);
            // The loop retries only while read reports an error. A return of 0 (end-of-file when
            // the gate opens) or 1 lets the child go on.
            char go = 0;
            while (::read(gate[0], &go, 1) < 0) {
            }
            // Only the identity is loaded, not the full start-up, so the twenty processes race on
            // reading the stored identity and counting RUNID up.
            ClearCoreState();
            LoadMachineIdentity();
            const NetId id = Core().OurNetID;
            // The exit status is 0 only if the whole record was written. _exit skips the test
            // framework's teardown in the forked copy.
            const bool written = ::write(results[1], &id, sizeof id) == sizeof id;
            ::_exit(written ? 0 : 1);
        }
        children.push_back(child);
    }
    ::close(gate[0]);
    ::close(gate[1]);  // opens the gate for every child at once
    ::close(results[1]);
    std::set<std::int32_t> runIds;
    std::set<std::pair<std::int32_t, std::int32_t>> guids;
    NetId id;
    // The read loop ends at end-of-file, which comes once the parent's write end and every child's
    // copy are closed. The children's copies close when they exit.
    while (::read(results[0], &id, sizeof id) == static_cast<ssize_t>(sizeof id)) {
        runIds.insert(id.RUNID);
        guids.insert({id.GUID1, id.GUID2});
    }
    ::close(results[0]);
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Twenty distinct run IDs spanning exactly 1 to 20, all under a single GUID, mean no two
    // processes got the same RUNID and none created a GUID of its own.
    EXPECT_EQ(runIds.size(), static_cast<std::size_t>(kProcesses));
    EXPECT_EQ(*runIds.begin(), 1);
    EXPECT_EQ(*runIds.rbegin(), kProcesses);
    EXPECT_EQ(guids.size(), 1u);
}

// Version 2.2 as the highest supported means 2.0 is asked for and granted. With 1.1 highest,
// start-up retries with 1.1 and warns. With 0, both attempts fail with WSAVERNOTSUPPORTED,
// WinSockStarted stays 0, and the host-name and address step is skipped.
TEST_F(StartUpTest, WinSockStartsWithVersionTwoOrFallsBack) {
    struct Case {
        std::uint16_t highest;
        int started;
        std::vector<std::string> expected;
        std::vector<std::string> absent;
    } cases[] = {
        {oslayer::MAKEWORD(2, 2),
         1,
         {"DLLStartUp() : WSA Startup Okay :  WinSock Asked Version = 2.0 WinSock Version = 2.0",
          "Cool. WinSock version 2.0 supported.", "DLLStartUp() : records (qAutoLocalIPs)=1"},
         {"will try load WinSock 1.1"}},
        {oslayer::MAKEWORD(1, 1),
         1,
         {"WSA Startup error while trying to load WinSock 2.0, will try load WinSock 1.1 instead",
          "WinSock Asked Version = 1.1 WinSock Version = 1.1",
          "Warning. WinSock version 2.0 NOT supported."},
         {"Cool."}},
        {0,
         0,
         {"DLLStartUp() : WSA Startup error: 10092 Which means = (WSAVERNOTSUPPORTED)",
          "WSA Startup error (after calling WSAGetLastError()): "},
         {"Calling GetOurHostNameAndIP"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.highest);
        // The scoped stack sets the highest WinSock version the test stack reports, for this case
        // only.
        oslayer::ScopedWinSockStack stack(c.highest);
        ClearLines();
        Run({"/zodizilog"});
        EXPECT_EQ(lastRun_.WinSockStarted, c.started);
        for (const std::string& line : c.expected) EXPECT_TRUE(Logged(line)) << line;
        for (const std::string& line : c.absent) EXPECT_FALSE(Logged(line)) << line;
    }
}

// The addresses come from the interfaces; without the table of them the machine has none,
// whatever the resolver would say.
TEST_F(StartUpTest, NoAddressIsLoggedAsAnError) {
    // With the IP helper library missing, no address table can be read. All three error lines are
    // logged, but NetName still gets the host name.
    const oslayer::ScopedIpHelperFault fault(oslayer::ScopedIpHelperFault::Fault::kLibraryMissing);
    Run({"/zodizilog"});
    EXPECT_TRUE(
        Logged("Error. This machine has no IP number. Quorrel wont work without an IP "
               "address."));
    EXPECT_TRUE(Logged("NET:GETFULLIPLIST : Error - Could not load procedures."));
    EXPECT_TRUE(Logged("Could not find an IP address on any interface."));
    EXPECT_EQ(lastRun_.NetName, "crewhost");
}

// The line is built from the test system facts. The up time is printed as days, hours and
// two-digit minutes.
TEST_F(StartUpTest, WindowsInformationLineFromTheSystemFacts) {
    Run({"/zodizilog"});
    EXPECT_TRUE(
        Logged("[ZodIZI]  Windows Information.  WindowsName = [Test OS] WindowsVersion "
               "= [6.1] WindowsBuildNumber = [42] GetVersion = 6 GetVersionRelease = 1 "
               "Is_Term = 0 SystemRoot = / RegOrganization = Baltic Shipping RegOwner = "
               "Ivan Petrov Up_Time = 2d 3h 07m"));
}

// The test expects the five counters to total five, one call per hook if each fires once.
TEST_F(StartUpTest, StartAndStopAreVisibleWithLogAll) {
    int constructed = 0, registered = 0, closed = 0, unloaded = 0, disposed = 0;
    CoreHooks& hooks = NetCoreHooks();
    // hooks refers to the shared hooks object, so the old hooks are saved here and put back later.
    const CoreHooks saved = hooks;
    hooks.constructCallbackWindowObject = [&] { ++constructed; };
    // The dial-up monitor joins the shut-down hooks at process start; a loaded library of its
    // own stands in for it from the last start step on.
    hooks.registerControlCreators = [&] {
        ++registered;
        // These dial-up hooks are only installed once registerControlCreators runs, so shut-down
        // finds a loaded library and calls the unload hook.
        hooks.dialUpLibraryLoaded = [] { return true; };
        hooks.unloadDialUpLibrary = [&] { ++unloaded; };
    };
    hooks.closeAll = [&] { ++closed; };
    hooks.disposeCallbackWindowObject = [&] { ++disposed; };
    Run({"/zodizilogall", "/netdebugtrace"});
    // The hooks are restored before any ASSERT can return, so no lambda that captures this test's
    // locals by reference is left installed.
    hooks = saved;
    EXPECT_EQ(constructed + registered + closed + unloaded + disposed, 5);
    const auto lines = Lines();
    ASSERT_FALSE(lines.empty());
    // The switch's own line comes first, then the banner; the rule line ends the run.
    ASSERT_GE(lines.size(), 2u);
    // The "[1]" marks each line of this run. The log-all switch line comes before the banner rule
    // line.
    EXPECT_EQ(lines[0], "[ZodIZI] [1] NetTurnOnLogging() : Log All (/zodizilogall) option on");
    EXPECT_EQ(lines[1], kBannerRule);
    EXPECT_EQ(lines.back(), kBannerRule);
    for (const char* expected :
         {"[ZodIZI] [1] DLLShutDown(). About to try and unload ZodIZI.",
          "[ZodIZI] [1] DLLShutDown() : About to try and unload ZodIZI.",
          "[ZodIZI] About to try and unload DialUp Windows Procedures.",
          "[ZodIZI] Windows Information. WindowsName = [Test OS]",
          "[ZodIZI] Unloading Quorrel DLL version = 8.00", "[ZodIZI] Unloaded Quorrel DLL."}) {
        EXPECT_TRUE(Logged(expected)) << expected;
    }
    // Under log-all, the information line still starts as checked above, but it is not continued
    // in the single-line layout that /zodizilog alone produces.
    EXPECT_FALSE(
        Logged("[ZodIZI] Windows Information. WindowsName = [Test OS] WindowsVersion = "
               "[6.1] WindowsBuildNumber = [42] GetVersion = 6 GetVersionRelease = 1 "
               "Is_Term"));
    // Start-up leaves a 24-byte PacketKey.
    EXPECT_EQ(lastRun_.PacketKey.size(), 24u);
}

class IpHelperTest : public testing::CoreFixture {};

// A successful first bind stores a working GetIpAddrTable pointer. In each fault case,
// ClearCoreState drops that binding, so the faulted call fails with -50 and logs its warning. A
// later call with no fault still returns -50, because the failure is kept in the core state.
TEST_F(IpHelperTest, BindsOnceAndRemembersAFailure) {
    EXPECT_EQ(RunTimeLoadProcedures_IPHelper(), 0);
    ASSERT_NE(Core().fpGetIpAddrTable, nullptr);
    std::vector<oslayer::IpAddrRow> rows;
    // The procedure is stored untyped and cast back to its signature before the call. A result of
    // 0 means success.
    EXPECT_EQ(reinterpret_cast<oslayer::GetIpAddrTableProc>(Core().fpGetIpAddrTable)(&rows), 0);
    EXPECT_FALSE(rows.empty()) << "loopback at least";

    struct Case {
        oslayer::ScopedIpHelperFault::Fault fault;
        const char* line;
    } cases[] = {
        {oslayer::ScopedIpHelperFault::Fault::kLibraryMissing,
         "Warning. Could not load IPhlpApi.DLL (IP Helper). This DLL is shipped with"},
        {oslayer::ScopedIpHelperFault::Fault::kProceduresMissing,
         "Warning. Could not load IPhlpApi.DLL (IP Helper) Procedures."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ClearCoreState();
        ClearLines();
        // Logging is switched on directly because no Run has set it. Without it, the warning line
        // would not be recorded.
        NetLogging().DLLLoggingOn = 1;
        NetLogging().DLLLogAll = 1;
        {
            // The fault lasts only for this block, so the next call proves the remembered failure
            // rather than a live fault.
            oslayer::ScopedIpHelperFault fault(c.fault);
            EXPECT_EQ(RunTimeLoadProcedures_IPHelper(), -50);
        }
        EXPECT_TRUE(Logged(c.line));
        EXPECT_EQ(RunTimeLoadProcedures_IPHelper(), -50) << "the failure is remembered";
    }
}

class RegistryAccessTest : public testing::CoreFixture {};

// String reads drop trailing spaces, so a value that is all blanks counts as not found. Value
// names match case-insensitively. Binary values keep NUL bytes and trailing spaces. A value of
// another type counts as not found. A 4095-byte binary value is returned, but a 4096-byte one is
// not found.
TEST_F(RegistryAccessTest, ReadsAnswerByType) {
    constexpr std::string_view kKey = "Software\\Test";
    Reg_WriteEntry(HKEY_CURRENT_USER, oslayer::REG_SZ, kKey, "Text", "crew list   ");
    Reg_WriteEntry(HKEY_CURRENT_USER, oslayer::REG_SZ, kKey, "Blank", "   ");
    Reg_WriteEntry(HKEY_CURRENT_USER, oslayer::REG_DWORD, kKey, "Number", "4096");
    Reg_WriteEntry(HKEY_CURRENT_USER, oslayer::REG_BINARY, kKey, "Bytes", std::string("a\0b ", 4));
    Reg_WriteEntry(HKEY_CURRENT_USER, oslayer::REG_BINARY, kKey, "Huge", std::string(4096, 'x'));
    Reg_WriteEntry(HKEY_CURRENT_USER, oslayer::REG_BINARY, kKey, "Largest", std::string(4095, 'x'));
    struct Case {
        const char* name;
        std::uint32_t type;
        bool found;
        std::string value;
    } cases[] = {
        {"Text", oslayer::REG_SZ, true, "crew list"},
        {"text", oslayer::REG_SZ, true, "crew list"},
        {"Blank", oslayer::REG_SZ, false, ""},
        {"Number", oslayer::REG_DWORD, true, "4096"},
        {"Bytes", oslayer::REG_BINARY, true, std::string("a\0b ", 4)},
        {"Number", oslayer::REG_SZ, false, ""},  // another type counts as not found
        {"Missing", oslayer::REG_SZ, false, ""},
        {"Huge", oslayer::REG_BINARY, false, ""},
        {"Largest", oslayer::REG_BINARY, true, std::string(4095, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // found starts at the opposite of the expected answer, so the check proves Reg_ReadEntry
        // sets it either way.
        bool found = !c.found;
        EXPECT_EQ(Reg_ReadEntry(HKEY_CURRENT_USER, c.type, &found, kKey, c.name), c.value);
        EXPECT_EQ(found, c.found);
    }
}

// With errors-only logging, three failed calls give exactly three lines: opening a missing key
// (code 2), creating a new key while writes are refused (code 5), and setting a value in an
// existing key while writes are refused (code 5). The successful write logs nothing. For the
// existing key, RegSetValueEx is the step that fails.
TEST_F(RegistryAccessTest, FailuresAreLoggedWithTheirLines) {
    NetLogging().DLLLogErrorsOnly = 1;
    bool found = true;
    EXPECT_EQ(Reg_ReadEntry(HKEY_CURRENT_USER, oslayer::REG_SZ, &found, "Software\\None", "X"), "");
    EXPECT_FALSE(found);
    {
        oslayer::ScopedRegistryWritesRefused readOnly(HKEY_CURRENT_USER);
        Reg_WriteEntry(HKEY_CURRENT_USER, oslayer::REG_SZ, "Software\\New", "X", "y");
    }
    Reg_WriteEntry(HKEY_CURRENT_USER, oslayer::REG_SZ, "Software\\Old", "X", "y");
    {
        oslayer::ScopedRegistryWritesRefused readOnly(HKEY_CURRENT_USER);
        Reg_WriteEntry(HKEY_CURRENT_USER, oslayer::REG_SZ, "Software\\Old", "X", "z");
    }
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              "[ZodIZI] [1] Reg_OpenKey() : Registry Entry not found. loc:ret = 2. Returning hkey "
              "= 0 trying to open = Software\\None");
    EXPECT_EQ(lines[1], "[ZodIZI] [1] Reg_CreateKey() : Error returned from RegCreateKey = 5");
    // Only the start and end of this line are checked, because the handle value printed in the
    // middle differs from run to run.
    EXPECT_TRUE(lines[2].starts_with(
        "[ZodIZI] [1] Reg_SetValue() : Error returned from RegSetValueEx.Error = 5p_HKey = "));
    EXPECT_TRUE(lines[2].ends_with("p_Entry = Xp_Value = z"));
}

}  // namespace
}  // namespace net
