// The seven update forms and the look-ups of the two crew-list forms: their modules, captions
// by request, entries with pictures and prompts, files, refresh texts, and what each "..."
// button copies from the looked-up file's record buffer.
//
// A look-up copies only a chosen record: after a cancel the form's fields stay as the user left
// them. Button 27 of the header form takes each port name as a date only when, trimmed of
// blanks, it is all digits and a valid day number; otherwise that date stays as it was.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "app/dictionary/dictionary.h"
#include "app/procedures/form_procedure.h"
#include "app/procedures/procedures.h"
#include "app/program/program_module.h"
#include "runtime/date_value.h"
#include "runtime/text.h"

namespace app::procedures {
namespace {

using dictionary::File;
using dictionary::FileId;

// target := source, cut or blank-padded to the target's width.
template <std::size_t N, std::size_t M>
void Assign(runtime::String<N>& target, const runtime::String<M>& source) {
    // Goes through the source's view, so targets and sources of different widths pair freely, as
    // FIO.FIO into DOL1.FIO or POR.NazPorta into SHS.NazPortaOP.
    target = source.view();
}

// Runs the look-up with the select request; true when the user chose a record.
bool LookUp(void (*procedure)()) {
    // The look-up procedure is called nested on this thread and reads this request, so it runs as
    // a selection; its answer comes back in ThreadResponse.
    ThreadRequest = classlib::kSelectRecord;
    procedure();
    const bool chosen = ThreadResponse == classlib::kRequestCompleted;
    // Cancelled is put back so the look-up's completion does not stay in ThreadResponse, which
    // also carries the form's own response; the returned flag is the only outcome the caller sees.
    ThreadResponse = classlib::kRequestCancelled;
    return chosen;
}

// Copies the record that the look-up chose on this thread, under both buffers' locks.
template <typename Copy>
void Copying(FileId from, FileId to, Copy copy) {
    // The source's record is held first, then the target buffer's lock is taken; copy runs while
    // both are held, and both are released in reverse order when Copying returns.
    const classlib::OwnRecordInBuffer chosen(*dictionary::Access(from));
    std::lock_guard guard(File(to).BufferLock());
    copy();
}

void ChooseSeafarer() {
    // A cancelled look-up returns here, so every DOL1 field keeps what the user typed.
    if (!LookUp(SelectFIO)) return;
    using dictionary::DOL1;
    using dictionary::FIO;
    // Ten fields go from the FIO buffer into the BazaFIO buffer, each pair named explicitly
    // because the spellings differ between the files, as NomerDiploma against NOMERDIPLOMA.
    Copying(FileId::FIO, FileId::BazaFIO, [] {
        Assign(DOL1.FIO, FIO.FIO);
        Assign(DOL1.FIOUSD, FIO.FIOUSD);
        Assign(DOL1.NOMERDIPLOMA, FIO.NomerDiploma);
        Assign(DOL1.NOMERDIPLOMAUSD, FIO.NOMERDIPLOMAUSD);
        Assign(DOL1.Nacional, FIO.Nacional);
        Assign(DOL1.NacionalUSD, FIO.NACIONALUSD);
        Assign(DOL1.Rodil, FIO.Rodil);
        Assign(DOL1.RodilUSD, FIO.RODILUSD);
        Assign(DOL1.Pasport, FIO.Pasport);
        Assign(DOL1.PasportUSD, FIO.PASPORTUSD);
    });
}

void ChoosePosition() {
    // The look-up here is BrowseDol itself, not a selection list; only the two position names are
    // copied, so DOL1.KODDOL keeps whatever was typed.
    if (!LookUp(BrowseDol)) return;
    using dictionary::DOL;
    using dictionary::DOL1;
    Copying(FileId::Dol, FileId::BazaFIO, [] {
        Assign(DOL1.NazDol, DOL.NazDol);
        Assign(DOL1.DolUSD, DOL.DolUSD);
    });
}

void ChooseHeaderShip() {
    if (!LookUp(SelectSuda)) return;
    using dictionary::SHS;
    using dictionary::SUD;
    Copying(FileId::Suda, FileId::ShapkaBazuSudovoiRoli, [] {
        // The ship code is numeric and copied by plain assignment; the three text fields go
        // through Assign, which cuts or pads them.
        SHS.KodSudna = SUD.KodSudna;
        Assign(SHS.NameShip, SUD.NameShip);
        Assign(SHS.NameShipUSD, SUD.NameShipUSD);
        Assign(SHS.NazKapitan, SUD.NazKapitan);
    });
}

void ChoosePortOfArrival() {
    if (!LookUp(BrowsePortu)) return;
    using dictionary::POR;
    using dictionary::SHS;
    // Button 21: the chosen port fills the arrival/departure pair NazPorta and NazPortaUSD.
    Copying(FileId::Portu, FileId::ShapkaBazuSudovoiRoli, [] {
        Assign(SHS.NazPorta, POR.NazPorta);
        Assign(SHS.NazPortaUSD, POR.NazPortaUSD);
    });
}

void ChoosePortArrivedFrom() {
    if (!LookUp(BrowsePortu)) return;
    using dictionary::POR;
    using dictionary::SHS;
    // The same port list as button 21, but the names land in the arrived-from pair.
    Copying(FileId::Portu, FileId::ShapkaBazuSudovoiRoli, [] {
        Assign(SHS.NazPortaOP, POR.NazPorta);
        Assign(SHS.NazPortaOPUSD, POR.NazPortaUSD);
    });
}

// A port name read as a day number: all digits once trimmed, and a day of the calendar.
template <std::size_t N>
void DateFromName(runtime::Date& target, const runtime::String<N>& name) {
    // Worked example: "  45000  " loses its leading blanks here, is clipped, passes the digit test
    // and becomes day number 45000.
    std::string_view text = name.view();
    // find_first_not_of gives npos for a name of blanks only; the min turns that into removing
    // everything, and the empty view is rejected below.
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    text = runtime::Clip(text);
    // At most nine digits keeps std::stoi inside int range, so it cannot throw; "1234567890" (ten
    // digits) or "12a" leaves target as it was.
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return;
    }
    const runtime::Date date = runtime::Date::FromDayNumber(std::stoi(std::string(text)));
    // A number that makes no calendar day leaves target untouched rather than clearing it.
    if (date.IsEmpty()) return;
    target = date;
}

void ChooseArrivalDate() {
    // Button 27 opens the port list, yet what it writes are the two date entries 28 and 30, never
    // a port name.
    if (!LookUp(BrowsePortu)) return;
    using dictionary::POR;
    using dictionary::SHS;
    Copying(FileId::Portu, FileId::ShapkaBazuSudovoiRoli, [] {
        // The Russian and English names are read separately, so one date can change while the
        // other keeps its value.
        DateFromName(SHS.NazPortaUP, POR.NazPorta);
        DateFromName(SHS.NazPortaUPUSD, POR.NazPortaUSD);
    });
}

// The view caption that all seven forms share.
const char* const kView = "Просмотр записи";

}  // namespace

