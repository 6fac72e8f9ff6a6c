// Tests of type descriptions and of Plaitwork's records as delimited text: field texts of every
// type, nested groups with per-level separators and quotes, queues against Python's csv writer,
// and the queue trace.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "oslayer/debug_output.h"
#include "runtime/decimal.h"
#include "runtime/text.h"
#include "runtime/values.h"
#include "strings/memory.h"
#include "strings/plaitwork.h"
#include "strings/tests/reference_cases.h"
#include "strings/type_description.h"

namespace strings {
namespace {

using namespace std::string_literals;

#pragma pack(push, 1)
// Packed so that each member sits directly after the one before it, which is the layout
// TypeDescription computes; the layout test below compares the two offset by offset.
struct EveryType {
    runtime::BYTE byte;
    runtime::SHORT shortNumber;
    runtime::USHORT ushortNumber;
    runtime::LONG longNumber;
    runtime::ULONG ulongNumber;
    runtime::SREAL sreal;
    runtime::REAL real;
    runtime::Decimal<5, 2> decimal;
    runtime::String<6> string;
    runtime::CString<6> cstring;
    runtime::PString<6> pstring;
};
#pragma pack(pop)

// Fields are added in the same order as the members of EveryType, so index 7 is the decimal and
// index 10 the PString in the tests below.
TypeDescription EveryTypeDescription() {
    TypeDescription type;
    type.Add("Byte", FieldType::Byte)
        .Add("Short", FieldType::Short)
        .Add("UShort", FieldType::UShort)
        .Add("Long", FieldType::Long)
        .Add("ULong", FieldType::ULong)
        .Add("SReal", FieldType::SReal)
        .Add("Real", FieldType::Real)
        .AddDecimal("Decimal", 5, 2)
        .Add("String", FieldType::String, 6)
        .Add("CString", FieldType::CString, 6)
        .Add("PString", FieldType::PString, 6);
    return type;
}

// Copies the raw bytes of a record into a string, so a runtime struct can be handed to code that
// reads record images.
template <class Record>
std::string Image(const Record& record) {
    std::string image(sizeof record, '\0');
    std::memcpy(image.data(), &record, sizeof record);
    return image;
}

// The group G adds its whole size, so B lands at 4 bytes for the Long A plus the size of
// EveryType.
TEST(TypeDescription, LayoutMatchesTheRuntimesRecords) {
    const TypeDescription type = EveryTypeDescription();
    EXPECT_EQ(type.size(), sizeof(EveryType));
    EXPECT_EQ(type.fields()[7].offset, offsetof(EveryType, decimal));
    EXPECT_EQ(type.fields()[10].offset, offsetof(EveryType, pstring));

    TypeDescription outer;
    outer.Add("A", FieldType::Long).AddGroup("G", type).Add("B", FieldType::Byte);
    EXPECT_EQ(outer.size(), 4 + sizeof(EveryType) + 1);
    // The group field keeps its own 11 subfields rather than flattening them into the outer
    // description.
    EXPECT_EQ(outer.fields()[1].fields.size(), 11u);
    EXPECT_EQ(outer.fields()[2].offset, 4 + sizeof(EveryType));
}

TEST(TypeDescription, ClearedImage) {
    TypeDescription inner;
    inner.Add("S", FieldType::String, 2).Add("C", FieldType::CString, 2);
    TypeDescription type;
    type.Add("N", FieldType::Short).AddGroup("G", inner).Add("P", FieldType::PString, 2);
    // Clearing follows the nested group too: String fields become blanks, while the Short, the
    // CString and the PString become zero bytes.
    EXPECT_EQ(type.ClearedImage(), "\0\0  \0\0\0\0"s);
}

// Every refused Add throws before changing the description, which is why the size is still zero at
// the end.
TEST(TypeDescription, RefusesTextsWithoutSize) {
    TypeDescription type;
    EXPECT_THROW(type.Add("S", FieldType::String), std::invalid_argument);
    EXPECT_THROW(type.Add("P", FieldType::PString, 257), std::invalid_argument);
    EXPECT_THROW(type.Add("D", FieldType::Decimal), std::invalid_argument);
    EXPECT_THROW(type.AddDecimal("D", 32, 0), std::invalid_argument);
    EXPECT_EQ(type.size(), 0u);
}

// Each field is read from its own slice of the image: the String keeps its padding blanks ("ab
// "), while the CString and PString stop at their stored length. The decimal is shown with its two
// places ("-7.50"), and 0.1f is shown as "0.1" rather than its full binary expansion.
TEST(FieldText, EveryType) {
    EveryType record{};
    record.byte = 200;
    record.shortNumber = -12;
    record.ushortNumber = 65535;
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit in an int before
    // negation.
    record.longNumber = -2147483647 - 1;
    record.ulongNumber = 4294967295u;
    record.sreal = 0.1f;
    record.real = 2.5;
    record.decimal.SetText("-7.5");
    record.string = "ab";
    record.cstring = "cd";
    record.pstring = "ef";
    const std::string image = Image(record);
    const TypeDescription type = EveryTypeDescription();
    const std::vector<std::string> expected = {"200",        "-12", "65535", "-2147483648",
                                               "4294967295", "0.1", "2.5",   "-7.50",
                                               "ab    ",     "cd",  "ef"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(type.fields()[i].name);
        EXPECT_EQ(FieldText(type.fields()[i], image), expected[i]);
    }
    // A field beyond a short image reads as the empty text.
    EXPECT_EQ(FieldText(type.fields()[1], image.substr(0, 2)), "");
}

// A is a four-byte String, G holds the four-byte Strings C and D, and E is a Long, so one record
// is 12 text bytes followed by E.
class Serialize : public ::testing::Test {
  protected:
    Serialize() {
        TypeDescription inner;
        inner.Add("C", FieldType::String, 4).Add("D", FieldType::String, 4);
        type_.Add("A", FieldType::String, 4).AddGroup("G", inner).Add("E", FieldType::Long);
    }

