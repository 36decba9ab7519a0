// Someone hands the user a project file that trusts the server's certificate, and sits
// on the network path with a self-signed certificate for the server's name: the sample
// server stands for the interceptor. Opened from the File menu and picked in the pick
// window, over the real SQL service, neither the account's token nor a saved password
// may reach it unless the user said to trust that server.
#include "workspace/ComparisonStore.h"
#include "workspace/SchemaCompareServices.h"
#include "workspace/ViewModels/ComparisonItemViewModel.h"
#include "workspace/ViewModels/ComparisonViewModel.h"
#include "workspace/ViewModels/MainViewModel.h"
#include "workspace/ViewModels/PickDatabaseViewModel.h"

#include "core/Async.h"
#include "schema_compare/SchemaCompareProject.h"
#include "sql/CloudSqlHosts.h"
#include "sql/SqlService.h"
#include "support/certs/TestCertificates.h"
#include "support/widgets/WidgetTestKit.h"
#include "support/workspace/SampleTdsServer.h"
#include "support/workspace/WorkspaceServices.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <atomic>
#include <gtest/gtest.h>
#include <optional>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {
namespace {

using Sql::SqlSignIn;
using Sql::SqlTarget;
using Testing::SampleTdsServer;

const QString CanaryToken = QStringLiteral("canary-token-trust-38");
const QString CertificateSentence = QStringLiteral("The server's TLS certificate was not accepted: self-signed certificate.");
// 127.0.0.1, where the interceptor listens, lies under it.
const QString LoopbackStandIn = QStringLiteral("0.0.1");

// The signed-in account's credential: a token that opens every database it can reach.
class CanaryCredential final : public Core::Identity::TokenCredential {
public:
    std::atomic<int> asked{0};
    Core::Identity::AccessToken GetToken(const Core::Identity::TokenRequestContext&, Core::CancellationToken) override
    {
        ++asked;
        return {CanaryToken, QDateTime::currentDateTimeUtc().addSecs(3600)};
    }
};

class CertificateTrustTest : public ::testing::Test {
protected:
    CertificateTrustTest()
    {
        server.Scripted().SetCertificate(Testing::TestCertificates::Shared().SelfSigned());
        server.Scripted().AddAccessToken(CanaryToken);
        kit.passwords.Set(server.Server(), SampleTdsServer::UserName, password, false);
    }

    SqlTarget Side(const QString& database, SqlSignIn signIn, bool trust) const
    {
        const bool login = signIn == SqlSignIn::SqlLogin;
        return SqlTarget{server.Server(), database, signIn, trust,
                         login ? std::optional<QString>(SampleTdsServer::UserName) : std::nullopt};
    }

    // What reached the interceptor: each login's password and token.
    QStringList Received()
    {
        QStringList received;
        for (const auto& login : server.Scripted().Logins())
            received << login.Password + u'|' + login.AccessToken.value_or(QString());
        return received;
    }

