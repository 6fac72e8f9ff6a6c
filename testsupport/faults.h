// Test support: hardware faults made on purpose, for death tests of the fault handling. Not for
// the program itself. Call them only in a child process (a death test): they end the process.
#pragma once

namespace testsupport {

// Writes through a null pointer: SIGSEGV.
[[noreturn]] void WriteThroughNull();

// Divides an integer by zero: SIGFPE.
[[noreturn]] void DivideByZero();

}  // namespace testsupport