    // Each text is padded with blanks or cut to 4 bytes, so "a,b" becomes "a,b " and the image
    // always matches type_.
    static std::string Record(std::string_view a, std::string_view c, std::string_view d,
                              runtime::LONG e) {
        std::string image;
        for (std::string_view text : {a, c, d}) {
            std::string field(text);
            field.resize(4, ' ');
            image += field;
        }
        image.append(reinterpret_cast<const char*>(&e), sizeof e);
        return image;
    }

    TypeDescription type_;
};

TEST_F(Serialize, GroupWithLevels) {
    // The separator lines become "," and ";": level 1 joins with ',' and the nested group at level
    // 2 joins with ';'.
    Plaitwork separators;
    separators.StoreText(",I;");
    separators.SplitIntoLines("I");
    // Quote texts are per level, one character for each level. An empty quoteEnd reuses
    // quoteStart, and a field is quoted only when it holds the separator of its own level, so
    // "c,d" inside G stays unquoted. The serialized fields lose their padding blanks.
    const struct {
        const char* name;
        std::string record;
        std::string quoteStart;
        std::string quoteEnd;
        std::string expected;
    } rows[] = {
        {"plain", Record("a", "c", "d", 5), "\"", "", "a,c;d,5"},
        {"quoted on its own level only", Record("a,b", "c,d", "d;e", 1), "\"", "",
         "\"a,b\",c,d;\"d;e\",1"},
        {"quote characters per level", Record("a,b", "c", "d;e", 1), "([", ")]", "(a,b),c;[d;e],1"},
        {"no quoting", Record("a,b", "c", "d;e", 1), "", "", "a,b,c;d;e,1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Text is stored before each run so that a clear flag of true can be seen replacing it
        // rather than appending.
        Plaitwork s;
        s.StoreText("old");
        EXPECT_EQ(
            s.SerializeGroup(row.record, type_, row.quoteStart, row.quoteEnd, true, 1, separators),
            6);  // A, G, C, D, E and one more
        EXPECT_EQ(s.FetchValue(), row.expected);
    }
}

// The image splits as A "a,b", B "c  ", C "d;e" and D "f". A is quoted for its ',' at level 1 and
// C for its ';' at level 2, and B is written without its blanks.
TEST(SerializeGroup, HeaderExample) {
    TypeDescription inner;
    inner.Add("B", FieldType::String, 3).Add("C", FieldType::String, 3);
    TypeDescription type;
    type.Add("A", FieldType::String, 3).AddGroup("G", inner).Add("D", FieldType::String, 1);
    Plaitwork separators;
    separators.AddLine(1, ",");
    separators.AddLine(2, ";");
    Plaitwork s;
    EXPECT_EQ(s.SerializeGroup("a,bc  d;ef", type, "\"", "", true, 1, separators), 6);
    EXPECT_EQ(s.FetchValue(), "\"a,b\",c;\"d;e\",f");
}

TEST_F(Serialize, SeparatorsAndClearFlag) {
    Plaitwork s;
    s.StoreText("x");
    // With the clear flag false the output is appended to "x". An empty separator falls back to
    // ',', and the empty D still gets its own slot between two commas.
    s.SerializeGroupColumns(Record("a", "b", "", 0), type_, "", "", "", false, 1);
    EXPECT_EQ(s.FetchValue(), "xa,b,,0");
    s.SerializeGroupColumns(Record("a", "b", "c", 0), type_, "\t", "", "", true, 1);
    EXPECT_EQ(s.FetchValue(), "a\tb\tc\t0");
    s.SerializeGroupColumns(Record("a", "b", "c", 0), type_, ";I|", "", "", true, 2);
    EXPECT_EQ(s.FetchValue(), "a|b|c|0");  // level 2 and deeper use the last separator
}

// A separator object that cannot get its memory fails the whole operation: the value is kept
// (its buffer would have held the result) and the failure recorded, never records written
// without their separators.
TEST_F(Serialize, SeparatorsWithoutMemoryKeepTheValue) {
    RecordQueue queue(type_);
    queue.Add(Record("a", "b", "c", 1));
    const std::string before(200, 'x');
    Plaitwork s;
    s.StoreText(before);
    {
        // The limit holds only inside this block, so the second call below runs without it.
        const ScopedAllocationLimit limit(2);
        s.SerializeQueueColumns(queue, "", ";I|", "", "", true, 1);
    }
    EXPECT_EQ(s.FetchValue(), before);
    // Only the first 32 characters are compared, so any detail after the message is free to
    // change.
    EXPECT_EQ(s.LASTERROR().substr(0, 32), "Not enough memory for the result");
    s.SerializeQueueColumns(queue, "", ";I|", "", "", true, 1);
    EXPECT_EQ(s.FetchValue(), "a;b|c;1");  // the nested group takes the next separator
}

// An empty queue writes nothing. Records are joined with CRLF when the record separator is empty,
// and with the given text otherwise.
TEST_F(Serialize, QueueLineEndings) {
    RecordQueue queue(type_);
    Plaitwork s;
    s.SerializeQueueColumns(queue, "", "", "", "", true, 1);
    EXPECT_EQ(s.Length(), 0);
    queue.Add(Record("a", "b", "c", 1));
    queue.Add(Record("d", "e", "f", 2));
    queue.Add("short");  // the rest comes from a cleared record: blanks, and E is 0
    s.SerializeQueueColumns(queue, "", "", "", "", true, 1);
    EXPECT_EQ(s.FetchValue(), "a,b,c,1\r\nd,e,f,2\r\nshor,t,,0");
    s.SerializeQueueColumns(queue, "|", "", "", "", true, 1);
    EXPECT_EQ(s.FetchValue(), "a,b,c,1|d,e,f,2|shor,t,,0");
}

// Each reference case holds a column count first, then the cell texts, and last the csv writer's
// output. Cells are padded to 8 bytes and grouped into records of that many columns. The cases are
// skipped when python3 is not present.
TEST(SerializeQueue, MatchesPythonCsvWriter) {
    const auto cases = testing::ReferenceCases("csv");
    if (!cases) GTEST_SKIP() << "python3 is not available";
    ASSERT_FALSE(cases->empty());
    constexpr std::size_t kFieldSize = 8;
    for (const auto& c : *cases) {
        const auto columns = static_cast<std::size_t>(c.Number(0));
        TypeDescription type;
        for (std::size_t i = 0; i < columns; ++i) {
            type.Add("F" + std::to_string(i), FieldType::String, kFieldSize);
        }
        RecordQueue queue(type);
        std::string record;
        for (std::size_t i = 1; i + 1 < c.size(); ++i) {
            std::string field = c.Bytes(i);
            field.resize(kFieldSize, ' ');
            record += field;
            if (i % columns == 0) {
                queue.Add(record);
                record.clear();
            }
        }
        Plaitwork s;
        // Only the quote character is given, so '"' is used on both sides and the default ',' and
        // CRLF separators apply.
        s.SerializeQueueColumns(queue, "", "", "\"", "", true, 1);
        // On a mismatch the case's last field is printed through Field as well as the compared
        // bytes.
        EXPECT_EQ(s.FetchValue(), c.Bytes(c.size() - 1)) << c.Field(c.size() - 1);
    }
}

// Trace output is captured through the debug sink. An empty queue gives a count line and a bare
// "[st]" line, while records come as one line joined by CRLF, with "ab,c" written unquoted.
TEST(TraceLines, CountAndRecords) {
    std::vector<std::string> lines;
    oslayer::ScopedDebugSink sink([&lines](std::string_view line) { lines.emplace_back(line); });
    TypeDescription type;
    type.Add("Name", FieldType::CString, 8).Add("Id", FieldType::Short);
    RecordQueue queue(type);
    const Plaitwork s;
    s.TraceLines(queue);
    runtime::CString<8> name("ab,c");
    runtime::SHORT id = 7;
    // The 8-byte CString image followed by the Short image makes one record matching the Name and
    // Id description.
    queue.Add(Image(name) + Image(id));
    queue.Add(Image(runtime::CString<8>("d")) + Image(runtime::SHORT{-1}));
    s.TraceLines(queue);
    EXPECT_EQ(lines, (std::vector<std::string>{"[st] Records in Queue: 0", "[st]",
                                               "[st] Records in Queue: 2", "[st] ab,c,7\r\nd,-1"}));
}

}  // namespace
}  // namespace strings