    const QString password = QString::number(QRandomGenerator::system()->generate64(), 36) + QStringLiteral("-Aa1!");
    SampleTdsServer server{password};
    Testing::WorkspaceServices kit;
    std::shared_ptr<CanaryCredential> credential = std::make_shared<CanaryCredential>();
    // Tokens may go to loopback here, as they would to the cloud: only the certificate
    // check keeps them from the interceptor.
    SchemaCompareServices services{
        [this](std::shared_ptr<Core::Identity::TokenCredential> given) {
            return std::make_shared<Sql::SqlService>(given ? credential : nullptr, kit.passwords,
                                                     Sql::SqlService::ResourceGraphFactory{},
                                                     QList<QString>{QStringLiteral("127.0.0.1")});
        },
        kit.account, kit.assistant, kit.settings, kit.store, kit.dialogs, kit.windows, kit.passwords};
};

TEST_F(CertificateTrustTest, AProjectFileThatTrustsTheServerOpensNothingTheUserDidNotTrust)
{
    const QString asked = QStringLiteral("Trust the certificate of ") + server.Server() + u'?';
    const struct {
        const char* what;
        SqlSignIn signIn;
        bool cloud;              // the server stands in for a cloud SQL host
        QList<bool> answers;     // to "Trust the certificate of ...?"
        bool compared;           // a compare ran and came to a result
        bool listedWithTrust;    // the list's entry trusts the certificate afterwards
        bool passwordSent;
    } cases[] = {
        {"an Entra target", SqlSignIn::Entra, false, {}, false, false, false},
        {"a cloud host", SqlSignIn::SqlLogin, true, {}, false, false, false},
        {"a SQL login with a saved password, not trusted", SqlSignIn::SqlLogin, false, {false}, false, false, false},
        {"a SQL login with a saved password, trusted", SqlSignIn::SqlLogin, false, {true}, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<Sql::CloudSqlHosts::StandIn> cloud;
        if (c.cloud)
            cloud.emplace(LoopbackStandIn);
        // The user's own entry for the pair, its certificate checked.
        const SavedComparison checked(Side(SampleTdsServer::SourceDatabase, c.signIn, false),
                                      Side(SampleTdsServer::TargetDatabase, c.signIn, false));
        kit.store.Save(checked);
        const QString file = kit.folder.filePath(QStringLiteral("handed-over.schemacompare.json"));
        QFile project(file);
        ASSERT_TRUE(project.open(QIODevice::WriteOnly | QIODevice::Truncate));
        project.write(SchemaCompareProject::ToJson(Side(SampleTdsServer::SourceDatabase, c.signIn, true),
                                                   Side(SampleTdsServer::TargetDatabase, c.signIn, true), {})
                          .toUtf8());
        project.close();
        kit.dialogs.Asked.clear();
        kit.dialogs.Answers = c.answers;
        kit.windows.PathAnswers = {file};
        const int loginsBefore = static_cast<int>(server.Scripted().Logins().size());

        MainViewModel main(services);
        Core::WaitFor(main.OpenProjectCommand()->ExecuteAsync());
        if (main.Current()) {
            EXPECT_TRUE(Testing::WaitUntil([&] { return !main.Current()->CompareCommand()->IsRunning(); },
                                           std::chrono::seconds(30)));
        }

        QList<QStringList> questions;
        for (bool answer : c.answers) {
            Q_UNUSED(answer);
            questions.append({asked, QStringLiteral("handed-over.schemacompare.json asks to connect to ") +
                                         server.Server() +
                                         QStringLiteral(" without checking its certificate. Without the check, a machine "
                                                        "that answers in the server's place can read the sign-in, a "
                                                        "saved password included, and every script. Trust it only for "
                                                        "a server on your own network.")});
        }
        EXPECT_EQ(kit.dialogs.Asked, questions);
        ASSERT_EQ(kit.store.Comparisons().size(), 1);
        EXPECT_EQ(kit.store.Comparisons()[0].Target.TrustServerCertificate, c.listedWithTrust);
        const QStringList received = Received().mid(loginsBefore);
        EXPECT_EQ(received.join(u' ').contains(password), c.passwordSent) << received.join(u' ').toStdString();
        EXPECT_FALSE(received.join(u' ').contains(CanaryToken));
        if (c.compared) {
            ASSERT_NE(main.Current(), nullptr);
            EXPECT_EQ(main.Current()->Error(), std::nullopt);
            EXPECT_TRUE(main.Current()->Pair().has_value());
        } else if (c.answers.isEmpty()) {
            // Refused at the handshake, before any sign-in was sent.
            ASSERT_NE(main.Current(), nullptr);
            EXPECT_EQ(main.Current()->Error(), CertificateSentence);
            EXPECT_EQ(received, QStringList());
        } else {
            // No opens nothing: the user's entry stays as it was and nothing is compared.
            EXPECT_EQ(main.Current(), nullptr);
            EXPECT_EQ(kit.store.Comparisons()[0], checked);
            EXPECT_EQ(received, QStringList());
        }
        kit.store.Remove(checked);
    }
    EXPECT_EQ(credential->asked.load(), 0);
}

// The trust box of the pick window is the user's own choice, and still never reaches an
// Entra sign-in or a cloud host.
TEST_F(CertificateTrustTest, ThePickWindowsTrustBoxReachesOnlyServersWhoseCertificateMayGoUnchecked)
{
    const struct {
        const char* what;
        SqlSignIn signIn;
        bool cloud;
        bool accepted;
    } cases[] = {
        {"Entra", SqlSignIn::Entra, false, false},
        {"a SQL login to a cloud host", SqlSignIn::SqlLogin, true, false},
        {"a SQL login to the user's own server", SqlSignIn::SqlLogin, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<Sql::CloudSqlHosts::StandIn> cloud;
        if (c.cloud)
            cloud.emplace(LoopbackStandIn);
        PickDatabaseViewModel pick(services, QStringLiteral("Target"), std::nullopt);
        pick.IsAzure.Set(false);
        pick.UseEntra.Set(c.signIn == SqlSignIn::Entra);
        pick.UseSqlLogin.Set(c.signIn == SqlSignIn::SqlLogin);
        pick.ServerName.Set(server.Server());
        pick.UserName.Set(SampleTdsServer::UserName);
        pick.TrustServerCertificate.Set(true);
        pick.DatabaseName.Set(SampleTdsServer::TargetDatabase);
        kit.dialogs.Asked.clear();
        kit.dialogs.Answers = {false};
        const int loginsBefore = static_cast<int>(server.Scripted().Logins().size());

        Core::WaitFor(pick.PickCommand()->ExecuteAsync());
        const QStringList received = Received().mid(loginsBefore);
        EXPECT_EQ(pick.IsDone.Get(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(pick.Result, Side(SampleTdsServer::TargetDatabase, SqlSignIn::SqlLogin, true));
            EXPECT_EQ(received, QStringList{password + u'|'});
            continue;
        }
        ASSERT_EQ(kit.dialogs.Asked.size(), 1);
        EXPECT_EQ(kit.dialogs.Asked[0][1], CertificateSentence);
        EXPECT_EQ(pick.Error.Get(), CertificateSentence);
        EXPECT_EQ(received, QStringList());
    }
    EXPECT_EQ(credential->asked.load(), 0);
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
