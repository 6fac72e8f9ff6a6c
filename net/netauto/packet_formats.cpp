// The NetAuto packet layouts: writers and checked readers.
#include "net/netauto/packet_formats.h"

#include <algorithm>
#include <cstring>

#include "net/cipher/des_packet_cipher.h"
#include "net/core/core_state.h"
#include "net/core/net_log.h"
#include "runtime/clock.h"

namespace net {
namespace {

using namespace packet_layout;

constexpr char kBlank = ' ';

// Writes little-endian, low byte first: 0x01020304 is stored as 04 03 02 01.
void Put32(std::uint8_t* at, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Keeps only the low 16 bits, so 65541 (65536 + 5) is stored as 05 00.
void Put16(std::uint8_t* at, std::int32_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    at[0] = static_cast<std::uint8_t>(bits);
    at[1] = static_cast<std::uint8_t>(bits >> 8);
}

// std::span indexing does not check bounds. Each reader checks the packet's length before reading
// a field.
std::int32_t Get32(std::span<const std::uint8_t> p, std::size_t at) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(p[at + i]) << (8 * i);
    return static_cast<std::int32_t>(bits);
}

// The result is signed: bytes FF FF read as -1, so any position above 32767 comes back negative.
std::int16_t Get16(std::span<const std::uint8_t> p, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[at] | p[at + 1] << 8));
}

// A NetId takes 16 bytes: three 32-bit words followed by the two 16-bit ports.
void PutNetId(std::uint8_t* at, const NetId& id) {
    Put32(at, id.GUID1);
    Put32(at + 4, id.GUID2);
    Put32(at + 8, id.RUNID);
    Put16(at + 12, id.SPORT);
    Put16(at + 14, id.DGPORT);
}

// Each port is read as signed and cast back to unsigned, which restores its value: FF FF gives -1,
// then 65535.
NetId GetNetId(std::span<const std::uint8_t> p, std::size_t at) {
    return NetId{Get32(p, at), Get32(p, at + 4), Get32(p, at + 8),
                 static_cast<std::uint16_t>(Get16(p, at + 12)),
                 static_cast<std::uint16_t>(Get16(p, at + 14))};
}

// The common header: version, type, total length and options, followed by 8 blank bytes, 24 bytes
// in all.
void PutPacketInfo(std::uint8_t* at, std::int32_t type, std::int32_t length, std::int32_t options) {
    Put32(at, kVersion);
    Put32(at + 4, type);
    Put32(at + 8, length);
    Put32(at + 12, options);
    std::memset(at + 16, kBlank, 8);
}

// A STRING field's text: up to a zero byte, without trailing blanks.
template <std::size_t N>
std::string_view FieldText(const char (&field)[N]) {
    // If the field has no zero byte, strnlen stops at N, so a field filled to its end is read
    // whole.
    return Clip(std::string_view(field, strnlen(field, N)));
}

// Appends texts after a header and records each text's first and last position.
class TextPlacer {
  public:
    // Texts are appended from the end of the header onward, in the order Place is called.
    TextPlacer(std::uint8_t* packet, std::int32_t headerLength)
        : packet_(packet), next_(headerLength) {}

    // Places `text` and writes its positions at `positionsAt` (0/0 for an empty text).
    void Place(std::string_view text, std::size_t positionsAt) {
        // Positions 0/0 mark an absent text; TextSpan::Present rejects them because first must be
        // at least 1.
        if (text.empty()) {
            Put16(packet_ + positionsAt, 0);
            Put16(packet_ + positionsAt + 2, 0);
            return;
        }
        std::memcpy(packet_ + next_, text.data(), text.size());
        // Positions are 1-based and inclusive. With next_ at 96 and a 5-byte text, indexes 96..100
        // hold it, written as first 97 and last 101.
        Put16(packet_ + positionsAt, next_ + 1);
        next_ += static_cast<std::int32_t>(text.size());
        Put16(packet_ + positionsAt + 2, next_);
    }
    // Header length plus every text placed so far, which is the packet's total length.
    [[nodiscard]] std::int32_t Length() const { return next_; }

  private:
    std::uint8_t* packet_;
    std::int32_t next_;
};

