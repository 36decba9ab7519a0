// What a deploy tells the user when the databases, the server or the network do not
// behave: warnings that changed after the user read them, a commit that is slow, cut
// short or cancelled, a transaction the server ends by itself, and ticked objects that
// are all left out. Everything runs through the comparison view model (and the
// assistant's deploy tool) over the real services and the sample server.
#include "workspace/ViewModels/ComparisonViewModel.h"
#include "workspace/ViewModels/DeployChoicesViewModel.h"
#include "workspace/ViewModels/MainViewModel.h"
#include "workspace/ViewModels/SchemaCompareActions.h"

#include "core/Async.h"
#include "sql/SqlService.h"
#include "support/certs/TestCertificates.h"
#include "support/widgets/WidgetTestKit.h"
#include "support/workspace/ComparisonFixture.h"
#include "support/workspace/SampleTdsServer.h"
#include "support/schema/ScriptRunner.h"
#include "support/workspace/WorkspaceServices.h"

#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

// Failures show texts as texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace Tarnwick::SchemaCompare::Desktop::ViewModels {
namespace {

using Testing::Differing;
using Testing::Replayable;
using Testing::RequestKind;
using Testing::SampleTdsServer;
using Testing::ScriptedLatch;
using Testing::ScriptedResponse;
using Testing::TickOnly;

const QString SamplePassword = QStringLiteral("Sample-Pa55!");
const QString OutcomeUnknown = QStringLiteral("The connection broke while the deploy was being committed, so it is not "
                                              "known whether it was applied. Compare again to see the target as it is.");
// What a saved script run by hand says last when a batch failed.
const QString NothingChanged = QStringLiteral("A batch of the deploy script failed, so it was rolled back and nothing was changed, "
                                              "unless the connection was lost after the commit: compare again to see the target as it is.");

// The services over the real SQL service, stores in a temporary folder and scripted
// windows; the sample server serves both databases and takes the deploys.
class DeployOutcomeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        setenv("SSL_CERT_FILE", Testing::TestCertificates::Shared().AuthorityFile().toLocal8Bit().constData(), 1);
        Serve();
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // A fresh sample server, its password known.
    void Serve()
    {
        sample.reset();
        sample = std::make_unique<SampleTdsServer>(SamplePassword);
        passwords.Set(sample->Server(), SampleTdsServer::UserName, SamplePassword, false);
    }
    SavedComparison Sides() const { return SavedComparison(sample->Source(), sample->Target()); }

    std::unique_ptr<ComparisonViewModel> Compared()
    {
        auto vm = std::make_unique<ComparisonViewModel>(services, Sides());
        Core::WaitFor(vm->CompareCommand()->ExecuteAsync());
        EXPECT_EQ(vm->Error.Get(), std::nullopt);
        return vm;
    }
    static DeployPlan PlanOf(const ComparisonViewModel& vm)
    {
        return SchemaCompareService::Plan(*vm.Pair(), vm.Compared()->CompareOptions(), vm.Ticked());
    }
    // The Deploy window confirmed without a backup or a kept copy.
    void ConfirmDeploys(bool compareAfter, std::function<void(DeployChoicesViewModel&)> meanwhile = {})
    {
        windows.OnDeploy = [compareAfter, meanwhile](DeployChoicesViewModel* choices) {
            if (meanwhile)
                meanwhile(*choices);
            choices->BackUp.Set(false);
            choices->KeepScript.Set(false);
            choices->CompareAfter.Set(compareAfter);
            EXPECT_TRUE(choices->Confirm());
        };
    }
    // What reached the server from the deploy's transaction on: "batch", "commit",
    // "rollback", "attention".
    QStringList FromTheTransaction() const
    {
        QStringList seen;
        bool begun = false;
        for (const Testing::RecordedRequest& request : sample->Scripted().Requests()) {
            begun = begun || request.Kind == RequestKind::BeginTransaction;
            if (!begun)
                continue;
            switch (request.Kind) {
            case RequestKind::Batch: seen << "batch"; break;
            case RequestKind::CommitTransaction: seen << "commit"; break;
            case RequestKind::RollbackTransaction: seen << "rollback"; break;
            case RequestKind::Attention: seen << "attention"; break;
            default: break;
            }
        }
        return seen;
    }

