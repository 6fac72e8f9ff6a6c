// ViewManager: sort orders, ranges by relation, page reads and outer joins.
#include "classlib/view_manager.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace classlib {
namespace {

using runtime::data::Direction;
using runtime::data::FieldType;
using runtime::data::FileStatus;
using runtime::data::KeyValue;
using runtime::data::ReadScope;
using runtime::data::StoredRecord;

// The read limit used when a join wants every record matching a key.
constexpr std::size_t kAllMatches = static_cast<std::size_t>(-1);
// The number of primary records read per batch when joins expand rows, and in FillAhead without
// quickScan.
constexpr std::size_t kScanPage = 30;
// The batch size in FillAhead when the primary's quickScan is set. It is also the cap on how far
// ReadPage reserves.
constexpr std::size_t kQuickScanPage = 200;

// NotFound is kept apart from other failures so that callers can tell the end of the data from an
// error.
Outcome OutcomeOf(FileStatus status) {
    if (status == FileStatus::Ok) return Outcome::Ok;
    return status == FileStatus::NotFound ? Outcome::NotFound : Outcome::Failed;
}

// The key value that a field of a record gives in `order` of `driver`'s file.
KeyValue LinkValue(runtime::data::FileDriver* driver, int order,
                   const runtime::data::FieldSpec& field, const char* record) {
    // A Short field is read directly as a number. Any other field's bytes go to the driver, which
    // turns them into a key of `order`.
    if (field.type == FieldType::Short) {
        return runtime::data::NumberKey(runtime::data::ReadShort(record, field.offset));
    }
    return driver->KeyFromText(order, std::string_view(record + field.offset, field.size));
}

// The row of a view without joins: the record itself, moved (a braced list would copy it).
ViewRow RowOf(int order, StoredRecord&& record) {
    ViewRow row;
    row.position = {order, std::move(record.where), {}};
    row.records.push_back(std::move(record.bytes));
    return row;
}

}  // namespace

// Holds a read transaction on every file of the view while one page is read and joined. A view
// of one file needs none: each of its reads is one statement, a transaction of its own.
class ViewManager::ReadTogether {
  public:
    // A view of one file returns at once without starting a read. For each file with a driver, a
    // read is begun. Only drivers whose BeginRead succeeded are remembered, so only those get
    // EndRead in the destructor.
    explicit ReadTogether(ViewManager& manager) {
        if (manager.view_->FileCount() < 2) return;
        for (std::size_t i = 0; i < manager.view_->FileCount(); ++i) {
            runtime::data::FileDriver* driver = manager.DriverOf(i);
            if (driver != nullptr && driver->BeginRead() == FileStatus::Ok) {
                drivers_.push_back(driver);
            }
        }
    }
    ~ReadTogether() {
        for (runtime::data::FileDriver* driver : drivers_) driver->EndRead();
    }
    ReadTogether(const ReadTogether&) = delete;
    ReadTogether& operator=(const ReadTogether&) = delete;

  private:
    std::vector<runtime::data::FileDriver*> drivers_;
};

// Drops the sort orders, the current order and the join plans. The other methods rely on view_ and
// primary_ set here.
void ViewManager::Init(View* view, RelationManager* primary) {
    view_ = view;
    primary_ = primary;
    orders_.clear();
    current_ = 0;
    plans_.clear();
}

// An empty key adds an order with key number 0. An unknown key name answers 0 and adds nothing.
// The first order added becomes the current one. The answer is the new order's 1-based number.
int ViewManager::AddSortOrder(const std::string& key) {
    SortOrder order;
    if (!key.empty()) {
        order.key = primary_->Me()->KeyOrder(key);
        if (order.key == 0) return 0;
    }
    orders_.push_back(order);
    if (current_ == 0) current_ = 1;
    return static_cast<int>(orders_.size());
}

bool ViewManager::SetSort(int order) {
    // A number out of range leaves the current order as it was.
    if (order < 1 || order > static_cast<int>(orders_.size())) return false;
    current_ = order;
    return true;
}

void ViewManager::SetRangeByRelation(const std::string& field, RelationManager*,
                                     RelationManager* parent) {
    // The range applies to the order added last; before any order is added, the call has no
    // effect.
    if (orders_.empty()) return;
    orders_.back().rangeField = field;
    orders_.back().rangeParent = parent;
}

std::optional<ReadScope> ViewManager::Scope() {
    std::optional<ReadScope> scope = CurrentScope();
    // Records the range value used for this read, so that RangeChanged can later tell whether the
    // parent's field has moved on.
    rangeRead_ = scope ? scope->equals : KeyValue{};
    return scope;
}

