// HeldRecord and LetGoHeldRecords; see held_record.h.
#include "runtime/data/held_record.h"

#include <algorithm>
#include <cstring>

namespace runtime::data {
namespace {

// The calling thread's holds, oldest first.
thread_local std::vector<HeldRecord*> tHolds;

}  // namespace

HeldRecord::HeldRecord(const FileStructure& file, std::string_view record) : file_(file) {
    // Only this thread's newest earlier hold of the same file matters. If it is taken, its record
    // is kept and its lock released, and it is marked Covered so LetGoHeldRecords skips it.
    for (auto older = tHolds.rbegin(); older != tHolds.rend(); ++older) {
        if (&(*older)->file_ != &file_) continue;
        if ((*older)->state_ == State::Taken) {
            (*older)->LetGo();
            (*older)->state_ = State::Covered;
        }
        break;
    }
    file_.BufferLock().lock();
    state_ = State::Taken;
    // A record of any other length leaves the buffer as it stands.
    if (record.size() == file_.RecordSize()) {
        std::memcpy(file_.Buffer(), record.data(), record.size());
    }
    tHolds.push_back(this);
}

HeldRecord::~HeldRecord() {
    // A hold that is not taken is first taken back, so its record stands in the buffer and the
    // single unlock below balances a lock.
    if (state_ != State::Taken) Take();
    file_.BufferLock().unlock();
    std::erase(tHolds, this);
    for (auto older = tHolds.rbegin(); older != tHolds.rend(); ++older) {
        if (&(*older)->file_ != &file_) continue;
        // The newest older hold of the same file, if covered, takes the buffer back and puts its
        // kept record over this one.
        if ((*older)->state_ == State::Covered) (*older)->Take();
        break;
    }
}

std::string HeldRecord::Record() const {
    if (state_ != State::Taken) return record_;
    return {static_cast<const char*>(file_.Buffer()), file_.RecordSize()};
}

void HeldRecord::Take() {
    file_.BufferLock().lock();
    // record_ is empty only if the hold was never let go; the buffer is then left as it is.
    if (!record_.empty()) std::memcpy(file_.Buffer(), record_.data(), record_.size());
    state_ = State::Taken;
}

void HeldRecord::LetGo() {
    record_.assign(static_cast<const char*>(file_.Buffer()), file_.RecordSize());
    state_ = State::LetGo;
    file_.BufferLock().unlock();
}

LetGoHeldRecords::LetGoHeldRecords() {
    // Walks newest first, so letGo_ is newest first; covered and let-go holds are skipped.
    for (auto hold = tHolds.rbegin(); hold != tHolds.rend(); ++hold) {
        if ((*hold)->state_ != HeldRecord::State::Taken) continue;
        (*hold)->LetGo();
        letGo_.push_back(*hold);
    }
}

LetGoHeldRecords::~LetGoHeldRecords() {
    // Takes the holds back oldest first, the reverse of the order they were let go.
    std::for_each(letGo_.rbegin(), letGo_.rend(), [](HeldRecord* hold) { hold->Take(); });
}

}  // namespace runtime::data
