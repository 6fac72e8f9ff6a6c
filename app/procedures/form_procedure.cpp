// RunForm: the update forms' window procedure; see form_procedure.h.
#include "app/procedures/form_procedure.h"

#include <map>
#include <memory>

#include "app/dictionary/dictionary.h"
#include "app/procedures/window_layout.h"
#include "app/procedures/window_parts.h"
#include "app/program/program_module.h"
#include "classlib/toolbar_manager.h"
#include "classlib/window_placement.h"
#include "classlib/window_resizer.h"
#include "runtime/event_numbers.h"
#include "runtime/text.h"

namespace app::procedures {
namespace {

using dictionary::File;
using dictionary::FileId;
using dictionary::Relate;

// Control numbers of the tabs. Entries numbered above kSecondTab go on the second tab when a form
// has two.
constexpr int kFirstTab = 2;
constexpr int kSecondTab = 25;

// The history copy of each file's record, one per thread, cleared on the thread's first form.
std::string& HistoryOf(FileId file) {
    // One map per thread. A std::map keeps its values in place as entries are added, so the buffer
    // address given to RegisterHistoryBuffer stays valid for the thread's life.
    thread_local std::map<FileId, std::string> histories;
    auto [where, made] = histories.try_emplace(file);
    // Only on the thread's first request for a file: the buffer gets the record's size, with zero
    // bytes throughout and blanks over every string field.
    if (made) {
        const runtime::data::FileStructure& structure = File(file);
        std::string cleared(structure.RecordSize(), '\0');
        for (const auto& field : structure.Layout().fields) {
            if (field.type == runtime::data::FieldType::String) {
                cleared.replace(field.offset, field.size, field.size, ' ');
            }
        }
        where->second = std::move(cleared);
    }
    return where->second;
}

// Answers the 1-based position of label among the layout's fields, or 0 when no field has it.
int FieldNumber(const runtime::data::FileStructure& file, const char* label) {
    const auto& fields = file.Layout().fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].label == label) return static_cast<int>(i) + 1;
    }
    return 0;
}

class FormWindow final : public classlib::UpdateFormManager {
  public:
    // Keeps references to all three objects. RunForm's locals outlive this manager, and fields_[i]
    // belongs to definition_.entries[i].
    FormWindow(const FormDefinition& definition, runtime::WindowObject& window,
               std::vector<std::unique_ptr<classlib::BoundField>>& fields)
        : definition_(definition), window_(window), fields_(fields) {}

    int Initialise() override {
        // The procedure name is set before anything else, so it is in place for everything that
        // follows, including the error returns.
        AppErrorManager().SetProcedureName(definition_.procedure, 0);
        // REQUEST is taken from ThreadRequest before the base Initialise. ThreadRequest and
        // ThreadResponse are reset only after the base succeeds.
        REQUEST = ThreadRequest;
        const int result = UpdateFormManager::Initialise();
        if (result != 0) return result;
        FIRSTFIELD = 3;
        VCRREQUEST = &ThreadVcrRequest;
        ERRORS = &AppErrorManager();
        RegisterToolbar(toolbar_);
        ThreadRequest = 0;
        ThreadResponse = 0;
        HISTORYKEY = runtime::kHistoryKey;
        const runtime::data::FileStructure& file = File(definition_.primary);
        RegisterHistoryBuffer(file, HistoryOf(definition_.primary).data());
        // Each entry gets a history field, by its field's number in the primary layout, and its
        // bound field.
        for (std::size_t i = 0; i < definition_.entries.size(); ++i) {
            const EntryDef& entry = definition_.entries[i];
            AddHistoryField(entry.control, FieldNumber(file, entry.field));
            RegisterBoundField(entry.control, *fields_[i]);
        }
        RegisterFileBuffer(dictionary::Access(definition_.primary));
        RegisterCloseControl(definition_.cancel, classlib::kRequestCancelled);
        // Opens every file the form lists. FILESOPENED tells ShutDown to close them again.
        for (FileId opened : definition_.files) Relate(opened)->Open();
        FILESOPENED = 1;
        PRIMARY = Relate(definition_.primary);
        // Viewing outside batch processing: with OKCONTROL at 0, the OK button is handled in
        // HandleAccepted instead.
        if (REQUEST == classlib::kViewRecord && BATCHPROCESSING == 0) {
            INSERTACTION = 1;
            DELETEACTION = 1;
            CHANGEACTION = 1;
            CANCELACTION = 0;
            OKCONTROL = 0;
        } else {
            CHANGEACTION = 2;
            OKCONTROL = definition_.ok;
            // A nonzero PrepareRequest ends Initialise before the window is opened.
            if (PrepareRequest() != 0) return classlib::kNextEvent;
        }
        OpenWindow(window_);
        resizer_.Initialise(*Window(), classlib::WindowResizer::kResize, 1, 0);
        resizer_.ResetControls();
        RegisterResizer(resizer_);
        classlib::RestoreWindowPlacement(AppIniManager(), definition_.procedure, Window()->Model());
        // Resized after the saved placement is restored, so the controls fit the restored size.
        resizer_.Resize();
        AfterOpen();
        return result;
    }

