// A long session through the real widgets, as a user has it: lists opened from the menu (each on
// a thread of its own, one of them twice), tiled, cascaded and closed, round after round, and in
// each round a crew-list header added through its form with the ship and the port taken from
// their look-up lists (nested on the form's thread). The program must live through it, keep every
// header typed, and write its INI at the end. Bounded: a few rounds, each wait 20 seconds at most.
// Run it under AddressSanitizer as well: it is the hunt for windows touched after they closed.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <thread>

#include "app/dictionary/dictionary.h"
#include "app/dictionary/files.h"
#include "app/procedures/procedures.h"
#include "app/program/program_module.h"
#include "classlib/ini_manager.h"
#include "gui/tests/gui_test_support.h"
#include "oslayer/codepage.h"

namespace gui {
namespace {

using tests::Eventually;
using tests::OnGui;

constexpr int kRounds = 3;

class QtLongSession : public tests::QtProgramTest {
  protected:
    QtLongSession() : QtProgramTest("tessik-qt-session") {}
    void SetUp() override {
        QtProgramTest::SetUp();
        app::procedures::RegisterListMenuStarters();
    }

    // The control `number` of the window titled `utf8`; null while there is none.
    template <typename Widget>
    Widget* ControlOf(const char* utf8, int number) const {
        QMdiSubWindow* window = ChildTitled(utf8);
        return window ? window->findChild<Widget*>(QStringLiteral("control%1").arg(number))
                      : nullptr;
    }
    bool Click(const char* window, int control) {
        return OnGui([&] {
            auto* button = ControlOf<QAbstractButton>(window, control);
            if (button) QTest::mouseClick(button, Qt::LeftButton);
            return button != nullptr;
        });
    }
    // Double-clicks the first row of the look-up list titled `window` once it shows rows.
    bool PickFirstRow(const char* window) {
        return Eventually([&] {
            QMdiSubWindow* list = ChildTitled(window);
            auto* rows = list ? list->findChild<QTreeWidget*>() : nullptr;
            if (!rows || rows->topLevelItemCount() == 0) return false;
            // As the mouse gives it: a click, then the second press as the double click.
            const QPoint row = rows->visualItemRect(rows->topLevelItem(0)).center();
            QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, row);
            QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, row);
            QTest::mouseRelease(rows->viewport(), Qt::LeftButton, {}, row);
            return true;
        });
    }
    bool Type(const char* window, int control, const char* utf8) {
        return OnGui([&] {
            auto* entry = ControlOf<QLineEdit>(window, control);
            if (!entry) return false;
            entry->setFocus();
            entry->setText(QString::fromUtf8(utf8));
            entry->setModified(true);
            emit entry->editingFinished();
            return true;
        });
    }
    bool Filled(const char* window, int control) {
        return Eventually([&] {
            auto* entry = ControlOf<QLineEdit>(window, control);
            return entry && !entry->text().trimmed().isEmpty();
        });
    }
    void Write(app::dictionary::FileId file, const std::function<void()>& fill) {
        using namespace app::dictionary;
        ASSERT_EQ(Relate(file)->Open(), classlib::Outcome::Ok);
        File(file).ClearBuffer();
        fill();
        ASSERT_EQ(Relate(file)->Insert(), classlib::Outcome::Ok);
        Relate(file)->Close();
    }
    void WriteShipsAndPorts() {
        using namespace app::dictionary;
        DictionaryInit();
        Write(FileId::Suda, [] {
            SUD.KodSudna = 12;
            SUD.NameShip = oslayer::Utf8ToAnsi("Капитан Хлебников");
            SUD.NameShipUSD = "Kapitan Khlebnikov";
            SUD.NazKapitan = oslayer::Utf8ToAnsi("Иванов И. И.");
        });
        Write(FileId::Portu, [] {
            POR.KodPorta = 3;
            POR.NazPorta = oslayer::Utf8ToAnsi("Владивосток");
            POR.NazPortaUSD = "Vladivostok";
        });
        DictionaryKill();
    }
};

