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
    // The failure of an answer cut off before its end: also that of a last event that
    // cannot be read, which was cut off mid-way.
    [[noreturn]] void Incomplete() const { answer_.Incomplete(); }
    // Anthropic's answers are read to the end of the stream, unless the text ran past
    // its limit.
    bool Done() const noexcept { return answer_.TextCut(); }
    AssistantReply Finish() const { return answer_.Finish(u"refusal"); }

private:
    AnswerBuilder answer_;
    QString key_;
};

} // namespace Tarnwick::Assistant::Providers
