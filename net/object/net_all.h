// NetAll_: the root of the networking library's object layer (NetAll_ -> NetServer -> NetClient
// -> NetRefresh): the error fields and their texts, the object layer's logging with the switches
// that control it, the library lock, a version banner, a millisecond clock and a thread-tagged
// trace.
//
// The switches are read once per process, at the first construction; every later object takes
// the stored values. The version banner is written once per process, before the first log line
// that passes the filter.
//
// Threads: an object may be called from several threads. Fields that more than one thread uses
// are guarded by `fieldsLock_`, which is never held while calling into the networking core
// (whose lock the core takes itself): copy what the core needs, release, then call.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "net/object/object_core.h"

namespace net {

class NetCriticalSection;

class NetAll_ {
  public:
    static constexpr std::size_t kErrorStringLength = 256;
    static constexpr std::size_t kInterpretedErrorLength = 512;

    // The error fields, as a snapshot.
    struct Errors {
        std::int32_t ERROR = 0;         // result of the last library call
        std::int32_t WINSOCKERROR = 0;  // reported with -91; no operation of the layer sets it
        std::int32_t SSLERROR = 0;      // reported with -92; no operation of the layer sets it
        std::string ERRORSTRING = std::string(kErrorStringLength, ' ');  // the last error's text
    };

    // Takes the logging switches (see LoggingSetup_). `core` serves every call into the
    // networking core; it must outlive the object.
    explicit NetAll_(ObjectCore& core = TheNetCore());
    virtual ~NetAll_() = default;
    NetAll_(const NetAll_&) = delete;
    NetAll_& operator=(const NetAll_&) = delete;

    // Writes "[Net] [<thread>] <procedureName> - <text>" whole to the debugger output when level
    // is 2, or logging is on, or errors-only logging is on and level is 1. Level 0 is
    // information, 1 an error, 2 a line always written.
    virtual void Log(std::string_view procedureName, std::string_view text, int level) const;
    // The text for ERROR, blank-padded to kInterpretedErrorLength.
    [[nodiscard]] virtual std::string InterpretError() const;
    // Take and give up the library lock; nothing once the core has refused to hand it out.
    virtual void Wait();
    virtual void Release();
    // Writes the three lines of the version banner at level 0.
    virtual void LogVersionInfo() const;
    // Writes "[st] [quorrel][thread=<n>] <text>" whatever the logging switches say.
    virtual void Trace(std::string_view text) const;
    virtual void TraceThread_(std::string_view text) const;
    // Milliseconds from the start of `baseDay` to now, date and time of day both in UTC.
    [[nodiscard]] virtual double ClockMilliseconds(std::int32_t baseDay) const;

    [[nodiscard]] bool LoggingOn() const { return LOGGINGON != 0; }
    [[nodiscard]] bool LoggingErrorsOnly() const { return LOGGINGERRORSONLY != 0; }
    [[nodiscard]] Errors ErrorFields() const;
    void SetErrors(std::int32_t error, std::int32_t winsockError = 0, std::int32_t sslError = 0);
    // Non-zero: the thread number a service object registers instead of the calling thread.
    void SetUseThisThread(std::int32_t thread);

    // For tests: the next construction reads the switches again and the banner is written again.
    static void ForgetProcessSettings();

  protected:
    [[nodiscard]] ObjectCore& Core() const { return core_; }
    // InterpretError for a given error, with the winsock and SSL numbers it may name.
    [[nodiscard]] std::string InterpretErrorOf(const Errors& errors) const;

    // A copy of one field taken under fieldsLock_, and one field written under it.
    template <typename T>
    [[nodiscard]] T Locked(const T& field) const {
        std::lock_guard guard(fieldsLock_);
        return field;
    }
    template <typename T>
    void SetLocked(T& field, T value) {
        std::lock_guard guard(fieldsLock_);
        field = std::move(value);
    }

    mutable std::mutex fieldsLock_;
    Errors errors_;                  // guarded by fieldsLock_
    std::int32_t USETHISTHREAD = 0;  // guarded by fieldsLock_

    // Set by the constructor only, so any thread may read them without the lock.
    std::int32_t LOGGINGON = 0;
    std::int32_t LOGGINGERRORSONLY = 0;

  private:
    // Sets LOGGINGON and LOGGINGERRORSONLY: "/netnolog" keeps both off; otherwise "/quorrellog"
    // or "/netall" switch logging on, and "/quorrellogerrors" or "/neterrors" errors-only logging.
    void LoggingSetup_();

    ObjectCore& core_;
    std::atomic<std::int32_t> NOCRITSECTIONPOINTER_ = 0;
    std::atomic<NetCriticalSection*> NETCRITICAL_ = nullptr;
};

}  // namespace net
