// The report procedures' common shape.
#include "app/procedures/reports/report_procedure.h"

#include "app/dictionary/dictionary.h"
#include "app/procedures/reports/report_layouts.h"
#include "app/program/program_module.h"
#include "classlib/window_placement.h"
#include "runtime/system_properties.h"
#include "runtime/window.h"
#include "runtime/window_object.h"

namespace app::procedures {

using dictionary::FileId;

// The record hook: prints the detail band of each row.
class ReportProcedure::DetailPrinter final : public classlib::ProcessManager {
  public:
    // band_ is the definition's detail band number, fixed for the printer's life.
    DetailPrinter(ReportProcedure& report, int band) : report_(report), band_(band) {}
    int HandleRecord(int flag) override {
        // The base handles the record first; the band is printed whatever it returns, and its
        // result is passed back.
        const int result = ProcessManager::HandleRecord(flag);
        report_.PrintReportBand(band_);
        return result;
    }

  private:
    ReportProcedure& report_;
    int band_;
};

// pdf_ takes crewList as its scan-copy flag, so only the crew list writes scan-copy PDFs. The view
// is opened over the definition's file and shaped by BuildReportView.
ReportProcedure::ReportProcedure(const ReportDefinition& definition)
    : definition_(definition),
      view_(dictionary::File(definition.file)),
      process_(std::make_unique<DetailPrinter>(*this, definition.detailBand)),
      pdf_(definition.selfName, definition.crewList) {
    caption = definition.selfName;
    BuildReportView(definition, &view_);
}

ReportProcedure::~ReportProcedure() = default;

void BuildReportView(const ReportDefinition& definition, classlib::View* view) {
    view->Project(definition.projected);
    // Only the crew list joins further files; other reports read just their own file's projected
    // fields.
    if (!definition.crewList) return;
    // The entries value returned here is passed as the second member of the two joins that follow.
    const int entries =
        view->Join({&dictionary::File(FileId::BazaFIO),
                    0,
                    "DOL1:KoduSudna",
                    {"SHS:KodSudna"},
                    false,
                    {"DOL1:DolUSD", "DOL1:FIO", "DOL1:FIOUSD", "DOL1:Nacional", "DOL1:NacionalUSD",
                     "DOL1:NazDol", "DOL1:Pasport", "DOL1:PasportUSD", "DOL1:Rodil",
                     "DOL1:RodilUSD", "DOL1:KODSUDNA"}});
    // Nothing of the two innermost files prints: their first match is enough.
    view->Join({&dictionary::File(FileId::FIO), entries, "FIO:FIOr", {"DOL1:FIO"}, true, {}});
    view->Join({&dictionary::File(FileId::Suda), entries, "SUD:Kodu", {"DOL1:KODSUDNA"}, true, {}});
}

int ReportProcedure::Initialise() {
    // The line counter starts at 1 before any record; HandleRecord advances it after each one.
    if (definition_.crewList) lineNumber_ = 1;
    AppErrorManager().SetProcedureName(definition_.selfName);
    // REQUEST takes the pending thread request before the base initialises; both thread values are
    // cleared only after the base returns 0.
    REQUEST = ThreadRequest;
    if (const int result = ReportManager::Initialise(); result != 0) return result;
    FIRSTFIELD = 1;
    VCRREQUEST = &ThreadVcrRequest;
    ERRORS = &AppErrorManager();
    ThreadRequest = 0;
    ThreadResponse = 0;
    if (definition_.crewList) {
        Bind("Dat", [] { return runtime::PictureValue{std::int64_t{Dat}}; });
        Bind("KodSudna", [] { return runtime::PictureValue{std::int64_t{KodSudna}}; });
        // Each lambda reads its value when evaluated, not when bound: N reads lineNumber_ through
        // this, and Dat and KodSudna read the globals.
        Bind("N", [this] { return runtime::PictureValue{std::int64_t{lineNumber_}}; });
    }
    classlib::RelationManager* relate = dictionary::Relate(definition_.file);
    // On failure FILESOPENED stays unset, so ShutDown does not close the relation.
    if (relate == nullptr || relate->Open() != classlib::Outcome::Ok) return 1;
    FILESOPENED = 1;

    // Must precede SetUp below, which looks up this module's structure and would get null on a
    // first run without it.
    RegisterReportLayouts();
    if (runtime::FindWindowStructure(definition_.module, kProgressWindowName) == nullptr) {
        (void)runtime::RegisterWindowStructure(definition_.module, kProgressWindowName,
                                               classlib::ProgressWindowStructure());
    }
    // The structure is registered once per module; a new window object is created on every run.
    progressWindow_ = runtime::WindowObject::Create(definition_.module, kProgressWindowName);
    OpenWindow(*progressWindow_);
    classlib::RestoreWindowPlacement(AppIniManager(), definition_.selfName, Window()->Model());

    // Generators are added in the order XML, text, PDF, HTML, each with the flag true.
    for (classlib::OutputGenerator* generator :
         std::initializer_list<classlib::OutputGenerator*>{&xml_, &text_, &pdf_, &html_}) {
        selector_.AddOutputGenerator(generator, true);
    }
    SetTargetSelector(&selector_);
    // The crew list is driven by record count; the other reports step through valueField with
    // step_ and compare values case-insensitively.
    if (definition_.crewList) {
        process_->SetUpByCount(&view_, relate, 3, &progress_, 0);
    } else {
        step_.Initialise(5, 3);
        process_->SetUp(&view_, relate, 3, &progress_, &step_, definition_.valueField);
        process_->caseSensitiveValue = false;
    }
    process_->Manager().AddSortOrder(definition_.key);
    // Control 4 closes the window with a cancel request.
    RegisterCloseControl(4, classlib::kRequestCancelled);
    SetUp(process_.get(),
          runtime::report::FindReportStructure(definition_.module, kReportStructureName),
          &preview_);
    runtime::Window& window = Window()->Model();
    window.SetProperty(2, runtime::prop::kText, "");
    relate->SetQuickScan(true, true);
    window.SetProperty(0, runtime::prop::kTimer, "10");
    skipPreview = false;
    preview_.allowPrintCurrent = true;
    preview_.SetIniManager(&AppIniManager());
    preview_.allowUserZoom = true;
    // The crew list's preview opens at zoom 100 and maximized.
    if (definition_.crewList) {
        zoom = 100;
        preview_.maximize = true;
    }
    AfterOpen();
    return 0;
}

int ReportProcedure::OpenReport() {
    // The print mode is set on the system before the base opens the report; page numbers are
    // switched on only when opening returned 0.
    runtime::SetPropertyFromStack(runtime::SYSTEM, runtime::SystemProperty::PrintMode, "3");
    const int result = ReportManager::OpenReport();
    if (result == 0) SetReportProperty(runtime::report::prop::kPageNumbers, "1");
    return result;
}

void ReportProcedure::SetReportAttributes() {
    ReportManager::SetReportAttributes();
    for (const runtime::report::ReportControl* control : Report().AllControls()) {
        // Only string controls with a non-empty label get XML attributes: tag type 1, the label as
        // tag name, and the value taken from the control's text.
        if (control->kind != runtime::report::ReportControlKind::String || control->label.empty()) {
            continue;
        }
        Attributes().SetAttribute(control->number, "XML", "TagType", "1");
        Attributes().SetAttribute(control->number, "XML", "TagName", control->label);
        Attributes().SetAttribute(control->number, "XML", "ValueFromText", "1");
    }
}

int ReportProcedure::HandleRecord() {
    const int result = ReportManager::HandleRecord();
    if (definition_.crewList) ++lineNumber_;
    return result;
}

int ReportProcedure::ShutDown() {
    // The placement is read while the progress window is still open.
    if (OPENED != 0 && Window() != nullptr) {
        classlib::SaveWindowPlacement(AppIniManager(), definition_.selfName, Window()->Model());
    }
    // If the base fails, the relation stays open and the procedure name stays set.
    if (const int result = ReportManager::ShutDown(); result != 0) return result;
    if (FILESOPENED != 0) dictionary::Relate(definition_.file)->Close();
    FILESOPENED = 0;
    AppErrorManager().RemoveProcedureName();
    return 0;
}

int RunReport(const ReportDefinition& definition) {
    ReportProcedure report(definition);
    const int response = report.Run();
    // The thread sees the response truncated to 8 bits (257 becomes 1), while the caller gets the
    // full value.
    ThreadResponse = static_cast<std::uint8_t>(response);
    return response;
}

}  // namespace app::procedures