    // The view models' services over the real SQL service.
    Testing::WorkspaceServices kit;
    Testing::FakeWindows& windows = kit.windows;
    Sql::SqlPasswords& passwords = kit.passwords;
    std::shared_ptr<Sql::SqlService> sql = std::make_shared<Sql::SqlService>(nullptr, passwords);
    SchemaCompareServices services{[this](std::shared_ptr<Core::Identity::TokenCredential>) { return sql; },
                                   kit.account, kit.assistant, kit.settings, kit.store, kit.dialogs, windows, passwords};
    std::unique_ptr<SampleTdsServer> sample;
};

// ---- the warnings the user read -------------------------------------------------------

// The table the user saw dropped empty holds 500 rows by the time the deploy runs: the
// batches are the same, the warning is not, and nothing may run.
TEST_F(DeployOutcomeTest, RowsArrivingAfterTheWarningWasReadStopTheDeployFromTheViewAndFromTheAssistant)
{
    const QString refused = "The databases changed after the deploy was worked out and its warnings are no longer the "
                            "ones you read, so nothing was changed. Compare again and deploy from the new plan.";
    for (const bool assistant : {false, true}) {
        SCOPED_TRACE(assistant ? "the assistant's deploy tool" : "the Deploy command");
        Serve();
        std::unique_ptr<MainViewModel> main;
        std::unique_ptr<ComparisonViewModel> own;
        ComparisonViewModel* vm = nullptr;
        if (assistant) {
            kit.store.Save(Sides());
            main = std::make_unique<MainViewModel>(services);
            main->SetSelected(main->Comparisons()[main->Comparisons().Count() - 1]);
            ASSERT_NE(main->Current(), nullptr);
            ASSERT_TRUE(Testing::WaitUntil([&] { return !main->Current()->CompareCommand()->IsRunning(); },
                                           std::chrono::seconds(30)));
            vm = main->Current();
            ASSERT_EQ(vm->Error.Get(), std::nullopt);
        } else {
            own = Compared();
            vm = own.get();
            TickOnly(*vm, [](const ObjectResultViewModel& row) { return row.Name() == "Staging.Imports"; });
        }

        ConfirmDeploys(false, [&](DeployChoicesViewModel& choices) {
            EXPECT_EQ(choices.Warnings.List(), QStringList{"Table Staging.Imports is dropped."});
            // While the window is open, 500 rows arrive: another warning, and another
            // guard for the drop (the count it allows is part of the batches).
            sample->SetTableRows(SampleTdsServer::TargetDatabase, "Staging", "Imports", 500);
            const SchemaPair now = SchemaCompareService(sql).Read(sample->Source(), sample->Target(), {});
            const QList<DeployObject> chosen{DeployObject{SchemaObjectKind::Table, "Staging.Imports"}};
            const DeployPlan fresh = SchemaCompareService::Plan(now, vm->Compared()->CompareOptions(), chosen);
            EXPECT_NE(fresh.Fingerprint, PlanOf(*vm).Fingerprint);
            EXPECT_EQ(fresh.Warnings.List(), QStringList{"Table Staging.Imports is dropped with its 500 rows."});
        });
        if (assistant) {
            const QString answer = Core::WaitFor(SchemaCompareActions::RunAsync(
                *main, {QStringLiteral("call1"), QStringLiteral("deploy_to_target"), R"({"objects":["Staging.Imports"]})"},
                {}));
            EXPECT_EQ(answer, "Not deployed: " + refused);
        } else {
            Core::WaitFor(vm->DeployCommand()->ExecuteAsync());
        }
        EXPECT_EQ(vm->Error.Get(), refused);
        EXPECT_EQ(sample->Commits(), 0);
        EXPECT_TRUE(FromTheTransaction().isEmpty()) << FromTheTransaction().join(", ").toStdString();
        EXPECT_TRUE(Differing(*vm).contains("Staging.Imports"));
    }
}

