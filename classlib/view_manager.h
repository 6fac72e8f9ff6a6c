// ViewManager: reads a View through the calling thread's file managers, in one of its sort
// orders (a key of the primary file, or the file's own record order), optionally limited to the
// records that belong to the record in a parent file's buffer (SetRangeByRelation).
//
// Every read is a bounded indexed query: a page of rows from a position, a locate by prefix, a
// count; nothing reads a whole file to show a page. Reads deliver rows as data and leave the
// record buffers alone (RowInBuffers puts a row into them when a caller must), so a list filled
// on one thread never changes the record that a form on another thread shows. Joined rows are
// read forwards (a report, a list page after a position); backward pages are for views without
// joins (the browses). A ViewManager belongs to the thread that made it.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "classlib/relation_manager.h"
#include "classlib/view.h"

namespace classlib {

class ViewManager {
  public:
    ViewManager() = default;
    virtual ~ViewManager() = default;
    ViewManager(const ViewManager&) = delete;
    ViewManager& operator=(const ViewManager&) = delete;

    // The view and the relation manager of its primary file.
    void Init(View* view, RelationManager* primary);
    // Adds a sort order by a key of the primary file ("" : the file's own record order) and
    // answers its number (1-based). The first order added is the current one.
    int AddSortOrder(const std::string& key = "");
    // Makes `order` current; answers false for a number that was never added.
    bool SetSort(int order);
    // Limits the order added last to the primary records whose `field` equals the linked field
    // of the record in `parent`'s buffer, read when the rows are read; while that buffer is
    // clear the order has no rows. `primary` names the view's own relation manager.
    void SetRangeByRelation(const std::string& field, RelationManager* primary,
                            RelationManager* parent);

    // Up to `count` rows after `from` (before it when backward), `from` included when
    // `inclusive`; from the first (last) row when `from` is null.
    Outcome ReadPage(const ViewPosition* from, bool inclusive, runtime::data::Direction direction,
                     std::size_t count, std::vector<ViewRow>* rows);
    // The first row whose key in the current order starts with or follows `text` (a locator).
    Outcome Locate(std::string_view text, ViewRow* row);
    // The page that a locator jump shows: up to `count` rows from that first row on.
    Outcome ReadPageFrom(std::string_view text, std::size_t count, std::vector<ViewRow>* rows);
    // The number of primary records in the current order and range.
    Outcome Count(std::int64_t* count);
    // Whether the current order's range now stands on another value than at the last read (the
    // parent's buffer holds another record), so that rows read before are no longer its rows.
    [[nodiscard]] bool RangeChanged();

    // Sequential reading, as a report does it: Reset goes before the first row, Next delivers
    // the following one (NotFound at the end). Reads ahead a page at a time. What `row` held
    // before is taken back, its buffers to be filled again.
    void Reset();
    Outcome Next(ViewRow* row);

  private:
    struct SortOrder {
        int key = 0;  // 0: record order
        std::string rangeField;
        RelationManager* rangeParent = nullptr;
    };
    struct JoinPlan {
        int order = 0;
        std::vector<const runtime::data::FieldSpec*> links;
    };

    // The scope of the current order, or nullopt when its range leaves no rows. Scope() is for
    // reads: it remembers the range value read under.
    std::optional<runtime::data::ReadScope> Scope();
    std::optional<runtime::data::ReadScope> CurrentScope();
    runtime::data::FileDriver* DriverOf(std::size_t fileIndex);
    bool PlanJoins();
    // Writes the rows of `primary` with its joins to `rows` from index `*filled` on, filling
    // rows already there again before adding new ones; advances `*filled`.
    Outcome Expand(const runtime::data::StoredRecord& primary, std::vector<ViewRow>* rows,
                   std::size_t* filled);
    // The rows for the joins from `join` on, the records of the joins before it chosen.
    Outcome ExpandFrom(std::size_t join, const runtime::data::RecordPosition& primary,
                       std::vector<ViewRow>* rows, std::size_t* filled);
    void WriteRow(const runtime::data::RecordPosition& primary, std::vector<ViewRow>* rows,
                  std::size_t* filled);
    // The records of `join` that match the parent record, from the memo (read into it when
    // missing); the answer lives until the memo is cleared.
    Outcome Matches(std::size_t join, const std::string& parentRecord, bool firstOnly,
                    const std::vector<runtime::data::StoredRecord>** matches);
    // Reads into the memo the matches of every join for the rows of `primaries`, one batched
    // look-up per join instead of one read per row, and notes each parent record's matches.
    Outcome LookUpJoins(const std::vector<runtime::data::StoredRecord>& primaries);
    void ForgetMatches();
    // The key value that `record` of the join's parent links with.
    runtime::data::KeyValue LinkOf(std::size_t join, const std::string& record);
    std::string Cleared(std::size_t fileIndex) const;
    Outcome FillAhead();

    class ReadTogether;

    View* view_ = nullptr;
    RelationManager* primary_ = nullptr;
    std::vector<SortOrder> orders_;
    int current_ = 0;
    std::vector<JoinPlan> plans_;
    runtime::data::KeyValue rangeRead_;  // the range value of the last read; none: no range
    // The matches of each join by key, kept while one page is read (a ship's ten crew lines
    // look up the same ship).
    using Memo =
        std::unordered_map<runtime::data::KeyValue, std::vector<runtime::data::StoredRecord>>;
    std::vector<Memo> memo_;
    // Each join's matches by the parent record they were looked up for (the primary page's
    // records and the memo's, which stay where they are until LookUpJoins runs again).
    using LookedUp =
        std::unordered_map<const std::string*, const std::vector<runtime::data::StoredRecord>*>;
    std::vector<LookedUp> lookedUp_;
    // Each file's cleared record, the row of a join without a match.
    std::vector<std::string> cleared_;
    // The row Expand is choosing: each file's record (in the memo, the primary's page or
    // cleared_) and each join's position.
    std::vector<const std::string*> rowRecords_;
    std::vector<std::int64_t> rowJoined_;
    // Sequential reading: the rows of the primary records read ahead, the first rowsFilled_ of
    // them; the rest keep their buffers to be filled again.
    std::vector<ViewRow> rowsAhead_;
    std::size_t rowsFilled_ = 0;
    std::size_t rowNext_ = 0;
    std::optional<runtime::data::RecordPosition> lastPrimary_;
    bool ended_ = false;
};

}  // namespace classlib
