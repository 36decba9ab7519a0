#pragma once

#include "assistant/providers/ProviderHttp.h"
#include "assistant/providers/SseEvent.h"

#include <qcoro/qcoroasyncgenerator.h>

namespace Tarnwick::Assistant::Providers {

// Reads a response body as server-sent events while it arrives, never holding the whole
// body. The sequence owns the reply: ending or leaving it early aborts and frees it.
namespace SseReader {

QCoro::AsyncGenerator<SseEvent> ReadAsync(HttpReply reply, Core::CancellationToken token);

} // namespace SseReader

} // namespace Tarnwick::Assistant::Providers
