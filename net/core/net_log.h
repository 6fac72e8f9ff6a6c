// The networking core's logging: switches, line writers, the banner and the per-thread
// start-up information lines that can be replayed later.
//
// Lines go only to the debugger output, as "[ZodIZI] [" thread "] " procedure "() : " text.
// Not the object layer's "[Net]" lines. The switches are written only by NetTurnOnLogging during
// start-up (and by the core's options later) and read from any thread without the lock.
// InfoLine and PastInfoQueue are per thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace net {

inline constexpr std::int32_t kLogInfo = 0;
inline constexpr std::int32_t kLogError = 100;

struct LoggingSwitches {
    std::atomic<std::int32_t> DLLLoggingOn{0};      // write every line of level 0 and 100
    std::atomic<std::int32_t> DLLLogAll{0};         // detail sites write only when 1
    std::atomic<std::int32_t> DLLLogErrorsOnly{0};  // level-100 lines even without DLLLoggingOn
    std::atomic<bool> bannerWritten{false};         // the banner goes out once per process
};

[[nodiscard]] LoggingSwitches& NetLogging();
// Back to the state at process start (all switches 0, banner not written).
void ClearLoggingSwitches();

// Reads the logging switches from the command line; answers 0. Takes the library lock.
std::int32_t NetTurnOnLogging();

// Writes "[ZodIZI] [" thread "] " procedure "() : " text when DLLLoggingOn is set, or when
// DLLLogErrorsOnly is set and the level is kLogError. Names and text are clipped.
void DLLLog(std::int32_t level, std::string_view procedure, std::string_view text);
// Whether the detail sites write (DLLLogAll is set): a site tests it before building a costly line.
[[nodiscard]] bool DLLLogAllOn();
// The detail sites: DLLLog at level 0, written only when DLLLogAll is set.
void DLLLogAllDetail(std::string_view procedure, std::string_view text);
// Writes "[ZodIZI] [" thread "] " text unconditionally (callers test the switches).
void DLLLogLine(std::string_view text);

// The start-up information lines of the calling thread.
inline constexpr std::size_t kInfoLineSize = 1024;
// Sets the thread's InfoLine to `line` (cut to 1024) and stores it: adds it to the thread's
// PastInfoQueue and, when DLLLoggingOn is 1, writes "[ZodIZI] " + the clipped line. Answers 0.
std::uint8_t StoreInfoLine(std::string_view line);
// Writes and removes the thread's stored lines from the front: each non-blank one as
// "[ZodIZI]  [Past Info] " + the clipped line. Answers 0.
std::uint8_t LogPastInfo();
// Number of lines waiting in the calling thread's PastInfoQueue.
[[nodiscard]] std::size_t PastInfoCount();
// Empties the calling thread's PastInfoQueue (thread start and end).
void ClearPastInfo();

// Writes the four banner lines through NetDebugOutput.
void LogDLLBanner();
// The banner's rule line, also the last line written at shut-down.
inline constexpr std::string_view kBannerRule =
    "[ZodIZI] ===== [QUORREL] ======================================================="
    "========================";

// Text without its trailing blanks.
[[nodiscard]] std::string_view Clip(std::string_view text);

}  // namespace net
