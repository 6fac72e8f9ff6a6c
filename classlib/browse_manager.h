// BrowseManager: a scrolling list of a window filled page by page from a VIEW (view_manager.h),
// never from the whole file. It keeps the visible page (each row's fields as the list shows them
// and its position in the VIEW), its sort orders with their steps and locators, and runs the
// list's update requests.
// With USEPOPUP the right mouse button offers the same requests in a popup (list_popup.h).
//
// What the user does to the list arrives as events of the window: a row chosen, a key typed
// into the list (movement keys page through the VIEW; other characters go to the current
// order's locator, if it has one), Enter or a double click (select in select mode, otherwise a
// change), the insert, change, delete and select controls. Update requests go, with ASKPROCEDURE
// set, to the window manager's RunUpdateForm with the record put in the file's record buffer;
// after a completed request the list is read again around the changed record. In select mode
// (the window's REQUEST is 4) the select control, Enter or a double click leaves the chosen
// record in the buffer and closes the window with response 1. HIDESELECT hides the select
// control when the window is not selecting; without it the control is disabled then. An action on a
// row whose record was deleted elsewhere says so ("Record Not Found") and reads the list again.
//
// A reset (a refresh, regaining the focus) reads the list again from its first row whenever the
// range its order is limited to has changed since the page was read.
//
// ChooseSortOrder is the operation a procedure overrides to tie orders to its tabs; the base
// keeps the current order. Not thread-safe: a browse lives on its window's thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "classlib/browse_steps.h"
#include "classlib/toolbar_manager.h"
#include "classlib/view_manager.h"
#include "classlib/window_manager.h"
#include "runtime/picture.h"

namespace classlib {

// The list's scroll thumb, 0 to 100: a property of the list control that the browse sets.
inline constexpr int kListThumbProperty = 0x7D40;

class BrowseManager : public WindowComponent, public ToolbarTarget {
  public:
    // --- Settings, as procedures set them.
    int USEPOPUP = 0;
    int EDITVIAPOPUP = 0;
    int USEWAITCURSOR = 0;
    int ASKPROCEDURE = 0;
    int SELECTCONTROL = 0;
    int INSERTCONTROL = 0;
    int CHANGECONTROL = 0;
    int DELETECONTROL = 0;
    int HIDESELECT = 0;

    // The list control, the VIEW over the primary file, the primary file's relation manager and
    // the window manager whose window shows the list; registers itself with the window manager.
    void Initialise(int listControl, View* view, RelationManager* primary, WindowManager* window);
    // Adds an order by a key of the primary file with its step; answers its number (1-based).
    int AddSortOrder(Step* step, const std::string& key);
    // The locator of the order added last; not owned.
    void AddLocator(Locator* locator);
    // The next list column shows the primary file's field `label` through the column's picture:
    // AddField for texts, AddFieldByReference for numbers and dates.
    void AddField(const std::string& label) { fields_.push_back(label); }
    void AddFieldByReference(const std::string& label) { fields_.push_back(label); }
    [[nodiscard]] ViewManager& Sorts() { return view_; }

    // Picks the order; the base keeps the current one. Answers SetSortOrder's result.
    virtual int ChooseSortOrder(int force);
    // Makes `order` current and fills the list from its first row when it changed, or reads the
    // page again when `force` is set. Answers 1 when the order changed, else 0.
    int SetSortOrder(int order, int force);
    [[nodiscard]] int CurrentOrder() const { return order_; }

    // The page the list shows and the chosen row on it (1-based; 0 none).
    [[nodiscard]] const std::vector<ViewRow>& Page() const { return page_; }
    [[nodiscard]] int CurrentRow() const { return choice_; }
    [[nodiscard]] std::size_t PageSize() const { return pageSize_; }

    // --- WindowComponent
    int TakeEvent(WindowManager& manager, const runtime::Event& event) override;
    void Reset(int force) override;
    void AfterOpen() override;
    void Kill() override;
    // --- ToolbarTarget
    int TakeToolbarAction(ToolbarAction action) override;

  private:
    // How a list column shows its field: resolved once, when the window first shows rows.
    struct Column {
        const runtime::data::FieldSpec* field = nullptr;
        std::optional<runtime::Picture> picture;
    };
    struct Order {
        Step* step = nullptr;
        Locator* locator = nullptr;
        std::string key;
        bool limitsKnown = false;
    };

    [[nodiscard]] bool Selecting() const;
    [[nodiscard]] runtime::Window* Model() const;
    int TakeAccepted(int control);
    int TakeKey(int code);
    void AskRecord(int request);
    // USEPOPUP: the right mouse button offers the list's actions ("Добавить", "Изменить",
    // "Удалить" with EDITVIAPOPUP; "Выбрать" while selecting) and carries out the one chosen.
    void Popup();
    void Select();
    // Puts the chosen row's record into the buffer. A row whose record is gone (deleted
    // elsewhere) is reported ("Record Not Found") and the list read again; answers false then.
    bool CurrentInBuffer();
    void Show();
    void ResolveColumns(const runtime::Window& model);
    // The step's limits (the order's first and last key) are read when a thumb first needs them.
    void ForgetLimits();
    [[nodiscard]] int Thumb(Order& order, const ViewRow& row);
    void Top();
    void Bottom();
    void Move(int rows);
    void PageMove(runtime::data::Direction direction);
    void Locate(const std::string& text);
    // Reads the page again so that the row at `position` stands at `index` (1-based).
    void LoadAround(const ViewPosition& position, int index);
    // Reads the page again around the chosen row. A page that started with the order's first
    // row starts with it again, the row still chosen where it is on that page (else the row at
    // the same place); otherwise the row stays where it was, the rows before it filling the page.
    void ReloadAroundCurrent();
    // Reads the order's first page into `rows`; answers where the record of `position` is on it
    // (1-based; 0 when it is not).
    int ReadFirstPage(const ViewPosition& position, std::vector<ViewRow>* rows);
    // Shows `rows` as the order's first page with the row at `choice` (clamped) chosen.
    void ShowFirstPage(std::vector<ViewRow> rows, int choice);
    // Notes whether the page starts with the order's first row.
    void NotePageStart();
    // Near the end of the order a page is filled up with the rows before it, the chosen row
    // kept, so that it never shows fewer rows than the file has.
    void FillFromAbove();
    // Where the record that this thread last read or saved stands in the current order (after
    // a form, the one it saved), whatever another window has put into the shared buffer since.
    [[nodiscard]] ViewPosition PositionOfBuffer();
    [[nodiscard]] Order* Current();

    int list_ = 0;
    View* view_def_ = nullptr;
    RelationManager* primary_ = nullptr;
    WindowManager* window_ = nullptr;
    ViewManager view_;
    std::vector<Order> orders_;
    std::vector<std::string> fields_;
    std::vector<Column> columns_;
    std::vector<ViewRow> page_;
    int order_ = 0;  // the current sort order; 0 before the first is added
    int choice_ = 0;
    bool pageFromTop_ = false;  // page_ starts with the order's first row
    std::size_t pageSize_ = 10;
};

}  // namespace classlib