// A cipher over `size` bytes at `data`, keyed with this machine's packet key, blocks unchained.
DesPacketCipher PacketCipherOver(std::uint8_t* data, std::int32_t size) {
    DesPacketCipher cipher;
    cipher.BINDATA = data;
    cipher.SIZE = size;
    cipher.FLAGS = 0;
    // The cipher works in place on the given bytes. Its key is this machine's packet key from the
    // core state, so sender and receiver must share that key.
    cipher.SetKey(Core().PacketKey);
    return cipher;
}

void EncipherInPlace(std::uint8_t* data, std::int32_t size) {
    PacketCipherOver(data, size).Encode();
}

std::int32_t DecipherInPlace(std::uint8_t* data, std::int32_t size) {
    return PacketCipherOver(data, size).Decode();
}

// Falls back in order: the packet's own field, then this instance's name, then "Unknown". The
// result is cut to kMaxNameLen.
std::string FromNetNameOf(const NetPacketType& packet) {
    std::string name(FieldText(packet.FROMNETNAME));
    if (name.empty()) name = std::string(Clip(NetPacketWriterSeams().netName()));
    if (name.empty()) name = "Unknown";
    return name.substr(0, kMaxNameLen);
}

// A text's positions as the readers see them.
struct TextSpan {
    std::int32_t first;
    std::int32_t last;
    // Present needs first >= 1 and first <= last. Size is inclusive: first 97 and last 101 give 5.
    [[nodiscard]] bool Present() const { return first > 0 && first <= last; }
    [[nodiscard]] std::int32_t Size() const { return Present() ? last - first + 1 : 0; }
};

TextSpan GetSpan(std::span<const std::uint8_t> p, std::size_t at) {
    return TextSpan{Get16(p, at), Get16(p, at + 2)};
}

// Does not check `last` against the packet's size; callers do that first. The view points into p
// and lives only as long as p's bytes.
std::string_view TextOf(std::span<const std::uint8_t> p, TextSpan span) {
    if (!span.Present()) return {};
    return std::string_view(reinterpret_cast<const char*>(p.data()) + span.first - 1,
                            static_cast<std::size_t>(span.Size()));
}

// An absent text (0/0) fails this check, so a name checked with it must be present and must end
// inside the packet.
bool NameWithin(TextSpan span, std::int32_t length) {
    return span.first > 0 && span.first <= span.last && span.last <= length;
}

std::string Size(std::size_t n) {
    return std::to_string(n);
}

// The first checks of every reader: the packet is longer than its header and as long as its
// header says (`mismatch` leads the log line of the second check). 0, or the reader's error code.
std::int32_t CheckReceivedLength(std::span<const std::uint8_t> p, std::int32_t headerLength,
                                 std::string_view procedure, std::string_view mismatch) {
    // A packet must carry at least one byte after its header. One exactly as long as the header
    // gets -7.
    if (p.size() <= static_cast<std::size_t>(headerLength)) {
        DLLLog(kLogError, procedure,
               "The Data is too short. Recieved = " + Size(p.size()) +
                   " Min = " + std::to_string(headerLength));
        return -7;
    }
    // Compares the length the sender wrote in the header with the bytes actually received.
    const std::int32_t sent = GetPacketInfo(p).PACKETLENGTH;
    if (sent != static_cast<std::int32_t>(p.size())) {
        DLLLog(kLogError, procedure,
               std::string(mismatch) + " Sent = " + std::to_string(sent) +
                   " Received = " + Size(p.size()));
        return -11;
    }
    return 0;
}

// A packet of `kind` ("ICanDo", "ACK") must not be longer than `maxSize`. 0, or the error code.
std::int32_t CheckMaxLength(std::span<const std::uint8_t> p, std::string_view kind,
                            std::int32_t maxSize, std::string_view procedure) {
    if (static_cast<std::int32_t>(p.size()) <= maxSize) return 0;
    DLLLog(kLogError, procedure,
           "Error. " + std::string(kind) + " packet longer than " + std::to_string(maxSize) +
               ". Bytes received = " + Size(p.size()));
    return -11;
}

