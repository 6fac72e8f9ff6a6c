// The remote-access stand-in: its procedures by name, the production answer (no connection), the
// library's structures filled from a scripted provider with their size checks, and the faults.
#include "oslayer/dialup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace oslayer {
namespace {

constexpr const char* kProcedureNames[] = {
    "RasCreatePhonebookEntryA", "RasDeleteEntryA",       "RasDialA",
    "RasEditPhonebookEntryA",   "RasEnumConnectionsA",   "RasEnumDevicesA",
    "RasEnumEntriesA",          "RasGetConnectStatusA",  "RasGetEntryDialParamsA",
    "RasGetEntryPropertiesA",   "RasGetProjectionInfoA", "RasHangUpA",
    "RasRenameEntryA",          "RasValidateEntryNameA"};
// The procedures with real behaviour; every other name in kProcedureNames answers
// kDialUpNotSupported.
constexpr const char* kCalledNames[] = {"RasEnumConnectionsA", "RasGetConnectStatusA",
                                        "RasGetProjectionInfoA", "RasHangUpA"};

// Nothing checks that Proc matches the name, so the caller must pick the right type.
template <typename Proc>
Proc Bound(std::string_view name) {
    return reinterpret_cast<Proc>(GetDialUpProcAddress(name));
}

// Holds one load of the library for a test.
class LoadedLibrary {
  public:
    // An EXPECT rather than an ASSERT, so a failed load still lets the destructor run its free.
    LoadedLibrary() { EXPECT_TRUE(LoadDialUpLibrary("RASAPI32.DLL")); }
    ~LoadedLibrary() { FreeDialUpLibrary(); }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
};

// One scripted connection, and the handles it was asked to hang up.
class OneConnection final : public DialUpProvider {
  public:
    // The 300-character name and the long device type exceed RASCONNA's fixed fields, so copying
    // must cut them.
    std::vector<DialUpConnection> listed = {
        {7, std::string(300, 'E'), "modem-with-a-long-type", "Courier V.Everything"}};
    std::vector<HRASCONN> hungUp;

