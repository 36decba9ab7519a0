#pragma once

#include "assistant/providers/AnswerBuilder.h"
#include "assistant/providers/SseEvent.h"

namespace Tarnwick::Assistant::Providers {

// Reads the events of one Messages-API answer.
class AnthropicStream {
public:
    AnthropicStream(QString model, QString key)
        : answer_(QStringLiteral("Anthropic"), std::move(model))
        , key_(std::move(key))
    {
    }

    // Takes one event; gives the piece of answer text it carried (empty for none).
    // An error event, or data that cannot be read, fails.
    QString Take(const SseEvent& event);
    // The event the stream ended in without its closing empty line: one that cannot be
    // read was cut off mid-way, so the answer is incomplete.
    QString TakeLast(const SseEvent& event);
    AssistantReply Finish() const { return answer_.Finish(u"refusal"); }

private:
    AnswerBuilder answer_;
    QString key_;
};

} // namespace Tarnwick::Assistant::Providers
