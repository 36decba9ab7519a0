#pragma once

#include "assistant/providers/ProviderHttp.h"
#include "assistant/providers/SseEvent.h"

#include <qcoro/qcoroasyncgenerator.h>

namespace Tarnwick::Assistant::Providers {

// The events that one read of the body completed.
struct SseBatch {
    QList<SseEvent> Events;
    // The stream ended with this read: no event follows these.
    bool Last = false;
};

// Reads a response body as server-sent events while it arrives, never holding the whole
// body. The sequence owns the reply: ending or leaving it early aborts and frees it.
namespace SseReader {

// One batch for each read that completed at least one event. Handing over a read's
// events together keeps the consumer's stack flat: a hundred thousand events that
// arrive at once cost one hand-over, not a hundred thousand nested ones. A line or an
// event larger than 16 MB aborts the reply and fails with the provider's "sent a reply
// that cannot be read" sentence.
QCoro::AsyncGenerator<SseBatch> ReadAsync(HttpReply reply, QString provider, Core::CancellationToken token);

} // namespace SseReader

} // namespace Tarnwick::Assistant::Providers
