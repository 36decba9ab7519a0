#include "core/Async.h"
#include "core/Diagnostics/DiagnosticHttp.h"
#include "core/HttpClient.h"
#include "core/HttpRequestException.h"

#include "support/certs/TestCertificates.h"
#include "support/core/LogCapture.h"
#include "support/core/LoopbackHttpsServer.h"
#include "support/core/TestHttpClient.h"

#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTimer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using Tarnwick::Core::HttpClient;
using Tarnwick::Core::HttpRequest;
using Tarnwick::Core::HttpRequestException;
using Tarnwick::Core::HttpResponse;
using Tarnwick::Core::OperationCanceled;
using Tarnwick::Core::WaitFor;
using Tarnwick::Core::Diagnostics::DiagnosticHttp;
using Tarnwick::Testing::LogCapture;
using Tarnwick::Testing::LoopbackCertificate;
using Tarnwick::Testing::LoopbackHttpsServer;
using Tarnwick::Testing::HttpScriptedResponse;
using Tarnwick::Testing::TestCertificates;
using Tarnwick::Testing::TestHttpClient;

namespace {

QList<QSslCertificate> TestAuthority()
{
    return {QSslCertificate(TestCertificates::Shared().Authority().CertificatePem)};
}

HttpRequest Post(const QUrl& url, QByteArray body = "{}")
{
    return {QByteArrayLiteral("POST"), url, {{"Authorization", "Bearer canary-token-7731"}}, std::move(body)};
}

// "POST 127.0.0.1/path 200 in 12 ms" with the milliseconds made "N", first lines only,
// one entry a line.
std::string Shapes(const QStringList& entries)
{
    static const QRegularExpression ms(QStringLiteral(" (in|after) \\d+ ms"));
    QStringList shapes;
    for (QString entry : entries)
        shapes.append(entry.replace(ms, QStringLiteral(" \\1 N ms")).section(QLatin1Char('\n'), 0, 0));
    return shapes.join(QLatin1Char('\n')).toStdString();
}

quint16 ClosedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

TEST(HttpClient, ReturnsEveryStatusAndLogsMethodHostPathStatusButNoQuery)
{
    LogCapture log;
    LoopbackHttpsServer server;
    server.On("POST", "/found", HttpScriptedResponse::Json(200, "OK", R"({"a":1})"));
    const HttpResponse found = TestHttpClient().Send(Post(server.Url(QStringLiteral("/found?api-version=1&sig=secret"))));
    const HttpResponse missing = TestHttpClient().Send(Post(server.Url(QStringLiteral("/gone?x=1"))));

    EXPECT_EQ(found.Status, 200);
    EXPECT_EQ(found.Reason, "OK");
    EXPECT_EQ(found.Body, R"({"a":1})");
    EXPECT_EQ(found.Header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(missing.Status, 404);
    EXPECT_EQ(missing.Body, "no handler");
    EXPECT_EQ(Shapes(log.Entries(QStringLiteral("Azure"))),
        "POST 127.0.0.1/found 200 in N ms\nPOST 127.0.0.1/gone 404 in N ms");
    ASSERT_EQ(server.Requests().size(), 2);
    EXPECT_EQ(server.Requests()[0].Target, "/found?api-version=1&sig=secret");
    EXPECT_EQ(server.Requests()[0].Header("Authorization"), "Bearer canary-token-7731");
    EXPECT_FALSE(log.Text().contains(QStringLiteral("secret")));
    EXPECT_FALSE(log.Text().contains(QStringLiteral("canary")));
}

TEST(HttpClient, ReadsBodiesHoweverTheyAreFramedAndCut)
{
    const QByteArray body = QByteArray("0123456789abcdef").repeated(500);
    struct Case {
        const char* what;
        HttpScriptedResponse::BodyFraming framing;
        QList<qsizetype> chunkSizes;
        QList<qsizetype> pieces;
    };
    const Case cases[] = {
        {"sized, in one piece", HttpScriptedResponse::BodyFraming::Sized, {}, {}},
        {"sized, split inside the status line and the body", HttpScriptedResponse::BodyFraming::Sized, {}, {5, 17, 60, 3000}},
        {"chunked, split inside a chunk size", HttpScriptedResponse::BodyFraming::Chunked, {1, 4000}, {40, 63, 64, 4100}},
        {"close-delimited", HttpScriptedResponse::BodyFraming::CloseDelimited, {}, {30, 2000}},
    };
    LoopbackHttpsServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpScriptedResponse response = HttpScriptedResponse::Json(200, "OK", body);
        response.Framing = c.framing;
        response.ChunkSizes = c.chunkSizes;
        response.Pieces = c.pieces;
        response.PieceDelay = 5ms;
        server.On("GET", "/body", response);
        const HttpResponse got = TestHttpClient().Send({"GET", server.Url(QStringLiteral("/body")), {}, {}});
        EXPECT_EQ(got.Status, 200);
        EXPECT_EQ(got.Body, body);
    }

    HttpScriptedResponse cut = HttpScriptedResponse::Json(200, "OK", body);
    cut.CutAfter = 200;
    server.On("GET", "/cut", cut);
    try {
        TestHttpClient().Send({"GET", server.Url(QStringLiteral("/cut?q=1")), {}, {}});
        ADD_FAILURE() << "a cut answer was taken as whole";
    } catch (const HttpRequestException& failure) {
        EXPECT_EQ(failure.Message(), QStringLiteral("The answer to GET 127.0.0.1/cut broke off before it was whole."));
    }
}

TEST(HttpClient, ReasonMayBeEmpty)
{
    LoopbackHttpsServer server;
    server.On("GET", "/", HttpScriptedResponse::Json(502, "", "<html>bad</html>"));
    const HttpResponse got = TestHttpClient().Send({"GET", server.Url(), {}, {}});
    EXPECT_EQ(got.Status, 502);
    EXPECT_EQ(got.Reason, "");
}

TEST(HttpClient, TransportFailuresAreOursAndLogged)
{
    LoopbackHttpsServer wrongName(LoopbackCertificate::WrongName);
    LoopbackHttpsServer selfSigned(LoopbackCertificate::SelfSigned);
    const QUrl refused(QStringLiteral("https://127.0.0.1:%1/rg?key=hidden").arg(ClosedPort()));
    struct Case {
        const char* what;
        QUrl url;
        QString message;
    };
    const Case cases[] = {
        {"refused", refused, QStringLiteral("The request POST 127.0.0.1/rg got no answer: the server refused the connection.")},
        {"wrong name", wrongName.Url(QStringLiteral("/rg?key=hidden")),
            QStringLiteral("The request POST 127.0.0.1/rg got no answer: the server's certificate was not accepted: "
                           "The host name did not match any of the valid hosts for this certificate.")},
        {"self-signed", selfSigned.Url(QStringLiteral("/rg?key=hidden")),
            QStringLiteral("The request POST 127.0.0.1/rg got no answer: the server's certificate was not accepted: "
                           "The certificate is self-signed, and untrusted.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        try {
            TestHttpClient().Send(Post(c.url));
            ADD_FAILURE() << "no failure";
        } catch (const HttpRequestException& failure) {
            EXPECT_EQ(failure.Message(), c.message);
            EXPECT_FALSE(failure.TimedOut());
        }
        const QStringList entries = log.Entries(QStringLiteral("Azure"));
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(Shapes(entries), ("POST 127.0.0.1/rg after N ms failed: Tarnwick.Core.HttpRequestException: " + c.message).toStdString());
        EXPECT_FALSE(log.Text().contains(QStringLiteral("hidden")));
    }
    EXPECT_EQ(wrongName.Requests().size(), 0);
    EXPECT_EQ(selfSigned.Requests().size(), 0);
}

TEST(DiagnosticHttp, HeaderTimeoutIsNeverACancelNorTheReverse)
{
    LoopbackHttpsServer server;
    HttpScriptedResponse silent;
    silent.HoldOpen = true;
    server.On("GET", "/slow", silent);
    QNetworkAccessManager manager;
    QNetworkRequest request(server.Url(QStringLiteral("/slow?q=1")));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(TestAuthority());
    request.setSslConfiguration(tls);

    {
        LogCapture log;
        try {
            WaitFor(DiagnosticHttp::SendAsync(manager, request, {}, {}, 300ms));
            ADD_FAILURE() << "no time-out";
        } catch (const HttpRequestException& failure) {
            EXPECT_TRUE(failure.TimedOut());
            EXPECT_EQ(failure.Message(), QStringLiteral("The request GET 127.0.0.1/slow got no answer: nothing came within 300 ms."));
        }
        EXPECT_EQ(Shapes(log.Entries(QStringLiteral("Azure"))),
            "GET 127.0.0.1/slow after N ms failed: Tarnwick.Core.HttpRequestException: "
            "The request GET 127.0.0.1/slow got no answer: nothing came within 300 ms.");
    }
    {
        LogCapture log;
        std::stop_source cancel;
        QTimer::singleShot(100ms, [&] { cancel.request_stop(); });
        EXPECT_THROW(WaitFor(DiagnosticHttp::SendAsync(manager, request, {}, cancel.get_token(), 60s)), OperationCanceled);
        EXPECT_EQ(Shapes(log.Entries(QStringLiteral("Azure"))), "");
    }
}

TEST(HttpClient, RedirectIsAnAnswerAndTheSecondServerGetsNothing)
{
    LogCapture log;
    LoopbackHttpsServer second;
    LoopbackHttpsServer first;
    first.On("POST", "/rg", HttpScriptedResponse::Redirect(307, second.Url(QStringLiteral("/rg"))));
    const HttpResponse got = TestHttpClient().Send(Post(first.Url(QStringLiteral("/rg"))));
    EXPECT_EQ(got.Status, 307);
    EXPECT_EQ(second.Connections(), 0);
    EXPECT_EQ(second.Requests().size(), 0);
    EXPECT_EQ(Shapes(log.Entries(QStringLiteral("Azure"))), "POST 127.0.0.1/rg 307 in N ms");
}

TEST(HttpClient, PoolThreadsSendWhileTheUiThreadAwaits)
{
    LoopbackHttpsServer server;
    server.On("POST", "/echo", [](const Tarnwick::Testing::RecordedHttpRequest& request) {
        HttpScriptedResponse response = HttpScriptedResponse::Json(200, "OK", request.Body);
        response.Delay = 20ms;
        return response;
    });
    QList<QFuture<QByteArray>> workers;
    for (int i = 0; i < 8; ++i)
        workers.append(QtConcurrent::run([&server, i] {
            return TestHttpClient().Send(Post(server.Url(QStringLiteral("/echo")), QByteArray::number(i))).Body;
        }));
    const HttpResponse mine = WaitFor(TestHttpClient().SendAsync(Post(server.Url(QStringLiteral("/echo")), "ui")));
    EXPECT_EQ(mine.Body, "ui");
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(workers[i].result(), QByteArray::number(i));
}

TEST(HttpClient, CancelThroughTheTokenEndsABlockingSend)
{
    LoopbackHttpsServer server;
    HttpScriptedResponse silent;
    silent.HoldOpen = true;
    server.On("GET", "/", silent);
    std::stop_source cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(100ms);
        cancel.request_stop();
    });
    EXPECT_THROW(TestHttpClient().Send({"GET", server.Url(), {}, {}}, cancel.get_token()), OperationCanceled);
    canceller.join();
}
