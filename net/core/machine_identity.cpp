// The machine identity (GUID, Description, RUNID) and the media-sense values in the registry.
#include <cstring>
#include <thread>

#include "net/core/core_state.h"
#include "net/core/net_log.h"
#include "net/core/net_random.h"
#include "net/core/net_startup.h"
#include "net/core/registry_access.h"
#include "oslayer/registry.h"
#include "oslayer/system_facts.h"
#include "runtime/clock.h"
#include "runtime/command_line.h"

namespace net {
namespace {

using oslayer::HKEY;

// Appended to each of the three media-sense log lines below.
constexpr std::string_view kMediaSenseHelp =
    " See the Quorrel help page on disabling Media Sense for how to switch it off by hand.";

// Four bytes, least significant first, which is the form GUID and RUNID are written in as binary
// registry values. For example, 258 gives the bytes 2, 1, 0, 0.
std::string LittleEndian(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    return bytes;
}

// The inverse of LittleEndian. Bytes past the end of `bytes` count as 0, so a short stored value
// is read without overrun. For example, the two bytes 2, 1 read at offset 0 give 258.
std::int32_t ReadLittleEndian(std::string_view bytes, std::size_t offset) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4 && offset + i < bytes.size(); ++i) {
        bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i]))
                << (8 * i);
    }
    return static_cast<std::int32_t>(bits);
}

// Seconds since midnight plus 100000 times the day count from 1 January 2000 (that day is 1).
std::int32_t NewGuid1() {
    // TODAY minus the day number of 1 January 2000, plus 1. So on 3 January 2000 days is 3, and
    // with 3600 seconds the result is 3600 + 300000 = 303600.
    const std::int64_t days =
        runtime::TODAY() - runtime::DayNumberOf(runtime::CivilDate{1, 1, 2000}) + 1;
    const std::int64_t seconds = std::max(runtime::CLOCK() - 1, 0) / 100;
    // The sum is narrowed through uint32 before int32, so a large day count wraps instead of being
    // converted directly from a 64-bit value.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(seconds + days * 100000));
}

void CreateGuid(HKEY root, std::int32_t* guid1, std::int32_t* guid2) {
    StoreInfoLine(
        " DLLStartUp() : Having to create a new GUID for this machine. This GUID will be stored "
        "in the registry.");
    *guid1 = NewGuid1();
    std::this_thread::yield();
    *guid2 = NetRandomLong();
    // Eight bytes, GUID1 first and then GUID2. This is the layout that LoadMachineIdentity reads
    // back at offsets 0 and 4.
    const std::string written = LittleEndian(*guid1) + LittleEndian(*guid2);
    Reg_WriteEntry(root, oslayer::REG_BINARY, kIdentityKey, "GUID", written);
    bool found = false;
    // The write is proved by reading it back and comparing the bytes. A mismatch is only logged;
    // the new GUID is still used for this run.
    const std::string back = Reg_ReadEntry(root, oslayer::REG_BINARY, &found, kIdentityKey, "GUID");
    if (!found || back != written) {
        StoreInfoLine(" DLLStartUp() : Error. Could not store GUID in the registry.");
    } else {
        StoreInfoLine(" DLLStartUp() : GUID stored in Registry.");
    }
}

std::string DescriptionFromOwner() {
    const oslayer::SystemFacts facts = oslayer::CurrentSystemFacts();
    const std::string owner(Clip(facts.registeredOwner));
    const std::string organisation(Clip(facts.registeredOrganization));
    // The owner and organisation are combined when both are present. For example, owner "Ann" with
    // a blank organisation gives "Ann", and both blank gives "<no description>".
    if (!owner.empty() && !organisation.empty()) return owner + " at " + organisation;
    if (!owner.empty()) return owner;
    if (!organisation.empty()) return organisation;
    return "<no description>";
}

std::string LoadDescription(HKEY root) {
    bool found = false;
    // A stored description is cut to 79 characters. Only when none is stored is one built from the
    // owner and written back, so a description edited in the registry is kept.
    std::string description =
        Reg_ReadEntry(root, oslayer::REG_SZ, &found, kIdentityKey, "Description").substr(0, 79);
    if (!found) {
        description = DescriptionFromOwner().substr(0, 79);
        Reg_WriteEntry(root, oslayer::REG_SZ, kIdentityKey, "Description", description);
    }
    return description;
}

// Counts the run up and answers the new number. When it cannot be stored the run still uses it:
// it is one more than the last stored run, so peers still see this run as the newer one.
std::int32_t NextRunId(HKEY root) {
    bool found = false;
    const std::string stored =
        Reg_ReadEntry(root, oslayer::REG_BINARY, &found, kIdentityKey, "RUNID");
    // A missing RUNID counts from 0, so the first run is 1; a stored 41 gives 42. The addition is
    // done unsigned, so the count wraps at the top of the range.
    const std::int32_t runId = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(found ? ReadLittleEndian(stored, 0) : 0) + 1u);
    Reg_WriteEntry(root, oslayer::REG_BINARY, kIdentityKey, "RUNID", LittleEndian(runId));
    const std::string back =
        Reg_ReadEntry(root, oslayer::REG_BINARY, &found, kIdentityKey, "RUNID");
    // The same read-back check as for the GUID. A failure flags StartUpFailed, but the new number
    // is still answered.
    if (!found || back != LittleEndian(runId)) {
        const char* rootName =
            root == oslayer::HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
        StoreInfoLine(std::string(" DLLStartUp() : Error. Could not write to the registry (") +
                      rootName +
                      "\\Software\\Ferrowin\\Quorrel\\GUID). Some Quorrel objects may not work "
                      "correctly.");
        Core().StartUpFailed = 1;
    }
    return runId;
}

