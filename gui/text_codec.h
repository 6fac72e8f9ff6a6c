// The Qt edge of the runtime's texts: runtime texts are cp1251 bytes, Qt's are QStrings.
// Not a code-page layer (that is oslayer/codepage.h): only the front end's shorthand for it.
// Thread-safe (each thread has its own converters).
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace gui {

[[nodiscard]] QString FromRuntimeText(std::string_view cp1251);
// Characters that cp1251 cannot hold become their best-fit substitute (oslayer/codepage.h).
[[nodiscard]] std::string ToRuntimeText(const QString& text);

}  // namespace gui
