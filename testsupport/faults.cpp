// Test support: faults made on purpose (see faults.h). The volatile values keep the compiler
// from seeing, and removing, the fault; the abort is never reached.
#include "testsupport/faults.h"

#include <cstdlib>

namespace testsupport {

void WriteThroughNull() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
    std::abort();
}

void DivideByZero() {
    volatile int zero = 0;
    volatile int dividend = 7;
    volatile int result = dividend / zero;
    (void)result;
    std::abort();
}

}  // namespace testsupport
