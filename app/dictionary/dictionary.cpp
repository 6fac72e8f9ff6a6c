// The per-file extensions of the file and relation managers, and the per-thread dictionary.
#include "app/dictionary/dictionary.h"

#include <array>
#include <atomic>
#include <memory>

#include "classlib/view.h"
#include "runtime/thread_number.h"
#include "runtime/threads.h"

namespace app::dictionary {
namespace {

using classlib::FileManager;
using classlib::Outcome;
using classlib::RelationManager;

// Read by every manager's SetUp and first use on any thread; atomic so that one thread's store and
// other threads' loads need no lock. It stays nullptr until SetDictionaryErrors is called.
std::atomic<classlib::FileErrorReporter*> dictionaryErrors{nullptr};

// Holds one slot per file, in FileId order, with the key labels that file registers on its first
// use. Each label matches a key declared for the same file in files.cpp (e.g. "FIO:FIOr" in
// FioLayout). Slot 7, SC16, is empty, so SC16 registers no keys. As a function-local static it is
// built once, on the first call from any thread.
const std::array<std::vector<std::string>, kFileCount>& KeyTable() {
    static const std::array<std::vector<std::string>, kFileCount> keys = {{
        {"FIO:FIOr", "FIO:FIOa"},
        {"SHS:Kodu", "SHS:NameSudna", "SHS:NameSudnaUSD"},
        {"POR:NazPort", "POR:NasPortUSD"},
        {"TIP:KodSud", "TIP:NazTipa", "TIP:NazTipUSD"},
        {"DOL:Dol", "DOL:DolgUSD"},
        {"DOL1:KoduSudna", "DOL1:FIOr", "DOL1:DolR"},
        {"SC1:KEY_CODE", "SC1:KEY_DESCR", "SC1:IDD", "SC1:IDELETED", "SC1:VI2221"},
        {},
        {"SUD:Kodu", "SUD:NameSudna", "SUD:NameSudnaUSD"},
    }};
    return keys;
}

// One relation as the dictionary declares it: keyed (with key and linking fields) or parent.
struct RelationEntry {
    FileId from;
    // In every keyed entry, key is a key label of the `to` file, such as "DOL1:KoduSudna" for Suda
    // to BazaFIO.
    FileId to;
    const char* key;  // nullptr: a parent relation
    // thisField is a field of the `from` file and relatedField a field of the `to` file; the pair
    // links the two records. For Suda to BazaFIO that is SUD:KodSudna with DOL1:KODSUDNA.
    const char* thisField;
    const char* relatedField;
};

// In declaration order per file.
constexpr RelationEntry kRelations[] = {
    {FileId::FIO, FileId::BazaFIO, "DOL1:FIOr", "FIO:FIO", "DOL1:FIO"},
    {FileId::ShapkaBazuSudovoiRoli, FileId::Suda, nullptr, nullptr, nullptr},
    {FileId::ShapkaBazuSudovoiRoli, FileId::BazaFIO, "DOL1:KoduSudna", "SHS:KodSudna",
     "DOL1:KODSUDNA"},
    {FileId::TipuSudov, FileId::Suda, "SUD:Kodu", "TIP:KodSudna", "SUD:KodSudna"},
    {FileId::Dol, FileId::SC193, "SC1:KEY_DESCR", "DOL:NazDol", "SC1:DESCR"},
    {FileId::BazaFIO, FileId::FIO, nullptr, nullptr, nullptr},
    {FileId::BazaFIO, FileId::ShapkaBazuSudovoiRoli, nullptr, nullptr, nullptr},
    {FileId::BazaFIO, FileId::Suda, nullptr, nullptr, nullptr},
    {FileId::SC193, FileId::Dol, nullptr, nullptr, nullptr},
    {FileId::Suda, FileId::ShapkaBazuSudovoiRoli, "SHS:Kodu", "SUD:KodSudna", "SHS:KodSudna"},
    {FileId::Suda, FileId::TipuSudov, nullptr, nullptr, nullptr},
    {FileId::Suda, FileId::BazaFIO, "DOL1:KoduSudna", "SUD:KodSudna", "DOL1:KODSUDNA"},
};

// The order in which a thread's managers are set up.
constexpr FileId kSetUpOrder[] = {
    FileId::Suda, FileId::SC16,      FileId::SC193, FileId::BazaFIO,
    FileId::Dol,  FileId::TipuSudov, FileId::Portu, FileId::ShapkaBazuSudovoiRoli,
    FileId::FIO};

struct ThreadDictionary;
// Empty until DictionaryInit on this thread and empty again after DictionaryKill; Relate and
// Access test it before indexing.
thread_local std::unique_ptr<ThreadDictionary> threadDictionary;

class DictionaryFileManager final : public FileManager {
  public:
    explicit DictionaryFileManager(FileId id) : id_(id) {}

    // Clearing initialized makes the next first use register the keys again. The structure, name
    // and error manager are all in place before the base SetUp runs.
    void SetUp() override {
        initialized = false;
        SetStructure(&File(id_));
        SetName(File(id_).Label());
        SetErrorManager(dictionaryErrors.load());
        FileManager::SetUp();
    }

