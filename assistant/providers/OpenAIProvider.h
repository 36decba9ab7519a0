#pragma once

#include "assistant/IAssistantProvider.h"
#include "core/Json.h"

#include <QNetworkRequest>

namespace Tarnwick::Assistant::Providers {

// The client of OpenAI's Chat Completions API: one streamed request per question, the
// offered actions as function tools, the model list filtered to chat models. Keeps
// nothing between calls.
class OpenAIProvider final : public IAssistantProvider {
public:
    static constexpr int MaxCompletionTokens = 16000;

    QCoro::Task<AssistantReply> AskAsync(AssistantSettings settings, QString key, QString systemPrompt,
                                         AssistantMessages messages, AssistantActionList actions,
                                         AssistantTextCallback onText, Core::CancellationToken token) override;
    QCoro::Task<Core::SharedList<AssistantModel>> ListModelsAsync(AssistantSettings settings, QString key,
                                                                  Core::CancellationToken token) override;

    // A "gpt-" model, or "o" and a digit, without any of the excluded words.
    static bool IsChatModel(const QString& id);

    static QNetworkRequest AskRequest(const AssistantSettings& settings, const QString& key);
    static Core::Json AskBody(const AssistantSettings& settings, const QString& systemPrompt,
                              const QList<AssistantMessage>& messages, const QList<AssistantAction>& actions);
    static Core::SharedList<AssistantModel> Models(const QByteArray& body);
};

} // namespace Tarnwick::Assistant::Providers
