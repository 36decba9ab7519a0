#include "core/Async.h"
#include "core/Diagnostics/DiagnosticCredential.h"
#include "core/Diagnostics/DiagnosticLog.h"
#include "core/Identity/AuthenticationFailedException.h"
#include "core/Identity/AuthenticationRequiredException.h"
#include "core/Identity/AzureCliCredential.h"
#include "core/Identity/SecureStoreUnavailableException.h"
#include "core/Identity/SignInRequiredException.h"
#include "core/Identity/SignInService.h"
#include "core/Identity/SocketOwner.h"
#include "core/Json.h"

#include "support/core/FakeIdentityProvider.h"
#include "support/core/LogCapture.h"
#include "support/core/TestHttpClient.h"
#include "support/core/ThisTestAgain.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <thread>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Tarnwick::Core::ArgumentException;
using Tarnwick::Core::CancellationTokenSource;
using Tarnwick::Core::Exception;
using Tarnwick::Core::OperationCanceled;
using Tarnwick::Core::SharedList;
using Tarnwick::Core::WaitFor;
using Tarnwick::Core::Diagnostics::DiagnosticCredential;
using namespace Tarnwick::Core::Identity;
using Tarnwick::Testing::FakeIdentityProvider;
using Tarnwick::Testing::LogCapture;
using Tarnwick::Testing::LoopbackHttpsServer;
using Tarnwick::Testing::MemorySecretItem;
using Tarnwick::Testing::HttpScriptedResponse;
using Tarnwick::Testing::TestHttpClient;

namespace {

const QString SqlScope = QStringLiteral("https://database.windows.net/.default");

TokenRequestContext Request(std::optional<QString> tenant = std::nullopt)
{
    return {SharedList<QString>::Of({SqlScope}), tenant};
}

// One signed-out user, the fake provider and browser, an in-memory token-cache item and
// a data folder. Every test ends with the canary sweep: nothing the provider handed out
// (tokens, codes, id tokens) or received (verifiers) is in the log or in a file.
class SignIn : public ::testing::Test {
protected:
    void TearDown() override
    {
        QStringList texts = {log.Text()};
        QDirIterator files(folder.path(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            file.open(QIODevice::ReadOnly);
            texts.append(QString::fromUtf8(file.readAll()));
        }
        texts.append(messages);
        for (const QString& secret : idp.Secrets())
            for (const QString& text : texts)
                EXPECT_FALSE(text.contains(secret)) << "a secret reached a log, file or message";
    }

    std::unique_ptr<SignInService> Service(bool allowInteractive = false)
    {
        auto service = std::make_unique<SignInService>(idp.Options(), cache, &TestHttpClient());
        service->RecordPath = RecordPath();
        service->AllowInteractive = allowInteractive;
        return service;
    }
    QString RecordPath() const { return folder.filePath(QStringLiteral("data/account.json")); }
    std::optional<QByteArray> RecordBytes() const
    {
        QFile file(RecordPath());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }
    QByteArray ExpectedRecord() const
    {
        return R"({"username":"ada@contoso.example","authority":"127.0.0.1:)" + QByteArray::number(idp.Authority().port())
            + R"(","homeAccountId":")" + idp.HomeAccountId().toUtf8() + R"(","tenantId":")" + idp.HomeTenant.toUtf8()
            + R"(","clientId":"04b07795-8ddb-461a-bbee-02f9e1bf7b46","version":"1.0"})";
    }
    // The account as a finished sign-in leaves it, without the browser.
    SignInRecord Remember(const QString& refreshToken)
    {
        const SignInRecord record{idp.UserName, idp.Options().AuthorityName(), idp.HomeAccountId(), idp.HomeTenant, idp.ClientId};
        record.Save(RecordPath());
        cache->Save(record.HomeAccountId, {record.Authority, record.ClientId, refreshToken}, true);
        return record;
    }
    Tarnwick::Core::Json CacheContent() const
    {
        const auto content = item->Content();
        return content ? Tarnwick::Core::JsonText::Parse(*content) : Tarnwick::Core::Json::object();
    }
    // Runs call, keeping the failure's message for the sweep; the message or none.
    template <typename Call>
    std::optional<QString> Failure(Call call)
    {
        try {
            call();
            return std::nullopt;
        } catch (const Exception& failure) {
            messages.append(failure.Message() + Tarnwick::Core::Diagnostics::DiagnosticLog::Describe(std::current_exception()));
            return failure.Message();
        }
    }

    LogCapture log;
    FakeIdentityProvider idp;
    std::shared_ptr<MemorySecretItem> item = std::make_shared<MemorySecretItem>();
    std::shared_ptr<TokenCache> cache = std::make_shared<TokenCache>(item);
    QTemporaryDir folder;
    QStringList messages;
};

} // namespace

