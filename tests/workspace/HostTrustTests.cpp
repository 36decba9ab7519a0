// The trust a user gives a server's certificate stays with the host they named, as the
// pick window meets it over the real SQL service and scripted servers: a server that
// sends the connection on to another host does not pass that trust on, a cloud host
// written with its final dot is still a cloud host, and a server that speaks only strict
// encryption is named as such.
#include "workspace/SchemaCompareServices.h"
#include "workspace/ViewModels/PickDatabaseViewModel.h"

#include "core/Async.h"
#include "sql/CloudSqlHosts.h"
#include "sql/SqlService.h"
#include "support/certs/TestCertificates.h"
#include "support/core/ThisTestAgain.h"
#include "support/tds/ScriptedTdsServer.h"
#include "support/workspace/WorkspaceServices.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {
namespace {

using Sql::SqlSignIn;
using Testing::ScriptedTdsServer;

const QString UserName = QStringLiteral("app");
const QString Password = QStringLiteral("Routed-Pa55!");
const QString Token = QStringLiteral("canary-token-host-trust");

class TokenGiver final : public Core::Identity::TokenCredential {
public:
    std::atomic<int> asked{0};
    Core::Identity::AccessToken GetToken(const Core::Identity::TokenRequestContext&, Core::CancellationToken) override
    {
        ++asked;
        return {Token, QDateTime::currentDateTimeUtc().addSecs(3600)};
    }
};

// A server that signs the login in and answers the connection test.
void Serve(ScriptedTdsServer& server, const Testing::TestCertificate& certificate)
{
    server.SetCertificate(certificate);
    server.AddSqlLogin(UserName, Password);
    server.AddAccessToken(Token);
    Testing::TdsResultSet about;
    about.Columns = {Testing::Column({}, Testing::TdsType::NVarChar, 128), Testing::Column({}, Testing::TdsType::NVarChar, 128),
                     Testing::Column({}, Testing::TdsType::NVarChar, 128), Testing::Column({}, Testing::TdsType::NVarChar, 128)};
    about.Rows = {{QStringLiteral("16.0.4135.4"), QStringLiteral("Developer Edition"), UserName, QStringLiteral("Sales")}};
    server.OnBatch(Sql::SqlService::TestQuery).Returns(about);
}

QStringList PasswordsAt(const ScriptedTdsServer& server)
{
    QStringList passwords;
    for (const auto& login : server.Logins())
        passwords << login.Password;
    return passwords;
}

class HostTrust : public ::testing::Test {
protected:
    HostTrust()
    {
        // The test authority stands for the system's: a certificate it issued is valid.
        setenv("SSL_CERT_FILE", authority_.constData(), 1);
    }

    // A pick by name with the real SQL service; tokens may go to hosts under tokenHosts.
    std::unique_ptr<PickDatabaseViewModel> Pick(const QString& server, SqlSignIn signIn, bool trust,
                                                QList<QString> tokenHosts = {})
    {
        services_ = std::make_unique<SchemaCompareServices>(
            [this, tokenHosts](std::shared_ptr<Core::Identity::TokenCredential> given) {
                return std::make_shared<Sql::SqlService>(given ? credential : nullptr, kit.passwords,
                                                         Sql::SqlService::ResourceGraphFactory{}, tokenHosts);
            },
            kit.account, kit.assistant, kit.settings, kit.store, kit.dialogs, kit.windows, kit.passwords);
        auto pick = std::make_unique<PickDatabaseViewModel>(*services_, QStringLiteral("Target"), std::nullopt);
        pick->IsAzure.Set(false);
        pick->UseEntra.Set(signIn == SqlSignIn::Entra);
        pick->UseSqlLogin.Set(signIn == SqlSignIn::SqlLogin);
        pick->ServerName.Set(server);
        pick->UserName.Set(UserName);
        pick->Password.Set(Password);
        pick->TrustServerCertificate.Set(trust);
        pick->DatabaseName.Set(QStringLiteral("Sales"));
        kit.dialogs.Asked.clear();
        kit.dialogs.Answers = {false};
        return pick;
    }

