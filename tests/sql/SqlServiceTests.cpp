// The SQL service against scripted servers: opening with each sign-in and outcome, the
// connection test, schema reads, the master listing and backups, and the Azure listing
// against a loopback Resource Graph. After every sign-in the
// password and token are looked for wherever they must never be.

#include "CatalogueReadTestKit.h"

#include "core/Exception.h"
#include "core/Resources/ResourceGraphService.h"
#include "sql/CloudSqlHosts.h"
#include "sql/SqlBackup.h"
#include "sql/SqlErrors.h"
#include "sql/SqlPasswordRequiredException.h"
#include "support/core/FakeSecretStore.h"
#include "support/core/LogCapture.h"
#include "support/core/LoopbackHttpsServer.h"
#include "support/core/TestHttpClient.h"

#include <QFuture>
#include <QRegularExpression>
#include <QTimeZone>
#include <QTcpServer>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using namespace CatalogueReadTest;
using namespace Tarnwick;
namespace Identity = Tarnwick::Core::Identity;

const QString CanaryPassword = QStringLiteral("canary-Pw-7731");
const QString CanaryToken = QStringLiteral("canary-token-5a9e");

// The account's credential: a fixed token, and every request it was asked.
class FakeCredential : public Identity::TokenCredential {
public:
    Identity::AccessToken GetToken(const Identity::TokenRequestContext& request, Core::CancellationToken) override
    {
        std::lock_guard lock(mutex_);
        requests_.append(request);
        return {CanaryToken, QDateTime::currentDateTimeUtc().addSecs(3600)};
    }
    QList<Identity::TokenRequestContext> Requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    mutable std::mutex mutex_;
    QList<Identity::TokenRequestContext> requests_;
};

// Every message of a failure and its inner failures.
QStringList Messages(std::exception_ptr failure)
{
    QStringList messages;
    while (failure) {
        const auto info = Core::DescribeException(failure);
        messages.append(info.Message);
        failure = info.Inner;
    }
    return messages;
}

struct World {
    World() : passwords(store) {}
    T::ScriptedTdsServer server;
    T::FakeSecretStore store;
    SqlPasswords passwords;
    T::LogCapture log;
    std::shared_ptr<FakeCredential> credential = std::make_shared<FakeCredential>();
    bool withCredential = true;

    // The scripted server listens on loopback, which the client's token host list leaves
    // out by default; these tests add it, as a user's own server name would be added.
    SqlService Service()
    {
        return SqlService(withCredential ? credential : nullptr, passwords, {}, {QStringLiteral("localhost")});
    }
    SqlTarget Target(SqlSignIn signIn) const
    {
        SqlTarget t = TargetFor(server);
        t.SignIn = signIn;
        t.UserName = signIn == SqlSignIn::SqlLogin ? std::optional<QString>(LoginName) : std::nullopt;
        return t;
    }
};

class SqlServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TrustTestAuthority(); }
};

