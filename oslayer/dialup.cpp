// The remote-access procedures over the current provider; the production provider lists nothing.
#include "oslayer/dialup.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <optional>
#include <utility>

namespace oslayer {
namespace {

// Recorded as the load error when a fault hides the library or when another library name is asked
// for.
constexpr int kModuleNotFound = 126;  // ERROR_MOD_NOT_FOUND

// Linux offers no remote-access service: no connection, no handle.
class NoDialUpProvider final : public DialUpProvider {
  public:
    // Clears `out` so the caller never sees stale entries, and answers success with an empty list.
    std::uint32_t Connections(std::vector<DialUpConnection>& out) override {
        out.clear();
        return 0;
    }
    // This provider knows no handle, so status, projection and hang-up all refuse every handle.
    std::uint32_t Status(HRASCONN, DialUpStatus&) override { return kDialUpInvalidHandle; }
    std::uint32_t Projection(HRASCONN, PppIpProjection&) override { return kDialUpInvalidHandle; }
    std::uint32_t HangUp(HRASCONN) override { return kDialUpInvalidHandle; }
};

// All mutable state of the layer, guarded by `lock`. `provider` starts at `none` and only
// ScopedDialUpProvider swaps it. `loads` is successful loads minus frees and gates the look-ups.
// The two fault fields are set only by ScopedDialUpFault.
struct LibraryState {
    std::mutex lock;
    NoDialUpProvider none;
    DialUpProvider* provider = &none;
    int loads = 0;
    int lastLoadError = 0;
    bool libraryMissing = false;
    std::optional<std::string> missingProcedure;
};

LibraryState& Library() {
    static LibraryState state;
    return state;
}

// Copies `text` into a zero-terminated field, cut to fit.
template <std::size_t N>
void CopyField(char (&field)[N], const std::string& text) {
    // Leaves room for the terminator: for szDeviceType[17], a 20-character text copies 16
    // characters and puts '\0' at index 16, and an empty text gives just '\0'.
    const std::size_t length = std::min(text.size(), N - 1);
    std::copy_n(text.data(), length, field);
    field[length] = '\0';
}

std::uint32_t EnumConnections(RASCONNA* connections, std::uint32_t* bytes, std::uint32_t* count) {
    if (!connections || !bytes || !count) return kDialUpInvalidHandle;
    // The caller's first entry carries the structure size, and a mismatch is refused before the
    // provider is asked.
    if (connections[0].dwSize != sizeof(RASCONNA)) return kDialUpInvalidSize;
    LibraryState& library = Library();
    std::vector<DialUpConnection> listed;
    {
        std::lock_guard guard(library.lock);
        // The provider's answer is copied into `listed` under the lock, so the caller's buffer is
        // filled after the lock is released.
        if (const std::uint32_t error = library.provider->Connections(listed); error != 0) {
            return error;
        }
    }
    // Example: 3 connections need 3 * 412 = 1236 bytes. With *bytes at 824 nothing is written,
    // *bytes becomes 1236 and *count is left alone, so the caller can grow the buffer and retry.
    const std::uint32_t needed = static_cast<std::uint32_t>(listed.size() * sizeof(RASCONNA));
    if (needed > *bytes) {
        *bytes = needed;
        return kDialUpBufferTooSmall;
    }
    // Sets dwSize and every field of each entry, so only the first entry needs preparing by the
    // caller.
    for (std::size_t i = 0; i < listed.size(); ++i) {
        RASCONNA& entry = connections[i];
        entry.dwSize = sizeof(RASCONNA);
        entry.hrasconn = listed[i].handle;
        CopyField(entry.szEntryName, listed[i].entryName);
        CopyField(entry.szDeviceType, listed[i].deviceType);
        CopyField(entry.szDeviceName, listed[i].deviceName);
    }
    *bytes = needed;
    *count = static_cast<std::uint32_t>(listed.size());
    // On success *bytes holds the bytes used, not the capacity given: with no connections, *bytes
    // and *count both become 0.
    return 0;
}

std::uint32_t GetConnectStatus(HRASCONN connection, RASCONNSTATUSA* status) {
    if (!status) return kDialUpInvalidHandle;
    // A provider error is answered unchanged and leaves *status as it was.
    if (status->dwSize != sizeof(RASCONNSTATUSA)) return kDialUpInvalidSize;
    LibraryState& library = Library();
    DialUpStatus answer;
    {
        std::lock_guard guard(library.lock);
        if (const std::uint32_t error = library.provider->Status(connection, answer); error != 0) {
            return error;
        }
    }
    status->rasconnstate = answer.state;
    status->dwError = answer.error;
    CopyField(status->szDeviceType, answer.deviceType);
    CopyField(status->szDeviceName, answer.deviceName);
    return 0;
}

std::uint32_t GetProjectionInfo(HRASCONN connection, std::uint32_t projection, void* buffer,
                                std::uint32_t* bytes) {
    if (!buffer || !bytes) return kDialUpInvalidHandle;
    // Checks run in this order: pointers, projection kind, capacity, then dwSize, so dwSize is
    // only read once the buffer is known to hold a RASPPPIPA.
    if (projection != kRasProjectionPppIp) return kDialUpNotConfigured;
    // *bytes is read as the buffer's capacity and changed only on this failure; on success it
    // keeps the value the caller gave.
    if (*bytes < sizeof(RASPPPIPA)) {
        *bytes = sizeof(RASPPPIPA);
        return kDialUpBufferTooSmall;
    }
    auto* ip = static_cast<RASPPPIPA*>(buffer);
    if (ip->dwSize != sizeof(RASPPPIPA)) return kDialUpInvalidSize;
    LibraryState& library = Library();
    PppIpProjection answer;
    {
        std::lock_guard guard(library.lock);
        if (const std::uint32_t error = library.provider->Projection(connection, answer);
            error != 0) {
            return error;
        }
    }
    // The return value says whether the call worked, and dwError carries the projection's own
    // outcome, so a 0 return can come with a nonzero dwError.
    ip->dwError = answer.error;
    CopyField(ip->szIpAddress, answer.ipAddress);
    CopyField(ip->szServerIpAddress, answer.serverIpAddress);
    return 0;
}

std::uint32_t HangUp(HRASCONN connection) {
    LibraryState& library = Library();
    std::lock_guard guard(library.lock);
    // The lock stays held across the provider's hang-up, like every other provider call.
    return library.provider->HangUp(connection);
}

// One body serves all ten procedures nothing calls; it takes no arguments, which matches
// RasNotSupportedProc.
std::uint32_t NotSupported() {
    return kDialUpNotSupported;
}

// The caller casts the address back to the matching Ras*Proc type before calling it.
void* Address(auto procedure) {
    return reinterpret_cast<void*>(procedure);
}

// Look-up is an exact, case-sensitive match against these names; a name not listed gives nullptr.
const std::array<std::pair<std::string_view, void*>, 14>& Procedures() {
    static const std::array<std::pair<std::string_view, void*>, 14> procedures = {{
        {"RasCreatePhonebookEntryA", Address(&NotSupported)},
        {"RasDeleteEntryA", Address(&NotSupported)},
        {"RasDialA", Address(&NotSupported)},
        {"RasEditPhonebookEntryA", Address(&NotSupported)},
        {"RasEnumConnectionsA", Address(&EnumConnections)},
        {"RasEnumDevicesA", Address(&NotSupported)},
        {"RasEnumEntriesA", Address(&NotSupported)},
        {"RasGetConnectStatusA", Address(&GetConnectStatus)},
        {"RasGetEntryDialParamsA", Address(&NotSupported)},
        {"RasGetEntryPropertiesA", Address(&NotSupported)},
        {"RasGetProjectionInfoA", Address(&GetProjectionInfo)},
        {"RasHangUpA", Address(&HangUp)},
        {"RasRenameEntryA", Address(&NotSupported)},
        {"RasValidateEntryNameA", Address(&NotSupported)},
    }};
    return procedures;
}

bool NamesTheLibrary(std::string_view name) {
    constexpr std::string_view kLibrary = "rasapi32.dll";
    // Only `name` is lowered, and it is compared with the lower-case constant, so "RASAPI32.DLL"
    // and "RasApi32.dll" match. Names of a different length never match.
    return std::ranges::equal(name, kLibrary, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

}  // namespace

bool LoadDialUpLibrary(std::string_view libraryName) {
    LibraryState& library = Library();
    std::lock_guard guard(library.lock);
    // A fault or a wrong name leaves `loads` unchanged, and a success clears the previous error.
    if (library.libraryMissing || !NamesTheLibrary(libraryName)) {
        library.lastLoadError = kModuleNotFound;
        return false;
    }
    library.lastLoadError = 0;
    // Loads nest: after two loads, two frees are needed before look-ups fail again.
    ++library.loads;
    return true;
}

int LastDialUpLoadError() {
    LibraryState& library = Library();
    std::lock_guard guard(library.lock);
    return library.lastLoadError;
}

void FreeDialUpLibrary() {
    LibraryState& library = Library();
    std::lock_guard guard(library.lock);
    // A free without a load is ignored, so the count never goes below 0.
    if (library.loads > 0) --library.loads;
}

void* GetDialUpProcAddress(std::string_view procedureName) {
    LibraryState& library = Library();
    std::lock_guard guard(library.lock);
    // An empty optional never equals a name. With a fault naming "RasHangUpA", only that look-up
    // gives nullptr while the library stays loaded.
    if (library.loads == 0 || library.missingProcedure == procedureName) return nullptr;
    for (const auto& [name, address] : Procedures()) {
        if (name == procedureName) return address;
    }
    return nullptr;
}

ScopedDialUpProvider::ScopedDialUpProvider(DialUpProvider& provider) {
    LibraryState& library = Library();
    std::lock_guard guard(library.lock);
    // Keeps the replaced provider so that nested guards restore in the reverse order of their
    // creation.
    previous_ = std::exchange(library.provider, &provider);
}

ScopedDialUpProvider::~ScopedDialUpProvider() {
    LibraryState& library = Library();
    std::lock_guard guard(library.lock);
    library.provider = previous_;
}

ScopedDialUpFault::ScopedDialUpFault(MissingLibrary) {
    LibraryState& library = Library();
    std::lock_guard guard(library.lock);
    // `loads` is not touched, so a library loaded earlier keeps answering look-ups; only new loads
    // fail.
    library.libraryMissing = true;
}

ScopedDialUpFault::ScopedDialUpFault(MissingProcedure procedure) {
    LibraryState& library = Library();
    std::lock_guard guard(library.lock);
    // The name is copied because the view need not outlive this call.
    library.missingProcedure = std::string(procedure.name);
}

ScopedDialUpFault::~ScopedDialUpFault() {
    LibraryState& library = Library();
    std::lock_guard guard(library.lock);
    library.libraryMissing = false;
    // Both faults are cleared whichever one was set, so overlapping faults end together when the
    // first guard ends.
    library.missingProcedure.reset();
}

}  // namespace oslayer