TEST_F(SignIn, BrowserSignInOutcomes)
{
    struct Case {
        const char* what;
        FakeIdentityProvider::AuthorizeAnswer answer = FakeIdentityProvider::AuthorizeAnswer::Code;
        bool wrongStateFirst = false;
        bool refuseVerifier = false;
        bool openerMissing = false;
        bool keyringUnreachable = false;
        bool recordPathBlocked = false;
        std::optional<QString> failure = std::nullopt;
        int redemptions = 1;
    };
    const Case cases[] = {
        {"success"},
        {"wrong state, then ours: one code redeemed", {}, true},
        {"access denied", FakeIdentityProvider::AuthorizeAnswer::Error, false, false, false, false, false,
            QStringLiteral("The browser sign-in did not complete: AADSTS65004: User declined to consent."), 0},
        {"verifier refused", {}, false, true, false, false, false,
            QStringLiteral("The sign-in service refused the token request: invalid_grant: AADSTS501481: The Code_Verifier does "
                           "not match the code_challenge."), 0},
        {"opener missing", {}, false, false, true, false, false,
            QStringLiteral("The system browser could not be opened: /nonexistent/browser did not start."), 0},
        {"keyring unreachable", {}, false, false, false, true, false, SecureStoreUnavailableException::Text()},
        {"record cannot be written", {}, false, false, false, false, true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeIdentityProvider provider;
        auto store = std::make_shared<MemorySecretItem>();
        QTemporaryDir data;
        LogCapture caseLog;
        provider.Authorize = c.answer;
        provider.WrongStateFirst = c.wrongStateFirst;
        provider.RefuseVerifier = c.refuseVerifier;
        store->Unreachable = c.keyringUnreachable;
        SignInOptions options = provider.Options();
        if (c.openerMissing)
            options.Opener = QStringLiteral("/nonexistent/browser");
        SignInService service(options, std::make_shared<TokenCache>(store), &TestHttpClient());
        service.RecordPath = data.filePath(QStringLiteral("account.json"));
        if (c.recordPathBlocked) // a folder where the file should be: the final move fails
            QDir().mkpath(service.RecordPath + QStringLiteral("/kept"));

        const std::optional<QString> failure = Failure([&] {
            const SignInAccount account = WaitFor(service.SignInAsync({}));
            EXPECT_EQ(account, (SignInAccount{provider.UserName, provider.HomeTenant}));
        });
        for (const QString& secret : provider.Secrets()) {
            EXPECT_FALSE(caseLog.Text().contains(secret));
            EXPECT_FALSE(failure.value_or(QString()).contains(secret));
        }
        EXPECT_EQ(provider.Redemptions(), c.redemptions);
        EXPECT_TRUE(QDir(data.path()).entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());
        if (!c.failure) {
            ASSERT_EQ(failure, std::nullopt);
            QFile record(service.RecordPath);
            ASSERT_TRUE(record.open(QIODevice::ReadOnly));
            const QByteArray expected = R"({"username":"ada@contoso.example","authority":"127.0.0.1:)"
                + QByteArray::number(provider.Authority().port()) + R"(","homeAccountId":")" + provider.HomeAccountId().toUtf8()
                + R"(","tenantId":")" + provider.HomeTenant.toUtf8()
                + R"(","clientId":"04b07795-8ddb-461a-bbee-02f9e1bf7b46","version":"1.0"})";
            EXPECT_EQ(record.readAll(), expected);
            EXPECT_EQ(QString::fromUtf8(*store->Content()),
                QStringLiteral(R"({"%1":{"authority":"127.0.0.1:%2","clientId":"%3","refreshToken":"%4"}})")
                    .arg(provider.HomeAccountId())
                    .arg(provider.Authority().port())
                    .arg(provider.ClientId, provider.NewestRefreshToken()));
            EXPECT_EQ(caseLog.Entries(QStringLiteral("SignIn")),
                QStringList({QStringLiteral("Opening the browser to sign in."),
                    QStringLiteral("Signed in, in tenant ") + provider.HomeTenant + QLatin1Char('.')}));
            const QString pages = provider.BrowserPages();
            EXPECT_TRUE(pages.contains(QStringLiteral("You are signed in to Tarnwick.")));
            EXPECT_EQ(pages.contains(QStringLiteral("400\n")), c.wrongStateFirst);
            continue;
        }
        ASSERT_TRUE(failure.has_value());
        if (!c.failure->isEmpty()) {
            EXPECT_EQ(*failure, *c.failure);
        }
        EXPECT_EQ(store->Content(), std::nullopt) << "a sign-in that failed kept a token";
        if (c.recordPathBlocked) {
            EXPECT_TRUE(QFileInfo(service.RecordPath + QStringLiteral("/kept")).isDir());
        } else {
            EXPECT_FALSE(QFile::exists(service.RecordPath));
        }
        EXPECT_EQ(caseLog.Entries(QStringLiteral("SignIn")), QStringList({QStringLiteral("Opening the browser to sign in.")}));
    }
}