// ---- the commit and the transaction ---------------------------------------------------

// One fault at the commit or in the transaction, and what the user reads.
struct Fault {
    const char* what;
    // How the server answers the commit (a latch to cancel at is handed in), or none.
    std::function<ScriptedResponse(std::shared_ptr<ScriptedLatch>)> commit;
    // The server ends the transaction itself, silently, at this batch.
    std::optional<int> rollbackAt;
    // The user cancels the deploy once the server holds at the latch.
    bool cancel = false;
    // Compare again after the deploy.
    bool compareAfter = false;
    enum class Told { Deployed, Unknown, RolledBack, CommitRolledBack } told = Told::Deployed;
    // The target holds the deploy afterwards.
    bool committed = true;
};

class DeployFaultTest : public DeployOutcomeTest {
protected:
    void Check(const Fault& fault)
    {
        SCOPED_TRACE(fault.what);
        Serve();
        const auto vm = Compared();
        TickOnly(*vm, Replayable);
        const DeployPlan plan = PlanOf(*vm);
        QStringList stepOfBatch;
        for (const DeployStep& step : plan.Steps.List())
            for (qsizetype i = 0; i < step.Batches.List().size(); ++i)
                stepOfBatch << step.Comment;
        ASSERT_GE(stepOfBatch.size(), 3);
        const QStringList before = Differing(*vm);

        const auto latch = std::make_shared<ScriptedLatch>();
        if (fault.commit)
            sample->Scripted().SetCommitAnswer(fault.commit(latch));
        sample->Scripted().SetRollbackAtBatch(fault.rollbackAt);
        ConfirmDeploys(fault.compareAfter);
        ComparisonViewModel::AsyncCommand* deploy = vm->DeployCommand();
        if (fault.cancel) {
            deploy->Execute();
            ASSERT_TRUE(Testing::WaitUntil([&] { return latch->WaitForWaiters(1, std::chrono::milliseconds(0)); },
                                           std::chrono::seconds(60)));
            deploy->Cancel();
            EXPECT_TRUE(Testing::WaitUntil([&] { return !deploy->IsRunning(); }, std::chrono::seconds(60)));
        } else {
            Core::WaitFor(deploy->ExecuteAsync());
        }
        latch->Open();

        const QString database = SampleTdsServer::TargetDatabase;
        const QStringList sent = FromTheTransaction();
        EXPECT_NE(vm->Message.Get(), "Cancelled. Nothing was changed.");
        ASSERT_TRUE(vm->LastDeploy().has_value());
        switch (fault.told) {
        case Fault::Told::Deployed:
            EXPECT_EQ(vm->Error.Get(), std::nullopt);
            EXPECT_TRUE(vm->Message.Get().value_or("").startsWith("Deployed to " + database + ": "))
                << vm->Message.Get().value_or("(none)").toStdString();
            EXPECT_FALSE(sent.contains("rollback")) << sent.join(", ").toStdString();
            break;
        case Fault::Told::Unknown:
            EXPECT_EQ(vm->Error.Get(), OutcomeUnknown);
            EXPECT_EQ(vm->LastDeploy()->Answer(), OutcomeUnknown);
            break;
        case Fault::Told::RolledBack:
            EXPECT_EQ(vm->Error.Get(), "The deploy failed at \"" + stepOfBatch[*fault.rollbackAt - 1]
                                           + "\" and was rolled back, so the target is as it was: The server ended the "
                                             "deploy's transaction without an error.");
            // Nothing runs after the batch that ended the transaction, the commit neither.
            EXPECT_EQ(sent, QStringList(*fault.rollbackAt, "batch"));
            break;
        case Fault::Told::CommitRolledBack:
            EXPECT_EQ(vm->Error.Get(), "The deploy failed at \"" + stepOfBatch.last()
                                           + "\" and was rolled back, so the target is as it was: The server rolled the "
                                             "transaction back instead of committing it.");
            // The server ended the transaction: no rollback follows the commit.
            EXPECT_EQ(sent, QStringList(stepOfBatch.size(), "batch") << "commit");
            break;
        }
        EXPECT_EQ(sample->Commits(), fault.committed ? 1 : 0);
        // Compared again on request: the ticked objects that took now match; when the
        // commit did not take, every one still differs.
        if (fault.compareAfter && fault.committed) {
            EXPECT_LT(Differing(*vm).size(), before.size());
        } else {
            EXPECT_EQ(Differing(*vm), before);
        }
        sample->Scripted().SetCommitAnswer(std::nullopt);
    }
};

