#include "assistant/AssistantMessage.h"

namespace Tarnwick::Assistant {

QString ToString(AssistantRole role)
{
    switch (role) {
    case AssistantRole::User:
        return QStringLiteral("User");
    case AssistantRole::Assistant:
        return QStringLiteral("Assistant");
    case AssistantRole::Action:
        return QStringLiteral("Action");
    case AssistantRole::Result:
        return QStringLiteral("Result");
    }
    return QString::number(qint32(role));
}

QString AssistantMessage::ToString() const
{
    return Core::RecordText(u"AssistantMessage")
        .Add(u"Role", Assistant::ToString(Role))
        .Add(u"Text", Text)
        .Add(u"CallId", CallId)
        .Add(u"Action", Action)
        .Add(u"Arguments", Arguments)
        .ToString();
}

QString AssistantAction::ToString() const
{
    return Core::RecordText(u"AssistantAction")
        .Add(u"Name", Name)
        .Add(u"Description", Description)
        .Add(u"Parameters", Parameters)
        .Add(u"Changes", Changes)
        .ToString();
}

QString AssistantCall::ToString() const
{
    return Core::RecordText(u"AssistantCall").Add(u"Id", Id).Add(u"Name", Name).Add(u"Arguments", Arguments).ToString();
}

} // namespace Tarnwick::Assistant
