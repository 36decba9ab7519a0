#include "assistant/providers/OpenAIStream.h"

#include "assistant/AssistantException.h"
#include "assistant/providers/ProviderJson.h"

namespace Tarnwick::Assistant::Providers {

namespace {
using Core::Json;
namespace PJ = ProviderJson;
} // namespace

QString OpenAIStream::Take(const SseEvent& event)
{
    if (done_)
        return QString();
    if (event.Data == u"[DONE]") {
        done_ = true;
        answer_.MarkEnded();
        return QString();
    }
    const QString& provider = answer_.Provider();
    const Json data = PJ::Parse(provider, QStringView(event.Data));
    if (PJ::Member(data, "error").is_object())
        throw AssistantException(QStringLiteral("OpenAI stopped the answer: ") + PJ::ErrorMessage(event.Data, key_));
    const Json& model = PJ::Member(data, "model");
    if (model.is_string())
        answer_.SetModel(Core::JsonText::ToQString(model));
    const Json& usage = PJ::Member(data, "usage");
    if (usage.is_object()) {
        if (const std::optional<qint32> tokens = PJ::Int32(provider, usage, "prompt_tokens"))
            answer_.SetInputTokens(*tokens);
        if (const std::optional<qint32> tokens = PJ::Int32(provider, usage, "completion_tokens"))
            answer_.SetOutputTokens(*tokens);
    }
    const Json& choices = PJ::Member(data, "choices");
    if (!choices.is_array() || choices.empty())
        return QString();
    const Json& choice = choices.front();
    const Json& delta = PJ::Member(choice, "delta");
    QString piece;
    const Json& content = PJ::Member(delta, "content");
    if (content.is_string())
        piece = answer_.AppendText(Core::JsonText::ToQString(content));
    const Json& toolCalls = PJ::Member(delta, "tool_calls");
    if (toolCalls.is_array()) {
        for (const Json& fragment : toolCalls) {
            const qint32 index = PJ::Int32(provider, fragment, "index").value_or(qint32(answer_.CallCount()));
            AnswerBuilder::PendingCall* call = answer_.CallAt(index);
            if (!call)
                call = &answer_.StartCall(index);
            const Json& id = PJ::Member(fragment, "id");
            if (id.is_string())
                call->Id = Core::JsonText::ToQString(id);
            const Json& function = PJ::Member(fragment, "function");
            const Json& name = PJ::Member(function, "name");
            if (name.is_string())
                call->Name = Core::JsonText::ToQString(name);
            const Json& arguments = PJ::Member(function, "arguments");
            if (arguments.is_string())
                answer_.AppendArguments(*call, Core::JsonText::ToQString(arguments));
        }
    }
    const Json& reason = PJ::Member(choice, "finish_reason");
    if (reason.is_string())
        answer_.SetStopReason(Core::JsonText::ToQString(reason));
    return piece;
}

} // namespace Tarnwick::Assistant::Providers