    int PrepareRequest() override {
        const int result = UpdateFormManager::PrepareRequest();
        // kLeaveLoop from the base also sends the refresh.
        if (result == classlib::kLeaveLoop) SendRefresh();
        return result;
    }

    void AcceptLoop() override {
        runtime::CString<40> caption;
        // The caption follows the request kind; a request kind not tested here leaves it empty.
        if (REQUEST == classlib::kViewRecord) caption = FormCaption(definition_.viewCaption);
        if (REQUEST == classlib::kInsertRecord) caption = FormCaption(definition_.insertCaption);
        if (REQUEST == classlib::kChangeRecord) caption = FormCaption(definition_.changeCaption);
        std::string text(caption.view());
        if (definition_.showsName) text += NameSuffix();
        if (runtime::OpenedWindow* window = Window()) {
            window->Model().SetProperty(0, runtime::prop::kText, text);
        }
        UpdateFormManager::AcceptLoop();
    }

    int Run() override {
        const int result = UpdateFormManager::Run();
        // A view request always answers kRequestCancelled, whatever the base returned.
        return REQUEST == classlib::kViewRecord ? classlib::kRequestCancelled : result;
    }

    int HandleAccepted() override {
        const int result = UpdateFormManager::HandleAccepted();
        runtime::OpenedWindow* window = Window();
        if (!window) return result;
        const int control = window->Model().AcceptedControl();
        // A lookup button moves the entries into the record, runs its lookup, then resets and
        // redisplays the form, returning before the OK test.
        for (const LookupDef& lookup : definition_.lookups) {
            if (control != lookup.button) continue;
            UpdateComponents();
            lookup.run();
            Reset(1);
            window->Model().DisplayControls();
            return result;
        }
        // In view mode OKCONTROL is 0, so OK closes the window by posting kCloseWindow.
        if (control == definition_.ok) {
            UpdateComponents();
            if (REQUEST == classlib::kViewRecord && BATCHPROCESSING == 0) {
                runtime::PostEvent(runtime::event::kCloseWindow, 0, 0);
            }
        }
        return result;
    }

    int HandleCompleted() override {
        const int result = UpdateFormManager::HandleCompleted();
        SendRefresh();
        return result;
    }

    int ShutDown() override {
        // A nonzero base result is returned as it is, and the files, placement and procedure name
        // are left alone.
        if (const int result = UpdateFormManager::ShutDown(); result != 0) return result;
        if (FILESOPENED != 0) {
            for (FileId opened : definition_.files) Relate(opened)->Close();
        }
        // The placement is saved only when the window was opened and is still open.
        if (OPENED != 0 && window_.IsOpen()) {
            classlib::SaveWindowPlacement(AppIniManager(), definition_.procedure,
                                          window_.Opened().Model());
        }
        AppErrorManager().SetProcedureName({}, 1);
        return 0;
    }

  private:
    void SendRefresh() { AppNetRefresh().Send(definition_.refreshText, 0, 1); }

    // "  (New)" for an insert. For a change or delete it is the FIO field of the FIO buffer, read
    // under that buffer's lock whatever the form's primary file is; otherwise it is empty.
    std::string NameSuffix() const {
        if (REQUEST == classlib::kInsertRecord) return "  (New)";
        if (REQUEST != classlib::kChangeRecord && REQUEST != classlib::kDeleteRecord) return {};
        const runtime::data::FileStructure& file = File(FileId::FIO);
        std::lock_guard guard(file.BufferLock());
        return "  (" + std::string(dictionary::FIO.FIO.view()) + ")";
    }

