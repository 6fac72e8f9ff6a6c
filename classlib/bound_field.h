// BoundField: a program variable shown in a window's controls through a picture (the USE of an
// entry or a string): a SHORT, a STRING(n), a DATE or a day number (LONG) at a fixed address,
// usually a field of a file's record buffer.
//
// Reading formats the value with the picture. Writing reads what the user typed through the same
// picture: text that the picture refuses (letters or an out-of-range number under "n_7", an
// impossible date under "d17") never reaches the variable; the user is shown the picture's own
// reason in a message box and the typed text stays on screen. AcceptsOrTells() makes the same
// check for a window's accept-all validation, so a refused text can never be saved unseen.
//
// Not a record: it knows one field. When the field lies in a shared record buffer, give the
// buffer's lock; every access then holds it. Used on the thread of the window that binds it.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "runtime/data/file_structure.h"
#include "runtime/picture.h"
#include "runtime/window.h"

namespace classlib {

class BoundField final : public runtime::UseVariable {
  public:
    enum class Type { Short, Text, Date, DayNumber };

    // `address` holds `size` bytes of `type` (Text: the STRING's length); not owned.
    BoundField(void* address, Type type, std::size_t size, std::string_view picture,
               std::recursive_mutex* lock = nullptr);
    // The field `label` of `file`'s record buffer, guarded by the buffer's lock.
    BoundField(const runtime::data::FileStructure& file, const std::string& label,
               std::string_view picture);

    [[nodiscard]] std::string Read() const override;
    bool Write(std::string_view value) override;
    // Whether the picture takes `typed` for this field.
    [[nodiscard]] bool Accepts(std::string_view typed) const;
    // Accepts, or tells the user the picture's reason as Write does; for a window's check of
    // all its fields, which must say why each time it refuses.
    bool AcceptsOrTells(std::string_view typed) const;

  private:
    [[nodiscard]] runtime::PictureResult Deformat(std::string_view typed) const;
    [[nodiscard]] std::unique_lock<std::recursive_mutex> Hold() const;

    void* address_;
    Type type_;
    std::size_t size_;
    runtime::Picture picture_;
    std::recursive_mutex* lock_;
};

}  // namespace classlib
