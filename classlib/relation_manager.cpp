// RelationManager: declaring relations, opening file groups, changes inside transactions.
#include "classlib/relation_manager.h"

namespace classlib {

void RelationManager::Initialise(FileManager* file, bool useTransactions) {
    // Only stores the file manager and the transaction choice; nothing is opened here.
    me_ = file;
    useTransactions_ = useTransactions;
}

void RelationManager::AddRelation(RelationManager* related, int updateMode, int deleteMode,
                                  const std::string& key) {
    // Its links start empty and are filled by the AddLinkFields calls that follow it.
    relations_.push_back({related, true, updateMode, deleteMode, key, {}});
}

void RelationManager::AddRelationEntry(RelationManager* related) {
    relations_.push_back({related, false, 0, 0, {}, {}});
}

void RelationManager::AddLinkFields(const std::string& thisField, const std::string& relatedField) {
    // Adds to the relation declared last; called before any relation it is dropped.
    if (!relations_.empty()) relations_.back().links.emplace_back(thisField, relatedField);
}

void RelationManager::AddRelations() {
    declared_ = true;
}

// Sets declared_ after the call as well, so an override of AddRelations that does not call the
// base is still run only once.
void RelationManager::DeclareOnce() {
    if (!declared_) AddRelations();
    declared_ = true;
}

void RelationManager::Reachable(std::set<RelationManager*>* seen) {
    // A manager already in `seen` stops the walk, so relations that name each other both ways
    // (child to parent and back) do not loop; each manager declares its relations on its first
    // visit.
    if (!seen->insert(this).second) return;
    DeclareOnce();
    for (const Relation& relation : relations_) relation.related->Reachable(seen);
}

Outcome RelationManager::Open() {
    std::set<RelationManager*> group;
    Reachable(&group);
    Outcome outcome = Outcome::Ok;
    // Every file in the group is opened even after one fails, and the answer is Failed if any
    // failed; the set orders them by address, not by declaration.
    for (RelationManager* manager : group) {
        if (manager->me_->Open() != Outcome::Ok) outcome = Outcome::Failed;
    }
    return outcome;
}

Outcome RelationManager::Close() {
    std::set<RelationManager*> group;
    Reachable(&group);
    // The files' answers are not looked at; Close answers Ok.
    for (RelationManager* manager : group) manager->me_->Close();
    return Outcome::Ok;
}

Outcome RelationManager::Insert() {
    return Change([this] { return me_->Insert(); });
}
Outcome RelationManager::Update() {
    return Change([this] { return me_->Update(); });
}
Outcome RelationManager::Delete() {
    return Change([this] { return me_->Delete(); });
}
Outcome RelationManager::UpdateIfUnchanged(const std::string& original) {
    return Change([this, &original] { return me_->UpdateIfUnchanged(original); });
}

Outcome RelationManager::Change(const std::function<Outcome()>& operation) {
    // Without transactions the operation runs alone; with them, a failed Begin runs nothing, and
    // Commit is tried only after an Ok operation.
    if (!useTransactions_) return operation();
    runtime::data::FileDriver* driver = me_->Driver();
    if (driver == nullptr) return Outcome::Failed;
    if (me_->Settle(driver->Begin()) != Outcome::Ok) return Outcome::Failed;
    Outcome outcome = operation();
    // The cause is kept before the rollback, which may fail in its turn.
    if (outcome == Outcome::Ok) outcome = me_->Settle(driver->Commit());
    // Reached both for a failed operation and for a failed Commit.
    if (outcome != Outcome::Ok) driver->Rollback();
    return outcome;
}

void RelationManager::SetQuickScan(bool on, bool propagate) {
    // Without `propagate` only this file changes, and no relations are declared.
    if (!propagate) {
        me_->quickScan = on;
        return;
    }
    std::set<RelationManager*> group;
    Reachable(&group);
    for (RelationManager* manager : group) manager->me_->quickScan = on;
}

const Relation* RelationManager::RelationTo(const RelationManager* related) const {
    for (const Relation& relation : relations_) {
        if (relation.related == related) return &relation;
    }
    return nullptr;
}

void RelationManager::ShutDown() {
    // Clearing declared_ lets the next Open declare the relations afresh.
    relations_.clear();
    declared_ = false;
}

}  // namespace classlib
