// Test helper of the runtime tests: a program variable that is a plain text, for binding to
// window controls. Not for the program itself. Used by the thread that owns its window.
#pragma once

#include <string>
#include <string_view>

#include "runtime/window.h"

namespace runtime::testing {

class TextVariable : public UseVariable {
  public:
    std::string value;
    std::string Read() const override { return value; }
    bool Write(std::string_view text) override {
        value = text;
        return true;
    }
};

}  // namespace runtime::testing
