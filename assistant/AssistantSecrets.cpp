#include "assistant/AssistantSecrets.h"

#include "assistant/AssistantException.h"
#include "core/Identity/SecureStoreUnavailableException.h"

namespace Tarnwick::Assistant {

QString AssistantSecrets::Key(AssistantProvider provider)
{
    return QStringLiteral("assistant-key:") + AssistantSettings::NameOf(provider).toLower();
}

bool AssistantSecrets::Has(AssistantProvider provider) const
{
    return !Core::IsNullOrEmpty(Store->Get(Key(provider)));
}

void AssistantSecrets::Set(AssistantProvider provider, const QString& key) const
{
    if (Core::IsNullOrWhiteSpace(QStringView(key)))
        throw AssistantException(QStringLiteral("The key is empty."));
    try {
        Store->Set(Key(provider), key.trimmed());
    } catch (const Core::Identity::SecureStoreUnavailableException&) {
        throw AssistantException(QStringLiteral("The key could not be kept: the system's secure store cannot be reached. "
                                                "On Linux, install and unlock a keyring such as gnome-keyring."),
                                 std::current_exception());
    }
}

} // namespace Tarnwick::Assistant
