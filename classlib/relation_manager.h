// RelationManager: one thread's view of a data file together with the files related to it.
// Opening a file through it opens (lazily) every file reachable through the declared relations;
// record changes go through it inside a transaction of the file.
//
// Relations are declared by AddRelations (replaced per file by the dictionary) on the first Open.
// A keyed relation has the related file on the many side, reached through a key of the related
// file and linking fields; a parent relation has the related file on the one side and names
// nothing, as the related file's own declaration does. Update and delete modes are kept as
// declared; mode 0 (the only one this system uses) carries nothing to related records and
// refuses nothing. Like its FileManager, a RelationManager belongs to one thread.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "classlib/file_manager.h"

namespace classlib {

class RelationManager;

struct Relation {
    RelationManager* related = nullptr;
    bool keyed = false;  // the related file is on the many side
    int updateMode = 0;
    int deleteMode = 0;
    std::string key;  // keyed: the related file's key
    // keyed: pairs of (this file's field, the related file's field)
    std::vector<std::pair<std::string, std::string>> links;
};

class RelationManager {
  public:
    RelationManager() = default;
    virtual ~RelationManager() = default;
    RelationManager(const RelationManager&) = delete;
    RelationManager& operator=(const RelationManager&) = delete;

    void Initialise(FileManager* file, bool useTransactions);
    // A keyed relation; AddLinkFields calls that follow add its linking fields.
    void AddRelation(RelationManager* related, int updateMode, int deleteMode,
                     const std::string& key);
    // A parent relation.
    void AddRelationEntry(RelationManager* related);
    void AddLinkFields(const std::string& thisField, const std::string& relatedField);
    // Declares the relations; the base marks them declared.
    virtual void AddRelations();

    // Opens the file and every file reachable through the relations (each once); the first
    // call declares the relations. Close undoes one Open.
    Outcome Open();
    Outcome Close();

    // The buffer's record added, changed or deleted inside a transaction of the file.
    Outcome Insert();
    Outcome Update();
    Outcome Delete();
    // Update only while the record on disk is still `original` (FileManager::UpdateIfUnchanged),
    // inside the transaction.
    Outcome UpdateIfUnchanged(const std::string& original);

    // Quick scanning (reading ahead in pages) of the file and, with `propagate`, its related files.
    void SetQuickScan(bool on, bool propagate);

    virtual void ShutDown();

    [[nodiscard]] FileManager* Me() const { return me_; }
    [[nodiscard]] const std::vector<Relation>& Relations() const { return relations_; }
    // The relation to `related`, nullptr when there is none.
    [[nodiscard]] const Relation* RelationTo(const RelationManager* related) const;

  private:
    void DeclareOnce();
    void Reachable(std::set<RelationManager*>* seen);
    Outcome Change(const std::function<Outcome()>& operation);

    FileManager* me_ = nullptr;
    bool useTransactions_ = false;
    bool declared_ = false;
    std::vector<Relation> relations_;
};

}  // namespace classlib
