// Test support for the tests of the reports (app/tests, gui/tests): one record in each file that
// the seven reports read, its text fields holding the two halves of every control character
// (testsupport/control_characters.h) in turn. Not for the program itself.
#pragma once

#include "app/dictionary/files.h"
#include "testsupport/control_characters.h"

namespace app::tests {

// `add` (file, fill), a generic callable, clears the file's record buffer, calls fill and inserts
// the record.
template <typename Add>
void AddControlCharacterRecords(Add add) {
    using namespace app::dictionary;
    const auto halves = testsupport::ControlCharacterHalves();
    int next = 0;
    auto put = [&](auto&... fields) { ((fields = halves[next++ % 2]), ...); };
    add(FileId::Dol, [&] {
        DOL.KodDol = 1;
        put(DOL.NazDol, DOL.DolUSD);
    });
    add(FileId::Portu, [&] {
        POR.KodPorta = 1;
        put(POR.NazPorta, POR.NazPortaUSD);
    });
    add(FileId::Suda, [&] {
        SUD.KodSudna = 1;
        put(SUD.NameShip, SUD.NameShipUSD, SUD.NazKapitan);
    });
    add(FileId::TipuSudov, [&] {
        TIP.KodSudna = 1;
        put(TIP.NameTipSudna, TIP.NAMETIPSUDNAUSD, TIP.MOCHNOST, TIP.MOCHNOSTUSD);
    });
    add(FileId::FIO, [&] {
        put(FIO.FIO, FIO.FIOUSD, FIO.NomerDiploma, FIO.NOMERDIPLOMAUSD, FIO.Nacional,
            FIO.NACIONALUSD, FIO.Rodil, FIO.RODILUSD, FIO.Pasport, FIO.PASPORTUSD);
    });
    add(FileId::ShapkaBazuSudovoiRoli, [&] {
        SHS.KodSudna = 1;
        put(SHS.NameShip, SHS.NameShipUSD, SHS.NazKapitan, SHS.NameTipSudna, SHS.NameTipSudnaUSD,
            SHS.Mochnost, SHS.MochnostUSD, SHS.NazPorta, SHS.NazPortaUSD, SHS.NazPortaOP,
            SHS.NazPortaOPUSD, SHS.FIORukovoditela, SHS.KapitanMorskogoPortaVladivostok);
    });
    add(FileId::BazaFIO, [&] {
        DOL1.KODSUDNA = 1;
        put(DOL1.FIO, DOL1.FIOUSD, DOL1.NazDol, DOL1.DolUSD, DOL1.NOMERDIPLOMA,
            DOL1.NOMERDIPLOMAUSD, DOL1.Nacional, DOL1.NacionalUSD, DOL1.Rodil, DOL1.RodilUSD,
            DOL1.Pasport, DOL1.PasportUSD);
    });
}

}  // namespace app::tests
