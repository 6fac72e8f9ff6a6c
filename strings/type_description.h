// Type descriptions of records: the fields of a group in declaration order, each with its type,
// its place in the record's byte image and, for a nested group, that group's own fields. With a
// description the string class writes any record as delimited text (Plaitwork::SerializeGroup and
// SerializeQueue) without knowing the record's C++ type; the runtime describes its records the
// same way.
//
// Layout: fields are packed one after another with no alignment gaps, as the runtime lays out
// its records (runtime/values.h, runtime/text.h, runtime/decimal.h): BYTE 1 byte, SHORT and
// USHORT 2, LONG and ULONG 4, SREAL 4, REAL 8 (all little-endian), DECIMAL(d, p) d / 2 + 1 bytes
// of packed BCD, STRING(n), CSTRING(n) and PSTRING(n) n bytes, a nested group the sum of its
// fields.
//
// Example:
//   TypeDescription crew;
//   crew.Add("Name", FieldType::String, 20).Add("Id", FieldType::Long)
//       .AddGroup("Born", TypeDescription().Add("Place", FieldType::CString, 30)
//                                          .AddDecimal("Weight", 5, 1));
//   crew.size();   // 20 + 4 + 30 + 3 = 57
//
// Not a reflection system and no writer of field values. A description is a plain value;
// RecordQueue is a plain container. Neither is thread-safe for writing; reading from several
// threads is fine.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace strings {

enum class FieldType {
    Byte,
    Short,
    UShort,
    Long,
    ULong,
    SReal,
    Real,
    Decimal,
    String,
    CString,
    PString,
    Group
};

struct FieldDescription {
    std::string name;
    FieldType type = FieldType::Long;
    std::size_t offset = 0;                // bytes from the start of the enclosing group's image
    std::size_t size = 0;                  // bytes of the field's image
    int places = 0;                        // DECIMAL: digits after the point
    std::vector<FieldDescription> fields;  // Group: its own fields, in order
};

class TypeDescription {
  public:
    // Appends a field. Numbers take their fixed width (`size` is ignored); the three text types
    // need a size of 1 or more (PSTRING at most 256). Throws std::invalid_argument for a text
    // without a valid size and for Decimal or Group (use AddDecimal and AddGroup).
    TypeDescription& Add(std::string name, FieldType type, std::size_t size = 0);
    // DECIMAL(digits, places): digits 1 to 31, places 0 to digits; throws otherwise.
    TypeDescription& AddDecimal(std::string name, int digits, int places);
    // A nested group holding the fields of `group`.
    TypeDescription& AddGroup(std::string name, const TypeDescription& group);

    [[nodiscard]] const std::vector<FieldDescription>& fields() const { return fields_; }
    // Bytes of a record image.
    [[nodiscard]] std::size_t size() const { return size_; }
    // A cleared record image: STRING fields blank, every other byte zero.
    [[nodiscard]] std::string ClearedImage() const;

  private:
    TypeDescription& Append(FieldDescription field);

    std::vector<FieldDescription> fields_;
    std::size_t size_ = 0;
};

// The text of a field of a group image: numbers in decimal (reals in their shortest exact form,
// DECIMAL with exactly its places), STRING with its padding, CSTRING up to its zero byte, PSTRING
// its counted bytes. A field that lies beyond the end of `groupImage` reads as the empty text.
// A Group field has no text of its own (the empty text).
[[nodiscard]] std::string FieldText(const FieldDescription& field, std::string_view groupImage);

// An in-memory table of records of one description, in insertion order.
class RecordQueue {
  public:
    explicit RecordQueue(TypeDescription type) : type_(std::move(type)) {}

    [[nodiscard]] const TypeDescription& type() const { return type_; }
    // Adds a copy of a record image, cut to the description's size; the bytes a shorter image
    // lacks come from a cleared record (TypeDescription::ClearedImage).
    void Add(std::string_view image);
    [[nodiscard]] std::size_t Records() const { return records_.size(); }
    // Record `index` (0-based; index < Records()).
    [[nodiscard]] std::string_view Record(std::size_t index) const { return records_[index]; }

  private:
    TypeDescription type_;
    std::vector<std::string> records_;
};

}  // namespace strings
