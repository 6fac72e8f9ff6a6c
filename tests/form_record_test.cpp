// A form writes exactly the record it shows: all windows of one program share one record buffer
// per file, and whatever another window does to it while a form is open (a second list's form,
// a look-up, a delete) must not reach the record the form inserts or changes. Each road opens
// two windows of the seafarers' file and then reads every record of the file back.
#include <algorithm>
#include <cstring>
#include <functional>

#include "tests/lists_fixture.h"

namespace app::procedures {
namespace {

// Control numbers given to PressButton and TypeInto: the first four on the seafarers' list, the
// next four on its forms, the kCrew ones on the crew-list entry window, so equal values such as
// kListClose and kName belong to different windows.
constexpr int kInsert = 2;
constexpr int kChange = 3;
constexpr int kDelete = 4;
constexpr int kListClose = 8;
constexpr int kCode = 6;
constexpr int kName = 8;
constexpr int kCitizenship = 16;
constexpr int kOk = 27;
constexpr int kCrewOk = 36;
constexpr int kCrewShipCode = 4;
constexpr int kCrewSeafarerLookup = 6;

// One seafarer's fields in the order that Shown and Seafarers join them.
struct Seafarer {
    int code;
    const char* name;
    const char* citizenship;
    const char* diploma;
    const char* passport;
};

// The two records every road starts from; in name order Ivanov is row 1 and Petrov row 2, which
// ChangeForm's row arguments and OpenList's wait rely on.
const Seafarer kIvanov{1, "Ivanov Ivan", "RU-I", "D-I", "P-I"};
const Seafarer kPetrov{2, "Petrov Petr", "RU-P", "D-P", "P-P"};

// How a record reads in the expectations: code, name, citizenship, diploma, passport.
std::string Shown(const Seafarer& s) {
    // For kIvanov this gives "1|Ivanov Ivan|RU-I|D-I|P-I", the same text StoredRecords builds from
    // the five FIO fields, so expectations and stored records compare as strings.
    return std::to_string(s.code) + "|" + s.name + "|" + s.citizenship + "|" + s.diploma + "|" +
           s.passport;
}

// The label must name a field of the layout. A Short field is copied byte-wise from its offset
// into an int16 and printed as a number; any other field is its slice of the record's bytes,
// passed through runtime::Clip.
std::string FieldText(const runtime::data::FileStructure& file, const std::string& record,
                      const char* label) {
    const runtime::data::FieldSpec* field = file.Layout().FindField(label);
    if (field->type == runtime::data::FieldType::Short) {
        std::int16_t value = 0;
        std::memcpy(&value, record.data() + field->offset, sizeof value);
        return std::to_string(value);
    }
    return std::string(runtime::Clip(std::string_view(record).substr(field->offset, field->size)));
}

// Every record of `file` as stored, each as the listed fields joined by "|", sorted.
std::vector<std::string> StoredRecords(FileId id, const std::vector<const char*>& fields) {
    // A file that does not open leaves `stored` empty and the answer empty; a read reaches at most
    // 1000 records going forward, and its status is not checked.
    const runtime::data::FileStructure& file = dictionary::File(id);
    auto driver = file.MakeDriver();
    std::vector<runtime::data::StoredRecord> stored;
    if (driver->Open(file.Path(), {}) == runtime::data::FileStatus::Ok) {
        (void)driver->Read({}, nullptr, false, runtime::data::Direction::Forward, 1000, &stored);
    }
    std::vector<std::string> shown;
    for (const auto& record : stored) {
        std::string line;
        for (const char* field : fields) {
            // The separator goes before every field but the first; the first field listed in this
            // file is always a Short code, whose text is never empty.
            line += (line.empty() ? "" : "|") + FieldText(file, record.bytes, field);
        }
        shown.push_back(line);
    }
    // Sorted so the result does not depend on the order the driver reads; the test sorts its
    // expectation the same way.
    std::sort(shown.begin(), shown.end());
    return shown;
}

std::vector<std::string> Seafarers() {
    return StoredRecords(
        FileId::FIO, {"FIO:KODFIO", "FIO:FIO", "FIO:Nacional", "FIO:NomerDiploma", "FIO:Pasport"});
}

// Makes the fixture's members public so the road lambdas, which are free functions, can drive the
// windows.
class FormRecordTest : public ListsTest {
  public:
    using ListsTest::Start;
    using ListsTest::ui;
    using ListsTest::WaitForRow;

