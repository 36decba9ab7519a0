// Windows sign-in against a real MIT KDC: the client's Kerberos context, the scripted
// server's acceptor, and the sentences each failure ends with. The realm points this
// process's Kerberos settings at a temporary folder, so these tests run in a CTest entry
// of their own (sql_tds.kerberos).

#include "TdsClientFixture.h"

#include "sql/tds/TdsHelperThread.h"
#include "sql/tds/TdsKerberos.h"
#include "support/tds/KerberosAcceptor.h"
#include "support/tds/KerberosRealm.h"
#include "support/tds/ScriptedSqlBrowser.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>
#include <thread>

namespace {

using namespace Tarnwick::Sql::Tds;
using Tarnwick::Testing::KerberosAcceptor;
using Tarnwick::Testing::KerberosRealm;

class KerberosSignIn : public TdsClientTest::ClientTest {
protected:
    static void SetUpTestSuite()
    {
        ClientTest::SetUpTestSuite();
        realm_ = new KerberosRealm();
        realm_->AddUser(QStringLiteral("alice"));
        keytab_ = new QString(realm_->AddService(QStringLiteral("MSSQLSvc/localhost:1433")));
    }
    static void TearDownTestSuite()
    {
        delete keytab_;
        delete realm_;
    }
    void SetUp() override
    {
        realm_->StartKdc();
        realm_->Kinit(QStringLiteral("alice"));
    }

    static KerberosRealm* realm_;
    static QString* keytab_;
};

KerberosRealm* KerberosSignIn::realm_ = nullptr;
QString* KerberosSignIn::keytab_ = nullptr;

const QString HostRefused = QStringLiteral(
    "The server name holds \"@\", \"/\", \"\\\" or a control character, which no host name has, so Windows sign-in "
    "asked for no Kerberos ticket. Write the server's host name, with a port or an instance name if it needs one.");
const QString NotProven = QStringLiteral(
    "The server accepted the Windows sign-in without proving its identity through Kerberos, so the connection was closed.");

// A scripted server with Windows sign-in: its service in the realm, alice one of its logins.
void AddWindowsSignIn(Tarnwick::Testing::ScriptedTdsServer& server, KerberosRealm& realm)
{
    server.AddKerberos(realm.AddService(QStringLiteral("MSSQLSvc/localhost:%1").arg(server.Port())))
        .AddWindowsLogin(QStringLiteral("alice@TARNWICK.TEST"));
}

TdsConnectionString WindowsSignInTo(quint16 port, bool trust = false, int timeoutSeconds = 10)
{
    auto cs = TdsClientTest::ConnectionStringFor(port, QStringLiteral("localhost"), trust, timeoutSeconds);
    cs.Set(TdsConnectionString::IntegratedSecurityKey, QStringLiteral("True"));
    return cs;
}

// Runs the exchange to its end; returns the client's failure text, empty on success.
QString Exchange(const QString& spn, KerberosAcceptor& acceptor, bool garbleReply = false)
{
    try {
        KerberosClientContext client(spn);
        std::vector<std::uint8_t> token = client.Step(nullptr, 0);
        while (!client.IsComplete()) {
            auto accepted = acceptor.Step(token);
            if (!accepted.Failure.isEmpty())
                return QStringLiteral("server: ") + accepted.Failure;
            if (garbleReply)
                accepted.Reply.assign(40, 0x5A);
            token = client.Step(accepted.Reply.data(), accepted.Reply.size());
        }
        return {};
    } catch (const TdsKerberosException& e) {
        return e.Message();
    }
}

TEST_F(KerberosSignIn, SignsInOrSaysWhatToDo)
{
    const QString noTicket = QStringLiteral(
        "Windows sign-in needs a Kerberos ticket, and there is none. Run kinit (or sign in to your domain) and try again.");
    const QString noKdc = QStringLiteral(
        "Windows sign-in could not reach a Kerberos server (KDC): Cannot contact any KDC for realm 'TARNWICK.TEST'.");
    const QString unknownSpn = QStringLiteral(
        "The Kerberos server does not know the service MSSQLSvc/localhost:1. Connect with the server's full name, "
        "or ask an administrator to register that SPN.");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString spn;
        bool garbleReply;
        QString expected; // empty: success; a prefix ending in "…" is matched as a prefix
    } cases[] = {
        {"success", [] {}, QStringLiteral("MSSQLSvc/localhost:1433"), false, QString()},
        {"empty ticket cache", [] { realm_->DestroyTickets(); }, QStringLiteral("MSSQLSvc/localhost:1433"), false, noTicket},
        {"KDC stopped with only the TGT cached", [] { realm_->StopKdc(); }, QStringLiteral("MSSQLSvc/localhost:1433"), false, noKdc},
        {"unknown SPN", [] {}, QStringLiteral("MSSQLSvc/localhost:1"), false, unknownSpn},
        {"garbage reply token", [] {}, QStringLiteral("MSSQLSvc/localhost:1433"), true, QStringLiteral("Windows sign-in failed: …")},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        realm_->StartKdc();
        realm_->Kinit(QStringLiteral("alice"));
        c.arrange();
        KerberosAcceptor acceptor(*keytab_);
        const QString failure = Exchange(c.spn, acceptor, c.garbleReply);
        if (c.expected.endsWith(QChar(0x2026))) {
            EXPECT_TRUE(failure.startsWith(c.expected.chopped(1))) << failure.toStdString();
        } else {
            EXPECT_EQ(failure.toStdString(), c.expected.toStdString());
        }
        EXPECT_FALSE(failure.contains(QLatin1String("certificate"), Qt::CaseInsensitive));
        if (c.expected.isEmpty()) {
            EXPECT_EQ(acceptor.ClientPrincipal(), QStringLiteral("alice@TARNWICK.TEST"));
            EXPECT_EQ(acceptor.Mechanism(), QStringLiteral("spnego"));
            EXPECT_TRUE(acceptor.Mutual());
            EXPECT_FALSE(acceptor.Delegation());
        }
    }
}