bool ViewManager::RangeChanged() {
    const std::optional<ReadScope> scope = CurrentScope();
    // Compares against the value Scope recorded last; an order without a range compares empty with
    // empty.
    return (scope ? scope->equals : KeyValue{}) != rangeRead_;
}

std::optional<ReadScope> ViewManager::CurrentScope() {
    // No current order gives no scope, and the reads then answer NotFound. An order without a
    // range parent gives a scope with no equals value.
    if (current_ == 0) return std::nullopt;
    const SortOrder& order = orders_[static_cast<std::size_t>(current_ - 1)];
    ReadScope scope{order.key, {}};
    if (order.rangeParent == nullptr) return scope;
    // The parent's field that the relation links to the ranged field.
    std::string parentField;
    if (const Relation* relation = order.rangeParent->RelationTo(primary_)) {
        // When several links name rangeField, the last one wins. When none does, parentField stays
        // empty.
        for (const auto& [mine, theirs] : relation->links) {
            if (theirs == order.rangeField) parentField = mine;
        }
    }
    const runtime::data::FileStructure* parent = order.rangeParent->Me()->Structure();
    const runtime::data::FieldSpec* spec = parent->Layout().FindField(parentField);
    runtime::data::FileDriver* driver = DriverOf(0);
    if (spec == nullptr || driver == nullptr) return std::nullopt;
    // The parent's buffer is read under its lock. A clear buffer leaves nothing to range on, so
    // there is no scope.
    std::lock_guard<std::recursive_mutex> guard(parent->BufferLock());
    if (parent->BufferIsClear()) return std::nullopt;
    scope.equals =
        LinkValue(driver, scope.order, *spec, static_cast<const char*>(parent->Buffer()));
    // A field value the driver cannot turn into a key also gives no scope.
    if (std::holds_alternative<std::monostate>(scope.equals)) return std::nullopt;
    return scope;
}

runtime::data::FileDriver* ViewManager::DriverOf(std::size_t fileIndex) {
    FileManager* manager = FileManager::ForFile(view_->FileAt(fileIndex));
    // Answers nullptr when FileManager::ForFile gives no manager for that file.
    return manager == nullptr ? nullptr : manager->Driver();
}

bool ViewManager::PlanJoins() {
    // Plans are rebuilt only when their count differs from the number of joins, so a Join added
    // after planning triggers a rebuild.
    if (plans_.size() == view_->Joins().size()) return true;
    plans_.clear();
    for (const ViewJoin& join : view_->Joins()) {
        FileManager* manager = FileManager::ForFile(*join.file);
        if (manager == nullptr) return false;
        JoinPlan plan{manager->KeyOrder(join.key), {}};
        const auto& parentLayout = view_->FileAt(static_cast<std::size_t>(join.parent)).Layout();
        for (const std::string& link : join.linkFields) {
            const auto* field = parentLayout.FindField(link);
            // Planning fails on an unknown link field, or on a join key that KeyOrder answers 0
            // for.
            if (field == nullptr || plan.order == 0) return false;
            plan.links.push_back(field);
        }
        plans_.push_back(plan);
    }
    // New plans invalidate the old matches, and the cleared records are rebuilt for every file of
    // the view.
    ForgetMatches();
    cleared_.clear();
    for (std::size_t i = 0; i < view_->FileCount(); ++i) cleared_.push_back(Cleared(i));
    return true;
}

// Builds a record of recordSize bytes: zero bytes, with String fields filled with spaces. This is
// what a join without a match shows.
std::string ViewManager::Cleared(std::size_t fileIndex) const {
    const auto& layout = view_->FileAt(fileIndex).Layout();
    std::string record(layout.recordSize, '\0');
    for (const auto& field : layout.fields) {
        if (field.type == FieldType::String)
            record.replace(field.offset, field.size, field.size, ' ');
    }
    return record;
}

runtime::data::KeyValue ViewManager::LinkOf(std::size_t join, const std::string& record) {
    const JoinPlan& plan = plans_[join];
    // Only the first link field makes the key. A join without links gives an empty key, which
    // Matches treats as no match.
    if (plan.links.empty()) return std::monostate{};
    return LinkValue(DriverOf(join + 1), plan.order, *plan.links.front(), record.data());
}

void ViewManager::ForgetMatches() {
    memo_.assign(plans_.size(), {});
    lookedUp_.assign(plans_.size(), {});
}

