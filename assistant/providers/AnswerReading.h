#pragma once

#include "assistant/IAssistantProvider.h"
#include "assistant/providers/ProviderJson.h"
#include "assistant/providers/SseReader.h"

namespace Tarnwick::Assistant::Providers {

// Reads one streamed answer through a provider's decoder: each piece of text goes to
// onText (awaited before reading on, never after a cancel), and the reply is built at
// the end. An event that cannot be read is a cut-off answer when it is the stream's last.
template <typename Stream>
QCoro::Task<AssistantReply> ReadAnswerAsync(HttpReply reply, Stream stream, AssistantTextCallback onText,
                                            Core::CancellationToken token)
{
    auto events = SseReader::ReadAsync(std::move(reply), token);
    auto it = co_await events.begin();
    while (it != events.end()) {
        QString piece;
        std::exception_ptr unreadable;
        try {
            piece = stream.Take(*it);
        } catch (const ProviderJson::UnreadableReply&) {
            unreadable = std::current_exception();
        }
        if (unreadable) {
            co_await ++it;
            if (it == events.end())
                stream.Incomplete();
            std::rethrow_exception(unreadable);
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
