#include "assistant/providers/ProviderHttp.h"

#include "assistant/AssistantException.h"
#include "assistant/providers/ProviderJson.h"
#include "core/Async.h"
#include "core/Http/ReplyWatch.h"
#include "core/HttpRequestException.h"

#include <QCoreApplication>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QPromise>
#include <QSslConfiguration>
#include <QTimer>
#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace Tarnwick::Assistant::Providers::ProviderHttp {

namespace {

Transport& TransportSetting()
{
    static Transport transport;
    return transport;
}

// Made on first use on the UI thread and owned by the application object.
QNetworkAccessManager& Manager()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return *manager;
}

QByteArray MethodOf(const QNetworkReply& reply)
{
    switch (reply.operation()) {
    case QNetworkAccessManager::PostOperation:
        return QByteArrayLiteral("POST");
    case QNetworkAccessManager::CustomOperation:
        return reply.request().attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
    default:
        return QByteArrayLiteral("GET");
    }
}

} // namespace

const Transport& CurrentTransport()
{
    return TransportSetting();
}

void SetTransportForTests(Transport transport)
{
    TransportSetting() = std::move(transport);
}

QNetworkRequest Request(const QString& address)
{
    QNetworkRequest request{QUrl(address)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const Transport& transport = CurrentTransport();
    if (!transport.ExtraAuthorities.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(transport.ExtraAuthorities);
        request.setSslConfiguration(tls);
    }
    return request;
}

QCoro::Task<BodyWait> WaitForBodyAsync(QNetworkReply* reply, Core::CancellationToken token, QDeadlineTimer whole)
{
    // Checked first: a stream that always has more waiting must still end.
    if (whole.hasExpired())
        co_return BodyWait::TooLong;
    if (reply->bytesAvailable() > 0)
        co_return BodyWait::Data;
    if (reply->isFinished())
        co_return BodyWait::Finished;
    Core::ThrowIfCancellationRequested(token);

    auto state = std::make_shared<Core::Http::SettleOnce<BodyWait>>(BodyWait::Finished);
    state->promise.start();
    QFuture<void> settled = state->promise.future();
    QList<QMetaObject::Connection> connections;
    connections << QObject::connect(reply, &QNetworkReply::readyRead, reply, [state] { state->Settle(BodyWait::Data); });
    connections << QObject::connect(reply, &QNetworkReply::finished, reply, [state] { state->Settle(BodyWait::Finished); });
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply,
                     [state, whole] { state->Settle(whole.hasExpired() ? BodyWait::TooLong : BodyWait::TimedOut); });
    std::chrono::milliseconds wait = CurrentTransport().Timeout;
    if (!whole.isForever())
        wait = std::min(wait, std::max(std::chrono::milliseconds(0),
                                       std::chrono::duration_cast<std::chrono::milliseconds>(whole.remainingTimeAsDuration())));
    timer->start(wait);
    {
        std::stop_callback onStop(token, [state, reply] {
            QMetaObject::invokeMethod(reply, [state] { state->Settle(BodyWait::Canceled); }, Qt::QueuedConnection);
        });
        co_await settled;
    }
    for (const auto& connection : connections)
        QObject::disconnect(connection);
    delete timer;
    co_return state->outcome;
}

