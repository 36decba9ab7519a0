#include "core/Diagnostics/DiagnosticHttp.h"

#include "core/Diagnostics/DiagnosticLog.h"
#include "core/Http/ReplyWatch.h"
#include "core/HttpRequestException.h"

#include <QElapsedTimer>
#include <QMetaEnum>
#include <QSslError>
#include <QThread>

namespace Tarnwick::Core::Diagnostics {

using namespace Tarnwick::Core::Http;

namespace {

const QString Area = QStringLiteral("Azure");

qint64 WholeMilliseconds(const QElapsedTimer& clock)
{
    return (clock.nsecsElapsed() + 500'000) / 1'000'000;
}

QString Seconds(std::chrono::milliseconds span)
{
    if (span.count() % 1000 == 0)
        return QString::number(span.count() / 1000) + QStringLiteral(" seconds");
    return QString::number(span.count()) + QStringLiteral(" ms");
}

} // namespace

void ReplyDeleter::operator()(QNetworkReply* reply) const
{
    if (!reply)
        return;
    auto finish = [reply] {
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    };
    if (QThread::currentThread() == reply->thread())
        finish();
    else
        QMetaObject::invokeMethod(reply, finish, Qt::QueuedConnection);
}

QString DiagnosticHttp::Where(const QUrl& address)
{
    if (address.isRelative()) {
        const QString text = address.toString(QUrl::FullyEncoded);
        const qsizetype query = text.indexOf(QLatin1Char('?'));
        return query < 0 ? text : text.left(query);
    }
    return address.host(QUrl::FullyEncoded) + address.path(QUrl::FullyEncoded);
}

void DiagnosticHttp::Write(const QByteArray& method, const QString& where, int status, qint64 elapsedMs)
{
    DiagnosticLog::Write(Area, QString::fromLatin1(method) + QLatin1Char(' ') + where + QLatin1Char(' ')
        + QString::number(status) + QStringLiteral(" in ") + QString::number(elapsedMs) + QStringLiteral(" ms"));
}

void DiagnosticHttp::Failed(const QByteArray& method, const QString& where, qint64 elapsedMs, const std::exception_ptr& failure)
{
    DiagnosticLog::Error(Area, QString::fromLatin1(method) + QLatin1Char(' ') + where + QStringLiteral(" after ")
        + QString::number(elapsedMs) + QStringLiteral(" ms"), failure);
}

QString DiagnosticHttp::TransportFailure(const QByteArray& method, const QString& where, QNetworkReply::NetworkError error,
    const QStringList& certificateProblems)
{
    // Qt's own errorString() names the whole address, query included, so it is never
    // passed on.
    QString what;
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        what = QStringLiteral("the server refused the connection.");
        break;
    case QNetworkReply::HostNotFoundError:
        what = QStringLiteral("the server's name could not be found.");
        break;
    case QNetworkReply::RemoteHostClosedError:
        what = QStringLiteral("the server closed the connection before it answered.");
        break;
    case QNetworkReply::TimeoutError:
        what = QStringLiteral("the connection timed out.");
        break;
    case QNetworkReply::SslHandshakeFailedError:
        what = certificateProblems.isEmpty()
            ? QStringLiteral("the secure connection could not be set up.")
            : QStringLiteral("the server's certificate was not accepted: ") + certificateProblems.join(QStringLiteral("; "))
                + QLatin1Char('.');
        break;
    default:
        what = QStringLiteral("the connection failed (")
            + QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error))
            + QStringLiteral(").");
        break;
    }
    return QStringLiteral("The request ") + QString::fromLatin1(method) + QLatin1Char(' ') + where
        + QStringLiteral(" got no answer: ") + what;
}

QCoro::Task<HttpReply> DiagnosticHttp::SendAsync(QNetworkAccessManager& manager, QNetworkRequest request, QByteArray body,
    CancellationToken token, std::chrono::milliseconds headerTimeout)
{
    ThrowIfCancellationRequested(token);
    const QVariant verb = request.attribute(QNetworkRequest::CustomVerbAttribute);
    const QByteArray method = verb.isValid() ? verb.toByteArray() : QByteArrayLiteral("GET");
    const QString where = Where(request.url());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    QElapsedTimer clock;
    clock.start();
    HttpReply reply(manager.sendCustomRequest(request, method, body));
    auto certificateProblems = std::make_shared<QStringList>();
    QObject::connect(reply.get(), &QNetworkReply::sslErrors, reply.get(), [certificateProblems](const QList<QSslError>& errors) {
        for (const QSslError& error : errors)
            certificateProblems->append(error.errorString());
    });

    const WaitOutcome outcome = co_await WaitForReply(reply.get(), WaitUntil::Headers, headerTimeout, token);
    const qint64 elapsed = WholeMilliseconds(clock);
    if (outcome == WaitOutcome::Canceled)
        throw OperationCanceled();
    if (const auto status = StatusOf(*reply); status && outcome != WaitOutcome::TimedOut) {
        Write(method, where, *status, elapsed);
        co_return std::move(reply);
    }
    if (outcome == WaitOutcome::Finished && reply->error() == QNetworkReply::OperationCanceledError && token.stop_requested())
        throw OperationCanceled();

    const bool timedOut = outcome == WaitOutcome::TimedOut;
    const QString message = timedOut
        ? QStringLiteral("The request ") + QString::fromLatin1(method) + QLatin1Char(' ') + where
            + QStringLiteral(" got no answer: nothing came within ") + Seconds(headerTimeout) + QLatin1Char('.')
        : TransportFailure(method, where, reply->error(), *certificateProblems);
    const auto failure = std::make_exception_ptr(HttpRequestException(message, timedOut));
    if (!token.stop_requested())
        Failed(method, where, elapsed, failure);
    std::rethrow_exception(failure);
}

} // namespace Tarnwick::Core::Diagnostics