void UpdateDol() {
    // Built once on the first call; the values follow FormDefinition's member order, and OK 9 and
    // Cancel 10 come right after the last entry, control 8.
    static const FormDefinition definition{"UpdateDol",
                                           "tessik$tessik001",
                                           "Редактирование должности",
                                           220,
                                           84,
                                           FileId::Dol,
                                           {FileId::Dol},
                                           9,
                                           10,
                                           kView,
                                           "Добаление записи в файл Dol .",
                                           "Изменение записи в файле Dol .",
                                           "|Dol|",
                                           {{4, "DOL:KodDol", "n_7", "Код должности:"},
                                            {6, "DOL:NazDol", "s20", "Должность:"},
                                            {8, "DOL:DolUSD", "s20", "Должность на английском:"}},
                                           {}};
    RunForm(definition);
}

void UpdateFIO() {
    // The two trailing booleans give one tab (twoTabs false) and showsName true, the only form
    // with a name in its text.
    static const FormDefinition definition{
        "UpdateFIO",
        "tessik$tessik004",
        "Редактирование фамилии, имени, должности ",
        454,
        216,
        FileId::FIO,
        {FileId::FIO},
        27,
        28,
        kView,
        "Запись будет добавлена",
        "Запись будет изменена",
        "|FIO|",
        {{4, "FIO:KODSUDNA", "n_7", "Код судна:"},
         {6, "FIO:KODFIO", "n_7", "Код фамилии имени отчества :"},
         {8, "FIO:FIO", "s30", "Фамилия Имя Отчество :"},
         {10, "FIO:FIOUSD", "s30", "Фамилия Имя Отчество по английски :"},
         {12, "FIO:NomerDiploma", "s20", "Серия, номер диплома, свидетельства:"},
         {14, "FIO:NOMERDIPLOMAUSD", "s20", "Серия, номер диплома, свидетельства на английском:"},
         {16, "FIO:Nacional", "s20", "Гражданство на русском:"},
         {18, "FIO:NACIONALUSD", "s20", "Гражданство на английском:"},
         {20, "FIO:Rodil", "s70", "Дата, место рождения:"},
         {22, "FIO:RODILUSD", "s70", "Дата, место рождения на английском:"},
         {24, "FIO:Pasport", "s20",
          "Серия, номер паспорта моряка или иного документа, удостоверяющего личность :"},
         {26, "FIO:PASPORTUSD", "s20",
          "Серия, номер паспорта моряка или иного документа на английском"}},
        {},
        false,
        true};
    RunForm(definition);
}

