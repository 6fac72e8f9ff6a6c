// BLOB: a variable-length field of raw bytes in a record of a data file, as the runtime offers
// it to programs: a size property that can be read and set, a byte range that can be copied out,
// and a byte range that can be written.
//
// Blob is the interface; MemoryBlob keeps its bytes in memory (for tests, and for records that
// live only in memory). The data files of this program declare no BLOB fields, so no file-backed
// BLOB exists yet. Not a stream and not thread-safe: a BLOB belongs to its record buffer and is
// used by the thread that works on that record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace runtime {

class Blob {
  public:
    virtual ~Blob() = default;

    // The size property: the number of bytes the BLOB holds.
    [[nodiscard]] virtual std::int64_t Size() const = 0;
    // Sets the size property: bytes past a smaller size are dropped, a larger size is filled with
    // zero bytes. A size below 0 counts as 0.
    virtual void SetSize(std::int64_t size) = 0;
    // The bytes `first` to `last` (0-based, both included), cut at the BLOB's end; the empty text
    // for a range outside it.
    [[nodiscard]] virtual std::string Copy(std::int64_t first, std::int64_t last) const = 0;
    // Writes `bytes` from byte `first` (0-based) on, growing the BLOB when they run past its end.
    virtual void Write(std::int64_t first, std::string_view bytes) = 0;
};

class MemoryBlob final : public Blob {
  public:
    MemoryBlob() = default;
    explicit MemoryBlob(std::string bytes) : bytes_(std::move(bytes)) {}

    [[nodiscard]] std::int64_t Size() const override;
    void SetSize(std::int64_t size) override;
    [[nodiscard]] std::string Copy(std::int64_t first, std::int64_t last) const override;
    void Write(std::int64_t first, std::string_view bytes) override;

    [[nodiscard]] const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

}  // namespace runtime
