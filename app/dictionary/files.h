// The nine data files of the dictionary and their process-wide record buffers.
//
// Each file structure names its file on disk, its driver, its record layout and keys, and its
// disk code page: the six OEM files keep cp866 on disk and cp1251 in the buffer; Dol and the two
// dBase tables keep cp1251. The structures and buffers exist from process start to process end;
// every thread uses them, and a buffer is read or written only under its file's buffer lock.
#pragma once

#include <optional>
#include <string>

#include "app/dictionary/records.h"
#include "runtime/data/file_structure.h"

namespace app::dictionary {

enum class FileId { FIO, ShapkaBazuSudovoiRoli, Portu, TipuSudov, Dol, BazaFIO, SC193, SC16, Suda };
inline constexpr int kFileCount = 9;

// The record buffers, named by the files' field prefixes (FIO:..., SHS:..., DOL1:...).
extern FioRecord FIO;
extern ShapkaBazuSudovoiRoliRecord SHS;
extern PortuRecord POR;
extern TipuSudovRecord TIP;
extern DolRecord DOL;
extern BazaFioRecord DOL1;
extern Sc193Record SC1;
extern Sc16Record SC16;
extern SudaRecord SUD;

// The file structure of a file.
[[nodiscard]] runtime::data::FileStructure& File(FileId id);
// All nine, in the order of FileId.
[[nodiscard]] FileId FileIdAt(int index);

// Why the working folder cannot hold the data files: its path is so long that a data file's path
// would pass SQLite's limit. nullopt when it can.
[[nodiscard]] std::optional<std::string> DataFolderTooLong();

}  // namespace app::dictionary
