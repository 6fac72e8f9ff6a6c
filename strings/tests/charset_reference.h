// Reference cases for the character-set and transfer-encoding tests, made at test time by
// charset_reference.py (beside this file) with Python's codecs and libraries and glibc's iconv.
// CharsetReference gives the cases of a kind; CharsetCheck hands our outputs to Python and gives
// back its answer for each, in order.
// Test helper only; call from the test's thread.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "strings/tests/reference_cases.h"

namespace strings::testing {

inline std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (char c : bytes) {
        hex.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
        hex.push_back(kDigits[static_cast<unsigned char>(c) & 0x0F]);
    }
    return hex;
}

// The cases python3 charset_reference.py `arguments` writes (see RunReferenceScript).
inline std::optional<std::vector<ReferenceCase>> RunCharsetReference(const std::string& arguments) {
    return RunReferenceScript("charset_reference.py", arguments);
}

inline std::optional<std::vector<ReferenceCase>> CharsetReference(std::string_view kind) {
    return RunCharsetReference(std::string(kind));
}

// Python's answer (one case) for each of `outputs`.
inline std::optional<std::vector<ReferenceCase>> CharsetCheck(
    std::string_view kind, const std::vector<std::string>& outputs) {
    const auto file = std::filesystem::temp_directory_path() /
                      ("charset_check_" + std::to_string(::getpid()) + ".txt");
    {
        std::ofstream out(file);
        for (const std::string& output : outputs) out << Hex(output) << '\n';
    }
    auto answers = RunCharsetReference(std::string(kind) + " '" + file.string() + "'");
    std::filesystem::remove(file);
    return answers;
}

}  // namespace strings::testing