// Logs that a packet of `kind` ("data", "ICanDo", "ACK") is corrupt (positions or fields that no
// sound packet has) and gives the readers' error code for it.
std::int32_t CorruptPacket(std::span<const std::uint8_t> p, std::string_view kind,
                           std::string_view procedure) {
    DLLLog(kLogError, procedure,
           "Error. Received a corrupt " + std::string(kind) +
               " packet. Another application may have sent this data or if the packet was "
               "decrypted the key may have been wrong. Bytes received = " +
               Size(p.size()));
    return -51;
}

}  // namespace

// Reads the header's first four words without checking the length. Callers ensure the packet is
// long enough.
PacketInfo GetPacketInfo(std::span<const std::uint8_t> p) {
    return PacketInfo{Get32(p, 0), Get32(p, 4), Get32(p, 8), Get32(p, 12)};
}

// Returned by reference, so its functions can be replaced. Until then, the packet id and the
// lowest unacknowledged id are 0, and the name is the core's NetName.
PacketWriterSeams& NetPacketWriterSeams() {
    static PacketWriterSeams seams{
        [] { return 0; },
        [](const NetId&) { return 0; },
        [] { return Core().NetName; },
    };
    return seams;
}

std::int32_t MakeRawNetAutoDataPacket(std::span<std::uint8_t, kMaxDataPacketSize> out,
                                      NetPacketType& packet, std::int32_t encrypt,
                                      const NetId& receiver) {
    constexpr std::string_view kProcedure = "MakeRawNetAutoDataPacket";
    // A length of -1 asks for measurement: the whole BINDATA array, minus trailing blanks.
    if (packet.BINDATALEN == -1) {
        packet.BINDATALEN = static_cast<std::int32_t>(
            Clip(std::string_view(packet.BINDATA, sizeof packet.BINDATA)).size());
    }
    // This check happens before `out` is touched, so a refused packet leaves the buffer as it was.
    if (packet.BINDATALEN > kMaxBinData) {
        DLLLog(kLogError, kProcedure,
               "Error. BinDataLen = " + std::to_string(packet.BINDATALEN) +
                   " is larger than Net:MaxBinData = " + std::to_string(kMaxBinData) +
                   ". The packet was not made.");
        return -22;
    }
    std::uint8_t* p = out.data();
    // Zeroing the whole buffer leaves unused fields and every byte after the last text at zero.
    // Bytes 96..107 are then set to blanks.
    std::memset(p, 0, out.size());
    std::memset(p + 96, kBlank, 12);
    PutNetId(p + 24, Core().OurNetID);
    Put32(p + 52, packet.COMMAND);
    Put32(p + 60, packet.TOTHREAD);
    Put32(p + 64, packet.FROMTHREAD);
    Put32(p + 68, packet.PACKETNUMBER);
    Put32(p + 72, packet.SETNUMBER);
    // Each packet made takes the next id from the seam, one call per packet.
    Put32(p + 76, NetPacketWriterSeams().nextPacketId());
    Put32(p + 80, runtime::TODAY());
    Put32(p + 84, runtime::CLOCK());
    Put32(p + 88, packet.OPTIONS);
    // Each data packet carries the lowest id still unacknowledged for this receiver.
    Put32(p + 92, NetPacketWriterSeams().lowestUnackPacketId(receiver));

    TextPlacer texts(p, kDataHeaderLen);
    const std::string_view toNetName = FieldText(packet.TONETNAME);
    const std::string_view serviceName = FieldText(packet.SERVICENAME);
    if (toNetName.empty()) DLLLog(kLogError, kProcedure, "Warning. ToNetName is blank.");
    if (serviceName.empty()) DLLLog(kLogError, kProcedure, "Warning. ServiceName is blank.");
    // The order of the Place calls fixes the layout after the header: receiver name, service name,
    // data, sender name. binDataAt, taken before the data is placed, is the data's 0-based offset.
    texts.Place(toNetName, 40);
    texts.Place(serviceName, 44);
    const std::int32_t binDataAt = texts.Length();
    // Read by value: the packet may sit unaligned in a packed record.
    const std::int32_t binDataLength = packet.BINDATALEN > 0 ? packet.BINDATALEN : 0;
    if (binDataLength == 0) {
        DLLLog(kLogInfo, kProcedure,
               "BinData = 0, will not send any BinData data - the rest of the packet will be "
               "sent though.");
    }
    texts.Place(std::string_view(packet.BINDATA, static_cast<std::size_t>(binDataLength)), 48);
    texts.Place(FromNetNameOf(packet), 56);

    std::int32_t packetOptions = 0;
    if (encrypt == 1) {
        // Only data of 8 bytes or more is enciphered. Shorter data, say 5 bytes, goes out plain
        // with the option bit clear, so receivers do not try to decipher it.
        if (binDataLength < 8) {
            DLLLog(kLogInfo, kProcedure,
                   "Attention. Data size is less than 8 bytes long. Can not encrypt.");
        } else {
            DLLLog(kLogInfo, kProcedure, "About to DES Encode (Data)");
            packetOptions |= kOptionDataEnciphered;
            // Enciphering happens in the output buffer after placement, so packet.BINDATA stays
            // plain.
            EncipherInPlace(p + binDataAt, binDataLength);
            DLLLog(kLogInfo, kProcedure, "DES Encode Done");
        }
    }
    // The header is written last because the total length and the options are known only now.
    PutPacketInfo(p, kTypeData, texts.Length(), packetOptions);
    return texts.Length();
}

