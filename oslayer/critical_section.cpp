// Critical sections on a re-entrant mutex created and destroyed in place.
#include "oslayer/critical_section.h"

namespace oslayer {

void InitializeCriticalSection(CriticalSection* section) {
    section->lock_.emplace();
}

void EnterCriticalSection(CriticalSection* section) {
    if (section->lock_) section->lock_->lock();
}

void LeaveCriticalSection(CriticalSection* section) {
    if (section->lock_) section->lock_->unlock();
}

void DeleteCriticalSection(CriticalSection* section) {
    section->lock_.reset();
}

}  // namespace oslayer