// Looks in three places in turn. First lookedUp_, keyed by the parent bytes' address, which
// LookUpJoins filled for this batch. Then the memo, keyed by key value. Last, a single driver
// read, whose result is stored in the memo. An empty key answers Ok with kNone.
Outcome ViewManager::Matches(std::size_t join, const std::string& parentRecord, bool firstOnly,
                             const std::vector<StoredRecord>** matches) {
    static const std::vector<StoredRecord> kNone;
    *matches = &kNone;
    const auto looked = lookedUp_[join].find(&parentRecord);
    if (looked != lookedUp_[join].end()) {
        *matches = looked->second;
        return Outcome::Ok;
    }
    runtime::data::FileDriver* driver = DriverOf(join + 1);
    if (driver == nullptr) return Outcome::Failed;
    KeyValue key = LinkOf(join, parentRecord);
    if (std::holds_alternative<std::monostate>(key)) return Outcome::Ok;
    Memo& memo = memo_[join];
    auto found = memo.find(key);
    if (found == memo.end()) {
        std::vector<StoredRecord> records;
        const FileStatus status =
            driver->Read({plans_[join].order, key}, nullptr, false, Direction::Forward,
                         firstOnly ? 1 : kAllMatches, &records);
        // A NotFound read still stores an empty list, so the same key is not read again.
        if (status != FileStatus::Ok && status != FileStatus::NotFound) return Outcome::Failed;
        found = memo.emplace(std::move(key), std::move(records)).first;
    }
    *matches = &found->second;
    return Outcome::Ok;
}

// Collects the distinct keys that are not yet memoized and fetches them with one ReadKeys per
// join. A nested join takes its parents from the memo of its parent join. Joins are filled in
// declaration order, so that memo is complete when its parent is an earlier join.
Outcome ViewManager::LookUpJoins(const std::vector<StoredRecord>& primaries) {
    // The primaries' records are new: what was looked up for the old ones no longer holds.
    lookedUp_.assign(plans_.size(), {});
    for (std::size_t j = 0; j < plans_.size(); ++j) {
        const ViewJoin& join = view_->Joins()[j];
        runtime::data::FileDriver* driver = DriverOf(j + 1);
        if (driver == nullptr) return Outcome::Failed;
        Memo& memo = memo_[j];
        std::vector<KeyValue> keys;
        const auto want = [&](const std::string& parent) {
            KeyValue key = LinkOf(j, parent);
            if (std::holds_alternative<std::monostate>(key)) return;
            // Found ones are filled in below; an empty entry stands for "none".
            const auto [entry, added] = memo.try_emplace(std::move(key));
            if (added) keys.push_back(entry->first);
            // Keyed by the parent bytes' address, so the entry only holds while those bytes stay
            // where they are: in the caller's batch or in the memo.
            lookedUp_[j].emplace(&parent, &entry->second);
        };
        if (join.parent == 0) {
            for (const StoredRecord& primary : primaries) want(primary.bytes);
        } else {
            for (const auto& [key, parents] : memo_[static_cast<std::size_t>(join.parent - 1)]) {
                for (const StoredRecord& parent : parents) want(parent.bytes);
            }
        }
        if (keys.empty()) continue;
        std::vector<StoredRecord> found;
        if (driver->ReadKeys(plans_[j].order, keys, join.firstMatchOnly, &found) !=
            FileStatus::Ok) {
            // The memo is dropped on failure: its placeholders are still empty and would otherwise
            // read as "no match".
            ForgetMatches();
            return Outcome::Failed;
        }
        // Each record found is filed under the key value stored with it in `where.key`.
        for (StoredRecord& record : found) memo[record.where.key].push_back(std::move(record));
    }
    return Outcome::Ok;
}

Outcome ViewManager::Expand(const StoredRecord& primary, std::vector<ViewRow>* rows,
                            std::size_t* filled) {
    // rowRecords_[0] is the primary's bytes. rowRecords_[k] is the current record of the k-th
    // join, which is what a join with parent k reads.
    rowRecords_.assign(1, &primary.bytes);
    rowJoined_.clear();
    return ExpandFrom(0, primary.where, rows, filled);
}

