#pragma once

#include "assistant/AssistantMessage.h"
#include "assistant/AssistantReply.h"
#include "assistant/AssistantSettings.h"
#include "core/Cancellation.h"

#include <functional>
#include <qcoro/qcorotask.h>

namespace Tarnwick::Assistant {

// Receives each piece of answer text as it is read; awaited before the next piece.
using AssistantTextCallback = std::function<QCoro::Task<>(QString)>;

// One model provider's client.
class IAssistantProvider {
public:
    virtual ~IAssistantProvider() = default;

    // Sends the conversation with the offered actions as tools; hands each non-empty
    // piece of answer text to onText (when given) as it is read, and fills Calls when
    // the model asks for actions.
    virtual QCoro::Task<AssistantReply> AskAsync(AssistantSettings settings, QString key, QString systemPrompt,
                                                 AssistantMessages messages, AssistantActionList actions,
                                                 AssistantTextCallback onText, Core::CancellationToken token) = 0;
    virtual QCoro::Task<Core::SharedList<AssistantModel>> ListModelsAsync(AssistantSettings settings, QString key,
                                                                          Core::CancellationToken token) = 0;
};

} // namespace Tarnwick::Assistant
