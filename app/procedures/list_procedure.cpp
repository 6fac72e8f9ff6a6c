// RunList: the browses' and selection lists' window procedure; see list_procedure.h.
#include "app/procedures/list_procedure.h"

#include <map>
#include <memory>

#include "app/dictionary/dictionary.h"
#include "app/procedures/window_layout.h"
#include "app/procedures/window_procedure.h"
#include "app/program/program_module.h"
#include "classlib/browse_manager.h"

namespace app::procedures {
namespace {

using dictionary::File;
using dictionary::Relate;

// The tab rule of the lists: tab 2 -> order 1, tab 3 -> order 2, any other -> the last order
// (the last one added belongs to the first tab).
class TabbedBrowse final : public classlib::BrowseManager {
  public:
    // Holds references only: the definition and the window manager (the ListWindow that owns this
    // browse) must outlive it.
    TabbedBrowse(const ListDefinition& definition, classlib::WindowManager& window)
        : definition_(definition), window_(window) {}

    int ChooseSortOrder(int force) override {
        const int orders = static_cast<int>(definition_.orders.size());
        runtime::OpenedWindow* window = window_.Window();
        // Without an opened window the tab counts as 1, which picks the last order.
        const int tab = window ? window->Model().ControlChoice(definition_.sheet) : 1;
        // Worked example for SudaList's three orders: tab 1 gives 3 (SUD:Kodu, the code order),
        // tab 2 gives 1 (SUD:NameSudna), tab 3 gives 2 (SUD:NameSudnaUSD).
        const int order = tab == 2 ? 1 : tab == 3 ? 2 : orders;
        // The min clamps a two-order list: tab 3 gives min(2, 2) = 2.
        return SetSortOrder(std::min(order, orders), force);
    }

  private:
    const ListDefinition& definition_;
    classlib::WindowManager& window_;
};

// The procedure's VIEW, one per thread, set up on the thread's first call; it projects the fields
// the list shows.
classlib::View& ThreadView(const ListDefinition& definition) {
    // Keyed by the definition's address, so each list has its own view on each thread; entries are
    // never erased, so a view lives until its thread ends and is reused by later runs of that list
    // there.
    thread_local std::map<const ListDefinition*, std::unique_ptr<classlib::View>> views;
    std::unique_ptr<classlib::View>& view = views[&definition];
    if (!view) {
        // The projection is made only when the view is created, from the definition's columns in
        // their order.
        view = std::make_unique<classlib::View>(File(definition.primary));
        std::vector<std::string> fields;
        for (const ColumnDef& column : definition.columns) fields.emplace_back(column.field);
        view->Project(std::move(fields));
    }
    return *view;
}

class ListWindow final : public WindowProcedure {
  public:
    // browse_ receives *this as its window manager, so ChooseSortOrder reads the sheet of this
    // very window.
    ListWindow(const ListDefinition& definition, runtime::WindowObject& window)
        : WindowProcedure(definition.procedure, window, Resizing::Proportional),
          definition_(definition),
          view_(ThreadView(definition)),
          browse_(definition, *this),
          dependency_(definition.dependency) {}

    void Reset(int force) override {
        // FORCEDRESET accumulates every force passed in, even when the early return below skips
        // the reset.
        FORCEDRESET += force;
        runtime::OpenedWindow* window = Window();
        // When the model accepts all, the stamp is left old, so a pending refresh is still
        // reported to the next event.
        if (window && window->Model().AcceptAll()) return;
        // Stamping comes before the base reset: the reload that follows covers every refresh so
        // far, and NeedRefresh then reports only later ones.
        AppNetRefresh().StampList(lastDate_, lastTime_);
        WindowManager::Reset(force);
    }

    int HandleEvent() override {
        // Each event first asks whether a refresh newer than the stamp concerns the dependency
        // text (such as "|Dol|"); Reset(1) restamps, so one refresh causes one reload.
        if (AppNetRefresh().NeedRefresh(lastDate_, lastTime_, dependency_)) Reset(1);
        return WindowManager::HandleEvent();
    }

    int HandleAccepted() override {
        const int result = WindowManager::HandleAccepted();
        if (definition_.accepted && Window()) {
            definition_.accepted(*this, Window()->Model().AcceptedControl());
        }
        return result;
    }

    int RunUpdateForm(int request) override {
        (void)WindowManager::RunUpdateForm(request);
        // A view request, or a list without an update form, answers 2 without running anything.
        if (REQUEST == classlib::kViewRecord || !definition_.updateForm) {
            return classlib::kRequestCancelled;
        }
        // The form runs nested on this thread and reads ThreadRequest; its answer, left in
        // ThreadResponse, goes back to the browse.
        ThreadRequest = static_cast<std::uint8_t>(request);
        definition_.updateForm();
        // The browse reads its page again right after a completed form: that covers every
        // refresh processed until now, the form's own included, so regaining the focus after
        // the form need not read it once more.
        if (ThreadResponse == classlib::kRequestCompleted)
            AppNetRefresh().StampList(lastDate_, lastTime_);
        return ThreadResponse;
    }

