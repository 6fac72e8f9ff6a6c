// References to the runtime's typed variables, as the typed binary access of Plaitwork takes
// them: numbers (BYTE to REAL), DECIMAL and the three text types.
//
// A reference is a small value that points at the caller's variable; it does not own it and must
// not outlive it. Each converts implicitly from an lvalue of its types, so a call reads
//   runtime::LONG n = -2;   s.SetBytes(n, "long");
//   runtime::String<10> t;  s.PeekString(buffer, 1, t);
// Not a variant value type and no arithmetic. A reference is used by one thread at a time, like
// the variable it points at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "runtime/decimal.h"
#include "runtime/text.h"
#include "runtime/values.h"

namespace strings {

// A DECIMAL variable: its packed image with its digits and places.
class DecimalRef {
  public:
    template <int D, int P>
    DecimalRef(runtime::Decimal<D, P>& variable)  // NOLINT: implicit by design
        : image_(variable.image()), digits_(D), places_(P) {}

    // The storage size in bytes.
    [[nodiscard]] std::size_t size() const { return image_.size(); }
    [[nodiscard]] std::span<std::uint8_t> image() const { return image_; }
    [[nodiscard]] double ToDouble() const;
    [[nodiscard]] std::string ToText() const;
    // Rounds to the variable's places; a value that does not fit (or NaN) leaves it unchanged.
    void AssignDouble(double value) const;
    void AssignText(std::string_view text) const;
    void SetZero() const;

  private:
    std::span<std::uint8_t> image_;
    int digits_;
    int places_;
};

// A STRING, CSTRING or PSTRING variable, assigned by the rules of its type: a STRING is cut at its
// size or blank-padded, a CSTRING takes at most size - 1 bytes and zero bytes, a PSTRING a length
// byte and at most size - 1 bytes.
class TextRef {
  public:
    enum class Kind { String, CString, PString };

    template <std::size_t N>
    TextRef(runtime::String<N>& variable)  // NOLINT: implicit by design
        : bytes_(variable.data(), N), kind_(Kind::String) {}
    template <std::size_t N>
    TextRef(runtime::CString<N>& variable)  // NOLINT: implicit by design
        : bytes_(variable.data(), N), kind_(Kind::CString) {}
    template <std::size_t N>
    TextRef(runtime::PString<N>& variable)  // NOLINT: implicit by design
        : bytes_(variable.data(), N), kind_(Kind::PString) {}

    [[nodiscard]] Kind kind() const { return kind_; }
    // The declared size in bytes.
    [[nodiscard]] std::size_t size() const { return bytes_.size(); }
    // The variable's text: a STRING's whole size, a CSTRING up to its zero byte, a PSTRING by its
    // length byte.
    [[nodiscard]] std::string_view Text() const;
    void Assign(std::string_view text) const;

  private:
    std::span<char> bytes_;
    Kind kind_;
};

// A variable of any of the types, for the generic SetBytes and GetBytes.
class VariableRef {
  public:
    VariableRef(runtime::BYTE& v) : target_(&v) {}    // NOLINT: implicit by design
    VariableRef(runtime::SHORT& v) : target_(&v) {}   // NOLINT
    VariableRef(runtime::USHORT& v) : target_(&v) {}  // NOLINT
    VariableRef(runtime::LONG& v) : target_(&v) {}    // NOLINT
    VariableRef(runtime::ULONG& v) : target_(&v) {}   // NOLINT
    VariableRef(runtime::SREAL& v) : target_(&v) {}   // NOLINT
    VariableRef(runtime::REAL& v) : target_(&v) {}    // NOLINT
    VariableRef(DecimalRef v) : target_(v) {}         // NOLINT
    VariableRef(TextRef v) : target_(v) {}            // NOLINT
    template <int D, int P>
    VariableRef(runtime::Decimal<D, P>& v) : target_(DecimalRef(v)) {}  // NOLINT
    template <std::size_t N>
    VariableRef(runtime::String<N>& v) : target_(TextRef(v)) {}  // NOLINT
    template <std::size_t N>
    VariableRef(runtime::CString<N>& v) : target_(TextRef(v)) {}  // NOLINT
    template <std::size_t N>
    VariableRef(runtime::PString<N>& v) : target_(TextRef(v)) {}  // NOLINT

    // The value as a REAL: a text as the number it spells (0 when it spells none).
    [[nodiscard]] double AsReal() const;
    // The value as a text: a number in decimal, a DECIMAL with its places.
    [[nodiscard]] std::string AsText() const;
    // Assigns a REAL: integers truncated towards zero and masked to their width (NaN and
    // infinities give 0), a text gets the number's decimal text.
    void AssignReal(double value) const;
    // Assigns a text: a number variable gets the number the text spells.
    void AssignText(std::string_view text) const;

  private:
    std::variant<runtime::BYTE*, runtime::SHORT*, runtime::USHORT*, runtime::LONG*, runtime::ULONG*,
                 runtime::SREAL*, runtime::REAL*, DecimalRef, TextRef>
        target_;
};

}  // namespace strings
