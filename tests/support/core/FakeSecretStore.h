#pragma once

#include "core/Identity/ISecretStore.h"

#include <QMap>
#include <atomic>
#include <mutex>

namespace Tarnwick::Testing {

// An in-memory secret store that keeps the contract of the real one (the keyring
// tests prove that one): an unreachable store gives none from Get, throws
// SecureStoreUnavailableException from Read, Set and Remove; a damaged map reads as
// nothing, Remove gives false and Set starts a new map after keeping the damaged one.
class FakeSecretStore : public Core::Identity::ISecretStore {
public:
    Core::OptionalText Get(const QString& name) override;
    void Set(const QString& name, const QString& value) override;
    bool Remove(const QString& name) override;
    Core::OptionalText Read(const QString& name) override;

    // Failure switches: the store cannot be reached when reading (every operation
    // reads first), writing (Set, and Remove of a present name) or removing.
    std::atomic<bool> UnreachableOnRead = false;
    std::atomic<bool> UnreachableOnWrite = false;
    std::atomic<bool> UnreachableOnRemove = false;
    // Makes the stored map unreadable until the next successful Set.
    void Damage();
    bool HasDamagedCopy() const;

    // What is stored now, bypassing the switches and the counts.
    QMap<QString, QString> Stored() const;

    std::atomic<int> GetCalls = 0;
    std::atomic<int> SetCalls = 0;
    std::atomic<int> RemoveCalls = 0;
    std::atomic<int> ReadCalls = 0;
    int Calls() const { return GetCalls + SetCalls + RemoveCalls + ReadCalls; }

private:
    // Under the lock: the map, or none when it is damaged; throws when unreachable.
    std::optional<QMap<QString, QString>> ReadMap() const;

    mutable std::mutex lock_;
    QMap<QString, QString> map_;
    bool damaged_ = false;
    bool damagedCopy_ = false;
};

} // namespace Tarnwick::Testing