TEST_F(SqlServiceTest, OpensWithEachSignInOrSaysWhyNot)
{
    const QString opened = QStringLiteral(R"(^Opened Sales on localhost,\d+ with (a SQL login|Entra) in \d+ ms, SQL Server \S+$)");
    const QString failed = QStringLiteral(R"(^Opening Sales on localhost,\d+ with (a SQL login|Entra) after \d+ ms failed: )");
    const QString refused = QStringLiteral(
        R"(^Opening Sales on localhost,\d+ with a SQL login: SQL Server refused the login's password \(18456\)$)");
    struct Case {
        const char* what;
        SqlSignIn signIn;
        std::function<void(World&, SqlTarget&)> arrange;
        std::function<void(const std::exception_ptr&)> failure;  // none: the opening succeeds
        QString logLine;                                          // none: nothing logged
        bool passwordKept;
    };
    const std::vector<Case> cases = {
        {"SQL login with its password", SqlSignIn::SqlLogin,
         [](World& w, SqlTarget& t) { w.passwords.Set(t.Server, LoginName, CanaryPassword, true); }, nullptr, opened,
         true},
        {"SQL login without a password", SqlSignIn::SqlLogin, [](World&, SqlTarget&) {},
         [](const std::exception_ptr& f) {
             ExpectFailureOf<SqlPasswordRequiredException>(f);
             try {
                 std::rethrow_exception(f);
             } catch (const SqlPasswordRequiredException& e) {
                 EXPECT_FALSE(e.Refused());
                 EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Enter the password for sa on localhost,")));
             } catch (...) {
             }
         },
         QString(), false},
        {"SQL login refused", SqlSignIn::SqlLogin,
         [](World& w, SqlTarget& t) { w.passwords.Set(t.Server, LoginName, QStringLiteral("canary-Wrong-1"), true); },
         [](const std::exception_ptr& f) {
             try {
                 std::rethrow_exception(f);
             } catch (const SqlPasswordRequiredException& e) {
                 EXPECT_TRUE(e.Refused());
                 EXPECT_TRUE(e.Message().startsWith(QStringLiteral("SQL Server refused the password for sa on ")));
                 ExpectFailureOf<SqlServerException>(e.Inner());
             } catch (const std::exception& e) {
                 ADD_FAILURE() << e.what();
             }
         },
         refused, false},
        {"another login failure before the refusal", SqlSignIn::SqlLogin,
         [](World& w, SqlTarget& t) {
             w.passwords.Set(t.Server, LoginName, CanaryPassword, true);
             w.server.SetLoginErrors({T::TdsMessage(4060, 11, QStringLiteral("Cannot open database \"Sales\".")),
                                      T::TdsMessage(18456, 14, QStringLiteral("Login failed for user 'sa'."))});
         },
         [](const std::exception_ptr& f) {
             try {
                 std::rethrow_exception(f);
             } catch (const SqlServerException& e) {
                 EXPECT_EQ(e.Number(), 4060);
             } catch (const std::exception& e) {
                 ADD_FAILURE() << e.what();
             }
         },
         failed, true},
        {"Entra with the account's token", SqlSignIn::Entra,
         [](World& w, SqlTarget&) { w.server.AddAccessToken(CanaryToken); }, nullptr, opened, false},
        {"Entra refused", SqlSignIn::Entra, [](World&, SqlTarget&) {}, ExpectFailureOf<SqlServerException>, failed, false},
        {"Entra without a signed-in account", SqlSignIn::Entra, [](World& w, SqlTarget&) { w.withCredential = false; },
         [](const std::exception_ptr& f) {
             try {
                 std::rethrow_exception(f);
             } catch (const Core::InvalidOperationException& e) {
                 EXPECT_EQ(e.Message(), QStringLiteral("Sign in to Tarnwick first. Entra sign-in to SQL and listing "
                                                       "Azure databases need it."));
             } catch (const std::exception& e) {
                 ADD_FAILURE() << e.what();
             }
         },
         QString(), false},
        {"blank server", SqlSignIn::SqlLogin, [](World&, SqlTarget& t) { t.Server = QStringLiteral("  "); },
         ExpectFailureOf<Core::ArgumentException>, QString(), false},
        {"blank database", SqlSignIn::Entra, [](World&, SqlTarget& t) { t.Database = QString(); },
         ExpectFailureOf<Core::ArgumentException>, QString(), false},
        {"blank login name", SqlSignIn::SqlLogin, [](World&, SqlTarget& t) { t.UserName = QStringLiteral(" "); },
         [](const std::exception_ptr& f) {
             try {
                 std::rethrow_exception(f);
             } catch (const Core::ArgumentException& e) {
                 EXPECT_EQ(e.ArgumentName(), QStringLiteral("Target"));
                 EXPECT_TRUE(e.Message().startsWith(QStringLiteral("A SQL login needs a user name.")));
             } catch (const std::exception& e) {
                 ADD_FAILURE() << e.what();
             }
         },
         QString(), false},
        {"unreachable server", SqlSignIn::SqlLogin,
         [](World& w, SqlTarget& t) {
             QTcpServer probe;
             ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
             t.Server = QStringLiteral("localhost,%1").arg(probe.serverPort());
             w.passwords.Set(t.Server, LoginName, CanaryPassword, true);
         },
         ExpectFailureOf<SqlConnectionException>, failed, true},
        {"certificate for another host", SqlSignIn::SqlLogin,
         [](World& w, SqlTarget& t) {
             w.server.SetCertificate(T::TestCertificates::Shared().WrongName());
             w.passwords.Set(t.Server, LoginName, CanaryPassword, true);
         },
         [](const std::exception_ptr& f) {
             ExpectFailureOf<SqlTlsException>(f);
             EXPECT_TRUE(SqlErrors::IsCertificateProblem(f));
         },
         failed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        w.server.AddSqlLogin(LoginName, CanaryPassword);
        SqlTarget target = w.Target(c.signIn);
        c.arrange(w, target);
        SqlService service = w.Service();
        std::exception_ptr failure;
        try {
            auto connection = service.Open(target, {});
            EXPECT_TRUE(connection->IsOpen());
        } catch (...) {
            failure = std::current_exception();
        }
        if (c.failure) {
            ASSERT_TRUE(failure) << "opened";
            c.failure(failure);
        } else if (failure) {
            FAIL() << Messages(failure).join(u'\n').toStdString();
        }
        const QStringList lines = w.log.Entries(QStringLiteral("Sql"));
        if (c.failure && c.logLine.isEmpty()) {
            EXPECT_EQ(w.server.ConnectionCount(), 0) << "a failure before the opening reached the server";
        }
        if (c.logLine.isEmpty()) {
            EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
        } else {
            ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
            EXPECT_TRUE(QRegularExpression(c.logLine).match(lines[0]).hasMatch()) << lines[0].toStdString();
        }
        if (c.signIn == SqlSignIn::SqlLogin && !Core::IsNullOrWhiteSpace(target.UserName)
            && !Core::IsNullOrWhiteSpace(QStringView(target.Server))) {
            EXPECT_EQ(w.passwords.Get(target.Server, *target.UserName).has_value(), c.passwordKept);
        }
        // Neither secret anywhere but in the client's credential and the token callback.
        const QString everything = w.log.Text() + Messages(failure).join(u'\n') + target.ToString()
            + SqlService::BuildConnectionString(TargetFor(w.server)).ToString();
        EXPECT_FALSE(everything.contains(CanaryPassword));
        EXPECT_FALSE(everything.contains(CanaryToken));
    }
}

// An interceptor on the path with a self-signed certificate for the server's name: a
// target's trust flag opens the connection to it only where the certificate may go
// unchecked at all, so neither the account's token nor a cloud server's password
// reaches it.
TEST(CloudSqlHostsTable, ServersAsUsersWriteThemWithOrWithoutTheFinalDot)
{
    const std::pair<const char*, bool> cases[] = {
        {"sales.database.windows.net", true},
        {"sales.database.windows.net.", true},
        {"tcp:sales.database.windows.net.", true},
        {"sales.database.windows.net.,1433", true},
        {"tcp:Sales.Database.Windows.Net.,1433", true},
        {"sales.database.windows.net.\\inst", true},
        {"sales.database.windows.net..", false},
        {"sales.database.windows.net.evil.example.", false},
        {"sql01.", false},
    };
    for (const auto& [server, cloud] : cases) {
        EXPECT_EQ(CloudSqlHosts::Contains(QString::fromUtf8(server)), cloud) << server;
        // A SQL login keeps its trust flag only where the host is not the cloud's.
        const SqlTarget target{QString::fromUtf8(server), QStringLiteral("Sales"), SqlSignIn::SqlLogin, true,
                               QStringLiteral("app")};
        EXPECT_EQ(CloudSqlHosts::TrustsCertificate(target), !cloud) << server;
    }
}

TEST_F(SqlServiceTest, TrustNeverReachesAnEntraTargetOrACloudHost)
{
    const struct {
        const char* what;
        SqlSignIn signIn;
        bool cloud; // the server's host stands in for a cloud SQL host
        bool opens;
    } cases[] = {
        {"Entra", SqlSignIn::Entra, false, false},
        {"SQL login on a cloud host", SqlSignIn::SqlLogin, true, false},
        {"SQL login on the user's own server", SqlSignIn::SqlLogin, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        w.server.SetCertificate(T::TestCertificates::Shared().SelfSigned());
        w.server.AddSqlLogin(LoginName, CanaryPassword);
        w.server.AddAccessToken(CanaryToken);
        std::optional<CloudSqlHosts::StandIn> cloud;
        if (c.cloud)
            cloud.emplace(QStringLiteral("localhost"));
        SqlTarget target = w.Target(c.signIn);
        target.TrustServerCertificate = true;
        w.passwords.Set(target.Server, LoginName, CanaryPassword, false);
        EXPECT_EQ(CloudSqlHosts::TrustsCertificate(target), c.opens);

        SqlService service = w.Service();
        std::exception_ptr failure;
        try {
            service.Open(target, {});
        } catch (...) {
            failure = std::current_exception();
        }
        if (c.opens) {
            EXPECT_EQ(failure, nullptr) << Messages(failure).join(u'\n').toStdString();
            ASSERT_EQ(w.server.Logins().size(), 1u);
            EXPECT_EQ(w.server.Logins()[0].Password, CanaryPassword);
            continue;
        }
        ASSERT_NE(failure, nullptr) << "opened";
        ExpectFailureOf<SqlTlsException>(failure);
        EXPECT_TRUE(Messages(failure).join(u' ').contains(QStringLiteral("self-signed certificate")))
            << Messages(failure).join(u'\n').toStdString();
        EXPECT_TRUE(w.server.Logins().empty());
        EXPECT_TRUE(w.credential->Requests().isEmpty());
    }
}

// Without the loopback host added, the client's own list holds only the cloud SQL
// domains: no connection is made and no token is asked for.
TEST_F(SqlServiceTest, EntraTokensGoOnlyToCloudSqlHostsByDefault)
{
    World w;
    w.server.AddAccessToken(CanaryToken);
    SqlService service(w.credential, w.passwords);
    EXPECT_THROW(service.Open(w.Target(SqlSignIn::Entra), {}), SqlConnectionException);
    EXPECT_TRUE(w.credential->Requests().isEmpty());
    EXPECT_TRUE(w.server.Logins().empty());
}

TEST_F(SqlServiceTest, EntraAsksForTheResourcesDefaultScopeInTheAuthoritysTenant)
{
    World w;
    w.server.AddAccessToken(CanaryToken);
    w.server.SetFedAuthInfo(QStringLiteral("https://login.microsoftonline.com/4f1c2d9e-tenant/"),
                            QStringLiteral("https://database.windows.net/"));
    SqlService service = w.Service();
    service.Open(w.Target(SqlSignIn::Entra), {});
    const auto requests = w.credential->Requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].Scopes.List(), QList<QString>({QStringLiteral("https://database.windows.net/.default")}));
    EXPECT_EQ(requests[0].TenantId, QStringLiteral("4f1c2d9e-tenant"));
}

