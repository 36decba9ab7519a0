#include "assistant/providers/SseReader.h"

#include "assistant/providers/ProviderJson.h"
#include "assistant/providers/SseParser.h"

namespace Tarnwick::Assistant::Providers::SseReader {

QCoro::AsyncGenerator<SseBatch> ReadAsync(HttpReply reply, QString provider, Core::CancellationToken token)
{
    SseParser parser;
    char buffer[16 * 1024];
    // The whole answer has a time limit of its own: every wait is bounded, and a stream
    // that never pauses is bounded by this.
    const QDeadlineTimer whole(ProviderHttp::CurrentTransport().AnswerTimeout);
    for (;;) {
        const ProviderHttp::BodyWait outcome = co_await ProviderHttp::WaitForBodyAsync(reply.get(), token, whole);
        ProviderHttp::ThrowIfFailed(*reply, outcome, token);
        const bool ended = outcome == ProviderHttp::BodyWait::Finished;
        SseBatch batch;
        std::optional<SseParser::TooLarge::Part> tooLarge;
        try {
            while (reply->bytesAvailable() > 0) {
                const qint64 read = reply->read(buffer, sizeof buffer);
                if (read <= 0)
                    break;
                parser.Push(QByteArrayView(buffer, read), batch.Events);
            }
            if (ended)
                parser.Finish(batch.Events);
        } catch (const SseParser::TooLarge& failure) {
            tooLarge = failure.What;
        }
        if (tooLarge) {
            // Nothing more of it is wanted.
            reply.reset();
            ProviderJson::Unreadable(provider, *tooLarge == SseParser::TooLarge::Part::Line
                                                   ? QStringLiteral("a line of its answer is longer than 16 MB.")
                                                   : QStringLiteral("an event of its answer is larger than 16 MB."));
        }
        batch.Last = ended;
        if (!batch.Events.isEmpty())
            co_yield batch;
        if (ended)
            co_return;
    }
}

} // namespace Tarnwick::Assistant::Providers::SseReader
