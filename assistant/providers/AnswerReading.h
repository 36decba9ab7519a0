#pragma once

#include "assistant/IAssistantProvider.h"
#include "assistant/providers/ProviderJson.h"
#include "assistant/providers/SseReader.h"

namespace Tarnwick::Assistant::Providers {

// Reads one streamed answer through a provider's decoder: each piece of text goes to
// onText (awaited before reading on, never after a cancel), and the reply is built at
// the end. An event that cannot be read fails the answer at once, without waiting for
// more; only when the body is known to have ended with it is it taken for an answer cut
// off mid-way.
template <typename Stream>
QCoro::Task<AssistantReply> ReadAnswerAsync(HttpReply reply, Stream stream, AssistantTextCallback onText,
                                            Core::CancellationToken token)
{
    auto events = SseReader::ReadAsync(std::move(reply), token);
    auto it = co_await events.begin();
    while (it != events.end()) {
        QString piece;
        try {
            piece = stream.Take(*it);
        } catch (const ProviderJson::UnreadableReply&) {
            if ((*it).Last)
                stream.Incomplete();
            throw;
        }
        if (stream.Done())
            break;
        if (!piece.isEmpty() && onText) {
            Core::ThrowIfCancellationRequested(token);
            co_await onText(std::move(piece));
        }
        Core::ThrowIfCancellationRequested(token);
        co_await ++it;
    }
    co_return stream.Finish();
}

} // namespace Tarnwick::Assistant::Providers
