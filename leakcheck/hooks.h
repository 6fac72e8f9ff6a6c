// The allocation hooks of the active leak checker: replacements put into the program's import
// table for the runtime's memory functions, the kernel's heap and thread functions, graphics
// objects and device contexts, COM task memory and BSTRs.
//
// Each replacement answers exactly what the function it replaces answers (GetDC and ReleaseDC
// excepted, see there) and, while the checker is active and the call succeeded, records or
// removes the resource. Hooks stay installed until the process ends; inactive, they only pass
// calls on.
// Installed by the checker's start on the main thread (leak_checker.h), never by anyone else.
#pragma once

namespace leakcheck {

// With `install` 0 does nothing; otherwise hooks the runtime's memory functions and assertion.
void HookRuntimeMemory(int install);
void HookGdiHandles();
void HookOleAllocators();
// ExitThread, HeapCreate, HeapDestroy, HeapAlloc, HeapFree, HeapReAlloc and CreateThread.
void HookKernel();

}  // namespace leakcheck
