#include "core/Http/ReplyWatch.h"

#include <QFuture>
#include <QPromise>
#include <QTimer>
#include <qcoro/qcorofuture.h>
#include <stop_token>

namespace Tarnwick::Core::Http {

std::optional<int> StatusOf(const QNetworkReply& reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return std::nullopt;
    return status.toInt();
}

QCoro::Task<WaitOutcome> WaitForReply(QNetworkReply* reply, WaitUntil until, std::chrono::milliseconds timeout,
    CancellationToken token)
{
    auto state = std::make_shared<SettleOnce<WaitOutcome>>(WaitOutcome::Finished);
    state->promise.start();
    QFuture<void> settled = state->promise.future();

    QList<QMetaObject::Connection> connections;
    connections << QObject::connect(reply, &QNetworkReply::finished, reply, [state] { state->Settle(WaitOutcome::Finished); });
    if (until == WaitUntil::Headers) {
        connections << QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [state, reply] {
            if (StatusOf(*reply))
                state->Settle(WaitOutcome::Headers);
        });
    }
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [state] { state->Settle(WaitOutcome::TimedOut); });
    timer->start(timeout);

    if (reply->isFinished())
        state->Settle(WaitOutcome::Finished);
    else if (until == WaitUntil::Headers && StatusOf(*reply))
        state->Settle(WaitOutcome::Headers);

    {
        // The stop may come from any thread; the settling happens on the reply's.
        std::stop_callback onStop(token, [state, reply] {
            QMetaObject::invokeMethod(reply, [state] { state->Settle(WaitOutcome::Canceled); }, Qt::QueuedConnection);
        });
        co_await settled;
    }
    for (const auto& connection : connections)
        QObject::disconnect(connection);
    delete timer;
    co_return state->outcome;
}

} // namespace Tarnwick::Core::Http
