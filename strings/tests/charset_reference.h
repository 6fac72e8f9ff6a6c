// Reference cases for the character-set and transfer-encoding tests, made at test time by
// charset_reference.py (beside this file) with Python's codecs and libraries and glibc's iconv.
// CharsetReference gives the cases of a kind; CharsetCheck hands our outputs to Python and gives
// back its answer for each, in order.
// Test helper only; call from the test's thread.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

// The lines python3 charset_reference.py `arguments` writes, split into cases; nothing when
// python3 cannot be run here.
inline std::optional<std::vector<ReferenceCase>> RunCharsetReference(const std::string& arguments) {
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0) return std::nullopt;
    const auto script = std::filesystem::path(__FILE__).parent_path() / "charset_reference.py";
    const std::string command = "python3 '" + script.string() + "' " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::vector<ReferenceCase> cases;
    std::string line;
    const auto flush = [&] {
        if (line.empty()) return;
        std::vector<std::string> fields;
        for (std::size_t from = 0;;) {
            const std::size_t tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        cases.emplace_back(std::move(fields));
        line.clear();
    };
    for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) {
        if (c == '\n') {
            flush();
        } else {
            line.push_back(static_cast<char>(c));
        }
    }
    flush();
    if (pclose(pipe) != 0) return std::vector<ReferenceCase>{};
    return cases;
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