// Recursion over the joins: each match is pushed, the next join is expanded, and the match is
// popped. Example: 2 matches in join 1 and 3 in join 2 give 6 rows. If join 2 has no match, there
// are 2 rows, each with join 2's fields cleared.
Outcome ViewManager::ExpandFrom(std::size_t join, const runtime::data::RecordPosition& primary,
                                std::vector<ViewRow>* rows, std::size_t* filled) {
    if (join == plans_.size()) {
        WriteRow(primary, rows, filled);
        return Outcome::Ok;
    }
    const ViewJoin& spec = view_->Joins()[join];
    const std::vector<StoredRecord>* found = nullptr;
    if (Matches(join, *rowRecords_[static_cast<std::size_t>(spec.parent)], spec.firstMatchOnly,
                &found) != Outcome::Ok) {
        return Outcome::Failed;
    }
    // No match: one row with the joined file's fields cleared (position 0).
    const std::size_t count = std::max<std::size_t>(found->size(), 1);
    for (std::size_t m = 0; m < count; ++m) {
        const bool matched = !found->empty();
        rowRecords_.push_back(matched ? &(*found)[m].bytes : &cleared_[join + 1]);
        rowJoined_.push_back(matched ? (*found)[m].where.position : 0);
        const Outcome outcome = ExpandFrom(join + 1, primary, rows, filled);
        rowRecords_.pop_back();
        rowJoined_.pop_back();
        if (outcome != Outcome::Ok) return outcome;
    }
    return Outcome::Ok;
}

void ViewManager::WriteRow(const runtime::data::RecordPosition& primary, std::vector<ViewRow>* rows,
                           std::size_t* filled) {
    // Existing rows past *filled are overwritten in place; the vector only grows when every slot
    // is used.
    if (*filled == rows->size()) rows->emplace_back();
    ViewRow& row = (*rows)[(*filled)++];
    row.position.order = current_;
    row.position.primary = primary;
    row.position.joined.assign(rowJoined_.begin(), rowJoined_.end());
    row.records.resize(rowRecords_.size());
    for (std::size_t i = 0; i < rowRecords_.size(); ++i) row.records[i].assign(*rowRecords_[i]);
}

Outcome ViewManager::ReadPage(const ViewPosition* from, bool inclusive, Direction direction,
                              std::size_t count, std::vector<ViewRow>* rows) {
    rows->clear();
    // A start position taken in another sort order is ignored, and reading begins at the scope's
    // start.
    if (from != nullptr && from->order != current_) from = nullptr;
    const std::optional<ReadScope> scope = Scope();
    runtime::data::FileDriver* driver = DriverOf(0);
    if (driver == nullptr || !PlanJoins()) return Outcome::Failed;
    if (!scope) return Outcome::NotFound;
    const bool joined = !plans_.empty();
    // Joined pages can only be read forward.
    if (joined && direction == Direction::Backward) return Outcome::Failed;
    ForgetMatches();
    const ReadTogether together(*this);

    const runtime::data::RecordPosition* cursor = from ? &from->primary : nullptr;
    bool include = inclusive || joined;  // a joined start row's record may hold more rows
    // With joins, reading restarts at the start row's primary record, which is then expanded. Rows
    // are skipped up to the one equal to *from, and that row is kept only if `inclusive`.
    bool skipping = joined && from != nullptr;
    std::vector<StoredRecord> records;
    std::vector<ViewRow> expanded;
    runtime::data::RecordPosition last;
    rows->reserve(std::min(count, kQuickScanPage));
    while (rows->size() < count) {
        // Without joins exactly the missing number of rows is read; with joins a fixed batch is
        // read, since each record can make several rows.
        const FileStatus status = driver->Read(*scope, cursor, include, direction,
                                               joined ? kScanPage : count - rows->size(), &records);
        if (status == FileStatus::NotFound) break;
        if (status != FileStatus::Ok) return Outcome::Failed;
        if (joined && LookUpJoins(records) != Outcome::Ok) return Outcome::Failed;
        last = records.back().where;
        for (StoredRecord& record : records) {
            if (!joined) {
                rows->push_back(RowOf(current_, std::move(record)));
                continue;
            }
            std::size_t expandedCount = 0;
            if (Expand(record, &expanded, &expandedCount) != Outcome::Ok) {
                return Outcome::Failed;
            }
            for (std::size_t e = 0; e < expandedCount; ++e) {
                ViewRow& row = expanded[e];
                if (skipping) {
                    const bool isStart = row.position == *from;
                    if (isStart) skipping = false;
                    if (!isStart || !inclusive) continue;
                }
                // Rows past `count` from the last record are dropped. A page started at the last
                // row's position expands that record again.
                if (rows->size() < count) rows->push_back(std::move(row));
            }
            skipping = false;  // the start row's record is done, found or not
        }
        // The next batch starts after the last primary record read and excludes it.
        cursor = &last;
        include = false;
    }
    return rows->empty() ? Outcome::NotFound : Outcome::Ok;
}

