#pragma once

#include "assistant/IAssistantProvider.h"
#include "core/Json.h"

#include <QNetworkRequest>

namespace Tarnwick::Assistant::Providers {

// The client of Anthropic's Messages API: one streamed request per question, the
// offered actions as tools. Keeps nothing between calls.
class AnthropicProvider final : public IAssistantProvider {
public:
    static constexpr char ApiVersion[] = "2026-10-21";
    static constexpr char BetaName[] = "server-side-fallback-2026-07-01";
    static constexpr int MaxTokens = 16000;

    QCoro::Task<AssistantReply> AskAsync(AssistantSettings settings, QString key, QString systemPrompt,
                                         AssistantMessages messages, AssistantActionList actions,
                                         AssistantTextCallback onText, Core::CancellationToken token) override;
    QCoro::Task<Core::SharedList<AssistantModel>> ListModelsAsync(AssistantSettings settings, QString key,
                                                                  Core::CancellationToken token) override;

    // The model belongs to a current family (trimmed, any case).
    static bool IsCurrent(const QString& model);

    // The request of one question, headers and body, as sent.
    static QNetworkRequest AskRequest(const AssistantSettings& settings, const QString& key);
    static Core::Json AskBody(const AssistantSettings& settings, const QString& systemPrompt,
                              const QList<AssistantMessage>& messages, const QList<AssistantAction>& actions);
    // The models of a model-list body, newest first.
    static Core::SharedList<AssistantModel> Models(const QByteArray& body);
};

} // namespace Tarnwick::Assistant::Providers