std::int32_t MakeRawNetAutoICanDoPacket(std::span<std::uint8_t, kMaxICanDoDatagramSize> out,
                                        std::int32_t packetType,
                                        std::span<const LocalServiceEntry> services) {
    constexpr std::string_view kProcedure = "MakeRawNetAutoICanDoPacket";
    std::string list;
    for (const LocalServiceEntry& service : services) {
        // Private services and those with a nonzero ID are left out. Every name gets a trailing
        // comma, so two services give "A,B,".
        if ((service.OPTIONS & kServicePrivate) != 0 || service.ID != 0) continue;
        const std::string_view name = Clip(service.SERVICENAME);
        // The limit counts the trailing comma. If the limit were 10, a list "ABC," plus "DEFGHI"
        // needs 4 + 6 + 1 = 11 and stops. The break also drops every later service, even one short
        // enough to fit.
        if (list.size() + name.size() + 1 > static_cast<std::size_t>(kMaxServiceListLen)) {
            DLLLog(kLogError, kProcedure,
                   "ERROR - The string of services exceeds the maximum length of " +
                       std::to_string(kMaxServiceListLen) + ". Some services will not be sent.");
            break;
        }
        list += name;
        list += ',';
    }
    std::uint8_t* p = out.data();
    std::memset(p, 0, out.size());
    std::memset(p + 56, kBlank, 12);
    PutNetId(p + 24, Core().OurNetID);

    const std::string netName(Clip(NetPacketWriterSeams().netName()).substr(0, kMaxNameLen));
    const std::string description(Clip(Core().MachineDescription).substr(0, kMaxNameLen));
    if (list.empty()) DLLLog(kLogInfo, kProcedure, "Attention! There are no public services!!");
    if (netName.empty()) DLLLog(kLogError, kProcedure, "Error! FromNetName is blank!!");
    if (description.empty()) DLLLog(kLogInfo, kProcedure, "Warning! Description is blank!!");
    TextPlacer texts(p, kICanDoHeaderLen);
    // Positions go to fixed offsets whatever the call order. In the body, the service list comes
    // first, then the name, then the description.
    texts.Place(list, 44);
    texts.Place(netName, 40);
    texts.Place(description, 48);
    PutPacketInfo(p, packetType, texts.Length(), 0);
    return texts.Length();
}

