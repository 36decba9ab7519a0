#pragma once

#include "core/Cancellation.h"

#include <QtGlobal>
#include <functional>

namespace Tarnwick::Core {

// Runs work(begin, end) over the slices [0, grain), [grain, 2 * grain), ... of
// [0, count) on the calling thread and on up to threads - 1 helpers from the global
// thread pool (threads <= 0: as many as the pool has threads). Slices are handed out
// in order from one counter, so which thread runs which slice is not fixed: work must
// write only to what its own slice owns.
//
// The calling thread takes slices too, so the work finishes even when every pool
// thread is busy (the caller may itself be running on the pool). A helper that the
// pool starts after the work is done does nothing. No slice is handed out once the
// token asks for a stop or a slice has failed; when the call returns no thread runs
// work any more. Then the first failure is raised again, or OperationCanceled when the
// token stopped the work.
void ParallelFor(qsizetype count, qsizetype grain, int threads, const CancellationToken& token,
                 const std::function<void(qsizetype begin, qsizetype end)>& work);

} // namespace Tarnwick::Core