    Outcome UseFile(int mode) override {
        // Any other mode first goes through the first-use path, so the file is initialised and its
        // keys are added before it is used in any mode.
        if (mode != classlib::kUseFirstUse) UseFile(classlib::kUseFirstUse);
        // Runs only while initialized is false. The keys are added in KeyTable order, and each
        // label serves as both arguments of AddKey.
        if (mode == classlib::kUseFirstUse && !initialized) {
            inUseFile = true;
            Initialise(&File(id_), dictionaryErrors.load());
            lockRecover = 10;
            for (const std::string& key : KeyTable()[static_cast<int>(id_)])
                AddKey(key, key, false);
        }
        return FileManager::UseFile(mode);
    }

  private:
    FileId id_;
};

class DictionaryRelationManager final : public RelationManager {
  public:
    explicit DictionaryRelationManager(FileId id) : id_(id) {}
    void AddRelations() override;
    void ShutDown() override;

  private:
    FileId id_;
};

struct ThreadDictionary {
    std::array<std::unique_ptr<DictionaryFileManager>, kFileCount> files;
    std::array<std::unique_ptr<DictionaryRelationManager>, kFileCount> relations;
};

// Scans all of kRelations and keeps its order, acting only on entries whose `from` is this file.
// For Suda that gives keyed ShapkaBazuSudovoiRoli, parent TipuSudov, then keyed BazaFIO. Parent
// entries go to AddRelationEntry; keyed ones go to AddRelation with their key and then get their
// link fields. The base AddRelations runs last, after every entry is in.
void DictionaryRelationManager::AddRelations() {
    for (const RelationEntry& entry : kRelations) {
        if (entry.from != id_) continue;
        // Relate answers for the calling thread, so a relation only ties managers that belong to
        // one thread.
        RelationManager* related = Relate(entry.to);
        if (entry.key == nullptr) {
            AddRelationEntry(related);
        } else {
            AddRelation(related, 0, 0, entry.key);
            AddLinkFields(entry.thisField, entry.relatedField);
        }
    }
    RelationManager::AddRelations();
}

void DictionaryRelationManager::ShutDown() {
    // Closes this relation's own file manager first, when Me() gives one.
    if (FileManager* file = Me()) file->ShutDown();
    RelationManager::ShutDown();
}

}  // namespace

void SetDictionaryErrors(classlib::FileErrorReporter* errors) {
    dictionaryErrors.store(errors);
}

void DictionaryInit() {
    // Returns at once when the thread already has its objects, so a repeated call keeps the
    // existing managers.
    if (threadDictionary) return;
    // All 18 managers are built in a local object first, one file and one relation manager per
    // FileId index.
    auto dictionary = std::make_unique<ThreadDictionary>();
    for (int i = 0; i < kFileCount; ++i) {
        dictionary->files[i] = std::make_unique<DictionaryFileManager>(FileIdAt(i));
        dictionary->relations[i] = std::make_unique<DictionaryRelationManager>(FileIdAt(i));
    }
    // The set is stored in the thread slot before any SetUp, so Relate and Access, which
    // AddRelations uses, already answer for every file while the managers are being set up.
    threadDictionary = std::move(dictionary);
    // kSetUpOrder names each of the nine files once, so every file manager is set up and every
    // relation manager is initialised with its own file manager.
    for (FileId id : kSetUpOrder) {
        const int i = static_cast<int>(id);
        threadDictionary->files[i]->SetUp();
        threadDictionary->relations[i]->Initialise(threadDictionary->files[i].get(), true);
    }
}

void DictionaryKill() {
    if (!threadDictionary) return;
    // Every relation manager is shut down, closing its file manager, before reset destroys any of
    // the objects.
    for (auto& relation : threadDictionary->relations) relation->ShutDown();
    threadDictionary.reset();
}

void DictionaryThreadInit() {
    // Thread 1 gets its objects from its own DictionaryInit call, so this hook skips it.
    if (runtime::CurrentThreadNumber() != runtime::kMainThreadNumber) DictionaryInit();
}

void DictionaryThreadKill() {
    // Views are closed first, while the thread's managers still exist.
    classlib::CloseThreadViews();
    DictionaryKill();
}

int RegisterDictionaryThreadHooks() {
    return runtime::RegisterThreadHooks(DictionaryThreadInit, DictionaryThreadKill);
}

// The FileId value is the array index, 0 to 8.
RelationManager* Relate(FileId file) {
    return threadDictionary ? threadDictionary->relations[static_cast<int>(file)].get() : nullptr;
}

FileManager* Access(FileId file) {
    return threadDictionary ? threadDictionary->files[static_cast<int>(file)].get() : nullptr;
}

// Needs no per-thread objects, because the table is process-wide.
const std::vector<std::string>& KeysOf(FileId file) {
    return KeyTable()[static_cast<int>(file)];
}

}  // namespace app::dictionary
