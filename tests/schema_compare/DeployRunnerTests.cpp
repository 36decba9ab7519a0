// The deploy runner against the scripted TDS server: what reaches the server, in which
// transaction, and what the user reads when a batch, a cancel or the network fails.
#include "schema_compare/DeployRunner.h"
#include "schema_compare/DeployOutcomeUnknownException.h"
#include "schema_compare/SchemaCompareException.h"

#include "core/Async.h"
#include "sql/SqlErrors.h"
#include "sql/SqlService.h"
#include "ScriptedDeployKit.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Tarnwick;
using namespace Tarnwick::SchemaCompare;
using Tarnwick::Core::SharedList;
namespace T = Tarnwick::Testing;

namespace {

const QString Password = QStringLiteral("Deploy-Pa55!");

DeployPlan Plan(QList<DeployStep> steps)
{
    SharedList<DeployStep> list(std::move(steps));
    return DeployPlan{list, {}, int(list.size()), DeployPlan::FingerprintOf(list)};
}

DeployStep Step(const QString& comment, QList<QString> batches)
{
    return DeployStep{comment, SharedList<QString>(std::move(batches))};
}

// What the server received; batches marked " [tx]" inside a transaction.
QStringList Received(const T::ScriptedTdsServer& server)
{
    return ScriptedDeployKit::Received(server, 0, true);
}

// One scripted target: a SQL login, the session options and every CREATE answered with
// success; a case scripts its own answers over these.
struct Target {
    Target()
    {
        server.AddSqlLogin(QStringLiteral("deployer"), Password);
        server.OnBatch(DeployRunner::SessionOptions());
        server.OnBatchMatching(QRegularExpression(QStringLiteral("^CREATE ")));
    }

    std::unique_ptr<Sql::SqlConnection> Connect()
    {
        const Sql::SqlTarget target{QStringLiteral("localhost,%1").arg(server.Port()), QStringLiteral("Sales"),
                                    Sql::SqlSignIn::SqlLogin, false, QStringLiteral("deployer")};
        auto connection = std::make_unique<Sql::SqlConnection>(Sql::SqlService::BuildConnectionString(target));
        connection->SetCredential({QStringLiteral("deployer"), Password});
        connection->Open({});
        return connection;
    }

    // Runs the plan and gives its failure, or none.
    std::exception_ptr RunFails(const DeployPlan& plan, const DeployRunner::Progress& progress = {},
                                Core::CancellationToken token = {})
    {
        auto connection = Connect();
        try {
            DeployRunner::Run(*connection, plan, progress, token);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    T::ScriptedTdsServer server;
};

class DeployRunnerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ScriptedDeployKit::TrustTestAuthority(); }
};

QString MessageOf(const std::exception_ptr& failure)
{
    return failure ? Core::DescribeException(failure).Message : QStringLiteral("(no failure)");
}

const QString Options = DeployRunner::SessionOptions();

DeployPlan ThreeSteps()
{
    return Plan({Step("Create table dbo.A", {"CREATE TABLE a1", "CREATE TABLE a2"}), Step("Create view dbo.V", {"CREATE VIEW v1"}),
                 Step("Create table dbo.B", {"CREATE TABLE b1"})});
}

} // namespace

TEST_F(DeployRunnerTest, RunsOptionsThenEveryBatchInOneTransactionReportingEachStepFirst)
{
    Target target;
    auto connection = target.Connect();
    QStringList progress;
    Core::WaitFor(DeployRunner::RunAsync(*connection, ThreeSteps(),
                                         [&](const QString& comment) {
                                             progress << comment + QStringLiteral(" after ")
                                                     + QString::number(target.server.Requests().size());
                                         },
                                         {}));
    EXPECT_EQ(Received(target.server), (QStringList{Options, "begin", "CREATE TABLE a1 [tx]", "CREATE TABLE a2 [tx]",
                                                    "CREATE VIEW v1 [tx]", "CREATE TABLE b1 [tx]", "commit"}));
    EXPECT_EQ(progress, (QStringList{"Create table dbo.A after 2", "Create view dbo.V after 4", "Create table dbo.B after 5"}));
    // One transaction: every batch carries the same descriptor.
    QSet<QByteArray> descriptors;
    for (const T::RecordedRequest& request : target.server.Requests())
        if (request.Kind == T::RequestKind::Batch && request.Text.startsWith(u"CREATE"))
            descriptors.insert(request.TransactionDescriptor);
    EXPECT_EQ(descriptors.size(), 1);
    EXPECT_TRUE(connection->IsOpen());
    EXPECT_TRUE(target.server.Failures().empty());
}

