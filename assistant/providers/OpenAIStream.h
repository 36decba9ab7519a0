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
    // The event the stream ended in without its closing empty line: one that cannot be
    // read was cut off mid-way, so the answer is incomplete.
    QString TakeLast(const SseEvent& event);
    // "[DONE]" arrived: nothing after it is read.
    bool Done() const noexcept { return done_; }
    AssistantReply Finish() const { return answer_.Finish(u"content_filter"); }

private:
    AnswerBuilder answer_;
    QString key_;
    bool done_ = false;
};

} // namespace Tarnwick::Assistant::Providers
