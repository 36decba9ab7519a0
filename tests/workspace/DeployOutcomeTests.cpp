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
#include "core/PeerText.h"
#include "schema_compare/SchemaComparer.h"
#include "sql/SqlService.h"
#include "support/certs/TestCertificates.h"
#include "support/widgets/WidgetTestKit.h"
#include "support/workspace/ComparisonFixture.h"
#include "support/workspace/SampleTdsServer.h"
#include "support/schema/ScriptRunner.h"
#include "support/workspace/WorkspaceServices.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QLocale>
#include <gtest/gtest.h>
#include <iostream>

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
const QString NothingChanged = QStringLiteral("A batch of the deploy script failed, so it was rolled back and nothing was changed.");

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
    // The script Save deploy script writes for the ticked objects, read back from its
    // file; empty when it was not written.
    QString SavedScript(ComparisonViewModel& vm, const QString& name)
    {
        const QString saved = kit.folder.filePath(name);
        QFile::remove(saved);
        windows.PathAnswers = {saved};
        Core::WaitFor(vm.SaveScriptCommand()->ExecuteAsync());
        EXPECT_EQ(vm.Error.Get(), std::nullopt);
        QFile file(saved);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The script run by hand against the target as it is now.
    Testing::ScriptRun RunByHand(const QString& script, const Testing::ScriptRunOptions& options = {}) const
    {
        const Sql::Schema::DatabaseSchema source = sample->Model(SampleTdsServer::SourceDatabase);
        const Sql::Schema::DatabaseSchema target = sample->Model(SampleTdsServer::TargetDatabase);
        return Testing::RunScript(target, {source, target}, script, options);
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
    enum class Told {
        Deployed,
        // Not known whether it was applied, with what cut the commit short.
        Unknown,
        UnknownCancelled,
        UnknownUnanswered,
        Cancelled,
        RolledBack,
        CommitRolledBack,
        CommitUnanswered,
    } told = Told::Deployed;
    // The target holds the deploy afterwards.
    bool committed = true;
    // The server refuses the rollback that follows a commit without its notice.
    bool rollbackRefused = false;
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
        if (fault.rollbackRefused)
            sample->Scripted().SetTransactionError(RequestKind::RollbackTransaction,
                                                   Testing::TdsMessage(3903, 16,
                                                                       "The ROLLBACK TRANSACTION request has no corresponding "
                                                                       "BEGIN TRANSACTION.",
                                                                       1));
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
        if (fault.told != Fault::Told::Cancelled) {
            EXPECT_NE(vm->Message.Get(), "Cancelled. Nothing was changed.");
        }
        ASSERT_TRUE(vm->LastDeploy().has_value());
        const QString unknown = ", so it is not known whether it was applied. Compare again to see the target as it is.";
        const auto toldUnknown = [&](const QString& text) {
            EXPECT_EQ(vm->Error.Get(), text);
            EXPECT_EQ(vm->LastDeploy()->Answer(), text);
        };
        switch (fault.told) {
        case Fault::Told::Deployed:
            EXPECT_EQ(vm->Error.Get(), std::nullopt);
            EXPECT_TRUE(vm->Message.Get().value_or("").startsWith("Deployed to " + database + ": "))
                << vm->Message.Get().value_or("(none)").toStdString();
            EXPECT_FALSE(sent.contains("rollback")) << sent.join(", ").toStdString();
            break;
        case Fault::Told::Unknown:
            toldUnknown(OutcomeUnknown);
            break;
        case Fault::Told::UnknownCancelled:
            toldUnknown("The deploy was cancelled while it was being committed" + unknown);
            break;
        case Fault::Told::UnknownUnanswered:
            toldUnknown("The server did not say whether it committed the deploy, and rolling it back failed" + unknown);
            break;
        case Fault::Told::Cancelled:
            EXPECT_EQ(vm->Error.Get(), std::nullopt);
            EXPECT_EQ(vm->Message.Get(), "Cancelled. Nothing was changed.");
            EXPECT_EQ(sent.mid(sent.size() - 3), (QStringList{"commit", "attention", "rollback"}));
            break;
        case Fault::Told::CommitUnanswered:
            EXPECT_EQ(vm->Error.Get(), "The deploy failed at \"" + stepOfBatch.last()
                                           + "\" and was rolled back, so the target is as it was: The server answered the "
                                             "commit without saying whether it committed.");
            EXPECT_EQ(sent, QStringList(stepOfBatch.size(), "batch") << "commit" << "rollback");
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
        sample->Scripted().SetTransactionError(RequestKind::RollbackTransaction, std::nullopt);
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
        {"a cancel right after the commit is sent, before the server commits; the rollback after it takes",
         [](auto latch) { return ScriptedResponse().WaitFor(latch).CommitsTransaction(); }, none, true, false,
         Told::Cancelled, false},
        {"a cancel right after the commit is sent, and the rollback after it is refused",
         [](auto latch) { return ScriptedResponse().WaitFor(latch).CommitsTransaction(); }, none, true, false,
         Told::UnknownCancelled, false, true},
        {"the server ends the transaction silently at batch 2", {}, 2, false, false, Told::RolledBack, false},
        {"the server answers the commit with its rollback notice",
         [](auto) { return ScriptedResponse().RollsBackTransaction(); }, none, false, true, Told::CommitRolledBack, false},
        {"the server answers the commit with neither notice; the rollback after it takes",
         [](auto) { return ScriptedResponse(); }, none, false, true, Told::CommitUnanswered, false},
        {"the server answers the commit with neither notice, and the rollback after it is refused",
         [](auto) { return ScriptedResponse(); }, none, false, true, Told::UnknownUnanswered, false, true},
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

// ---- type changes that change values ----------------------------------------------------

// One column of dbo.AuditLog as the target has it and as the source has it.
struct Conversion {
    const char* name;
    const char* from;
    const char* to;
    // The collation of a character column on each side.
    const char* fromCollation = nullptr;
    const char* toCollation = nullptr;
};

// The column's catalogue row: the type name, its length in bytes, precision and scale as
// sys.columns gives them.
Testing::TdsRow ColumnRow(int id, const QString& name, const QString& type, const char* collation)
{
    static const QRegularExpression shape(QStringLiteral("^(\\w+)(?:\\((\\d+)(?:,(\\d+))?\\))?$"));
    const QRegularExpressionMatch m = shape.match(type);
    const QString base = m.captured(1);
    const int first = m.captured(2).toInt();
    const int second = m.captured(3).toInt();
    const QHash<QString, std::tuple<int, int, int>> fixed = {
        {"bit", {1, 1, 0}},       {"int", {4, 10, 0}},        {"bigint", {8, 19, 0}},        {"money", {8, 19, 4}},
        {"float", {8, 53, 0}},    {"datetime", {8, 23, 3}},   {"smalldatetime", {4, 16, 0}},
    };
    int length = 0, precision = 0, scale = 0;
    if (fixed.contains(base)) {
        std::tie(length, precision, scale) = fixed[base];
    } else if (base == "decimal" || base == "numeric") {
        precision = first;
        scale = second;
        length = precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
    } else if (base == "datetime2" || base == "datetimeoffset") {
        scale = first;
        length = base == "datetime2" ? 8 : 10;
    } else {
        length = base.startsWith(u'n') ? 2 * first : first;
    }
    Testing::TdsRow row(30, Testing::TdsValue(nullptr));
    row[0] = 102;
    row[1] = id;
    row[2] = name;
    row[3] = base;
    row[4] = "sys";
    row[5] = false;
    row[6] = length;
    row[7] = precision;
    row[8] = scale;
    row[9] = true;
    row[10] = false;
    row[14] = false;
    if (collation)
        row[17] = QString::fromLatin1(collation);
    row[18] = false;
    row[19] = false;
    row[29] = false;
    return row;
}

class ConversionTest : public DeployOutcomeTest {
protected:
    // dbo.AuditLog holds the conversions' columns after its own two, with rows or not.
    void Serve(const QList<Conversion>& conversions, qint64 rows)
    {
        DeployOutcomeTest::Serve();
        for (const bool source : {true, false}) {
            sample->EditCatalogue(source ? SampleTdsServer::SourceDatabase : SampleTdsServer::TargetDatabase,
                                  [&](Testing::CatalogueSample& catalogue) {
                                      int id = 3;
                                      for (const Conversion& c : conversions)
                                          catalogue.Sets[4].push_back(ColumnRow(id++, c.name, source ? c.to : c.from,
                                                                                source ? c.toCollation : c.fromCollation));
                                  });
        }
        if (rows > 0)
            sample->SetTableRows(SampleTdsServer::TargetDatabase, "dbo", "AuditLog", rows);
    }
    // The types of dbo.AuditLog's columns in the target now.
    QStringList TargetColumns() const
    {
        QStringList columns;
        for (const Sql::Schema::TableInfo& t : sample->Model(SampleTdsServer::TargetDatabase).Tables)
            if (t.FullName() == "dbo.AuditLog")
                for (const Sql::Schema::ColumnInfo& c : t.Columns)
                    columns << c.Name + u' ' + c.Type + u' ' + c.Collation.value_or(QString());
        return columns;
    }
};

// SQL Server converts each of these without an error while it changes values: it cuts
// or rounds numbers, writes float, money and dates as text in style 0, drops the time
// zone or the fraction of a second, replaces what another code page lacks, and cuts
// trailing blanks of a variable-length text that no longer fit. Each is
// warned as such on a table with rows, and each is guarded, an empty table's too: a row
// that comes after the plan was made stops the deploy with nothing changed.
TEST_F(ConversionTest, ConversionsThatChangeValuesAreWarnedAndGuarded)
{
    const QList<Conversion> conversions = {
        {"DecimalToInt", "decimal(10,2)", "int"},
        {"NumericToBigint", "numeric(12,3)", "bigint"},
        {"DecimalToMoney", "decimal(12,6)", "money"},
        {"MoneyToInt", "money", "int"},
        {"FloatToInt", "float", "int"},
        {"FloatToDecimal", "float", "decimal(12,2)"},
        {"IntToBit", "int", "bit"},
        {"Datetime2ToDatetime", "datetime2(7)", "datetime"},
        {"DatetimeToSmall", "datetime", "smalldatetime"},
        {"OffsetToDatetime2", "datetimeoffset(7)", "datetime2(7)"},
        {"BigintToFloat", "bigint", "float"},
        {"FloatToText", "float", "varchar(40)", nullptr, "SQL_Latin1_General_CP1_CI_AS"},
        {"MoneyToText", "money", "varchar(40)", nullptr, "SQL_Latin1_General_CP1_CI_AS"},
        {"DatetimeToText", "datetime", "varchar(40)", nullptr, "SQL_Latin1_General_CP1_CI_AS"},
        {"CodePage", "varchar(40)", "varchar(40)", "SQL_Latin1_General_CP1_CI_AS", "Cyrillic_General_CI_AS"},
        {"ShorterText", "nvarchar(40)", "nvarchar(20)", "SQL_Latin1_General_CP1_CI_AS", "SQL_Latin1_General_CP1_CI_AS"},
    };
    QStringList names;
    for (const Conversion& c : conversions)
        names << c.name;
    const QString spared = "columns " + names.mid(0, names.size() - 1).join(", ") + " and " + names.last() + " are not changed";
    const QString again = ". Compare again and deploy from the new plan.";
    const QString failed = "The deploy failed at \"Change table dbo.AuditLog\" and was rolled back, so the target is as it was: ";
    for (const qint64 rows : {qint64(12), qint64(0)}) {
        SCOPED_TRACE(rows > 0 ? "with rows" : "empty");
        Serve(conversions, rows);
        const QStringList before = TargetColumns();
        const auto vm = Compared();
        TickOnly(*vm, [](const ObjectResultViewModel& row) { return row.Name() == "dbo.AuditLog"; });

        QStringList warnings;
        for (const Conversion& c : conversions) {
            if (rows == 0)
                break;
            const QString column = QStringLiteral("Table dbo.AuditLog: column ") + c.name;
            warnings << (QString::fromLatin1(c.from) == c.to
                             ? column + " changes from collation " + c.fromCollation + " to " + c.toCollation
                                   + ", which may store its characters in another code page. Its values may be changed "
                                     "without an error: SQL Server replaces the characters the new code page can not hold."
                             : column + " changes from " + c.from + " to " + c.to
                                   + ". Its values may be changed without an error: SQL Server rounds, cuts or replaces what "
                                     "the new type can not hold.");
        }
        ConfirmDeploys(false, [&](DeployChoicesViewModel& choices) { EXPECT_EQ(choices.Warnings.List(), warnings); });
        sample->SetRowsArrivingAtDeploy(SampleTdsServer::TargetDatabase, "dbo", "AuditLog", rows + 1);
        Core::WaitFor(vm->DeployCommand()->ExecuteAsync());
        const QString stop = rows > 0 ? "Table dbo.AuditLog has more than the 12 rows it had when the deploy was worked out, so "
                                      : "Table dbo.AuditLog has rows that were not there when the deploy was worked out, so ";
        EXPECT_EQ(vm->Error.Get(), failed + stop + spared + again);
        EXPECT_EQ(sample->Commits(), 0);
        EXPECT_EQ(TargetColumns(), before);
    }
}

// Conversions that keep every value, or stop with an error where one does not fit, need
// no guard: a row that comes later is kept or stops the deploy the same way. The stops
// are warned as such on a table with rows; a wider type or another collation of the same
// code page, or of Unicode characters, changes nothing but the column.
TEST_F(ConversionTest, ConversionsThatKeepValuesOrStopAreNotGuarded)
{
    const QList<Conversion> conversions = {
        {"IntToBigint", "int", "bigint"},
        {"WiderDecimal", "decimal(10,2)", "decimal(14,4)"},
        {"IntToMoney", "int", "money"},
        {"LongerText", "varchar(20)", "varchar(40)", "SQL_Latin1_General_CP1_CI_AS", "SQL_Latin1_General_CP1_CI_AS"},
        {"SameCodePage", "varchar(40)", "varchar(40)", "SQL_Latin1_General_CP1_CI_AS", "Latin1_General_100_CS_AS"},
        {"UnicodeCollation", "nvarchar(40)", "nvarchar(40)", "SQL_Latin1_General_CP1_CI_AS", "Cyrillic_General_CI_AS"},
        {"SmallToDatetime", "smalldatetime", "datetime2(0)"},
        {"BigintToInt", "bigint", "int"},
        {"ShorterFixedText", "nchar(40)", "nchar(20)", "SQL_Latin1_General_CP1_CI_AS", "SQL_Latin1_General_CP1_CI_AS"},
    };
    Serve(conversions, 12);
    const auto vm = Compared();
    TickOnly(*vm, [](const ObjectResultViewModel& row) { return row.Name() == "dbo.AuditLog"; });
    QStringList warnings;
    for (const Conversion& c : conversions)
        if (QString::fromLatin1(c.from) != c.to)
            warnings << QStringLiteral("Table dbo.AuditLog: column ") + c.name + " changes from " + c.from + " to " + c.to
                    + ". If a value does not fit, the deploy stops and nothing changes.";
    ConfirmDeploys(false, [&](DeployChoicesViewModel& choices) { EXPECT_EQ(choices.Warnings.List(), warnings); });
    sample->SetRowsArrivingAtDeploy(SampleTdsServer::TargetDatabase, "dbo", "AuditLog", 13);
    Core::WaitFor(vm->DeployCommand()->ExecuteAsync());
    EXPECT_EQ(vm->Error.Get(), std::nullopt);
    EXPECT_EQ(sample->Commits(), 1);
    QStringList after;
    for (const Conversion& c : conversions)
        after << QString::fromLatin1(c.name) + u' ' + c.to + u' ' + QString::fromLatin1(c.toCollation ? c.toCollation : "");
    EXPECT_EQ(TargetColumns().mid(2), after);
}

// ---- the saved script run by hand ----------------------------------------------------------

const QString Committed = QStringLiteral("The deploy script ran to its end and its changes are committed.");
const QString ConnectionLost = QStringLiteral(
    "The connection was lost while the deploy script ran, and the rest of it ran in a new session outside its transaction: "
    "batches may have run there and changed the target, and whether the transaction was committed is not known. Compare "
    "again to see the target as it is.");

bool SameSchemas(const Sql::Schema::DatabaseSchema& a, const Sql::Schema::DatabaseSchema& b)
{
    const SchemaComparison comparison = SchemaComparer(a, b, {}).CompareAll();
    return std::all_of(comparison.Objects.begin(), comparison.Objects.end(),
                       [](const ComparedObject& o) { return o.State == ObjectState::Same; });
}

// A query window that loses its connection goes on with the next batch in a new session,
// without the script's transaction. Wherever that happens in the sample's saved script,
// its last words are true: committed only when all of it is, nothing changed only when
// nothing is, and otherwise that the connection was lost and to compare again.
TEST_F(DeployOutcomeTest, TheSavedScriptIsToldTrulyWhereverTheRunnerLosesItsConnection)
{
    const auto vm = Compared();
    const QString script = SavedScript(*vm, "sample.sql");
    ASSERT_FALSE(script.isEmpty());
    const Sql::Schema::DatabaseSchema target = sample->Model(SampleTdsServer::TargetDatabase);

    const Testing::ScriptRun whole = RunByHand(script);
    ASSERT_EQ(whole.Errors, QStringList());
    ASSERT_EQ(whole.Messages, QStringList{Committed});
    ASSERT_FALSE(SameSchemas(whole.Target, target));

    const int batches = int(Testing::ScriptBatches(script).size());
    int partly = 0;
    int lost = 0;
    for (int after = 1; after <= batches; ++after) {
        SCOPED_TRACE("connection lost after batch " + std::to_string(after));
        Testing::ScriptRunOptions options;
        options.ConnectionLostAfter = after;
        const Testing::ScriptRun run = RunByHand(script, options);
        const bool unchanged = run.Untouched || SameSchemas(target, run.Target);
        const bool all = SameSchemas(whole.Target, run.Target);
        const QString last = run.Errors.value(run.Errors.size() - 1);
        partly += !unchanged && !all ? 1 : 0;
        if (run.Messages.contains(Committed)) {
            EXPECT_TRUE(all);
            EXPECT_EQ(run.Errors, QStringList());
        } else if (last == NothingChanged) {
            EXPECT_TRUE(unchanged) << "a partial change told as nothing changed";
        } else {
            EXPECT_EQ(last, ConnectionLost);
            ++lost;
        }
    }
    std::cout << batches << " loss points: " << lost << " told the connection was lost, " << partly
              << " left the target partly changed" << std::endl;
}

// ---- line ends other than the line feed ---------------------------------------------------

// A procedure and a column named with a line end, and a procedure body holding one, for
// each line end that a script runner or an editor ends a line at: a GO line between two
// of them keeps the object out of the plan with a warning, as one between line feeds
// does; a line that sqlcmd acts on is named in the script's note; and names stay on their
// comment lines, so the saved script runs whole under a runner that ends lines at all of
// them.
TEST_F(DeployOutcomeTest, NamesAndBodiesWithEveryLineEndAreLeftOutNotedOrKeptOnTheirLine)
{
    const QStringList ends = {QStringLiteral("\r"), QStringLiteral("\r\n"), QString(QChar(0x85)), QString(QChar(0x2028)),
                              QString(QChar(0x2029)), QStringLiteral("\v"), QStringLiteral("\f")};
    for (const QString& end : ends) {
        SCOPED_TRACE("line end U+" + QString::number(end.front().unicode(), 16).toStdString());
        const QString procedure = "Ship" + end + "Order";
        const QString shown = "Ship" + QString(end.size(), u' ') + "Order";
        const auto edit = [&](const QString& body, const QString& column) {
            sample->EditCatalogue(SampleTdsServer::SourceDatabase, [&](Testing::CatalogueSample& catalogue) {
                for (Testing::TdsRow& row : catalogue.Sets[11])
                    if (std::get<QString>(row[2].Value) == "ShipOrder") {
                        row[2] = procedure;
                        row[6] = "CREATE PROCEDURE Sales.[" + procedure + "] @id bigint AS" + end + body;
                    }
                catalogue.Sets[4].push_back(ColumnRow(3, column, "int", nullptr));
            });
        };
        // Both objects ticked, the script saved and read back, and run where every line
        // end ends a line.
        const auto saveAndRun = [&](QStringList& warnings) {
            const auto vm = Compared();
            TickOnly(*vm, [&](const ObjectResultViewModel& row) {
                return row.Name() == "Sales." + procedure || row.Name() == "dbo.AuditLog";
            });
            warnings = PlanOf(*vm).Warnings.List();
            const QString script = SavedScript(*vm, "lines.sql");
            Testing::ScriptRunOptions everyLineEnd;
            everyLineEnd.EveryLineEnd = true;
            const Testing::ScriptRun run = RunByHand(script, everyLineEnd);
            EXPECT_EQ(run.Errors, QStringList());
            EXPECT_EQ(run.Messages, QStringList{Committed});
            return std::make_pair(script, run);
        };

        // A GO line in the body and in a column's name: both are left out and warned of,
        // each warning on one comment line.
        Serve();
        edit("SELECT 1;" + end + "GO" + end + "SELECT 2;", "Note" + end + "go" + end + "x");
        QStringList warnings;
        const auto [leftOut, unchanged] = saveAndRun(warnings);
        const QStringList expected = {
            "Step \"Change table dbo.AuditLog\" is left out, since a line of its script reads GO, which a script runner takes "
            "for the end of a batch: change it by hand.",
            "Procedure Sales." + procedure
                + " is left as it is, since a line of its code reads GO, which a script runner takes for the end of a batch.",
        };
        EXPECT_EQ(warnings, expected);
        EXPECT_TRUE(leftOut.contains("\n--   Procedure Sales." + shown + " is left as it is, since")) << leftOut.toStdString();
        EXPECT_FALSE(leftOut.contains("Note")) << leftOut.toStdString();
        EXPECT_TRUE(SameSchemas(unchanged.Target, sample->Model(SampleTdsServer::TargetDatabase)));

        // A line that sqlcmd takes for its command is named; the procedure and the column
        // are made.
        Serve();
        edit("UPDATE Sales.Orders SET Total = Total WHERE OrderId = @id;" + end + ":r other.sql", "Note" + end + "x");
        const auto [noted, made] = saveAndRun(warnings);
        EXPECT_EQ(warnings, QStringList());
        EXPECT_TRUE(noted.contains("\n--   Create procedure Sales." + shown + "\n")) << noted.toStdString();
        EXPECT_TRUE(std::any_of(made.Target.Routines.begin(), made.Target.Routines.end(),
                                [&](const Sql::Schema::RoutineInfo& r) { return r.Name == procedure; }));
        const auto auditLog = std::find_if(made.Target.Tables.begin(), made.Target.Tables.end(),
                                           [](const Sql::Schema::TableInfo& t) { return t.FullName() == "dbo.AuditLog"; });
        ASSERT_NE(auditLog, made.Target.Tables.end());
        EXPECT_EQ(auditLog->Columns.List().last().Name, "Note" + end + "x");
    }
}

} // namespace
} // namespace Tarnwick::SchemaCompare::Desktop::ViewModels
