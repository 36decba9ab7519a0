#pragma once

#include "core/SharedList.h"
#include "core/Text.h"

#include <QString>

namespace Tarnwick::Assistant {

enum class AssistantRole : qint32 {
    User = 0,
    Assistant = 1,
    // The model's call of an action.
    Action = 2,
    // The result of such a call.
    Result = 3,
};

QString ToString(AssistantRole role);

// One entry of the conversation history.
struct AssistantMessage {
    AssistantRole Role = AssistantRole::User;
    // The question, the answer, the text the model wrote with a call, or a call's result.
    QString Text;
    // The provider's identifier of the call, on Action and Result entries.
    Core::OptionalText CallId;
    // The action's name, on Action entries.
    Core::OptionalText Action;
    // The call's arguments as JSON object text, on Action entries.
    Core::OptionalText Arguments;

    QString ToString() const;
    friend bool operator==(const AssistantMessage&, const AssistantMessage&) = default;
};

// One tool that a host offers the assistant.
struct AssistantAction {
    QString Name;
    QString Description;
    // The JSON schema of the arguments, as text.
    QString Parameters;
    // Running it changes something, so the host asks the user first.
    bool Changes = false;

    QString ToString() const;
    friend bool operator==(const AssistantAction&, const AssistantAction&) = default;
};

// One tool call that the model asks for.
struct AssistantCall {
    QString Id;
    QString Name;
    // JSON object text; "{}" when the model gave none.
    QString Arguments;

    QString ToString() const;
    friend bool operator==(const AssistantCall&, const AssistantCall&) = default;
};

using AssistantMessages = Core::SharedList<AssistantMessage>;
using AssistantActionList = Core::SharedList<AssistantAction>;

} // namespace Tarnwick::Assistant
