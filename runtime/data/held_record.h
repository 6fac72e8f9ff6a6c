// HeldRecord: a window's own record of a file, kept apart from the file's shared record buffer.
//
// Every window of the program works on one record buffer per file, so a form that shows a record
// while another window (another form, a list's form, a look-up, on any thread) puts its own
// record into the buffer would otherwise complete with that other record. A form therefore holds
// the record it shows: while the form's thread runs, the held record stands in the buffer and the
// thread holds the buffer's lock; whenever the thread waits (for its window's next event, for a
// nested window's, for the answer to a message box) the record as the thread left it is kept and
// the buffer let go; when the thread takes an event again, the record is put back first. So
// nothing another window does meanwhile reaches it, and whatever the form's thread does to the
// buffer (an entry typed, a look-up copied, the history key, a completion) is done to its own
// record. When the HeldRecord ends, its record stays in the buffer.
//
//   taken (lock held, record in the buffer) --[LetGoHeldRecords: thread waits]--> let go (kept)
//   let go --[wait over]--> taken (record put back)
//   taken --[a newer hold of the same file on this thread]--> covered --[it ends]--> taken
//
// What it is not: it does not keep a window opened over the holding one on the same thread from
// working on the held record (such a window takes the buffer as the thread leaves it).
//
// Threads: a HeldRecord is made, used and destroyed on one thread, innermost first; other threads
// see the buffer only through its lock.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/data/file_structure.h"

namespace runtime::data {

class HeldRecord {
  public:
    // Takes `file`'s buffer for the calling thread with `record` standing in it, or what the
    // buffer holds now when `record` is empty (or not one record long).
    explicit HeldRecord(const FileStructure& file, std::string_view record = {});
    // Leaves the record in the buffer and lets it go.
    ~HeldRecord();
    HeldRecord(const HeldRecord&) = delete;
    HeldRecord& operator=(const HeldRecord&) = delete;

    [[nodiscard]] const FileStructure& File() const { return file_; }
    // The held record as it stands now.
    [[nodiscard]] std::string Record() const;

  private:
    friend class LetGoHeldRecords;
    enum class State { Taken, LetGo, Covered };
    void Take();
    void LetGo();

    const FileStructure& file_;
    std::string record_;
    State state_ = State::LetGo;
};

// While it lives, the calling thread's taken records are kept and their buffers let go; they are
// put back when it ends. The runtime makes one around every wait of a runtime thread.
class LetGoHeldRecords {
  public:
    LetGoHeldRecords();
    ~LetGoHeldRecords();
    LetGoHeldRecords(const LetGoHeldRecords&) = delete;
    LetGoHeldRecords& operator=(const LetGoHeldRecords&) = delete;

  private:
    std::vector<HeldRecord*> letGo_;  // newest first
};

}  // namespace runtime::data
