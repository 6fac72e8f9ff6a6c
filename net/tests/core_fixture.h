// Test fixture for the networking core: a private registry store in a temporary folder, a
// fake host database and system facts, a captured debugger output, a fresh core state, and the
// calling thread as runtime thread 1.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/core/core_state.h"
#include "net/core/net_log.h"
#include "oslayer/debug_output.h"
#include "oslayer/system_facts.h"
#include "oslayer/winsock.h"
#include "runtime/command_line.h"
#include "runtime/thread_number.h"
#include "testsupport/scoped_folders.h"

namespace net::testing {

// A host with a chosen name, computer name and address list.
class FakeHostDatabase final : public oslayer::HostDatabase {
  public:
    // Fields are public so each test can rewrite the fake's answers before it calls the code under
    // test; this default host name differs from the computer name only in letter case.
    std::string hostName = "crewhost";
    std::string computerName = "CREWHOST";
    std::vector<std::uint32_t> addresses = {oslayer::inet_addr("127.0.0.1")};
    // When false, ByName fails with WSAHOST_NOT_FOUND set as the last socket error, like a
    // resolver that is down.
    bool resolves = true;
    // Counts every ByName call, failing ones included, so a test can prove that no name look-up
    // took place.
    int namesAsked = 0;

    std::optional<std::string> HostName() override { return hostName; }
    std::optional<oslayer::HostEntry> ByName(std::string_view name) override {
        ++namesAsked;
        if (!resolves) {
            oslayer::WSASetLastError(oslayer::WSAHOST_NOT_FOUND);
            return std::nullopt;
        }
        // Even while resolving, the dotted loopback string asked by name yields no entry, so an
        // answer for it must come from ByAddress.
        if (name == "127.0.0.1") return std::nullopt;
        return oslayer::HostEntry{std::string(name), addresses};
    }
    std::optional<oslayer::HostEntry> ByAddress(std::uint32_t address) override {
        // Only loopback resolves in reverse, to "localhost" with an empty address list; any other
        // address fails with WSANO_DATA.
        if (address == oslayer::inet_addr("127.0.0.1")) return oslayer::HostEntry{"localhost", {}};
        oslayer::WSASetLastError(oslayer::WSANO_DATA);
        return std::nullopt;
    }
    std::optional<std::string> ComputerName() override { return computerName; }
};

// Recovery options with the given tick period, as the 60-byte record that option 47 takes.
inline std::vector<char> RecoveryRecord(std::int32_t generalTimer) {
    // Apart from GENERALTIMER the record holds the default-constructed options, copied byte for
    // byte, so its length is sizeof(RecoveryOptions).
    RecoveryOptions options;
    options.GENERALTIMER = generalTimer;
    std::vector<char> record(sizeof options);
    std::memcpy(record.data(), &options, sizeof options);
    return record;
}

inline oslayer::SystemFacts TestFacts() {
    oslayer::SystemFacts facts;
    facts.productName = "Test OS";
    facts.version = "6.1";
    facts.buildNumber = "42";
    facts.systemRoot = "/";
    facts.registeredOwner = "Ivan Petrov";
    facts.registeredOrganization = "Baltic Shipping";
    // In milliseconds: 2*24+3 = 51 hours, 51*60+7 = 3067 minutes, 3067*60000 = 184,020,000.
    facts.tickCount = ((2 * 24 + 3) * 60 + 7) * 60000;  // 2d 3h 07m
    // Major version 6 in the low byte and minor 1 in the next byte: 6 | 256 = 262.
    facts.version32 = 6 | (1 << 8);
    return facts;
}

class CoreFixture : public ::testing::Test {
  protected:
    CoreFixture()
        : sink_([this](std::string_view line) {
              std::lock_guard guard(linesLock_);
              lines_.emplace_back(line);
          }) {
        auto database = std::make_unique<FakeHostDatabase>();
        // The raw pointer is taken before ownership moves into the scoped database; it stays
        // usable only while hostDatabase_ lives.
        host_ = database.get();
        hostDatabase_ = std::make_unique<oslayer::ScopedHostDatabase>(std::move(database));
        // Shared core, logging and past-info state is cleared before each test, and the destructor
        // clears it again in the reverse order.
        ClearCoreState();
        ClearLoggingSwitches();
        ClearPastInfo();
        // Zero means no number was taken, and the destructor releases only a non-zero one.
        threadNumber_ = runtime::AcquireThreadNumber(true);
    }
    ~CoreFixture() override {
        if (threadNumber_ != 0) runtime::ReleaseThreadNumber(threadNumber_);
        ClearPastInfo();
        ClearLoggingSwitches();
        ClearCoreState();
    }

    // Returns a copy taken under the lock, so callers can walk it while the sink keeps appending.
    std::vector<std::string> Lines() {
        std::lock_guard guard(linesLock_);
        return lines_;
    }
    void ClearLines() {
        std::lock_guard guard(linesLock_);
        lines_.clear();
    }
    // Lines containing `part`.
    std::vector<std::string> LinesWith(std::string_view part) {
        std::vector<std::string> found;
        for (const std::string& line : Lines()) {
            if (line.find(part) != std::string::npos) found.push_back(line);
        }
        return found;
    }
    bool Logged(std::string_view part) { return !LinesWith(part).empty(); }

    // The folder that holds the registry during the test.
    [[nodiscard]] std::string Folder() const { return folder_.Path().string(); }

    FakeHostDatabase* host_ = nullptr;
    // Members are initialised before the constructor body runs, so these facts are in place before
    // the core state is cleared.
    oslayer::ScopedSystemFacts facts_{TestFacts()};

  private:
    testsupport::ScopedTemporaryFolder folder_{"tessik-registry"};
    // Declared after folder_, so the temporary folder exists before the registry is pointed at it
    // and outlives it on destruction.
    testsupport::ScopedRegistryFolder registry_{folder_.Path()};
    std::mutex linesLock_;
    std::vector<std::string> lines_;
    // Declared after linesLock_ and lines_, so it is built after them and destroyed before them,
    // and its callback never writes to a destroyed vector.
    oslayer::ScopedDebugSink sink_;
    std::unique_ptr<oslayer::ScopedHostDatabase> hostDatabase_;
    // Stays 0 when no thread number was acquired.
    int threadNumber_ = 0;
};

}  // namespace net::testing
