#pragma once

#include "assistant/AssistantSettings.h"
#include "core/Identity/ISecretStore.h"

namespace Tarnwick::Assistant {

// The provider keys, kept only in the OS secret store under "assistant-key:" and the
// provider's name in lower case.
class AssistantSecrets {
public:
    explicit AssistantSecrets(Core::Identity::ISecretStore& store)
        : Store(&store)
    {
    }

    // The process's one secret store; not owned.
    Core::Identity::ISecretStore* Store;

    static QString Key(AssistantProvider provider);
    // A non-empty key is stored; a store that cannot be reached reads as no key.
    bool Has(AssistantProvider provider) const;
    // Stores the key trimmed; an empty key or an unreachable store is an AssistantException.
    void Set(AssistantProvider provider, const QString& key) const;
};

} // namespace Tarnwick::Assistant