constexpr const char* kLists[] = {"Список Должность", "Список Порты", "Список Название, флаг судна",
                                  "Список Порты"};
constexpr const char* kHeaders = "Список судов";
constexpr const char* kHeaderForm = "Добаление записи в файл ShapkaBazuSudov";
constexpr const char* kShips = "Выбор записи судна";
constexpr const char* kPorts = "Список портов";
// Controls of the header form: ship look-up, ship name, master, port look-up, port, OK.
constexpr int kShipLookup = 5, kShipName = 7, kMaster = 11, kPortLookup = 21, kPort = 22, kOk = 40;

TEST_F(QtLongSession, ListsArrangedAndClosedAndHeadersAddedThroughNestedLookUps) {
    std::thread user([&] {
        ASSERT_TRUE(Eventually([&] { return backend_.Frame() != nullptr; }));
        WriteShipsAndPorts();
        for (int round = 1; round <= kRounds; ++round) {
            SCOPED_TRACE(round);
            for (const char* list : kLists) ASSERT_TRUE(ChooseFromMenu(list));
            ASSERT_TRUE(Eventually([&] { return FrameArea()->subWindowList().size() == 4; }));
            ASSERT_TRUE(ChooseFromMenu("Раскрыть"));
            ASSERT_TRUE(ChooseFromMenu("&Каскад"));
            ASSERT_TRUE(OnGui([&] {
                for (QMdiSubWindow* window : FrameArea()->subWindowList()) window->close();
                return true;
            }));
            ASSERT_TRUE(Eventually([&] { return FrameArea()->subWindowList().isEmpty(); }));

            ASSERT_TRUE(ChooseFromMenu("Шапка судовой роли"));
            ASSERT_TRUE(Eventually([&] { return ChildTitled(kHeaders) != nullptr; }));
            ASSERT_TRUE(OnGui([&] {
                for (auto* button : ChildTitled(kHeaders)->findChildren<QAbstractButton*>()) {
                    if (button->text() == QString::fromUtf8("&Добавить")) button->click();
                }
                return true;
            }));
            ASSERT_TRUE(Eventually([&] { return ChildTitled(kHeaderForm) != nullptr; }));
            ASSERT_TRUE(Click(kHeaderForm, kShipLookup));
            ASSERT_TRUE(PickFirstRow(kShips));
            ASSERT_TRUE(Filled(kHeaderForm, kShipName));
            ASSERT_TRUE(Type(kHeaderForm, kMaster, "Петров П. П."));
            ASSERT_TRUE(ChooseFromMenu("Раскрыть"));
            ASSERT_TRUE(Click(kHeaderForm, kPortLookup));
            ASSERT_TRUE(PickFirstRow(kPorts));
            ASSERT_TRUE(Filled(kHeaderForm, kPort));
            ASSERT_TRUE(Click(kHeaderForm, kOk));
            ASSERT_TRUE(Eventually([&] {
                auto* rows = ChildTitled(kHeaders)
                                 ? ChildTitled(kHeaders)->findChild<QTreeWidget*>()
                                 : nullptr;
                return ChildTitled(kHeaderForm) == nullptr && rows &&
                       rows->topLevelItemCount() == round;
            })) << "every header typed is kept";
            OnGui([&] { return ChildTitled(kHeaders)->close(); });
            ASSERT_TRUE(Eventually([&] { return FrameArea()->subWindowList().isEmpty(); }));
        }
        ChooseExit();
    });
    EXPECT_EQ(RunProgramWhile(user), 0);
    classlib::IniManager ini;
    ASSERT_TRUE(ini.Initialise(app::kIniFileName));
    EXPECT_TRUE(ini.FetchWindowPlacement("Main").has_value()) << "the INI is written at the end";
    EXPECT_TRUE(ini.FetchWindowPlacement("UpdateShapkaBazuSudovoiRoli").has_value());
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace gui
