#pragma once

#include "core/Cancellation.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

namespace Tarnwick::Core::Diagnostics {

// Aborts a reply that is still running and deletes it on its own thread.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const;
};
using HttpReply = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Every HTTP request of the application goes through here and leaves one entry in
// area "Azure" of the diagnostic log: method, host and path (never the query, a header
// or a body), the status and the time it took.
class DiagnosticHttp {
public:
    // Sends the request through the manager and returns as soon as the status line and
    // headers are in; the body is the caller's to read as it arrives. Awaited on the
    // manager's thread. The method is the request's CustomVerbAttribute ("GET" when
    // unset). Redirects are never followed: a 3xx is returned like any other status,
    // so no header (Authorization above all) travels to another host.
    // No headers within headerTimeout, or a connection, name lookup or TLS failure:
    // an error entry, then HttpRequestException in our words. A cancel through the
    // token: OperationCanceled, no entry.
    static QCoro::Task<HttpReply> SendAsync(QNetworkAccessManager& manager, QNetworkRequest request, QByteArray body,
        CancellationToken token, std::chrono::milliseconds headerTimeout);

    // The loggable form of an address: host and encoded path of an absolute one, the
    // text before "?" of a relative one.
    static QString Where(const QUrl& address);
    // The success entry: method, " ", where, " ", status, " in ", ms, " ms".
    static void Write(const QByteArray& method, const QString& where, int status, qint64 elapsedMs);
    // The failure entry: method, " ", where, " after ", ms, " ms failed: " and the failure.
    static void Failed(const QByteArray& method, const QString& where, qint64 elapsedMs, const std::exception_ptr& failure);
    // Our words for a reply that ended without an answer.
    static QString TransportFailure(const QByteArray& method, const QString& where, QNetworkReply::NetworkError error,
        const QStringList& certificateProblems);
};

} // namespace Tarnwick::Core::Diagnostics
