#include "assistant/providers/AnthropicStream.h"

#include "assistant/AssistantException.h"
#include "assistant/providers/ProviderJson.h"

namespace Tarnwick::Assistant::Providers {

namespace {

using Core::Json;
namespace PJ = ProviderJson;

qint32 RequiredIndex(const QString& provider, const Json& data)
{
    const std::optional<qint32> index = PJ::Int32(provider, data, "index");
    if (!index)
        PJ::Unreadable(provider, QStringLiteral("an event has no \"index\"."));
    return *index;
}

// A member that must be there; null counts as the empty text.
QString RequiredText(const QString& provider, const Json& object, const char* name)
{
    if (!object.is_object() || !object.contains(name))
        PJ::Unreadable(provider, QStringLiteral("a tool call has no \"") + QString::fromLatin1(name) + QStringLiteral("\"."));
    return PJ::Text(provider, object, name).value_or(QString());
}

} // namespace

QString AnthropicStream::Take(const SseEvent& event)
{
    const QString& provider = answer_.Provider();
    const Json data = PJ::Parse(provider, QStringView(event.Data));
    const QString type = data.is_object() && data.contains("type") ? PJ::Text(provider, data, "type").value_or(QString())
                                                                   : Core::ValueOr(event.Name);
    const Json& block = PJ::Member(data, "content_block");
    const Json& delta = PJ::Member(data, "delta");

    if (type == u"content_block_start" && PJ::Text(provider, block, "type") == u"tool_use") {
        const qint32 index = RequiredIndex(provider, data);
        QString id = RequiredText(provider, block, "id");
        QString name = RequiredText(provider, block, "name");
        AnswerBuilder::PendingCall& call = answer_.StartCall(index);
        call.Id = std::move(id);
        call.Name = std::move(name);
        return QString();
    }
    if (type == u"content_block_delta" && PJ::Text(provider, delta, "type") == u"input_json_delta") {
        const qint32 index = RequiredIndex(provider, data);
        const QString piece = PJ::Text(provider, delta, "partial_json").value_or(QString());
        if (AnswerBuilder::PendingCall* call = answer_.CallAt(index))
            answer_.AppendArguments(*call, piece);
        return QString();
    }
    if (type == u"message_start" && data.is_object() && data.contains("message")) {
        const Json& message = PJ::Member(data, "message");
        if (const Core::OptionalText model = PJ::Text(provider, message, "model"))
            answer_.SetModel(*model);
        if (const std::optional<qint32> tokens = PJ::Int32(provider, PJ::Member(message, "usage"), "input_tokens"))
            answer_.SetInputTokens(*tokens);
        return QString();
    }
    if (type == u"content_block_delta" && PJ::Text(provider, delta, "type") == u"text_delta") {
        return answer_.AppendText(PJ::Text(provider, delta, "text").value_or(QString()));
    }
    if (type == u"message_delta") {
        const Json& reason = PJ::Member(delta, "stop_reason");
        if (reason.is_string())
            answer_.SetStopReason(Core::JsonText::ToQString(reason));
        if (const std::optional<qint32> tokens = PJ::Int32(provider, PJ::Member(data, "usage"), "output_tokens"))
            answer_.SetOutputTokens(*tokens);
        return QString();
    }
    if (type == u"error")
        throw AssistantException(QStringLiteral("Anthropic stopped the answer: ") + PJ::ErrorMessage(event.Data, key_));
    if (type == u"message_stop")
        answer_.MarkEnded();
    return QString();
}

} // namespace Tarnwick::Assistant::Providers