TEST_F(SqlServiceTest, CancelWhileOpeningIsACancel)
{
    World w;
    w.server.AddSqlLogin(LoginName, CanaryPassword);
    w.server.SetLoginDelay(std::chrono::seconds(30));
    SqlTarget target = w.Target(SqlSignIn::SqlLogin);
    w.passwords.Set(target.Server, LoginName, CanaryPassword, false);
    SqlService service = w.Service();
    std::stop_source stop;
    const auto canceller = CancelSoon(stop);
    EXPECT_THROW(service.Open(target, stop.get_token()), Core::OperationCanceled);
    EXPECT_TRUE(w.passwords.Get(target.Server, LoginName).has_value());
}

TEST_F(SqlServiceTest, TestReportsWhatTheServerSays)
{
    for (const bool serverNamesDatabase : {true, false}) {
        SCOPED_TRACE(serverNamesDatabase ? "with DB_NAME()" : "DB_NAME() NULL");
        World w;
        w.server.AddSqlLogin(LoginName, CanaryPassword);
        T::CatalogueScript script;
        if (serverNamesDatabase)
            script.TestDatabase = QStringLiteral("Sales_Live");
        else
            script.TestDatabase.reset();
        T::ScriptCatalogue(w.server, T::CatalogueSample::Load(QStringLiteral("source")), script);
        SqlTarget target = w.Target(SqlSignIn::SqlLogin);
        w.passwords.Set(target.Server, LoginName, CanaryPassword, false);
        SqlService service = w.Service();
        const SqlConnectionReport report = Core::WaitFor(service.TestAsync(target, {}));
        EXPECT_EQ(report, (SqlConnectionReport{target.Server,
                                               serverNamesDatabase ? QStringLiteral("Sales_Live") : target.Database,
                                               LoginName, QStringLiteral("17.0.1000.7"),
                                               QStringLiteral("Developer Edition (64-bit)")}));
        EXPECT_EQ(w.server.Requests().back().Text, SqlService::TestQuery);
    }
}