// A server whose keytab holds an older key version cannot read the ticket.
TEST_F(KerberosSignIn, AServerWithAStaleKeyRefusesTheTicket)
{
    const QString spn = QStringLiteral("MSSQLSvc/localhost:2433");
    const QString stale = realm_->AddService(spn);
    const QString staleCopy = stale + QStringLiteral(".old");
    QFile::remove(staleCopy);
    ASSERT_TRUE(QFile::copy(stale, staleCopy));
    realm_->AddService(spn); // a new key version
    KerberosAcceptor acceptor(staleCopy);
    EXPECT_TRUE(Exchange(spn, acceptor).startsWith(QStringLiteral("server: ")));
}

// Through the client: what can be known before connecting is known before connecting.
TEST_F(KerberosSignIn, TheClientFailsBeforeConnectingWithoutATicketOrAKnownService)
{
    struct Case {
        const char* name;
        bool ticket;
        bool sqlLoginBeside;
        QString expected; // "%1" stands for the scripted server's port
        QString host = QStringLiteral("localhost");
        bool foreignDefaultRealm = false; // the settings put services in a realm the ticket's has no trust with
    } cases[] = {
        {"empty ticket cache", false, false, QStringLiteral(
             "Windows sign-in needs a Kerberos ticket, and there is none. Run kinit (or sign in to your domain) and try again.")},
        {"service not registered", true, false, QStringLiteral(
             "The Kerberos server does not know the service MSSQLSvc/localhost:%1. Connect with the server's full name, "
             "or ask an administrator to register that SPN.")},
        {"SQL login beside Integrated Security", true, true, QStringLiteral(
             "Integrated Security signs in with the Kerberos ticket alone; a SQL login or an access-token callback "
             "cannot be used beside it.")},
        {"ticket from a realm with no trust to the service's", true, false, QStringLiteral(
             "Your Kerberos ticket is from realm TARNWICK.TEST, which has no trust path to realm OTHER.TEST, where the "
             "server's service is. Check the default realm of your Kerberos settings (krb5.conf), or run kinit for an "
             "account of realm OTHER.TEST and try again."), QStringLiteral("localhost"), true},
        {"a realm in the host name", true, false, HostRefused, QStringLiteral("localhost@OTHER.TEST")},
        {"a second name component in the host name", true, false, HostRefused, QStringLiteral("localhost/evil")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.ticket)
            realm_->DestroyTickets();
        if (c.foreignDefaultRealm)
            realm_->SetDefaultRealm(KerberosRealm::OtherRealm);
        Tarnwick::Testing::ScriptedTdsServer server;
        auto cs = TdsClientTest::ConnectionStringFor(server.Port(), c.host);
        cs.Set(TdsConnectionString::IntegratedSecurityKey, QStringLiteral("True"));
        TdsConnection connection(cs);
        if (c.sqlLoginBeside)
            connection.SetCredential({QStringLiteral("sa"), QStringLiteral("Pa55word!")});
        const QString failure = TdsClientTest::OpenFailure(connection);
        EXPECT_EQ(failure.toStdString(), TdsClientTest::ExpectedWithPort(c.expected, server.Port()));
        EXPECT_EQ(server.ConnectionCount(), 0);
        if (c.foreignDefaultRealm)
            realm_->SetDefaultRealm(KerberosRealm::Name);
        realm_->Kinit(QStringLiteral("alice"));
    }
}

