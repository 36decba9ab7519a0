#include "assistant/providers/ProviderJson.h"

#include "assistant/AssistantException.h"
#include "core/Diagnostics/SecretScrubber.h"
#include "core/PeerText.h"

#include <limits>

namespace Tarnwick::Assistant::Providers::ProviderJson {

using Core::Json;

QString ErrorMessage(const QString& body, const QString& key)
{
    constexpr qsizetype Shown = 400;
    QString text = body;
    const std::optional<Json> parsed = Core::JsonText::TryParse(body.toUtf8());
    if (parsed && parsed->is_object()) {
        const Json& error = Member(*parsed, "error");
        if (const Core::OptionalText message = Core::JsonText::GetText(error, "message"))
            text = *message;
    }
    if (!key.isEmpty())
        text.replace(key, QStringLiteral("***"));
    // Made showable before scrubbing, so that the scrubber reads what will be shown; only
    // what is shown is scrubbed, so a body of megabytes costs no more than a short one.
    const QString shown = Core::ShowableText(text);
    return Core::Diagnostics::SecretScrubber::ScrubShort(QStringView(shown).trimmed(), Shown);
}

bool NestsDeeperThan(QStringView text, int limit)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (inString) {
            if (c == u'\\')
                ++i;
            else if (c == u'"')
                inString = false;
        } else if (c == u'"') {
            inString = true;
        } else if (c == u'[' || c == u'{') {
            if (++depth > limit)
                return true;
        } else if ((c == u']' || c == u'}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

Json WriteJson(const Core::OptionalText& text)
{
    if (Core::IsNullOrWhiteSpace(text) || NestsDeeperThan(*text, MaxDepth))
        return Json::object();
    std::optional<Json> parsed = Core::JsonText::TryParse(text->toUtf8());
    return parsed ? std::move(*parsed) : Json::object();
}

QList<QList<AssistantMessage>> Turns(const QList<AssistantMessage>& messages)
{
    QList<QList<AssistantMessage>> turns;
    for (const AssistantMessage& message : messages) {
        const bool alone = message.Role == AssistantRole::User || message.Role == AssistantRole::Assistant;
        if (turns.isEmpty() || alone || turns.back().front().Role != message.Role)
            turns.append(QList<AssistantMessage>());
        turns.back().append(message);
    }
    return turns;
}

QByteArray Body(const Json& document)
{
    return Core::JsonText::DumpCompact(document);
}

void Unreadable(const QString& provider, const QString& what)
{
    throw UnreadableReply(provider + QStringLiteral(" sent a reply that cannot be read: ") + what);
}

Json Parse(const QString& provider, const QByteArray& utf8)
{
    Json value = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (value.is_discarded())
        Unreadable(provider, QStringLiteral("it is not valid JSON."));
    return value;
}

Json Parse(const QString& provider, QStringView text)
{
    return Parse(provider, text.toUtf8());
}

const Json& Member(const Json& object, const char* name)
{
    static const Json none;
    if (!object.is_object())
        return none;
    const auto it = object.find(name);
    return it == object.end() ? none : *it;
}

std::optional<qint32> Int32(const QString& provider, const Json& object, const char* name)
{
    const Json& value = Member(object, name);
    if (value.is_null())
        return std::nullopt;
    if (value.is_number_integer()) {
        const bool isUnsigned = value.is_number_unsigned();
        if (isUnsigned ? value.get<quint64>() <= quint64(std::numeric_limits<qint32>::max())
                       : value.get<qint64>() >= std::numeric_limits<qint32>::min()
                             && value.get<qint64>() <= std::numeric_limits<qint32>::max())
            return qint32(value.get<qint64>());
    }
    Unreadable(provider, QStringLiteral("its \"") + QString::fromLatin1(name) + QStringLiteral("\" is not a whole number."));
}

Core::OptionalText Text(const QString& provider, const Json& object, const char* name)
{
    const Json& value = Member(object, name);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        Unreadable(provider, QStringLiteral("its \"") + QString::fromLatin1(name) + QStringLiteral("\" is not a text."));
    return Core::JsonText::ToQString(value);
}

} // namespace Tarnwick::Assistant::Providers::ProviderJson