TEST_F(SqlServiceTest, ListsTheUserDatabasesFromMasterWhateverTheTarget)
{
    for (const bool none : {false, true}) {
        SCOPED_TRACE(none ? "no user database" : "three user databases");
        World w;
        w.server.AddSqlLogin(LoginName, CanaryPassword);
        T::ScriptCatalogue(w.server, T::CatalogueSample::Load(QStringLiteral("source")));
        if (none) {
            T::TdsResultSet empty;
            empty.Columns = {T::Column(QStringLiteral("name"), T::TdsType::NVarChar, 128).NotNull()};
            w.server.OnBatch(T::CatalogueTexts::DatabasesQuery).Returns(empty);
        }
        SqlTarget target = w.Target(SqlSignIn::SqlLogin);
        w.passwords.Set(target.Server, LoginName, CanaryPassword, false);
        SqlService service = w.Service();
        const QStringList names = Core::WaitFor(service.GetServerDatabasesAsync(target, {}));
        EXPECT_EQ(names, none ? QStringList()
                              : QStringList({QStringLiteral("Archive"), QStringLiteral("Sales"),
                                             QStringLiteral("Staging")}));
        ASSERT_EQ(w.server.Logins().size(), 1u);
        EXPECT_EQ(w.server.Logins()[0].Database, QStringLiteral("master"));
    }
}

