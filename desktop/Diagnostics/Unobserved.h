#pragma once

#include <qcoro/qcorotask.h>

namespace Tarnwick::Desktop::Diagnostics {

// Starts a task that nothing awaits (a click that opens a folder, a window shown and
// left to run). Its failure, other than a cancel, goes to the crash handler's
// unobserved-failure path, which logs it: never dropped without a trace.
void RunUnobserved(QCoro::Task<> task);

} // namespace Tarnwick::Desktop::Diagnostics
