#include "TdsClientFixture.h"

#include "sql/tds/TdsDataReader.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace TdsClientTest {
namespace {

const QString Sts = QStringLiteral("https://login.microsoftonline.com/11111111-2222-3333-4444-555555555555/");
const QString SqlResource = QStringLiteral("https://database.windows.net/");

class TdsClientLogin : public ClientTest {};

TEST_F(TdsClientLogin, SqlLoginOpensOverVerifiedTlsAndSendsWhatTheServerNeeds)
{
    Testing::ScriptedTdsServer server;
    auto connection = OpenSqlLogin(server);
    EXPECT_TRUE(connection->IsOpen());
    EXPECT_FALSE(connection->ServerVersion().isEmpty());
    EXPECT_EQ(connection->Database(), QStringLiteral("Sales"));

    const auto logins = server.Logins();
    ASSERT_EQ(logins.size(), 1u);
    const auto& login = logins[0];
    EXPECT_TRUE(login.Accepted);
    EXPECT_TRUE(login.FullyEncrypted);
    EXPECT_EQ(login.TdsVersion, 0x74000004u);
    EXPECT_EQ(login.UserName, QStringLiteral("sa"));
    EXPECT_EQ(login.Password, QStringLiteral("Pa55word!"));
    EXPECT_EQ(login.AppName, QStringLiteral("Tarnwick"));
    EXPECT_EQ(login.ServerName, QStringLiteral("localhost"));
    EXPECT_EQ(login.Database, QStringLiteral("Sales"));
    EXPECT_EQ(login.FedAuth, Testing::FedAuthWorkflow::None);
    ExpectServerContent(server);
}

TEST_F(TdsClientLogin, RefusedLoginRaisesTheServersErrorWithoutThePassword)
{
    Testing::ScriptedTdsServer server;
    server.AddSqlLogin(QStringLiteral("sa"), QStringLiteral("right"));
    auto connection = SqlLoginConnection(server, QStringLiteral("wrong-secret"));
    try {
        connection->Open(std::stop_token());
        FAIL() << "opened";
    } catch (const SqlException& e) {
        EXPECT_EQ(e.Number(), 18456);
        EXPECT_EQ(e.Class(), 14);
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Login failed for user 'sa'."))) << e.what();
        EXPECT_FALSE(e.Message().contains(QStringLiteral("wrong-secret")));
    }
    EXPECT_FALSE(connection->IsOpen());
}

TEST_F(TdsClientLogin, EveryLoginErrorMessageIsJoinedAndTheFirstNumberKept)
{
    Testing::ScriptedTdsServer server;
    server.AddSqlLogin(QStringLiteral("sa"), QStringLiteral("Pa55word!"));
    server.SetLoginError(Testing::TdsMessage(4060, 11, QStringLiteral("Cannot open database \"Sales\" requested by the login.")));
    auto connection = SqlLoginConnection(server);
    try {
        connection->Open(std::stop_token());
        FAIL() << "opened";
    } catch (const SqlException& e) {
        EXPECT_EQ(e.Number(), 4060);
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot open database \"Sales\""))) << e.what();
    }
}

TEST_F(TdsClientLogin, EntraSignInCallsTheTokenCallbackWithTheServersResourceAndAuthority)
{
    Testing::ScriptedTdsServer server;
    server.AddAccessToken(QStringLiteral("eyJ0eXAi.token"));
    server.SetFedAuthInfo(Sts, SqlResource);
    TdsConnection connection(ConnectionStringFor(server.Port()));
    std::vector<TdsTokenRequest> requests;
    connection.SetTokenHostSuffixes({QStringLiteral("localhost")});
    connection.SetAccessTokenCallback([&](const TdsTokenRequest& request, const std::stop_token&) {
        requests.push_back(request);
        return TdsAccessToken{QStringLiteral("eyJ0eXAi.token"), QDateTime::currentDateTimeUtc().addSecs(3600)};
    });
    connection.Open(std::stop_token());
    EXPECT_TRUE(connection.IsOpen());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Resource, SqlResource);
    EXPECT_EQ(requests[0].Authority, Sts);
    const auto logins = server.Logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].FedAuth, Testing::FedAuthWorkflow::Library);
    EXPECT_EQ(logins[0].AccessToken, QStringLiteral("eyJ0eXAi.token"));
    EXPECT_TRUE(logins[0].UserName.isEmpty());
    EXPECT_TRUE(logins[0].Password.isEmpty());
    ExpectServerContent(server);
}

