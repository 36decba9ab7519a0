#pragma once

#include "assistant/providers/AnswerBuilder.h"
#include "assistant/providers/SseEvent.h"

namespace Tarnwick::Assistant::Providers {

// Reads the events of one Chat-Completions answer.
class OpenAIStream {
public:
    OpenAIStream(QString model, QString key)
        : answer_(QStringLiteral("OpenAI"), std::move(model))
        , key_(std::move(key))
    {
    }

    // Takes one event; gives the piece of answer text it carried (empty for none).
    // An error object, or data that cannot be read, fails.
    QString Take(const SseEvent& event);
    // The failure of an answer cut off before its end: also that of a last event that
    // cannot be read, which was cut off mid-way.
    [[noreturn]] void Incomplete() const { answer_.Incomplete(); }
    // "[DONE]" arrived, or the text ran past its limit: nothing after it is read.
    bool Done() const noexcept { return done_ || answer_.TextCut(); }
    AssistantReply Finish() const { return answer_.Finish(u"content_filter"); }

private:
    AnswerBuilder answer_;
    QString key_;
    bool done_ = false;
};

} // namespace Tarnwick::Assistant::Providers
