// Dial-up connections, in the shape of the remote-access library that the networking core binds
// at run time: "RASAPI32.DLL" and its 14 procedures, found by name.
//
// The four procedures the core calls (RasEnumConnectionsA, RasGetConnectStatusA,
// RasGetProjectionInfoA, RasHangUpA) fill the library's own structures from the current
// DialUpProvider. Linux has no such service, so the production provider lists no connection and
// knows no handle. It is not built over the system's network-connection manager: nothing here
// dials or registers a watcher, that manager's states match these only in part, and its errors
// have no remote-access numbers. The ten procedures nothing calls answer ERROR_NOT_SUPPORTED.
// ScopedDialUpProvider installs a scripted provider for tests; ScopedDialUpFault makes the load
// or one procedure look-up fail.
// Thread-safe; a provider is called with this layer's lock held, one call at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oslayer {

using HRASCONN = std::int32_t;  // a connection handle; never 0 for a real connection

// Error numbers the procedures answer besides the provider's own.
inline constexpr std::uint32_t kDialUpInvalidHandle = 6;      // ERROR_INVALID_HANDLE
inline constexpr std::uint32_t kDialUpNotSupported = 50;      // ERROR_NOT_SUPPORTED
inline constexpr std::uint32_t kDialUpBufferTooSmall = 603;   // ERROR_BUFFER_TOO_SMALL
inline constexpr std::uint32_t kDialUpInvalidSize = 632;      // ERROR_INVALID_SIZE
inline constexpr std::uint32_t kDialUpNotConfigured = 731;    // ERROR_PROTOCOL_NOT_CONFIGURED
inline constexpr std::uint32_t kRasProjectionPppIp = 0x8021;  // RASP_PppIp
inline constexpr std::int32_t kRasConnected = 0x2000;         // RASCS_Connected

// The library's structures, as its callers lay them out: the caller sets dwSize, the
// procedure refuses any other size (kDialUpInvalidSize).
struct RASCONNA {
    std::uint32_t dwSize = 0;
    HRASCONN hrasconn = 0;
    char szEntryName[257] = {};
    char szDeviceType[17] = {};
    char szDeviceName[129] = {};
};
static_assert(sizeof(RASCONNA) == 412);

struct RASCONNSTATUSA {
    std::uint32_t dwSize = 0;
    std::int32_t rasconnstate = 0;
    std::uint32_t dwError = 0;
    char szDeviceType[17] = {};
    char szDeviceName[129] = {};
};
static_assert(sizeof(RASCONNSTATUSA) == 160);

struct RASPPPIPA {
    std::uint32_t dwSize = 0;
    std::uint32_t dwError = 0;
    char szIpAddress[16] = {};
    char szServerIpAddress[16] = {};
};
static_assert(sizeof(RASPPPIPA) == 40);

// Procedures: 0 on success, else an error number of the library.
// Fills one entry per connection and their size into *bytes; when they do not all fit in *bytes
// it fills none and answers kDialUpBufferTooSmall with the size needed in *bytes.
using RasEnumConnectionsProc = std::uint32_t (*)(RASCONNA* connections, std::uint32_t* bytes,
                                                 std::uint32_t* count);
using RasGetConnectStatusProc = std::uint32_t (*)(HRASCONN connection, RASCONNSTATUSA* status);
// Only kRasProjectionPppIp into a RASPPPIPA; other projections answer kDialUpNotConfigured.
using RasGetProjectionInfoProc = std::uint32_t (*)(HRASCONN connection, std::uint32_t projection,
                                                   void* buffer, std::uint32_t* bytes);
using RasHangUpProc = std::uint32_t (*)(HRASCONN connection);
// The shape of the ten procedures nothing calls: they take nothing and answer kDialUpNotSupported.
using RasNotSupportedProc = std::uint32_t (*)();

// What the library knows, in plain types. Texts longer than the structures' fields are cut.
struct DialUpConnection {
    HRASCONN handle = 0;
    std::string entryName;
    std::string deviceType;
    std::string deviceName;
};

struct DialUpStatus {
    std::int32_t state = 0;
    std::uint32_t error = 0;
    std::string deviceType;
    std::string deviceName;
};

struct PppIpProjection {
    std::uint32_t error = 0;  // the projection's own outcome
    std::string ipAddress;
    std::string serverIpAddress;
};

// The service behind the procedures. Each call answers 0 or a library error number.
class DialUpProvider {
  public:
    virtual ~DialUpProvider() = default;
    virtual std::uint32_t Connections(std::vector<DialUpConnection>& out) = 0;
    virtual std::uint32_t Status(HRASCONN connection, DialUpStatus& out) = 0;
    virtual std::uint32_t Projection(HRASCONN connection, PppIpProjection& out) = 0;
    virtual std::uint32_t HangUp(HRASCONN connection) = 0;
};

// Loads the library when `libraryName` names it (any case); false (LastDialUpLoadError then says
// why) when it cannot be. Each successful load is matched by one FreeDialUpLibrary.
[[nodiscard]] bool LoadDialUpLibrary(std::string_view libraryName);
[[nodiscard]] int LastDialUpLoadError();
// Gives up one load; the last one unloads the library.
void FreeDialUpLibrary();
// The procedure's address, or nullptr when the library is not loaded or has no such procedure.
[[nodiscard]] void* GetDialUpProcAddress(std::string_view procedureName);

// Test seam: while it lives the procedures answer from `provider` (owned by the caller, who keeps
// it alive until this ends).
class ScopedDialUpProvider {
  public:
    explicit ScopedDialUpProvider(DialUpProvider& provider);
    ~ScopedDialUpProvider();
    ScopedDialUpProvider(const ScopedDialUpProvider&) = delete;
    ScopedDialUpProvider& operator=(const ScopedDialUpProvider&) = delete;

  private:
    DialUpProvider* previous_;
};

// Test seam: while it lives the library fails to load, or loads without one procedure.
class ScopedDialUpFault {
  public:
    struct MissingLibrary {};
    struct MissingProcedure {
        std::string_view name;
    };
    explicit ScopedDialUpFault(MissingLibrary);
    explicit ScopedDialUpFault(MissingProcedure procedure);
    ~ScopedDialUpFault();
    ScopedDialUpFault(const ScopedDialUpFault&) = delete;
    ScopedDialUpFault& operator=(const ScopedDialUpFault&) = delete;
};

}  // namespace oslayer
