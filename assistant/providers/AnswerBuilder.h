#pragma once

#include "assistant/AssistantReply.h"

#include <map>

namespace Tarnwick::Assistant::Providers {

// What one streamed answer has said so far, whichever provider streams it: the text,
// the model, the token counts, the stop reason, and the calls under construction by
// their index. Appending is amortised constant time, so a call sent in ten thousand
// fragments costs no more than one sent whole.
class AnswerBuilder {
public:
    struct PendingCall {
        QString Id;
        QString Name;
        QString Arguments;
    };

    AnswerBuilder(QString provider, QString model)
        : provider_(std::move(provider))
        , model_(std::move(model))
    {
    }

    const QString& Provider() const noexcept { return provider_; }
    // Adds a piece to the text and gives what of it was kept: all of it until the text
    // reaches AssistantReply::TextLimit, then its first part (never half of a surrogate
    // pair), and nothing after that. Once cut, the answer is done: nothing more is read.
    QString AppendText(QString piece);
    bool TextCut() const noexcept { return textCut_; }
    // Adds a fragment to a call's arguments. Arguments beyond the limit of an answer's
    // text fail the answer: such a call is never run.
    void AppendArguments(PendingCall& call, QStringView fragment);
    void SetModel(QString model) { model_ = std::move(model); }
    void SetInputTokens(qint32 count) noexcept { inputTokens_ = count; }
    void SetOutputTokens(qint32 count) noexcept { outputTokens_ = count; }
    void SetStopReason(QString reason) { stopReason_ = std::move(reason); }
    // The stream's own end marker arrived.
    void MarkEnded() noexcept { ended_ = true; }

    // A new call at index, replacing one already there.
    PendingCall& StartCall(qint32 index) { return calls_[index] = PendingCall(); }
    PendingCall* CallAt(qint32 index)
    {
        const auto it = calls_.find(index);
        return it == calls_.end() ? nullptr : &it->second;
    }
    qsizetype CallCount() const noexcept { return qsizetype(calls_.size()); }

    // The reply, once the stream has ended. An answer that stopped before its end marker
    // and without a stop reason, or with a call lacking its id or name, is cut off: it
    // fails, so that half an answer never passes for a whole one and no half-built call
    // reaches the host. An answer whose text was cut at the limit is its text alone.
    AssistantReply Finish(QStringView refusalReason) const;
    // The failure of an answer cut off before its end.
    [[noreturn]] void Incomplete() const;

private:
    QString provider_;
    QString text_;
    QString model_;
    qint32 inputTokens_ = 0;
    qint32 outputTokens_ = 0;
    Core::OptionalText stopReason_;
    bool ended_ = false;
    bool textCut_ = false;
    // The characters of every call's arguments together.
    qsizetype argumentsSize_ = 0;
    std::map<qint32, PendingCall> calls_;
};

} // namespace Tarnwick::Assistant::Providers
