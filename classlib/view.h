// The VIEW of a procedure: a primary file, the fields it projects, and the outer joins that hang
// further files on it (each through a key of the joined file and linking fields of its parent).
// Also the row such a view delivers and the row's position, which a list keeps per row
// (VIEWPOSITION, 1024 bytes) to come back to it after a reload.
//
// A View is a declaration plus its open state; it is owned by one thread (procedures keep one
// copy per thread) and reads through that thread's file managers (view_manager.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/data/file_driver.h"
#include "runtime/data/file_structure.h"

namespace classlib {

// Where a view row stands: the order it was read in, and the primary record's key value and
// position there followed by each joined record's position (0: no match, the fields cleared).
struct ViewPosition {
    int order = 0;
    runtime::data::RecordPosition primary;
    std::vector<std::int64_t> joined;
    bool operator==(const ViewPosition&) const = default;
};

inline constexpr std::size_t kViewPositionBytes = 1024;

// The position as the 1024 bytes of a list's VIEWPOSITION field, and back. Decoding fails (false)
// on bytes that no encoding gave.
[[nodiscard]] std::string EncodeViewPosition(const ViewPosition& position);
[[nodiscard]] bool DecodeViewPosition(std::string_view bytes, ViewPosition* position);

// One row: the record of each file of the view (primary first, then the joins in declaration
// order), each recordSize bytes; a joined file without a match has its fields cleared.
struct ViewRow {
    ViewPosition position;
    std::vector<std::string> records;
};

struct ViewJoin {
    const runtime::data::FileStructure* file = nullptr;
    int parent = 0;                       // 0: the primary file; k: the k-th join
    std::string key;                      // the joined file's key
    std::vector<std::string> linkFields;  // the parent's fields, one per key component
    // Only the first match: for joins whose fields nobody prints, so that a duplicate never
    // repeats the parent's row.
    bool firstMatchOnly = false;
    std::vector<std::string> projected;  // empty: every field
};

class View {
  public:
    explicit View(const runtime::data::FileStructure& primary) : primary_(&primary) {}
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Projects fields of the primary file (none given: every field).
    void Project(std::vector<std::string> fields) { projected_ = std::move(fields); }
    // Adds a join and answers its number (1-based), which later joins name as their parent.
    int Join(ViewJoin join);

    [[nodiscard]] const runtime::data::FileStructure& Primary() const { return *primary_; }
    [[nodiscard]] const std::vector<ViewJoin>& Joins() const { return joins_; }
    // The files of the view in row order: the primary, then each join's file.
    [[nodiscard]] const runtime::data::FileStructure& FileAt(std::size_t index) const;
    [[nodiscard]] std::size_t FileCount() const { return joins_.size() + 1; }
    // The fields the view projects from the file at `index`.
    [[nodiscard]] std::vector<const runtime::data::FieldSpec*> ProjectedFields(
        std::size_t index) const;

    // Opening registers the view with the calling thread, whose end closes it if still open.
    void Open();
    void Close();
    [[nodiscard]] bool IsOpen() const { return open_; }

  private:
    const runtime::data::FileStructure* primary_;
    std::vector<std::string> projected_;
    std::vector<ViewJoin> joins_;
    bool open_ = false;
};

// Closes every view that the calling thread opened and has not closed (at thread end).
void CloseThreadViews();

// While it lives, the records of a view row stand in their files' record buffers (projected
// fields only); the buffers' locks are held and the buffers are put back afterwards. This is how
// a report prints a row without changing the record a form on another thread shows.
class RowInBuffers {
  public:
    RowInBuffers(const View& view, const ViewRow& row);
    RowInBuffers(const RowInBuffers&) = delete;
    RowInBuffers& operator=(const RowInBuffers&) = delete;

  private:
    std::vector<std::unique_ptr<runtime::data::BufferSnapshot>> snapshots_;
};

}  // namespace classlib