TEST_F(SqlServiceTest, ReadSchemaOpensReadsAndCloses)
{
    World w;
    w.server.AddSqlLogin(LoginName, CanaryPassword);
    T::ScriptCatalogue(w.server, T::CatalogueSample::Load(QStringLiteral("target")));
    SqlTarget target = w.Target(SqlSignIn::SqlLogin);
    w.passwords.Set(target.Server, LoginName, CanaryPassword, false);
    SqlService service = w.Service();
    const auto schema = Core::WaitFor(service.ReadSchemaAsync(target, {}));
    EXPECT_EQ(schema.Server, target.Server);
    EXPECT_EQ(schema.Tables.size(), 8);
    ASSERT_TRUE(schema.ServerInfo.has_value());
    EXPECT_EQ(schema.ServerInfo->Name, QStringLiteral("SQLPROD01"));
}

TEST(SqlServiceStatics, TenantFromAuthority)
{
    const struct {
        const char* authority;
        std::optional<const char*> tenant;
    } cases[] = {
        {"https://login.microsoftonline.com/72f988bf-86f1-41af-91ab-2d7cd011db47/oauth2", "72f988bf-86f1-41af-91ab-2d7cd011db47"},
        {"https://login.microsoftonline.com/contoso.onmicrosoft.com/", "contoso.onmicrosoft.com"},
        {"https://login.microsoftonline.com/ORGANIZATIONS/", std::nullopt},
        {"https://login.microsoftonline.com/common", std::nullopt},
        {"https://login.microsoftonline.com/", std::nullopt},
        {"https://login.microsoftonline.com", std::nullopt},
        {"login.microsoftonline.com/tenant", std::nullopt},
        {"not a url at all", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto tenant = SqlService::TenantFromAuthority(QString::fromLatin1(c.authority));
        EXPECT_EQ(tenant, c.tenant ? std::optional<QString>(QString::fromLatin1(*c.tenant)) : std::nullopt)
            << c.authority;
    }
    EXPECT_FALSE(SqlService::TenantFromAuthority(std::nullopt).has_value());
}

TEST(SqlServiceStatics, GetAccessTokenAsksForOneDefaultScope)
{
    const struct {
        const char* resource;
        const char* authority;
        const char* scope;
        std::optional<const char*> tenant;
    } cases[] = {
        {"https://database.windows.net/", "https://login.microsoftonline.com/common", "https://database.windows.net/.default", std::nullopt},
        {"https://database.windows.net", "https://login.microsoftonline.com/t-1/", "https://database.windows.net/.default", "t-1"},
        {"https://database.windows.net//", "", "https://database.windows.net/.default", std::nullopt},
    };
    for (const auto& c : cases) {
        FakeCredential credential;
        const SqlAccessToken token = SqlService::GetAccessToken(credential, QString::fromLatin1(c.resource),
                                                                QString::fromLatin1(c.authority), {});
        EXPECT_EQ(token.Token, CanaryToken);
        const auto requests = credential.Requests();
        ASSERT_EQ(requests.size(), 1);
        const auto& request = requests[0];
        EXPECT_EQ(request.Scopes.List(), QList<QString>({QString::fromLatin1(c.scope)})) << c.resource;
        EXPECT_EQ(request.TenantId, c.tenant ? std::optional<QString>(QString::fromLatin1(*c.tenant)) : std::nullopt);
    }
}

TEST(SqlBackupTest, CanBackUp)
{
    const auto server = [](int edition) {
        Schema::ServerInfo info;
        info.EngineEdition = edition;
        return std::optional<Schema::ServerInfo>(info);
    };
    const struct {
        const char* server;
        std::optional<Schema::ServerInfo> info;
        bool expected;
    } cases[] = {
        {"sql01", server(3), true},          {"sql01", server(1), true},
        {"sql01", server(4), true},          {"sql01", server(5), false},
        {"sql01", server(8), false},         {"sql01", server(0), false},
        {"sql01.corp.local", std::nullopt, true},
        {" SALES.DATABASE.WINDOWS.NET ", std::nullopt, false},
        {"sales.database.windows.net", server(3), true},
    };
    for (const auto& c : cases) {
        SqlTarget target{QString::fromLatin1(c.server), QStringLiteral("Sales")};
        EXPECT_EQ(SqlBackup::CanBackUp(target, c.info), c.expected) << c.server;
    }
}

TEST(SqlBackupTest, FileNamesAndPaths)
{
    const QDateTime made(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC);
    EXPECT_EQ(SqlBackup::FileName(QStringLiteral("Sales Data"), made), QStringLiteral("Sales_Data-20240305-140709.bak"));
    EXPECT_EQ(SqlBackup::FileName(QStringLiteral("Sales Data"), made.toOffsetFromUtc(2 * 3600)),
              QStringLiteral("Sales_Data-20240305-140709.bak"));
    EXPECT_EQ(SqlBackup::FileName(QStringLiteral(" Ünïcode]db-1_x"), made),
              QStringLiteral("_Ünïcode_db-1_x-20240305-140709.bak"));
    const struct {
        std::optional<const char*> folder;
        const char* path;
    } paths[] = {
        {"/var/opt/mssql/data", "/var/opt/mssql/data/f.bak"},
        {"/var/opt/mssql/data/", "/var/opt/mssql/data/f.bak"},
        {"D:\\Backup", "D:\\Backup\\f.bak"},
        {"D:\\Backup\\", "D:\\Backup\\f.bak"},
        {"  ", "f.bak"},
        {std::nullopt, "f.bak"},
    };
    for (const auto& p : paths)
        EXPECT_EQ(SqlBackup::PathIn(p.folder ? std::optional<QString>(QString::fromLatin1(*p.folder)) : std::nullopt,
                                    QStringLiteral("f.bak")),
                  QString::fromLatin1(p.path));
}

TEST_F(SqlServiceTest, BackUpNamesTheOpenedDatabaseAndPassesThePathAsAParameter)
{
    World w;
    w.server.AddSqlLogin(LoginName, CanaryPassword);
    T::ScriptCatalogue(w.server, T::CatalogueSample::Load(QStringLiteral("source")));
    const QString statement = QStringLiteral("BACKUP DATABASE [Sal]]es] TO DISK = @file WITH COPY_ONLY, INIT, CHECKSUM;");
    w.server.OnRpc(statement).RowCount(0);
    SqlTarget target = w.Target(SqlSignIn::SqlLogin);
    target.Database = QStringLiteral(" Sal]es");
    w.passwords.Set(target.Server, LoginName, CanaryPassword, false);
    SqlService service = w.Service();
    auto connection = service.Open(target, {});
    const QDateTime made(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC);
    const QString where = SqlBackup::BackUp(*connection, target.Database, made, {});
    EXPECT_EQ(where, QStringLiteral("/var/opt/mssql/data/_Sal_es-20240305-140709.bak"));
    const auto requests = w.server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Text, T::CatalogueTexts::BackupFolderQuery);
    EXPECT_EQ(requests[1].Kind, T::RequestKind::Rpc);
    ASSERT_GE(requests[1].Parameters.size(), 3u);
    EXPECT_EQ(requests[1].Parameters[0].Text, statement);
    EXPECT_EQ(requests[1].Parameters[2].Text, where);
    EXPECT_EQ(w.server.Logins()[0].Database, QStringLiteral("Sal]es"));
}

