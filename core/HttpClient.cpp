#include "core/HttpClient.h"

#include "core/Async.h"
#include "core/Diagnostics/DiagnosticHttp.h"
#include "core/Http/ReplyWatch.h"
#include "core/HttpRequestException.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QPromise>
#include <QSslConfiguration>
#include <QThread>
#include <qcoro/qcorofuture.h>

namespace Tarnwick::Core {

using Diagnostics::DiagnosticHttp;
using namespace Tarnwick::Core::Http;

std::optional<QByteArray> HttpResponse::Header(const QByteArray& name) const
{
    for (const auto& [key, value] : Headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

struct HttpClient::Running {
    QPromise<Detail::Outcome<HttpResponse>> promise;
};

HttpClient::HttpClient()
    : HttpClient(QList<QSslCertificate>())
{
}

HttpClient::HttpClient(QList<QSslCertificate> extraAuthorities, std::chrono::milliseconds timeout)
    : extraAuthorities_(std::move(extraAuthorities))
    , timeout_(timeout)
    , thread_(new QThread)
{
    thread_->setObjectName(QStringLiteral("HttpClient"));
    manager_ = new QNetworkAccessManager;
    manager_->moveToThread(thread_);
    thread_->start();
}

HttpClient::~HttpClient()
{
    Stop();
}

void HttpClient::Stop()
{
    if (!thread_)
        return;
    QNetworkAccessManager* manager = manager_;
    QMetaObject::invokeMethod(manager, [manager] { delete manager; }, Qt::BlockingQueuedConnection);
    manager_ = nullptr;
    thread_->quit();
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
}

HttpClient& HttpClient::Shared()
{
    static HttpClient* const client = [] {
        auto* made = new HttpClient();
        // The thread must end before the application object does; the client itself
        // stays (never deleted), stopped.
        qAddPostRoutine([] { Shared().Stop(); });
        return made;
    }();
    return *client;
}

namespace {

QCoro::Task<HttpResponse> Exchange(QNetworkAccessManager& manager, HttpRequest request, QList<QSslCertificate> extraAuthorities,
    std::chrono::milliseconds timeout, CancellationToken token)
{
    QElapsedTimer clock;
    clock.start();
    QNetworkRequest sent(request.Url);
    sent.setAttribute(QNetworkRequest::CustomVerbAttribute, request.Method);
    for (const auto& [name, value] : request.Headers)
        sent.setRawHeader(name, value);
    if (!extraAuthorities.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(extraAuthorities);
        sent.setSslConfiguration(tls);
    }

    Diagnostics::HttpReply reply = co_await DiagnosticHttp::SendAsync(manager, sent, request.Body, token, timeout);

    // The body, within what is left of the time and the size limit.
    auto tooLarge = std::make_shared<bool>(false);
    auto body = std::make_shared<QByteArray>();
    QNetworkReply* raw = reply.get();
    auto readSome = [raw, body, tooLarge] {
        if (*tooLarge)
            return;
        body->append(raw->readAll());
        if (body->size() > HttpClient::MaxBodyBytes) {
            *tooLarge = true;
            raw->abort();
        }
    };
    if (const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader); length.isValid())
        body->reserve(qsizetype(std::min<qint64>(length.toLongLong(), HttpClient::MaxBodyBytes)));
    QObject::connect(raw, &QNetworkReply::readyRead, raw, readSome);
    const auto left = std::max(std::chrono::milliseconds(1),
        timeout - std::chrono::milliseconds(clock.elapsed()));
    const WaitOutcome outcome = co_await WaitForReply(raw, WaitUntil::Finished, left, token);
    if (outcome == WaitOutcome::Canceled)
        throw OperationCanceled();
    readSome();
    const QByteArray method = request.Method;
    const QString where = DiagnosticHttp::Where(request.Url);
    if (*tooLarge)
        throw HttpRequestException(QStringLiteral("The answer to ") + QString::fromLatin1(method) + QLatin1Char(' ') + where
            + QStringLiteral(" was larger than 16 MB."), false);
    if (outcome == WaitOutcome::TimedOut)
        throw HttpRequestException(QStringLiteral("The answer to ") + QString::fromLatin1(method) + QLatin1Char(' ') + where
            + QStringLiteral(" did not come in whole within ") + QString::number(timeout.count() / 1000)
            + QStringLiteral(" seconds."), true);
    const auto error = raw->error();
    // An HTTP error status also sets an error; only a broken transfer counts here.
    if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        throw HttpRequestException(QStringLiteral("The answer to ") + QString::fromLatin1(method) + QLatin1Char(' ') + where
            + QStringLiteral(" broke off before it was whole."), false);

    HttpResponse response;
    response.Status = StatusOf(*raw).value_or(0);
    response.Reason = raw->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    response.Headers = raw->rawHeaderPairs();
    response.Body = std::move(*body);
    co_return response;
}

} // namespace

std::shared_ptr<HttpClient::Running> HttpClient::Start(HttpRequest request, CancellationToken token)
{
    if (!manager_)
        throw InvalidOperationException(QStringLiteral("The HTTP client has been stopped."));
    auto running = std::make_shared<Running>();
    running->promise.start();
    QMetaObject::invokeMethod(manager_, [this, running, request = std::move(request), token]() mutable {
        [](QNetworkAccessManager& manager, HttpRequest request, QList<QSslCertificate> authorities,
            std::chrono::milliseconds timeout, CancellationToken token, std::shared_ptr<Running> running) -> QCoro::Task<> {
            Detail::Outcome<HttpResponse> outcome;
            try {
                outcome.value = co_await Exchange(manager, std::move(request), std::move(authorities), timeout, token);
            } catch (...) {
                outcome.failure = std::current_exception();
            }
            running->promise.addResult(std::move(outcome));
            running->promise.finish();
        }(*manager_, std::move(request), extraAuthorities_, timeout_, token, running);
    }, Qt::QueuedConnection);
    return running;
}

namespace {
HttpResponse Unpack(Detail::Outcome<HttpResponse> outcome)
{
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    return std::move(*outcome.value);
}
} // namespace

QCoro::Task<HttpResponse> HttpClient::SendAsync(HttpRequest request, CancellationToken token)
{
    ThrowIfCancellationRequested(token);
    auto running = Start(std::move(request), token);
    QFuture<Detail::Outcome<HttpResponse>> future = running->promise.future();
    co_return Unpack(co_await qCoro(future).waitForFinished());
}

HttpResponse HttpClient::Send(HttpRequest request, CancellationToken token)
{
    if (QThread::currentThread() == thread_)
        throw InvalidOperationException(QStringLiteral("HttpClient::Send would wait for its own thread."));
    ThrowIfCancellationRequested(token);
    auto running = Start(std::move(request), token);
    QFuture<Detail::Outcome<HttpResponse>> future = running->promise.future();
    future.waitForFinished();
    return Unpack(future.takeResult());
}

} // namespace Tarnwick::Core