std::int32_t MakeRawNetAutoAckPacket(std::span<std::uint8_t, kMaxAckPacketSize> out,
                                     std::span<const AckEntry> entries,
                                     std::int32_t lowestUnackPacketId) {
    // Accepts 1 to kMaxAcksInPacket entries. Otherwise it returns -22 and writes nothing.
    if (entries.empty() || entries.size() > static_cast<std::size_t>(kMaxAcksInPacket)) {
        DLLLog(kLogError, "MakeRawNetAutoAckPacket",
               "Error. An acknowledgement needs 1 to " + std::to_string(kMaxAcksInPacket) +
                   " entries. Entries = " + Size(entries.size()));
        return -22;
    }
    std::uint8_t* p = out.data();
    const auto length = static_cast<std::int32_t>(kAckHeaderLen + kAckDataLen * entries.size());
    PutPacketInfo(p, kTypeAck, length, 0);
    PutNetId(p + 24, Core().OurNetID);
    // The entries occupy positions kAckHeaderLen+1 through length, exactly the span
    // ReadNetAutoAckPacket demands.
    Put16(p + 40, kAckHeaderLen + 1);
    Put16(p + 42, length);
    Put32(p + 44, lowestUnackPacketId);
    std::memset(p + 48, kBlank, 12);
    std::uint8_t* at = p + kAckHeaderLen;
    for (const AckEntry& entry : entries) {
        // The ack type is stored in a single byte.
        at[0] = entry.ACKTYPE;
        Put32(at + 1, entry.STARTPACKETID);
        Put32(at + 5, entry.ENDPACKETID);
        at += kAckDataLen;
    }
    return length;
}

std::int32_t ReadPacketInfo(std::span<std::uint8_t> packet, const PacketSource& source,
                            PacketInfo* info) {
    constexpr std::string_view kProcedure = "ReadPacketInfo";
    // The order of checks here is: size, version, declared length range, whole-packet deciphering,
    // then type.
    if (packet.size() <= static_cast<std::size_t>(kPacketInfoLen)) {
        DLLLog(kLogError, kProcedure,
               "New Msg. The Data is too short. Recieved = " + Size(packet.size()) +
                   " Min size should be = " + std::to_string(kPacketInfoLen));
        return -7;
    }
    *info = GetPacketInfo(packet);
    if (info->COMPATABLEVERSION != kVersion) {
        DLLLog(kLogError, kProcedure,
               "Incompatable packet version received from IP = " + source.ip +
                   " PacketType = " + std::to_string(info->PACKETTYPE) +
                   " CompatableVersion received = " + std::to_string(info->COMPATABLEVERSION) +
                   " should be " + std::to_string(kVersion) +
                   " This is a packet sent to this machine from another version of Quorrel or "
                   "another process talking on the same port");
        return -25;
    }
    // This only bounds the declared length. Whether it matches the received size is checked by
    // each type's reader.
    if (info->PACKETLENGTH <= kPacketInfoLen || info->PACKETLENGTH > kMaxDataPacketSize) {
        DLLLog(kLogError, kProcedure,
               "Error. PacketLength = " + std::to_string(info->PACKETLENGTH) +
                   " is outside 25 to " + std::to_string(kMaxDataPacketSize) +
                   ". Bytes received = " + Size(packet.size()));
        return -11;
    }
    if ((info->PACKETOPTIONS & kOptionWholePacketEnciphered) != 0) {
        DLLLog(kLogInfo, kProcedure, "About to DES Decode (Packet)");
        const auto rest = static_cast<std::int32_t>(packet.size() - kPacketInfoLen);
        // Deciphering changes the caller's buffer in place. If it fails, the failure is only
        // logged, and the type check below runs on the bytes as they are.
        if (DecipherInPlace(packet.data() + kPacketInfoLen, rest) != 0) {
            DLLLog(kLogError, kProcedure, "ERROR. RawData too small to decrypt.");
        } else {
            DLLLog(kLogInfo, kProcedure, "DES Decrypted");
        }
    }
    switch (info->PACKETTYPE) {
        case kTypeICanDo:
        case kTypeICanDoBack:
        case kTypeICanDoNRN:
        case kTypeData:
        case kTypeAck:
            // Only these five types return 0; any other gives -9.
            return 0;
        default:
            DLLLog(kLogError, kProcedure,
                   "Unknown PacketType. PacketType = " + std::to_string(info->PACKETTYPE) +
                       " From IP = " + source.ip +
                       " on local socket = " + std::to_string(source.socket));
            return -9;
    }
}

