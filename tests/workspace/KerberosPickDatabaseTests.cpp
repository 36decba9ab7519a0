// The pick-database window's connection test with Windows sign-in, as a user meets it: the
// view model over the real SQL service, the scripted TDS server, a real MIT KDC and, for
// named instances, the SQL Server Browser's standard UDP port 1434. The realm points this
// process's Kerberos settings at a temporary folder and the Browser cases need the port, so
// these tests run in a CTest entry of their own (workspace.kerberos).
#include "workspace/ViewModels/PickDatabaseViewModel.h"

#include "core/Async.h"
#include "sql/tds/TdsHelperThread.h"
#include "support/catalogue/CatalogueSample.h"
#include "support/certs/TestCertificates.h"
#include "support/tds/KerberosRealm.h"
#include "support/tds/ScriptedSqlBrowser.h"
#include "support/tds/ScriptedTdsServer.h"
#include "support/widgets/WidgetTestKit.h"
#include "support/workspace/WorkspaceServices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {
namespace {

using Testing::KerberosRealm;
using Testing::ScriptedTdsServer;

const QString Alice = QStringLiteral("alice@TARNWICK.TEST");

class KerberosPick : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const QByteArray authority = Testing::TestCertificates::Shared().AuthorityFile().toLocal8Bit();
        setenv("SSL_CERT_FILE", authority.constData(), 1);
        realm_ = new KerberosRealm();
        realm_->AddUser(QStringLiteral("alice"));
    }
    static void TearDownTestSuite() { delete realm_; }
    void SetUp() override
    {
        realm_->StartKdc();
        realm_->Kinit(QStringLiteral("alice"));
    }

    // A server whose service is in the realm and where alice may sign in; it answers the
    // connection test.
    static void AddWindowsSignIn(ScriptedTdsServer& server)
    {
        server.AddKerberos(realm_->AddService(QStringLiteral("MSSQLSvc/localhost:%1").arg(server.Port())))
            .AddWindowsLogin(Alice);
        using Testing::TdsType;
        Testing::TdsResultSet report;
        report.Columns = {Testing::Column({}, TdsType::NVarChar, 128), Testing::Column({}, TdsType::NVarChar, 128),
                          Testing::Column({}, TdsType::NVarChar, 128), Testing::Column({}, TdsType::NVarChar, 128)};
        report.Rows = {{QStringLiteral("16.0.1000.6"), QStringLiteral("Developer Edition (64-bit)"), Alice,
                        QStringLiteral("Sales")}};
        server.OnBatch(Testing::CatalogueTexts::TestQuery).Returns(report);
    }

    // A Browser on the standard port; none, and the test failed, when the port is taken.
    static std::unique_ptr<Testing::ScriptedSqlBrowser> StandardBrowser()
    {
        try {
            return std::make_unique<Testing::ScriptedSqlBrowser>(1434);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            return nullptr;
        }
    }

    // The pick window's view model over the real SQL service, its form filled in.
    std::unique_ptr<PickDatabaseViewModel> Pick(const QString& server, bool sqlLogin = false)
    {
        auto vm = std::make_unique<PickDatabaseViewModel>(services_, QStringLiteral("Source"), std::nullopt);
        vm->IsAzure.Set(false);
        vm->ServerName.Set(server);
        vm->DatabaseName.Set(QStringLiteral("Sales"));
        if (sqlLogin) {
            vm->UseSqlLogin.Set(true);
            vm->UserName.Set(QStringLiteral("sa"));
            vm->Password.Set(QStringLiteral("Pa55word!"));
        } else {
            vm->UseWindows.Set(true);
        }
        return vm;
    }

    static KerberosRealm* realm_;
    Testing::WorkspaceServices kit;
    SchemaCompareServices services_ = Testing::OverSqlService(kit);
};

KerberosRealm* KerberosPick::realm_ = nullptr;

