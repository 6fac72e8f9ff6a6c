// Facts about the operating system that Windows keeps in its registry and system calls: product
// name, version, build, system root, registered owner and organisation, the remote-session flag,
// the up time and the packed version number.
//
// Answered from this system's own sources (/etc/os-release, uname, the password database,
// /proc/uptime, the SSH environment); nothing is stored. Not the registry store.
// Thread-safe; tests replace the facts with ScopedSystemFacts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace oslayer {

struct SystemFacts {
    std::string productName;  // e.g. "Debian GNU/Linux 12 (bookworm)"
    std::string version;      // kernel release, e.g. "6.1.0-18-amd64"
    std::string buildNumber;  // kernel build text
    std::string systemRoot;   // "/"
    std::string registeredOwner;
    std::string registeredOrganization;
    bool remoteSession = false;   // started over a remote login
    std::uint32_t tickCount = 0;  // milliseconds since the system started (wraps like GetTickCount)
    std::uint32_t version32 = 0;  // GetVersion: major in the low byte, minor in the second byte
};

[[nodiscard]] SystemFacts CurrentSystemFacts();

// Replaces the facts while it lives (tests only).
class ScopedSystemFacts {
  public:
    explicit ScopedSystemFacts(SystemFacts facts);
    ~ScopedSystemFacts();
    ScopedSystemFacts(const ScopedSystemFacts&) = delete;
    ScopedSystemFacts& operator=(const ScopedSystemFacts&) = delete;

  private:
    std::unique_ptr<SystemFacts> previous_;
};

}  // namespace oslayer
