// File structures: paths, driver handles, and the shared record buffer's guards.
#include "runtime/data/file_structure.h"

#include <cstring>

#include "runtime/data/dbf_file.h"
#include "runtime/data/hvn_file.h"

namespace runtime::data {

FileStructure::FileStructure(FileLayout layout, std::string nameOnDisk, DriverKind driver,
                             TextCodec codec, void* buffer)
    : layout_(std::move(layout)),
      nameOnDisk_(std::move(nameOnDisk)),
      driver_(driver),
      codec_(std::move(codec)),
      buffer_(buffer) {}

std::string FileStructure::Path() const {
    // Only a Halvorne name with no dot anywhere gains ".hvn": "Dol" becomes "Dol.hvn", while
    // "Dol.dat" and every dBase name stay as given.
    if (driver_ == DriverKind::Halvorne && nameOnDisk_.find('.') == std::string::npos) {
        return nameOnDisk_ + ".hvn";
    }
    return nameOnDisk_;
}

std::unique_ptr<FileDriver> FileStructure::MakeDriver() const {
    // Each call makes a new, unopened handle; any kind other than Dbase gets the Halvorne driver.
    if (driver_ == DriverKind::Dbase) return std::make_unique<DbfFile>(layout_, codec_);
    return std::make_unique<HvnFile>(layout_, codec_);
}

void FileStructure::ClearBuffer() const {
    auto* bytes = static_cast<char*>(buffer_);
    // The whole record is zeroed first, so bytes outside every field end up zero too; then only
    // String fields are blanked.
    std::memset(bytes, 0, layout_.recordSize);
    for (const FieldSpec& field : layout_.fields) {
        if (field.type == FieldType::String) std::memset(bytes + field.offset, ' ', field.size);
    }
}

bool FileStructure::BufferIsClear() const {
    const auto* bytes = static_cast<const char*>(buffer_);
    for (const FieldSpec& field : layout_.fields) {
        // Only declared fields are checked. A text may hold blanks or NULs, but any other field
        // counts as clear only when all its bytes are zero.
        const bool text = field.type == FieldType::String;
        for (std::size_t i = 0; i < field.size; ++i) {
            const char c = bytes[field.offset + i];
            if (c != '\0' && !(text && c == ' ')) return false;
        }
    }
    return true;
}

BufferSnapshot::BufferSnapshot(const FileStructure& file)
    : file_(file),
      guard_(file.BufferLock()),
      saved_(static_cast<const char*>(file.Buffer()), file.RecordSize()) {}

BufferSnapshot::~BufferSnapshot() {
    // Members are destroyed after this body runs, so the lock is still held while the buffer is
    // put back.
    std::memcpy(file_.Buffer(), saved_.data(), saved_.size());
}

}  // namespace runtime::data
