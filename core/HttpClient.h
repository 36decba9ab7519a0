#pragma once

#include "core/Cancellation.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QUrl>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;
class QThread;

namespace Tarnwick::Core {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray Method = QByteArrayLiteral("GET");
    QUrl Url;
    HttpHeaders Headers;
    QByteArray Body;
};

// A whole answer. Deliberately without a text form: a body may hold a token.
struct HttpResponse {
    int Status = 0;
    // The server's reason phrase; empty when it sent none (HTTP/2 never does).
    QByteArray Reason;
    HttpHeaders Headers;
    QByteArray Body;

    // The first header of that name, compared ignoring case.
    std::optional<QByteArray> Header(const QByteArray& name) const;
};

// One QNetworkAccessManager on a thread of its own, made on first use. Each request
// goes through DiagnosticHttp (logged, redirects never followed), has 100 seconds in
// all and a body of at most 16 MB. Certificates are checked against the system's
// authorities, chain and host name alike.
class HttpClient {
public:
    HttpClient();
    // For tests: also trusts these authorities, besides the system's.
    explicit HttpClient(QList<QSslCertificate> extraAuthorities, std::chrono::milliseconds timeout = DefaultTimeout);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The process's client; stopped when the application object goes.
    static HttpClient& Shared();

    // From any thread that runs an event loop.
    QCoro::Task<HttpResponse> SendAsync(HttpRequest request, CancellationToken token = {});
    // Blocking, for pool threads (never the client's own). A stop through the token
    // gives OperationCanceled.
    HttpResponse Send(HttpRequest request, CancellationToken token = {});

    static constexpr std::chrono::milliseconds DefaultTimeout{100'000};
    static constexpr qsizetype MaxBodyBytes = 16 * 1024 * 1024;

private:
    struct Running;
    std::shared_ptr<Running> Start(HttpRequest request, CancellationToken token);
    void Stop();

    QList<QSslCertificate> extraAuthorities_;
    std::chrono::milliseconds timeout_;
    QThread* thread_ = nullptr;
    QNetworkAccessManager* manager_ = nullptr;
};

} // namespace Tarnwick::Core