TEST_F(TdsClientLogin, NoTokenIsHandedOutForAResourceOtherThanSqlDatabase)
{
    Testing::ScriptedTdsServer server;
    server.AddAccessToken(QStringLiteral("tok"));
    server.SetFedAuthInfo(Sts, QStringLiteral("https://graph.microsoft.com/"));
    TdsConnection connection(ConnectionStringFor(server.Port()));
    int calls = 0;
    connection.SetTokenHostSuffixes({QStringLiteral("localhost")});
    connection.SetAccessTokenCallback([&](const TdsTokenRequest&, const std::stop_token&) {
        ++calls;
        return TdsAccessToken{QStringLiteral("tok"), {}};
    });
    try {
        connection.Open(std::stop_token());
        FAIL() << "opened";
    } catch (const TdsException& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("not an Azure SQL Database resource"))) << e.what();
    }
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(connection.IsOpen());
}

TEST_F(TdsClientLogin, CertificateProblemsFailWithTheirReasonUnlessTheCertificateIsTrusted)
{
    const auto& certificates = Testing::TestCertificates::Shared();
    struct Case {
        const char* name;
        Testing::TestCertificate certificate;
        QString host;
        const char* reason; // empty: accepted when verified
    } cases[] = {
        {"right name", certificates.Server(), QStringLiteral("localhost"), ""},
        {"right address", certificates.Server(), QStringLiteral("127.0.0.1"), ""},
        {"wrong name", certificates.WrongName(), QStringLiteral("localhost"), "hostname mismatch"},
        {"self-signed", certificates.SelfSigned(), QStringLiteral("localhost"), "self-signed certificate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool trust : {false, true}) {
            Testing::ScriptedTdsServer server;
            server.SetCertificate(c.certificate);
            server.AddSqlLogin(QStringLiteral("sa"), QStringLiteral("Pa55word!"));
            TdsConnection connection(ConnectionStringFor(server.Port(), c.host, trust));
            connection.SetCredential({QStringLiteral("sa"), QStringLiteral("Pa55word!")});
            if (trust || *c.reason == '\0') {
                EXPECT_NO_THROW(connection.Open(std::stop_token())) << "trust " << trust;
                continue;
            }
            try {
                connection.Open(std::stop_token());
                ADD_FAILURE() << "opened";
            } catch (const TlsException& e) {
                EXPECT_TRUE(e.Message().contains(QStringLiteral("certificate"))) << e.what();
                EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.reason))) << e.what();
            }
            // Nothing of the login reached a server whose certificate was refused.
            EXPECT_TRUE(server.Logins().empty());
        }
    }
}

TEST_F(TdsClientLogin, AServerThatCannotEncryptIsRefused)
{
    Testing::ScriptedTdsServer server;
    server.SetEncryption(Testing::ServerEncryption::NotSupported);
    server.AddSqlLogin(QStringLiteral("sa"), QStringLiteral("Pa55word!"));
    auto connection = SqlLoginConnection(server);
    try {
        connection->Open(std::stop_token());
        FAIL() << "opened";
    } catch (const TdsConnectionException& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("cannot encrypt"))) << e.what();
    }
    EXPECT_TRUE(server.Logins().empty());
}

