/*
 * Keeps one process-wide set of taken runtime numbers under a mutex, plus a thread_local number
 * for the calling thread. Reserve records 1 for the program thread or the lowest free number from
 * 2. Bind only sets the calling thread's number, and Acquire does both. Release removes the number
 * from the set and resets the caller's own number to 0 when it matches.
 */
#include "runtime/thread_number.h"

#include <mutex>
#include <set>

namespace runtime {
namespace {

thread_local int tCurrentNumber = 0;

struct Numbers {
    std::mutex lock;
    std::set<int> taken;
};

Numbers& TheNumbers() {
    static Numbers numbers;
    return numbers;
}

int LowestFreeFrom2(const std::set<int>& taken) {
    int number = 2;
    // This walks the taken numbers while they run on without a gap. For example, with {1, 2, 3, 5}
    // it passes 2 and 3 and returns 4.
    for (auto it = taken.lower_bound(2); it != taken.end() && *it == number; ++it) ++number;
    return number;
}

}  // namespace

int CurrentThreadNumber() {
    return tCurrentNumber;
}

int AcquireThreadNumber(bool programThread) {
    const int number = ReserveThreadNumber(programThread);
    if (number != 0) tCurrentNumber = number;
    return number;
}

int ReserveThreadNumber(bool programThread) {
    Numbers& numbers = TheNumbers();
    std::lock_guard guard(numbers.lock);
    int number = 0;
    if (programThread) {
        if (numbers.taken.count(kMainThreadNumber)) return 0;
        number = kMainThreadNumber;
    } else {
        number = LowestFreeFrom2(numbers.taken);
    }
    numbers.taken.insert(number);
    return number;
}

void BindThreadNumber(int number) {
    tCurrentNumber = number;
}

void ReleaseThreadNumber(int number) {
    Numbers& numbers = TheNumbers();
    std::lock_guard guard(numbers.lock);
    numbers.taken.erase(number);
    if (tCurrentNumber == number) tCurrentNumber = 0;
}

bool ThreadNumberInUse(int number) {
    Numbers& numbers = TheNumbers();
    std::lock_guard guard(numbers.lock);
    return numbers.taken.count(number) != 0;
}

}  // namespace runtime