// Text that does not convert to a key reads from the start of the scope.
Outcome ViewManager::ReadPageFrom(std::string_view text, std::size_t count,
                                  std::vector<ViewRow>* rows) {
    rows->clear();
    const std::optional<ReadScope> scope = Scope();
    runtime::data::FileDriver* driver = DriverOf(0);
    if (driver == nullptr || !PlanJoins()) return Outcome::Failed;
    if (!scope) return Outcome::NotFound;
    // Key order 0 gives no key to locate by.
    if (scope->order == 0) return Outcome::Failed;
    const KeyValue key = driver->KeyFromText(scope->order, text);
    if (std::holds_alternative<std::monostate>(key)) {
        return ReadPage(nullptr, false, Direction::Forward, count, rows);
    }
    // Position 0 comes before every record of that key value.
    ViewPosition start{current_, {key, 0}, {}};
    if (plans_.empty()) return ReadPage(&start, true, Direction::Forward, count, rows);
    StoredRecord first;
    const FileStatus status = driver->Locate(*scope, key, &first);
    if (status != FileStatus::Ok) return OutcomeOf(status);
    start.primary = first.where;
    start.joined.clear();
    ForgetMatches();
    std::vector<ViewRow> expanded;
    std::size_t expandedCount = 0;
    if (Expand(first, &expanded, &expandedCount) != Outcome::Ok) return Outcome::Failed;
    // Expand always writes at least one row, because a join without a match still yields one. The
    // first row's position therefore exists and is the inclusive start.
    return ReadPage(&expanded.front().position, true, Direction::Forward, count, rows);
}

Outcome ViewManager::Locate(std::string_view text, ViewRow* row) {
    std::vector<ViewRow> rows;
    const Outcome outcome = ReadPageFrom(text, 1, &rows);
    if (outcome == Outcome::Ok) *row = std::move(rows.front());
    return outcome;
}

// Counts the primary records in the scope, not the expanded rows. No scope gives 0 with Ok.
Outcome ViewManager::Count(std::int64_t* count) {
    const std::optional<ReadScope> scope = Scope();
    runtime::data::FileDriver* driver = DriverOf(0);
    if (driver == nullptr) return Outcome::Failed;
    if (!scope) {
        *count = 0;
        return Outcome::Ok;
    }
    return OutcomeOf(driver->Count(*scope, count));
}

// Rewinds Next to the start of the scope.
void ViewManager::Reset() {
    rowsFilled_ = 0;
    rowNext_ = 0;
    lastPrimary_.reset();
    ended_ = false;
    ForgetMatches();
}

Outcome ViewManager::Next(ViewRow* row) {
    if (rowNext_ >= rowsFilled_ && FillAhead() != Outcome::Ok) {
        // ended_ separates reaching the end (NotFound) from a failed read.
        return ended_ ? Outcome::NotFound : Outcome::Failed;
    }
    // The caller's previous row stays behind, to be filled again.
    std::swap(*row, rowsAhead_[rowNext_++]);
    return Outcome::Ok;
}

Outcome ViewManager::FillAhead() {
    rowsFilled_ = 0;
    rowNext_ = 0;
    // The scope is worked out again for every batch, so a change in the range parent's buffer
    // during a scan changes the range.
    while (rowsFilled_ == 0) {
        if (ended_) return Outcome::NotFound;
        const std::optional<ReadScope> scope = Scope();
        runtime::data::FileDriver* driver = DriverOf(0);
        if (driver == nullptr || !PlanJoins()) return Outcome::Failed;
        if (!scope) {
            ended_ = true;
            return Outcome::NotFound;
        }
        const ReadTogether together(*this);
        const bool quick = primary_->Me()->quickScan;
        std::vector<StoredRecord> records;
        const FileStatus status =
            driver->Read(*scope, lastPrimary_ ? &*lastPrimary_ : nullptr, false, Direction::Forward,
                         quick ? kQuickScanPage : kScanPage, &records);
        // NotFound marks the end, so later calls answer NotFound without reading.
        if (status == FileStatus::NotFound) ended_ = true;
        if (status != FileStatus::Ok) return OutcomeOf(status);
        lastPrimary_ = records.back().where;
        if (!plans_.empty()) {
            // The memo is reset per batch, so it only holds join records for the batch being read.
            ForgetMatches();
            if (LookUpJoins(records) != Outcome::Ok) return Outcome::Failed;
        }
        for (StoredRecord& record : records) {
            if (plans_.empty()) {
                if (rowsFilled_ == rowsAhead_.size()) rowsAhead_.emplace_back();
                rowsAhead_[rowsFilled_++] = RowOf(current_, std::move(record));
            } else if (Expand(record, &rowsAhead_, &rowsFilled_) != Outcome::Ok) {
                return Outcome::Failed;
            }
        }
    }
    return Outcome::Ok;
}

}  // namespace classlib
