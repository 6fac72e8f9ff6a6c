// FileManager: lazy opening, messages on opening, record operations under the buffer lock.
#include "classlib/file_manager.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace classlib {
namespace {

using runtime::data::FileStatus;

// The calling thread's file registry: its file managers, in set-up order.
thread_local std::vector<FileManager*> threadRegistry;

// The cause given with Invalid Key: code 0, as no driver call failed, and a text naming the label.
runtime::data::DriverError UnknownKey(const std::string& keyLabel) {
    return {0, "the file has no key " + keyLabel};
}

}  // namespace

// The registry is thread_local, so this erases from the destroying thread's registry; the manager
// must die on the thread that set it up for its entry there to go.
FileManager::~FileManager() {
    if (registered_) {
        std::erase(threadRegistry, this);
    }
}

// Registers only once however often it is called, so ForFile never meets the same manager twice;
// lazyOpen is turned on again each time.
void FileManager::SetUp() {
    if (!registered_) {
        threadRegistry.push_back(this);
        registered_ = true;
    }
    lazyOpen = true;
}

// Resets the key list and the settings to their defaults; the registration, the openings count and
// any handle are left as they are.
void FileManager::Initialise(runtime::data::FileStructure* file, FileErrorReporter* errors) {
    file_ = file;
    errors_ = errors;
    keys_.clear();
    openMode = kOpenReadWrite | kOpenDenyNone;
    create = true;
    lockRecover = 10;
    initialized = true;
}

void FileManager::AddKey(const std::string& keyLabel, const std::string&, bool) {
    // Without a structure the order is 0, so the key is refused like an unknown label; the
    // description and the auto-number flag are not used.
    const int order = file_ ? file_->Layout().FindKey(keyLabel) : 0;
    if (order == 0) {
        Report(FileMessage::InvalidKey, UnknownKey(keyLabel));
        return;
    }
    // A key added twice is kept once; keys_ holds the layout's order numbers in the order they
    // were added.
    if (std::find(keys_.begin(), keys_.end(), order) == keys_.end()) keys_.push_back(order);
}

Outcome FileManager::UseFile(int mode) {
    inUseFile = true;
    // On first use with lazy opening nothing is checked or opened, so this answers Ok even before
    // any Open.
    if (mode == kUseFirstUse && lazyOpen) return Outcome::Ok;
    // Any other use needs an Open on this thread first; access to a file never opened is reported
    // as a program error.
    if (openings_ == 0) {
        Report(FileMessage::FileUsage, {0, "the file was used before it was opened"});
        return Outcome::Failed;
    }
    // A handle shut by the last Close reopens here, on the next access.
    return IsPhysicallyOpen() ? Outcome::Ok : OpenHandle();
}

Outcome FileManager::OpenHandle() {
    // The driver object is made once and kept across Close, so reopening reuses it.
    if (!driver_) driver_ = file_->MakeDriver();
    runtime::data::OpenOptions options;
    options.create = create;
    // Only the low nibble counts: 0x42 gives 2, read-and-write; 0x40 gives 0, read-only.
    options.readOnly = (openMode & 0x0F) == kOpenReadOnly;
    options.lockRecoverSeconds = lockRecover;
    // The lock-wait notice names the file as messages do: the set name, else the structure's
    // label.
    lockWait_.SetFileName(name_.empty() ? file_->Label() : name_);
    options.lockWait = &lockWait_;
    switch (driver_->Open(file_->Path(), options)) {
        case FileStatus::Ok:
            return Outcome::Ok;
        case FileStatus::ReadOnly:
            // The driver fell back to read-only: the clerk is told only when writing was asked
            // for, and the file is still usable.
            if (!options.readOnly) Report(FileMessage::AccessDenied, driver_->LastError());
            return Outcome::Ok;
        case FileStatus::InvalidFile:
            Report(FileMessage::InvalidFile, driver_->LastError());
            return Outcome::Failed;
        case FileStatus::KeyNotBuilt:
            Report(FileMessage::KeyNotBuilt, driver_->LastError());
            return Outcome::Failed;
        // Every other status is reported as the fatal creation error.
        default:
            Report(FileMessage::CreationError, driver_->LastError());
            return Outcome::Failed;
    }
}

// Unlike Close, shuts the handle whatever the openings count and drops the driver object, so the
// next opening makes a new one.
void FileManager::ShutDown() {
    if (driver_) driver_->Close();
    driver_.reset();
    openings_ = 0;
    if (registered_) {
        std::erase(threadRegistry, this);
        registered_ = false;
    }
}

Outcome FileManager::Open() {
    if (UseFile(kUseFirstUse) != Outcome::Ok) return Outcome::Failed;
    ++openings_;
    if (!lazyOpen && !IsPhysicallyOpen()) return OpenHandle();
    return Outcome::Ok;
}

Outcome FileManager::Close() {
    // A Close without a matching Open changes nothing and answers Failed.
    if (openings_ == 0) return Outcome::Failed;
    // Only the last Close shuts the handle; the driver object stays for the next opening.
    if (--openings_ == 0 && driver_) driver_->Close();
    return Outcome::Ok;
}

runtime::data::FileDriver* FileManager::Driver() {
    if (UseFile(kUseForAccess) != Outcome::Ok) return nullptr;
    return driver_.get();
}

int FileManager::KeyOrder(const std::string& keyLabel) {
    const int order = file_->Layout().FindKey(keyLabel);
    if (order == 0 || std::find(keys_.begin(), keys_.end(), order) == keys_.end()) {
        Report(FileMessage::InvalidKey, UnknownKey(keyLabel));
        return 0;
    }
    return order;
}