TEST_F(SqlServiceTest, BackUpWithoutAFolderOrCancelled)
{
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "no default folder");
        World w;
        w.server.AddSqlLogin(LoginName, CanaryPassword);
        T::TdsResultSet noFolder;
        noFolder.Columns = {T::Column({}, T::TdsType::NVarChar, 4000)};
        noFolder.Rows = {{T::TdsValue()}};
        w.server.OnBatch(T::CatalogueTexts::BackupFolderQuery).Returns(noFolder);
        auto& backup = w.server.OnRpc(QStringLiteral("BACKUP DATABASE [Sales] TO DISK = @file WITH COPY_ONLY, INIT, CHECKSUM;"));
        if (cancel)
            backup.Delay(std::chrono::seconds(30));
        backup.RowCount(0);
        SqlTarget target = w.Target(SqlSignIn::SqlLogin);
        w.passwords.Set(target.Server, LoginName, CanaryPassword, false);
        SqlService service = w.Service();
        auto connection = service.Open(target, {});
        const QDateTime made(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC);
        if (!cancel) {
            EXPECT_EQ(SqlBackup::BackUp(*connection, target.Database, made, {}),
                      QStringLiteral("Sales-20240305-140709.bak, in the server's default backup folder"));
            continue;
        }
        std::stop_source stop;
        const auto canceller = CancelSoon(stop);
        EXPECT_THROW(SqlBackup::BackUp(*connection, target.Database, made, stop.get_token()), Core::OperationCanceled);
        EXPECT_TRUE(w.server.WaitForAttention(std::chrono::seconds(5)));
    }
}

} // namespace