TEST_F(DeployRunnerTest, AServerErrorRollsBackOnlyWhileTheTransactionLivesAndNamesTheStep)
{
    const QString duplicate = QStringLiteral("Violation of PRIMARY KEY constraint 'PK_A'. Cannot insert duplicate key in "
                                             "object 'dbo.A'. The duplicate key value is (42, N'secret').");
    struct Case {
        QString failing;
        bool serverRollsBack;
        QString step;
        QStringList ranBefore;
    };
    const QStringList a = {"CREATE TABLE a1", "CREATE TABLE a2"};
    const Case cases[] = {
        {"CREATE TABLE a1", false, "Create table dbo.A", {}},
        {"CREATE TABLE a1", true, "Create table dbo.A", {}},
        {"CREATE VIEW v1", false, "Create view dbo.V", a},
        {"CREATE TABLE a2", true, "Create table dbo.A", {"CREATE TABLE a1"}},
        {"CREATE TABLE b1", false, "Create table dbo.B", a + QStringList{"CREATE VIEW v1"}},
        {"CREATE TABLE b1", true, "Create table dbo.B", a + QStringList{"CREATE VIEW v1"}},
    };
    for (const Case& c : cases) {
        const std::string name = c.failing.toStdString() + (c.serverRollsBack ? ", rolled back by the server" : "");
        Target target;
        T::ScriptedResponse& answer = target.server.OnBatch(c.failing).Error(2627, 14, duplicate);
        if (c.serverRollsBack)
            answer.RollsBackTransaction();

        const std::exception_ptr failure = target.RunFails(ThreeSteps());
        EXPECT_EQ(MessageOf(failure),
                  "The deploy failed at \"" + c.step + "\" and was rolled back, so the target is as it was: Violation of "
                  "PRIMARY KEY constraint 'PK_A'. Cannot insert duplicate key in object 'dbo.A'. The duplicate key value is (...).")
            << name;
        try {
            std::rethrow_exception(failure);
        } catch (const SchemaCompareException&) {
        } catch (...) {
            ADD_FAILURE() << name << ": not a SchemaCompareException";
        }

        QStringList expected{Options, "begin"};
        for (const QString& batch : c.ranBefore + QStringList{c.failing})
            expected << batch + " [tx]";
        if (!c.serverRollsBack)
            expected << "rollback";
        EXPECT_EQ(Received(target.server), expected) << name;
    }
}

