// Reference cases for the string class's tests, made at test time by reference_cases.py (beside
// this file) with Python's own libraries. Each case is one output line: tab-separated fields,
// bytes written in hex and numbers in decimal.
// Test helper only; call from the test's thread.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace strings::testing {

class ReferenceCase {
  public:
    explicit ReferenceCase(std::vector<std::string> fields) : fields_(std::move(fields)) {}
    [[nodiscard]] std::size_t size() const { return fields_.size(); }
    // Field `i` as written (hex for bytes); for traces.
    [[nodiscard]] const std::string& Field(std::size_t i) const { return fields_.at(i); }
    // Field `i` read as hex bytes.
    [[nodiscard]] std::string Bytes(std::size_t i) const {
        std::string bytes;
        const std::string& hex = fields_.at(i);
        for (std::size_t k = 0; k + 1 < hex.size(); k += 2) {
            bytes.push_back(static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16)));
        }
        return bytes;
    }
    // Field `i` read as a decimal number.
    [[nodiscard]] long long Number(std::size_t i) const { return std::stoll(fields_.at(i)); }

  private:
    std::vector<std::string> fields_;
};

// The lines that python3 runs of `script` (a file in strings/tests) with `arguments` write, each
// split at its tabs into a case; nothing when python3 cannot be run on this machine, no cases
// when the script fails.
inline std::optional<std::vector<ReferenceCase>> RunReferenceScript(std::string_view script,
                                                                    const std::string& arguments) {
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0) return std::nullopt;
    const auto path = std::filesystem::path(TESSIK_STRINGS_TESTS_DIR) / script;
    const std::string command = "python3 '" + path.string() + "' " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::vector<ReferenceCase> cases;
    std::string line;
    for (int c = std::fgetc(pipe);; c = std::fgetc(pipe)) {
        if (c == EOF || c == '\n') {
            if (!line.empty()) {
                std::vector<std::string> fields;
                for (std::size_t from = 0;;) {
                    const std::size_t tab = line.find('\t', from);
                    fields.push_back(line.substr(from, tab - from));
                    if (tab == std::string::npos) break;
                    from = tab + 1;
                }
                cases.emplace_back(std::move(fields));
            }
            line.clear();
            if (c == EOF) break;
        } else {
            line.push_back(static_cast<char>(c));
        }
    }
    if (pclose(pipe) != 0) return std::vector<ReferenceCase>{};
    return cases;
}

// The cases of one kind from reference_cases.py.
inline std::optional<std::vector<ReferenceCase>> ReferenceCases(std::string_view kind) {
    return RunReferenceScript("reference_cases.py", std::string(kind));
}

}  // namespace strings::testing
