// Layouts, keys and code pages of the nine data files.
#include "app/dictionary/files.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>

#include "oslayer/codepage.h"
#include "runtime/data/hvn_file.h"

namespace app::dictionary {

// One buffer per file. Structures hands each FileStructure the address of its buffer, so field
// offsets from the layouts are applied to these objects.
FioRecord FIO;
ShapkaBazuSudovoiRoliRecord SHS;
PortuRecord POR;
TipuSudovRecord TIP;
DolRecord DOL;
BazaFioRecord DOL1;
Sc193Record SC1;
Sc16Record SC16;
SudaRecord SUD;

namespace {

using runtime::data::DriverKind;
using runtime::data::FieldSpec;
using runtime::data::FieldType;
using runtime::data::FileLayout;
using runtime::data::FileStructure;
using runtime::data::KeySpec;
using runtime::data::TextCodec;

// Builds a string field: the label joins prefix, ":" and the member name by literal concatenation,
// and the width is the member's own size. TEXT(R, "DOL", NazDol) gives label "DOL:NazDol", offset
// 2 and size 20 in a DolRecord.
#define TEXT(record, prefix, name)                                                        \
    FieldSpec {                                                                           \
        prefix ":" #name, offsetof(record, name), FieldType::String, sizeof(record::name) \
    }
// Builds a 2-byte short field at the member's offset.
#define SHORT(record, prefix, name)                                   \
    FieldSpec {                                                       \
        prefix ":" #name, offsetof(record, name), FieldType::Short, 2 \
    }
// Builds a 4-byte date field at the member's offset.
#define DATE(record, prefix, name)                                   \
    FieldSpec {                                                      \
        prefix ":" #name, offsetof(record, name), FieldType::Date, 4 \
    }
// Builds an 8-byte real field. width and decimals are passed on as given, e.g. 11 and 2 for
// SC16:SP226.
#define REAL(record, prefix, name, width, decimals)                                   \
    FieldSpec {                                                                       \
        prefix ":" #name, offsetof(record, name), FieldType::Real, 8, width, decimals \
    }

// One byte of cp1251 to one byte of cp866 and back, built once from the code-page layer.
struct OemTables {
    // toOem is indexed by the unsigned byte value. A byte whose conversion does not come back as
    // exactly one byte maps to '?'.
    std::array<char, 256> toOem{};
    std::array<char, 256> toAnsi{};
    // Converts each of the 256 single bytes through the code-page layer, once per table.
    OemTables() {
        for (int b = 0; b < 256; ++b) {
            const std::string one(1, static_cast<char>(b));
            const std::string oem = oslayer::AnsiToOem(one);
            const std::string ansi = oslayer::OemToAnsi(one);
            toOem[b] = oem.size() == 1 ? oem[0] : '?';
            toAnsi[b] = ansi.size() == 1 ? ansi[0] : '?';
        }
    }
};

// Both pages keep 0x00-0x7F as they are, so only bytes with the high bit set are looked up;
// blank padding, the bulk of most fields, is skipped eight bytes at a time.
void Translate(const std::array<char, 256>& table, char* text, std::size_t size) {
    // Masks the top bit of each of eight bytes. A zero result means no byte in the word needs a
    // table lookup.
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    std::size_t i = 0;
    // Walks whole 8-byte words. For a 20-byte field, bytes 0 to 15 are tested as two words and
    // bytes 16 to 19 go to the tail loop.
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        // memcpy reads the word without requiring text to be 8-byte aligned, which the packed
        // record fields do not guarantee.
        std::memcpy(&word, text + i, sizeof word);
        if ((word & kHighBits) == 0) continue;
        for (std::size_t j = i; j < i + 8; ++j) {
            text[j] = table[static_cast<unsigned char>(text[j])];
        }
    }
    // The last size % 8 bytes are looked up one by one, whatever their values.
    for (; i < size; ++i) text[i] = table[static_cast<unsigned char>(text[i])];
}

// The first function of the returned codec applies toOem and the second applies toAnsi, both in
// place.
TextCodec OemCodec() {
    // A function-local static, so the tables are built once, on the first call, and the lambdas
    // can use them without capturing.
    static const OemTables tables;
    return {[](char* text, std::size_t size) { Translate(tables.toOem, text, size); },
            [](char* text, std::size_t size) { Translate(tables.toAnsi, text, size); }};
}

// Dereferences FindField's result, so label has to be one of the layout's field labels.
const FieldSpec& Field(const FileLayout& layout, const char* label) {
    return *layout.FindField(label);
}

// By default every key compares without case and is optional. The two dBase layouts pass false,
// false and add their keys separately, if any.
FileLayout Layout(const char* label, std::size_t size, std::vector<FieldSpec> fields,
                  std::vector<std::pair<const char*, const char*>> keys, bool noCase = true,
                  bool optional = true) {
    // The field list is moved in before the keys are built, because each key looks its field up in
    // layout.
    FileLayout layout{label, size, std::move(fields), {}};
    for (const auto& [key, field] : keys) {
        // Each pair is a key label and a field label, e.g. {"POR:NazPort", "POR:NazPorta"}.
        layout.keys.push_back(KeySpec{key, Field(layout, field), noCase, optional});
    }
    return layout;
}

FileLayout FioLayout() {
    using R = FioRecord;
    return Layout(
        "FIO", sizeof(R),
        {SHORT(R, "FIO", KODSUDNA), SHORT(R, "FIO", KODFIO), TEXT(R, "FIO", FIO),
         TEXT(R, "FIO", FIOUSD), TEXT(R, "FIO", NomerDiploma), TEXT(R, "FIO", NOMERDIPLOMAUSD),
         TEXT(R, "FIO", Nacional), TEXT(R, "FIO", NACIONALUSD), TEXT(R, "FIO", Rodil),
         TEXT(R, "FIO", RODILUSD), TEXT(R, "FIO", Pasport), TEXT(R, "FIO", PASPORTUSD)},
        {{"FIO:FIOr", "FIO:FIO"}, {"FIO:FIOa", "FIO:FIOUSD"}});
}

FileLayout ShapkaLayout() {
    using R = ShapkaBazuSudovoiRoliRecord;
    return Layout(
        "ShapkaBazuSudovoiRoli", sizeof(R),
        {SHORT(R, "SHS", KodSudna), TEXT(R, "SHS", NameShip), TEXT(R, "SHS", NameShipUSD),
         TEXT(R, "SHS", NazKapitan), TEXT(R, "SHS", NameTipSudna), TEXT(R, "SHS", NameTipSudnaUSD),
         TEXT(R, "SHS", Mochnost), TEXT(R, "SHS", MochnostUSD), TEXT(R, "SHS", NazPorta),
         TEXT(R, "SHS", NazPortaUSD), DATE(R, "SHS", NazPortaUP), DATE(R, "SHS", NazPortaUPUSD),
         TEXT(R, "SHS", NazPortaOP), TEXT(R, "SHS", NazPortaOPUSD), TEXT(R, "SHS", FIORukovoditela),
         TEXT(R, "SHS", KapitanMorskogoPortaVladivostok)},
        {{"SHS:Kodu", "SHS:KodSudna"},
         {"SHS:NameSudna", "SHS:NameShip"},
         {"SHS:NameSudnaUSD", "SHS:NameShipUSD"}});
}

FileLayout PortuLayout() {
    using R = PortuRecord;
    return Layout(
        "Portu", sizeof(R),
        {SHORT(R, "POR", KodPorta), TEXT(R, "POR", NazPorta), TEXT(R, "POR", NazPortaUSD)},
        {{"POR:NazPort", "POR:NazPorta"}, {"POR:NasPortUSD", "POR:NazPortaUSD"}});
}

FileLayout TipuSudovLayout() {
    using R = TipuSudovRecord;
    return Layout(
        "TipuSudov", sizeof(R),
        {SHORT(R, "TIP", KodSudna), SHORT(R, "TIP", KodTipov), TEXT(R, "TIP", NameTipSudna),
         TEXT(R, "TIP", NAMETIPSUDNAUSD), TEXT(R, "TIP", MOCHNOST), TEXT(R, "TIP", MOCHNOSTUSD)},
        {{"TIP:KodSud", "TIP:KodSudna"},
         {"TIP:NazTipa", "TIP:NameTipSudna"},
         {"TIP:NazTipUSD", "TIP:NAMETIPSUDNAUSD"}});
}

FileLayout DolLayout() {
    using R = DolRecord;
    return Layout("Dol", sizeof(R),
                  {SHORT(R, "DOL", KodDol), TEXT(R, "DOL", NazDol), TEXT(R, "DOL", DolUSD)},
                  {{"DOL:Dol", "DOL:NazDol"}, {"DOL:DolgUSD", "DOL:DolUSD"}});
}

FileLayout BazaFioLayout() {
    using R = BazaFioRecord;
    return Layout(
        "BazaFIO", sizeof(R),
        {SHORT(R, "DOL1", KODSUDNA), TEXT(R, "DOL1", FIO), TEXT(R, "DOL1", FIOUSD),
         SHORT(R, "DOL1", KODDOL), TEXT(R, "DOL1", NazDol), TEXT(R, "DOL1", DolUSD),
         TEXT(R, "DOL1", NOMERDIPLOMA), TEXT(R, "DOL1", NOMERDIPLOMAUSD), TEXT(R, "DOL1", Nacional),
         TEXT(R, "DOL1", NacionalUSD), TEXT(R, "DOL1", Rodil), TEXT(R, "DOL1", RodilUSD),
         TEXT(R, "DOL1", Pasport), TEXT(R, "DOL1", PasportUSD), DATE(R, "DOL1", DATAPU)},
        {{"DOL1:KoduSudna", "DOL1:KODSUDNA"},
         {"DOL1:FIOr", "DOL1:FIO"},
         {"DOL1:DolR", "DOL1:NazDol"}});
}

FileLayout SudaLayout() {
    using R = SudaRecord;
    return Layout("Suda", sizeof(R),
                  {SHORT(R, "SUD", KodSudna), TEXT(R, "SUD", NameShip), TEXT(R, "SUD", NameShipUSD),
                   TEXT(R, "SUD", NazKapitan)},
                  {{"SUD:Kodu", "SUD:KodSudna"},
                   {"SUD:NameSudna", "SUD:NameShip"},
                   {"SUD:NameSudnaUSD", "SUD:NameShipUSD"}});
}

FileLayout Sc193Layout() {
    using R = Sc193Record;
    // Built with no keys, because these keys carry a fifth flag that Layout does not pass.
    FileLayout layout =
        Layout("SC193", sizeof(R),
               {TEXT(R, "SC1", ID), TEXT(R, "SC1", CODE), TEXT(R, "SC1", DESCR),
                TEXT(R, "SC1", ISMARK), TEXT(R, "SC1", VERSTAMP), TEXT(R, "SC1", SP2221),
                TEXT(R, "SC1", TSP2221), TEXT(R, "SC1", SP391), TEXT(R, "SC1", SP1130),
                TEXT(R, "SC1", SP2406), TEXT(R, "SC1", SP2434), REAL(R, "SC1", SP2930, 2, 0),
                TEXT(R, "SC1", SP4497), REAL(R, "SC1", SP4666, 2, 0)},
               {}, false, false);
    // The dBase keys keep blank values; CODE and DESCR compare upper-cased, the rest as stored.
    const auto key = [&](const char* label, const char* field, bool noCase, bool deleted) {
        // The keys here are never optional; only noCase and the last flag vary.
        layout.keys.push_back(KeySpec{label, *layout.FindField(field), noCase, false, deleted});
    };
    key("SC1:KEY_CODE", "SC1:CODE", true, false);
    key("SC1:KEY_DESCR", "SC1:DESCR", true, false);
    // SC1:IDD and SC1:IDELETED both use SC1:ID and differ only in the last flag. The five keys are
    // added in the same order as KeyTable lists them for SC193.
    key("SC1:IDD", "SC1:ID", false, false);
    key("SC1:IDELETED", "SC1:ID", false, true);
    key("SC1:VI2221", "SC1:SP2221", false, false);
    return layout;
}

FileLayout Sc16Layout() {
    using R = Sc16Record;
    // SC16 gets no keys at all; this matches its empty KeyTable slot.
    return Layout(
        "SC16", sizeof(R),
        {TEXT(R, "SC16", ID),       TEXT(R, "SC16", PARENTID),       TEXT(R, "SC16", CODE),
         TEXT(R, "SC16", DESCR),    REAL(R, "SC16", ISFOLDER, 1, 0), TEXT(R, "SC16", ISMARK),
         TEXT(R, "SC16", VERSTAMP), REAL(R, "SC16", SP226, 11, 2),   TEXT(R, "SC16", SP4592),
         TEXT(R, "SC16", SP331),    TEXT(R, "SC16", SP344),          TEXT(R, "SC16", SP2798),
         TEXT(R, "SC16", SP342),    DATE(R, "SC16", SP996),          DATE(R, "SC16", SP227),
         TEXT(R, "SC16", SP294),    REAL(R, "SC16", SP4602, 2, 0),   TEXT(R, "SC16", SP295),
         TEXT(R, "SC16", SP345),    TEXT(R, "SC16", SP332),          TEXT(R, "SC16", SP2353),
         TEXT(R, "SC16", SP202),    TEXT(R, "SC16", SP4762),         TEXT(R, "SC16", SP328),
         TEXT(R, "SC16", SP1821),   TEXT(R, "SC16", SP2099),         TEXT(R, "SC16", SP333),
         TEXT(R, "SC16", SP978),    TEXT(R, "SC16", SP327),          TEXT(R, "SC16", SP229),
         TEXT(R, "SC16", SP4897),   TEXT(R, "SC16", SP341),          TEXT(R, "SC16", SP326),
         TEXT(R, "SC16", SP2653),   TEXT(R, "SC16", SP343)},
        {}, false, false);
}

#undef TEXT
#undef SHORT
#undef DATE
#undef REAL

// Holds one FileStructure per file, indexed by FileId.
struct Structures {
    std::array<std::unique_ptr<FileStructure>, kFileCount> files;
    Structures() {
        // name is the file's name on disk, and oem chooses the cp866 codec over an empty
        // TextCodec. Six files pass true: all the Halvorne files except Dol.
        const auto set = [&](FileId id, FileLayout layout, const char* name, DriverKind driver,
                             bool oem, void* buffer) {
            files[static_cast<int>(id)] = std::make_unique<FileStructure>(
                std::move(layout), name, driver, oem ? OemCodec() : TextCodec{}, buffer);
            // Each buffer is cleared as soon as its structure is made, before any thread uses it.
            files[static_cast<int>(id)]->ClearBuffer();
        };
        set(FileId::FIO, FioLayout(), "FIO", DriverKind::Halvorne, true, &FIO);
        set(FileId::ShapkaBazuSudovoiRoli, ShapkaLayout(), "SHAPKABA", DriverKind::Halvorne, true,
            &SHS);
        set(FileId::Portu, PortuLayout(), "PORTU", DriverKind::Halvorne, true, &POR);
        set(FileId::TipuSudov, TipuSudovLayout(), "TIPUSUDO", DriverKind::Halvorne, true, &TIP);
        set(FileId::Dol, DolLayout(), "DOL", DriverKind::Halvorne, false, &DOL);
        set(FileId::BazaFIO, BazaFioLayout(), "BAZAFIO", DriverKind::Halvorne, true, &DOL1);
        set(FileId::SC193, Sc193Layout(), "SC193.DBF", DriverKind::Dbase, false, &SC1);
        set(FileId::SC16, Sc16Layout(), "SC16.DBF", DriverKind::Dbase, false, &SC16);
        set(FileId::Suda, SudaLayout(), "SUDA", DriverKind::Halvorne, true, &SUD);
    }
};

// A function-local static, so all nine structures are built together, once, on the first call to
// File from any thread.
Structures& AllStructures() {
    static Structures structures;
    return structures;
}

}  // namespace

