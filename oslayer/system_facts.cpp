// System facts from /etc/os-release, uname, the password database and /proc/uptime.
#include "oslayer/system_facts.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

namespace oslayer {
namespace {

// Guards only the override pointer; reading the real facts needs no lock.
std::mutex& FactsLock() {
    static std::mutex lock;
    return lock;
}

std::unique_ptr<SystemFacts>& Override() {
    static std::unique_ptr<SystemFacts> facts;
    return facts;
}

std::string ProductName() {
    std::ifstream release("/etc/os-release");
    std::string line;
    while (std::getline(release, line)) {
        if (!line.starts_with("PRETTY_NAME=")) continue;
        // 12 is the length of "PRETTY_NAME=". The first such line wins, and the surrounding double
        // quotes are removed. A missing file or line gives "Linux".
        std::string value = line.substr(12);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        return value;
    }
    return "Linux";
}

// The user's full name from the password database, else the login name.
std::string Owner() {
    const passwd* entry = ::getpwuid(::getuid());
    if (!entry) return {};
    std::string gecos = entry->pw_gecos ? entry->pw_gecos : "";
    // Keeps the GECOS text up to the first comma; for example "A B,Room 5" gives "A B". An empty
    // result falls back to the login name.
    gecos = gecos.substr(0, gecos.find(','));
    return gecos.empty() ? std::string(entry->pw_name ? entry->pw_name : "") : gecos;
}

std::uint32_t UpTimeMilliseconds() {
    std::ifstream uptime("/proc/uptime");
    double seconds = 0;
    uptime >> seconds;
    // Seconds become milliseconds through uint64, then truncation to 32 bits wraps the value every
    // 2^32 ms. An unreadable file gives 0.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds * 1000.0));
}

std::uint32_t PackedVersion(const std::string& release) {
    // atoi reads only the leading digits, so "6.1.0-18" gives major 6 and minor 1, packed as
    // 0x0106.
    const unsigned major = static_cast<unsigned>(std::atoi(release.c_str()));
    const std::size_t dot = release.find('.');
    const unsigned minor =
        dot == std::string::npos ? 0 : static_cast<unsigned>(std::atoi(release.c_str() + dot + 1));
    return (major & 0xFF) | ((minor & 0xFF) << 8);
}

SystemFacts ReadSystemFacts() {
    SystemFacts facts;
    utsname names{};
    if (::uname(&names) == 0) {
        facts.version = names.release;
        facts.buildNumber = names.version;
    }
    facts.productName = ProductName();
    facts.systemRoot = "/";
    facts.registeredOwner = Owner();
    // A remote session is marked only by the presence of SSH_CONNECTION; registeredOrganization
    // stays empty.
    facts.remoteSession = std::getenv("SSH_CONNECTION") != nullptr;
    facts.tickCount = UpTimeMilliseconds();
    facts.version32 = PackedVersion(facts.version);
    return facts;
}

}  // namespace

SystemFacts CurrentSystemFacts() {
    {
        std::lock_guard guard(FactsLock());
        // The override is copied under the lock. Without one, every call reads the system sources
        // anew, outside the lock.
        if (Override()) return *Override();
    }
    return ReadSystemFacts();
}

ScopedSystemFacts::ScopedSystemFacts(SystemFacts facts) {
    std::lock_guard guard(FactsLock());
    // Keeps the previous override, so nested scopes restore the outer one when they end in reverse
    // order.
    previous_ = std::move(Override());
    Override() = std::make_unique<SystemFacts>(std::move(facts));
}

ScopedSystemFacts::~ScopedSystemFacts() {
    std::lock_guard guard(FactsLock());
    Override() = std::move(previous_);
}

}  // namespace oslayer
