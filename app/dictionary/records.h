// The record buffers' layouts of the nine data files, byte for byte as the windows, reports and
// drivers expect them, in the runtime's value types: SHORT little-endian, STRING(n) blank-padded
// cp1251, DATE as day, month and year (little-endian), REAL as an 8-byte double. Field names follow
// the dictionary's labels without their prefix (`DOL:NazDol` is Dol.NazDol of a DolRecord).
//
// Only the shapes: the process-wide buffers themselves are in files.h. Whoever reads or writes a
// buffer holds its file's buffer lock (runtime/data/file_structure.h).
#pragma once

#include <cstddef>

#include "runtime/date_value.h"
#include "runtime/text.h"
#include "runtime/values.h"

namespace app::dictionary {

#pragma pack(push, 1)

// 2 + 2 + 30 + 30 + 4 × 20 + 70 + 70 + 20 + 20 = 324 bytes. Packing leaves no gaps, so every
// offset is the sum of the widths before it.
struct FioRecord {
    runtime::SHORT KODSUDNA;
    runtime::SHORT KODFIO;
    runtime::String<30> FIO;
    runtime::String<30> FIOUSD;
    runtime::String<20> NomerDiploma;
    runtime::String<20> NOMERDIPLOMAUSD;
    runtime::String<20> Nacional;
    runtime::String<20> NACIONALUSD;
    runtime::String<70> Rodil;
    runtime::String<70> RODILUSD;
    runtime::String<20> Pasport;
    runtime::String<20> PASPORTUSD;
};

// The two Date members sit between the string runs, 4 bytes each, as the offset asserts below
// show.
struct ShapkaBazuSudovoiRoliRecord {
    runtime::SHORT KodSudna;
    runtime::String<30> NameShip;
    runtime::String<30> NameShipUSD;
    runtime::String<30> NazKapitan;
    runtime::String<50> NameTipSudna;
    runtime::String<50> NameTipSudnaUSD;
    runtime::String<20> Mochnost;
    runtime::String<20> MochnostUSD;
    runtime::String<20> NazPorta;
    runtime::String<20> NazPortaUSD;
    // It follows 2 + 30 × 3 + 50 × 2 + 20 × 4 bytes, which puts it at offset 272.
    runtime::Date NazPortaUP;
    runtime::Date NazPortaUPUSD;
    runtime::String<20> NazPortaOP;
    runtime::String<20> NazPortaOPUSD;
    runtime::String<30> FIORukovoditela;
    runtime::String<30> KapitanMorskogoPortaVladivostok;
};

// 2 + 20 + 20 = 42 bytes, the same size as DolRecord.
struct PortuRecord {
    runtime::SHORT KodPorta;
    runtime::String<20> NazPorta;
    runtime::String<20> NazPortaUSD;
};

struct TipuSudovRecord {
    runtime::SHORT KodSudna;
    runtime::SHORT KodTipov;
    runtime::String<20> NameTipSudna;
    runtime::String<20> NAMETIPSUDNAUSD;
    runtime::String<20> MOCHNOST;
    runtime::String<20> MOCHNOSTUSD;
};

// KodDol is at 0, NazDol at 2 and DolUSD at 22.
struct DolRecord {
    runtime::SHORT KodDol;
    runtime::String<20> NazDol;
    runtime::String<20> DolUSD;
};

// KODDOL follows KODSUDNA and two 30-byte names, at offset 2 + 60 = 62.
struct BazaFioRecord {
    runtime::SHORT KODSUDNA;
    runtime::String<30> FIO;
    runtime::String<30> FIOUSD;
    runtime::SHORT KODDOL;
    runtime::String<20> NazDol;
    runtime::String<20> DolUSD;
    runtime::String<20> NOMERDIPLOMA;
    runtime::String<20> NOMERDIPLOMAUSD;
    runtime::String<20> Nacional;
    runtime::String<20> NacionalUSD;
    runtime::String<70> Rodil;
    runtime::String<70> RodilUSD;
    runtime::String<20> Pasport;
    runtime::String<20> PasportUSD;
    runtime::Date DATAPU;
};

// Holds text fields only, apart from two 8-byte REALs. The first REAL follows 9 + 5 + 100 + 1 + 6
// + 23 + 3 + 9 + 20 + 9 + 9 = 194 bytes of text.
struct Sc193Record {
    runtime::String<9> ID;
    runtime::String<5> CODE;
    runtime::String<100> DESCR;
    runtime::String<1> ISMARK;
    runtime::String<6> VERSTAMP;
    runtime::String<23> SP2221;
    runtime::String<3> TSP2221;
    runtime::String<9> SP391;
    runtime::String<20> SP1130;
    runtime::String<9> SP2406;
    runtime::String<9> SP2434;
    runtime::REAL SP2930;
    runtime::String<10> SP4497;
    runtime::REAL SP4666;
};

// 1382 bytes in all. Three 240-byte strings alone take 720 of them.
struct Sc16Record {
    runtime::String<9> ID;
    runtime::String<9> PARENTID;
    runtime::String<10> CODE;
    runtime::String<50> DESCR;
    runtime::REAL ISFOLDER;
    runtime::String<1> ISMARK;
    runtime::String<6> VERSTAMP;
    runtime::REAL SP226;
    runtime::String<240> SP4592;
    runtime::String<240> SP331;
    runtime::String<240> SP344;
    runtime::String<9> SP2798;
    runtime::String<9> SP342;
    runtime::Date SP996;
    runtime::Date SP227;
    runtime::String<210> SP294;
    runtime::REAL SP4602;
    runtime::String<12> SP295;
    runtime::String<4> SP345;
    runtime::String<120> SP332;
    runtime::String<30> SP2353;
    runtime::String<9> SP202;
    runtime::String<4> SP4762;
    runtime::String<9> SP328;
    runtime::String<9> SP1821;
    runtime::String<9> SP2099;
    runtime::String<9> SP333;
    runtime::String<10> SP978;
    runtime::String<10> SP327;
    runtime::String<10> SP229;
    runtime::String<10> SP4897;
    runtime::String<9> SP341;
    runtime::String<14> SP326;
    runtime::String<9> SP2653;
    runtime::String<30> SP343;
};

// 2 + 20 + 20 + 30 = 72 bytes. Its names are 20 bytes wide where ShapkaBazuSudovoiRoliRecord's are
// 30.
struct SudaRecord {
    runtime::SHORT KodSudna;
    runtime::String<20> NameShip;
    runtime::String<20> NameShipUSD;
    runtime::String<30> NazKapitan;
};

#pragma pack(pop)

// These checks fail the build if a member's width or order changes, or if packing is lost.
static_assert(sizeof(FioRecord) == 324);
static_assert(sizeof(ShapkaBazuSudovoiRoliRecord) == 380);
// 2 + 90 + 100 + 80 = 272.
static_assert(offsetof(ShapkaBazuSudovoiRoliRecord, NazPortaUP) == 272);
// 272 + 4 + 4 + 20 + 20 = 320 for the date and OP fields, plus 30 for FIORukovoditela, gives 350;
// adding this last 30 bytes gives the size of 380.
static_assert(offsetof(ShapkaBazuSudovoiRoliRecord, KapitanMorskogoPortaVladivostok) == 350);
static_assert(sizeof(PortuRecord) == 42);
static_assert(sizeof(TipuSudovRecord) == 84);
static_assert(sizeof(DolRecord) == 42);
static_assert(sizeof(BazaFioRecord) == 368);
static_assert(offsetof(BazaFioRecord, KODDOL) == 62);
// 64 + 20 × 6 + 70 × 2 + 20 × 2 = 364, and the 4-byte date ends the record at 368.
static_assert(offsetof(BazaFioRecord, DATAPU) == 364);
static_assert(sizeof(Sc193Record) == 220);
static_assert(offsetof(Sc193Record, SP2930) == 194);
// 194 + 8 for SP2930 + 10 for SP4497 = 212, and the last REAL ends the record at 220.
static_assert(offsetof(Sc193Record, SP4666) == 212);
static_assert(sizeof(Sc16Record) == 1382);
static_assert(sizeof(SudaRecord) == 72);

}  // namespace app::dictionary