    // Fills the FIO record buffer inside AddRecord's callback; the code is narrowed to the file's
    // Short field.
    void AddSeafarer(const Seafarer& s) {
        AddRecord(FileId::FIO, [&s] {
            using dictionary::FIO;
            FIO.KODFIO = static_cast<std::int16_t>(s.code);
            FIO.FIO = s.name;
            FIO.Nacional = s.citizenship;
            FIO.NomerDiploma = s.diploma;
            FIO.Pasport = s.passport;
        });
    }
    // Opens the seafarers' list on a thread of its own; rows are in name order.
    runtime::WindowId OpenList() {
        // Every call starts one more list, so it waits until lists_ windows with that caption
        // exist and takes the last one answered as the new list; 0 if fewer appear or row 2 never
        // shows Petrov.
        Start(BrowseFIO);
        const std::vector<runtime::WindowId> lists =
            ui->WaitForWindows(Runtime("Списокфамилий"), ++lists_);
        if (lists.size() < lists_) return 0;
        const runtime::WindowId list = lists.back();
        return WaitForRow(list, 2, kPetrov.name) ? list : 0;
    }
    // The name goes through String<30> so the caption is matched against the name as that type's
    // view() gives it.
    runtime::WindowId ChangeForm(runtime::WindowId list, int row, const Seafarer& shown) {
        runtime::String<30> name;
        name = shown.name;
        ui->PickRow(list, 1, row);
        ui->PressButton(list, kChange);
        return ui->WaitForWindow(Runtime("Запись будет изменена") + "  (" +
                                 std::string(name.view()) + ")");
    }
    // An insert form's caption ends in "(New)" whatever list opened it, so two such forms need
    // WaitForWindows to be told apart.
    runtime::WindowId InsertForm(runtime::WindowId list) {
        ui->PressButton(list, kInsert);
        return ui->WaitForWindow(Runtime("Запись будет добавлена") + "  (New)");
    }
    // A failed ASSERT returns from Ok only, not from the road calling it. The crew-list entry
    // passes kCrewOk.
    void Ok(runtime::WindowId form, int ok = kOk) {
        ASSERT_TRUE(ui->PressButton(form, ok));
        ASSERT_TRUE(ui->WaitUntilClosed(form));
    }