// Through the client and the scripted server, end to end.
TEST_F(KerberosSignIn, TheClientSignsInWithItsTicketAndTheServerMustProveItself)
{
    using Fault = Tarnwick::Testing::ScriptedTdsServer::KerberosFault;
    struct Case {
        const char* name;
        bool windowsLogin; // alice is a login of the server
        bool staleKey; // the server's keytab holds an older key version
        Fault fault;
        QString expected; // empty: signed in; a text ending in "…" is a prefix
    } cases[] = {
        {"success", true, false, Fault::None, QString()},
        {"principal not a login", false, false, Fault::None, QStringLiteral("Login failed for user 'alice@TARNWICK.TEST'.")},
        {"server key of another version", true, true, Fault::None, QStringLiteral("Login failed for user ''.")},
        {"LOGINACK without the reply", true, false, Fault::LoginAckWithoutReply, QStringLiteral(
             "The server accepted the Windows sign-in without proving its identity through Kerberos, so the connection was closed.")},
        {"garbage token", true, false, Fault::GarbageToken, QStringLiteral("Windows sign-in failed: …")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tarnwick::Testing::ScriptedTdsServer server;
        const QString spn = QStringLiteral("MSSQLSvc/localhost:%1").arg(server.Port());
        QString keytab = realm_->AddService(spn);
        if (c.staleKey) {
            QFile::remove(keytab + QStringLiteral(".old"));
            ASSERT_TRUE(QFile::copy(keytab, keytab + QStringLiteral(".old")));
            realm_->AddService(spn);
            keytab += QStringLiteral(".old");
        }
        server.AddKerberos(keytab).SetKerberosFault(c.fault);
        if (c.windowsLogin)
            server.AddWindowsLogin(QStringLiteral("alice@TARNWICK.TEST"));
        auto cs = TdsClientTest::ConnectionStringFor(server.Port());
        cs.Set(TdsConnectionString::IntegratedSecurityKey, QStringLiteral("True"));
        TdsConnection connection(cs);
        const QString failure = TdsClientTest::OpenFailure(connection);
        if (c.expected.endsWith(QChar(0x2026))) {
            EXPECT_TRUE(failure.startsWith(c.expected.chopped(1))) << failure.toStdString();
        } else {
            EXPECT_EQ(failure.toStdString(), c.expected.toStdString());
        }
        EXPECT_EQ(connection.IsOpen(), c.expected.isEmpty());
        const auto logins = server.Logins();
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_TRUE(logins[0].IntegratedSecurity);
        EXPECT_TRUE(logins[0].UserName.isEmpty());
        EXPECT_TRUE(logins[0].Password.isEmpty());
        if (!c.staleKey) {
            EXPECT_EQ(logins[0].WindowsPrincipal, QStringLiteral("alice@TARNWICK.TEST"));
            EXPECT_EQ(logins[0].KerberosMechanism, QStringLiteral("spnego"));
            EXPECT_TRUE(logins[0].KerberosMutual);
            EXPECT_FALSE(logins[0].KerberosDelegation);
        }
        ExpectServerContent(server);
    }
}

// Windows sign-in changes nothing in the TLS checks, and a cancel stops it like any login.
TEST_F(KerberosSignIn, CertificateChecksAndCancelHoldAsForOtherSignIns)
{
    {
        SCOPED_TRACE("certificate for another name");
        Tarnwick::Testing::ScriptedTdsServer server;
        server.SetCertificate(Tarnwick::Testing::TestCertificates::Shared().WrongName());
        server.AddKerberos(realm_->AddService(QStringLiteral("MSSQLSvc/localhost:%1").arg(server.Port())))
            .AddWindowsLogin(QStringLiteral("alice@TARNWICK.TEST"));
        auto cs = TdsClientTest::ConnectionStringFor(server.Port());
        cs.Set(TdsConnectionString::IntegratedSecurityKey, QStringLiteral("True"));
        TdsConnection connection(cs);
        try {
            connection.Open(std::stop_token());
            ADD_FAILURE() << "opened";
        } catch (const TlsException& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("hostname mismatch"))) << e.what();
        }
        // The Kerberos token never reached a server whose certificate was refused.
        EXPECT_TRUE(server.Logins().empty());
        EXPECT_FALSE(connection.IsOpen());
    }
    {
        SCOPED_TRACE("cancel while the server answers slowly");
        Tarnwick::Testing::ScriptedTdsServer server;
        server.AddKerberos(realm_->AddService(QStringLiteral("MSSQLSvc/localhost:%1").arg(server.Port())))
            .AddWindowsLogin(QStringLiteral("alice@TARNWICK.TEST"));
        server.SetLoginDelay(std::chrono::seconds(5));
        auto cs = TdsClientTest::ConnectionStringFor(server.Port());
        cs.Set(TdsConnectionString::IntegratedSecurityKey, QStringLiteral("True"));
        TdsConnection connection(cs);
        std::stop_source source;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            source.request_stop();
        });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(connection.Open(source.get_token()), TdsCanceled);
        canceller.join();
        EXPECT_LT(TdsClientTest::SecondsSince(start), 3.0);
        EXPECT_FALSE(connection.IsOpen());
    }
}

