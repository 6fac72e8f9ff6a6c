// NetAll_: the root of the networking library's object layer (NetAll_ -> NetServer -> NetClient
// -> NetRefresh).
//
// Here: the object's field mutex and the object layer's log line. The error fields, the error
// texts, the version banner, the errors-only switch and the trace join it with the object
// layer's own logging; the library lock stays the networking core's (net/core).
//
// Threads: an object may be called from several threads. Fields that more than one thread uses
// are guarded by `fieldsLock_`, which is never held while calling into the networking core
// (whose lock the core takes itself): copy what the core needs, release, then call.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>

namespace net {

class NetAll_ {
  public:
    // Reads the logging switches from the command line: "/quorrellog" or "/netall" switch the
    // object's logging on, "/netnolog" keeps it off.
    NetAll_();
    virtual ~NetAll_() = default;
    NetAll_(const NetAll_&) = delete;
    NetAll_& operator=(const NetAll_&) = delete;

    // Writes "[Net] [<thread>] <procedureName> - <text>" to the debugger output when logging is
    // on, or always for level 2. Level 0 is information, 1 an error, 2 a line always written.
    virtual void Log(std::string_view procedureName, std::string_view text, int level) const;

    [[nodiscard]] bool LoggingOn() const { return LOGGINGON != 0; }

  protected:
    mutable std::mutex fieldsLock_;

    // Set by the constructor only, so any thread may read it without the lock.
    std::int32_t LOGGINGON = 0;

  private:
    void LoggingSetup_();
};

}  // namespace net
