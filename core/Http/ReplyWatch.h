#pragma once

#include "core/Cancellation.h"

#include <QNetworkReply>
#include <QPromise>
#include <chrono>
#include <qcoro/qcorotask.h>

namespace Tarnwick::Core::Http {

// Waits, on the reply's own thread, for the first of: the status line and headers (or
// the end, for Until::Finished only the end), the deadline, a cancel through the token.
// The reply is left as it is; the caller aborts it.
enum class WaitUntil { Headers, Finished };
enum class WaitOutcome { Headers, Finished, TimedOut, Canceled };

QCoro::Task<WaitOutcome> WaitForReply(QNetworkReply* reply, WaitUntil until, std::chrono::milliseconds timeout,
    CancellationToken token);

// A wait that the first of several signals ends: the outcome is the first one's, and the
// promise finishes once. Only ever touched on the reply's thread, so it needs no lock.
template <class Outcome>
struct SettleOnce {
    explicit SettleOnce(Outcome initial) : outcome(initial) {}
    QPromise<void> promise;
    bool settled = false;
    Outcome outcome;

    void Settle(Outcome how)
    {
        if (settled)
            return;
        settled = true;
        outcome = how;
        promise.finish();
    }
};

// The HTTP status of a reply whose headers arrived; none before that.
std::optional<int> StatusOf(const QNetworkReply& reply);

} // namespace Tarnwick::Core::Http
