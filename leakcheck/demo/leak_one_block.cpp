// A small program that switches the leak checker on, leaks one block of 24 bytes tagged with a
// silent assertion, and ends: the checker's report on standard error shows the leak.
// Built only for the leak checker's tests, which run it and read its standard error.
#include "leakcheck/process_lifetime.h"
#include "oslayer/imports.h"
#include "oslayer/thread_local_slots.h"

int main() {
    leakcheck::StartLeakCheckLayer({.enableWord = 1});
    const unsigned long silentSlot = leakcheck::TheLeakChecker().SilentAssertSlot();
    oslayer::TlsSetValue(silentSlot, reinterpret_cast<void*>(1));
    oslayer::Imports().AssertFailed(17, "leak_one_block.cpp");
    [[maybe_unused]] void* leaked = oslayer::Imports().MemAlloc(24);
    leakcheck::StopLeakCheckLayer();
    return 0;
}