std::int32_t ReadDword(std::string_view name, bool* found) {
    const std::string text = Reg_ReadEntry(oslayer::HKEY_LOCAL_MACHINE, oslayer::REG_DWORD, found,
                                           kTcpipParametersKey, name);
    // The DWORD arrives as text and is parsed with stoll. A missing value answers 0, and *found
    // tells the caller which case applies.
    return *found ? static_cast<std::int32_t>(std::stoll(text)) : 0;
}

void WriteDword(std::string_view name, std::int32_t value) {
    Reg_WriteEntry(oslayer::HKEY_LOCAL_MACHINE, oslayer::REG_DWORD, kTcpipParametersKey, name,
                   std::to_string(value));
}

// HKEY_LOCAL_MACHINE once UseLocalMachineKey is 1 (set by /nethklm), otherwise the current user's
// hive.
HKEY IdentityRoot() {
    return Core().UseLocalMachineKey == 1 ? oslayer::HKEY_LOCAL_MACHINE
                                          : oslayer::HKEY_CURRENT_USER;
}

}  // namespace

// One cross-process lock on the store from the first read to the last read-back, so that two
// programs starting together never count the same run number or make two GUIDs.
void LoadMachineIdentity() {
    CoreState& core = Core();
    // Must run before IdentityRoot on the next line, or the /nethklm switch would not choose the
    // root.
    if (!runtime::COMMAND("/nethklm").empty()) core.UseLocalMachineKey = 1;
    const HKEY root = IdentityRoot();
    // Held until the function returns, which covers the GUID, description and RUNID reads and
    // writes alike.
    oslayer::RegistryStoreLock storeLock(root);

    bool found = false;
    const std::string guid = Reg_ReadEntry(root, oslayer::REG_BINARY, &found, kIdentityKey, "GUID");
    std::int32_t guid1 = 0;
    std::int32_t guid2 = 0;
    // A stored GUID shorter than 8 bytes is treated like a missing one, and a new GUID replaces
    // it.
    if (found && guid.size() >= 8) {
        guid1 = ReadLittleEndian(guid, 0);
        guid2 = ReadLittleEndian(guid, 4);
    } else {
        CreateGuid(root, &guid1, &guid2);
    }
    core.OurNetID.GUID1 = guid1;
    core.OurNetID.GUID2 = guid2;
    core.MachineDescription = LoadDescription(root);
    core.OurNetID.RUNID = NextRunId(root);
    // The ports are copied from the core state, so they must already be set when this runs.
    core.OurNetID.SPORT = core.StreamPort;
    core.OurNetID.DGPORT = core.DatagramPort;
}

void TakeFreshMachineIdentity() {
    const HKEY root = IdentityRoot();
    oslayer::RegistryStoreLock storeLock(root);
    // Writes a new GUID straight into the core's identity and the registry. RUNID and the
    // description stay as they are.
    CreateGuid(root, &Core().OurNetID.GUID1, &Core().OurNetID.GUID2);
}

void CheckMediaSense() {
    bool found = false;
    // Creates QuorrelDontChangeMediaSense as 0 when it is missing, so there is always a value that
    // can be set to 1.
    ReadDword("QuorrelDontChangeMediaSense", &found);
    if (!found) WriteDword("QuorrelDontChangeMediaSense", 0);
    // Any non-zero DisableDHCPMediaSense means media sense is already off, and then nothing is
    // changed.
    if (ReadDword("DisableDHCPMediaSense", &found) != 0) return;
    // A value of 1 forbids the change, so only the warning is logged.
    if (ReadDword("QuorrelDontChangeMediaSense", &found) == 1) {
        StoreInfoLine(
            " DLLStartUp() : Warning. Windows is using Media Sense. This could cause your Network "
            "to appear disabled. This will cause Quorrel to behave unpredictably. The "
            "QuorrelDontChangeMediaSense registry string prevents Quorrel from disabling Media "
            "Sense." +
            std::string(kMediaSenseHelp));
        return;
    }
    // Turns media sense off, then reads the value back to find out whether the write was allowed.
    WriteDword("DisableDHCPMediaSense", 1);
    WriteDword("QuorrelDontChangeMediaSense", 0);
    if (ReadDword("DisableDHCPMediaSense", &found) == 1) {
        StoreInfoLine(
            " DLLStartUp() : Quorrel has successfully disabled Media Sense option in registry." +
            std::string(kMediaSenseHelp));
    } else {
        StoreInfoLine(
            " DLLStartUp() : Error. Windows is using Media Sense. Quorrel was unable to disable "
            "Media Sense (probably no registry permissions)." +
            std::string(kMediaSenseHelp));
    }
}

}  // namespace net