// The FileId value is the slot index.
FileStructure& File(FileId id) {
    return *AllStructures().files[static_cast<int>(id)];
}

// index must be in 0 to kFileCount - 1, as the callers' loops keep it.
FileId FileIdAt(int index) {
    return static_cast<FileId>(index);
}

std::optional<std::string> DataFolderTooLong() {
    // Only Halvorne files count; the two dBase tables are not measured.
    std::size_t longestName = 0;
    for (int i = 0; i < kFileCount; ++i) {
        const runtime::data::FileStructure& file = File(FileIdAt(i));
        if (file.Driver() == runtime::data::DriverKind::Halvorne)
            longestName = std::max(longestName, file.Path().size());
    }
    // If the current folder cannot be read, current_path returns an empty path, so length is 0 and
    // the answer is nullopt.
    std::error_code ignored;
    const std::size_t length = std::filesystem::current_path(ignored).string().size();
    // The room left after the longest file path and one more byte. With a longest Path() of 8
    // bytes, the folder may have at most kLongestHvnPath - 9 bytes.
    const std::size_t longest = runtime::data::kLongestHvnPath - 1 - longestName;
    if (length <= longest) return std::nullopt;
    // Built only when the folder exceeds that limit; the message reports both lengths.
    return "The data folder's path is too long: it has " + std::to_string(length) +
           " bytes and may have at most " + std::to_string(longest) + ".|A data file's path, " +
           "with \"-journal\" added, may have at most 512 bytes.|Move the data to a folder " +
           "with a shorter path.";
}

}  // namespace app::dictionary