  protected:
    // The close button closes a selecting list with response 2, any other with 1.
    void RegisterCloseControls() override {
        RegisterCloseControl(definition_.close, REQUEST == classlib::kSelectRecord
                                                    ? classlib::kRequestCancelled
                                                    : classlib::kRequestCompleted);
    }
    int OpenFiles() override {
        // Files open in the definition's order; the result is always 0.
        for (dictionary::FileId file : definition_.files) Relate(file)->Open();
        return 0;
    }
    void CloseFiles() override {
        // The view is closed before the files it reads.
        view_.Close();
        for (dictionary::FileId file : definition_.files) Relate(file)->Close();
    }
    int BeforeOpen() override {
        // The view must be open before SetUpBrowse, whose Initialise is given it.
        view_.Open();
        SetUpBrowse();
        return 0;
    }
    void AfterWindowOpened() override { AddOrdersAndFields(); }
    // ASKPROCEDURE is set once more just before the after-open step, in addition to SetUpBrowse.
    void BeforeAfterOpen() override { browse_.ASKPROCEDURE = 1; }
    // The first stamp after initialisation keeps refreshes older than the window from causing an
    // immediate reload.
    void AfterInitialised() override { AppNetRefresh().StampList(lastDate_, lastTime_); }

  private:
    void SetUpBrowse() {
        browse_.USEPOPUP = 1;
        browse_.EDITVIAPOPUP = 1;
        browse_.USEWAITCURSOR = 1;
        browse_.ASKPROCEDURE = 1;
        browse_.SELECTCONTROL = definition_.select;
        browse_.HIDESELECT = definition_.hideSelect ? 1 : 0;
        // Insert, change and delete use controls 2, 3 and 4 only for updating lists outside a view
        // request; otherwise the browse gets no such controls.
        if (definition_.updates && REQUEST != classlib::kViewRecord) {
            browse_.INSERTCONTROL = 2;
            browse_.CHANGECONTROL = 3;
            browse_.DELETECONTROL = 4;
        }
        browse_.Initialise(1, &view_, Relate(definition_.primary), this);
    }

    void AddOrdersAndFields() {
        for (const SortOrderDef& order : definition_.orders) {
            classlib::Step* step = nullptr;
            if (order.numeric) {
                // steps_ owns each step; the browse keeps only the raw pointer, valid as long as
                // this window lives.
                auto numeric = std::make_unique<classlib::NumericStep>();
                numeric->SetControls(1);
                step = numeric.get();
                steps_.push_back(std::move(numeric));
            } else {
                auto text = std::make_unique<classlib::TextStep>();
                text->Initialise(1, 3);
                step = text.get();
                steps_.push_back(std::move(text));
            }
            browse_.AddSortOrder(step, order.key);
            // Sorts() here acts on the order just added, so the range by relation to Suda applies
            // to that order alone.
            if (order.rangeToShip) {
                browse_.Sorts().SetRangeByRelation(
                    "SHS:KodSudna", Relate(dictionary::FileId::ShapkaBazuSudovoiRoli),
                    Relate(dictionary::FileId::Suda));
            }
            if (order.locator == LocatorKind::None) continue;
            std::unique_ptr<classlib::Locator> locator;
            if (order.locator == LocatorKind::Step) {
                locator = std::make_unique<classlib::StepLocator>();
            } else {
                locator = std::make_unique<classlib::EntryLocator>();
            }
            // The locator is added before its Initialise, which is given the browse; moving the
            // unique_ptr afterwards leaves the object in place, so the pointer handed over stays
            // valid.
            browse_.AddLocator(locator.get());
            locator->Initialise(0, order.locatorField, true, &browse_);
            locators_.push_back(std::move(locator));
        }
        const auto& layout = File(definition_.primary).Layout();
        for (const ColumnDef& column : definition_.columns) {
            const runtime::data::FieldSpec* field = layout.FindField(column.field);
            // String columns are added by name; any other type, and a field the layout does not
            // know, by reference.
            if (field && field->type == runtime::data::FieldType::String) {
                browse_.AddField(column.field);
            } else {
                browse_.AddFieldByReference(column.field);
            }
        }
    }

    const ListDefinition& definition_;
    classlib::View& view_;
    TabbedBrowse browse_;
    std::vector<std::unique_ptr<classlib::Step>> steps_;
    std::vector<std::unique_ptr<classlib::Locator>> locators_;
    // Zero until the first stamp in AfterInitialised or Reset.
    runtime::DayNumber lastDate_ = 0;
    runtime::ClockTime lastTime_ = 0;
    std::string dependency_;
};

void RegisterStructure(const ListDefinition& definition) {
    runtime::WindowStructure structure;
    structure.kind = runtime::WindowKind::MdiChild;
    structure.caption = Runtime(definition.caption);
    structure.icon = "CINDRAL.ICO";
    structure.font = "MS Sans Serif";
    structure.controls = definition.controls();
    // Row buttons: the select button first, if any, then 2, 3 and 4; unlike SetUpBrowse this
    // ignores the request, so a view still lays out the three buttons.
    ListRoles roles{definition.sheet, definition.close, {}};
    if (definition.select != 0) roles.rowButtons.push_back(definition.select);
    if (definition.updates) roles.rowButtons.insert(roles.rowButtons.end(), {2, 3, 4});
    LayOutList(structure, roles);
    RegisterOnce(definition.module, std::move(structure));
}

}  // namespace

void RunList(const ListDefinition& definition) {
    RegisterStructure(definition);
    std::vector<runtime::WindowObject::Binding> bindings;
    // Bindings are taken only when the definition supplies them.
    if (definition.bindings) bindings = definition.bindings();
    RunWindowProcedure(definition.module, kQuickWindow, std::move(bindings),
                       [&definition](runtime::WindowObject& window) {
                           return std::make_unique<ListWindow>(definition, window);
                       });
}

}  // namespace app::procedures