// A routing answer moves the sign-in to another host, which then gets a ticket for its
// service: only a server that proved itself may send it. No connection to the routed host
// is made before.
TEST_F(KerberosSignIn, RoutingIsFollowedOnlyFromAServerThatProvedItself)
{
    using Fault = Tarnwick::Testing::ScriptedTdsServer::KerberosFault;
    struct Case {
        const char* name;
        Fault fault;
        QString expected; // empty: signed in at the routed server
    } cases[] = {
        {"routing from a server that proved itself", Fault::None, QString()},
        {"routing without the server's Kerberos reply", Fault::LoginAckWithoutReply, NotProven},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tarnwick::Testing::ScriptedTdsServer target;
        AddWindowsSignIn(target, *realm_);
        Tarnwick::Testing::ScriptedTdsServer gateway;
        AddWindowsSignIn(gateway, *realm_);
        gateway.SetKerberosFault(c.fault).SetRouting(std::make_pair(QStringLiteral("localhost"), target.Port()));
        TdsConnection connection(WindowsSignInTo(gateway.Port()));
        EXPECT_EQ(TdsClientTest::OpenFailure(connection).toStdString(), c.expected.toStdString());
        EXPECT_EQ(connection.IsOpen(), c.expected.isEmpty());
        EXPECT_EQ(target.ConnectionCount(), c.expected.isEmpty() ? 1 : 0);
        if (c.expected.isEmpty()) {
            ASSERT_EQ(target.Logins().size(), 1u);
            EXPECT_EQ(target.Logins()[0].WindowsPrincipal, QStringLiteral("alice@TARNWICK.TEST"));
        }
        ExpectServerContent(gateway);
        ExpectServerContent(target);
    }
}