void UpdatePortu() {
    static const FormDefinition definition{"UpdatePortu",
                                           "tessik$tessik006",
                                           "Редактирование порта",
                                           200,
                                           84,
                                           FileId::Portu,
                                           {FileId::Portu},
                                           9,
                                           10,
                                           kView,
                                           "Добаление записи в файл Portu .",
                                           "Изменение записи в файле Portu .",
                                           "|Portu|",
                                           {{4, "POR:KodPorta", "n_7", "Код порта:"},
                                            {6, "POR:NazPorta", "s20", "Порт:"},
                                            {8, "POR:NazPortaUSD", "s20", "Порт на английском:"}},
                                           {}};
    RunForm(definition);
}

void UpdateSuda() {
    // Files open in the listed order, so ShapkaBazuSudovoiRoli is opened before Suda even though
    // Suda is the primary file.
    static const FormDefinition definition{
        "UpdateSuda",
        "tessik$tessik008",
        "Редактирование судов",
        284,
        102,
        FileId::Suda,
        {FileId::ShapkaBazuSudovoiRoli, FileId::Suda},
        11,
        12,
        kView,
        "Добаление записи в файл Suda .",
        "Изменение записи в файле Suda .",
        "|Suda|",
        {{4, "SUD:KodSudna", "n_7", "Код судна:"},
         {6, "SUD:NameShip", "s20", "Название, флаг судна:"},
         {8, "SUD:NameShipUSD", "s20", "Название, флаг судна на английском:"},
         {10, "SUD:NazKapitan", "s30", "Капитан судна:"}},
        {}};
    RunForm(definition);
}

void UpdateTipuSudov() {
    // Six entries at controls 4 to 14, then OK 15 and Cancel 16.
    static const FormDefinition definition{
        "UpdateTipuSudov",
        "tessik$tessik010",
        "Редактирование типов судов",
        320,
        138,
        FileId::TipuSudov,
        {FileId::TipuSudov},
        15,
        16,
        kView,
        "Добаление записи в файл TipuSudov .",
        "Изменение записи в файле TipuSudov .",
        "|TipuSudov|",
        {{4, "TIP:KodSudna", "n_7", "Код судна:"},
         {6, "TIP:KodTipov", "n_7", "Код типа судна, валовой вместимости:"},
         {8, "TIP:NameTipSudna", "s20", "Тип судна, валовая вместимость:"},
         {10, "TIP:NAMETIPSUDNAUSD", "s20", "Тип судна, валовая вместимость на английском:"},
         {12, "TIP:MOCHNOST", "s20", "Мощность ГДУ, кВт:"},
         {14, "TIP:MOCHNOSTUSD", "s20", "Мощность ГДУ, кВт на английском:"}},
        {}};
    RunForm(definition);
}