std::optional<NetId> PacketSender(std::span<const std::uint8_t> packet) {
    // Returns null when the bytes are too few to hold the header and the sender's identity, which
    // sits right after the header.
    if (packet.size() < static_cast<std::size_t>(kPacketInfoLen + kNetIdLen)) return std::nullopt;
    return GetNetId(packet, kPacketInfoLen);
}

std::int32_t ReadNetAutoDataPacket(std::span<const std::uint8_t> p, DataPacketView* out) {
    constexpr std::string_view kProcedure = "ReadNetAutoDataPacket";
    if (const std::int32_t error = CheckReceivedLength(
            p, kDataHeaderLen, kProcedure, "Sent bytes and received bytes are different.")) {
        return error;
    }
    const PacketInfo info = GetPacketInfo(p);
    const auto length = static_cast<std::int32_t>(p.size());
    const TextSpan toNetName = GetSpan(p, 40);
    const TextSpan serviceName = GetSpan(p, 44);
    const TextSpan binData = GetSpan(p, 48);
    const TextSpan fromNetName = GetSpan(p, 56);
    const std::int32_t toThread = Get32(p, 60);
    const std::int32_t fromThread = Get32(p, 64);
    // The three names must be present and inside the packet. The data may be absent but may not
    // point past the end. Thread numbers above 64 are refused.
    if (!NameWithin(toNetName, length) || !NameWithin(serviceName, length) ||
        !NameWithin(fromNetName, length) || binData.first > length || binData.last > length ||
        toThread > 64 || fromThread > 64) {
        return CorruptPacket(p, "data", kProcedure);
    }
    // Text sizes are inclusive counts, taken from TextSpan::Size.
    if (toNetName.Size() > kMaxNameLen || serviceName.Size() > kMaxNameLen ||
        fromNetName.Size() > kMaxNameLen || binData.Size() > kMaxBinData) {
        DLLLog(kLogError, kProcedure,
               "Error. Received a data packet with a text longer than its field. Bytes received "
               "= " +
                   Size(p.size()));
        return -11;
    }
    *out = DataPacketView{};
    out->info = info;
    out->FROMNETID = GetNetId(p, 24);
    out->toNetName = TextOf(p, toNetName);
    out->serviceName = TextOf(p, serviceName);
    out->binData = TextOf(p, binData);
    out->fromNetName = TextOf(p, fromNetName);
    // A 1-based position, or 0 when there is no data: DecipherDataText uses 0 to skip deciphering.
    out->binDataFirst = binData.Present() ? binData.first : 0;
    out->COMMAND = Get32(p, 52);
    out->TOTHREAD = toThread;
    out->FROMTHREAD = fromThread;
    out->PACKETNUMBER = Get32(p, 68);
    out->SETNUMBER = Get32(p, 72);
    out->PACKETID = Get32(p, 76);
    out->SENTDATE = Get32(p, 80);
    out->SENTTIME = Get32(p, 84);
    out->OPTIONS = Get32(p, 88);
    out->LOWESTUNACKPACKETID = Get32(p, 92);
    return 0;
}

std::int32_t ReadNetAutoICanDoPacket(std::span<const std::uint8_t> p, ICanDoPacketView* out) {
    constexpr std::string_view kProcedure = "ReadNetAutoICanDoPacket";
    if (const std::int32_t error = CheckReceivedLength(p, kICanDoHeaderLen, kProcedure,
                                                       "Sent and received bytes are different.")) {
        return error;
    }
    if (const std::int32_t error = CheckMaxLength(p, "ICanDo", kMaxICanDoPacketSize, kProcedure)) {
        return error;
    }
    const PacketInfo info = GetPacketInfo(p);
    const auto length = static_cast<std::int32_t>(p.size());
    const TextSpan netName = GetSpan(p, 40);
    const TextSpan serviceList = GetSpan(p, 44);
    const TextSpan description = GetSpan(p, 48);
    // ICanDo texts may be absent. Only negative starts and ends past the packet are refused. A
    // span whose first exceeds its last reads as an empty text.
    for (const TextSpan& span : {netName, serviceList, description}) {
        if (span.first < 0 || span.first > length || span.last > length) {
            return CorruptPacket(p, "ICanDo", kProcedure);
        }
    }
    // The service list has its own, longer limit than the name and the description.
    if (netName.Size() > kMaxNameLen || description.Size() > kMaxNameLen ||
        serviceList.Size() > kMaxServiceListLen) {
        DLLLog(kLogError, kProcedure,
               "Error. Received an ICanDo packet with a text longer than its field. Bytes "
               "received = " +
                   Size(p.size()));
        return -11;
    }
    *out = ICanDoPacketView{};
    out->info = info;
    out->FROMNETID = GetNetId(p, 24);
    out->netName = TextOf(p, netName);
    out->serviceList = TextOf(p, serviceList);
    out->description = TextOf(p, description);
    return 0;
}