    const FormDefinition& definition_;
    runtime::WindowObject& window_;
    std::vector<std::unique_ptr<classlib::BoundField>>& fields_;
    classlib::ToolbarManager toolbar_;
    classlib::WindowResizer resizer_;
};

// Answers whether control is one of the form's lookup buttons.
bool IsButton(const FormDefinition& definition, int control) {
    for (const LookupDef& lookup : definition.lookups) {
        if (lookup.button == control) return true;
    }
    return false;
}

void RegisterStructure(const FormDefinition& definition) {
    runtime::WindowStructure structure;
    structure.kind = runtime::WindowKind::MdiChild;
    structure.caption = Runtime(definition.caption);
    structure.icon = "CINDRAL.ICO";
    structure.font = "MS Sans Serif";
    structure.at = {0, 0, definition.width, definition.height};
    structure.resizable = false;  // a form keeps the size its layout was made for
    // Keyed by control number, so the controls are pushed into the structure in ascending number.
    std::map<int, runtime::ControlSpec> controls;
    const bool twoTabs = definition.twoTabs;
    controls[1] = SheetControl();
    controls[kFirstTab] = TabControl(twoTabs ? "Лист 1" : "", 1);
    if (twoTabs) controls[kSecondTab] = TabControl("Лист 2", 1);
    auto tabOf = [&](int control) {
        return twoTabs && control > kSecondTab ? kSecondTab : kFirstTab;
    };
    std::vector<FormRow> rows;
    for (const EntryDef& entry : definition.entries) {
        controls[entry.control] =
            EntryControl(entry.field, entry.picture, entry.prompt, tabOf(entry.control));
        // The prompt is the control just before the entry, or the one before that when a lookup
        // button takes that slot. Entry 5 with button 4 gets prompt 3; entry 5 with button 6 gets
        // prompt 4.
        const int prompt =
            IsButton(definition, entry.control - 1) ? entry.control - 2 : entry.control - 1;
        controls[prompt] = PromptControl(entry.prompt, tabOf(prompt));
        // A button right after the entry is preferred, then one right before it; 0 means the row
        // has no lookup.
        const int lookup = IsButton(definition, entry.control + 1)   ? entry.control + 1
                           : IsButton(definition, entry.control - 1) ? entry.control - 1
                                                                     : 0;
        rows.push_back({prompt, entry.control, lookup});
    }
    for (const LookupDef& lookup : definition.lookups) {
        controls[lookup.button] = Button("...", tabOf(lookup.button));
    }
    // OK and cancel are placed by LayOutForm. OK is the default button.
    controls[definition.ok] = Button("OK");
    controls[definition.ok].isDefault = true;
    controls[definition.cancel] = Button("Отменить");
    for (const auto& [number, control] : controls) structure.controls.push_back(control);
    LayOutForm(structure, rows, definition.ok, definition.cancel);
    RegisterOnce(definition.module, std::move(structure));
}

}  // namespace

std::string FormCaption(const char* utf8) {
    runtime::CString<40> caption;
    caption = Runtime(utf8);
    return std::string(caption.view());
}

// Each entry gets a BoundField in entry order, paired with its field label. FormWindow relies on
// that order.
void RunForm(const FormDefinition& definition) {
    RegisterStructure(definition);
    const runtime::data::FileStructure& file = File(definition.primary);
    std::vector<std::unique_ptr<classlib::BoundField>> fields;
    std::vector<runtime::WindowObject::Binding> bindings;
    for (const EntryDef& entry : definition.entries) {
        fields.push_back(std::make_unique<classlib::BoundField>(file, entry.field, entry.picture));
        bindings.push_back({entry.field, fields.back().get()});
    }
    auto window = runtime::WindowObject::Create(definition.module, kQuickWindow, bindings);
    // If the window cannot be created, the request answers kRequestCancelled without a manager
    // running.
    if (!window) {
        ThreadResponse = classlib::kRequestCancelled;
        return;
    }
    FormWindow manager(definition, *window, fields);
    // Run drives the whole form, and its result, narrowed to a byte, becomes the thread's
    // response.
    ThreadResponse = static_cast<std::uint8_t>(manager.Run());
}

}  // namespace app::procedures