TEST_F(DeployFaultTest, EachFaultAtTheCommitOrInTheTransactionIsToldAsItIs)
{
    using Told = Fault::Told;
    const auto settle = std::chrono::milliseconds(20);
    const auto none = std::nullopt;
    // What happens, the commit's answer, the batch the server ends the transaction at,
    // cancel, compare afterwards, what the user reads, whether the target took it.
    const Fault faults[] = {
        {"the commit's notice arrives, then the connection drops",
         [settle](auto) { return ScriptedResponse().CommitsTransaction().Delay(settle).DropsConnection(); }, none, false,
         false, Told::Deployed, true},
        {"the server commits, and the connection drops before its answer",
         [](auto) { return ScriptedResponse().CommitsTransaction().DropsConnection(); }, none, false, true, Told::Unknown,
         true},
        {"a cancel right after the commit is sent, the notice already out",
         [](auto latch) { return ScriptedResponse().CommitsTransaction().WaitFor(latch); }, none, true, false,
         Told::Deployed, true},
        {"a cancel right after the commit is sent, before the server commits",
         [](auto latch) { return ScriptedResponse().WaitFor(latch).CommitsTransaction(); }, none, true, false,
         Told::Unknown, false},
        {"the server ends the transaction silently at batch 2", {}, 2, false, false, Told::RolledBack, false},
        {"the server answers the commit with its rollback notice",
         [](auto) { return ScriptedResponse().RollsBackTransaction(); }, none, false, true, Told::CommitRolledBack, false},
        {"the server answers the commit with neither notice", [](auto) { return ScriptedResponse(); }, none, false, true,
         Told::Unknown, false},
    };
    for (const Fault& fault : faults)
        Check(fault);
}

// A commit longer than any time limit a client might set for it is still a commit.
TEST_F(DeployFaultTest, ACommitAnsweredAfterHalfAMinuteIsToldAsDeployed)
{
    Check({"the commit answered after 33 s",
           [](auto) { return ScriptedResponse().Delay(std::chrono::seconds(33)).CommitsTransaction(); }, std::nullopt,
           false, false, Fault::Told::Deployed, true});
}

// ---- rows that come after the deploy's read ----------------------------------------------

