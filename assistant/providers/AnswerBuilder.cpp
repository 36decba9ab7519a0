#include "assistant/providers/AnswerBuilder.h"

#include "assistant/AssistantException.h"
#include "assistant/providers/ProviderJson.h"

namespace Tarnwick::Assistant::Providers {

void AnswerBuilder::Incomplete() const
{
    throw AssistantException(provider_ + QStringLiteral(" stopped sending before the answer was complete. Ask again."));
}

AssistantReply AnswerBuilder::Finish(QStringView refusalReason) const
{
    bool complete = ended_ || stopReason_.has_value();
    for (const auto& [index, call] : calls_)
        complete = complete && !call.Id.isEmpty() && !call.Name.isEmpty();
    if (!complete)
        Incomplete();
    // Refused here, before any of the calls can run or go back to the provider in the
    // history, where copying or writing such a value would exhaust the stack.
    for (const auto& [index, call] : calls_)
        if (ProviderJson::NestsDeeperThan(call.Arguments, ProviderJson::MaxDepth))
            throw AssistantException(provider_
                                     + QStringLiteral(" asked for an action with arguments nested deeper than %1 levels, "
                                                      "so nothing was run. Ask again.")
                                           .arg(ProviderJson::MaxDepth));

    AssistantReply reply;
    reply.Text = text_;
    reply.Model = model_;
    reply.InputTokens = inputTokens_;
    reply.OutputTokens = outputTokens_;
    reply.StopReason = stopReason_;
    reply.Refused = stopReason_ && *stopReason_ == refusalReason;
    if (!calls_.empty()) {
        QList<AssistantCall> calls;
        calls.reserve(qsizetype(calls_.size()));
        for (const auto& [index, call] : calls_)
            calls.append({call.Id, call.Name, call.Arguments.isEmpty() ? QStringLiteral("{}") : call.Arguments});
        reply.Calls = Core::SharedList<AssistantCall>(std::move(calls));
    }
    return reply;
}

} // namespace Tarnwick::Assistant::Providers