void UpdateBazaFIO() {
    // Entry numbers skip 6 and 14, the "..." buttons of its two look-ups, and 25, the sheet of its
    // two tabs; OK and Cancel follow at 36 and 37.
    static const FormDefinition definition{
        "UpdateBazaFIO",
        "tessik$tessik020",
        "Редактирование судовой роли",
        422,
        182,
        FileId::BazaFIO,
        {FileId::BazaFIO, FileId::Dol, FileId::FIO},
        36,
        37,
        kView,
        "Добаление записи в файл BazaFIO .",
        "Изменение записи в файле BazaFIO .",
        "|BazaFIO|",
        {{4, "DOL1:KODSUDNA", "n_7", "Код судна:"},
         {7, "DOL1:FIO", "s30", "Фамилия Имя Отчество :"},
         {9, "DOL1:FIOUSD", "s30", "Фамилия Имя Отчество по английски :"},
         {11, "DOL1:KODDOL", "n_7", "Код должности:"},
         {13, "DOL1:NazDol", "s20", "Должность:"},
         {16, "DOL1:DolUSD", "s20", "Должность на английском:"},
         {18, "DOL1:NOMERDIPLOMA", "s20", "Серия, номер диплома, свидетельства:"},
         {20, "DOL1:NOMERDIPLOMAUSD", "s20", "Серия, номер диплома, свидетельства на английском:"},
         {22, "DOL1:Nacional", "s20", "Гражданство:"},
         {24, "DOL1:NacionalUSD", "s20", "Гражданство на английском:"},
         {27, "DOL1:Rodil", "s70", "Дата, место рождения:"},
         {29, "DOL1:RodilUSD", "s70", "Дата, место рождения на английском:"},
         {31, "DOL1:Pasport", "s20",
          "Серия, номер паспорта моряка или иного документа, удостоверяющего личность :"},
         {33, "DOL1:PasportUSD", "s20",
          "Серия, номер паспорта моряка или иного документа на английском"},
         {35, "DOL1:DATAPU", "d17", "Дата прихода, ухода:"}},
        {{6, ChooseSeafarer}, {14, ChoosePosition}},
        true};
    RunForm(definition);
}

void UpdateShapkaBazuSudovoiRoli() {
    // Four look-ups at 5, 21, 27 and 32, which the entry numbers skip; Portu is opened first,
    // before the primary file.
    static const FormDefinition definition{
        "UpdateShapkaBazuSudovoiRoli",
        "tessik$tessik024",
        "Редактирование ShapkaBazuSudovoiRoli файл",
        284,
        182,
        FileId::ShapkaBazuSudovoiRoli,
        {FileId::Portu, FileId::ShapkaBazuSudovoiRoli, FileId::Suda, FileId::TipuSudov},
        40,
        41,
        kView,
        "Добаление записи в файл ShapkaBazuSudovoiRoli .",
        "Изменение записи в файле ShapkaBazuSudovoiRoli .",
        "|ShapkaBazuSudovoiRoli|",
        {{4, "SHS:KodSudna", "n_7", "Код судна:"},
         {7, "SHS:NameShip", "s20", "Название, флаг судна:"},
         {9, "SHS:NameShipUSD", "s20", "Name of ship, Flag of ship:"},
         {11, "SHS:NazKapitan", "s30", "Капитан судна:"},
         {13, "SHS:NameTipSudna", "s50", "Должность руководителя, название организации:"},
         {15, "SHS:NameTipSudnaUSD", "s50", "Должность Капитан Морского Порта, Harbour Master:"},
         {17, "SHS:Mochnost", "s20", "Национальность судна:"},
         {19, "SHS:MochnostUSD", "s20", "Nationality of ship:"},
         {22, "SHS:NazPorta", "s20", "Порт прибытия/убытия:"},
         {24, "SHS:NazPortaUSD", "s20", "Port of arrival/departure:"},
         {28, "SHS:NazPortaUP", "d17", "Дата прибытия/убытия:"},
         {30, "SHS:NazPortaUPUSD", "d17", "Date of arrival/departure:"},
         {33, "SHS:NazPortaOP", "s20", "Откуда прибыл:"},
         {35, "SHS:NazPortaOPUSD", "s20", "Port arrived from:"},
         {37, "SHS:FIORukovoditela", "s30", "Фамилия, инициалы руководителя организации :"},
         {39, "SHS:KapitanMorskogoPortaVladivostok", "s30",
          "Фамилия, инициалы Капитан Морского Порта Владивосток:"}},
        {{5, ChooseHeaderShip},
         {21, ChoosePortOfArrival},
         {27, ChooseArrivalDate},
         {32, ChoosePortArrivedFrom}},
        true};
    RunForm(definition);
}

}  // namespace app::procedures