// The warning read when the plan was made still holds when the deploy reads again; the
// rows come a moment later, as the transaction begins. The drop's guard stops the
// deploy with nothing changed, and the script saved before stops the same way.
TEST_F(DeployOutcomeTest, RowsArrivingAfterTheDeploysReadAreStoppedByTheGuardOfTheDrop)
{
    const QString again = ". Compare again and deploy from the new plan.";
    const struct {
        const char* what;
        qint64 rows;
        qint64 arriving;
        QString warning;
        QString stop;
    } cases[] = {
        {"an empty table", 0, 500, "Table Staging.Imports is dropped.",
         "Table Staging.Imports has rows that were not there when the deploy was worked out, so it is not dropped" + again},
        {"a table of 40 rows", 40, 41, "Table Staging.Imports is dropped with its 40 rows.",
         "Table Staging.Imports has more than the 40 rows it had when the deploy was worked out, so it is not dropped" + again},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Serve();
        if (c.rows > 0)
            sample->SetTableRows(SampleTdsServer::TargetDatabase, "Staging", "Imports", c.rows);
        const auto vm = Compared();
        TickOnly(*vm, [](const ObjectResultViewModel& row) { return row.Name() == "Staging.Imports"; });
        const QString saved = kit.folder.filePath("imports.sql");
        windows.PathAnswers = {saved};
        Core::WaitFor(vm->SaveScriptCommand()->ExecuteAsync());

        ConfirmDeploys(false, [&](DeployChoicesViewModel& choices) { EXPECT_EQ(choices.Warnings.List(), QStringList{c.warning}); });
        sample->SetRowsArrivingAtDeploy(SampleTdsServer::TargetDatabase, "Staging", "Imports", c.arriving);
        Core::WaitFor(vm->DeployCommand()->ExecuteAsync());
        const QString failed = "The deploy failed at \"Drop table Staging.Imports\" and was rolled back, so the target is as it was: "
            + c.stop;
        EXPECT_EQ(vm->Error.Get(), failed);
        EXPECT_EQ(vm->LastDeploy()->Answer(), "Not deployed: " + failed);
        EXPECT_EQ(sample->Commits(), 0);
        // The guard was the one batch; the server rolled back under XACT_ABORT and said so.
        EXPECT_EQ(FromTheTransaction(), QStringList{"batch"});
        const Sql::Schema::DatabaseSchema now = sample->Model(SampleTdsServer::TargetDatabase);
        EXPECT_TRUE(std::any_of(now.Tables.begin(), now.Tables.end(),
                                [](const Sql::Schema::TableInfo& t) { return t.FullName() == "Staging.Imports"; }));

        QFile file(saved);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const Testing::ScriptRun byHand = Testing::RunScript(now, {sample->Model(SampleTdsServer::SourceDatabase), now},
                                                             QString::fromUtf8(file.readAll()));
        EXPECT_EQ(byHand.Errors, (QStringList{c.stop, NothingChanged}));
        EXPECT_TRUE(byHand.Untouched);
    }
}

// ---- the backup before a deploy ---------------------------------------------------------

// The server takes the copy-only backup and says where it went; the user reads it after a
// deploy that ran and after one that the guard then stopped.
TEST_F(DeployOutcomeTest, TheBackupIsToldWhetherTheDeployAfterItRanOrNot)
{
    const auto backUpAndDeploy = [this](ComparisonViewModel& vm) {
        windows.OnDeploy = [](DeployChoicesViewModel* choices) {
            EXPECT_TRUE(choices->CanBackUp);
            choices->BackUp.Set(true);
            choices->KeepScript.Set(false);
            choices->CompareAfter.Set(false);
            EXPECT_TRUE(choices->Confirm());
        };
        Core::WaitFor(vm.DeployCommand()->ExecuteAsync());
    };
    const QString database = SampleTdsServer::TargetDatabase;

    const auto ran = Compared();
    TickOnly(*ran, Replayable);
    backUpAndDeploy(*ran);
    ASSERT_EQ(sample->Backups().size(), 1);
    const QString path = sample->Backups().first();
    EXPECT_TRUE(path.startsWith("/var/opt/mssql/data/" + database + "-") && path.endsWith(".bak")) << path.toStdString();
    EXPECT_EQ(ran->Error.Get(), std::nullopt);
    const QString message = ran->Message.Get().value_or("");
    EXPECT_TRUE(message.startsWith("Deployed to " + database + ": ")) << message.toStdString();
    EXPECT_TRUE(message.contains(" Backed it up first to " + path + ".")) << message.toStdString();
    EXPECT_EQ(sample->Commits(), 1);

    Serve();
    const auto stopped = Compared();
    TickOnly(*stopped, [](const ObjectResultViewModel& row) { return row.Name() == "Staging.Imports"; });
    sample->SetRowsArrivingAtDeploy(database, "Staging", "Imports", 500);
    backUpAndDeploy(*stopped);
    ASSERT_EQ(sample->Backups().size(), 1);
    const QString kept = sample->Backups().first();
    ASSERT_TRUE(stopped->Error.Get().has_value());
    EXPECT_TRUE(stopped->Error.Get()->startsWith("The deploy failed at \"Drop table Staging.Imports\""));
    EXPECT_EQ(stopped->Message.Get(), "Backed " + database + " up first to " + kept + ".");
    EXPECT_EQ(stopped->LastDeploy()->Answer(),
              "Not deployed: " + *stopped->Error.Get() + " Backed " + database + " up first to " + kept + ".");
    EXPECT_EQ(sample->Commits(), 0);
}

