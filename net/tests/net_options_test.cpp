// NetOptions: every option's answer, refusals and log line, the records it exchanges, and the
// message box of option 23 shown without the lock.
#include "net/core/net_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/core/callback_window_handlers.h"
#include "net/core/net_critical_section.h"
#include "net/tests/core_fixture.h"
#include "runtime/message_box.h"

namespace net {
namespace {

// Each test starts from a known core state, and the callback handlers the tests replace are put
// back when the fixture is destroyed.
class NetOptionsTest : public testing::CoreFixture {
  protected:
    // Reset runs at construction and again at the start of each table case, so no case sees
    // another's settings.
    NetOptionsTest() { Reset(); }
    // The state every case starts from.
    void Reset() {
        ClearCoreState();
        // Options 15 and 16 answer the last two fields of this id, 2326 and 2376. Option 32 writes
        // the id's bytes, which start with 11.
        Core().OurNetID = NetId{11, 22, 3, 2376, 2326};
        Core().NetName = "crewhost";
        Core().HostName = "crewhost";
        Core().MachineDescription = "Baltic Shipping";
        // Logging is on so that the options' log lines reach Logged and Lines.
        NetLogging().DLLLoggingOn = 1;
    }
    // The handlers are restored from the copy taken when savedHandlers_ was initialized at
    // construction.
    ~NetOptionsTest() override { NetCallbackWindowHandlers() = savedHandlers_; }

    // Calls the option with `value` in a buffer of `size` bytes; answers the result and the
    // buffer's text afterwards.
    std::pair<std::int32_t, std::string> Call(std::int32_t option, std::string_view value,
                                              std::size_t size = 16) {
        // The buffer is blank-filled before the value is copied in. A value shorter than the
        // buffer therefore reads back padded with spaces, as Padded builds it, and a longer value
        // is cut to the size.
        std::vector<char> buffer(size, ' ');
        std::memcpy(buffer.data(), value.data(), std::min(value.size(), size));
        // NetOptions reads the value from the same buffer it writes its answer into.
        const std::int32_t result = NetOptions(option, buffer);
        return {result, std::string(buffer.data(), buffer.size())};
    }