TEST_F(DeployRunnerTest, OtherFailuresRollBackAndPassOnAsTheyAre)
{
    Target failingProgress;
    const std::exception_ptr progressFailure = failingProgress.RunFails(ThreeSteps(), [](const QString& comment) {
        if (comment == u"Create view dbo.V")
            throw Core::InvalidOperationException(QStringLiteral("The window has closed."));
    });
    EXPECT_EQ(MessageOf(progressFailure), QStringLiteral("The window has closed."));
    EXPECT_EQ(Received(failingProgress.server), (QStringList{Options, "begin", "CREATE TABLE a1 [tx]",
                                                             "CREATE TABLE a2 [tx]", "rollback"}));

    // A lost connection is no server error: nobody knows what the server did last.
    Target dropping;
    dropping.server.OnBatch(QStringLiteral("CREATE VIEW v1")).DropsConnection();
    const std::exception_ptr lost = dropping.RunFails(ThreeSteps());
    try {
        std::rethrow_exception(lost);
    } catch (const Sql::SqlConnectionException&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << "a lost connection arrived as: " << e.what();
    }
    EXPECT_EQ(Received(dropping.server).last(), QStringLiteral("CREATE VIEW v1 [tx]"));

    // Lost while the commit is under way, it is an outcome of its own that keeps the
    // lost connection as its cause.
    Target cut;
    cut.server.SetCommitAnswer(T::ScriptedResponse().DropsConnection());
    const std::exception_ptr unknown = cut.RunFails(ThreeSteps());
    try {
        std::rethrow_exception(unknown);
    } catch (const DeployOutcomeUnknownException& e) {
        try {
            std::rethrow_exception(e.Inner());
        } catch (const Sql::SqlConnectionException&) {
        } catch (const std::exception& inner) {
            ADD_FAILURE() << "the cut commit's cause arrived as: " << inner.what();
        }
    } catch (const std::exception& e) {
        ADD_FAILURE() << "a cut commit arrived as: " << e.what();
    }
    EXPECT_EQ(Received(cut.server).last(), QStringLiteral("commit"));

    // Nothing has changed when the options fail; nothing more is sent.
    Target refusing;
    refusing.server.OnBatch(DeployRunner::SessionOptions()).Error(229, 14, QStringLiteral("The SET permission was denied."));
    const std::exception_ptr options = refusing.RunFails(ThreeSteps());
    EXPECT_EQ(MessageOf(options), QStringLiteral("The SET permission was denied."));
    EXPECT_EQ(Received(refusing.server), QStringList{Options});

    // Nor when the transaction cannot begin: the server's error as it is, no batch sent.
    const QString busy = QStringLiteral("New transaction is not allowed because there are other threads running in "
                                        "the session.");
    Target noBegin;
    noBegin.server.SetTransactionError(T::RequestKind::BeginTransaction, T::TdsMessage(3988, 16, busy, 1));
    const std::exception_ptr begin = noBegin.RunFails(ThreeSteps());
    EXPECT_EQ(MessageOf(begin), busy);
    try {
        std::rethrow_exception(begin);
    } catch (const SchemaCompareException&) {
        ADD_FAILURE() << "a failed begin claims a rollback";
    } catch (const Sql::SqlServerException&) {
    } catch (...) {
        ADD_FAILURE() << "a failed begin is no server error";
    }
    EXPECT_EQ(Received(noBegin.server), (QStringList{Options, "begin"}));
}

TEST_F(DeployRunnerTest, AFailedCommitRollsBackAndNamesTheLastStep)
{
    Target target;
    target.server.SetTransactionError(
        T::RequestKind::CommitTransaction,
        T::TdsMessage(9002, 17, QStringLiteral("The transaction log for database 'Sales' is full due to 'LOG_BACKUP'."), 1));
    const std::exception_ptr failure = target.RunFails(ThreeSteps());
    EXPECT_EQ(MessageOf(failure), QStringLiteral("The deploy failed at \"Create table dbo.B\" and was rolled back, so the "
                                                 "target is as it was: The transaction log for database 'Sales' is full due "
                                                 "to 'LOG_BACKUP'."));
    // The commit was refused, so the transaction still lived and is rolled back: nothing stays.
    EXPECT_EQ(Received(target.server), (QStringList{Options, "begin", "CREATE TABLE a1 [tx]", "CREATE TABLE a2 [tx]",
                                                    "CREATE VIEW v1 [tx]", "CREATE TABLE b1 [tx]", "commit", "rollback"}));
    EXPECT_TRUE(target.server.Failures().empty());
}

TEST_F(DeployRunnerTest, ACancelStopsTheRunningBatchAndStillRollsBack)
{
    Target target;
    target.server.OnBatch(QStringLiteral("CREATE VIEW v1")).Delay(std::chrono::seconds(30));
    std::stop_source stop;
    std::exception_ptr failure;
    std::thread run([&] { failure = target.RunFails(ThreeSteps(), {}, stop.get_token()); });
    for (int i = 0; i < 500 && !Received(target.server).contains(QStringLiteral("CREATE VIEW v1 [tx]")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop.request_stop();
    run.join();

    try {
        std::rethrow_exception(failure);
    } catch (const Core::OperationCanceled&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << "a cancel arrived as: " << e.what();
    }
    const QStringList received = Received(target.server);
    ASSERT_GE(received.size(), 2);
    EXPECT_EQ(received.mid(received.size() - 3),
              (QStringList{"CREATE VIEW v1 [tx]", "attention", "rollback"}));
    EXPECT_FALSE(received.contains(QStringLiteral("commit")));
}