    Testing::WorkspaceServices kit;
    std::shared_ptr<TokenGiver> credential = std::make_shared<TokenGiver>();

private:
    const QByteArray authority_ = Testing::TestCertificates::Shared().AuthorityFile().toLocal8Bit();
    std::unique_ptr<SchemaCompareServices> services_;
};

// The user trusts the certificate of the server they name; that server sends the
// connection on (a routing answer, as Azure SQL's gateway gives) to another host, where
// an impostor waits with a self-signed certificate. The password must not reach it.
TEST_F(HostTrust, ARoutedHopToAnotherHostIsCheckedInFull)
{
    const auto& certificates = Testing::TestCertificates::Shared();
    const struct {
        const char* what;
        const char* routedHost;    // as the routing answer names it
        bool routedValid;          // the routed server's certificate is one the system trusts
        bool accepted;
    } cases[] = {
        {"another host with a self-signed certificate", "localhost", false, false},
        {"another host with a valid certificate", "localhost", true, true},
        {"the named host itself, on another port", "127.0.0.1", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedTdsServer routed;
        Serve(routed, c.routedValid ? certificates.Server() : certificates.SelfSigned());
        ScriptedTdsServer gateway;
        Serve(gateway, certificates.SelfSigned());
        gateway.SetRouting(std::pair{QString::fromLatin1(c.routedHost), routed.Port()});

        const QString named = QStringLiteral("127.0.0.1,%1").arg(gateway.Port());
        auto pick = Pick(named, SqlSignIn::SqlLogin, true);
        Core::WaitFor(pick->PickCommand()->ExecuteAsync());

        // The gateway is the server the user trusted, and it had the password.
        EXPECT_EQ(PasswordsAt(gateway), QStringList{Password});
        EXPECT_EQ(pick->IsDone.Get(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(pick->Error.Get(), std::nullopt);
            EXPECT_EQ(PasswordsAt(routed), QStringList{Password});
            continue;
        }
        const QString sentence =
            QStringLiteral("The server 127.0.0.1 sent the connection on to %1,%2. The server's TLS certificate was not "
                           "accepted: self-signed certificate. Trusting the certificate of 127.0.0.1 does not extend to "
                           "another server.")
                .arg(QString::fromLatin1(c.routedHost))
                .arg(routed.Port());
        EXPECT_EQ(pick->Error.Get(), sentence);
        ASSERT_EQ(kit.dialogs.Asked.size(), 1);
        EXPECT_EQ(kit.dialogs.Asked[0][1], sentence);
        EXPECT_EQ(routed.ConnectionCount(), 1);
        EXPECT_TRUE(routed.Logins().empty()) << "the impostor received a login";
    }
}

// A server that requires strict encryption (TDS 8) answers this client's PRELOGIN with a
// TLS alert: the user reads why, not that the server closed the connection.
TEST_F(HostTrust, AServerThatRequiresStrictEncryptionIsNamedAsSuch)
{
    for (const bool trust : {false, true}) {
        SCOPED_TRACE(trust ? "trusting its certificate" : "checking its certificate");
        ScriptedTdsServer strict;
        Serve(strict, Testing::TestCertificates::Shared().Server());
        strict.SetEncryption(Testing::ServerEncryption::Strict);
        auto pick = Pick(QStringLiteral("localhost,%1").arg(strict.Port()), SqlSignIn::SqlLogin, trust);
        Core::WaitFor(pick->PickCommand()->ExecuteAsync());
        const QString sentence =
            QStringLiteral("The server requires strict encryption (TDS 8), which Tarnwick Quillfen does not support.");
        EXPECT_EQ(pick->Error.Get(), sentence);
        ASSERT_EQ(kit.dialogs.Asked.size(), 1);
        EXPECT_EQ(kit.dialogs.Asked[0][1], sentence);
        EXPECT_FALSE(pick->IsDone.Get());
        EXPECT_EQ(strict.ConnectionCount(), 1);
        EXPECT_TRUE(strict.Logins().empty());
        EXPECT_TRUE(strict.Failures().empty()) << strict.Failures().front().toStdString();
    }
}

// A cloud host written with the final dot of a fully qualified name is the same host: the
// pick's rule, the connection's and the token's all see it. Only a name that resolves to
// loopback can show it over a server, so the test runs itself again in a mount namespace
// of its own ("unshare --mount", which needs root, as in CI) with a hosts file that names
// "localhost." and "sales.localhost." too, and "localhost" stands in for the cloud's domains.
TEST_F(HostTrust, ACloudHostWithItsFinalDotIsACloudHost)
{
    if (qEnvironmentVariable("TARNWICK_OWN_HOSTS_FILE").isEmpty()) {
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        ASSERT_FALSE(unshare.isEmpty()) << "This test needs unshare (util-linux) for a hosts file of its own.";
        ASSERT_EQ(::geteuid(), 0u) << "This test mounts a hosts file of its own, which needs root, as in CI.";
        QProcessEnvironment inner;
        inner.insert(QStringLiteral("TARNWICK_OWN_HOSTS_FILE"), QStringLiteral("1"));
        const auto run = Testing::RunThisTestAgain(
            {unshare, QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("--")},
            inner);
        ASSERT_TRUE(run.Finished) << "the run with a hosts file of its own did not end:\n" << run.Output.toStdString();
        EXPECT_EQ(run.ExitCode, 0) << "the run with a hosts file of its own failed:\n" << run.Output.toStdString();
        EXPECT_TRUE(run.Output.contains("[  PASSED  ] 1 test")) << run.Output.toStdString();
        return;
    }
    QTemporaryDir folder;
    const QString hosts = folder.filePath(QStringLiteral("hosts"));
    {
        QFile file(hosts);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("127.0.0.1 localhost localhost. sales.localhost sales.localhost.\n");
    }
    ASSERT_EQ(::mount(QFile::encodeName(hosts).constData(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    const Sql::CloudSqlHosts::StandIn cloud(QStringLiteral("localhost"));
    const auto& certificates = Testing::TestCertificates::Shared();

    // A SQL login with trust ticked: the cloud host's certificate is checked all the same,
    // so an impostor's self-signed one ends the sign-in before the password goes out.
    {
        ScriptedTdsServer impostor;
        Serve(impostor, certificates.SelfSigned());
        const QString server = QStringLiteral("sales.localhost.,%1").arg(impostor.Port());
        EXPECT_TRUE(PickDatabaseViewModel::IsAzureServer(server));
        auto pick = Pick(server, SqlSignIn::SqlLogin, true);
        EXPECT_FALSE(pick->ServerTarget(QStringLiteral("Sales")).TrustServerCertificate);
        Core::WaitFor(pick->PickCommand()->ExecuteAsync());
        EXPECT_EQ(pick->Error.Get(), QStringLiteral("The server's TLS certificate was not accepted: self-signed certificate."));
        EXPECT_FALSE(pick->IsDone.Get());
        EXPECT_TRUE(impostor.Logins().empty()) << "the impostor received the password";
    }
    // Entra: the token goes to the cloud host, whose certificate names it without the dot.
    {
        ScriptedTdsServer server;
        Serve(server, certificates.Server());
        auto pick = Pick(QStringLiteral("localhost.,%1").arg(server.Port()), SqlSignIn::Entra, false, {QStringLiteral("localhost")});
        Core::WaitFor(pick->PickCommand()->ExecuteAsync());
        EXPECT_EQ(pick->Error.Get(), std::nullopt);
        EXPECT_TRUE(pick->IsDone.Get());
        ASSERT_EQ(server.Logins().size(), 1u);
        EXPECT_EQ(server.Logins()[0].AccessToken, Token);
        EXPECT_TRUE(server.Failures().empty()) << server.Failures().front().toStdString();
    }
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