  private:
    CallbackWindowHandlers savedHandlers_ = NetCallbackWindowHandlers();
};

// Padded builds the blank-padded form that Call's default 16-byte buffer has after an answer.
std::string Padded(std::string text, std::size_t size = 16) {
    text.resize(size, ' ');
    return text;
}

// Running sets CallBackWindowRunning. While it is set, set options such as 10, 14, 17, 24 and 51
// answer -2 and leave the buffer as given. Get options that need the window answer -56 when it is
// not running, with the buffer blanked. Option 19 only warns and still takes the value. Options -1
// and 201 answer 0 and leave the buffer unchanged.
TEST_F(NetOptionsTest, EachOptionAnswersRefusesAndLogsAsTheTableSays) {
    struct Case {
        std::int32_t option;
        bool running;
        const char* value;
        std::int32_t result;
        std::string answer;  // the buffer afterwards
        const char* line;    // a log line it writes, or nullptr for none
    };
    const Case cases[] = {
        {10, false, "deckhand", 0, Padded("deckhand"), nullptr},
        {10, true, "deckhand", -2, Padded("deckhand"), nullptr},
        {11, true, "", 0, Padded("crewhost"), nullptr},
        {11, false, "x", -56, Padded(""), "NET:GETNETNAME : Error - DLL Not Active"},
        {14, true, "3000", -2, Padded("3000"),
         "NET:SETDGPORT : Error - DLL is active, you can't change this when the DLL is active."},
        {15, false, "", 0, Padded("2326"), nullptr},
        {16, false, "", 0, Padded("2376"), nullptr},
        {17, true, "3000", -2, Padded("3000"), "NET:SETSPORT : Error - DLL is active"},
        {18, false, "", 0, Padded("5"), nullptr},
        {19, true, "7", 0, Padded("7"), "NET:SETMAXINSTANCES : Warning - DLL is active"},
        {20, false, "1", 0, Padded("1"), nullptr},
        {22, false, "", 0, Padded("0"), nullptr},
        {24, true, "257", -2, Padded("257"), "NET:SETSOCKVERSION : Error - DLL is active"},
        {25, true, "", 0, Padded("0"), nullptr},
        {25, false, "", -56, Padded(""), "NET:GETSINSTANCE : Error - DLL Not Active"},
        {26, false, "", -56, Padded(""), "NET:GETDGINSTANCE : Error - DLL Not Active"},
        {28, false, "", 0, Padded("100"), nullptr},
        {29, false, "250", 0, Padded("250"), "Attention. NET:SETINACTIVESERVICETIMER : Set to 250"},
        {31, false, "", 0, Padded("8.00"), nullptr},
        {33, false, "", 0, Padded("Baltic Shipping"), nullptr},
        {38, false, "", 0, Padded(""), nullptr},
        {41, false, "", 0, Padded("1"), nullptr},
        {43, false, "", 0, Padded("1"), nullptr},
        {46, false, "1", 0, Padded("1"), nullptr},
        {48, false, "10.1.1.5", 0, Padded("10.1.1.5"),
         "NET:SETNETAUTOLISTENINGPORTIP - Setting IP address to 10.1.1.5"},
        {51, true, "1", -2, Padded("1"), nullptr},
        {80, false, "localhost", -56, Padded(""), "NET:DNSLOOKUP : Error - DLL Not Active"},
        {201, true, "x", 0, Padded("x"), nullptr},
        {-1, false, "", 0, Padded(""), nullptr},
    };
    // Reset and ClearLines run for each case, so any line found belongs to that case alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "option " << c.option << (c.running ? " running" : ""));
        Reset();
        Core().CallBackWindowRunning = c.running ? 1 : 0;
        ClearLines();
        const auto [result, answer] = Call(c.option, c.value);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(answer, c.answer);
        if (c.line) {
            EXPECT_TRUE(Logged(c.line)) << c.line;
        } else {
            // The streamed message is built only when the expectation fails, and then Lines() has
            // a line, so front() is read only when one exists.
            EXPECT_TRUE(Lines().empty()) << Lines().front();
        }
    }
}

// Set options store into the core state. Option 14 sets both the id's DGPORT and DatagramBasePort,
// and a refused call leaves both unchanged.
TEST_F(NetOptionsTest, SetOptionsChangeTheirSettings) {
    EXPECT_EQ(Call(10, "deckhand").first, 0);
    EXPECT_EQ(Core().NetName, "deckhand");
    EXPECT_EQ(Call(14, "2400").first, 0);
    EXPECT_EQ(Core().OurNetID.DGPORT, 2400);
    EXPECT_EQ(Core().DatagramBasePort, 2400);
    Core().CallBackWindowRunning = 1;
    EXPECT_EQ(Call(14, "2500").first, -2);
    EXPECT_EQ(Core().OurNetID.DGPORT, 2400) << "a refused option changes nothing";
    // Option 39 sets the value that option 38 reads back.
    EXPECT_EQ(Call(39, "Y").first, 0);
    EXPECT_EQ(Call(38, "").second, Padded("Y"));
    // The key is stored padded with blanks to a fixed length, not to the 30 bytes of the buffer it
    // came in.
    EXPECT_EQ(Call(40, "short key", 30).first, 0);
    EXPECT_EQ(Core().PacketKey, "short key               ");
    EXPECT_EQ(Call(42, "0").first, 0);
    EXPECT_EQ(Core().Recovery.RESEND_CLOSECONNETIONBEFORERESEND, 0);
    // Option 50 takes no value and marks the core as running as a service.
    EXPECT_EQ(Call(50, "").first, 0);
    EXPECT_EQ(Core().RunningAsService, 1);
    EXPECT_EQ(Call(35, "Crew office").first, 0);
    EXPECT_EQ(Core().MachineDescription, "Crew office");
}

// An answer longer than the buffer is cut to the buffer's size with no terminator. Six bytes of
// the description are kept, and for option 32 only the first 4 bytes of the id's bytes.
TEST_F(NetOptionsTest, AnswersAreCutToTheBuffer) {
    EXPECT_EQ(Call(33, "", 6).second, "Baltic");
    EXPECT_EQ(Call(32, "", 4).second, std::string("\x0b\0\0\0", 4))
        << "the identity cut to 4 bytes";
}

// Option 21 turns log-all on. Option 27 switches to errors-only, which clears log-all, leaves
// logging-on at 0, and writes its banner line.
TEST_F(NetOptionsTest, LoggingOptions) {
    NetLogging().DLLLoggingOn = 0;
    EXPECT_EQ(Call(21, "1").first, 0);
    EXPECT_EQ(NetLogging().DLLLogAll, 1);
    EXPECT_EQ(Call(27, "1").first, 0);
    EXPECT_EQ(NetLogging().DLLLogAll, 0);
    EXPECT_EQ(NetLogging().DLLLoggingOn, 0);
    EXPECT_TRUE(Logged("======== DLL Logging : Errors only (/zodizilogerrors) option on ========"));
}

// Option 47 needs a full RecoveryOptions record, so 59 bytes answer -4. A general timer of 0 or
// below, or an acknowledge count of 0, answers -22. A bytewise compare shows that none of the
// refused calls changed Core().Recovery. Options 36 and 37 need 8 bytes, so 4 bytes answer -4.
TEST_F(NetOptionsTest, RecordsShorterThanTheOptionNeedsAndTimersThatWouldStopAreRefused) {
    const RecoveryOptions before = Core().Recovery;
    // withTimer starts from testing::RecoveryRecord's record and overwrites ACKNOWLEDGEAFTERXMSGS
    // at its offset within the struct.
    const auto withTimer = [](std::int32_t general, std::int32_t acknowledge) {
        std::vector<char> record = testing::RecoveryRecord(general);
        std::memcpy(record.data() + offsetof(RecoveryOptions, ACKNOWLEDGEAFTERXMSGS), &acknowledge,
                    sizeof acknowledge);
        return NetOptions(47, record);
    };
    std::vector<char> shortRecord(59, ' ');
    EXPECT_EQ(NetOptions(47, shortRecord), -4);
    EXPECT_EQ(withTimer(0, 50), -22);
    EXPECT_EQ(withTimer(-5, 50), -22);
    EXPECT_EQ(withTimer(100, 0), -22);
    EXPECT_EQ(std::memcmp(&Core().Recovery, &before, sizeof before), 0);
    EXPECT_EQ(withTimer(50, 10), 0);
    EXPECT_EQ(Core().Recovery.GENERALTIMER, 50);
    EXPECT_TRUE(Logged("Warning. NET:SETRECOVERYOPTIONS - Use with caution!!"));
    std::vector<char> fourBytes(4, '\0');
    EXPECT_EQ(NetOptions(36, fourBytes), -4);
    EXPECT_EQ(NetOptions(37, fourBytes), -4);
}

// Options 36 and 37 take a socket and an id as two 32-bit values and ask the simple out-queue
// handler. Option 36 answers the socket and the count (7, 3); option 37 answers the bytes and the
// count (900, 3). The pair is rewritten before the second call because the first answer replaced
// it.
TEST_F(NetOptionsTest, SimpleSocketQueueCounts) {
    NetCallbackWindowHandlers().simpleOutQueue = [](oslayer::SOCKET socket, std::int32_t id) {
        return socket == 7 && id == 70 ? SimpleOutQueueCount{3, 900} : SimpleOutQueueCount{};
    };
    std::int32_t pair[2] = {7, 70};
    std::vector<char> buffer(8);
    std::memcpy(buffer.data(), pair, 8);
    ASSERT_EQ(NetOptions(36, buffer), 0);
    std::memcpy(pair, buffer.data(), 8);
    EXPECT_EQ(pair[0], 7);
    EXPECT_EQ(pair[1], 3);
    pair[0] = 7;
    pair[1] = 70;
    std::memcpy(buffer.data(), pair, 8);
    ASSERT_EQ(NetOptions(37, buffer), 0);
    std::memcpy(pair, buffer.data(), 8);
    EXPECT_EQ(pair[0], 900);
    EXPECT_EQ(pair[1], 3);
}

// memcpy is used because an offset into the char buffer need not be aligned for a 32-bit read.
std::int32_t LongAt(const std::vector<char>& record, std::size_t offset) {
    std::int32_t value = 0;
    std::memcpy(&value, record.data() + offset, sizeof value);
    return value;
}

// Option 30 fills a record of 32-bit figures in which each queue gives a count followed by a byte
// size equal to the count times a per-record size. The handlers answer the queue's enum value plus
// 1 or 2, so the counts differ. For example, 5 incoming message records at 16684 bytes each give
// 83420.
TEST_F(NetOptionsTest, StatisticsRecordHasItsFiguresAtTheirOffsets) {
    CallbackWindowHandlers& h = NetCallbackWindowHandlers();
    h.peerQueueRecords = [](PeerQueue queue) { return static_cast<std::int32_t>(queue) + 1; };
    h.simpleQueueRecords = [](SimpleQueue queue) { return static_cast<std::int32_t>(queue) + 2; };
    h.outgoingPacketsNotSent = [] { return 4; };
    Core().LocalIPs = {1, 2};
    Core().RemoteIPs = {"10.0.0.9"};
    Core().Counters.AUTODATAPACKETSSENT = 12;
    Core().Counters.AUTOACKPACKETSSENT = 13;
    Core().ALLBYTESSENT = 5000;
    Core().ALLBYTESRECEIVED = 6000;
    std::vector<char> record(470);
    ASSERT_EQ(NetOptions(30, record), 0);
    EXPECT_EQ(LongAt(record, 0), 1);           // QAUTONETID_SIZE
    EXPECT_EQ(LongAt(record, 4), 104);         // QAUTONETID_BYTES
    EXPECT_EQ(LongAt(record, 32), 5);          // QAUTOINMSG_SIZE
    EXPECT_EQ(LongAt(record, 36), 5 * 16684);  // QAUTOINMSG_BYTES
    EXPECT_EQ(LongAt(record, 96), 1);          // QAUTOREMOTE_SIZE: the remote IP list
    EXPECT_EQ(LongAt(record, 100), 21);
    EXPECT_EQ(LongAt(record, 104), 2);  // QAUTOLOCALIPS_SIZE
    EXPECT_EQ(LongAt(record, 108), 8);
    EXPECT_EQ(LongAt(record, 116), 12);  // AUTODATAPACKETSSENT
    EXPECT_EQ(LongAt(record, 132), 4);   // AUTOOUTGOINGPACKETSNOTSENT
    EXPECT_EQ(LongAt(record, 140), 13);  // AUTOACKPACKETSSENT
    EXPECT_EQ(LongAt(record, 144), 2);   // QSIMPLECLIENTSOCKETS_SIZE
    EXPECT_EQ(LongAt(record, 148), 2 * 1436);
    EXPECT_EQ(LongAt(record, 184), 7);  // QSIMPLEINDATA_SIZE
    EXPECT_EQ(LongAt(record, 188), 7 * 16448);
    EXPECT_EQ(LongAt(record, 192), 5000);  // ALLBYTESSENT
    EXPECT_EQ(LongAt(record, 196), 6000);  // ALLBYTESRECEIVED
    EXPECT_GT(LongAt(record, 200), 0);     // ALLVIRTUALSIZE
    // The figures take 204 bytes and the rest of the 470-byte buffer is 266 bytes. That rest holds
    // the 256 reserved blanks and 10 more bytes, all blanks although the vector started zeroed, so
    // option 30 blank-fills the whole remainder.
    EXPECT_EQ(std::string(record.begin() + 204, record.end()), std::string(266, ' '))
        << "256 reserved blanks, then the buffer's padding";
}

// Option 23 shows a message box. The backend records whether the calling thread held the library
// lock while the box was up, and the box must appear only once that lock is released. The option
// still stores 2 and logs its warning.
TEST_F(NetOptionsTest, BackProtocolBoxIsShownAfterTheLockIsReleased) {
    class LockChecker final : public runtime::MessageBoxBackend {
      public:
        runtime::MessageButton Answer(const runtime::MessageBoxRequest&) override {
            heldWhileShown = NetGetCriticalSection().HeldByCaller();
            ++shown;
            return runtime::MessageButton::Ok;
        }
        // heldWhileShown starts true, so a box that was never shown also fails the check at the
        // end.
        bool heldWhileShown = true;
        int shown = 0;
    };
    auto checker = std::make_shared<LockChecker>();
    const auto previous = runtime::SetMessageBoxBackend(checker);
    EXPECT_EQ(Call(23, "2").first, 0);
    runtime::SetMessageBoxBackend(previous);
    EXPECT_EQ(checker->shown, 1);
    EXPECT_FALSE(checker->heldWhileShown);
    EXPECT_EQ(Core().BackProtocol, 2);
    EXPECT_TRUE(Logged("Warning - Changing the back protocol!!!"));
}

// With the window running, option 80 resolves the name through the host database, which records
// whether the lock was held during ByName. The answer is the entry's first address in dotted form.
TEST_F(NetOptionsTest, DnsLookUpRunsWithoutTheLock) {
    class LockCheckingHosts final : public oslayer::HostDatabase {
      public:
        std::optional<std::string> HostName() override { return "crewhost"; }
        std::optional<oslayer::HostEntry> ByName(std::string_view name) override {
            heldWhileLookingUp = NetGetCriticalSection().HeldByCaller();
            return oslayer::HostEntry{std::string(name), {htonl(0x0A090807)}};
        }
        std::optional<oslayer::HostEntry> ByAddress(std::uint32_t) override { return std::nullopt; }
        std::optional<std::string> ComputerName() override { return "CREWHOST"; }
        bool heldWhileLookingUp = true;
    };
    auto database = std::make_unique<LockCheckingHosts>();
    // A raw pointer is kept so the flag can be read after the unique_ptr has moved into the scoped
    // database.
    LockCheckingHosts* hosts = database.get();
    const oslayer::ScopedHostDatabase scoped(std::move(database));
    Core().CallBackWindowRunning = 1;
    const auto [result, answer] = Call(80, "pilot.example");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(answer, Padded("10.9.8.7"));
    EXPECT_FALSE(hosts->heldWhileLookingUp) << "others go on while the resolver works";
}

// Option 45 writes the DNS server list into a 200-byte buffer and logs the same list after "DNS
// List = ". Comparing the clipped answer with that log line holds for any list the machine has.
TEST_F(NetOptionsTest, DnsServersComeFromTheNetworkParameters) {
    const auto [result, answer] = Call(45, "", 200);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Logged("DNS List = " + std::string(Clip(answer))));
}

}  // namespace
}  // namespace net
