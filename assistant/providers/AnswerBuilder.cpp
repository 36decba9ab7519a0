#include "assistant/providers/AnswerBuilder.h"

#include "assistant/AssistantException.h"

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