namespace {

// What the loopback listener answers to raw bytes: its status line, or "" when it closed.
QByteArray ListenerAnswer(quint16 port, const QByteArray& request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return "no connection";
    socket.write(request);
    socket.waitForBytesWritten(5000);
    QByteArray answer;
    while (socket.waitForReadyRead(5000))
        answer += socket.readAll();
    return answer.left(answer.indexOf("\r\n"));
}

} // namespace

TEST_F(SignIn, ListenerServesOnlyOurRedirectAndCancelFreesThePort)
{
    idp.Authorize = FakeIdentityProvider::AuthorizeAnswer::Nothing;
    auto service = Service();
    CancellationTokenSource stop;
    quint16 port = 0;
    QList<QByteArray> answers;
    std::thread prober([&] {
        for (int i = 0; i < 500 && idp.AuthorizeRequests().isEmpty(); ++i)
            std::this_thread::sleep_for(20ms);
        if (!idp.AuthorizeRequests().isEmpty()) {
            const QUrlQuery query(QUrl(QString::fromLatin1(idp.AuthorizeRequests().at(0).Target)).query());
            port = quint16(QUrl(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded)).port());
            for (const QByteArray& request : {QByteArray("GET /sign-in HTTP/1.1\r\nHost: localhost\r\n\r\n"),
                     QByteArray("POST /?code=c&state=s HTTP/1.1\r\nHost: localhost\r\n\r\n"),
                     QByteArray("GET /other?code=c HTTP/1.1\r\nHost: localhost\r\n\r\n"),
                     QByteArray("GET /?code=c&state=guess HTTP/1.1\r\nHost: localhost\r\n\r\n"),
                     QByteArray("GET /?code=c HTTP/1.1\r\nX: " + QByteArray(9000, 'a') + "\r\n\r\n")})
                answers.append(ListenerAnswer(port, request));
        }
        stop.request_stop();
    });
    EXPECT_THROW(WaitFor(service->SignInAsync(stop.get_token())), OperationCanceled);
    prober.join();
    ASSERT_NE(port, 0);
    EXPECT_EQ(answers, (QList<QByteArray>{"HTTP/1.1 302 Found", "HTTP/1.1 404 Not Found", "HTTP/1.1 404 Not Found",
                           "HTTP/1.1 400 Bad Request", "HTTP/1.1 431 Request Header Fields Too Large"}));
    for (const QHostAddress& address : {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
        QTcpSocket probe;
        probe.connectToHost(address, port);
        EXPECT_FALSE(probe.waitForConnected(2000)) << "the listener still takes connections on " << address.toString().toStdString();
    }
    EXPECT_FALSE(RecordBytes().has_value());
    EXPECT_FALSE(item->Content().has_value());
    EXPECT_TRUE(idp.TokenRequests().isEmpty());
}

TEST_F(SignIn, TokensRefreshOnceThenComeFromMemoryAndRotate)
{
    Remember(idp.IssueRefreshToken());
    auto credential = WaitFor(Service()->GetCredentialAsync(SignInMode::Browser, {}));
    ASSERT_NE(dynamic_cast<DiagnosticCredential*>(credential.get()), nullptr);
    const AccessToken first = credential->GetToken(Request(), {});
    const AccessToken again = credential->GetToken(Request(QStringLiteral(" ")), {});
    EXPECT_EQ(first, again);
    EXPECT_TRUE(first.Token.startsWith(QStringLiteral("at-") + idp.HomeTenant));
    EXPECT_GT(first.ExpiresOn, QDateTime::currentDateTimeUtc().addSecs(3500));
    ASSERT_EQ(idp.TokenRequests().size(), 1);
    const auto sent = idp.TokenRequests().at(0);
    EXPECT_EQ(sent.Path, "/" + idp.HomeTenant.toUtf8() + "/oauth2/v2.0/token");
    EXPECT_TRUE(sent.Body.contains("grant_type=refresh_token"));
    EXPECT_TRUE(sent.Body.contains("scope=https%3A%2F%2Fdatabase.windows.net%2F.default%20offline_access"));
    // The rotated refresh token replaced the used one, which the provider no longer takes.
    EXPECT_EQ(Tarnwick::Core::JsonText::ToQString(CacheContent()[idp.HomeAccountId().toStdString()]["refreshToken"]), idp.NewestRefreshToken());
    EXPECT_EQ(log.Entries(QStringLiteral("Token")).size(), 2);
}

