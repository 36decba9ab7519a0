// The pick-database dialog's view model: the form's target, listing, testing the
// chosen database and taking it anyway, and a window closed in the middle of it all.
#include "workspace/ViewModels/PickDatabaseViewModel.h"

#include "core/Exception.h"
#include "core/Identity/SignInService.h"
#include "core/Identity/TokenCache.h"
#include "core/Resources/ResourceGraphService.h"
#include "sql/SqlService.h"
#include "sql/SqlErrors.h"
#include "support/certs/TestCertificates.h"
#include "support/core/FakeIdentityProvider.h"
#include "support/core/LoopbackHttpsServer.h"
#include "support/core/TestHttpClient.h"
#include "support/tds/ScriptedTdsServer.h"
#include "support/widgets/WidgetTestKit.h"
#include "support/workspace/WorkspaceServices.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {
namespace {

using namespace std::chrono_literals;

using Sql::SqlSignIn;
using Sql::SqlTarget;

const SqlTarget LoginTarget{QStringLiteral(" sql01,1433 "), QStringLiteral("Sales"), SqlSignIn::SqlLogin, true,
                            QStringLiteral("app")};

TEST(PickDatabaseTest, CloudSqlHostsAreKnownAsTyped)
{
    const struct {
        const char* host;
        bool cloud;
    } cases[] = {
        {"sales.database.windows.net", true},
        {"  TCP:Sales.Database.Windows.NET,1433 ", true},
        {"tcp:x.database.usgovcloudapi.net", true},
        {"x.database.chinacloudapi.cn,1433", true},
        {"x.database.cloudapi.de", true},
        {"database.windows.net", false},
        {"sales.database.windows.net.example.com", false},
        {"sales.database.windows.net\\inst", false},
        {"sales.database.windows.net.", true},
        {" tcp:sales.database.windows.net.,1433", true},
        {"sales.database.windows.net..", false},
        {"sqlhost,1433", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PickDatabaseViewModel::IsAzureServer(c.host), c.cloud) << c.host;
}

class PickTest : public ::testing::Test {
protected:
    Testing::WorkspaceServices kit;
    PickDatabaseViewModel vm{kit.services, QStringLiteral("Source: the database whose structure you want"), std::nullopt};

    void ByName(const QString& server)
    {
        vm.IsAzure.Set(false);
        vm.ServerName.Set(server);
    }
    void Run(Tarnwick::Desktop::ViewModels::AsyncCommand* command) { Core::WaitFor(command->ExecuteAsync()); }
    QStringList Labels()
    {
        QStringList labels;
        for (const DatabaseChoiceViewModel* choice : vm.Choices())
            labels << choice->Label + u'|' + choice->Detail;
        return labels;
    }
};

TEST_F(PickTest, TheFormsTargetFollowsTheSignInAndTheHost)
{
    enum Choice { None, Windows, Entra, Login };
    const struct {
        const char* server;
        Choice choice;
        bool trust;
        SqlTarget target;
    } cases[] = {
        {" sql01 ", Windows, true, {"sql01", "Db", SqlSignIn::Windows, true, std::nullopt}},
        {"sql01", Entra, false, {"sql01", "Db", SqlSignIn::Entra, false, std::nullopt}},
        // An Entra token never goes over a connection whose certificate is not checked.
        {"sql01", Entra, true, {"sql01", "Db", SqlSignIn::Entra, false, std::nullopt}},
        {"sql01", Login, true, {"sql01", "Db", SqlSignIn::SqlLogin, true, QStringLiteral("app")}},
        {"sql01", None, false, {"sql01", "Db", SqlSignIn::Entra, false, std::nullopt}},
        // Windows sign-in means nothing to a cloud host, and neither does trusting its certificate.
        {"tcp:s.database.windows.net,1433", Windows, true,
         {"tcp:s.database.windows.net,1433", "Db", SqlSignIn::Entra, false, std::nullopt}},
        {"s.database.windows.net", Login, true, {"s.database.windows.net", "Db", SqlSignIn::SqlLogin, false, QStringLiteral("app")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        PickDatabaseViewModel pick(kit.services, QStringLiteral("t"), std::nullopt);
        pick.UseWindows.Set(true);
        pick.UseWindows.Set(c.choice == Windows);
        pick.UseEntra.Set(c.choice == Entra);
        pick.UseSqlLogin.Set(c.choice == Login);
        // Set after the choice, so the cloud host's own switch does not run.
        pick.ServerName.Set(c.server);
        pick.UserName.Set(QStringLiteral(" app "));
        pick.TrustServerCertificate.Set(c.trust);
        EXPECT_EQ(pick.ServerTarget(QStringLiteral("Db")), c.target);
    }
}

TEST_F(PickTest, OpensEmptyInAzureModeOrFilledFromTheInitialTarget)
{
    EXPECT_TRUE(vm.IsAzure.Get());
    EXPECT_TRUE(vm.UseWindows.Get());
    EXPECT_FALSE(vm.UseEntra.Get() || vm.UseSqlLogin.Get());
    EXPECT_TRUE(vm.Choices().IsEmpty());
    EXPECT_EQ(vm.Status.Get(), std::nullopt);
    EXPECT_EQ(vm.Error.Get(), std::nullopt);

    PickDatabaseViewModel edit(kit.services, QStringLiteral("t"), LoginTarget);
    EXPECT_FALSE(edit.IsAzure.Get());
    EXPECT_EQ(edit.ServerName.Get(), LoginTarget.Server);
    EXPECT_TRUE(edit.UseSqlLogin.Get());
    EXPECT_FALSE(edit.UseWindows.Get() || edit.UseEntra.Get());
    EXPECT_EQ(edit.UserName.Get(), "app");
    EXPECT_TRUE(edit.TrustServerCertificate.Get());
    EXPECT_EQ(edit.DatabaseName.Get(), "");
    EXPECT_EQ(edit.Password.Get(), "");

    // Windows sign-in on a cloud host turns into Entra at once; a SQL login stays.
    edit.ServerName.Set(QStringLiteral("a.database.windows.net"));
    EXPECT_TRUE(edit.UseSqlLogin.Get());
    edit.UseWindows.Set(true);
    EXPECT_FALSE(edit.UseSqlLogin.Get());
    edit.ServerName.Set(QStringLiteral("b.database.windows.net"));
    EXPECT_TRUE(edit.UseEntra.Get());
    EXPECT_FALSE(edit.UseWindows.Get());
}

TEST_F(PickTest, ListsTheAccountsAzureDatabasesOnceSignedIn)
{
    Run(vm.ListCommand());
    EXPECT_EQ(vm.Error.Get(), "Sign in first to list your Azure SQL databases.");
    EXPECT_TRUE(kit.sql->Calls().isEmpty());

    kit.account.IsSignedIn.Set(true);
    kit.sql->AzureDatabases = {
        {"a.database.windows.net", "a", "Sales", "", "rg", "", "Pay-as-you-go", "", "S0", ""},
        {"b.database.windows.net", "b", "Stock", "", "rg2", "", "", "", "GP_S_Gen5_1", ""},
    };
    Run(vm.ListCommand());
    EXPECT_EQ(vm.Error.Get(), std::nullopt);
    EXPECT_EQ(vm.Status.Get(), "Found 2. Pick one.");
    EXPECT_EQ(Labels(), (QStringList{"Sales|a.database.windows.net, Pay-as-you-go, rg, S0",
                                     "Stock|b.database.windows.net, , rg2, GP_S_Gen5_1"}));
    EXPECT_EQ(vm.Choices()[0]->Target,
              (SqlTarget{"a.database.windows.net", "Sales", SqlSignIn::Entra, false, std::nullopt}));
    EXPECT_EQ(kit.sql->Calls(), QStringList{"azure (home)"});
    EXPECT_EQ(kit.factoryCredentials, QList<bool>{true});
    EXPECT_FALSE(vm.IsBusy.Get());
}

TEST_F(PickTest, ListingByNameChecksTheFormFirst)
{
    const struct {
        const char* what;
        QString server;
        bool login;
        QString user;
        QString error;
    } cases[] = {
        {"no server", "  ", false, "", "Type the server's name."},
        {"no login name", "sql01", true, " ", "Type the SQL login's name."},
        {"no password typed or held", "sql01", true, "app", "Type the password."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ByName(c.server);
        vm.UseSqlLogin.Set(c.login);
        vm.UserName.Set(c.user);
        Run(vm.ListCommand());
        EXPECT_EQ(vm.Error.Get(), c.error);
        EXPECT_TRUE(kit.sql->Calls().isEmpty());
        EXPECT_FALSE(vm.IsBusy.Get());
    }
}

TEST_F(PickTest, ListsAServersDatabasesWithOneDetailLine)
{
    ByName(QStringLiteral(" sql01 "));
    vm.UseSqlLogin.Set(true);
    vm.UserName.Set(QStringLiteral("app"));
    vm.Password.Set(QStringLiteral("Pa55!"));
    kit.sql->ServerDatabases = {"Sales", "Stock", "Web"};
    Run(vm.ListCommand());
    EXPECT_EQ(vm.Status.Get(), "Found 3. Pick one.");
    EXPECT_EQ(Labels(), (QStringList{"Sales|sql01, SQL login app", "Stock|sql01, SQL login app", "Web|sql01, SQL login app"}));
    EXPECT_EQ(vm.Choices()[2]->Target, (SqlTarget{"sql01", "Web", SqlSignIn::SqlLogin, false, QStringLiteral("app")}));
    EXPECT_EQ(kit.sql->Calls(), QStringList{"databases sql01"});
    // The password is held for this run only: nothing reached the secure store.
    EXPECT_EQ(kit.passwords.Get("sql01", "app"), QStringLiteral("Pa55!"));
    EXPECT_TRUE(kit.secrets.Stored().isEmpty());
    EXPECT_EQ(kit.factoryCredentials, QList<bool>{false});

    kit.sql->ServerDatabases = {};
    vm.Password.Set(QString());  // held now, so none needs typing
    Run(vm.ListCommand());
    EXPECT_EQ(vm.Status.Get(), "No databases found.");
    EXPECT_EQ(vm.Error.Get(), std::nullopt);
    EXPECT_TRUE(vm.Choices().IsEmpty());
}

TEST_F(PickTest, AFailureSaysWhatToTryNext)
{
    const QString tls = QStringLiteral("The server's certificate is not trusted.");
    const QString plain = QStringLiteral("The server sql01 could not be reached.");
    const QString certificateHint =
        QStringLiteral(" If the server is on your own network, tick Trust the server's certificate and try again.");
    const QString typeNameHint = QStringLiteral(" You can type the database's name instead.");
    const struct {
        const char* what;
        bool azure;
        bool trust;
        bool certificate;
        bool listing;
        QString text;
    } cases[] = {
        {"listing by name, certificate refused", false, false, true, true, tls + certificateHint},
        {"listing by name, certificate trusted already", false, true, true, true, tls + typeNameHint},
        {"listing by name, unreachable", false, false, false, true, plain + typeNameHint},
        {"listing in Azure", true, false, true, true, tls},
        {"testing by name, certificate refused", false, false, true, false, tls + certificateHint},
        {"testing by name, unreachable", false, false, false, false, plain},
    };
    kit.account.IsSignedIn.Set(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::exception_ptr failure = c.certificate
            ? std::make_exception_ptr(Sql::SqlTlsException(tls))
            : std::make_exception_ptr(Sql::SqlConnectionException(plain));
        kit.sql->ListFailure = kit.sql->TestFailure = failure;
        vm.IsAzure.Set(c.azure);
        vm.ServerName.Set(QStringLiteral("sql01"));
        vm.TrustServerCertificate.Set(c.trust);
        if (c.listing) {
            Run(vm.ListCommand());
            EXPECT_EQ(vm.Status.Get(), std::nullopt);
        } else {
            vm.DatabaseName.Set(QStringLiteral("Sales"));
            kit.dialogs.Answers = {false};
            Run(vm.PickCommand());
        }
        EXPECT_EQ(vm.Error.Get(), c.text);
        EXPECT_TRUE(vm.Choices().IsEmpty());
        EXPECT_FALSE(vm.IsDone.Get());
    }
}

TEST_F(PickTest, ATypedNameWinsOverTheListOnlyByName)
{
    kit.account.IsSignedIn.Set(true);
    kit.sql->AzureDatabases = {{"a.database.windows.net", "a", "Listed", "", "", "", "", "", "", ""}};
    Run(vm.PickCommand());
    EXPECT_EQ(vm.Error.Get(), "Pick a database.");
    Run(vm.ListCommand());
    vm.SelectedChoice.Set(vm.Choices()[0]);
    vm.ServerName.Set(QStringLiteral("sql01"));
    vm.DatabaseName.Set(QStringLiteral("Typed"));
    Run(vm.PickCommand());
    EXPECT_EQ(vm.Result, (SqlTarget{"a.database.windows.net", "Listed", SqlSignIn::Entra, false, std::nullopt}));

    PickDatabaseViewModel byName(kit.services, QStringLiteral("t"), std::nullopt);
    byName.IsAzure.Set(false);
    Core::WaitFor(byName.PickCommand()->ExecuteAsync());
    EXPECT_EQ(byName.Error.Get(), "Pick a database, or type one's name.");
    byName.ServerName.Set(QStringLiteral("sql01"));
    byName.DatabaseName.Set(QStringLiteral(" Typed "));
    Core::WaitFor(byName.PickCommand()->ExecuteAsync());
    EXPECT_EQ(byName.Result, (SqlTarget{"sql01", "Typed", SqlSignIn::Windows, false, std::nullopt}));
    EXPECT_TRUE(byName.IsDone.Get());
    EXPECT_EQ(kit.sql->Calls().mid(1), (QStringList{"test Listed on a.database.windows.net", "test Typed on sql01"}));
    EXPECT_TRUE(kit.dialogs.Asked.isEmpty());
}

TEST_F(PickTest, AFailedTestAsksWhetherToUseTheDatabaseAnyway)
{
    ByName(QStringLiteral("sql01"));
    vm.UseSqlLogin.Set(true);
    vm.UserName.Set(QStringLiteral("app"));
    vm.Password.Set(QStringLiteral("Pa55!"));
    vm.DatabaseName.Set(QStringLiteral("Sales"));
    kit.sql->TestFailure = std::make_exception_ptr(Sql::SqlConnectionException(QStringLiteral("Login failed.")));

    kit.dialogs.Answers = {false};
    Run(vm.PickCommand());
    EXPECT_EQ(kit.dialogs.Asked,
              (QList<QStringList>{{"Tarnwick could not reach Sales on sql01. Use it anyway?", "Login failed."}}));
    EXPECT_EQ(vm.Error.Get(), "Login failed.");
    EXPECT_FALSE(vm.IsDone.Get());
    EXPECT_EQ(vm.Result, std::nullopt);
    EXPECT_EQ(vm.Password.Get(), "Pa55!");
    EXPECT_FALSE(vm.IsBusy.Get());
    EXPECT_EQ(vm.Status.Get(), std::nullopt);

    kit.dialogs.Answers = {true};
    Run(vm.PickCommand());
    EXPECT_TRUE(vm.IsDone.Get());
    EXPECT_EQ(vm.Result, (SqlTarget{"sql01", "Sales", SqlSignIn::SqlLogin, false, QStringLiteral("app")}));
    EXPECT_EQ(vm.Password.Get(), "");
    EXPECT_EQ(vm.Error.Get(), std::nullopt);
}

TEST_F(PickTest, ClosingMidWayStopsTheWorkAndGivesNoResult)
{
    ByName(QStringLiteral("sql01"));
    kit.sql->HoldUntilCanceled = true;
    vm.DatabaseName.Set(QStringLiteral("Sales"));
    vm.PickCommand()->Execute();
    ASSERT_TRUE(Testing::WaitUntil([&] { return kit.sql->Calls().contains("test Sales on sql01"); }));
    EXPECT_TRUE(vm.IsBusy.Get());
    vm.PickCancelCommand()->Execute();
    ASSERT_TRUE(Testing::WaitUntil([&] { return !vm.PickCommand()->IsRunning(); }));
    EXPECT_TRUE(kit.sql->Calls().contains("stopped test Sales on sql01"));
    EXPECT_EQ(vm.Result, std::nullopt);
    EXPECT_FALSE(vm.IsDone.Get());
    EXPECT_EQ(vm.Error.Get(), std::nullopt);
    EXPECT_EQ(vm.Status.Get(), std::nullopt);
    EXPECT_FALSE(vm.IsBusy.Get());
    EXPECT_TRUE(kit.dialogs.Asked.isEmpty());

    vm.ListCommand()->Execute();
    ASSERT_TRUE(Testing::WaitUntil([&] { return kit.sql->Calls().contains("databases sql01"); }));
    vm.ListCancelCommand()->Execute();
    ASSERT_TRUE(Testing::WaitUntil([&] { return !vm.ListCommand()->IsRunning(); }));
    EXPECT_TRUE(kit.sql->Calls().contains("stopped databases sql01"));
    EXPECT_TRUE(vm.Choices().IsEmpty());
    EXPECT_FALSE(vm.IsBusy.Get());
}

// A test that ends in a cancel the command's token never asked for (a sign-in given up
// under it, say) has not tested the database: the pick ends without taking it.
TEST_F(PickTest, ACancelNobodyAskedForEndsThePickWithoutTakingTheDatabase)
{
    ByName(QStringLiteral("sql01"));
    vm.DatabaseName.Set(QStringLiteral("Sales"));
    kit.sql->TestFailure = std::make_exception_ptr(Core::OperationCanceled());
    Run(vm.PickCommand());
    EXPECT_TRUE(kit.sql->Calls().contains("test Sales on sql01"));
    EXPECT_FALSE(vm.IsDone.Get());
    EXPECT_EQ(vm.Result, std::nullopt);
    EXPECT_TRUE(kit.dialogs.Asked.isEmpty());
    EXPECT_FALSE(vm.IsBusy.Get());
    EXPECT_EQ(vm.Status.Get(), std::nullopt);
}

TEST_F(PickTest, APasswordTheStoreCannotKeepStaysInViewAndGoesWithThePick)
{
    kit.secrets.UnreachableOnWrite = true;
    ByName(QStringLiteral("sql01"));
    vm.UseSqlLogin.Set(true);
    vm.UserName.Set(QStringLiteral("app"));
    vm.Password.Set(QStringLiteral("Pa55!"));
    vm.RememberPassword.Set(true);
    kit.sql->ServerDatabases = {"Sales"};
    Run(vm.ListCommand());
    ASSERT_TRUE(vm.Status.Get().has_value());
    EXPECT_TRUE(vm.Status.Get()->startsWith("Found 1. Pick one. Tarnwick keeps the password until it closes, but cannot"))
        << qPrintable(*vm.Status.Get());

    vm.SelectedChoice.Set(vm.Choices()[0]);
    Run(vm.PickCommand());
    EXPECT_TRUE(vm.IsDone.Get());
    ASSERT_TRUE(vm.StoreMessage.has_value());
    EXPECT_TRUE(vm.StoreMessage->startsWith("Tarnwick keeps the password until it closes"));
    EXPECT_EQ(vm.Status.Get(), vm.StoreMessage);
    EXPECT_EQ(kit.passwords.Get("sql01", "app"), QStringLiteral("Pa55!"));
}

// A scripted server for the pick over the real SQL service: the connection test's and
// the database listing's answers.
void AnswerThePick(Testing::ScriptedTdsServer& server)
{
    const QByteArray authority = Testing::TestCertificates::Shared().AuthorityFile().toLocal8Bit();
    setenv("SSL_CERT_FILE", authority.constData(), 1);
    Testing::TdsResultSet about;
    about.Columns = {Testing::Column({}, Testing::TdsType::NVarChar, 128), Testing::Column({}, Testing::TdsType::NVarChar, 128),
                     Testing::Column({}, Testing::TdsType::NVarChar, 128), Testing::Column({}, Testing::TdsType::NVarChar, 128)};
    about.Rows = {{QStringLiteral("16.0.4135.4"), QStringLiteral("SQL Azure"), QStringLiteral("app"), QStringLiteral("Sales")}};
    server.OnBatch(Sql::SqlService::TestQuery).Returns(about);
    Testing::TdsResultSet names;
    names.Columns = {Testing::Column(QStringLiteral("name"), Testing::TdsType::NVarChar, 128).NotNull()};
    names.Rows = {{QStringLiteral("Sales")}};
    server.OnBatch(Sql::SqlService::ServerDatabasesQuery).Returns(names);
}

const QString MasterRefused = QStringLiteral(
    ", so the server's databases cannot be listed: the password may be wrong, or the login may be a user of one "
    "database only, which master does not let in. You can type the database's name instead.");

// A user of a contained database, listing over a real SQL service: master refuses it
// with 18456 while its own database takes the same password. The listing says why, may
// be, and keeps nothing; typing the database's name then works, and only then is the
// password kept and remembered.
TEST_F(PickTest, AContainedUserRefusedByMasterIsTakenByItsOwnDatabase)
{
    Testing::ScriptedTdsServer server;
    AnswerThePick(server);
    const QString password = QStringLiteral("Contained-Pa55!");
    server.AddContainedUser(QStringLiteral("Sales"), QStringLiteral("app"), password);
    SchemaCompareServices services = Testing::OverSqlService(kit);
    PickDatabaseViewModel pick(services, QStringLiteral("t"), std::nullopt);
    const QString host = QStringLiteral("localhost,%1").arg(server.Port());
    pick.IsAzure.Set(false);
    pick.ServerName.Set(host);
    pick.UseSqlLogin.Set(true);
    pick.UserName.Set(QStringLiteral("app"));
    pick.Password.Set(password);
    pick.RememberPassword.Set(true);

    Run(pick.ListCommand());
    EXPECT_EQ(pick.Error.Get(), QStringLiteral("SQL Server refused the login for the master database of ") + host + MasterRefused);
    EXPECT_TRUE(pick.Choices().IsEmpty());
    EXPECT_EQ(kit.passwords.Get(host, QStringLiteral("app")), std::nullopt);
    EXPECT_TRUE(kit.secrets.Stored().isEmpty()) << "a password no connection took was saved";
    ASSERT_EQ(server.Logins().size(), 1u);
    EXPECT_EQ(server.Logins()[0].Database, QStringLiteral("master"));

    pick.DatabaseName.Set(QStringLiteral("Sales"));
    Run(pick.PickCommand());
    EXPECT_EQ(pick.Error.Get(), std::nullopt);
    EXPECT_TRUE(pick.IsDone.Get());
    EXPECT_EQ(pick.Result, (SqlTarget{host, "Sales", SqlSignIn::SqlLogin, false, QStringLiteral("app")}));
    EXPECT_TRUE(server.Logins().back().Accepted);
    EXPECT_EQ(kit.passwords.Get(host, QStringLiteral("app")), password);
    EXPECT_EQ(kit.secrets.Stored().size(), 1);
}

// A mistyped password over a real SQL service, with the right one remembered: neither the
// refused listing (master's 18456) nor the refused test replaces or removes the
// remembered password, and the sentence names the password as a cause. Without one
// typed, the remembered password lists the databases.
TEST_F(PickTest, AMistypedPasswordNeverReplacesTheRememberedOne)
{
    Testing::ScriptedTdsServer server;
    AnswerThePick(server);
    const QString right = QStringLiteral("Right-Pa55!");
    server.AddSqlLogin(QStringLiteral("app"), right);
    SchemaCompareServices services = Testing::OverSqlService(kit);
    const QString host = QStringLiteral("localhost,%1").arg(server.Port());
    kit.passwords.Set(host, QStringLiteral("app"), right, true);
    const QMap<QString, QString> remembered = kit.secrets.Stored();
    ASSERT_EQ(remembered.size(), 1);

    PickDatabaseViewModel pick(services, QStringLiteral("t"), std::nullopt);
    pick.IsAzure.Set(false);
    pick.ServerName.Set(host);
    pick.UseSqlLogin.Set(true);
    pick.UserName.Set(QStringLiteral("app"));
    pick.Password.Set(QStringLiteral("Wrong-Pa55!"));
    pick.RememberPassword.Set(true);

    Run(pick.ListCommand());
    EXPECT_EQ(pick.Error.Get(), QStringLiteral("SQL Server refused the login for the master database of ") + host + MasterRefused);
    EXPECT_EQ(kit.secrets.Stored(), remembered);
    EXPECT_EQ(kit.passwords.Get(host, QStringLiteral("app")), right);

    // The test of a database refuses the mistyped password too; the user does not take
    // the database anyway.
    pick.DatabaseName.Set(QStringLiteral("Sales"));
    kit.dialogs.Answers = {false};
    Run(pick.PickCommand());
    ASSERT_EQ(kit.dialogs.Asked.size(), 1);
    EXPECT_FALSE(pick.IsDone.Get());
    EXPECT_EQ(kit.secrets.Stored(), remembered);
    EXPECT_EQ(kit.passwords.Get(host, QStringLiteral("app")), right);

    pick.Password.Set(QString());
    Run(pick.ListCommand());
    EXPECT_EQ(pick.Error.Get(), std::nullopt);
    EXPECT_EQ(pick.Status.Get(), QStringLiteral("Found 1. Pick one."));
    EXPECT_EQ(kit.secrets.Stored(), remembered);
}

// The kit's services with the real SQL service, whose Resource Graph client talks to the
// given server through the given client, and the given account.
SchemaCompareServices OverResourceGraph(Testing::WorkspaceServices& kit, Tarnwick::Desktop::ViewModels::AccountViewModel& account,
    Testing::LoopbackHttpsServer& graph, Core::HttpClient& http)
{
    return {[&kit, &graph, &http](std::shared_ptr<Core::Identity::TokenCredential> credential) {
                return std::make_shared<Sql::SqlService>(credential, kit.passwords,
                    [&graph, &http](std::shared_ptr<Core::Identity::TokenCredential> given) {
                        return std::make_unique<Core::Resources::ResourceGraphService>(
                            std::move(given), graph.Url(QString()).toString(), &http);
                    });
            },
        account, kit.assistant, kit.settings, kit.store, kit.dialogs, kit.windows, kit.passwords};
}

// The listing over the real SQL service and Resource Graph client, against a Resource
// Graph on loopback that keeps sending the same page: the pick window says so and stops.
TEST(PickAzureDatabases, AResourceGraphThatSendsAPageAgainEndsTheListingWithASentence)
{
    Testing::WorkspaceServices kit;
    Testing::LoopbackHttpsServer graph;
    graph.On("POST", "/providers/Microsoft.ResourceGraph/resources",
        Testing::HttpScriptedResponse::Json(200, "OK", R"({"data":[{"name":"Sales"}],"$skipToken":"again"})"));
    SchemaCompareServices services = OverResourceGraph(kit, kit.account, graph, Testing::TestHttpClient());
    kit.account.IsSignedIn.Set(true);
    PickDatabaseViewModel pick(services, QStringLiteral("Source: the database whose structure you want"), std::nullopt);
    Core::WaitFor(pick.ListCommand()->ExecuteAsync());
    EXPECT_EQ(pick.Error.Get(), "Resource Graph sent a page it had sent before, so the query stopped.");
    EXPECT_EQ(graph.Requests().size(), 2);
    EXPECT_TRUE(pick.Choices().IsEmpty());
    EXPECT_FALSE(pick.IsBusy.Get());
}

// Resource Graph's refusal is the service's own words, or whatever answers at its address:
// the pick window shows its first line without control characters, cut at 400 characters.
TEST(PickAzureDatabases, ARefusalShowsItsFirstLineShortAndWithoutControlCharacters)
{
    const std::string fixedWords = "Resource Graph query failed (400): BadRequest: ";
    const struct {
        QByteArray message;
        std::string shown;
    } cases[] = {
        {R"(Query\u001b[2J is\u0000 invalid\u0085.\rTrace: 5)", fixedWords + "Query [2J is  invalid ."},
        // A megabyte on one line: the service's message is cut to 300 characters.
        {QByteArray(1'000'000, 'x') + "\\nTrace: 5", fixedWords + std::string(300, 'x') + "..."},
    };
    for (const auto& c : cases) {
        Testing::WorkspaceServices kit;
        Testing::LoopbackHttpsServer graph;
        graph.On("POST", "/providers/Microsoft.ResourceGraph/resources",
            Testing::HttpScriptedResponse::Json(
                400, "Bad Request", R"({"error":{"code":"BadRequest","message":")" + c.message + R"("}})"));
        SchemaCompareServices services = OverResourceGraph(kit, kit.account, graph, Testing::TestHttpClient());
        kit.account.IsSignedIn.Set(true);
        PickDatabaseViewModel pick(services, QStringLiteral("Source: the database whose structure you want"), std::nullopt);
        Core::WaitFor(pick.ListCommand()->ExecuteAsync());
        EXPECT_EQ(pick.Error.Get().value_or(QStringLiteral("(none)")).toStdString(), c.shown);
        EXPECT_TRUE(pick.Choices().IsEmpty());
        EXPECT_FALSE(pick.IsBusy.Get());
    }
}

// A Resource Graph that sends more than a listing needs: a page of millions of empty
// rows (stopped as it is parsed, before it is built), or a refusal whose message is
// megabytes (cut to a few hundred characters). The pick window says so and stops.
TEST(PickAzureDatabases, AResourceGraphThatSendsTooMuchEndsTheListingWithAShortSentence)
{
    const struct {
        const char* what;
        Testing::HttpScriptedResponse answer;
        QString error;
    } cases[] = {
        {"a page of more than a million rows",
            Testing::HttpScriptedResponse::Json(200, "OK",
                "{\"data\":[" + QByteArray("{},").repeated(2'000'000) + "{}],\"$skipToken\":\"next\"}"),
            QStringLiteral("Resource Graph sent more than 1,000,000 rows, so the query stopped.")},
        {"a refusal of 15 MB",
            Testing::HttpScriptedResponse::Json(500, "Internal Server Error",
                R"({"error":{"code":"InternalServerError","message":")" + QByteArray(15 << 20, 'm') + R"("}})"),
            QStringLiteral("Resource Graph query failed (500): InternalServerError: ") + QString(300, u'm') + QStringLiteral("...")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Testing::WorkspaceServices kit;
        Testing::LoopbackHttpsServer graph;
        graph.On("POST", "/providers/Microsoft.ResourceGraph/resources", c.answer);
        SchemaCompareServices services = OverResourceGraph(kit, kit.account, graph, Testing::TestHttpClient());
        kit.account.IsSignedIn.Set(true);
        PickDatabaseViewModel pick(services, QStringLiteral("Source: the database whose structure you want"), std::nullopt);
        Core::WaitFor(pick.ListCommand()->ExecuteAsync());
        EXPECT_EQ(pick.Error.Get(), c.error);
        EXPECT_EQ(graph.Requests().size(), 1);
        EXPECT_TRUE(pick.Choices().IsEmpty());
        EXPECT_FALSE(pick.IsBusy.Get());
    }
}

// The Azure listing signed in through az login, over the real sign-in service, account,
// SQL service and Resource Graph client. An az that asks a question has nothing to read
// and fails at once with its own complaint; an az that is a wrapper whose child does the
// work is ended whole when the listing is cancelled.
TEST(PickAzureDatabases, AzGetsNoInputAndACancelEndsItWithItsChildren)
{
    const struct {
        const char* what;
        QByteArray body;
        bool cancel;
        std::optional<QString> error; // what the pick window says, when az ends by itself
    } cases[] = {
        {"a prompt", "printf 'Username: ' >&2\nread -r answer || { echo 'ERROR: Please run az login to set up an account.' >&2; exit 1; }\n"
                     "sleep 120\n",
            false, QStringLiteral("az login has not been run or has expired. Run az login in a terminal.")},
        {"a wrapper's child at work", "sleep 120 &\necho $! > child\nwait\n", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        QFile script(folder.filePath(QStringLiteral("az")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ncd '" + folder.path().toUtf8() + "'\nreadlink /proc/$$/fd/0 > stdin\n" + c.body);
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Core::Identity::SignInOptions options;
        options.AzEnvironment.insert(QStringLiteral("PATH"), folder.path() + QStringLiteral(":/usr/bin:/bin"));
        Tarnwick::Desktop::Settings::SettingsStore settings(folder.filePath(QStringLiteral("desktop.json")));
        Tarnwick::Desktop::Settings::DesktopSettings current;
        current.UseAzureCli = true;
        settings.Save(current);
        Tarnwick::Desktop::ViewModels::AccountViewModel account(std::make_shared<Core::Identity::SignInService>(options,
            std::make_shared<Core::Identity::TokenCache>(std::make_shared<Testing::MemorySecretItem>())), &settings);
        Core::WaitFor(account.RefreshAsync());
        ASSERT_TRUE(account.IsSignedIn.Get());
        Testing::WorkspaceServices kit;
        Testing::LoopbackHttpsServer graph;
        // A client of its own, stopped before the test ends.
        Core::HttpClient http;
        SchemaCompareServices services = OverResourceGraph(kit, account, graph, http);
        PickDatabaseViewModel pick(services, QStringLiteral("Source: the database whose structure you want"), std::nullopt);

        pick.ListCommand()->Execute();
        if (c.cancel) {
            ASSERT_TRUE(Testing::WaitUntil([&] { return QFile::exists(folder.filePath(QStringLiteral("child"))); }, 20s));
            pick.ListCancelCommand()->Execute();
        }
        // az is given a minute: an az left waiting for an answer outlasts this.
        ASSERT_TRUE(Testing::WaitUntil([&] { return !pick.ListCommand()->IsRunning(); }, 20s)) << "the listing waits on az";
        if (c.error) {
            EXPECT_EQ(pick.Error.Get(), c.error);
        }
        EXPECT_FALSE(pick.IsBusy.Get());
        EXPECT_TRUE(graph.Requests().isEmpty());
        QFile input(folder.filePath(QStringLiteral("stdin")));
        ASSERT_TRUE(input.open(QIODevice::ReadOnly));
        EXPECT_EQ(input.readAll().trimmed(), "/dev/null");
        if (c.cancel) {
            QFile child(folder.filePath(QStringLiteral("child")));
            ASSERT_TRUE(child.open(QIODevice::ReadOnly));
            const QString stat = QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(child.readAll().trimmed()));
            // Killed, it is gone or a zombie soon after the signal.
            const auto runs = [&] {
                QFile file(stat);
                return file.open(QIODevice::ReadOnly) && !file.readAll().split(')').last().trimmed().startsWith('Z');
            };
            for (int i = 0; i < 60 && runs(); ++i)
                QThread::msleep(50);
            EXPECT_FALSE(runs()) << "the wrapper's child outlived the cancel";
        }
    }
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
