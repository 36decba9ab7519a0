#include "assistant/providers/SseReader.h"

#include "assistant/providers/SseParser.h"

namespace Tarnwick::Assistant::Providers::SseReader {

QCoro::AsyncGenerator<SseEvent> ReadAsync(HttpReply reply, Core::CancellationToken token)
{
    SseParser parser;
    QList<SseEvent> events;
    char buffer[16 * 1024];
    for (;;) {
        const ProviderHttp::BodyWait outcome = co_await ProviderHttp::WaitForBodyAsync(reply.get(), token);
        ProviderHttp::ThrowIfFailed(*reply, outcome, token);
        while (reply->bytesAvailable() > 0) {
            const qint64 read = reply->read(buffer, sizeof buffer);
            if (read <= 0)
                break;
            parser.Push(QByteArrayView(buffer, read), events);
        }
        const bool ended = outcome == ProviderHttp::BodyWait::Finished;
        if (ended) {
            parser.Finish(events);
            if (!events.isEmpty())
                events.back().Last = true;
        }
        // Moved out first: the consumer may take its time over each event.
        QList<SseEvent> ready = std::exchange(events, {});
        for (SseEvent& event : ready)
            co_yield event;
        if (ended)
            co_return;
    }
}

} // namespace Tarnwick::Assistant::Providers::SseReader
