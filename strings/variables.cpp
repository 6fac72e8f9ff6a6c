// References to typed variables: reading and assigning them by the rules of their types.
#include "strings/variables.h"

#include <algorithm>
#include <cstring>

#include "strings/detail/number_conversion.h"

namespace strings {
namespace {

// Merges the given lambdas into one visitor, so std::visit calls the best-matching one for each
// alternative; a generic auto* lambda takes only the pointer types no more specific lambda
// matches.
template <class... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

// The first `length` bytes of `from` to `to`; the two may overlap (a variable assigned a part of
// its own text).
void MoveBytes(char* to, std::string_view from, std::size_t length) {
    // Skips the call for zero length, where an empty view's data() may be null.
    if (length > 0) std::memmove(to, from.data(), length);
}

// Used by AssignReal for every integer type; sizeof(Integer) tells MaskedInteger the width in
// bytes to reduce the value to before the cast.
template <class Integer>
void AssignInteger(Integer* target, double value) {
    *target = static_cast<Integer>(detail::MaskedInteger(value, sizeof(Integer)));
}

}  // namespace

// ---- DecimalRef -------------------------------------------------------------------------------

double DecimalRef::ToDouble() const {
    return runtime::decimal_image::ToDouble(image_, places_);
}

std::string DecimalRef::ToText() const {
    return runtime::decimal_image::Text(image_, places_);
}

void DecimalRef::AssignDouble(double value) const {
    runtime::decimal_image::StoreDouble(image_, digits_, places_, value);
}

void DecimalRef::AssignText(std::string_view text) const {
    runtime::decimal_image::StoreText(image_, digits_, places_, text);
}

void DecimalRef::SetZero() const {
    std::fill(image_.begin(), image_.end(), std::uint8_t{0});
}

// ---- TextRef ----------------------------------------------------------------------------------

std::string_view TextRef::Text() const {
    const std::string_view all(bytes_.data(), bytes_.size());
    switch (kind_) {
        case Kind::String:
            return all;
        case Kind::CString:
            // find gives npos when there is no zero byte, and substr(0, npos) keeps everything, so
            // an unterminated CSTRING reads as all its bytes.
            return all.substr(0, all.find('\0'));
        case Kind::PString: {
            // The length byte is capped at size - 1, so a length byte of 200 in a PSTRING of size
            // 10 reads only the 9 bytes after it.
            const std::size_t length =
                std::min<std::size_t>(static_cast<unsigned char>(bytes_[0]), bytes_.size() - 1);
            return all.substr(1, length);
        }
    }
    return {};
}

void TextRef::Assign(std::string_view text) const {
    const std::size_t size = bytes_.size();
    switch (kind_) {
        case Kind::String: {
            // Longer text is cut at the size and shorter text is blank-padded: "ab" into a STRING
            // of size 5 gives "ab" and three blanks.
            const std::size_t length = std::min(text.size(), size);
            MoveBytes(bytes_.data(), text, length);
            std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(length), bytes_.end(), ' ');
            return;
        }
        case Kind::CString: {
            // The last byte is held back so a zero byte always follows the text: "hello" into a
            // CSTRING of size 4 keeps "hel".
            const std::size_t length = std::min(text.size(), size - 1);
            MoveBytes(bytes_.data(), text, length);
            std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(length), bytes_.end(), '\0');
            return;
        }
        case Kind::PString: {
            const std::size_t length = std::min(text.size(), size - 1);
            MoveBytes(bytes_.data() + 1, text, length);
            // The length byte records the count actually stored, after any cut: "hello" into a
            // PSTRING of size 4 stores 3 and "hel".
            bytes_[0] = static_cast<char>(length);
            std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(1 + length), bytes_.end(), '\0');
            return;
        }
    }
}

// ---- VariableRef ------------------------------------------------------------------------------

double VariableRef::AsReal() const {
    return std::visit(Overloaded{
                          [](const DecimalRef& d) { return d.ToDouble(); },
                          [](const TextRef& t) { return detail::NumberOfText(t.Text()); },
                          [](const auto* number) { return static_cast<double>(*number); },
                      },
                      target_);
}

// SREAL has its own case, so its value reaches TextOfNumber without the cast to double that the
// other numbers get.
std::string VariableRef::AsText() const {
    return std::visit(
        Overloaded{
            [](const DecimalRef& d) { return d.ToText(); },
            [](const TextRef& t) { return std::string(t.Text()); },
            [](const runtime::SREAL* single) { return detail::TextOfNumber(*single); },
            [](const auto* number) { return detail::TextOfNumber(static_cast<double>(*number)); },
        },
        target_);
}

void VariableRef::AssignReal(double value) const {
    // Plain SREAL* and REAL* lambdas beat the generic auto* one in overload resolution, so the
    // generic lambda receives only the five integer pointers.
    std::visit(Overloaded{
                   [value](const DecimalRef& d) { d.AssignDouble(value); },
                   [value](const TextRef& t) { t.Assign(detail::TextOfNumber(value)); },
                   [value](runtime::SREAL* single) { *single = detail::ToSingle(value); },
                   [value](runtime::REAL* real) { *real = value; },
                   [value](auto* integer) { AssignInteger(integer, value); },
               },
               target_);
}

void VariableRef::AssignText(std::string_view text) const {
    // Text and DECIMAL variables take the text as it stands; every other type goes through the
    // number the text spells and then AssignReal's rules, so "3.7" into a LONG stores 3.
    if (const auto* t = std::get_if<TextRef>(&target_)) {
        t->Assign(text);
    } else if (const auto* d = std::get_if<DecimalRef>(&target_)) {
        d->AssignText(text);
    } else {
        AssignReal(detail::NumberOfText(text));
    }
}

}  // namespace strings
