/*
 * Reaches the DOL file through its relation on the calling thread. WritePosition opens the file,
 * fills the shared record buffer under its lock and inserts one row, then closes it. PositionsPage
 * keeps the file open for its lifetime and reads it through a view of three columns sorted by
 * DOL:Dol.
 */
#include "tests/workstations/positions.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "app/dictionary/dictionary.h"

namespace workstations {

using app::dictionary::File;
using app::dictionary::FileId;
using app::dictionary::Relate;

bool WritePosition(int code, const std::string& name) {
    if (Relate(FileId::Dol)->Open() != classlib::Outcome::Ok) return false;
    classlib::Outcome written;
    {
        // The lock keeps the clear, the two field writes and the insert from mixing with another
        // user of the same buffer.
        std::lock_guard guard(File(FileId::Dol).BufferLock());
        File(FileId::Dol).ClearBuffer();
        app::dictionary::DOL.KodDol = static_cast<runtime::SHORT>(code);
        app::dictionary::DOL.NazDol = name;
        written = Relate(FileId::Dol)->Insert();
    }
    Relate(FileId::Dol)->Close();
    return written == classlib::Outcome::Ok;
}

PositionsPage::PositionsPage() : view_(File(FileId::Dol)) {
    Relate(FileId::Dol)->Open();
    view_.Project({"DOL:KodDol", "DOL:NazDol", "DOL:DolUSD"});
    view_.Open();
    reader_.Init(&view_, Relate(FileId::Dol));
    reader_.AddSortOrder("DOL:Dol");
}

PositionsPage::~PositionsPage() {
    view_.Close();
    Relate(FileId::Dol)->Close();
}

bool PositionsPage::Holds(std::size_t rows, const std::string& text) {
    std::vector<classlib::ViewRow> page;
    reader_.ReadPage(nullptr, false, runtime::data::Direction::Forward, rows, &page);
    return std::any_of(page.begin(), page.end(), [&](const classlib::ViewRow& row) {
        return row.records.front().find(text) != std::string::npos;
    });
}

}  // namespace workstations
