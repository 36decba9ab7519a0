#include "assistant/providers/AnswerBuilder.h"

#include "assistant/AssistantException.h"
#include "assistant/providers/ProviderJson.h"

namespace Tarnwick::Assistant::Providers {

void AnswerBuilder::Incomplete() const
{
    throw AssistantException(provider_ + QStringLiteral(" stopped sending before the answer was complete. Ask again."));
}

QString AnswerBuilder::AppendText(QString piece)
{
    if (textCut_)
        return QString();
    const qsizetype room = AssistantReply::TextLimit - text_.size();
    if (piece.size() > room) {
        textCut_ = true;
        qsizetype keep = room;
        if (keep > 0 && piece[keep - 1].isHighSurrogate())
            --keep;
        piece.truncate(keep);
    }
    text_ += piece;
    return piece;
}

void AnswerBuilder::AppendArguments(PendingCall& call, QStringView fragment)
{
    argumentsSize_ += fragment.size();
    if (argumentsSize_ > AssistantReply::TextLimit)
        throw AssistantException(provider_
                                 + QStringLiteral(" asked for an action with arguments longer than 1 MB, so nothing was "
                                                  "run. Ask again."));
    call.Arguments += fragment;
}

AssistantReply AnswerBuilder::Finish(QStringView refusalReason) const
{
    // An answer cut at its limit was never read to its end: its calls may be half-built,
    // and none of them runs.
    if (!textCut_) {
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
                                         + QStringLiteral(" asked for an action with arguments nested deeper than %1 "
                                                          "levels, so nothing was run. Ask again.")
                                               .arg(ProviderJson::MaxDepth));
    }

    AssistantReply reply;
    reply.Text = text_;
    reply.Model = model_;
    reply.InputTokens = inputTokens_;
    reply.OutputTokens = outputTokens_;
    reply.StopReason = stopReason_;
    reply.Refused = stopReason_ && *stopReason_ == refusalReason;
    reply.TextCut = textCut_;
    if (!calls_.empty() && !textCut_) {
        QList<AssistantCall> calls;
        calls.reserve(qsizetype(calls_.size()));
        for (const auto& [index, call] : calls_)
            calls.append({call.Id, call.Name, call.Arguments.isEmpty() ? QStringLiteral("{}") : call.Arguments});
        reply.Calls = Core::SharedList<AssistantCall>(std::move(calls));
    }
    return reply;
}

} // namespace Tarnwick::Assistant::Providers