// A KDC that takes the request and never answers: the connection's own deadline and its
// cancel end the wait, not the Kerberos library's retries (half a minute).
TEST_F(KerberosSignIn, AKdcThatNeverAnswersEndsAtTheConnectTimeoutOrTheCancel)
{
    struct Case {
        const char* name;
        int timeoutSeconds;
        int cancelAfterMs; // 0: no cancel
    } cases[] = {
        {"connect timeout of 2 s", 2, 0},
        {"cancel after 0.3 s", 30, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tarnwick::Testing::ScriptedTdsServer server;
        AddWindowsSignIn(server, *realm_); // a service whose ticket is not in the cache yet
        realm_->SilenceKdc();
        TdsConnection connection(WindowsSignInTo(server.Port(), false, c.timeoutSeconds));
        std::stop_source source;
        std::jthread canceller([&] {
            if (c.cancelAfterMs > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.cancelAfterMs));
                source.request_stop();
            }
        });
        const auto start = std::chrono::steady_clock::now();
        QString failure;
        try {
            connection.Open(source.get_token());
            ADD_FAILURE() << "opened";
        } catch (const TdsCanceled&) {
            failure = QStringLiteral("canceled");
        } catch (const TdsException& e) {
            failure = e.Message();
        }
        const double seconds = TdsClientTest::SecondsSince(start);
        canceller.join();
        if (c.cancelAfterMs > 0) {
            EXPECT_EQ(failure, QStringLiteral("canceled"));
            EXPECT_LT(seconds, 1.5);
        } else {
            EXPECT_EQ(failure.toStdString(), TdsClientTest::ExpectedWithPort(
                QStringLiteral("The connection to localhost,%1 did not open within 2 seconds."), server.Port()));
            EXPECT_GE(seconds, 1.9);
            EXPECT_LT(seconds, 4.0);
        }
        EXPECT_EQ(server.ConnectionCount(), 0);
        // The abandoned call ends once the KDC answers again, and nothing it held is used
        // after that (the sanitizers watch).
        realm_->StartKdc();
        EXPECT_TRUE(WaitForHelpers(std::chrono::seconds(60)));
    }
}

// The first token is bound to the TLS channel ("tls-unique"), so a server with Extended
// Protection takes it, and a sign-in relayed through another TLS channel is refused.
TEST_F(KerberosSignIn, TheSignInIsBoundToTheTlsChannelItTravelsIn)
{
    using Protection = Tarnwick::Testing::ScriptedTdsServer::ExtendedProtection;
    using Fault = Tarnwick::Testing::ScriptedTdsServer::KerberosFault;
    const QString untrusted = QStringLiteral(
        "Login failed. The login is from an untrusted domain and cannot be used with Windows authentication.");
    struct Case {
        const char* name;
        Protection protection;
        bool trust; // the user trusts the server's certificate
        Fault fault;
        QString expected; // empty: signed in
        bool bound; // the server checked the binding and it matched
    } cases[] = {
        {"Extended Protection off", Protection::Off, false, Fault::None, QString(), false},
        {"Extended Protection allowed", Protection::Allowed, false, Fault::None, QString(), true},
        {"Extended Protection required", Protection::Required, false, Fault::None, QString(), true},
        {"required, certificate trusted", Protection::Required, true, Fault::None, QString(), true},
        {"required, relayed through another channel", Protection::Required, true, Fault::RelayedChannel, untrusted, false},
        {"allowed, relayed through another channel", Protection::Allowed, true, Fault::RelayedChannel, untrusted, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tarnwick::Testing::ScriptedTdsServer server;
        AddWindowsSignIn(server, *realm_);
        server.SetExtendedProtection(c.protection).SetKerberosFault(c.fault);
        TdsConnection connection(WindowsSignInTo(server.Port(), c.trust));
        const QString failure = TdsClientTest::OpenFailure(connection);
        EXPECT_EQ(failure.toStdString(), c.expected.toStdString());
        EXPECT_EQ(connection.IsOpen(), c.expected.isEmpty());
        const auto logins = server.Logins();
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].KerberosChannelBound, c.bound);
        EXPECT_EQ(logins[0].Accepted, c.expected.isEmpty());
        ExpectServerContent(server);
    }
}

// The service name carries the port the Browser gave: the realm also knows the default
// port's service, so a ticket for the wrong port would be refused by the server's keytab.
TEST_F(KerberosSignIn, ANamedInstanceSignsInToTheServiceAtTheLookedUpPort)
{
    Tarnwick::Testing::ScriptedTdsServer server;
    server.SetInstanceName(QStringLiteral("SQLEXPRESS"));
    server.AddKerberos(realm_->AddService(QStringLiteral("MSSQLSvc/localhost:%1").arg(server.Port())))
        .AddWindowsLogin(QStringLiteral("alice@TARNWICK.TEST"));
    Tarnwick::Testing::ScriptedSqlBrowser browser;
    browser.AddInstance(QStringLiteral("SQLEXPRESS"), QString::number(server.Port()));
    auto cs = TdsClientTest::ConnectionStringFor(server.Port());
    cs.Set(TdsConnectionString::DataSourceKey, QStringLiteral("localhost\\SQLEXPRESS"));
    cs.Set(TdsConnectionString::IntegratedSecurityKey, QStringLiteral("True"));
    TdsConnection connection(cs);
    connection.SetBrowserPort(browser.Port());
    EXPECT_EQ(TdsClientTest::OpenFailure(connection).toStdString(), "");
    ASSERT_EQ(server.Logins().size(), 1u);
    EXPECT_EQ(server.Logins()[0].WindowsPrincipal, QStringLiteral("alice@TARNWICK.TEST"));
    EXPECT_EQ(browser.Requests().size(), 1u);
}

