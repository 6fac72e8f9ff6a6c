// The frame `Main`: its window structure, its menu starters and its window manager; see
// main_frame.h.
#include "app/procedures/main_frame.h"

#include <map>
#include <string>
#include <vector>

#include "app/procedures/window_procedure.h"
#include "app/program/program_module.h"
#include "oslayer/codepage.h"
#include "runtime/threads.h"

namespace app::procedures {

namespace {

using runtime::ControlKind;
using runtime::StandardAction;

// One line of the menu table: texts in UTF-8 here, cp1251 in the structure.
struct MenuLine {
    // Menu starts a new menu that owns the following lines. Item is a selectable entry. Separator
    // is only a divider and has an empty text.
    ControlKind kind;
    const char* text;
    const char* tip;
    StandardAction action;
    const char* starts;  // the procedure the item starts, or null
    std::size_t stack;   // its stack size in bytes
};

// Stack sizes handed to StartThread for an item's procedure: 50000 for most list and report items,
// 25000 for the two crew-list items and the rank report.
constexpr std::size_t kStack = 50000;
constexpr std::size_t kSmallStack = 25000;
// FrameStructure reads a non-null tip whose first character is the terminator as "use the item's
// text", while a null tip leaves the control without a tip.
constexpr const char* kSame = "";  // the tip is the item's text

// The menu bar in order; a Menu line opens a menu that holds the lines after it up to the next
// Menu line.
const std::vector<MenuLine>& MenuTable() {
    using K = ControlKind;
    using A = StandardAction;
    // Built once on the first call and returned by reference after that. The order is
    // load-bearing: ControlOf derives every control number from the index, so inserting or
    // removing a line renumbers every later control and the parents of their items.
    static const std::vector<MenuLine> table = {
        {K::Menu, "&Файл", nullptr, A::None, nullptr, 0},
        {K::Item, "&Выбор принтера ...", "Выбор принтера", A::PrintSetup, nullptr, 0},
        {K::Separator, "", nullptr, A::None, nullptr, 0},
        {K::Item, "&Выход", "Выход из приложения", A::Close, nullptr, 0},
        {K::Menu, "&Правка", nullptr, A::None, nullptr, 0},
        {K::Item, "&Вырезать", "Вырезать и поместить в буфер обмена", A::Cut, nullptr, 0},
        {K::Item, "&Копировать", "Копировать в буфер обмена", A::Copy, nullptr, 0},
        {K::Item, "&Вставить", "Вставить содержимое буфера обмена", A::Paste, nullptr, 0},
        {K::Menu, "&Список", nullptr, A::None, nullptr, 0},
        {K::Item, "Список Название, флаг судна", kSame, A::None, "BrowseSuda", kStack},
        {K::Item, "Список Должность", kSame, A::None, "BrowseDol", kStack},
        {K::Item, "Список Тип судна, валовая вместимость", kSame, A::None, "BrowseTipuSudov",
         kStack},
        {K::Item, "Список Порты", kSame, A::None, "BrowsePortu", kStack},
        {K::Item, "Список Фамилия Имя Отчество (Family, Name) и данные", kSame, A::None,
         "BrowseFIO", kStack},
        {K::Menu, "Судовая роль", nullptr, A::None, nullptr, 0},
        {K::Item, "Шапка судовой роли", nullptr, A::None, "BrowseShapkaBazuSudovoiRoli",
         kSmallStack},
        {K::Item, "Список судовых ролей", nullptr, A::None, "BrowseBazaFIO", kSmallStack},
        {K::Menu, "&Отчет", "Данные отчета", A::None, nullptr, 0},
        {K::Item, "Печать судовой роли", "Печатать судовой роли", A::None, "SudovajRol", kStack},
        {K::Item, "Печатать данных членов экипажей", kSame, A::None, "DannueSudna", kStack},
        {K::Item, "Печатать судов", kSame, A::None, "SudaReport", kStack},
        {K::Item, "Печатать типов судов", kSame, A::None, "TipuSudovReport", kStack},
        {K::Item, "Печатать портов", kSame, A::None, "PortuReport", kStack},
        {K::Item, "Печатать фамилий", kSame, A::None, "FIOReport", kStack},
        {K::Item, "Печать должностей", kSame, A::None, "Doljnosti", kSmallStack},
        {K::Menu, "&Окно", "Работа с Окнами.", A::None, nullptr, 0},
        {K::Item, "Раскрыть", "Сделать все открытые окна видимыми", A::TileWindows, nullptr, 0},
        {K::Item, "&Каскад", "Положить друг на друга все открытые окна", A::CascadeWindows, nullptr,
         0},
        {K::Item, "&Мозаика", "Показать значки всех окон", A::ArrangeIcons, nullptr, 0},
        {K::Menu, "&?", "Справочник о Windows", A::None, nullptr, 0},
        {K::Item, "&Содержание", "Просмотр содержимого файла-справки", A::HelpContents, nullptr, 0},
        {K::Item, "&Поиск справки о...", "Найти справку на тему", A::HelpSearch, nullptr, 0},
        {K::Item, "&Работа со справочником", "Как работать со справочной системой", A::HelpOnHelp,
         nullptr, 0},
    };
    return table;
}

// The control number of a menu line: 1 is the menu bar, then the table in order.
int ControlOf(std::size_t line) {
    // The menu bar takes control 1, so table index 0 (the "Файл" menu) becomes control 2. Index
    // 10, the BrowseDol item, becomes control 12.
    return static_cast<int>(line) + 2;
}

// The menu bar is pushed first and then one control per table line in table order. That push order
// is what ControlOf's numbering assumes.
runtime::WindowStructure FrameStructure() {
    runtime::WindowStructure frame;
    frame.kind = runtime::WindowKind::ApplicationFrame;
    // Every text in the structure is stored in cp1251, so the UTF-8 caption is converted just like
    // the menu texts.
    frame.caption = oslayer::Utf8ToAnsi("Приложение \"Судовая роль\"");
    frame.icon = "CINDRAL.ICO";
    frame.font = "MS Sans Serif";
    frame.fontSize = 8;
    frame.at = {0, 0, kFrameWidth, kFrameHeight};
    runtime::ControlSpec bar;
    bar.kind = ControlKind::MenuBar;
    frame.controls.push_back(bar);
    // Holds the control number of the latest Menu line. The table opens with a Menu line, so no
    // item ever keeps the initial 0 as its parent.
    int menu = 0;
    for (std::size_t line = 0; line < MenuTable().size(); ++line) {
        const MenuLine& entry = MenuTable()[line];
        runtime::ControlSpec control;
        control.kind = entry.kind;
        control.parent = entry.kind == ControlKind::Menu ? 1 : menu;
        control.text = oslayer::Utf8ToAnsi(entry.text);
        // "Список Должность" has kSame, so its tip becomes its own text. The "Шапка судовой роли"
        // item has a null tip and gets none.
        if (entry.tip) control.tip = oslayer::Utf8ToAnsi(*entry.tip ? entry.tip : entry.text);
        control.action = entry.action;
        // Example: the "&Правка" line at index 4 becomes control 6, so Вырезать, Копировать and
        // Вставить all get parent 6 until "&Список" at index 8 (control 10) takes over.
        if (entry.kind == ControlKind::Menu) menu = ControlOf(line);
        frame.controls.push_back(std::move(control));
    }
    return frame;
}

// Maps procedure names to their starters. SetMenuStarter fills it and StartChosenProcedure reads
// it. std::less<> lets find take the table's string_view without building a std::string.
std::map<std::string, std::function<void()>, std::less<>>& Starters() {
    static std::map<std::string, std::function<void()>, std::less<>> starters;
    return starters;
}

// The frame's window manager.
class MainFrame final : public WindowProcedure {
  public:
    explicit MainFrame(runtime::WindowObject& window)
        : WindowProcedure("Main", window, Resizing::None) {}

