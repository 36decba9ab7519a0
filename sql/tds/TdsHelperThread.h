#pragma once

#include "sql/tds/TdsByteSource.h"

#include <chrono>
#include <functional>

namespace Tarnwick::Sql::Tds {

// Some calls of the login cannot be given a deadline or a stop token: a host-name lookup,
// and every GSSAPI call, which may wait for a KDC that never answers. Such a call runs on
// a helper thread while the caller waits within its limits; when they end first the
// caller throws TransportInterrupted and the helper is left to finish on its own.
//
// The work must therefore own everything it touches (capture shared pointers and copies,
// never references into the caller): once the caller has gone, the work's captures are
// all that is alive, and they are released on the helper thread when the work returns.
// A failure thrown by the work is thrown again to a caller that still waits.
void RunWithinLimits(std::function<void()> work, const IoLimits& limits);

// Waits until no helper runs any more, for at most timeout; true when none does. For a
// clean end of the process (a helper inside a library while the process tears that library
// down would touch freed memory) and for tests.
bool WaitForHelpers(std::chrono::milliseconds timeout);

} // namespace Tarnwick::Sql::Tds