TEST_F(TdsClientLogin, UnreachableServersFailCleanly)
{
    // A port that was free a moment ago: nothing listens there.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    const quint16 closedPort = ntohs(address.sin_port);
    ::close(probe);

    for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("no-such-host.invalid")}) {
        TdsConnection connection(ConnectionStringFor(closedPort, host, false, 5));
        connection.SetCredential({QStringLiteral("sa"), QStringLiteral("x")});
        EXPECT_THROW(connection.Open(std::stop_token()), TdsConnectionException) << host.toStdString();
        EXPECT_FALSE(connection.IsOpen());
    }
}

TEST_F(TdsClientLogin, ConnectTimeoutCoversTheWholeLogin)
{
    Testing::ScriptedTdsServer server;
    server.AddSqlLogin(QStringLiteral("sa"), QStringLiteral("Pa55word!"));
    server.SetLoginDelay(std::chrono::seconds(4));
    TdsConnection connection(ConnectionStringFor(server.Port(), QStringLiteral("localhost"), false, 1));
    connection.SetCredential({QStringLiteral("sa"), QStringLiteral("Pa55word!")});
    const auto start = std::chrono::steady_clock::now();
    try {
        connection.Open(std::stop_token());
        FAIL() << "opened";
    } catch (const TdsConnectionException& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("did not open within 1 seconds"))) << e.what();
    }
    EXPECT_LT(SecondsSince(start), 3.5);
    EXPECT_FALSE(connection.IsOpen());
}

TEST_F(TdsClientLogin, CancellingWhileOpeningClosesTheSocketAndRaisesCanceled)
{
    Testing::ScriptedTdsServer server;
    server.AddSqlLogin(QStringLiteral("sa"), QStringLiteral("Pa55word!"));
    server.SetLoginDelay(std::chrono::seconds(5));
    auto connection = SqlLoginConnection(server);
    std::stop_source source;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        source.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(connection->Open(source.get_token()), TdsCanceled);
    canceller.join();
    EXPECT_LT(SecondsSince(start), 3.0);
    EXPECT_FALSE(connection->IsOpen());
}

TEST_F(TdsClientLogin, RoutingReconnectsToTheTargetAndAsksForANewToken)
{
    Testing::ScriptedTdsServer target;
    target.AddAccessToken(QStringLiteral("tok"));
    target.SetFedAuthInfo(Sts, SqlResource);
    Testing::ScriptedTdsServer gateway;
    gateway.AddAccessToken(QStringLiteral("tok"));
    gateway.SetFedAuthInfo(Sts, SqlResource);
    gateway.SetRouting(std::make_pair(QStringLiteral("localhost"), target.Port()));

    TdsConnection connection(ConnectionStringFor(gateway.Port()));
    int calls = 0;
    connection.SetTokenHostSuffixes({QStringLiteral("localhost")});
    connection.SetAccessTokenCallback([&](const TdsTokenRequest&, const std::stop_token&) {
        ++calls;
        return TdsAccessToken{QStringLiteral("tok"), {}};
    });
    connection.Open(std::stop_token());
    EXPECT_TRUE(connection.IsOpen());
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(gateway.ConnectionCount(), 1);
    ASSERT_EQ(target.Logins().size(), 1u);
    EXPECT_TRUE(target.Logins()[0].Accepted);
    ExpectServerContent(gateway);
    ExpectServerContent(target);
}

TEST_F(TdsClientLogin, EndlessRoutingIsCutOff)
{
    Testing::ScriptedTdsServer loop;
    loop.AddSqlLogin(QStringLiteral("sa"), QStringLiteral("Pa55word!"));
    loop.SetRouting(std::make_pair(QStringLiteral("localhost"), loop.Port()));
    auto connection = SqlLoginConnection(loop);
    EXPECT_THROW(connection->Open(std::stop_token()), TdsConnectionException);
    EXPECT_LE(loop.ConnectionCount(), 4);
}

} // namespace
} // namespace TdsClientTest
