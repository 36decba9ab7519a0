#pragma once

#include "assistant/IAssistantProvider.h"
#include "assistant/providers/ProviderJson.h"
#include "assistant/providers/SseReader.h"

namespace Tarnwick::Assistant::Providers {

// Reads one streamed answer through a provider's decoder: each piece of text goes to
// onText (awaited before reading on, never after a cancel), and the reply is built at
// the end, or as soon as the decoder is done (its end marker, or text past the limit of
// an answer: then the rest is never read). An event that cannot be read fails the answer at once, without waiting for
// more; only when the body is known to have ended with it is it taken for an answer cut
// off mid-way. The events of one read are taken in a plain loop, so however many arrive at
// once the stack stays as deep as for one.
template <typename Stream>
QCoro::Task<AssistantReply> ReadAnswerAsync(HttpReply reply, QString provider, Stream stream, AssistantTextCallback onText,
                                            Core::CancellationToken token)
{
    auto batches = SseReader::ReadAsync(std::move(reply), std::move(provider), token);
    auto it = co_await batches.begin();
    while (it != batches.end()) {
        // The batch stays alive until the sequence moves on.
        const SseBatch& batch = *it;
        for (qsizetype i = 0; i < batch.Events.size(); ++i) {
            QString piece;
            try {
                piece = stream.Take(batch.Events[i]);
            } catch (const ProviderJson::UnreadableReply&) {
                if (batch.Last && i + 1 == batch.Events.size())
                    stream.Incomplete();
                throw;
            }
            if (!piece.isEmpty() && onText) {
                Core::ThrowIfCancellationRequested(token);
                co_await onText(std::move(piece));
            }
            Core::ThrowIfCancellationRequested(token);
            // Done: the rest is not read, and leaving the sequence aborts the reply.
            if (stream.Done())
                co_return stream.Finish();
        }
        co_await ++it;
    }
    co_return stream.Finish();
}

} // namespace Tarnwick::Assistant::Providers
