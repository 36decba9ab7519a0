#pragma once

#include "assistant/AssistantContext.h"
#include "assistant/AssistantSecrets.h"
#include "assistant/AssistantSettingsStore.h"
#include "assistant/IAssistantProvider.h"

#include <memory>

namespace Tarnwick::Assistant {

// The entry of the assistant engine: asks a question, lists a provider's models, tests
// the set-up. Settings and key are read again for every call; no conversation state.
class AssistantService {
public:
    AssistantService(AssistantSettingsStore settings, AssistantSecrets secrets,
                     std::shared_ptr<IAssistantProvider> provider = nullptr)
        : Provider(std::move(provider))
        , Settings(std::move(settings))
        , Secrets(std::move(secrets))
    {
    }

    // A fixed provider; empty in the application, where every call makes a new one.
    std::shared_ptr<IAssistantProvider> Provider;
    AssistantSettingsStore Settings;
    AssistantSecrets Secrets;

    QCoro::Task<AssistantReply> AskAsync(AssistantRequest request, AssistantTextCallback onText,
                                         Core::CancellationToken token);
    QCoro::Task<Core::SharedList<AssistantModel>> ModelsAsync(AssistantProvider provider, Core::OptionalText endpoint,
                                                              Core::OptionalText key, Core::CancellationToken token);
    QCoro::Task<AssistantReply> TestAsync(Core::CancellationToken token);

    // What the provider is sent: the recent history, scrubbed and cleaned, then the
    // context block with the task. The context's sections and every action's result go
    // between fence lines of a boundary made new for the request.
    static AssistantMessages Messages(const AssistantRequest& request);
    // The same with the boundary given.
    static AssistantMessages Messages(const AssistantRequest& request, const QString& boundary);
    // The saved settings, checked; an AssistantException when not set up or invalid.
    AssistantSettings Ready() const;
    static std::shared_ptr<IAssistantProvider> ProviderFor(AssistantProvider provider);

private:
    QCoro::Task<QString> KeyAsync(AssistantSettings settings, QString missingMessage, Core::CancellationToken token) const;
};

} // namespace Tarnwick::Assistant