TEST_F(SignIn, ConcurrentRequestsShareOneRefreshPerTenant)
{
    Remember(idp.IssueRefreshToken());
    auto credential = WaitFor(Service()->GetCredentialAsync(SignInMode::Browser, {}));
    HttpScriptedResponse slow;
    std::vector<std::thread> threads;
    std::vector<AccessToken> got(8);
    std::atomic<int> failures = 0;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            try {
                got[i] = credential->GetToken(Request(i % 2 ? std::optional<QString>(QStringLiteral("fabrikam.example")) : std::nullopt), {});
            } catch (...) {
                ++failures;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    // Only the newest refresh token works at the provider, so a second success proves
    // the second refresh used the first one's rotated token.
    ASSERT_EQ(idp.TokenRequests().size(), 2);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(got[i], got[i % 2]);
    EXPECT_NE(got[0].Token, got[1].Token);
}

TEST_F(SignIn, TokenFailures)
{
    struct Case {
        const char* what;
        std::optional<HttpScriptedResponse> answer;
        std::optional<QString> tenant;
        bool staleRefreshToken = false;
        bool otherAuthority = false;
        QString message;
        int requests = 1;
    };
    LoopbackHttpsServer elsewhere;
    HttpScriptedResponse html;
    html.Status = 500;
    html.Reason = "Internal Server Error";
    html.Headers = {{"Content-Type", "text/html"}};
    html.Body = "<html>oops</html>";
    const QString required = AuthenticationRequiredException().Message();
    const Case cases[] = {
        {"rotated refresh token", std::nullopt, std::nullopt, true, false, required},
        {"interaction required",
            HttpScriptedResponse::Json(400, "Bad Request", R"({"error":"interaction_required","error_description":"AADSTS50076"})"),
            std::nullopt, false, false, required},
        {"other refusal, first line only",
            HttpScriptedResponse::Json(400, "Bad Request", R"({"error":"invalid_scope","error_description":"AADSTS70011: bad scope.\nTrace ID: 5"})"),
            std::nullopt, false, false,
            QStringLiteral("The sign-in service refused the token request: invalid_scope: AADSTS70011: bad scope.")},
        {"500 HTML", html, std::nullopt, false, false,
            QStringLiteral("The sign-in service refused the token request: HTTP 500: Internal Server Error")},
        {"a refusal of megabytes is cut to a few hundred characters",
            HttpScriptedResponse::Json(400, "Bad Request",
                "{\"error\":\"" + QByteArray(1000, 'e') + "\",\"error_description\":\"" + QByteArray(15 << 20, 'x') + "\"}"),
            std::nullopt, false, false,
            QStringLiteral("The sign-in service refused the token request: ") + QString(100, u'e') + QStringLiteral("...: ")
                + QString(300, u'x') + QStringLiteral("...")},
        {"a 307 is not followed", HttpScriptedResponse::Redirect(307, elsewhere.Url(QStringLiteral("/t/oauth2/v2.0/token"))),
            std::nullopt, false, false, QStringLiteral("The sign-in service refused the token request: HTTP 307: Temporary Redirect")},
        {"bad tenant sends nothing", std::nullopt, QStringLiteral("evil.example/../x"), false, false, QString(), 0},
        {"record of another authority", std::nullopt, std::nullopt, false, true, required, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeIdentityProvider provider;
        QTemporaryDir data;
        auto tokens = std::make_shared<TokenCache>(std::make_shared<MemorySecretItem>());
        const QString refresh = provider.IssueRefreshToken();
        if (c.staleRefreshToken)
            provider.IssueRefreshToken();
        SignInRecord record{provider.UserName, provider.Options().AuthorityName(), provider.HomeAccountId(), provider.HomeTenant,
            provider.ClientId};
        tokens->Save(record.HomeAccountId, {record.Authority, record.ClientId, refresh}, true);
        if (c.otherAuthority)
            record.Authority = QStringLiteral("login.microsoftonline.com");
        if (c.answer)
            provider.ScriptNextToken(*c.answer);
        BrowserCredential credential(record, provider.Options(), false, tokens, TestHttpClient());
        try {
            credential.GetToken(Request(c.tenant), {});
            ADD_FAILURE() << "a token came";
        } catch (const ArgumentException& failure) {
            EXPECT_TRUE(c.message.isEmpty());
            EXPECT_EQ(failure.ArgumentName(), QStringLiteral("TenantId"));
        } catch (const Exception& failure) {
            EXPECT_EQ(failure.Message(), c.message);
            for (const QString& secret : provider.Secrets())
                EXPECT_FALSE(failure.Message().contains(secret));
        }
        EXPECT_EQ(provider.TokenRequests().size(), c.requests);
        EXPECT_EQ(elsewhere.Connections(), 0);
    }
}

TEST_F(SignIn, SignOutRemovesRecordAndTokens)
{
    Remember(idp.IssueRefreshToken());
    auto service = Service();
    auto earlier = WaitFor(service->GetCredentialAsync(SignInMode::Browser, {}));
    earlier->GetToken(Request(), {});
    EXPECT_TRUE(service->SignOut());
    EXPECT_FALSE(RecordBytes().has_value());
    EXPECT_FALSE(item->Content().has_value());
    EXPECT_EQ(Failure([&] { earlier->GetToken(Request(), {}); }), AuthenticationRequiredException().Message());
    EXPECT_FALSE(service->SignOut());
    EXPECT_EQ(Failure([&] { WaitFor(service->GetCredentialAsync(SignInMode::Browser, {})); }), SignInRequiredException().Message());
    EXPECT_EQ(log.Entries(QStringLiteral("SignIn")), QStringList({QStringLiteral("No remembered browser sign-in, so sign in is needed.")}));
}

TEST_F(SignIn, SignOutWithTheKeyringUnreachableAndTheNextSignInKeepsOnlyTheNewAccount)
{
    Remember(idp.IssueRefreshToken());
    auto service = Service();
    auto earlier = WaitFor(service->GetCredentialAsync(SignInMode::Browser, {}));
    earlier->GetToken(Request(), {});
    item->Unreachable = true;
    EXPECT_TRUE(service->SignOut());
    EXPECT_FALSE(RecordBytes().has_value());
    EXPECT_EQ(log.Entries(QStringLiteral("SignIn")),
        QStringList({QStringLiteral("Signed out, but the saved tokens could not be removed from the system's secure store.")}));
    // Memory is clear at once, so the earlier credential has to reach the keyring.
    EXPECT_EQ(Failure([&] { earlier->GetToken(Request(), {}); }), SecureStoreUnavailableException::Text());
    item->Unreachable = false;
    cache->Save(QStringLiteral("someone.else"), {QStringLiteral("x"), idp.ClientId, QStringLiteral("old-token")}, false);
    EXPECT_EQ(CacheContent().size(), 2u);
    WaitFor(service->SignInAsync({}));
    EXPECT_EQ(CacheContent().size(), 1u);
    EXPECT_TRUE(CacheContent().contains(idp.HomeAccountId().toStdString()));
    EXPECT_EQ(RecordBytes(), ExpectedRecord());
}

TEST_F(SignIn, CredentialModesAndRecordFiles)
{
    auto service = Service();
    // az login reads no file, even a damaged one.
    QDir().mkpath(QFileInfo(RecordPath()).absolutePath());
    auto cli = WaitFor(service->GetCredentialAsync(SignInMode::AzureCli, {}));
    auto* logged = dynamic_cast<DiagnosticCredential*>(cli.get());
    ASSERT_NE(logged, nullptr);
    EXPECT_EQ(logged->How(), QStringLiteral("az login"));
    EXPECT_NE(dynamic_cast<AzureCliCredential*>(logged->Inner().get()), nullptr);

    Remember(idp.IssueRefreshToken());
    auto other = WaitFor(service->GetCredentialAsync(static_cast<SignInMode>(2), {}));
    EXPECT_EQ(dynamic_cast<DiagnosticCredential*>(other.get())->How(), QStringLiteral("the browser sign-in"));
    EXPECT_EQ(WaitFor(service->GetAccountAsync({})), (SignInAccount{idp.UserName, idp.HomeTenant}));

    struct Case {
        QByteArray content;
        bool fails;
    };
    const Case cases[] = {
        {"{", false},
        {R"({"username":"a","authority":"h","homeAccountId":"o.t","tenantId":"t","clientId":"c","version":"2.0"})", true},
        {R"({"username":"a","authority":"h","homeAccountId":"o.t","tenantId":7,"clientId":"c","version":"1.0"})", true},
        {R"({"username":"a","authority":"h","tenantId":"t","clientId":"c","version":"1.0"})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.constData());
        QFile file(RecordPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        const auto failure = Failure([&] { EXPECT_EQ(WaitFor(service->GetAccountAsync({})), std::nullopt); });
        EXPECT_EQ(failure, c.fails ? std::optional<QString>(QStringLiteral("account.json holds a sign-in that this version of Tarnwick cannot read."))
                                   : std::nullopt);
        EXPECT_TRUE(QFile::exists(RecordPath()));
    }
}

TEST_F(SignIn, InteractiveCredentialSignsInWhenNothingIsRemembered)
{
    auto service = Service(true);
    auto credential = WaitFor(service->GetCredentialAsync(SignInMode::Browser, {}));
    EXPECT_EQ(RecordBytes(), ExpectedRecord());
    EXPECT_EQ(idp.Redemptions(), 1);
    EXPECT_TRUE(credential->GetToken(Request(), {}).Token.startsWith(QStringLiteral("at-")));
    EXPECT_EQ(idp.TokenRequests().size(), 2);
}

TEST_F(SignIn, AStopEndsTheWaitForAnotherThreadsRefresh)
{
    Remember(idp.IssueRefreshToken());
    BrowserCredential credential(SignInRecord::Load(RecordPath()), idp.Options(), false, cache, TestHttpClient());
    std::atomic<bool> refreshing = false;
    std::atomic<bool> firstDone = false;
    HttpScriptedResponse slow = HttpScriptedResponse::Json(200, "OK",
        R"({"access_token":"at-slow-canary","expires_in":3599,"refresh_token":"rt-slow-canary"})");
    slow.Delay = 3000ms;
    idp.ScriptNextToken(slow);
    std::thread first([&] {
        refreshing = true;
        EXPECT_EQ(credential.GetToken(Request(), {}).Token, QStringLiteral("at-slow-canary"));
        firstDone = true;
    });
    while (!refreshing || idp.TokenRequests().isEmpty())
        std::this_thread::sleep_for(10ms);
    CancellationTokenSource stop;
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    EXPECT_THROW(credential.GetToken(Request(), stop.get_token()), OperationCanceled);
    EXPECT_FALSE(firstDone) << "the waiter stayed until the refresh ended";
    canceller.join();
    first.join();
    EXPECT_EQ(idp.TokenRequests().size(), 1);
}

TEST(SocketOwner, ReadsTheOwnerOfTheOtherEndFromTheKernelsTables)
{
    // As the kernel writes them on a little-endian machine: 127.0.0.1 is 0100007F, ::1 is
    // 00000000000000000000000001000000; the listener is at port 40001 (9C41).
    const QByteArray head = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    const QByteArray tcp = head
        + "   0: 0100007F:9C41 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1001 1 0 100 0 0 10 0\n"
          "   1: 0100007F:D431 0100007F:9C41 01 00000000:00000000 00:00000000 00000000  1000        0 1002 1 0 20 4 30 10 -1\n"
          "   2: 0100007F:9C41 0100007F:D431 01 00000000:00000000 00:00000000 00000000     0        0 1003 1 0 20 4 30 10 -1\n"
          "   3: 0100007F:D432 0100007F:9C41 06 00000000:00000000 03:00001770 00000000     0        0 0 3 0\n";
    const QByteArray tcp6 = head
        + "   0: 0000000000000000FFFF00000100007F:D433 0000000000000000FFFF00000100007F:9C41 01 00000000:00000000 00:00000000 00000000  1001        0 2001 1 0 20 4 30 10 -1\n"
          "   1: 00000000000000000000000001000000:D434 00000000000000000000000001000000:9C41 01 00000000:00000000 00:00000000 00000000 65534        0 2002 1 0 20 4 30 10 -1\n";
    const QHostAddress v4(QHostAddress::LocalHost);
    const QHostAddress v6(QHostAddress::LocalHostIPv6);
    const struct {
        const char* what;
        QHostAddress peer;
        quint16 peerPort;
        QHostAddress local;
        std::optional<uint> owner;
    } cases[] = {
        {"IPv4", v4, 0xD431, v4, 1000},
        {"IPv4 from a dual-stack socket", v4, 0xD433, v4, 1001},
        {"IPv6", v6, 0xD434, v6, 65534},
        {"closed, waiting out TIME_WAIT: nobody's", v4, 0xD432, v4, std::nullopt},
        {"no such connection", v4, 0xD435, v4, std::nullopt},
        {"the same port on the other address", v6, 0xD431, v6, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PeerSocketOwnerIn(tcp, tcp6, c.peer, c.peerPort, c.local, 40001), c.owner) << c.what;
}

TEST(SocketOwners, TheKernelNamesTheOwnerOfEachLiveConnectionAndNobodyElse)
{
    SocketOwners owners;
    EXPECT_TRUE(owners.AsksTheKernel()) << "the socket diagnostics query was refused here";
    const struct {
        const char* what;
        QHostAddress listen;
        QHostAddress connect;
    } cases[] = {
        {"IPv4", QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHost)},
        {"IPv6", QHostAddress(QHostAddress::LocalHostIPv6), QHostAddress(QHostAddress::LocalHostIPv6)},
        {"IPv4 from a dual-stack socket", QHostAddress(QHostAddress::Any), QHostAddress(QStringLiteral("::ffff:127.0.0.1"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTcpServer server;
        ASSERT_TRUE(server.listen(c.listen, 0));
        QTcpSocket client;
        client.connectToHost(c.connect, server.serverPort());
        ASSERT_TRUE(client.waitForConnected(5000));
        ASSERT_TRUE(server.waitForNewConnection(5000));
        std::unique_ptr<QTcpSocket> accepted(server.nextPendingConnection());
        ASSERT_NE(accepted, nullptr);
        const QHostAddress peer = accepted->peerAddress();
        const quint16 peerPort = accepted->peerPort();
        const QHostAddress local = accepted->localAddress();
        const quint16 localPort = accepted->localPort();
        EXPECT_EQ(owners.PeerOwner(peer, peerPort, local, localPort), uint(::geteuid()));
        // The same four ends from the tables, as where the query is refused.
        QFile tcp(QStringLiteral("/proc/net/tcp"));
        QFile tcp6(QStringLiteral("/proc/net/tcp6"));
        ASSERT_TRUE(tcp.open(QIODevice::ReadOnly) && tcp6.open(QIODevice::ReadOnly));
        EXPECT_EQ(PeerSocketOwnerIn(tcp.readAll(), tcp6.readAll(), peer, peerPort, local, localPort), uint(::geteuid()));
        // Ends that are not a connection: another port, the listener's own ends.
        EXPECT_EQ(owners.PeerOwner(peer, quint16(peerPort + 1), local, localPort), std::nullopt);
        EXPECT_EQ(owners.PeerOwner(local, localPort, peer, peerPort), uint(::geteuid())) << "our own end is ours too";
        // Closed by the peer first, its socket waits out TIME_WAIT: nobody's.
        client.abort();
        client.close();
        accepted->close();
        EXPECT_EQ(owners.PeerOwner(peer, peerPort, local, localPort), std::nullopt);
    }
}

namespace {

// Stops a sign-in after the limit, so that one whose redirect never comes fails the test
// instead of hanging it.
class Deadline {
public:
    explicit Deadline(std::chrono::seconds limit)
        : watch_([this, limit](std::stop_token done) {
            const auto end = std::chrono::steady_clock::now() + limit;
            while (!done.stop_requested() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(20ms);
            if (!done.stop_requested())
                stop_.request_stop();
        })
    {
    }
    Tarnwick::Core::CancellationToken Token() const { return stop_.get_token(); }

private:
    CancellationTokenSource stop_;
    std::jthread watch_;
};

} // namespace

TEST_F(SignIn, ACodeThatAnotherUserBringsFirstIsRefusedAndNoArgumentHoldsTheState)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        << "This test acts as another user with setpriv (util-linux), which is missing.";
    ASSERT_EQ(::geteuid(), 0u) << "This test acts as another user (65534), which needs root, as in CI.";
    idp.InjectAsAnotherUser = true;
    const Deadline deadline(60s);
    const auto failure = Failure([&] {
        EXPECT_EQ(WaitFor(Service()->SignInAsync(deadline.Token())), (SignInAccount{idp.UserName, idp.HomeTenant}));
    });
    EXPECT_EQ(failure, std::nullopt);
    const QStringList pages = idp.BrowserPages().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString refused = QStringLiteral("This sign-in belongs to another user of this computer.</p></body></html> 403");
    ASSERT_EQ(pages.size(), 3) << idp.BrowserPages().toStdString() << idp.BrowserRecord(QStringLiteral("errors")).toStdString();
    EXPECT_TRUE(pages[0].endsWith(refused)) << "on 127.0.0.1: " << pages[0].toStdString();
    EXPECT_TRUE(pages[1].endsWith(refused)) << "on [::1]: " << pages[1].toStdString();
    EXPECT_TRUE(pages[2].endsWith(QStringLiteral("You are signed in to Tarnwick. You can close this window.</p></body></html> 200")))
        << pages[2].toStdString();
    EXPECT_EQ(idp.Redemptions(), 1);
    // Both refusals in one entry, written when the listener closes.
    EXPECT_EQ(log.Entries(QStringLiteral("SignIn")),
        QStringList({QStringLiteral("Opening the browser to sign in."),
            QStringLiteral("Refused 2 connections to the sign-in from another user of this computer (user id 65534)."),
            QStringLiteral("Signed in, in tenant ") + idp.HomeTenant + QLatin1Char('.')}));

    // The browser was given the listener's start page alone.
    ASSERT_FALSE(idp.AuthorizeRequests().isEmpty());
    const QUrlQuery query(QUrl(QString::fromLatin1(idp.AuthorizeRequests().at(0).Target)).query());
    const QUrl redirect(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    EXPECT_EQ(idp.BrowserRecord(QStringLiteral("argv")),
        QStringLiteral("http://localhost:%1/sign-in\n").arg(redirect.port()));
    for (const char* name : {"state", "code_challenge"}) {
        const QString value = query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
        ASSERT_GE(value.size(), 43) << name;
        EXPECT_FALSE(idp.BrowserRecord(QStringLiteral("argv")).contains(value)) << name;
        EXPECT_FALSE(idp.BrowserRecord(QStringLiteral("environ")).contains(value)) << name;
    }
}

namespace {

QString NetworkNamespace()
{
    char target[256] = {};
    const ssize_t size = ::readlink("/proc/self/ns/net", target, sizeof target - 1);
    return size > 0 ? QString::fromLatin1(target, int(size)) : QString();
}

} // namespace

// Someone who holds [::1] on the port the system offers the listener must not receive the
// redirect that "localhost" leads to. The test narrows the system's port range to two
// ports, which it may do only in a network of its own: it runs itself again under
// "unshare --net" (which needs root, as in CI) and does the work there.
TEST(SignInListener, AHolderOfTheIpv6LoopbackPortNeverGetsTheRedirect)
{
    const QString outer = qEnvironmentVariable("TARNWICK_OUTER_NETWORK");
    if (outer.isEmpty()) {
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        ASSERT_FALSE(unshare.isEmpty()) << "This test needs unshare (util-linux) for a network of its own.";
        QProcessEnvironment inner;
        inner.insert(QStringLiteral("TARNWICK_OUTER_NETWORK"), NetworkNamespace());
        const auto run = Tarnwick::Testing::RunThisTestAgain({unshare, QStringLiteral("--net"), QStringLiteral("--")}, inner);
        ASSERT_TRUE(run.Finished) << "the run in a network of its own did not end:\n" << run.Output.toStdString();
        EXPECT_EQ(run.ExitCode, 0) << "the run in a network of its own failed:\n" << run.Output.toStdString();
        EXPECT_TRUE(run.Output.contains("[  PASSED  ] 1 test")) << run.Output.toStdString();
        return;
    }
    ASSERT_NE(NetworkNamespace(), outer) << "Not in a network of its own: the system's port range stays as it is.";

    // A new network's loopback interface is down.
    {
        const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        ASSERT_EQ(::ioctl(control, SIOCGIFFLAGS, &request), 0) << std::strerror(errno);
        request.ifr_flags = short(request.ifr_flags | IFF_UP);
        ASSERT_EQ(::ioctl(control, SIOCSIFFLAGS, &request), 0) << std::strerror(errno);
        ::close(control);
    }
    LogCapture log;
    FakeIdentityProvider idp;
    QTemporaryDir data;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    ASSERT_TRUE(range.open(QIODevice::WriteOnly)) << range.errorString().toStdString();
    ASSERT_GT(range.write("40000 40001\n"), 0);
    range.close();

    // The port the system offers a listener first, which another user takes on [::1].
    quint16 offered = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        offered = probe.serverPort();
    }
    const int squatter = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int one = 1;
    ASSERT_EQ(::setsockopt(squatter, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one), 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(offered);
    ASSERT_EQ(::bind(squatter, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ASSERT_EQ(::listen(squatter, 8), 0);

    // Two ports leave none for the browser's own connections: the system's range is back
    // to normal before it starts, once the listener is bound.
    SignInOptions options = idp.Options();
    options.Opener = data.filePath(QStringLiteral("browser"));
    QFile opener(options.Opener);
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\necho '32768 60999' > /proc/sys/net/ipv4/ip_local_port_range || exit 1\nexec '"
        + idp.BrowserScript().toUtf8() + "' \"$@\"\n");
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SignInService service(options, std::make_shared<TokenCache>(std::make_shared<MemorySecretItem>()), &TestHttpClient());
    service.RecordPath = data.filePath(QStringLiteral("account.json"));
    try {
        const Deadline deadline(30s);
        EXPECT_EQ(WaitFor(service.SignInAsync(deadline.Token())), (SignInAccount{idp.UserName, idp.HomeTenant}));
    } catch (const OperationCanceled&) {
        ADD_FAILURE() << "the redirect never reached the listener";
    }
    ASSERT_FALSE(idp.AuthorizeRequests().isEmpty());
    const QUrlQuery query(QUrl(QString::fromLatin1(idp.AuthorizeRequests().at(0).Target)).query());
    const QUrl redirect(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    EXPECT_EQ(redirect.host(), QStringLiteral("localhost"));
    EXPECT_NE(redirect.port(), offered) << "the redirect names a port whose [::1] side someone else holds";
    EXPECT_LT(::accept(squatter, nullptr, nullptr), 0) << "the holder of [::1] got a connection";
    ::close(squatter);
}
