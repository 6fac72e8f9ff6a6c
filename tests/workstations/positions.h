// The positions file (DOL) as the line driver touches it on its runtime worker's thread: a new
// position written straight into the file, and the first page of the file read as an open
// positions list reads it when it reloads. Each call works with the calling thread's file
// managers; the page belongs to the thread that made it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "classlib/view.h"
#include "classlib/view_manager.h"

namespace workstations {

// Inserts a position with `code` and `name` (cp1251) and answers whether it was written.
bool WritePosition(int code, const std::string& name);

// The positions list's first page: its columns, in its first tab's order (by name).
class PositionsPage {
  public:
    PositionsPage();
    ~PositionsPage();
    PositionsPage(const PositionsPage&) = delete;
    PositionsPage& operator=(const PositionsPage&) = delete;

    // Reads the first `rows` rows and answers whether one of them holds `text`.
    bool Holds(std::size_t rows, const std::string& text);

  private:
    classlib::View view_;
    classlib::ViewManager reader_;
};

}  // namespace workstations
