// FileManager: one thread's access to one data file, the way window and report procedures use
// it: lazy opening in the shared read-and-write mode, creation of a missing file, its keys, and
// the records read and written through the file's process-wide record buffer.
//
// A FileManager belongs to the thread that made it (the dictionary makes one per file and
// thread) and is never shared; its handle on the file is its own. The record buffer is shared by
// all threads, so every operation here that touches it holds the file's buffer lock. Problems are
// reported through the FileErrorReporter given to Initialise/SetErrorManager. While the handle
// waits for another program's lock, the clerk sees the busy cursor and, past a second, a line
// saying so (LockWaitNotice).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classlib/file_errors.h"
#include "classlib/lock_wait_notice.h"
#include "runtime/data/file_driver.h"
#include "runtime/data/file_structure.h"

namespace classlib {

// Use modes of UseFile.
inline constexpr int kUseForAccess = 1;  // the caller is about to read or write: open it now
inline constexpr int kUseFirstUse = 5;   // the file comes into use: set up, nothing opened yet

// Open modes: the low nibble is the access, the high one what others may do.
inline constexpr int kOpenReadOnly = 0x00;
inline constexpr int kOpenReadWrite = 0x02;
inline constexpr int kOpenDenyNone = 0x40;

// Changed: the record on disk is no longer the one that was read (another handle changed it).
enum class Outcome { Ok, NotFound, Failed, Changed };

class FileManager {
  public:
    FileManager() = default;
    virtual ~FileManager();
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // Set-up: registers the manager in the calling thread's file registry; opening is lazy.
    virtual void SetUp();
    void SetStructure(runtime::data::FileStructure* file) { file_ = file; }
    void SetName(std::string name) { name_ = std::move(name); }
    void SetErrorManager(FileErrorReporter* errors) { errors_ = errors; }
    // Key list empty, open mode 0x42, creation on, lock recovery 10 s.
    void Initialise(runtime::data::FileStructure* file, FileErrorReporter* errors);
    // Registers a key of the file by its label; an unknown label gives "Invalid Key".
    void AddKey(const std::string& keyLabel, const std::string& description, bool autoNumber);
    // Marks the file in use; with kUseForAccess opens the handle when it is not yet open.
    // Answers Ok or Failed (the message has been reported).
    virtual Outcome UseFile(int mode);
    // Closes the handle and unregisters the manager.
    virtual void ShutDown();

    // One more (one less) opening on this thread. The handle itself opens on first use and
    // closes with the last Close.
    Outcome Open();
    Outcome Close();
    [[nodiscard]] bool IsOpened() const { return openings_ > 0; }
    [[nodiscard]] bool IsPhysicallyOpen() const { return driver_ && driver_->IsOpen(); }
    [[nodiscard]] bool IsReadOnly() const { return driver_ && driver_->IsReadOnly(); }

    // Record operations on the buffer. Insert adds the buffer as a new record; Update and
    // Delete act on the record last read or added on this thread. All take the buffer lock.
    Outcome Insert();
    Outcome Update();
    Outcome Delete();
    // Update, but only while the record on disk is still `original` (its bytes as they were
    // read into the buffer): Changed when another handle changed it since, NotFound when it was
    // deleted. Run it inside a transaction, so that nobody writes between the look and the write.
    Outcome UpdateIfUnchanged(const std::string& original);
    // Reads the record at `position` into the buffer.
    Outcome Fetch(std::int64_t position);
    // Reads into the buffer the first record whose key value equals the buffer's.
    Outcome TryFetch(const std::string& keyLabel);
    [[nodiscard]] std::int64_t Position() const { return position_; }
    // The record this manager last read into the buffer or wrote from it, as its bytes stood
    // there then; empty before the first. Other threads' windows share the buffer, so this, not
    // the buffer, is what this thread chose or saved a moment ago.
    [[nodiscard]] const std::string& OwnRecord() const { return record_; }
    // The cause of this manager's last failed operation as the driver gave it (%ErrorCode,
    // %ErrorText); empty after an operation that succeeded or found nothing.
    [[nodiscard]] const runtime::data::DriverError& LastError() const { return lastError_; }
    // Maps a driver's answer on this manager's handle to an Outcome and keeps the cause of a
    // failure; for the operations that callers run on the driver themselves (transactions).
    Outcome Settle(runtime::data::FileStatus status);

    // The handle, opened if need be; nullptr when the file cannot be used (reported).
    runtime::data::FileDriver* Driver();
    // A registered key's order number (1-based); 0 and "Invalid Key" when it is not one.
    int KeyOrder(const std::string& keyLabel);
    [[nodiscard]] const std::vector<int>& Keys() const { return keys_; }

    [[nodiscard]] runtime::data::FileStructure* Structure() const { return file_; }
    [[nodiscard]] const std::string& Name() const { return name_; }

    // The calling thread's manager of `file`, nullptr when it has none.
    static FileManager* ForFile(const runtime::data::FileStructure& file);

    // The class library's settings, public as the application sets them.
    int openMode = kOpenReadWrite | kOpenDenyNone;
    bool create = true;
    int lockRecover = 10;
    bool lazyOpen = true;
    bool initialized = false;
    bool inUseFile = false;
    bool quickScan = false;

  protected:
    // `cause` is the driver's error when the message has one behind it.
    void Report(FileMessage message, runtime::data::DriverError cause = {});

  private:
    Outcome OpenHandle();
    Outcome Write(bool inserting, bool deleting);
    // OwnRecord := the buffer, when `outcome` is Ok. Call under the buffer lock.
    Outcome Noted(Outcome outcome);

    runtime::data::FileStructure* file_ = nullptr;
    FileErrorReporter* errors_ = nullptr;
    std::string name_;
    std::vector<int> keys_;
    std::unique_ptr<runtime::data::FileDriver> driver_;
    bool registered_ = false;
    int openings_ = 0;
    std::int64_t position_ = 0;
    std::string record_;
    runtime::data::DriverError lastError_;
    LockWaitNotice lockWait_;  // tells the clerk while the handle waits for another's lock
};

// While it lives, the record that the calling thread's manager of a file last read or wrote
// stands in the file's buffer (the buffer's lock held; the buffer as it was when it ends; the
// buffer as it is when the manager has none). How a window takes what a look-up on its thread
// chose, whatever other windows have put into the buffer since.
class OwnRecordInBuffer {
  public:
    explicit OwnRecordInBuffer(const FileManager& file);
    OwnRecordInBuffer(const OwnRecordInBuffer&) = delete;
    OwnRecordInBuffer& operator=(const OwnRecordInBuffer&) = delete;

  private:
    runtime::data::BufferSnapshot snapshot_;
};

}  // namespace classlib
