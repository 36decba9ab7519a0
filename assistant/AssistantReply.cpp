#include "assistant/AssistantReply.h"

namespace Tarnwick::Assistant {

bool AssistantReply::WasCut() const noexcept
{
    return StopReason && (*StopReason == u"max_tokens" || *StopReason == u"length");
}

QString AssistantReply::ToString() const
{
    return Core::RecordText(u"AssistantReply")
        .Add(u"Text", Text)
        .Add(u"Model", Model)
        .Add(u"InputTokens", InputTokens)
        .Add(u"OutputTokens", OutputTokens)
        .Add(u"StopReason", StopReason)
        .Add(u"Refused", Refused)
        .Add(u"Calls", Calls ? QStringLiteral("[") + QString::number(Calls->size()) + QStringLiteral(" items]") : QString())
        .Add(u"TextCut", TextCut)
        .Add(u"WasCut", WasCut())
        .Add(u"NeedsActions", NeedsActions())
        .ToString();
}

QString AssistantModel::ToString() const
{
    return Core::RecordText(u"AssistantModel")
        .Add(u"Id", Id)
        .Add(u"Name", Name)
        .Add(u"Released", Released ? Released->toString(Qt::ISODateWithMs) : QString())
        .ToString();
}

} // namespace Tarnwick::Assistant
