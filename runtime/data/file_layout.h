// The description of a data file's record that the file drivers work from: its size, where its
// texts sit (for code-page conversion) and the one field that each key orders by.
//
// A layout is plain constant data, built once per file by the dictionary and shared read-only by
// every thread. It says nothing about the file's name on disk or its record buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace runtime::data {

enum class FieldType {
    Short,   // signed 16-bit, little-endian
    String,  // fixed-size cp1251 text, blank-padded
    Date,    // day (1 byte), month (1 byte), year (2 bytes little-endian)
    Real,    // 8-byte IEEE double
};

struct FieldSpec {
    std::string label;  // "DOL:NazDol"
    std::size_t offset = 0;
    FieldType type = FieldType::String;
    std::size_t size = 0;
    // A REAL field's column in a dBase table: N(width.decimals).
    int width = 0;
    int decimals = 0;
};

// One key of a file: one ascending component; no key is unique. A key without case compares
// texts by their no-case sort key (collation.h), otherwise by their bytes; an optional key leaves
// out the records whose field is blank (text) or zero (number).
struct KeySpec {
    std::string label;  // "DOL:Dol"
    FieldSpec component;
    bool noCase = true;
    bool optional = true;
    // A dBase key over the deleted records only, all with the key value "D".
    bool deletedRecords = false;
};

struct FileLayout {
    std::string label;  // the file's label, also its name in messages: "Dol"
    std::size_t recordSize = 0;
    std::vector<FieldSpec> fields;
    std::vector<KeySpec> keys;

    [[nodiscard]] const FieldSpec* FindField(const std::string& fieldLabel) const;
    [[nodiscard]] int FindKey(const std::string& keyLabel) const;  // 1-based, 0 when absent
};

// Reads a SHORT field from a record.
[[nodiscard]] std::int16_t ReadShort(const void* record, std::size_t offset);
void WriteShort(void* record, std::size_t offset, std::int16_t value);

}  // namespace runtime::data
