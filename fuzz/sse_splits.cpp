// Arbitrary bytes as an answer stream, read whole, then in two reads cut at every byte
// (about 64 places for a long stream), then one byte a read: each must give the events
// of the one read, and a line or event too large must fail alike. The first byte
// chooses the limit, most often small enough to be reached.
#include "assistant/providers/ProviderHttp.h"
#include "assistant/providers/SseParser.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace Tarnwick::Assistant::Providers;

namespace {

// The events, and the part that was too large if any, of the bytes read in pieces that
// end at the cuts.
struct Outcome {
    QList<SseEvent> Events;
    std::optional<SseParser::TooLarge::Part> TooLarge;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome Read(QByteArrayView bytes, const QList<qsizetype>& cuts, qsizetype limit)
{
    SseParser parser(limit);
    Outcome outcome;
    try {
        qsizetype from = 0;
        for (qsizetype cut : cuts) {
            parser.Push(bytes.sliced(from, cut - from), outcome.Events);
            from = cut;
        }
        parser.Push(bytes.sliced(from), outcome.Events);
        parser.Finish(outcome.Events);
    } catch (const SseParser::TooLarge& tooLarge) {
        outcome.TooLarge = tooLarge.What;
    }
    return outcome;
}

[[noreturn]] void Differs(const QByteArray& how)
{
    std::fprintf(stderr, "the events depend on the read boundaries: %s\n", how.constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // 8 to 71 bytes, or the real limit.
    const qsizetype limit = data[0] >= 192 ? ProviderHttp::MaxBodyBytes : 8 + data[0] % 64;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1);
    const Outcome whole = Read(bytes, {}, limit);
    // Every cut of a short stream; a long one at about 64 places, to stay fast, which
    // move with its length so that every place is tried over the run.
    const qsizetype stride = 1 + bytes.size() / 64;
    for (qsizetype cut = bytes.size() % stride; cut <= bytes.size(); cut += stride)
        if (!(Read(bytes, {cut}, limit) == whole))
            Differs("one cut at " + QByteArray::number(cut));
    QList<qsizetype> everyByte;
    for (qsizetype cut = 1; cut < bytes.size(); ++cut)
        everyByte.append(cut);
    if (!(Read(bytes, everyByte, limit) == whole))
        Differs("byte by byte");
    return 0;
}