TEST(KerberosServicePrincipal, NamesTheHostAsGivenOrItsForwardCanonicalName)
{
    EXPECT_EQ(SqlServerServicePrincipal(QStringLiteral("sql01.corp.example"), 1433), QStringLiteral("MSSQLSvc/sql01.corp.example:1433"));
    EXPECT_EQ(SqlServerServicePrincipal(QStringLiteral("10.0.0.5"), 14330), QStringLiteral("MSSQLSvc/10.0.0.5:14330"));
    EXPECT_EQ(SqlServerServicePrincipal(QStringLiteral("::1"), 1500), QStringLiteral("MSSQLSvc/::1:1500"));
    // "localhost" has no dotted canonical name here, so it stands as given.
    EXPECT_EQ(SqlServerServicePrincipal(QStringLiteral("localhost"), 1600), QStringLiteral("MSSQLSvc/localhost:1600"));
    // A name that would carry a realm, another component or an instance names no host.
    for (const QString& host : {QStringLiteral("localhost@EVIL.TEST"), QStringLiteral("sql01/evil"),
                                QStringLiteral("sql01\\DEV"), QStringLiteral("sql01\tx"), QString()}) {
        SCOPED_TRACE(host.toStdString());
        EXPECT_THROW(SqlServerServicePrincipal(host, 1433), TdsKerberosException);
    }
}

} // namespace

namespace {

// FreeTDS (built with Kerberos) signs in to the scripted server with the realm's ticket:
// tsql without a user name asks for Windows sign-in.
TEST_F(KerberosSignIn, FreeTdsSignsInWithTheSameTicket)
{
    const QString tsql = QStandardPaths::findExecutable(QStringLiteral("tsql"));
    ASSERT_FALSE(tsql.isEmpty()) << "tsql is missing; install freetds-bin (scripts/install-deps.sh does).";
    Tarnwick::Testing::ScriptedTdsServer server;
    server.AddKerberos(realm_->AddService(QStringLiteral("MSSQLSvc/localhost:%1").arg(server.Port())))
        .AddWindowsLogin(QStringLiteral("alice@TARNWICK.TEST"));
    QTemporaryDir folder;
    const QString conf = folder.filePath(QStringLiteral("freetds.conf"));
    QFile file(conf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[scripted]\n    host = localhost\n    port = %1\n    tds version = 7.4\n"
                              "    encryption = require\n    ca file = %2\n")
                   .arg(server.Port())
                   .arg(Tarnwick::Testing::TestCertificates::Shared().AuthorityFile())
                   .toUtf8());
    file.close();
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FREETDSCONF"), conf);
    env.remove(QStringLiteral("TDSVER"));
    process.setProcessEnvironment(env);
    process.start(tsql, {QStringLiteral("-S"), QStringLiteral("scripted")});
    ASSERT_TRUE(process.waitForStarted());
    process.write("exit\n");
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
    const auto logins = server.Logins();
    ASSERT_EQ(logins.size(), 1u) << output.toStdString();
    EXPECT_TRUE(logins[0].IntegratedSecurity);
    EXPECT_EQ(logins[0].WindowsPrincipal, QStringLiteral("alice@TARNWICK.TEST")) << output.toStdString();
    EXPECT_TRUE(logins[0].Accepted) << output.toStdString();
    EXPECT_EQ(logins[0].KerberosMechanism, QStringLiteral("krb5")); // FreeTDS sends raw Kerberos, not SPNEGO
    EXPECT_FALSE(logins[0].KerberosDelegation);
    ExpectServerContent(server);
}

} // namespace
