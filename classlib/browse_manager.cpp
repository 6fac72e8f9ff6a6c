// BrowseManager; see browse_manager.h.
#include "classlib/browse_manager.h"

#include <algorithm>
#include <cstring>

#include "classlib/list_popup.h"
#include "runtime/date_value.h"
#include "runtime/event_numbers.h"
#include "runtime/opened_window.h"
#include "runtime/picture.h"

namespace classlib {
namespace {

using runtime::data::Direction;
using runtime::data::FieldType;

// Used in AfterOpen to fit rows to the list's height: a height of 85 gives 85 / 10 = 8 rows, and
// never fewer than 1.
constexpr std::size_t kRowHeight = 10;  // dialog units of a list row, its heading included

// A field of a record, shown through its column's picture.
std::string ShowField(const runtime::data::FieldSpec& field, const std::string& record,
                      const std::optional<runtime::Picture>& shown) {
    const char* at = record.data() + field.offset;
    // Fast path that skips the picture. A 30-byte field under a width-10 text picture shows its
    // first 10 bytes; a 4-byte field shows its 4 bytes followed by 6 blanks.
    if (field.type == FieldType::String && shown && shown->kind() == runtime::Picture::Kind::Text) {
        // A text through a text picture: cut or blank-padded to its width, straight from the
        // record's bytes.
        std::string text(at, std::min<std::size_t>(field.size, shown->width()));
        text.resize(static_cast<std::size_t>(shown->width()), ' ');
        return text;
    }
    runtime::PictureValue value;
    switch (field.type) {
        case FieldType::Short:
            // A Date or Real is copied bytewise, since a field's offset in the record need not
            // suit its type's alignment.
            value = std::int64_t{runtime::data::ReadShort(record.data(), field.offset)};
            break;
        case FieldType::Date: {
            runtime::Date date;
            std::memcpy(&date, at, sizeof date);
            value = date;
            break;
        }
        case FieldType::Real: {
            double real = 0;
            std::memcpy(&real, at, sizeof real);
            value = real;
            break;
        }
        case FieldType::String:
            value = std::string(at, field.size);
            break;
    }
    if (shown) return shown->Format(value);
    // A column without a parsed picture shows only String fields, raw. Its numbers and dates come
    // out empty.
    return std::holds_alternative<std::string>(value) ? std::get<std::string>(value) : "";
}

}  // namespace

// Clears everything from an earlier use and registers with the window. The page is left empty, so
// the ChooseSortOrder in AfterOpen reads the top page.
void BrowseManager::Initialise(int listControl, View* view, RelationManager* primary,
                               WindowManager* window) {
    list_ = listControl;
    view_def_ = view;
    primary_ = primary;
    window_ = window;
    view_.Init(view, primary);
    orders_.clear();
    order_ = 0;
    fields_.clear();
    columns_.clear();
    page_.clear();
    choice_ = 0;
    window->AddItem(*this);
}

// Current() takes order number n as orders_[n-1], so the numbers from view_ must follow the order
// in which keys are added. A 0 means the view refused the key and nothing is recorded. The first
// accepted order becomes the current one.
int BrowseManager::AddSortOrder(Step* step, const std::string& key) {
    const int number = view_.AddSortOrder(key);
    if (number == 0) return 0;
    orders_.push_back(Order{step, nullptr, key});
    if (order_ == 0) order_ = number;
    return number;
}

// A locator belongs to the order added just before it. With no order yet, it is dropped.
void BrowseManager::AddLocator(Locator* locator) {
    if (!orders_.empty()) orders_.back().locator = locator;
}

// nullptr when no order has been accepted (order_ 0) or the number is out of range.
BrowseManager::Order* BrowseManager::Current() {
    const int order = order_;
    if (order < 1 || order > static_cast<int>(orders_.size())) return nullptr;
    return &orders_[static_cast<std::size_t>(order - 1)];
}

runtime::Window* BrowseManager::Model() const {
    runtime::OpenedWindow* window = window_ ? window_->Window() : nullptr;
    return window ? &window->Model() : nullptr;
}

bool BrowseManager::Selecting() const {
    return window_ && window_->REQUEST == kSelectRecord;
}

int BrowseManager::ChooseSortOrder(int force) {
    return SetSortOrder(order_, force);
}

// If the view refuses the order, nothing changes and 0 is returned. A changed order, or a missing
// page, starts again from the first row. The same order with force reloads around the chosen row,
// and without force it leaves the page as it is. The locator is reset in every case. Returns 1
// only when the order changed.
int BrowseManager::SetSortOrder(int order, int force) {
    const bool changed = order != order_;
    if (!view_.SetSort(order)) return 0;
    order_ = order;
    if (Order* current = Current(); current && current->locator) current->locator->Reset();
    if (changed || page_.empty()) {
        ForgetLimits();
        Top();
    } else if (force != 0) {
        ForgetLimits();
        ReloadAroundCurrent();
    }
    return changed ? 1 : 0;
}

void BrowseManager::AfterOpen() {
    if (runtime::Window* model = Model()) {
        const auto& at = model->Structure().Control(list_).at;
        pageSize_ = std::max<std::size_t>(1, static_cast<std::size_t>(at.height) / kRowHeight);
        // A list that is not choosing a row for its caller has nothing to choose for: its
        // select control is hidden or, when it stays, greyed.
        if (SELECTCONTROL != 0 && !Selecting()) {
            model->SetProperty(SELECTCONTROL,
                               HIDESELECT != 0 ? runtime::prop::kHide : runtime::prop::kDisable,
                               "1");
        }
    }
    // page_ is still empty after Initialise, so this forced call shows the top page.
    ChooseSortOrder(1);
}

// With window_ null, Model() gives null, so Show and TakeEvent do nothing. AskRecord checks
// window_ again after the form for the same reason.
void BrowseManager::Kill() {
    page_.clear();
    choice_ = 0;
    window_ = nullptr;
}

void BrowseManager::Reset(int force) {
    if (view_.RangeChanged()) {
        // The page belongs to the former range: the list starts again from its first row.
        ForgetLimits();
        Top();
        return;
    }
    // Without force the page stays as it was last shown: giving the list the same rows again
    // would only repeat them (after every form or look-up the list regains the focus).
    if (force != 0) ChooseSortOrder(force);
}

// --- Reading pages

void BrowseManager::ForgetLimits() {
    // Limits are the first and last keys that each order's step uses to place the thumb. They are
    // cached per order and dropped whenever records may have changed.
    for (Order& order : orders_) order.limitsKnown = false;
}

// Reading the view's first and last rows costs two reads, made only once per order until
// ForgetLimits. If either read comes back empty (an empty view), the thumb is 0 and the limits
// stay unknown, so a later call tries again.
int BrowseManager::Thumb(Order& order, const ViewRow& row) {
    // The first row of the order stands at the top whatever the limits are: a list just opened
    // needs no look at its last row.
    if (!order.limitsKnown && pageFromTop_ && &row == &page_.front()) return 0;
    if (!order.limitsKnown) {
        std::vector<ViewRow> first;
        std::vector<ViewRow> last;
        view_.ReadPage(nullptr, false, Direction::Forward, 1, &first);
        view_.ReadPage(nullptr, false, Direction::Backward, 1, &last);
        if (first.empty() || last.empty()) return 0;
        order.step->SetLimits(first.front().position.primary.key,
                              last.front().position.primary.key);
        order.limitsKnown = true;
    }
    return order.step->Thumb(row.position.primary.key);
}

void BrowseManager::Top() {
    std::vector<ViewRow> rows;
    view_.ReadPage(nullptr, false, Direction::Forward, pageSize_, &rows);
    ShowFirstPage(std::move(rows), 1);
}

// Gives the 1-based index of the row at `position` in the view's first page, matched on the
// primary record's position alone, or 0 if that row is not there. This lets a row near the top
// keep the page anchored at the first row.
int BrowseManager::ReadFirstPage(const ViewPosition& position, std::vector<ViewRow>* rows) {
    view_.ReadPage(nullptr, false, Direction::Forward, pageSize_, rows);
    const auto found = std::find_if(rows->begin(), rows->end(), [&](const ViewRow& row) {
        return row.position.primary.position == position.primary.position;
    });
    return found == rows->end() ? 0 : static_cast<int>(found - rows->begin()) + 1;
}

void BrowseManager::ShowFirstPage(std::vector<ViewRow> rows, int choice) {
    page_ = std::move(rows);
    pageFromTop_ = true;
    // A choice of 12 on a 5-row page becomes 5; an empty page always gives 0.
    choice_ = page_.empty() ? 0 : std::clamp(choice, 1, static_cast<int>(page_.size()));
    Show();
}

// pageFromTop_ is true only when no row precedes the page's first row. Finding that out costs one
// backward read.
void BrowseManager::NotePageStart() {
    std::vector<ViewRow> earlier;
    if (!page_.empty()) {
        view_.ReadPage(&page_.front().position, false, Direction::Backward, 1, &earlier);
    }
    pageFromTop_ = earlier.empty();
}

void BrowseManager::Bottom() {
    std::vector<ViewRow> rows;
    // The rows come back last first and are reversed so that page_ always runs top to bottom. The
    // last row is chosen.
    view_.ReadPage(nullptr, false, Direction::Backward, pageSize_, &rows);
    std::reverse(rows.begin(), rows.end());
    page_ = std::move(rows);
    NotePageStart();
    choice_ = static_cast<int>(page_.size());
    Show();
}

// Inside the page only the choice moves. Past an edge, one row is read beyond it and the page
// scrolls by one, dropping a row at the other end. With pageSize_ 8 and choice 8, Down reads row
// 9, the page keeps rows 2 to 9, and the choice stays 8. At the view's end the page is redrawn
// unchanged.
void BrowseManager::Move(int rows) {
    if (page_.empty()) return Top();
    const int target = choice_ + rows;
    if (target >= 1 && target <= static_cast<int>(page_.size())) {
        choice_ = target;
        return Show();
    }
    const bool down = rows > 0;
    std::vector<ViewRow> more;
    const ViewPosition& edge = down ? page_.back().position : page_.front().position;
    view_.ReadPage(&edge, false, down ? Direction::Forward : Direction::Backward, 1, &more);
    if (more.empty()) return Show();
    if (down) {
        page_.push_back(std::move(more.front()));
        if (page_.size() > pageSize_) {
            page_.erase(page_.begin());
            // A row dropped off the top proves that something lies above the page, so no read is
            // needed.
            pageFromTop_ = false;
        }
        choice_ = static_cast<int>(page_.size());
    } else {
        page_.insert(page_.begin(), std::move(more.front()));
        if (page_.size() > pageSize_) page_.pop_back();
        // Going up, whether the new first row is the view's first is unknown, hence the backward
        // read.
        NotePageStart();
        choice_ = 1;
    }
    Show();
}

// With pageSize_ 8 and the page holding rows 11 to 18, PageDown that gets rows 19 to 21 leaves 14
// to 21, so a full page is shown when enough rows exist. The choice keeps its index, clamped. With
// nothing more to read, the choice jumps to the last row, or to the first going up.
void BrowseManager::PageMove(Direction direction) {
    if (page_.empty()) return Top();
    const bool down = direction == Direction::Forward;
    std::vector<ViewRow> more;
    const ViewPosition& edge = down ? page_.back().position : page_.front().position;
    view_.ReadPage(&edge, false, direction, pageSize_, &more);
    if (more.empty()) {
        choice_ = down ? static_cast<int>(page_.size()) : 1;
        return Show();
    }
    if (down) {
        page_.insert(page_.end(), std::make_move_iterator(more.begin()),
                     std::make_move_iterator(more.end()));
        if (page_.size() > pageSize_) pageFromTop_ = false;
        page_.erase(page_.begin(),
                    page_.end() - static_cast<std::ptrdiff_t>(std::min(pageSize_, page_.size())));
    } else {
        std::reverse(more.begin(), more.end());
        more.insert(more.end(), std::make_move_iterator(page_.begin()),
                    std::make_move_iterator(page_.end()));
        // The rows read, reversed to run top down, are followed by the old page and then cut to
        // pageSize_ from the top.
        more.resize(std::min(pageSize_, more.size()));
        page_ = std::move(more);
        NotePageStart();
    }
    choice_ = std::clamp(choice_, 1, static_cast<int>(page_.size()));
    Show();
}

// A text past every row shows the bottom page. Otherwise the found row heads the page and is
// chosen. FillFromAbove tops up a short page and moves the choice down by as many rows as it adds,
// so the found row stays chosen.
void BrowseManager::Locate(const std::string& text) {
    std::vector<ViewRow> rows;
    view_.ReadPageFrom(text, pageSize_, &rows);
    if (rows.empty()) return Bottom();
    page_ = std::move(rows);
    choice_ = 1;
    FillFromAbove();
    NotePageStart();
    Show();
}

// Places the row at `position` as row `index` of the page: up to index-1 rows before it, the rest
// from it onward. With index 3 and pageSize_ 8, that is up to 2 rows before and up to 6 after. If
// nothing is found from the position on, the choice falls on the last row before it. If both reads
// are empty, the bottom page is shown.
void BrowseManager::LoadAround(const ViewPosition& position, int index) {
    std::vector<ViewRow> before;
    std::vector<ViewRow> after;
    const auto wantedBefore = static_cast<std::size_t>(std::max(index - 1, 0));
    if (wantedBefore > 0) {
        view_.ReadPage(&position, false, Direction::Backward, wantedBefore, &before);
    }
    view_.ReadPage(&position, true, Direction::Forward, pageSize_ - before.size(), &after);
    if (after.empty() && before.empty()) return Bottom();
    std::reverse(before.begin(), before.end());
    choice_ = after.empty() ? static_cast<int>(before.size()) : static_cast<int>(before.size()) + 1;
    before.insert(before.end(), std::make_move_iterator(after.begin()),
                  std::make_move_iterator(after.end()));
    page_ = std::move(before);
    FillFromAbove();
    NotePageStart();
    Show();
}

// Reads the missing count backward, prepends it, and shifts the choice. A 5-row page of 8 with
// choice 1 gets 3 earlier rows, and the choice becomes 4.
void BrowseManager::FillFromAbove() {
    if (page_.empty() || page_.size() >= pageSize_) return;
    std::vector<ViewRow> earlier;
    view_.ReadPage(&page_.front().position, false, Direction::Backward, pageSize_ - page_.size(),
                   &earlier);
    choice_ += static_cast<int>(earlier.size());
    std::reverse(earlier.begin(), earlier.end());
    earlier.insert(earlier.end(), std::make_move_iterator(page_.begin()),
                   std::make_move_iterator(page_.end()));
    page_ = std::move(earlier);
}

void BrowseManager::ReloadAroundCurrent() {
    if (page_.empty() || choice_ < 1) return Top();
    // Copied, not referenced, because both branches replace page_.
    const ViewPosition current = page_[static_cast<std::size_t>(choice_ - 1)].position;
    // A page that started at the top is re-read from the top, so it stays anchored there. The row
    // is chosen again by its position, or the old index is kept if the row is gone.
    if (!pageFromTop_) return LoadAround(current, choice_);
    std::vector<ViewRow> first;
    const int at = ReadFirstPage(current, &first);
    ShowFirstPage(std::move(first), at != 0 ? at : choice_);
}

// Positions the record now in the primary file's buffer under the current order. The key part is
// filled only when there is an order with a key and a driver; otherwise it is left default.
ViewPosition BrowseManager::PositionOfBuffer() {
    ViewPosition position;
    position.order = order_;
    FileManager* file = primary_->Me();
    position.primary.position = file->Position();
    const Order* order = Current();
    runtime::data::FileDriver* driver = file->Driver();
    if (order && driver && !order->key.empty()) {
        const OwnRecordInBuffer own(*file);
        position.primary.key =
            driver->KeyOf(file->KeyOrder(order->key), file->Structure()->Buffer());
    }
    return position;
}

// Pairs fields and column pictures by index, up to the shorter of the two lists. A field the
// layout lacks gives a null field, and a picture that does not parse gives an empty optional.
void BrowseManager::ResolveColumns(const runtime::Window& model) {
    const auto& formats = model.Structure().Control(list_).format.columns;
    const auto& layout = view_def_->Primary().Layout();
    columns_.clear();
    for (std::size_t i = 0; i < fields_.size() && i < formats.size(); ++i) {
        columns_.push_back(
            Column{layout.FindField(fields_[i]), runtime::Picture::Parse(formats[i].picture)});
    }
}

void BrowseManager::Show() {
    runtime::Window* model = Model();
    if (!model) return;
    // Columns are resolved on the first Show that has a window, and again whenever their count
    // differs from fields_.
    if (columns_.size() != fields_.size()) ResolveColumns(*model);
    std::vector<runtime::ListRow> rows;
    rows.reserve(page_.size());
    for (const ViewRow& row : page_) {
        runtime::ListRow shown;
        shown.reserve(columns_.size());
        for (const Column& column : columns_) {
            // Only each row's first record is shown, read through the primary file's layout.
            shown.push_back(column.field
                                ? ShowField(*column.field, row.records.front(), column.picture)
                                : std::string());
        }
        rows.push_back(std::move(shown));
    }
    model->SetListRows(list_, std::move(rows));
    // The backend hears of the chosen row and the thumb only when they change.
    if (model->ControlChoice(list_) != choice_) model->SetControlChoice(list_, choice_);
    Order* order = Current();
    // A thumb is computed only for an order with a step and only when a row is chosen.
    if (order && order->step && choice_ >= 1) {
        const std::string thumb =
            std::to_string(Thumb(*order, page_[static_cast<std::size_t>(choice_ - 1)]));
        if (model->Property(list_, kListThumbProperty) != thumb) {
            model->SetProperty(list_, kListThumbProperty, thumb);
        }
    }
}

// --- Events

int BrowseManager::TakeEvent(WindowManager& manager, const runtime::Event& event) {
    (void)manager;
    // Without an opened window, every event passes through untouched.
    runtime::Window* model = Model();
    if (!model) return kGoOn;
    // A key pressed before the user clicked anything goes to the list when it has the focus.
    if (event.number == runtime::event::kAlertKey && event.control == 0 &&
        model->FocusedControl() == list_) {
        return TakeKey(window_->Window()->KeyCode());
    }
    // Any other event with no control is not one for the list.
    if (event.control == 0) return kGoOn;
    switch (event.number) {
        case runtime::event::kNewSelection:
            if (event.control == list_) {
                // The user's click is kept within 0 to the page's size. Clicking also clears any
                // text typed into the locator.
                choice_ =
                    std::clamp(model->ControlChoice(list_), 0, static_cast<int>(page_.size()));
                if (Order* order = Current(); order && order->locator) order->locator->Reset();
            } else if (model->Structure().Control(event.control).kind ==
                       runtime::ControlKind::Sheet) {
                // Re-applies the current order without force: the locator is reset, and the page
                // is read only if it is empty.
                ChooseSortOrder(0);
            }
            return kGoOn;
        case runtime::event::kAccepted:
            return TakeAccepted(event.control);
        case runtime::event::kAlertKey:
            if (event.control != list_) return kGoOn;
            return TakeKey(window_->Window()->KeyCode());
        default:
            return kGoOn;
    }
}

// Accepting the list selects when the window was asked to select. Otherwise it opens the change
// form, if there is an update procedure and either a change control exists or the window was
// opened to view a record. Of the buttons, select works only while selecting.
int BrowseManager::TakeAccepted(int control) {
    if (control == list_) {
        if (Selecting()) {
            Select();
        } else if (ASKPROCEDURE != 0 && (CHANGECONTROL != 0 || window_->REQUEST == kViewRecord)) {
            AskRecord(kChangeRecord);
        }
        return kGoOn;
    }
    if (control == SELECTCONTROL && Selecting()) {
        Select();
    } else if (control == INSERTCONTROL) {
        AskRecord(kInsertRecord);
    } else if (control == CHANGECONTROL) {
        AskRecord(kChangeRecord);
    } else if (control == DELETECONTROL) {
        AskRecord(kDeleteRecord);
    }
    return kGoOn;
}

// Movement keys clear the locator first, so the typed search text does not survive a move. Keys
// that nothing here handles go to the locator, which may answer with a text to locate.
int BrowseManager::TakeKey(int code) {
    namespace key = runtime::key;
    Order* order = Current();
    const bool moves = code == key::kUp || code == key::kDown || code == key::kPageUp ||
                       code == key::kPageDown || code == key::kHome || code == key::kEnd;
    if (moves && order && order->locator) order->locator->Reset();
    switch (code) {
        case key::kUp:
            Move(-1);
            return kGoOn;
        case key::kDown:
            Move(1);
            return kGoOn;
        case key::kPageUp:
            PageMove(Direction::Backward);
            return kGoOn;
        case key::kPageDown:
            PageMove(Direction::Forward);
            return kGoOn;
        case key::kHome:
            Top();
            return kGoOn;
        case key::kEnd:
            Bottom();
            return kGoOn;
        case key::kEnter:
            return TakeAccepted(list_);
        case key::kInsert:
            if (INSERTCONTROL != 0) AskRecord(kInsertRecord);
            return kGoOn;
        case key::kDelete:
            if (DELETECONTROL != 0) AskRecord(kDeleteRecord);
            return kGoOn;
        case key::kMouseRight:
            if (USEPOPUP != 0) Popup();
            return kGoOn;
        default:
            break;
    }
    if (!order || !order->locator) return kGoOn;
    if (std::optional<std::string> text = order->locator->TakeKey(code)) Locate(*text);
    return kGoOn;
}

// Toolbar actions take the same paths as the matching buttons and keys, so the same conditions
// apply to them.
int BrowseManager::TakeToolbarAction(ToolbarAction action) {
    namespace key = runtime::key;
    switch (action) {
        case ToolbarAction::Insert:
            return TakeAccepted(INSERTCONTROL);
        case ToolbarAction::Change:
            return TakeAccepted(CHANGECONTROL);
        case ToolbarAction::Delete:
            return TakeAccepted(DELETECONTROL);
        case ToolbarAction::Select:
            return TakeAccepted(SELECTCONTROL);
        case ToolbarAction::Top:
            return TakeKey(key::kHome);
        case ToolbarAction::PageUp:
            return TakeKey(key::kPageUp);
        case ToolbarAction::Up:
            return TakeKey(key::kUp);
        case ToolbarAction::Down:
            return TakeKey(key::kDown);
        case ToolbarAction::PageDown:
            return TakeKey(key::kPageDown);
        case ToolbarAction::Bottom:
            return TakeKey(key::kEnd);
    }
    return kGoOn;
}

// --- Requests

void BrowseManager::Popup() {
    // Each offer pairs a cp1251 text with the control whose press it stands for. Change, delete
    // and select are offered only when a row exists. The popup's answer is 1-based, and anything
    // below 1 means nothing was chosen.
    struct Offer {
        const char* text;  // cp1251
        int control;
    };
    std::vector<Offer> offers;
    if (EDITVIAPOPUP != 0) {
        if (INSERTCONTROL != 0)
            offers.push_back({"\xC4\xEE\xE1\xE0\xE2\xE8\xF2\xFC", INSERTCONTROL});
        if (CHANGECONTROL != 0 && !page_.empty()) {
            offers.push_back({"\xC8\xE7\xEC\xE5\xED\xE8\xF2\xFC", CHANGECONTROL});
        }
        if (DELETECONTROL != 0 && !page_.empty()) {
            offers.push_back({"\xD3\xE4\xE0\xEB\xE8\xF2\xFC", DELETECONTROL});
        }
    }
    if (SELECTCONTROL != 0 && Selecting() && !page_.empty()) {
        offers.push_back({"\xC2\xFB\xE1\xF0\xE0\xF2\xFC", SELECTCONTROL});
    }
    std::vector<std::string> items;
    for (const Offer& offer : offers) items.emplace_back(offer.text);
    const int chosen = RunListPopup(items);
    if (chosen >= 1) TakeAccepted(offers[static_cast<std::size_t>(chosen - 1)].control);
}

// Fetches the chosen row's record into the primary buffer. If the record is gone, the error is
// reported through the window's error manager when there is one, and the page is reloaded around
// the same place. Any outcome but Ok gives false.
bool BrowseManager::CurrentInBuffer() {
    if (choice_ < 1 || choice_ > static_cast<int>(page_.size())) return false;
    const ViewRow& row = page_[static_cast<std::size_t>(choice_ - 1)];
    const Outcome outcome = primary_->Me()->Fetch(row.position.primary.position);
    if (outcome == Outcome::NotFound) {
        if (ErrorManager* errors = window_->ERRORS) {
            errors->ThrowFile(ErrorId::RecordNotFound, primary_->Me()->Name());
        }
        ForgetLimits();
        ReloadAroundCurrent();
    }
    return outcome == Outcome::Ok;
}

// The request completes only once the chosen record is in the primary buffer.
void BrowseManager::Select() {
    if (!CurrentInBuffer()) return;
    window_->SetResponse(kRequestCompleted);
}

// Change and delete need the chosen record in the buffer first; insert does not. Only a completed
// form reloads the page. After a delete, or when the buffer holds no record (position 0), the page
// reloads around the old choice. Otherwise the record is found again by its position and key: on
// the top page if it lies there, else placed at its old row.
void BrowseManager::AskRecord(int request) {
    if (ASKPROCEDURE == 0 || window_ == nullptr) return;
    if (request != kInsertRecord && !CurrentInBuffer()) return;
    // The choice from before the form, used to put the record back on the same row; a kept 4 shows
    // it as the fourth row when enough rows lie above it.
    const int kept = choice_;
    const int response = window_->RunUpdateForm(request);
    if (window_ == nullptr || response != kRequestCompleted) return;
    ForgetLimits();
    if (request == kDeleteRecord || primary_->Me()->Position() == 0) return ReloadAroundCurrent();
    const ViewPosition saved = PositionOfBuffer();
    if (pageFromTop_) {
        std::vector<ViewRow> first;
        if (const int at = ReadFirstPage(saved, &first); at != 0) {
            return ShowFirstPage(std::move(first), at);
        }
    }
    LoadAround(saved, std::max(kept, 1));
}

}  // namespace classlib
