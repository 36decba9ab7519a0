#pragma once

#include "core/Text.h"

#include <QString>

namespace Tarnwick::Core::Identity {

// Named secrets (SQL-login passwords, assistant keys, ...) kept in the OS secret store.
// Names are compared ordinally. Every implementation is safe to call from any thread;
// running out of memory is never caught.
class ISecretStore {
public:
    virtual ~ISecretStore() = default;

    // The value, or none when the name is missing or the store cannot be read: for
    // callers to whom an unreachable store means "nothing saved".
    virtual OptionalText Get(const QString& name) = 0;
    // Adds or replaces the value. Throws SecureStoreUnavailableException when the store
    // cannot be read or written.
    virtual void Set(const QString& name, const QString& value) = 0;
    // True when the name was there and is gone now, false when it was missing. Throws
    // SecureStoreUnavailableException when the store cannot be reached or written, so
    // that "forget" never reports success while the secret stays.
    virtual bool Remove(const QString& name) = 0;
    // The value, or none only when the name is missing. Throws
    // SecureStoreUnavailableException (inner: the cause) when the store cannot be
    // reached or read.
    virtual OptionalText Read(const QString& name) = 0;
};

} // namespace Tarnwick::Core::Identity