namespace {


const QByteArray GraphPath = "/providers/Microsoft.ResourceGraph/resources";

class GraphCredential : public Identity::TokenCredential {
public:
    Identity::AccessToken GetToken(const Identity::TokenRequestContext&, Core::CancellationToken) override
    {
        return {QStringLiteral("canary-graph-4410"), QDateTime::currentDateTimeUtc().addSecs(3600)};
    }
};

struct Listing {
    Listing(std::shared_ptr<Identity::TokenCredential> credential)
        : passwords(store)
        , service(std::move(credential), passwords, [this](std::shared_ptr<Identity::TokenCredential> c) {
            ++clientsMade;
            return std::make_unique<Core::Resources::ResourceGraphService>(
                std::move(c), graph.Url(QString()).toString(), &T::TestHttpClient());
        })
    {
    }
    T::LoopbackHttpsServer graph;
    T::FakeSecretStore store;
    SqlPasswords passwords;
    std::atomic<int> clientsMade = 0;
    SqlService service;
};

T::HttpScriptedResponse Page(const char* data, const char* skipToken = nullptr)
{
    QByteArray body = QByteArray("{\"totalRecords\":9,\"data\":") + data;
    if (skipToken)
        body += QByteArray(",\"$skipToken\":\"") + skipToken + '"';
    return T::HttpScriptedResponse::Json(200, "OK", body + '}');
}

TEST(AzureListing, ListsEveryPageAndFillsWhatTheCloudLeftOut)
{
    Listing l(std::make_shared<GraphCredential>());
    std::atomic<int> page = 0;
    l.graph.On("POST", GraphPath, [&](const T::RecordedHttpRequest&) {
        if (page++ == 0)
            return Page(R"([{"id":"/subscriptions/s1/resourceGroups/rg/providers/Microsoft.Sql/servers/alpha/databases/Sales",
                "name":"Sales","serverName":"alpha","serverHost":"alpha.database.windows.net","location":"westeurope",
                "resourceGroup":"rg","subscriptionId":"s1","subscriptionName":"Prod","tenantId":"t1","serviceObjective":"S0"}])",
                        "next");
        return Page(R"([
            {"id":"/subscriptions/s1/resourceGroups/rg/providers/Microsoft.Sql/SERVERS/Beta/databases/Hr","name":"Hr",
             "location":42,"resourceGroup":null},
            {"id":"/subscriptions/s1/resourceGroups/rg/providers/Microsoft.Sql/servers/gamma/databases/Ops","name":"Ops",
             "serverName":"gamma"},
            {"id":"/subscriptions/s1/whatever","name":"Orphan"}])");
    });
    const auto databases = Core::WaitFor(l.service.GetAzureDatabasesAsync(QStringLiteral("t1"), {}));
    ASSERT_EQ(databases.size(), 3);
    EXPECT_EQ(databases[0],
              (SqlDatabaseInfo{QStringLiteral("alpha.database.windows.net"), QStringLiteral("alpha"),
                               QStringLiteral("Sales"), QStringLiteral("westeurope"), QStringLiteral("rg"),
                               QStringLiteral("s1"), QStringLiteral("Prod"), QStringLiteral("t1"), QStringLiteral("S0"),
                               QStringLiteral("/subscriptions/s1/resourceGroups/rg/providers/Microsoft.Sql/servers/"
                                              "alpha/databases/Sales")}));
    EXPECT_EQ(databases[1].ServerName, QStringLiteral("Beta"));
    EXPECT_EQ(databases[1].Server, QStringLiteral("Beta") + SqlService::AzureSqlServerSuffix);
    EXPECT_EQ(databases[1].Location, QString());
    EXPECT_EQ(databases[1].ResourceGroup, QString());
    EXPECT_EQ(databases[2].Server, QStringLiteral("gamma.database.windows.net"));

    const auto requests = l.graph.Requests();
    ASSERT_EQ(requests.size(), 2);
    const auto body = Core::JsonText::Parse(requests[0].Body);
    EXPECT_EQ(QString::fromStdString(body.at("query").get<std::string>()), SqlService::AzureDatabasesQuery);
}

