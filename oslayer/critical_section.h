// Critical sections: re-entrant locks with the Windows life cycle (initialise, enter, leave,
// delete) on a caller-owned object.
//
// Entering a section that is not initialised does nothing, so code that checks an "initialised"
// flag and code that does not both stay safe; deleting a held section is the caller's fault.
// Thread-safe in the usual lock sense; initialising and deleting are not (the owner does them).
#pragma once

#include <mutex>
#include <optional>

namespace oslayer {

class CriticalSection {
  public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

  private:
    friend void InitializeCriticalSection(CriticalSection*);
    friend void EnterCriticalSection(CriticalSection*);
    friend void LeaveCriticalSection(CriticalSection*);
    friend void DeleteCriticalSection(CriticalSection*);
    std::optional<std::recursive_mutex> lock_;
};

void InitializeCriticalSection(CriticalSection* section);
void EnterCriticalSection(CriticalSection* section);
void LeaveCriticalSection(CriticalSection* section);
void DeleteCriticalSection(CriticalSection* section);

}  // namespace oslayer
