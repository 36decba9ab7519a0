#include "assistant/providers/AnthropicProvider.h"

#include "assistant/providers/AnswerReading.h"
#include "assistant/providers/AnthropicStream.h"
#include "assistant/providers/ModelOrder.h"
#include "assistant/providers/ProviderHttp.h"
#include "assistant/providers/ProviderJson.h"

#include <array>

namespace Tarnwick::Assistant::Providers {

namespace {

using Core::Json;
using Core::JsonText::From;

const QString Name = QStringLiteral("Anthropic");

Json Blocks(const QList<AssistantMessage>& turn)
{
    Json blocks = Json::array();
    for (const AssistantMessage& message : turn) {
        if (message.Role == AssistantRole::Action) {
            if (!Core::IsNullOrWhiteSpace(QStringView(message.Text)))
                blocks.push_back(Json{{"type", "text"}, {"text", From(message.Text)}});
            // Members set one by one: a brace list would copy the arguments' value.
            Json use = Json::object();
            use["type"] = "tool_use";
            use["id"] = From(Core::ValueOr(message.CallId));
            use["name"] = From(Core::ValueOr(message.Action));
            use["input"] = ProviderJson::WriteJson(message.Arguments);
            blocks.push_back(std::move(use));
        } else {
            blocks.push_back(Json{{"type", "tool_result"},
                                  {"tool_use_id", From(Core::ValueOr(message.CallId))},
                                  {"content", From(message.Text)}});
        }
    }
    return blocks;
}

QNetworkRequest WithKey(const QString& address, const QString& key)
{
    QNetworkRequest request = ProviderHttp::Request(address);
    request.setRawHeader("x-api-key", key.toUtf8());
    request.setRawHeader("anthropic-version", AnthropicProvider::ApiVersion);
    return request;
}

} // namespace

bool AnthropicProvider::IsCurrent(const QString& model)
{
    static const std::array<QString, 5> families{QStringLiteral("claude-opus-5"), QStringLiteral("claude-sonnet-5"),
                                                 QStringLiteral("claude-haiku-5"), QStringLiteral("claude-fable-5"),
                                                 QStringLiteral("claude-mythos-5")};
    const QStringView trimmed = QStringView(model).trimmed();
    for (const QString& family : families)
        if (trimmed.size() >= family.size() && Core::OrdinalIgnoreCase::Equals(trimmed.first(family.size()), family))
            return true;
    return false;
}

QNetworkRequest AnthropicProvider::AskRequest(const AssistantSettings& settings, const QString& key)
{
    QNetworkRequest request = WithKey(settings.EndpointOrDefault() + QStringLiteral("/v1/messages"), key);
    request.setAttribute(QNetworkRequest::CustomVerbAttribute, QByteArrayLiteral("POST"));
    request.setRawHeader("accept", "text/event-stream");
    if (IsCurrent(settings.Model))
        request.setRawHeader("anthropic-beta", BetaName);
    request.setRawHeader("content-type", "application/json; charset=utf-8");
    return request;
}

Json AnthropicProvider::AskBody(const AssistantSettings& settings, const QString& systemPrompt,
                                const QList<AssistantMessage>& messages, const QList<AssistantAction>& actions)
{
    Json body = Json::object();
    body["model"] = From(settings.Model);
    body["max_tokens"] = MaxTokens;
    body["stream"] = true;
    body["system"] = From(systemPrompt);
    if (IsCurrent(settings.Model)) {
        body["fallbacks"] = "default";
        body["output_config"] = Json{{"effort", "medium"}};
    }
    if (!actions.isEmpty()) {
        Json tools = Json::array();
        for (const AssistantAction& action : actions) {
            Json tool = Json::object();
            tool["name"] = From(action.Name);
            tool["description"] = From(action.Description);
            tool["input_schema"] = ProviderJson::WriteJson(action.Parameters);
            tools.push_back(std::move(tool));
        }
        body["tools"] = std::move(tools);
    }
    Json turns = Json::array();
    for (const QList<AssistantMessage>& turn : ProviderJson::Turns(messages)) {
        const AssistantRole role = turn.front().Role;
        const bool fromUser = role == AssistantRole::User || role == AssistantRole::Result;
        Json message = Json::object();
        message["role"] = fromUser ? "user" : "assistant";
        if (role == AssistantRole::User || role == AssistantRole::Assistant)
            message["content"] = From(turn.front().Text);
        else
            message["content"] = Blocks(turn);
        turns.push_back(std::move(message));
    }
    body["messages"] = std::move(turns);
    return body;
}

Core::SharedList<AssistantModel> AnthropicProvider::Models(const QByteArray& body)
{
    const Json parsed = ProviderJson::Parse(Name, body);
    QList<AssistantModel> models;
    const Json& data = ProviderJson::Member(parsed, "data");
    if (data.is_array()) {
        for (const Json& entry : data) {
            const Core::OptionalText id = Core::JsonText::GetText(entry, "id");
            if (Core::IsNullOrEmpty(id))
                continue;
            AssistantModel model{*id, Core::JsonText::GetText(entry, "display_name").value_or(*id), std::nullopt};
            if (const Core::OptionalText created = Core::JsonText::GetText(entry, "created_at"))
                model.Released = ModelOrder::ParseTime(*created);
            models.append(std::move(model));
        }
    }
    return ModelOrder::NewestFirst(std::move(models));
}

QCoro::Task<AssistantReply> AnthropicProvider::AskAsync(AssistantSettings settings, QString key, QString systemPrompt,
                                                        AssistantMessages messages, AssistantActionList actions,
                                                        AssistantTextCallback onText, Core::CancellationToken token)
{
    const QByteArray body = ProviderJson::Body(AskBody(settings, systemPrompt, messages.List(), actions.List()));
    HttpReply reply = co_await ProviderHttp::SendAsync(AskRequest(settings, key), body, Name, key, token);
    co_return co_await ReadAnswerAsync(std::move(reply), AnthropicStream(settings.Model, key), std::move(onText), token);
}

QCoro::Task<Core::SharedList<AssistantModel>> AnthropicProvider::ListModelsAsync(AssistantSettings settings, QString key,
                                                                                 Core::CancellationToken token)
{
    QNetworkRequest request = WithKey(settings.EndpointOrDefault() + QStringLiteral("/v1/models?limit=1000"), key);
    HttpReply reply = co_await ProviderHttp::SendAsync(std::move(request), QByteArray(), Name, key, token);
    co_return Models(co_await ProviderHttp::ReadAllAsync(reply.get(), token));
}

} // namespace Tarnwick::Assistant::Providers