// ---- text that sqlcmd acts on ------------------------------------------------------------

// A procedure of a SQL Agent job with "$(" in its body and in a comment: Show deploy
// script shows the script with a note at its top naming the step, the saved file has
// the same note, and the direct deploy sends the body as it is.
TEST_F(DeployOutcomeTest, TextThatSqlcmdActsOnIsShownAndSavedWithANoteAndDeployedAsItIs)
{
    const QString body = "CREATE PROCEDURE Sales.ShipOrder @id bigint AS\n"
                         "-- shipped by job $(ESCAPE_SQUOTE(JOBID)) in $(Get-Date -Format yyyy)\n"
                         "UPDATE Sales.Orders SET Total = Total WHERE OrderId = @id AND N'$(ESCAPE_SQUOTE(JOBID))' <> N''";
    sample->EditCatalogue(SampleTdsServer::SourceDatabase, [&](Testing::CatalogueSample& catalogue) {
        for (Testing::TdsRow& row : catalogue.Sets[11])
            if (std::get<QString>(row[2].Value) == "ShipOrder")
                row[6] = body;
    });
    const auto vm = Compared();
    TickOnly(*vm, [](const ObjectResultViewModel& row) { return row.Name() == "Sales.ShipOrder"; });
    const QString saved = kit.folder.filePath("ship.sql");
    windows.ScriptAnswers = {ScriptAction::Save};
    windows.PathAnswers = {saved};
    Core::WaitFor(vm->ShowScriptCommand()->ExecuteAsync());
    EXPECT_EQ(vm->Error.Get(), std::nullopt);

    const QStringList note = {
        "--",
        "-- sqlcmd would change this script: the batches of these steps hold text that it acts on (a dollar sign before a "
        "parenthesis, or a line that begins with one of its commands):",
        "--   Create procedure Sales.ShipOrder",
        "-- Run it with sqlcmd's variables off and no colon commands (a query window with SQLCMD mode off sends it as it "
        "stands), or deploy straight to the target instead.",
    };
    const QStringList shown = windows.ScriptText.split(u'\n');
    ASSERT_GE(shown.size(), 8);
    EXPECT_EQ(shown.mid(4, 4), note);
    EXPECT_TRUE(windows.ScriptText.contains("\nGO\n" + body + "\nGO\n")) << windows.ScriptText.toStdString();
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList written = QString::fromUtf8(file.readAll()).split(u'\n');
    ASSERT_EQ(written.size(), shown.size());
    // The same script but for the minute it was made in.
    written[2] = shown[2];
    EXPECT_EQ(written, shown);

    ConfirmDeploys(false);
    Core::WaitFor(vm->DeployCommand()->ExecuteAsync());
    EXPECT_EQ(vm->Error.Get(), std::nullopt);
    EXPECT_TRUE(vm->Message.Get().value_or("").startsWith("Deployed to " + SampleTdsServer::TargetDatabase + ": "));
    const Sql::Schema::DatabaseSchema now = sample->Model(SampleTdsServer::TargetDatabase);
    EXPECT_TRUE(std::any_of(now.Routines.begin(), now.Routines.end(),
                            [&](const Sql::Schema::RoutineInfo& r) { return r.Definition == body; }));
}

// ---- what a deploy makes again -------------------------------------------------------

