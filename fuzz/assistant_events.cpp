// Arbitrary bytes as an answer stream: read in pieces whose sizes the first bytes choose,
// the events must be those of one read; then every event goes through both providers'
// decoders, which may refuse it only with one of our own failures.
#include "assistant/providers/AnthropicStream.h"
#include "assistant/providers/OpenAIStream.h"
#include "assistant/providers/SseParser.h"
#include "core/Exception.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Tarnwick::Assistant::Providers;

namespace {

QList<SseEvent> Parse(QByteArrayView bytes, QByteArrayView sizes)
{
    SseParser parser;
    QList<SseEvent> events;
    qsizetype at = 0;
    for (qsizetype i = 0; at < bytes.size(); ++i) {
        const qsizetype size = sizes.isEmpty() ? bytes.size() : 1 + std::uint8_t(sizes[i % sizes.size()]) % 64;
        const qsizetype take = std::min(size, bytes.size() - at);
        parser.Push(bytes.sliced(at, take), events);
        at += take;
    }
    parser.Finish(events);
    return events;
}

template <typename Stream>
void Decode(const QList<SseEvent>& events)
{
    Stream stream(QStringLiteral("model"), QStringLiteral("key"));
    try {
        for (const SseEvent& event : events) {
            if (stream.Done())
                break;
            stream.Take(event);
        }
        stream.Finish();
    } catch (const Tarnwick::Core::Exception&) {
        // Refused in our words: the one allowed failure.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype sizeBytes = std::min<qsizetype>(data[0] % 8, qsizetype(size) - 1);
    const QByteArrayView sizes(reinterpret_cast<const char*>(data) + 1, sizeBytes);
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1 + sizeBytes, qsizetype(size) - 1 - sizeBytes);

    const QList<SseEvent> whole = Parse(bytes, {});
    const QList<SseEvent> pieces = Parse(bytes, sizes.isEmpty() ? QByteArrayView("\x01", 1) : sizes);
    if (whole != pieces) {
        std::fprintf(stderr, "the events depend on the read boundaries\n");
        std::abort();
    }
    Decode<AnthropicStream>(whole);
    Decode<OpenAIStream>(whole);
    return 0;
}