void ThrowIfFailed(QNetworkReply& reply, BodyWait outcome, const Core::CancellationToken& token)
{
    using Core::Diagnostics::DiagnosticHttp;
    const QByteArray method = MethodOf(reply);
    const QString where = DiagnosticHttp::Where(reply.url());
    switch (outcome) {
    case BodyWait::Data:
        return;
    case BodyWait::Canceled:
        throw Core::OperationCanceled();
    case BodyWait::TimedOut:
        throw Core::HttpRequestException(QStringLiteral("The request ") + QString::fromLatin1(method) + u' ' + where
                                             + QStringLiteral(" stopped sending: nothing came within ")
                                             + QString::number(CurrentTransport().Timeout.count()) + QStringLiteral(" ms."),
                                         true);
    case BodyWait::TooLong:
        throw Core::HttpRequestException(QStringLiteral("The request ") + QString::fromLatin1(method) + u' ' + where
                                             + QStringLiteral(" went on sending for longer than ")
                                             + QString::number(CurrentTransport().AnswerTimeout.count())
                                             + QStringLiteral(" ms, so it was stopped."),
                                         true);
    case BodyWait::Finished:
        if (reply.error() == QNetworkReply::NoError)
            return;
        // Qt reports a refusing status as an error of the reply; its body was still read
        // whole, and the status is the caller's to word.
        if (const std::optional<int> status = Core::Http::StatusOf(reply);
            status && (*status < 200 || *status > 299) && reply.error() >= QNetworkReply::ContentAccessDenied
            && reply.error() != QNetworkReply::ProtocolFailure)
            return;
        if (reply.error() == QNetworkReply::OperationCanceledError && token.stop_requested())
            throw Core::OperationCanceled();
        throw Core::HttpRequestException(DiagnosticHttp::TransportFailure(method, where, reply.error(), {}), false);
    }
}

QCoro::Task<QByteArray> ReadAllAsync(QNetworkReply* reply, QString provider, Core::CancellationToken token)
{
    QByteArray body;
    for (;;) {
        const BodyWait outcome = co_await WaitForBodyAsync(reply, token);
        ThrowIfFailed(*reply, outcome, token);
        // One byte past the limit is enough to know.
        body += reply->read(MaxBodyBytes + 1 - body.size());
        if (body.size() > MaxBodyBytes) {
            reply->abort();
            ProviderJson::Unreadable(provider, QStringLiteral("it is larger than 16 MB."));
        }
        if (outcome == BodyWait::Finished && reply->bytesAvailable() == 0)
            co_return body;
    }
}

QCoro::Task<HttpReply> SendAsync(QNetworkRequest request, QByteArray body, QString provider, QString key,
                                 Core::CancellationToken token)
{
    HttpReply reply = co_await Core::Diagnostics::DiagnosticHttp::SendAsync(Manager(), std::move(request), std::move(body),
                                                                             token, CurrentTransport().Timeout);
    const int status = Core::Http::StatusOf(*reply).value_or(0);
    if (status >= 200 && status <= 299)
        co_return std::move(reply);

    QByteArray text = co_await ReadAllAsync(reply.get(), provider, token);
    reply.reset();
    // A refusal may be megabytes from a hostile endpoint: it is read as JSON and scrubbed
    // on the pool, never in the window's event loop. Named before the await: GCC 12
    // destroys a temporary closure in a co_await twice.
    auto describe = [text = std::move(text), status, provider, key](Core::CancellationToken) {
        return Refusal(status, text, provider, key);
    };
    // Held in a variable before the throw: GCC 12 frees an exception thrown straight
    // from a co_await twice.
    AssistantException refusal = co_await Core::RunOnPoolAsync(std::move(describe), token);
    throw refusal;
}

AssistantException Refusal(int status, const QByteArray& body, const QString& provider, const QString& key)
{
    const QString detail = ProviderJson::ErrorMessage(QString::fromUtf8(body), key);
    switch (status) {
    case 401:
        return AssistantException(provider + QStringLiteral(" refused the key: ") + detail + QStringLiteral(" Check it, and save it again."));
    case 403:
        return AssistantException(provider + QStringLiteral(" would not allow this with the key: ") + detail
                                  + QStringLiteral(" Check the key's permissions, and save it again if you change them."));
    case 429:
        return AssistantException(provider + QStringLiteral(" is rate limiting this key. Wait a moment and ask again."));
    default:
        return AssistantException(provider + QStringLiteral(" said ") + QString::number(status) + QStringLiteral(": ") + detail);
    }
}

} // namespace Tarnwick::Assistant::Providers::ProviderHttp
