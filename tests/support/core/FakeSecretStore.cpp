#include "FakeSecretStore.h"

#include "core/Identity/SecureStoreUnavailableException.h"

#include <stdexcept>

namespace Tarnwick::Testing {

using Core::OptionalText;
using Core::Identity::SecureStoreUnavailableException;

namespace {
[[noreturn]] void Unreachable(const char* what)
{
    throw SecureStoreUnavailableException(std::make_exception_ptr(std::runtime_error(what)));
}
} // namespace

std::optional<QMap<QString, QString>> FakeSecretStore::ReadMap() const
{
    if (UnreachableOnRead)
        Unreachable("The fake store cannot be read.");
    if (damaged_)
        return std::nullopt;
    return map_;
}

OptionalText FakeSecretStore::Get(const QString& name)
{
    ++GetCalls;
    std::lock_guard guard(lock_);
    if (UnreachableOnRead || damaged_ || !map_.contains(name))
        return std::nullopt;
    return map_.value(name);
}

OptionalText FakeSecretStore::Read(const QString& name)
{
    ++ReadCalls;
    std::lock_guard guard(lock_);
    const auto map = ReadMap();
    if (!map || !map->contains(name))
        return std::nullopt;
    return map->value(name);
}

void FakeSecretStore::Set(const QString& name, const QString& value)
{
    ++SetCalls;
    std::lock_guard guard(lock_);
    const auto map = ReadMap();
    if (UnreachableOnWrite)
        Unreachable("The fake store cannot be written.");
    if (!map)
        damagedCopy_ = true;
    map_ = map.value_or(QMap<QString, QString>());
    map_.insert(name, value);
    damaged_ = false;
}

bool FakeSecretStore::Remove(const QString& name)
{
    ++RemoveCalls;
    std::lock_guard guard(lock_);
    if (UnreachableOnRemove)
        Unreachable("The fake store cannot remove.");
    const auto map = ReadMap();
    if (!map || !map->contains(name))
        return false;
    if (UnreachableOnWrite)
        Unreachable("The fake store cannot be written.");
    map_.remove(name);
    return true;
}

void FakeSecretStore::Damage()
{
    std::lock_guard guard(lock_);
    damaged_ = true;
}

bool FakeSecretStore::HasDamagedCopy() const
{
    std::lock_guard guard(lock_);
    return damagedCopy_;
}

QMap<QString, QString> FakeSecretStore::Stored() const
{
    std::lock_guard guard(lock_);
    return damaged_ ? QMap<QString, QString>() : map_;
}

} // namespace Tarnwick::Testing
