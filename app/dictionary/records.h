// The record buffers' layouts of the nine data files, byte for byte as the windows, reports and
// drivers expect them: SHORT little-endian, STRING(n) blank-padded cp1251, DATE as day, month
// and year (little-endian), REAL as an 8-byte double. Field names follow the dictionary's labels
// without their prefix (`DOL:NazDol` is Dol.NazDol of a DolRecord).
//
// Only the shapes: the process-wide buffers themselves are in files.h. Whoever reads or writes a
// buffer holds its file's buffer lock (runtime/data/file_structure.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace app::dictionary {

#pragma pack(push, 1)

struct DateField {
    std::uint8_t day;
    std::uint8_t month;
    std::uint16_t year;
};

struct FioRecord {
    std::int16_t KODSUDNA;
    std::int16_t KODFIO;
    char FIO[30];
    char FIOUSD[30];
    char NomerDiploma[20];
    char NOMERDIPLOMAUSD[20];
    char Nacional[20];
    char NACIONALUSD[20];
    char Rodil[70];
    char RODILUSD[70];
    char Pasport[20];
    char PASPORTUSD[20];
};

struct ShapkaBazuSudovoiRoliRecord {
    std::int16_t KodSudna;
    char NameShip[30];
    char NameShipUSD[30];
    char NazKapitan[30];
    char NameTipSudna[50];
    char NameTipSudnaUSD[50];
    char Mochnost[20];
    char MochnostUSD[20];
    char NazPorta[20];
    char NazPortaUSD[20];
    DateField NazPortaUP;
    DateField NazPortaUPUSD;
    char NazPortaOP[20];
    char NazPortaOPUSD[20];
    char FIORukovoditela[30];
    char KapitanMorskogoPortaVladivostok[30];
};

struct PortuRecord {
    std::int16_t KodPorta;
    char NazPorta[20];
    char NazPortaUSD[20];
};

struct TipuSudovRecord {
    std::int16_t KodSudna;
    std::int16_t KodTipov;
    char NameTipSudna[20];
    char NAMETIPSUDNAUSD[20];
    char MOCHNOST[20];
    char MOCHNOSTUSD[20];
};

struct DolRecord {
    std::int16_t KodDol;
    char NazDol[20];
    char DolUSD[20];
};

struct BazaFioRecord {
    std::int16_t KODSUDNA;
    char FIO[30];
    char FIOUSD[30];
    std::int16_t KODDOL;
    char NazDol[20];
    char DolUSD[20];
    char NOMERDIPLOMA[20];
    char NOMERDIPLOMAUSD[20];
    char Nacional[20];
    char NacionalUSD[20];
    char Rodil[70];
    char RodilUSD[70];
    char Pasport[20];
    char PasportUSD[20];
    DateField DATAPU;
};

struct Sc193Record {
    char ID[9];
    char CODE[5];
    char DESCR[100];
    char ISMARK[1];
    char VERSTAMP[6];
    char SP2221[23];
    char TSP2221[3];
    char SP391[9];
    char SP1130[20];
    char SP2406[9];
    char SP2434[9];
    double SP2930;
    char SP4497[10];
    double SP4666;
};

struct Sc16Record {
    char ID[9];
    char PARENTID[9];
    char CODE[10];
    char DESCR[50];
    double ISFOLDER;
    char ISMARK[1];
    char VERSTAMP[6];
    double SP226;
    char SP4592[240];
    char SP331[240];
    char SP344[240];
    char SP2798[9];
    char SP342[9];
    DateField SP996;
    DateField SP227;
    char SP294[210];
    double SP4602;
    char SP295[12];
    char SP345[4];
    char SP332[120];
    char SP2353[30];
    char SP202[9];
    char SP4762[4];
    char SP328[9];
    char SP1821[9];
    char SP2099[9];
    char SP333[9];
    char SP978[10];
    char SP327[10];
    char SP229[10];
    char SP4897[10];
    char SP341[9];
    char SP326[14];
    char SP2653[9];
    char SP343[30];
};

struct SudaRecord {
    std::int16_t KodSudna;
    char NameShip[20];
    char NameShipUSD[20];
    char NazKapitan[30];
};

#pragma pack(pop)

static_assert(sizeof(FioRecord) == 324);
static_assert(sizeof(ShapkaBazuSudovoiRoliRecord) == 380);
static_assert(offsetof(ShapkaBazuSudovoiRoliRecord, NazPortaUP) == 272);
static_assert(offsetof(ShapkaBazuSudovoiRoliRecord, KapitanMorskogoPortaVladivostok) == 350);
static_assert(sizeof(PortuRecord) == 42);
static_assert(sizeof(TipuSudovRecord) == 84);
static_assert(sizeof(DolRecord) == 42);
static_assert(sizeof(BazaFioRecord) == 368);
static_assert(offsetof(BazaFioRecord, KODDOL) == 62);
static_assert(offsetof(BazaFioRecord, DATAPU) == 364);
static_assert(sizeof(Sc193Record) == 220);
static_assert(offsetof(Sc193Record, SP2930) == 194);
static_assert(offsetof(Sc193Record, SP4666) == 212);
static_assert(sizeof(Sc16Record) == 1382);
static_assert(sizeof(SudaRecord) == 72);

}  // namespace app::dictionary
