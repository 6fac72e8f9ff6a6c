// The runtime's text values: STRING(n), CSTRING(n) and PSTRING(n), and text comparison.
//
// Each type is exactly n bytes with alignment 1, so it can stand as a field of a record whose
// byte layout is fixed (sizeof(String<20>) == 20):
//   String<N>   STRING(N): N bytes, blank-padded; assigning cuts at N.
//   CString<N>  CSTRING(N): at most N - 1 bytes and a zero byte; the rest is zero-filled.
//   PString<N>  PSTRING(N): a length byte, then at most N - 1 bytes (N <= 256).
// The bytes are cp1251 like every runtime text; nothing here converts code pages.
// Texts compare as if the shorter one were padded with blanks, so trailing blanks never matter
// ("ab" == "ab  "); bytes compare unsigned. Case is not ignored here.
// Not thread-safe per object (a plain value); the free functions are pure.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <concepts>
#include <cstddef>
#include <string_view>

namespace runtime {

// The text without its trailing blanks.
[[nodiscard]] std::string_view Clip(std::string_view text);
// Blank-padded comparison: trailing blanks are ignored.
[[nodiscard]] std::strong_ordering CompareText(std::string_view a, std::string_view b);
[[nodiscard]] inline bool TextEquals(std::string_view a, std::string_view b) {
    return CompareText(a, b) == std::strong_ordering::equal;
}

template <std::size_t N>
class String {
    static_assert(N >= 1);

  public:
    String() noexcept { bytes_.fill(' '); }
    String(std::string_view text) noexcept {
        *this = text;
    }  // implicit: a text assigns to a STRING
    String& operator=(std::string_view text) noexcept {
        const std::size_t length = std::min(text.size(), N);
        std::copy_n(text.data(), length, bytes_.data());
        std::fill(bytes_.begin() + length, bytes_.end(), ' ');
        return *this;
    }
    static constexpr std::size_t size() noexcept { return N; }
    // All N bytes, padding included.
    [[nodiscard]] std::string_view view() const noexcept { return {bytes_.data(), N}; }
    [[nodiscard]] std::string_view clipped() const noexcept { return Clip(view()); }
    [[nodiscard]] char* data() noexcept { return bytes_.data(); }

  private:
    std::array<char, N> bytes_;
};

template <std::size_t N>
class CString {
    static_assert(N >= 1);

  public:
    CString() noexcept { bytes_.fill('\0'); }
    CString(std::string_view text) noexcept {
        *this = text;
    }  // implicit: a text assigns to a CSTRING
    CString& operator=(std::string_view text) noexcept {
        const std::size_t length = std::min(text.size(), N - 1);
        std::copy_n(text.data(), length, bytes_.data());
        std::fill(bytes_.begin() + length, bytes_.end(), '\0');
        return *this;
    }
    static constexpr std::size_t size() noexcept { return N; }
    // The text up to its zero byte (all N bytes when a damaged image has none).
    [[nodiscard]] std::string_view view() const noexcept {
        const auto end = std::find(bytes_.begin(), bytes_.end(), '\0');
        return {bytes_.data(), static_cast<std::size_t>(end - bytes_.begin())};
    }
    [[nodiscard]] char* data() noexcept { return bytes_.data(); }

  private:
    std::array<char, N> bytes_;
};

template <std::size_t N>
class PString {
    static_assert(N >= 1 && N <= 256, "the length must fit its byte");

  public:
    PString() noexcept { bytes_.fill('\0'); }
    PString(std::string_view text) noexcept {
        *this = text;
    }  // implicit: a text assigns to a PSTRING
    PString& operator=(std::string_view text) noexcept {
        const std::size_t length = std::min(text.size(), N - 1);
        bytes_[0] = static_cast<char>(length);
        std::copy_n(text.data(), length, bytes_.data() + 1);
        std::fill(bytes_.begin() + 1 + length, bytes_.end(), '\0');
        return *this;
    }
    static constexpr std::size_t size() noexcept { return N; }
    // The counted bytes; a damaged length byte larger than N - 1 counts as N - 1.
    [[nodiscard]] std::string_view view() const noexcept {
        const std::size_t length =
            std::min<std::size_t>(static_cast<unsigned char>(bytes_[0]), N - 1);
        return {bytes_.data() + 1, length};
    }
    [[nodiscard]] char* data() noexcept { return bytes_.data(); }

  private:
    std::array<char, N> bytes_;
};

// Any of the three text types.
template <class T>
concept TextValue = requires(const T& text) {
    { text.view() } -> std::same_as<std::string_view>;
};

template <TextValue A>
bool operator==(const A& a, std::string_view b) {
    return TextEquals(a.view(), b);
}
template <TextValue A, TextValue B>
bool operator==(const A& a, const B& b) {
    return TextEquals(a.view(), b.view());
}
template <TextValue A>
std::strong_ordering operator<=>(const A& a, std::string_view b) {
    return CompareText(a.view(), b);
}
template <TextValue A, TextValue B>
std::strong_ordering operator<=>(const A& a, const B& b) {
    return CompareText(a.view(), b.view());
}

static_assert(sizeof(String<20>) == 20 && alignof(String<20>) == 1);
static_assert(sizeof(CString<80>) == 80 && alignof(CString<80>) == 1);
static_assert(sizeof(PString<256>) == 256 && alignof(PString<256>) == 1);

}  // namespace runtime