TEST(AzureListing, TheQueryIsTheSevenLinesOfTheListing)
{
    const QStringList lines = SqlService::AzureDatabasesQuery.split(u'\n');
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], QStringLiteral("resources"));
    EXPECT_EQ(lines[1], QStringLiteral(R"(| where type =~ "microsoft.sql/servers/databases" and name !~ "master")"));
    EXPECT_EQ(lines[2], QStringLiteral(R"(| extend serverId = tolower(tostring(split(id, "/databases/")[0])))"));
    EXPECT_EQ(lines[3], QStringLiteral(R"(| join kind=leftouter (resources | where type =~ "microsoft.sql/servers" | project serverId = tolower(id), serverName = name, serverHost = tostring(properties.fullyQualifiedDomainName)) on serverId)"));
    EXPECT_EQ(lines[4], QStringLiteral(R"(| join kind=leftouter (resourcecontainers | where type =~ "microsoft.resources/subscriptions" | project subscriptionId, subscriptionName = name) on subscriptionId)"));
    EXPECT_EQ(lines[5], QStringLiteral(R"(| project id, name, serverName, serverHost, location, resourceGroup, subscriptionId, subscriptionName, tenantId, serviceObjective = tostring(properties.currentServiceObjectiveName))"));
    EXPECT_EQ(lines[6], QStringLiteral("| order by serverName asc, name asc"));
}

TEST(AzureListing, WithoutAnAccountNothingIsSentAndTheNextCallTriesAgain)
{
    Listing l(nullptr);
    l.graph.On("POST", GraphPath, Page("[]"));
    try {
        Core::WaitFor(l.service.GetAzureDatabasesAsync(std::nullopt, {}));
        FAIL() << "listed without an account";
    } catch (const Core::InvalidOperationException& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Sign in to Tarnwick first. Entra sign-in to SQL and listing Azure databases need it."));
    }
    EXPECT_THROW(Core::WaitFor(l.service.GetAzureDatabasesAsync(std::nullopt, {})), Core::InvalidOperationException);
    EXPECT_EQ(l.clientsMade, 0);
    EXPECT_TRUE(l.graph.Requests().isEmpty());
}

// A Resource Graph that answers at once with no rows, so racing threads meet only on the
// making of the client.
class EmptyGraph : public Core::Resources::IResourceGraphService {
public:
    QCoro::Task<std::vector<Core::Json>> QueryAsync(QString, Core::OptionalText, Core::CancellationToken) override
    {
        co_return std::vector<Core::Json>();
    }
};

TEST(AzureListing, RacingFirstCallsMakeOneClient)
{
    T::FakeSecretStore store;
    SqlPasswords passwords(store);
    std::atomic<int> made = 0;
    SqlService service(std::make_shared<GraphCredential>(), passwords, [&](std::shared_ptr<Identity::TokenCredential>) {
        ++made;
        // Widen the window in which a second caller could slip in.
        QThread::msleep(50);
        return std::make_unique<EmptyGraph>();
    });
    QList<QFuture<qsizetype>> racers;
    for (int i = 0; i < 6; ++i)
        racers.append(QtConcurrent::run([&] { return Core::WaitFor(service.GetAzureDatabasesAsync(std::nullopt, {})).size(); }));
    for (auto& racer : racers)
        EXPECT_EQ(racer.result(), 0);
    EXPECT_EQ(made, 1);
}

TEST(AzureListing, ServerNamesFromIdsAndTextMembers)
{
    EXPECT_EQ(SqlService::ServerNameFromId(QStringLiteral("/subscriptions/s/providers/Microsoft.Sql/SERVERS/Sql01/databases/d")),
              QStringLiteral("Sql01"));
    EXPECT_EQ(SqlService::ServerNameFromId(QStringLiteral("/subscriptions/s/servers/tail")), QStringLiteral("tail"));
    EXPECT_EQ(SqlService::ServerNameFromId(QStringLiteral("/subscriptions/s/databases/d")), QString());
    const auto row = Core::JsonText::Parse(R"({"a":"x","n":1,"z":null,"o":{"a":"y"}})");
    EXPECT_EQ(SqlService::GetText(row, "a"), QStringLiteral("x"));
    for (const char* name : {"n", "z", "o", "missing"})
        EXPECT_EQ(SqlService::GetText(row, name), QString()) << name;
}

} // namespace