Outcome FileManager::Insert() {
    return Write(true, false);
}
Outcome FileManager::Update() {
    return Write(false, false);
}
Outcome FileManager::Delete() {
    return Write(false, true);
}

Outcome FileManager::Settle(FileStatus status) {
    // Cleared first, so an Ok or NotFound answer leaves LastError empty.
    lastError_ = {};
    switch (status) {
        case FileStatus::Ok:
            return Outcome::Ok;
        case FileStatus::NotFound:
            return Outcome::NotFound;
        default:
            if (driver_) lastError_ = driver_->LastError();
            return Outcome::Failed;
    }
}

Outcome FileManager::Write(bool inserting, bool deleting) {
    runtime::data::FileDriver* driver = Driver();
    if (driver == nullptr) return Outcome::Failed;
    // The handle is opened before the buffer lock is taken, so opening and its messages run
    // without holding it.
    std::lock_guard<std::recursive_mutex> guard(file_->BufferLock());
    // Insert stores the new record's position in position_, making it the record that later Update
    // and Delete act on.
    if (inserting) return Noted(Settle(driver->Insert(file_->Buffer(), &position_)));
    // Delete does not go through Noted: OwnRecord still holds the bytes of the record just
    // deleted.
    if (deleting) return Settle(driver->Delete(position_));
    return Noted(Settle(driver->Update(position_, file_->Buffer())));
}

Outcome FileManager::Noted(Outcome outcome) {
    if (outcome == Outcome::Ok) {
        record_.assign(static_cast<const char*>(file_->Buffer()), file_->RecordSize());
    }
    return outcome;
}

Outcome FileManager::UpdateIfUnchanged(const std::string& original) {
    runtime::data::FileDriver* driver = Driver();
    if (driver == nullptr) return Outcome::Failed;
    std::lock_guard<std::recursive_mutex> guard(file_->BufferLock());
    // The disk copy is read into its own string, so the clerk's edited bytes in the buffer stay as
    // they are.
    std::string onDisk(file_->RecordSize(), '\0');
    // NotFound (the record was deleted) and Failed go straight back to the caller with nothing
    // written.
    if (const Outcome read = Settle(driver->Fetch(position_, onDisk.data())); read != Outcome::Ok) {
        return read;
    }
    // Byte-for-byte comparison: any difference, even in a field the clerk did not touch, gives
    // Changed and nothing is written.
    if (onDisk != original) return Outcome::Changed;
    return Noted(Settle(driver->Update(position_, file_->Buffer())));
}

Outcome FileManager::Fetch(std::int64_t position) {
    runtime::data::FileDriver* driver = Driver();
    if (driver == nullptr) return Outcome::Failed;
    std::lock_guard<std::recursive_mutex> guard(file_->BufferLock());
    const Outcome outcome = Noted(Settle(driver->Fetch(position, file_->Buffer())));
    // position_ moves only on success, so after a failed fetch Update and Delete still aim at the
    // previous record.
    if (outcome == Outcome::Ok) position_ = position;
    return outcome;
}

Outcome FileManager::TryFetch(const std::string& keyLabel) {
    const int order = KeyOrder(keyLabel);
    // An unregistered key is reported by KeyOrder and the handle is not even opened.
    runtime::data::FileDriver* driver = order == 0 ? nullptr : Driver();
    if (driver == nullptr) return Outcome::Failed;
    std::lock_guard<std::recursive_mutex> guard(file_->BufferLock());
    const runtime::data::KeyValue key = driver->KeyOf(order, file_->Buffer());
    // When the driver makes no key value from the buffer, nothing is read and the answer is
    // NotFound.
    if (std::holds_alternative<std::monostate>(key)) return Outcome::NotFound;
    std::vector<runtime::data::StoredRecord> found;
    const runtime::data::ReadScope scope{order, key};
    const Outcome outcome =
        Settle(driver->Read(scope, nullptr, false, runtime::data::Direction::Forward, 1, &found));
    if (outcome != Outcome::Ok) return outcome;
    // At most RecordSize bytes go into the buffer; position_ then points at the record found.
    found.front().bytes.copy(static_cast<char*>(file_->Buffer()), file_->RecordSize());
    position_ = found.front().where.position;
    return Noted(Outcome::Ok);
}

// Searches only the calling thread's registry, in set-up order, so another thread's manager of the
// same file is never returned.
FileManager* FileManager::ForFile(const runtime::data::FileStructure& file) {
    for (FileManager* manager : threadRegistry) {
        if (manager->file_ == &file) return manager;
    }
    return nullptr;
}

// The snapshot member is built before this body runs, so the buffer's previous contents are saved
// before OwnRecord overwrites them.
OwnRecordInBuffer::OwnRecordInBuffer(const FileManager& file) : snapshot_(*file.Structure()) {
    const std::string& own = file.OwnRecord();
    // Before the first read or write OwnRecord is empty, its size differs from RecordSize, and the
    // buffer is left as it is.
    if (own.size() == file.Structure()->RecordSize()) {
        std::memcpy(file.Structure()->Buffer(), own.data(), own.size());
    }
}

void FileManager::Report(FileMessage message, runtime::data::DriverError cause) {
    // The operation that needed the file failed for this reason too.
    lastError_ = std::move(cause);
    // Without a reporter nothing is shown, but LastError still holds the cause.
    if (errors_ == nullptr) return;
    // The message names the file by the set name, else the structure's label; with neither, the
    // name is empty.
    errors_->Report(message, name_.empty() && file_ ? file_->Label() : name_, lastError_);
}

}  // namespace classlib
