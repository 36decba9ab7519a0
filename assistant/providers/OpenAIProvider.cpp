#include "assistant/providers/OpenAIProvider.h"

#include "assistant/providers/AnswerReading.h"
#include "assistant/providers/ModelOrder.h"
#include "assistant/providers/OpenAIStream.h"
#include "assistant/providers/ProviderHttp.h"
#include "assistant/providers/ProviderJson.h"

#include <QStringList>
#include <QTimeZone>
#include <array>
#include <limits>

namespace Tarnwick::Assistant::Providers {

namespace {

using Core::Json;
using Core::JsonText::From;

const QString Name = QStringLiteral("OpenAI");

QNetworkRequest WithKey(const QString& address, const QString& key)
{
    QNetworkRequest request = ProviderHttp::Request(address);
    request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    return request;
}

Json CallsTurn(const QList<AssistantMessage>& turn)
{
    QStringList texts;
    Json calls = Json::array();
    for (const AssistantMessage& message : turn) {
        if (!Core::IsNullOrWhiteSpace(QStringView(message.Text)))
            texts.append(message.Text);
        const QString arguments = Core::IsNullOrWhiteSpace(message.Arguments) ? QStringLiteral("{}") : *message.Arguments;
        calls.push_back(Json{{"id", From(Core::ValueOr(message.CallId))},
                             {"type", "function"},
                             {"function", Json{{"name", From(Core::ValueOr(message.Action))}, {"arguments", From(arguments)}}}});
    }
    Json object = Json::object();
    object["role"] = "assistant";
    object["content"] = texts.isEmpty() ? Json(nullptr) : From(texts.join(u'\n'));
    object["tool_calls"] = std::move(calls);
    return object;
}

} // namespace

bool OpenAIProvider::IsChatModel(const QString& id)
{
    static const std::array<QString, 14> excluded{
        QStringLiteral("audio"),  QStringLiteral("realtime"), QStringLiteral("transcribe"), QStringLiteral("tts"),
        QStringLiteral("embedding"), QStringLiteral("image"), QStringLiteral("moderation"), QStringLiteral("search"),
        QStringLiteral("instruct"), QStringLiteral("whisper"), QStringLiteral("dall-e"), QStringLiteral("sora"),
        QStringLiteral("codex"), QStringLiteral("computer-use")};
    const QString lower = id.toLower();
    const bool family = lower.startsWith(u"gpt-") || (lower.size() >= 2 && lower[0] == u'o' && lower[1] >= u'0' && lower[1] <= u'9');
    if (!family)
        return false;
    for (const QString& word : excluded)
        if (lower.contains(word))
            return false;
    return true;
}

QNetworkRequest OpenAIProvider::AskRequest(const AssistantSettings& settings, const QString& key)
{
    QNetworkRequest request = WithKey(settings.EndpointOrDefault() + QStringLiteral("/v1/chat/completions"), key);
    request.setAttribute(QNetworkRequest::CustomVerbAttribute, QByteArrayLiteral("POST"));
    request.setRawHeader("accept", "text/event-stream");
    request.setRawHeader("content-type", "application/json; charset=utf-8");
    return request;
}

Json OpenAIProvider::AskBody(const AssistantSettings& settings, const QString& systemPrompt,
                             const QList<AssistantMessage>& messages, const QList<AssistantAction>& actions)
{
    Json body = Json::object();
    body["model"] = From(settings.Model);
    body["stream"] = true;
    body["stream_options"] = Json{{"include_usage", true}};
    body["max_completion_tokens"] = MaxCompletionTokens;
    Json list = Json::array();
    list.push_back(Json{{"role", "system"}, {"content", From(systemPrompt)}});
    for (const QList<AssistantMessage>& turn : ProviderJson::Turns(messages)) {
        switch (turn.front().Role) {
        case AssistantRole::User:
            list.push_back(Json{{"role", "user"}, {"content", From(turn.front().Text)}});
            break;
        case AssistantRole::Assistant:
            list.push_back(Json{{"role", "assistant"}, {"content", From(turn.front().Text)}});
            break;
        case AssistantRole::Action:
            list.push_back(CallsTurn(turn));
            break;
        case AssistantRole::Result:
            for (const AssistantMessage& result : turn)
                list.push_back(Json{{"role", "tool"}, {"tool_call_id", From(Core::ValueOr(result.CallId))}, {"content", From(result.Text)}});
            break;
        }
    }
    body["messages"] = std::move(list);
    if (!actions.isEmpty()) {
        Json tools = Json::array();
        for (const AssistantAction& action : actions)
            tools.push_back(Json{{"type", "function"},
                                 {"function", Json{{"name", From(action.Name)},
                                                   {"description", From(action.Description)},
                                                   {"parameters", ProviderJson::WriteJson(action.Parameters)}}}});
        body["tools"] = std::move(tools);
    }
    return body;
}

Core::SharedList<AssistantModel> OpenAIProvider::Models(const QByteArray& body)
{
    const Json parsed = ProviderJson::Parse(Name, body);
    QList<AssistantModel> models;
    const Json& data = ProviderJson::Member(parsed, "data");
    if (data.is_array()) {
        for (const Json& entry : data) {
            const Core::OptionalText id = ProviderJson::Text(Name, entry, "id");
            if (Core::IsNullOrEmpty(id) || !IsChatModel(*id))
                continue;
            AssistantModel model{*id, *id, std::nullopt};
            const Json& created = ProviderJson::Member(entry, "created");
            // Seconds since 1970 as a whole number; anything else (a fraction, a number past
            // 64 bits) leaves the model undated rather than converting out of range.
            if (created.is_number_integer()
                && (!created.is_number_unsigned() || created.get<quint64>() <= quint64(std::numeric_limits<qint64>::max())))
                model.Released = QDateTime::fromSecsSinceEpoch(created.get<qint64>(), QTimeZone::utc());
            models.append(std::move(model));
        }
    }
    return ModelOrder::NewestFirst(std::move(models));
}

QCoro::Task<AssistantReply> OpenAIProvider::AskAsync(AssistantSettings settings, QString key, QString systemPrompt,
                                                     AssistantMessages messages, AssistantActionList actions,
                                                     AssistantTextCallback onText, Core::CancellationToken token)
{
    const QByteArray body = ProviderJson::Body(AskBody(settings, systemPrompt, messages.List(), actions.List()));
    HttpReply reply = co_await ProviderHttp::SendAsync(AskRequest(settings, key), body, Name, key, token);
    co_return co_await ReadAnswerAsync(std::move(reply), Name, OpenAIStream(settings.Model, key), std::move(onText), token);
}

QCoro::Task<Core::SharedList<AssistantModel>> OpenAIProvider::ListModelsAsync(AssistantSettings settings, QString key,
                                                                              Core::CancellationToken token)
{
    HttpReply reply = co_await ProviderHttp::SendAsync(WithKey(settings.EndpointOrDefault() + QStringLiteral("/v1/models"), key),
                                                       QByteArray(), Name, key, token);
    co_return Models(co_await ProviderHttp::ReadAllAsync(reply.get(), Name, token));
}

} // namespace Tarnwick::Assistant::Providers