    // The base opening runs first, then Dat is stamped and the controls are displayed.
    void OnFirstOpen() override {
        WindowManager::OnFirstOpen();
        Dat = runtime::TODAY();
        Window()->Model().DisplayControls();
    }

    int HandleEvent() override {
        // Every event of the frame's thread passes through the refresh object before the base
        // class handles it.
        AppNetRefresh().TakeEvent();
        return WindowManager::HandleEvent();
    }

    int HandleAccepted() override {
        // AcceptedControl is matched against ControlOf of each table line, so it depends on the
        // same numbering as FrameStructure.
        StartChosenProcedure(Window()->Model().AcceptedControl());
        return WindowManager::HandleAccepted();
    }

  protected:
    void AfterWindowOpened() override {
        // The service starts only once the window exists. BeforeNamePopped ends it with Kill and
        // broadcasts again.
        AppNetRefresh().Init("PyaDzdktwgvswdps", 17);
        AppNetRefresh().BroadcastICanDo(1);
    }
    void AfterInitialised() override {
        Window()->Model().SetProperty(0, runtime::prop::kMdiTabBar, "0");
    }
    void BeforeNamePopped() override {
        AppNetRefresh().Kill(18);
        AppNetRefresh().BroadcastICanDo(1);
    }

  private:
    // Runs a linear scan for the line with this control number. Menus, separators and
    // standard-action items have no starts and are skipped. An unregistered name or an empty
    // function starts nothing, and the thread is started without waiting on it.
    static void StartChosenProcedure(int control) {
        for (std::size_t line = 0; line < MenuTable().size(); ++line) {
            const MenuLine& entry = MenuTable()[line];
            if (ControlOf(line) != control || !entry.starts) continue;
            auto starter = Starters().find(std::string_view(entry.starts));
            // SetMenuStarter stores an empty function rather than erasing the entry, and this test
            // is what makes such an entry start nothing.
            if (starter != Starters().end() && starter->second) {
                (void)runtime::StartThread(starter->second, entry.stack);
            }
        }
    }
};

}  // namespace

void RegisterMainFrame() {
    // Registration is skipped when the structure already exists, so a repeated call keeps the
    // structure that was registered first.
    if (!runtime::FindWindowStructure(kMainModule, kMainStructure)) {
        (void)runtime::RegisterWindowStructure(kMainModule, kMainStructure, FrameStructure());
    }
    RegisterMain(Main);
}

void Main() {
    // Each window opened from the structure gets its own MainFrame built by this factory.
    RunWindowProcedure(kMainModule, kMainStructure, {}, [](runtime::WindowObject& window) {
        return std::make_unique<MainFrame>(window);
    });
}

// Only names that appear as starts in the table are stored, and any other name returns without
// effect. The starts names are all distinct, so the first match is the only one. A second call for
// the same name overwrites the first.
void SetMenuStarter(std::string_view procedureName, std::function<void()> procedure) {
    for (const MenuLine& entry : MenuTable()) {
        if (entry.starts && procedureName == entry.starts) {
            // Example: SetMenuStarter("BrowseDol", f) stores f, and choosing control 12 later
            // starts f on a thread with a 50000-byte stack.
            Starters()[std::string(procedureName)] = std::move(procedure);
            return;
        }
    }
}

}  // namespace app::procedures
