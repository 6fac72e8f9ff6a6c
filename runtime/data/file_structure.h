// A data file as the dictionary declares it: its label, name on disk, driver, record layout,
// disk code page and its one record buffer for the whole process.
//
// The record buffer is shared by every thread. Whoever reads or writes it takes BufferLock()
// for the whole of its work, so that no thread ever sees a half-written record; a reader that
// must not disturb another thread's record (a list fill, a report) holds a BufferSnapshot,
// which saves the buffer and puts it back under the same lock. A FileStructure is made once at
// process start and lives until process end; its members may be read from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "runtime/data/file_driver.h"
#include "runtime/data/file_layout.h"

namespace runtime::data {

enum class DriverKind { Halvorne, Dbase };

class FileStructure {
  public:
    // `buffer` is the process-wide record buffer of layout.recordSize bytes; it is not owned.
    FileStructure(FileLayout layout, std::string nameOnDisk, DriverKind driver, TextCodec codec,
                  void* buffer);
    FileStructure(const FileStructure&) = delete;
    FileStructure& operator=(const FileStructure&) = delete;

    [[nodiscard]] const FileLayout& Layout() const { return layout_; }
    [[nodiscard]] const std::string& Label() const { return layout_.label; }
    // The name on disk, with the driver's default extension (".hvn") when it has none.
    [[nodiscard]] std::string Path() const;
    [[nodiscard]] DriverKind Driver() const { return driver_; }

    // A new handle on this file for the calling thread (closed until opened).
    [[nodiscard]] std::unique_ptr<FileDriver> MakeDriver() const;

    [[nodiscard]] void* Buffer() const { return buffer_; }
    [[nodiscard]] std::size_t RecordSize() const { return layout_.recordSize; }
    [[nodiscard]] std::recursive_mutex& BufferLock() const { return lock_; }
    // Blanks the texts and zeroes every other field. Call under BufferLock().
    void ClearBuffer() const;
    // True when every field is blank or zero. Call under BufferLock().
    [[nodiscard]] bool BufferIsClear() const;

  private:
    FileLayout layout_;
    std::string nameOnDisk_;
    DriverKind driver_;
    TextCodec codec_;
    void* buffer_;
    mutable std::recursive_mutex lock_;
};

// Holds a file's buffer lock and puts the buffer back as it was when the snapshot is dropped.
class BufferSnapshot {
  public:
    explicit BufferSnapshot(const FileStructure& file);
    ~BufferSnapshot();
    BufferSnapshot(const BufferSnapshot&) = delete;
    BufferSnapshot& operator=(const BufferSnapshot&) = delete;

  private:
    const FileStructure& file_;
    std::lock_guard<std::recursive_mutex> guard_;
    std::string saved_;
};

}  // namespace runtime::data