    // How many seafarers' lists this road has opened; the test resets it before every road.
    std::size_t lists_ = 0;
};

struct Road {
    const char* name;
    // Acts as the clerk with two windows open; answers the records the file must hold.
    std::function<std::vector<std::string>(FormRecordTest&)> walk;
};

// Ivanov's change form open in the first list while `other` does something to the shared
// buffer through a second window; then a typed change and OK on Ivanov's form.
std::vector<std::string> ChangeIvanovWhile(FormRecordTest& t, const std::function<void()>& other) {
    // The form is open before `other` runs and is typed into and confirmed only afterwards, so its
    // record is written after the other window has used the shared buffer.
    const runtime::WindowId list = t.OpenList();
    const runtime::WindowId form = t.ChangeForm(list, 1, kIvanov);
    EXPECT_NE(form, 0u);
    other();
    t.ui->TypeInto(form, kCitizenship, "Typed-I");
    t.Ok(form);
    t.ui->PressButton(list, kListClose);
    Seafarer changed = kIvanov;
    changed.citizenship = "Typed-I";
    // Ivanov with the typed citizenship, Petrov as seeded; roads that touch Petrov replace or drop
    // the second line.
    return {Shown(changed), Shown(kPetrov)};
}

std::vector<Road> Roads() {
    return {
        {"two lists, a change form in each",
         [](FormRecordTest& t) {
             // Set inside the lambda and read after it returns, so they are captured by reference.
             runtime::WindowId second = 0;
             runtime::WindowId petrov = 0;
             std::vector<std::string> expected = ChangeIvanovWhile(t, [&] {
                 second = t.OpenList();
                 petrov = t.ChangeForm(second, 2, kPetrov);
                 EXPECT_NE(petrov, 0u);
             });
             t.ui->TypeInto(petrov, kCitizenship, "Typed-P");
             t.Ok(petrov);
             t.ui->PressButton(second, kListClose);
             Seafarer changed = kPetrov;
             changed.citizenship = "Typed-P";
             // Index 1 is Petrov's line, as ChangeIvanovWhile answers Ivanov then Petrov.
             expected[1] = Shown(changed);
             return expected;
         }},
        {"the crew-list entry's look-up picks another seafarer",
         [](FormRecordTest& t) {
             runtime::WindowId entry = 0;
             std::vector<std::string> expected = ChangeIvanovWhile(t, [&] {
                 // The crew entry's look-up chooses row 2, Petrov, while Ivanov's open form holds
                 // Ivanov.
                 t.Start(UpdateBazaFIO, classlib::kInsertRecord);
                 entry = t.ui->WaitForWindow(Runtime("Добаление записи в файл BazaFIO ."));
                 t.ui->PressButton(entry, kCrewSeafarerLookup);
                 const runtime::WindowId select =
                     t.ui->WaitForWindow(Runtime("Выбор записи в файле фамилии"));
                 EXPECT_TRUE(t.WaitForRow(select, 2, kPetrov.name));
                 t.ui->PickRow(select, 1, 2);
                 // Button 2 confirms the row picked in the selection window.
                 t.ui->PressButton(select, 2);
                 EXPECT_TRUE(t.ui->WaitUntilClosed(select));
             });
             t.ui->TypeInto(entry, kCrewShipCode, "4");
             t.Ok(entry, kCrewOk);
             // The entry got the seafarer chosen, not the one the other form shows.
             EXPECT_EQ(StoredRecords(FileId::BazaFIO, {"DOL1:KODSUDNA", "DOL1:FIO", "DOL1:Nacional",
                                                       "DOL1:Pasport"}),
                       std::vector<std::string>{"4|Petrov Petr|RU-P|P-P"});
             return expected;
         }},
        {"an insert form while another list opens a change form",
         [](FormRecordTest& t) {
             // The insert form is open before the second list and its change form, and both stay
             // open while the insert is typed.
             const runtime::WindowId list = t.OpenList();
             const runtime::WindowId form = t.InsertForm(list);
             const runtime::WindowId second = t.OpenList();
             const runtime::WindowId petrov = t.ChangeForm(second, 2, kPetrov);
             EXPECT_NE(petrov, 0u);
             t.ui->TypeInto(form, kCode, "3");
             t.ui->TypeInto(form, kName, "Sidorov Sidor");
             t.Ok(form);
             // Petrov's form is confirmed with nothing typed, so his record must stay as seeded.
             t.ui->PressButton(petrov, kOk);
             EXPECT_TRUE(t.ui->WaitUntilClosed(petrov));
             t.ui->PressButton(list, kListClose);
             t.ui->PressButton(second, kListClose);
             // Only code and name were typed, so citizenship, diploma and passport are empty:
             // "3|Sidorov Sidor|||".
             return std::vector<std::string>{Shown(kIvanov), Shown(kPetrov), "3|Sidorov Sidor|||"};
         }},
        {"two insert forms, one from each list",
         [](FormRecordTest& t) {
             // The first form gets its code and citizenship before the second list opens, and its
             // name only after the other form is typed into.
             const runtime::WindowId list = t.OpenList();
             const runtime::WindowId first = t.InsertForm(list);
             t.ui->TypeInto(first, kCode, "3");
             t.ui->TypeInto(first, kCitizenship, "RU-S");
             const runtime::WindowId second = t.OpenList();
             t.ui->PressButton(second, kInsert);
             const std::vector<runtime::WindowId> forms =
                 t.ui->WaitForWindows(Runtime("Запись будет добавлена") + "  (New)", 2);
             EXPECT_EQ(forms.size(), 2u);
             // A missing second form gives 0 rather than reading an empty vector.
             const runtime::WindowId other = forms.empty() ? 0 : forms.back();
             t.ui->TypeInto(other, kCode, "4");
             t.ui->TypeInto(other, kName, "Kuznetsov Kuzma");
             t.ui->TypeInto(first, kName, "Sidorov Sidor");
             t.Ok(first);
             t.Ok(other);
             t.ui->PressButton(list, kListClose);
             t.ui->PressButton(second, kListClose);
             return std::vector<std::string>{Shown(kIvanov), Shown(kPetrov),
                                             "3|Sidorov Sidor|RU-S||", "4|Kuznetsov Kuzma|||"};
         }},
        {"the other list deletes a seafarer",
         [](FormRecordTest& t) {
             // The second list deletes row 2, Petrov, while Ivanov's form is open; the wait with
             // false holds until Petrov's name is gone from the list.
             std::vector<std::string> expected = ChangeIvanovWhile(t, [&] {
                 const runtime::WindowId second = t.OpenList();
                 t.ui->PickRow(second, 1, 2);
                 t.ui->PressButton(second, kDelete);
                 const auto box = t.ui->WaitForMessageBox();
                 EXPECT_TRUE(box && box->caption == "Confirm Delete");
                 t.ui->AnswerMessageBox(MessageButton::Yes);
                 EXPECT_TRUE(t.WaitForRow(second, 2, kPetrov.name, false));
                 t.ui->PressButton(second, kListClose);
             });
             // Drops Petrov's line, leaving only the changed Ivanov.
             expected.pop_back();
             return expected;
         }},
    };
}

// Each road starts from files removed and the two seafarers added, with the list count reset;
// Finish ends the road's windows before the file is read back and compared with the sorted
// expectation.
TEST_F(FormRecordTest, EveryRecordOfTheFileIsTheOneItsFormShowedWhateverAnotherWindowDid) {
    for (const Road& road : Roads()) {
        SCOPED_TRACE(road.name);
        fs::remove("FIO.hvn");
        fs::remove("BAZAFIO.hvn");
        lists_ = 0;
        AddSeafarer(kIvanov);
        AddSeafarer(kPetrov);
        std::vector<std::string> expected = road.walk(*this);
        Finish();
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Seafarers(), expected);
    }
}

}  // namespace
}  // namespace app::procedures
