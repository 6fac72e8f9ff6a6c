// The system colours: the colour that each system colour index stands for, as the windowing
// system reports it. Plaitwork::ColorToHex resolves colour numbers with the top bit set here.
//
// The table starts as the standard desktop scheme (index 5, the window background, is white;
// index 8, the window text, is black ...). A test, or a program that follows another scheme,
// replaces it with ScopedSystemColors. Colours are 0x00BBGGRR: red in the low byte.
// Not a theme engine. Thread-safe; the table is process-wide.
#pragma once

#include <cstdint>
#include <vector>

namespace strings {

// The colour of system colour `index`; 0 for an index outside the table.
[[nodiscard]] std::uint32_t SystemColor(std::uint32_t index);

// Replaces the table while it lives; the previous table comes back afterwards.
class ScopedSystemColors {
  public:
    explicit ScopedSystemColors(std::vector<std::uint32_t> table);
    ~ScopedSystemColors();
    ScopedSystemColors(const ScopedSystemColors&) = delete;
    ScopedSystemColors& operator=(const ScopedSystemColors&) = delete;

  private:
    std::vector<std::uint32_t> previous_;
};

}  // namespace strings