std::int32_t ReadNetAutoAckPacket(std::span<const std::uint8_t> p, AckPacketView* out) {
    constexpr std::string_view kProcedure = "ReadNetAutoAckPacket";
    if (const std::int32_t error = CheckReceivedLength(
            p, kAckHeaderLen, kProcedure, "Sent bytes and received bytes are different.")) {
        return error;
    }
    if (const std::int32_t error = CheckMaxLength(p, "ACK", kMaxAckPacketSize, kProcedure)) {
        return error;
    }
    const PacketInfo info = GetPacketInfo(p);
    const auto length = static_cast<std::int32_t>(p.size());
    const TextSpan entries = GetSpan(p, 40);
    // Unlike the ICanDo texts, the entries must be present and must end inside the packet.
    if (!(0 < entries.first && entries.first <= entries.last && entries.last <= length)) {
        return CorruptPacket(p, "ACK", kProcedure);
    }
    // The body after the header must hold whole entries. A body of two entries plus one byte
    // leaves a remainder of 1 and gets -11.
    if ((length - kAckHeaderLen) % kAckDataLen != 0) {
        DLLLog(kLogError, kProcedure,
               "Error: (p_size - NET:ACKHeaderLen) mod NET:AckDataLen <> 0 (p_size - "
               "NET:ACKHeaderLen) = " +
                   std::to_string(length - kAckHeaderLen));
        return -11;
    }
    // The entries' span must cover the whole body exactly: it starts right after the header and
    // ends at the last byte.
    if (entries.first != kAckHeaderLen + 1 || entries.last != length) {
        DLLLog(kLogError, kProcedure,
               "Error. Received a corrupt ACK packet. BinData1 = " + std::to_string(entries.first) +
                   " BinData2 = " + std::to_string(entries.last) +
                   " Bytes received = " + Size(p.size()));
        return -51;
    }
    *out = AckPacketView{};
    out->info = info;
    out->FROMNETID = GetNetId(p, 24);
    out->LOWESTUNACKPACKETID = Get32(p, 44);
    for (std::int32_t at = kAckHeaderLen; at < length; at += kAckDataLen) {
        const AckEntry entry{p[static_cast<std::size_t>(at)], Get32(p, at + 1), Get32(p, at + 5)};
        // An entry with an unknown type is logged and skipped while the rest are kept, so
        // `entries` may end up empty even though 0 is returned.
        if (entry.ACKTYPE < kAckReceivedBase || entry.ACKTYPE > kAckRequestRange) {
            DLLLog(kLogError, kProcedure,
                   " ACKType = UNKNOWN " + std::to_string(entry.ACKTYPE) +
                       " StartPacketID = " + std::to_string(entry.STARTPACKETID) +
                       " EndPacketID = " + std::to_string(entry.ENDPACKETID));
            continue;
        }
        out->entries.push_back(entry);
    }
    return 0;
}

std::int32_t DecipherDataText(std::span<std::uint8_t> packet, const DataPacketView& view) {
    // Returns 1, changing nothing, when the data was not enciphered or is absent. Otherwise it
    // deciphers the data bytes in `packet`, which must be the bytes `view` was read from, and
    // returns the cipher's result.
    if ((view.info.PACKETOPTIONS & kOptionDataEnciphered) == 0 || view.binDataFirst <= 0) return 1;
    return DecipherInPlace(packet.data() + view.binDataFirst - 1,
                           static_cast<std::int32_t>(view.binData.size()));
}

}  // namespace net
