// The case table of the SYSTEM character set (cp1251), built once from the code-page mapping and
// Unicode's simple case mappings: a byte changes case only when its counterpart is a single byte
// of the same page (so 0x98, undefined, and the micro sign, whose capital is Greek, stay).
// Internal to strings/. Read-only after its first use; any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace strings::detail {

class CaseTable {
  public:
    CaseTable();
    [[nodiscard]] unsigned char Upper(unsigned char byte) const { return upper_[byte]; }
    [[nodiscard]] unsigned char Lower(unsigned char byte) const { return lower_[byte]; }
    [[nodiscard]] char Upper(char byte) const;
    [[nodiscard]] char Lower(char byte) const;
    // A letter: a byte with an upper- or lower-case counterpart on the page.
    [[nodiscard]] bool IsLetter(unsigned char byte) const { return letter_[byte]; }
    [[nodiscard]] std::string Upper(std::string_view text) const;
    [[nodiscard]] std::string Lower(std::string_view text) const;

  private:
    std::array<unsigned char, 256> upper_{};
    std::array<unsigned char, 256> lower_{};
    std::array<bool, 256> letter_{};
};

[[nodiscard]] const CaseTable& SystemCaseTable();

}  // namespace strings::detail