// The source's Email becomes varchar: the target's user statistics on it, which SQL
// Server would not let the column change under, are dropped first and made again, and
// the check over it comes back as the source has it.
TEST_F(DeployOutcomeTest, AColumnChangeUnderUserStatisticsKeepsThem)
{
    sample->EditCatalogue(SampleTdsServer::SourceDatabase, [&](Testing::CatalogueSample& catalogue) {
        for (Testing::TdsRow& row : catalogue.Sets[4])
            if (std::get<qint64>(row[0].Value) == 100 && std::get<QString>(row[2].Value) == "Email")
                row[3] = QStringLiteral("varchar");
    });
    const auto vm = Compared();
    TickOnly(*vm, [](const ObjectResultViewModel& row) { return row.Name() == "dbo.Customers"; });
    QString script;
    for (const DeployStep& step : PlanOf(*vm).Steps)
        script += QStringList(step.Batches.List()).join(u'\n') + u'\n';
    EXPECT_TRUE(script.contains("DROP STATISTICS [dbo].[Customers].[ST_Customers_Email];")) << script.toStdString();
    ConfirmDeploys(false);
    Core::WaitFor(vm->DeployCommand()->ExecuteAsync());
    EXPECT_EQ(vm->Error.Get(), std::nullopt);
    EXPECT_EQ(sample->Commits(), 1);
    const Sql::Schema::DatabaseSchema now = sample->Model(SampleTdsServer::TargetDatabase);
    const auto customers = std::find_if(now.Tables.begin(), now.Tables.end(),
                                        [](const Sql::Schema::TableInfo& t) { return t.FullName() == "dbo.Customers"; });
    ASSERT_NE(customers, now.Tables.end());
    QStringList statistics;
    for (const Sql::Schema::StatisticsInfo& st : customers->Statistics)
        statistics << st.Name + u' ' + QStringList(st.Columns.List()).join(u',') + u' ' + st.Filter.value_or(QString())
                + (st.NoRecompute ? QStringLiteral(" NORECOMPUTE") : QString());
    EXPECT_EQ(statistics, QStringList{"ST_Customers_Email Email ([Email] IS NOT NULL) NORECOMPUTE"});
    for (const Sql::Schema::ColumnInfo& column : customers->Columns) {
        if (column.Name == "Email") {
            EXPECT_TRUE(column.Type.startsWith("varchar")) << column.Type.toStdString();
        }
    }
}

// ---- objects the deploy leaves out ----------------------------------------------------

TEST_F(DeployOutcomeTest, TickedObjectsAllLeftOutAreNeverToldAsMatching)
{
    const auto vm = Compared();
    TickOnly(*vm, [](const ObjectResultViewModel& row) { return row.Name() == "dbo.Documents"; });
    const DeployPlan plan = PlanOf(*vm);
    ASSERT_TRUE(plan.Steps.List().isEmpty());
    ASSERT_EQ(plan.Warnings.List().size(), 1);
    const QString why = plan.Warnings.List().first();
    EXPECT_TRUE(why.contains("FileTable")) << why.toStdString();

    Core::WaitFor(vm->ShowScriptCommand()->ExecuteAsync());
    EXPECT_EQ(windows.ScriptNote,
              "The ticked objects are left out of the deploy, so this script changes nothing. The warning at its top "
              "says why.");

    const QString saved = kit.folder.filePath("documents.sql");
    windows.PathAnswers = {saved};
    Core::WaitFor(vm->SaveScriptCommand()->ExecuteAsync());
    EXPECT_EQ(vm->Message.Get(), "The ticked objects are left out of the deploy, so the script in " + saved
                                     + " changes nothing. The warning at its top says why.");

    windows.Calls.clear();
    Core::WaitFor(vm->DeployCommand()->ExecuteAsync());
    const QString nothing = "The ticked objects are left out of the deploy, so there is nothing to deploy: " + why;
    EXPECT_EQ(vm->Message.Get(), nothing);
    EXPECT_EQ(vm->LastDeploy()->Answer(), nothing);
    EXPECT_FALSE(windows.Calls.contains("deploy"));
    EXPECT_EQ(sample->Commits(), 0);
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