// The test passes and the database is taken, or the user reads why not (the question
// whether to use it anyway is answered no).
TEST_F(KerberosPick, TestingTheConnectionSignsInOrSaysWhy)
{
    using Protection = ScriptedTdsServer::ExtendedProtection;
    using Fault = ScriptedTdsServer::KerberosFault;
    struct Case {
        const char* what;
        // Sets the servers up; returns the server name the user types.
        std::function<QString(ScriptedTdsServer& server, ScriptedTdsServer& routed)> arrange;
        QString error; // empty: the pick is done; "%1" stands for the server's port
        bool sqlLogin = false;
        bool foreignDefaultRealm = false;
    } cases[] = {
        {"a server whose Extended Protection is Required",
         [](ScriptedTdsServer& server, ScriptedTdsServer&) {
             AddWindowsSignIn(server);
             server.SetExtendedProtection(Protection::Required);
             return QStringLiteral("localhost,%1").arg(server.Port());
         },
         QString()},
        {"a server that sends the sign-in elsewhere without proving itself",
         [](ScriptedTdsServer& server, ScriptedTdsServer& routed) {
             AddWindowsSignIn(server);
             AddWindowsSignIn(routed);
             server.SetKerberosFault(Fault::LoginAckWithoutReply)
                 .SetRouting(std::make_pair(QStringLiteral("localhost"), routed.Port()));
             return QStringLiteral("localhost,%1").arg(server.Port());
         },
         QStringLiteral("The server accepted the Windows sign-in without proving its identity through Kerberos, so the "
                        "connection was closed.")},
        {"a ticket from a realm with no trust to the server's",
         [](ScriptedTdsServer& server, ScriptedTdsServer&) {
             AddWindowsSignIn(server);
             return QStringLiteral("localhost,%1").arg(server.Port());
         },
         QStringLiteral("Your Kerberos ticket is from realm TARNWICK.TEST, which has no trust path to realm OTHER.TEST, "
                        "where the server's service is. Check the default realm of your Kerberos settings (krb5.conf), "
                        "or run kinit for an account of realm OTHER.TEST and try again."),
         false, true},
        {"a server name that carries a realm",
         [](ScriptedTdsServer& server, ScriptedTdsServer&) {
             AddWindowsSignIn(server);
             return QStringLiteral("localhost@OTHER.TEST,%1").arg(server.Port());
         },
         QStringLiteral("The server name holds \"@\", \"/\", \"\\\" or a control character, which no host name has, so "
                        "Windows sign-in asked for no Kerberos ticket. Write the server's host name, with a port or an "
                        "instance name if it needs one.")},
        {"an instance no SQL Server Browser answers for",
         [](ScriptedTdsServer& server, ScriptedTdsServer&) {
             AddWindowsSignIn(server);
             return QStringLiteral("localhost\\NOSUCH");
         },
         QStringLiteral("The SQL Server Browser on localhost did not answer for instance NOSUCH (UDP port 1434): either "
                        "no instance of that name runs there, or the SQL Server Browser service is not running. Check the "
                        "instance name, start the SQL Server Browser service, or write the port as "
                        "localhost\\NOSUCH,<port>.")},
        {"a server that floods the login with errors",
         [](ScriptedTdsServer& server, ScriptedTdsServer&) {
             server.AddSqlLogin(QStringLiteral("sa"), QStringLiteral("Pa55word!"));
             server.SetLoginErrors(std::vector<Testing::TdsMessage>(
                 5'000, Testing::TdsMessage(4060, 11, QStringLiteral("Cannot open database \"Sales\"."))));
             return QStringLiteral("localhost,%1").arg(server.Port());
         },
         QStringLiteral("Cannot open database \"Sales\".\n").repeated(100)
             + QStringLiteral("... and more messages: the server sent more than 100 while signing in, so the "
                              "connection was closed."),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedTdsServer server;
        ScriptedTdsServer routed;
        const QString name = c.arrange(server, routed);
        if (c.foreignDefaultRealm)
            realm_->SetDefaultRealm(KerberosRealm::OtherRealm);
        kit.dialogs.Asked.clear();
        kit.dialogs.Answers = {false};
        auto vm = Pick(name, c.sqlLogin);
        Core::WaitFor(vm->PickCommand()->ExecuteAsync());
        if (c.foreignDefaultRealm)
            realm_->SetDefaultRealm(KerberosRealm::Name);
        const QString expected = QString(c.error).replace(QStringLiteral("%1"), QString::number(server.Port()));
        EXPECT_EQ(vm->Error.Get().value_or(QString()).toStdString(), expected.toStdString());
        EXPECT_EQ(vm->IsDone.Get(), c.error.isEmpty());
        EXPECT_EQ(kit.dialogs.Asked.size(), c.error.isEmpty() ? 0 : 1);
        if (c.error.isEmpty()) {
            ASSERT_EQ(server.Logins().size(), 1u);
            EXPECT_EQ(server.Logins()[0].WindowsPrincipal, Alice);
            EXPECT_TRUE(server.Logins()[0].KerberosChannelBound);
        }
        // A sign-in that was not proven goes nowhere else.
        EXPECT_EQ(routed.ConnectionCount(), 0);
        realm_->Kinit(QStringLiteral("alice"));
    }
}

// The SQL Server Browser's answer is not authenticated: when it names the port of another
// instance of the same host, that server says so, and the sign-in goes no further.
TEST_F(KerberosPick, ABrowserAnswerNamingAnotherInstanceIsRefused)
{
    ScriptedTdsServer server;
    AddWindowsSignIn(server);
    server.SetInstanceName(QStringLiteral("PROD"));
    const auto browser = StandardBrowser();
    ASSERT_TRUE(browser);
    browser->AddInstance(QStringLiteral("DEV"), QString::number(server.Port()));
    kit.dialogs.Answers = {false};
    auto vm = Pick(QStringLiteral("localhost\\DEV"));
    Core::WaitFor(vm->PickCommand()->ExecuteAsync());
    EXPECT_EQ(vm->Error.Get().value_or(QString()).toStdString(),
              QStringLiteral("The server at localhost,%1 is not instance DEV, so the connection was closed. Check the "
                             "instance name, or write its port as localhost\\DEV,<port>.")
                  .arg(server.Port())
                  .toStdString());
    EXPECT_FALSE(vm->IsDone.Get());
    EXPECT_TRUE(server.Logins().empty());
}

// A port is taken only when the Browser wrote it whole: a port followed by a NUL and more
// is an answer that cannot be read, not the port at its start.
TEST_F(KerberosPick, ABrowserPortFollowedByOtherBytesIsNotTaken)
{
    ScriptedTdsServer server;
    AddWindowsSignIn(server);
    server.SetInstanceName(QStringLiteral("DEV"));
    const auto browser = StandardBrowser();
    ASSERT_TRUE(browser);
    browser->AddInstance(QStringLiteral("DEV"), QString::number(server.Port()) + QChar(0) + QStringLiteral("1"));
    kit.dialogs.Answers = {false};
    auto vm = Pick(QStringLiteral("localhost\\DEV"));
    Core::WaitFor(vm->PickCommand()->ExecuteAsync());
    EXPECT_EQ(vm->Error.Get().value_or(QString()).toStdString(),
              "The SQL Server Browser on localhost sent an answer that could not be read.");
    EXPECT_FALSE(vm->IsDone.Get());
    EXPECT_TRUE(server.Logins().empty());
    EXPECT_EQ(browser->Requests().size(), 1u);
}

// The user closes the window while the KDC takes the request and never answers: the test
// ends at once, with no result, no question and no error.
TEST_F(KerberosPick, ClosingTheWindowWhileTheKdcIsSilentEndsTheTestAtOnce)
{
    ScriptedTdsServer server;
    AddWindowsSignIn(server); // a service whose ticket is not in the cache yet
    realm_->SilenceKdc();
    auto vm = Pick(QStringLiteral("localhost,%1").arg(server.Port()));
    vm->PickCommand()->Execute();
    ASSERT_TRUE(Testing::WaitUntil([&] { return vm->IsBusy.Get(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto closed = std::chrono::steady_clock::now();
    vm->PickCancelCommand()->Execute();
    ASSERT_TRUE(Testing::WaitUntil([&] { return !vm->PickCommand()->IsRunning(); }, std::chrono::seconds(20)));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - closed).count(), 1.5);
    EXPECT_EQ(vm->Result, std::nullopt);
    EXPECT_FALSE(vm->IsDone.Get());
    EXPECT_EQ(vm->Error.Get(), std::nullopt);
    EXPECT_TRUE(kit.dialogs.Asked.isEmpty());
    EXPECT_EQ(server.ConnectionCount(), 0);
    // The abandoned Kerberos call ends once the KDC answers again.
    realm_->StartKdc();
    EXPECT_TRUE(Sql::Tds::WaitForHelpers(std::chrono::seconds(60)));
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
