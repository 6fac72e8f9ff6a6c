// NetAuto packets: layouts the writers produce, what the readers accept, and malformed inputs.
#include "net/netauto/packet_formats.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

#include "net/cipher/des_packet_cipher.h"
#include "net/tests/core_fixture.h"
#include "runtime/clock.h"

namespace net {
namespace {

using namespace packet_layout;

// Fills the whole fixed field with spaces, then copies the text over its start and clips it to N
// bytes, so no terminator is written; an empty text leaves the field all spaces.
template <std::size_t N>
void SetField(char (&field)[N], std::string_view text) {
    std::memset(field, ' ', N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

// Reads four bytes at byte offset `at` in host byte order through memcpy, so the offset need not
// be aligned; there is no bounds check, so `at + 4` must not pass the vector's size.
std::int32_t Get32(const std::vector<std::uint8_t>& p, std::size_t at) {
    std::int32_t v = 0;
    std::memcpy(&v, p.data() + at, 4);
    return v;
}

std::int16_t Get16(const std::vector<std::uint8_t>& p, std::size_t at) {
    std::int16_t v = 0;
    std::memcpy(&v, p.data() + at, 2);
    return v;
}

// Overwrites four bytes in place without resizing, so a test that changes the length must also
// call Resize or Put32 on the length field.
void Put32(std::vector<std::uint8_t>& p, std::size_t at, std::int32_t v) {
    std::memcpy(p.data() + at, &v, 4);
}

void Put16(std::vector<std::uint8_t>& p, std::size_t at, std::int16_t v) {
    std::memcpy(p.data() + at, &v, 2);
}

// The constructor sets this instance's identity and packet key, saves the writer seams and
// replaces them with fixed callbacks, then builds a template packet that Data fills; the
// destructor puts the saved seams back.
class PacketFormatsTest : public testing::CoreFixture {
  protected:
    PacketFormatsTest() {
        Core().OurNetID = NetId{11, -22, 33, 2376, 2326};
        Core().NetName = "BRIDGE";
        Core().MachineDescription = "Ivan Petrov at Baltic Shipping";
        Core().PacketKey = "tessik-crew-list-key-24!";
        // The seams are copied before the two callbacks below replace them, so the destructor can
        // restore them for later tests.
        seams_ = NetPacketWriterSeams();
        // Every data packet gets id 501, which the header test reads back at offset 76.
        NetPacketWriterSeams().nextPacketId = [] { return 501; };
        // With the receiver NetId{1, 2, 3, 4, 5} used by Data, RUNID is 3, so offset 92 holds 30.
        NetPacketWriterSeams().lowestUnackPacketId = [](const NetId& receiver) {
            return receiver.RUNID * 10;
        };
        packet_ = std::make_unique<NetPacketType>();  // value-initialised: all zero
        // A blank BinData field is all spaces; Data later copies its bytes over the start of it.
        SetField(packet_->BINDATA, "");
        SetField(packet_->TONETNAME, "ENGINE");
        // A blank FromNetName makes the writer use Core().NetName, or "Unknown" once that is
        // empty.
        SetField(packet_->FROMNETNAME, "");
        SetField(packet_->SERVICENAME, "NetRefreshtessik");
        packet_->COMMAND = 7;
        packet_->TOTHREAD = 1;
        packet_->FROMTHREAD = 3;
        packet_->OPTIONS = 0x1000;
    }
    ~PacketFormatsTest() override { NetPacketWriterSeams() = seams_; }

    // Copies the text into BINDATA with no terminator and sets BINDATALEN to its exact size, so
    // the writer takes the length as given; a failing writer yields an empty vector after the
    // EXPECT records the failure.
    std::vector<std::uint8_t> Data(std::string_view binData, std::int32_t encrypt = 0) {
        std::memcpy(packet_->BINDATA, binData.data(), binData.size());
        packet_->BINDATALEN = static_cast<std::int32_t>(binData.size());
        std::array<std::uint8_t, kMaxDataPacketSize> buffer{};
        const std::int32_t length =
            MakeRawNetAutoDataPacket(buffer, *packet_, encrypt, NetId{1, 2, 3, 4, 5});
        EXPECT_GT(length, 0);
        return {buffer.begin(), buffer.begin() + std::max(length, 0)};
    }

    // Unlike Data and Ack, the length is not checked, because the ICanDo writer is expected to
    // clip an overlong list rather than fail.
    std::vector<std::uint8_t> ICanDo(const std::vector<LocalServiceEntry>& services,
                                     std::int32_t type = kTypeICanDo) {
        std::array<std::uint8_t, kMaxICanDoDatagramSize> buffer{};
        const std::int32_t length = MakeRawNetAutoICanDoPacket(buffer, type, services);
        return {buffer.begin(), buffer.begin() + length};
    }

    std::vector<std::uint8_t> Ack(const std::vector<AckEntry>& entries) {
        std::array<std::uint8_t, kMaxAckPacketSize> buffer{};
        // Lowest unacknowledged id 77 is written into the header and read back as
        // LOWESTUNACKPACKETID.
        const std::int32_t length = MakeRawNetAutoAckPacket(buffer, entries, 77);
        EXPECT_GT(length, 0);
        return {buffer.begin(), buffer.begin() + std::max(length, 0)};
    }

    // Reads a packet as the receiver does: common checks, then the reader of its type. The
    // views point into received_.
    std::int32_t Read(std::vector<std::uint8_t> bytes) {
        // Kept in a member because the views filled below point into these bytes and must stay
        // valid after Read returns.
        received_ = std::move(bytes);
        PacketInfo info;
        // The packet-information checks (version, type, length) run first, with a fixed source
        // address; any nonzero code is returned before a type reader runs.
        if (const std::int32_t code = ReadPacketInfo(received_, {"127.0.0.1", 5}, &info);
            code != 0) {
            return code;
        }
        if (info.PACKETTYPE == kTypeData) return ReadNetAutoDataPacket(received_, &data_);
        if (info.PACKETTYPE == kTypeAck) return ReadNetAutoAckPacket(received_, &ack_);
        // Any type other than data and acknowledgement goes to the ICanDo reader, which covers
        // every ICanDo variant.
        return ReadNetAutoICanDoPacket(received_, &iCanDo_);
    }

    std::unique_ptr<NetPacketType> packet_;
    std::vector<std::uint8_t> received_;
    DataPacketView data_;
    ICanDoPacketView iCanDo_;
    AckPacketView ack_;

  private:
    PacketWriterSeams seams_;
};

TEST_F(PacketFormatsTest, DataPacketHeaderAndTexts) {
    runtime::ScopedTestClock clock(82526, 360001);
    const auto p = Data("|Dol|");
    // Header 108, then ENGINE 6, NetRefreshtessik 16, |Dol| 5 and the fallback name BRIDGE 6: 141
    // bytes.
    EXPECT_EQ(p.size(), 108u + 6 + 16 + 5 + 6);
    // Offsets 0, 4, 8 and 12 hold version, type, total length and options.
    EXPECT_EQ(Get32(p, 0), 12);
    EXPECT_EQ(Get32(p, 4), 10);
    EXPECT_EQ(Get32(p, 8), static_cast<std::int32_t>(p.size()));
    EXPECT_EQ(Get32(p, 12), 0);
    EXPECT_EQ(std::string(p.begin() + 16, p.begin() + 24), "        ");
    EXPECT_EQ(std::string(p.begin() + 96, p.begin() + 108), std::string(12, ' '));
    // Positions are 1-based: the first text starts at 109, right after the 108-byte header, and
    // ends at 109 + 6 - 1 = 114.
    EXPECT_EQ(Get16(p, 40), 109);  // ToNetName right after the header
    EXPECT_EQ(Get16(p, 42), 114);
    EXPECT_EQ(Get32(p, 76), 501);
    // The fixed test clock's two values appear at offsets 80 and 84.
    EXPECT_EQ(Get32(p, 80), 82526);
    EXPECT_EQ(Get32(p, 84), 360001);
    EXPECT_EQ(Get32(p, 92), 30);

    ASSERT_EQ(Read(p), 0);
    EXPECT_EQ(data_.FROMNETID, (NetId{11, -22, 33, 2376, 2326}));
    EXPECT_EQ(data_.toNetName, "ENGINE");
    EXPECT_EQ(data_.serviceName, "NetRefreshtessik");
    EXPECT_EQ(data_.binData, "|Dol|");
    EXPECT_EQ(data_.fromNetName, "BRIDGE") << "a blank FromNetName takes this instance's NetName";
    EXPECT_EQ(data_.COMMAND, 7);
    EXPECT_EQ(data_.TOTHREAD, 1);
    EXPECT_EQ(data_.FROMTHREAD, 3);
    EXPECT_EQ(data_.OPTIONS, 0x1000);
    EXPECT_EQ(data_.PACKETID, 501);
}

TEST_F(PacketFormatsTest, EmptyBinDataIsAcceptedWithZeroPositions) {
    NetLogging().DLLLoggingOn = 1;
    const auto p = Data("");
    // 108 + 6 + 16 + 6 = 136, with no BinData bytes and both BinData positions zero.
    EXPECT_EQ(p.size(), 108u + 6 + 16 + 6);
    EXPECT_EQ(Get16(p, 48), 0);
    EXPECT_EQ(Get16(p, 50), 0);
    EXPECT_TRUE(Logged("BinData = 0, will not send any BinData data"));
    ASSERT_EQ(Read(p), 0);
    EXPECT_TRUE(data_.binData.empty());
}

TEST_F(PacketFormatsTest, FromNetNameFallsBackToUnknown) {
    Core().NetName.clear();
    ASSERT_EQ(Read(Data("x")), 0);
    EXPECT_EQ(data_.fromNetName, "Unknown");
}

TEST_F(PacketFormatsTest, BinDataLengthMinusOneTakesTheClippedLengthAndTooLongIsRefused) {
    SetField(packet_->BINDATA, "|FIO|");
    // -1 asks the writer to measure the field; SetField padded it with spaces, and the measured
    // length is 5, so the trailing spaces are not counted.
    packet_->BINDATALEN = -1;
    std::array<std::uint8_t, kMaxDataPacketSize> buffer{};
    const NetId receiver{};
    EXPECT_EQ(MakeRawNetAutoDataPacket(buffer, *packet_, 0, receiver), 108 + 6 + 16 + 5 + 6);
    EXPECT_EQ(packet_->BINDATALEN, 5);
    packet_->BINDATALEN = kMaxBinData + 1;
    // One byte past kMaxBinData is refused with -22 instead of writing a truncated packet.
    EXPECT_EQ(MakeRawNetAutoDataPacket(buffer, *packet_, 0, receiver), -22);
    packet_->BINDATALEN = kMaxBinData;
    // Names of 80 bytes plus the largest BinData fill the buffer exactly, so no field may grow
    // past these sizes.
    SetField(packet_->TONETNAME, std::string(80, 'T'));
    SetField(packet_->SERVICENAME, std::string(80, 'S'));
    SetField(packet_->FROMNETNAME, std::string(80, 'F'));
    EXPECT_EQ(MakeRawNetAutoDataPacket(buffer, *packet_, 0, receiver), kMaxDataPacketSize);
}

// The core keeps packets in packed records, where a packet's numbers need not be aligned.
TEST_F(PacketFormatsTest, APacketInAPackedRecordIsWrittenAsAnAlignedOne) {
#pragma pack(push, 1)
    // The one-byte flag shifts every field of the packet off its natural alignment.
    struct Queued {
        char flag;
        NetPacketType packet;
    };
#pragma pack(pop)
    runtime::ScopedTestClock clock(80000, 4200);
    const std::vector<std::uint8_t> aligned = Data("|Dol|");
    auto queued = std::make_unique<Queued>();
    queued->packet = *packet_;
    std::array<std::uint8_t, kMaxDataPacketSize> buffer{};
    // Same clock and same template as `aligned`, so the bytes must match exactly.
    const std::int32_t length =
        MakeRawNetAutoDataPacket(buffer, queued->packet, 0, NetId{1, 2, 3, 4, 5});
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + std::max(length, 0)),
              aligned);
}

TEST_F(PacketFormatsTest, EncipheringNeedsEightDataBytes) {
    NetLogging().DLLLoggingOn = 1;
    // Seven bytes are too short to encipher: options stay 0, the data goes in clear and a warning
    // is logged.
    const auto clear = Data("1234567", 1);
    EXPECT_EQ(Get32(clear, 12), 0);
    EXPECT_TRUE(Logged("Attention. Data size is less than 8 bytes long. Can not encrypt."));

    const auto enciphered = Data("12345678", 1);
    EXPECT_EQ(Get32(enciphered, 12), kOptionDataEnciphered);
    ASSERT_EQ(Read(enciphered), 0);
    // The reader leaves BinData enciphered; only DecipherDataText, given the received bytes,
    // restores it.
    EXPECT_NE(data_.binData, "12345678");
    EXPECT_EQ(data_.toNetName, "ENGINE") << "names stay in clear";
    EXPECT_EQ(DecipherDataText(received_, data_), 0);
    EXPECT_EQ(data_.binData, "12345678");
}

TEST_F(PacketFormatsTest, WholePacketEncipheredIsDecipheredBeforeReading) {
    auto p = Data("|Suda|");
    DesPacketCipher cipher;
    // Everything after the packet-information header is encoded with the core's key, then the
    // options field is marked so the reader deciphers it before parsing.
    cipher.BINDATA = p.data() + kPacketInfoLen;
    cipher.SIZE = static_cast<std::int32_t>(p.size()) - kPacketInfoLen;
    cipher.SetKey(Core().PacketKey);
    cipher.Encode();
    Put32(p, 12, kOptionWholePacketEnciphered);
    ASSERT_EQ(Read(p), 0);
    EXPECT_EQ(data_.binData, "|Suda|");

    Core().PacketKey = "another-key-of-24-chars!";
    cipher.SetKey("tessik-crew-list-key-24!");
    auto wrongKey = Data("|Suda|");
    cipher.BINDATA = wrongKey.data() + kPacketInfoLen;
    cipher.Encode();
    Put32(wrongKey, 12, kOptionWholePacketEnciphered);
    // Encoded with the old key but read with the new one, so the decoded positions fail the range
    // checks with -51.
    EXPECT_EQ(Read(wrongKey), -51) << "a wrong key leaves garbage positions";
}

TEST_F(PacketFormatsTest, ICanDoListsPublicServicesOnly) {
    // The private entry and the one with a nonzero last field are left out; each listed name is
    // followed by a comma.
    const auto p = ICanDo({{"A", 1, 2053, 0, 0},
                           {"Hidden", 1, 2058, kServicePrivate, 0},
                           {"Owned", 1, 2063, 0, 9},
                           {"B", 1, 2068, 0, 0}});
    // The list occupies 69..72 after a 68-byte header.
    EXPECT_EQ(Get16(p, 44), 69);
    EXPECT_EQ(Get16(p, 46), 72);
    EXPECT_EQ(std::string(p.begin() + 68, p.begin() + 72), "A,B,");
    EXPECT_EQ(Get32(p, 52), 0);
    ASSERT_EQ(Read(p), 0);
    EXPECT_EQ(iCanDo_.serviceList, "A,B,");
    EXPECT_EQ(iCanDo_.netName, "BRIDGE");
    EXPECT_EQ(iCanDo_.description, "Ivan Petrov at Baltic Shipping");
    // Header 68, list 4, BRIDGE 6 and the 30-byte description.
    EXPECT_EQ(p.size(), 68u + 4 + 6 + 30);
}

TEST_F(PacketFormatsTest, ICanDoServiceListStopsBefore1024) {
    NetLogging().DLLLogErrorsOnly = 1;
    std::vector<LocalServiceEntry> services;
    // Each 79-byte name plus its comma takes 80 bytes; 12 names take 960, and a 13th would reach
    // 1040, past 1024, so the list stops at 12.
    for (int i = 0; i < 20; ++i) services.push_back({std::string(79, 'a' + i), 1, 0, 0, 0});
    const auto p = ICanDo(services, kTypeICanDoBack);
    EXPECT_EQ(Get16(p, 46) - Get16(p, 44) + 1, 12 * 80);
    EXPECT_TRUE(Logged("ERROR - The string of services exceeds the maximum length of 1024."));
    EXPECT_LE(p.size(), static_cast<std::size_t>(kMaxICanDoPacketSize));
    EXPECT_EQ(Read(p), 0);
}

TEST_F(PacketFormatsTest, EmptyICanDoKeepsZeroPositions) {
    Core().MachineDescription.clear();
    // With no services and a blank description their positions stay 0, while NetName still starts
    // at 69.
    const auto p = ICanDo({}, kTypeICanDoNRN);
    EXPECT_EQ(Get16(p, 44), 0);
    EXPECT_EQ(Get16(p, 48), 0);
    EXPECT_EQ(Get16(p, 40), 69);
    ASSERT_EQ(Read(p), 0);
    EXPECT_TRUE(iCanDo_.serviceList.empty());
}

TEST_F(PacketFormatsTest, AcknowledgementLayout) {
    const std::vector<AckEntry> entries = {
        {kAckReceivedBase, 1, 40}, {kAckReceivedRange, 42, 50}, {kAckRequestRange, 41, 41}};
    auto p = Ack(entries);
    // A 60-byte header and three 9-byte entries make 87 bytes; the entries start at 61.
    EXPECT_EQ(p.size(), 87u);
    EXPECT_EQ(Get16(p, 40), 61);
    EXPECT_EQ(Get16(p, 42), 87);
    ASSERT_EQ(Read(p), 0);
    EXPECT_EQ(ack_.entries, entries);
    EXPECT_EQ(ack_.LOWESTUNACKPACKETID, 77);

    // Offset 69 is the first byte of the second entry; setting it to 9 gives that entry an unknown
    // type.
    p[60 + 9] = 9;  // an entry of unknown type is ignored
    ASSERT_EQ(Read(p), 0);
    EXPECT_EQ(ack_.entries.size(), 2u);

    std::array<std::uint8_t, kMaxAckPacketSize> buffer{};
    // An empty list and 1001 entries are both refused; 1000 entries give 60 + 9000 = 9060 bytes,
    // the largest acknowledgement.
    EXPECT_EQ(MakeRawNetAutoAckPacket(buffer, {}, 0), -22);
    const std::vector<AckEntry> tooMany(1001, AckEntry{1, 1, 1});
    EXPECT_EQ(MakeRawNetAutoAckPacket(buffer, tooMany, 0), -22);
    const std::vector<AckEntry> most(1000, AckEntry{1, 1, 1});
    EXPECT_EQ(MakeRawNetAutoAckPacket(buffer, most, 0), kMaxAckPacketSize);
}

TEST_F(PacketFormatsTest, VersionElevenIsRefusedWhateverTheType) {
    for (auto p : {Data("x"), ICanDo({{"A", 1, 0, 0, 0}}), Ack({{1, 1, 1}})}) {
        SCOPED_TRACE(Get32(p, 4));
        // Only the version changes; the length and positions stay valid, so -25 comes from the
        // version check.
        Put32(p, 0, 11);
        EXPECT_EQ(Read(p), -25);
    }
}

using Mutation = std::function<void(std::vector<std::uint8_t>&)>;

struct MalformedCase {
    const char* name;
    // The kind selects which valid packet the mutation is applied to.
    int kind;  // 0 data, 1 ICanDo, 2 acknowledgement
    Mutation mutate;
    std::int32_t code;
};

// Pads with 'x' and updates the length field, so only the check under test fails, not the
// length-match one.
void Resize(std::vector<std::uint8_t>& p, std::size_t size) {
    p.resize(size, 'x');
    Put32(p, 8, static_cast<std::int32_t>(size));
}

TEST_F(PacketFormatsTest, MalformedPacketsAreRejectedWithTheirCodes) {
    const MalformedCase cases[] = {
        {"only the packet information", 0, [](auto& p) { p.resize(24); }, -7},
        {"shorter than the data header", 0, [](auto& p) { Resize(p, 100); }, -7},
        {"length field below 25", 0, [](auto& p) { Put32(p, 8, 24); }, -11},
        {"length field above 16732", 0, [](auto& p) { Put32(p, 8, 16733); }, -11},
        {"length field differs", 0, [](auto& p) { Put32(p, 8, Get32(p, 8) - 1); }, -11},
        {"unknown type", 0, [](auto& p) { Put32(p, 4, 99); }, -9},
        {"ToNetName absent", 0, [](auto& p) { Put16(p, 40, 0); }, -51},
        {"ServiceName past the end", 0, [](auto& p) { Put16(p, 46, 30000); }, -51},
        {"FromNetName first after last", 0, [](auto& p) { Put16(p, 56, Get16(p, 58) + 1); }, -51},
        {"BinData past the end", 0,
         [](auto& p) { Put16(p, 50, static_cast<std::int16_t>(p.size() + 1)); }, -51},
        {"to thread 65", 0, [](auto& p) { Put32(p, 60, 65); }, -51},
        {"from thread 65", 0, [](auto& p) { Put32(p, 64, 65); }, -51},
        {"name of 81 bytes", 0,
         [](auto& p) {
             // Positions 109..189 span 81 bytes, one more than a name may have.
             Resize(p, 300);
             Put16(p, 40, 109);
             Put16(p, 42, 189);
         },
         -11},
        {"BinData of 16385 bytes", 0,
         [](auto& p) {
             // Positions 109..16493 span 16385 bytes, one past the largest BinData.
             Resize(p, 16600);
             Put16(p, 48, 109);
             Put16(p, 50, 109 + 16384);
         },
         -11},
        {"ICanDo shorter than its header", 1, [](auto& p) { Resize(p, 60); }, -7},
        {"ICanDo length field differs", 1, [](auto& p) { Put32(p, 8, Get32(p, 8) + 1); }, -11},
        {"ICanDo above 1250", 1, [](auto& p) { Resize(p, 1251); }, -11},
        {"ICanDo negative first", 1, [](auto& p) { Put16(p, 44, -3); }, -51},
        {"ICanDo last past the end", 1,
         [](auto& p) { Put16(p, 50, static_cast<std::int16_t>(p.size() + 1)); }, -51},
        {"ICanDo NetName of 81", 1,
         [](auto& p) {
             // Positions 100..180 give a NetName of 81 bytes.
             Resize(p, 400);
             Put16(p, 40, 100);
             Put16(p, 42, 180);
         },
         -11},
        {"ICanDo list of 1025", 1,
         [](auto& p) {
             // Positions 69..1093 give a service list of 1025 bytes.
             Resize(p, 1200);
             Put16(p, 44, 69);
             Put16(p, 46, 69 + 1024);
         },
         -11},
        {"ack without entries", 2, [](auto& p) { Resize(p, 60); }, -7},
        {"ack above 9060", 2,
         [](auto& p) {
             // 9069 bytes is past the 9060-byte largest acknowledgement.
             Resize(p, 9069);
             Put16(p, 42, 9069);
         },
         -11},
        {"ack first position 0", 2, [](auto& p) { Put16(p, 40, 0); }, -51},
        {"ack last past the end", 2, [](auto& p) { Put16(p, 42, 88); }, -51},
        {"ack not whole entries", 2,
         [](auto& p) {
             // 88 bytes leave 28 bytes after the header, which is not a whole number of 9-byte
             // entries.
             Resize(p, 88);
             Put16(p, 42, 88);
         },
         -11},
        {"ack first position not 61", 2, [](auto& p) { Put16(p, 40, 62); }, -51},
        {"ack last position short", 2, [](auto& p) { Put16(p, 42, 78); }, -51},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Unmutated sizes: data 141, ICanDo 68 + 2 + 6 + 30 = 106, acknowledgement 87.
        std::vector<std::uint8_t> p = c.kind == 0   ? Data("|Dol|")
                                      : c.kind == 1 ? ICanDo({{"A", 1, 0, 0, 0}})
                                                    : Ack({{1, 1, 5}, {2, 7, 9}, {3, 6, 6}});
        c.mutate(p);
        EXPECT_EQ(Read(p), c.code);
    }
}

}  // namespace
}  // namespace net
