#pragma once

#include "assistant/AssistantMessage.h"

#include <QDateTime>
#include <optional>

namespace Tarnwick::Assistant {

// The answer to one request.
struct AssistantReply {
    // The answer's whole text.
    QString Text;
    // The model as the provider named it in its answer.
    QString Model;
    qint32 InputTokens = 0;
    qint32 OutputTokens = 0;
    // The provider's own word for why the answer ended.
    Core::OptionalText StopReason;
    // The provider declined to answer.
    bool Refused = false;
    // Absent, not empty, when the model asked for no call.
    std::optional<Core::SharedList<AssistantCall>> Calls;
    // The answer's text ran past TextLimit: Text is its first TextLimit characters, the
    // rest was never read, and no call that came with it is kept.
    bool TextCut = false;

    // The most of an answer's text that is read.
    static constexpr qsizetype TextLimit = qsizetype(1) << 20;

    // The answer ran into the token limit ("max_tokens" or "length", exactly).
    bool WasCut() const noexcept;
    bool NeedsActions() const noexcept { return Calls && !Calls->isEmpty(); }

    QString ToString() const;
    friend bool operator==(const AssistantReply&, const AssistantReply&) = default;
};

// One entry of a provider's model list.
struct AssistantModel {
    QString Id;
    // Display name.
    QString Name;
    std::optional<QDateTime> Released;

    QString ToString() const;
    friend bool operator==(const AssistantModel&, const AssistantModel&) = default;
};

} // namespace Tarnwick::Assistant