    std::uint32_t Connections(std::vector<DialUpConnection>& out) override {
        out = listed;
        return 0;
    }
    std::uint32_t Status(HRASCONN connection, DialUpStatus& out) override {
        // Only handle 7 is known; any other handle gets the invalid-handle code.
        if (connection != 7) return kDialUpInvalidHandle;
        out = {kRasConnected, 0, "modem", "Courier"};
        return 0;
    }
    std::uint32_t Projection(HRASCONN, PppIpProjection& out) override {
        out = {0, "10.0.0.2", "10.0.0.1"};
        return 0;
    }
    // Records every handle asked for, so a test can check exactly which connections were hung up.
    std::uint32_t HangUp(HRASCONN connection) override {
        hungUp.push_back(connection);
        return 0;
    }
};

TEST(DialUp, ProductionLibraryHasAllProceduresAndNoConnection) {
    {
        LoadedLibrary library;
        for (const char* name : kProcedureNames) {
            EXPECT_NE(GetDialUpProcAddress(name), nullptr) << name;
        }
        // Only the A names resolve; the W variant gives null.
        EXPECT_EQ(GetDialUpProcAddress("RasGetEntryPropertiesW"), nullptr);

        std::vector<RASCONNA> connections(3);
        // Only the first element's dwSize is set, and that is the one the size check looks at.
        connections[0].dwSize = sizeof(RASCONNA);
        // count starts at 99, so reading 0 afterwards shows the call wrote it.
        std::uint32_t bytes = 3 * sizeof(RASCONNA), count = 99;
        EXPECT_EQ(Bound<RasEnumConnectionsProc>("RasEnumConnectionsA")(connections.data(), &bytes,
                                                                       &count),
                  0u);
        EXPECT_EQ(count, 0u);
        RASCONNSTATUSA status;
        status.dwSize = sizeof status;
        // With no provider installed there are no connections, so every handle is invalid.
        EXPECT_EQ(Bound<RasGetConnectStatusProc>("RasGetConnectStatusA")(1, &status),
                  kDialUpInvalidHandle);
        EXPECT_EQ(Bound<RasHangUpProc>("RasHangUpA")(1), kDialUpInvalidHandle);
        for (const char* name : kProcedureNames) {
            if (std::ranges::find(kCalledNames, std::string_view(name)) != std::end(kCalledNames)) {
                continue;
            }
            // Called through a no-argument type, since these procedures only report
            // kDialUpNotSupported.
            EXPECT_EQ(Bound<RasNotSupportedProc>(name)(), kDialUpNotSupported) << name;
        }
    }
    EXPECT_EQ(GetDialUpProcAddress("RasHangUpA"), nullptr) << "the last free unloads it";
    // A library other than the dial-up one fails and records 126.
    EXPECT_FALSE(LoadDialUpLibrary("IPhlpApi.DLL"));
    EXPECT_EQ(LastDialUpLoadError(), 126);
    // The name matches regardless of case, and a successful load resets the recorded error to 0.
    EXPECT_TRUE(LoadDialUpLibrary("rasapi32.dll"));
    EXPECT_EQ(LastDialUpLoadError(), 0);
    FreeDialUpLibrary();
}

TEST(DialUp, StructuresAreFilledFromTheProviderAndTheirSizesChecked) {
    LoadedLibrary library;
    OneConnection provider;
    // Routes the bound procedures to provider until this scope ends.
    ScopedDialUpProvider scoped(provider);
    const auto enumerate = Bound<RasEnumConnectionsProc>("RasEnumConnectionsA");

    std::vector<RASCONNA> connections(2);
    std::uint32_t bytes = 2 * sizeof(RASCONNA), count = 0;
    // dwSize is still zero here, so the call is refused before anything is filled.
    EXPECT_EQ(enumerate(connections.data(), &bytes, &count), kDialUpInvalidSize);
    connections[0].dwSize = sizeof(RASCONNA);
    ASSERT_EQ(enumerate(connections.data(), &bytes, &count), 0u);
    EXPECT_EQ(count, 1u);
    // bytes is rewritten to the space actually used: one structure for one connection.
    EXPECT_EQ(bytes, sizeof(RASCONNA));
    EXPECT_EQ(connections[0].hrasconn, 7);
    // The field keeps the first 256 characters of the 300 and still ends in a terminator.
    EXPECT_EQ(std::string(connections[0].szEntryName), std::string(256, 'E')) << "cut to fit";
    EXPECT_EQ(std::string(connections[0].szDeviceType), "modem-with-a-lon");

    provider.listed.resize(3, provider.listed[0]);
    bytes = 2 * sizeof(RASCONNA);
    // Three connections cannot fit in a buffer of two, so the call fails and writes the needed
    // size, 3 × sizeof(RASCONNA), back into bytes.
    EXPECT_EQ(enumerate(connections.data(), &bytes, &count), kDialUpBufferTooSmall);
    EXPECT_EQ(bytes, 3 * sizeof(RASCONNA)) << "the size needed";

    RASCONNSTATUSA status;
    EXPECT_EQ(Bound<RasGetConnectStatusProc>("RasGetConnectStatusA")(7, &status),
              kDialUpInvalidSize);
    status.dwSize = sizeof status;
    ASSERT_EQ(Bound<RasGetConnectStatusProc>("RasGetConnectStatusA")(7, &status), 0u);
    EXPECT_EQ(status.rasconnstate, kRasConnected);
    EXPECT_EQ(std::string(status.szDeviceName), "Courier");

    const auto project = Bound<RasGetProjectionInfoProc>("RasGetProjectionInfoA");
    RASPPPIPA ip;
    ip.dwSize = sizeof ip;
    std::uint32_t size = sizeof ip;
    // Any projection kind other than kRasProjectionPppIp is refused, even with a buffer that is
    // large enough.
    EXPECT_EQ(project(7, 0x803F, &ip, &size), kDialUpNotConfigured) << "only the PPP IP one";
    size = sizeof ip - 1;
    // One byte short fails and writes the needed size back, which the next call then uses as it
    // stands.
    EXPECT_EQ(project(7, kRasProjectionPppIp, &ip, &size), kDialUpBufferTooSmall);
    EXPECT_EQ(size, sizeof ip);
    ASSERT_EQ(project(7, kRasProjectionPppIp, &ip, &size), 0u);
    EXPECT_EQ(std::string(ip.szIpAddress), "10.0.0.2");
    EXPECT_EQ(std::string(ip.szServerIpAddress), "10.0.0.1");

    EXPECT_EQ(Bound<RasHangUpProc>("RasHangUpA")(7), 0u);
    EXPECT_EQ(provider.hungUp, std::vector<HRASCONN>{7});
}

TEST(DialUp, InjectedFaults) {
    {
        // MissingLibrary makes even the correct name fail, with the same 126 as a wrong name.
        ScopedDialUpFault fault(ScopedDialUpFault::MissingLibrary{});
        EXPECT_FALSE(LoadDialUpLibrary("RASAPI32.DLL"));
        EXPECT_EQ(LastDialUpLoadError(), 126);
    }
    LoadedLibrary library;
    {
        // Only the named procedure vanishes; the others still resolve, and leaving the scope
        // restores it.
        ScopedDialUpFault fault(ScopedDialUpFault::MissingProcedure{"RasHangUpA"});
        EXPECT_EQ(GetDialUpProcAddress("RasHangUpA"), nullptr);
        EXPECT_NE(GetDialUpProcAddress("RasDialA"), nullptr);
    }
    EXPECT_NE(GetDialUpProcAddress("RasHangUpA"), nullptr);
}

}  // namespace
}  // namespace oslayer
