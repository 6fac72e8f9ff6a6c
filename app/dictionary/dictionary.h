// The dictionary's per-thread objects: for each of the nine data files one file manager and one
// relation manager, made by DictionaryInit and destroyed by DictionaryKill on the thread that
// uses them. Procedures open files and change records only through Relate(file) of their own
// thread; Access(file) is the file manager behind it.
//
// Thread 1 calls DictionaryInit from the program module once the error manager is ready; every
// other runtime thread gets its objects from DictionaryThreadInit at thread start and loses them
// in DictionaryThreadKill at thread end. All functions here act on the calling thread only.
#pragma once

#include "app/dictionary/files.h"
#include "classlib/file_errors.h"
#include "classlib/file_manager.h"
#include "classlib/relation_manager.h"

namespace app::dictionary {

// Where every thread's file managers report problems (the application's error manager). Set it
// before the first DictionaryInit; it is read by each thread's DictionaryInit.
void SetDictionaryErrors(classlib::FileErrorReporter* errors);

// Creates and sets up the calling thread's 18 objects; a second call on a thread does nothing.
void DictionaryInit();
// Shuts down and frees the calling thread's objects (each file's handle is closed).
void DictionaryKill();
// DictionaryInit on every thread but thread 1; on every thread, closing the views it left open
// and DictionaryKill.
void DictionaryThreadInit();
void DictionaryThreadKill();
// Registers DictionaryThreadInit and DictionaryThreadKill as the runtime's thread start and end
// hooks (runtime/threads.h); answers the hooks' id. The program module calls it once at start.
int RegisterDictionaryThreadHooks();

// The calling thread's managers of `file`; nullptr when the thread has no dictionary objects.
[[nodiscard]] classlib::RelationManager* Relate(FileId file);
[[nodiscard]] classlib::FileManager* Access(FileId file);

// The key labels that a file registers on first use, in registration order.
[[nodiscard]] const std::vector<std::string>& KeysOf(FileId file);

}  // namespace app::dictionary
