// The comparison service end to end: two scripted servers serve the sample source and
// target catalogues; the target also answers the deploy's batches. Re-scripting a
// catalogue between two reads is a database that changed in between.
#include "schema_compare/SchemaCompareService.h"
#include "schema_compare/DeployScript.h"
#include "schema_compare/SchemaCompareException.h"
#include "schema_compare/SchemaComparer.h"

#include "core/Async.h"
#include "sql/SqlErrors.h"
#include "sql/SqlService.h"
#include "sql/SqlPasswords.h"
#include "support/core/FakeSecretStore.h"
#include "support/catalogue/CatalogueSample.h"
#include "ScriptedDeployKit.h"
#include "support/schema/ModelExecutor.h"
#include "support/tds/ScriptedTdsServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace Tarnwick;
using namespace Tarnwick::SchemaCompare;
using Tarnwick::Core::SharedList;
namespace T = Tarnwick::Testing;

namespace {

const QString LoginName = QStringLiteral("deployer");
const QString LoginPassword = QStringLiteral("Service-Pa55!");

// The system's SQL service, with the SQL-login passwords in a fake secret store, seen
// through a wrapper that counts the schema reads in flight, so a test can see two run at once.
class ObservedSqlService : public Sql::ISqlService {
public:
    QCoro::Task<QList<Sql::SqlDatabaseInfo>> GetAzureDatabasesAsync(std::optional<QString> tenantId,
                                                                     Core::CancellationToken cancel) override
    {
        return real_.GetAzureDatabasesAsync(std::move(tenantId), cancel);
    }
    QStringList GetServerDatabases(const Sql::SqlTarget& target, Core::CancellationToken cancel) override
    {
        return real_.GetServerDatabases(target, cancel);
    }
    Sql::SqlConnectionReport Test(const Sql::SqlTarget& target, Core::CancellationToken cancel) override
    {
        return real_.Test(target, cancel);
    }
    std::unique_ptr<Sql::SqlConnection> Open(const Sql::SqlTarget& target, Core::CancellationToken cancel) override
    {
        KnowPassword(target);
        return real_.Open(target, cancel);
    }
    Sql::Schema::DatabaseSchema ReadSchema(const Sql::SqlTarget& target, Core::CancellationToken cancel) override
    {
        {
            std::unique_lock lock(mutex_);
            ++inFlight_;
            mostInFlight_ = std::max(mostInFlight_, inFlight_);
            changed_.notify_all();
            // Both reads meet here when they run at the same time; one alone goes on
            // after the wait.
            changed_.wait_for(lock, std::chrono::seconds(5), [&] { return inFlight_ >= 2 || !waitForPair_; });
        }
        struct Ended {
            ObservedSqlService& service;
            ~Ended()
            {
                std::lock_guard lock(service.mutex_);
                --service.inFlight_;
                ++service.ended_;
            }
        } ended{*this};
        KnowPassword(target);
        return real_.ReadSchema(target, cancel);
    }

    void WaitForPairs(bool wait)
    {
        std::lock_guard lock(mutex_);
        waitForPair_ = wait;
    }
    int MostInFlight() const
    {
        std::lock_guard lock(mutex_);
        return mostInFlight_;
    }
    int Ended() const
    {
        std::lock_guard lock(mutex_);
        return ended_;
    }

private:
    // Passwords are kept per server; each scripted server is a server of its own.
    void KnowPassword(const Sql::SqlTarget& target) { passwords_.Set(target.Server, LoginName, LoginPassword, false); }

    T::FakeSecretStore store_;
    Sql::SqlPasswords passwords_{store_};
    Sql::SqlService real_{nullptr, passwords_};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int inFlight_ = 0;
    int mostInFlight_ = 0;
    int ended_ = 0;
    bool waitForPair_ = false;
};

// One scripted database: its catalogue, a login, and every other batch answered with
// success (the deploy's options and batches).
struct Database {
    explicit Database(const T::CatalogueSample& sample, const T::CatalogueScript& script = {})
    {
        server.AddSqlLogin(LoginName, LoginPassword);
        server.OnBatchMatching(QRegularExpression(QStringLiteral("(?s).*")));
        Script(sample, script);
    }
    void Script(const T::CatalogueSample& sample, const T::CatalogueScript& script = {})
    {
        T::ScriptCatalogue(server, sample, script);
        name = std::get<QString>(sample.Sets[0].at(0)[0].Value);
    }
    Sql::SqlTarget Target() const
    {
        return Sql::SqlTarget{QStringLiteral("localhost,%1").arg(server.Port()), name, Sql::SqlSignIn::SqlLogin, false,
                              LoginName};
    }
    QStringList Received(size_t skip = 0) const { return ScriptedDeployKit::Received(server, skip); }

    T::ScriptedTdsServer server;
    QString name;
};

// The sample with one more nullable column in the table with object id 100.
T::CatalogueSample WithAddedColumn(T::CatalogueSample sample)
{
    auto& columns = sample.Sets[4];
    qint64 last = 0;
    std::optional<T::TdsRow> plain;
    for (const T::TdsRow& row : columns) {
        if (std::get<qint64>(row[0].Value) != 100)
            continue;
        last = std::max(last, std::get<qint64>(row[1].Value));
        const bool identity = std::get<bool>(row[10].Value);
        if (!identity && std::holds_alternative<std::monostate>(row[15].Value)
            && std::holds_alternative<std::monostate>(row[13].Value))
            plain = row;
    }
    if (!plain)
        throw Core::InvalidOperationException(QStringLiteral("The sample table has no plain column to copy."));
    plain->at(1) = last + 1;
    plain->at(2) = QStringLiteral("AddedMeanwhile");
    plain->at(9) = true;
    columns.push_back(*plain);
    return sample;
}

QList<DeployObject> Differing(const SchemaComparison& comparison)
{
    QList<DeployObject> chosen;
    for (const ComparedObject& object : comparison.Objects)
        if (object.State != ObjectState::Same)
            chosen.append(DeployObject{object.Kind, object.Name});
    return chosen;
}

QStringList Batches(const DeployPlan& plan)
{
    QStringList batches;
    for (const DeployStep& step : plan.Steps)
        batches << step.Batches.List();
    return batches;
}

const QDateTime Made(QDate(2024, 7, 1), QTime(12, 0), Qt::UTC);

class SchemaCompareServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ScriptedDeployKit::TrustTestAuthority(); }

    std::shared_ptr<ObservedSqlService> sql_ = std::make_shared<ObservedSqlService>();
    SchemaCompareService service_{sql_};
    T::CatalogueSample sourceSample_ = T::CatalogueSample::Load(QStringLiteral("source"));
    T::CatalogueSample targetSample_ = T::CatalogueSample::Load(QStringLiteral("target"));
    QTemporaryDir dir_;
};

} // namespace

TEST_F(SchemaCompareServiceTest, ReadsBothAtOnceAndTheSourcesFailureWinsAfterBothEnd)
{
    Database source(sourceSample_);
    Database target(targetSample_);
    sql_->WaitForPairs(true);
    const SchemaPair pair = Core::WaitFor(service_.ReadAsync(source.Target(), target.Target(), {}));
    EXPECT_EQ(sql_->MostInFlight(), 2);
    EXPECT_EQ(pair.Source, source.Target());
    EXPECT_EQ(pair.SourceSchema.Database, source.name);
    EXPECT_EQ(pair.TargetSchema.Database, target.name);

    T::CatalogueScript failSoon;
    failSoon.ErrorAtSet = 2;
    T::CatalogueScript failLate;
    failLate.ErrorAtSet = 5;
    failLate.DelayAtSet = 4;
    failLate.Delay = std::chrono::milliseconds(300);
    Database brokenSource(sourceSample_, failSoon);
    Database brokenTarget(targetSample_, failLate);
    const int endedBefore = sql_->Ended();
    try {
        service_.Read(brokenSource.Target(), brokenTarget.Target(), {});
        ADD_FAILURE() << "read";
    } catch (const Sql::SqlServerException& failure) {
        EXPECT_EQ(sql_->Ended() - endedBefore, 2);
        EXPECT_EQ(failure.Number(), 229);
    }
    // The same failure from the target alone passes on too.
    EXPECT_THROW(service_.Read(source.Target(), brokenTarget.Target(), {}), Sql::SqlServerException);
}

TEST_F(SchemaCompareServiceTest, DeploysExactlyTheShownPlanInOneTransaction)
{
    Database source(sourceSample_);
    Database target(targetSample_);
    const SchemaPair pair = service_.Read(source.Target(), target.Target(), {});
    const SchemaComparison comparison = SchemaCompareService::Compare(pair, {});
    // Every differing object but those whose made state the executor's own model does not
    // show as the catalogue would: a Windows user's login and the graph tables.
    QList<DeployObject> chosen = Differing(comparison);
    chosen.removeIf([](const DeployObject& o) { return o.Name == u"CORP\\Dev" || o.Name.startsWith(u"Graph."); });
    ASSERT_FALSE(chosen.isEmpty());
    const DeployPlan shown = SchemaCompareService::Plan(pair, {}, chosen);
    ASSERT_FALSE(shown.IsEmpty());

    const size_t before = target.server.Requests().size();
    QStringList progress;
    const QString script = dir_.filePath("kept.sql");
    const DeploySummary summary = Core::WaitFor(service_.DeployAsync(
        source.Target(), target.Target(), {}, chosen, shown.Fingerprint, shown.Warnings.List(), Made, script,
        [&](const QString& comment) { progress << comment; }, {}));

    EXPECT_EQ(summary.Objects, shown.Objects);
    EXPECT_EQ(summary.Steps, int(shown.Steps.size()));
    EXPECT_EQ(summary.Warnings.List(), shown.Warnings.List());
    EXPECT_EQ(summary.Script, script);
    EXPECT_EQ(progress.size(), shown.Steps.size());

    // After the deploy's own reads: the options, then the plan's batches in one transaction.
    QStringList received = target.Received(before);
    const qsizetype options = received.indexOf(DeployRunner::SessionOptions());
    ASSERT_GE(options, 0) << received.join(u'\n').toStdString();
    EXPECT_EQ(received.mid(options), QStringList{DeployRunner::SessionOptions()} + QStringList{"begin"} + Batches(shown)
                                         + QStringList{"commit"});
    QFile kept(script);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(kept.readAll()), DeployScript::Text(pair.Header(Made), shown));

    // What the target received, replayed on its model, makes every chosen object the
    // same as in the source, or one that a warning names.
    T::ModelExecutor executor(pair.TargetSchema, {pair.SourceSchema});
    QStringList runBatches;
    const auto requests = target.server.Requests();
    for (size_t i = before; i < requests.size(); ++i)
        if (requests[i].Kind == T::RequestKind::Batch && ScriptedDeployKit::InTransaction(requests[i]))
            runBatches << requests[i].Text;
    SharedList<DeployStep> replay{DeployStep{QStringLiteral("replay"), SharedList<QString>(runBatches)}};
    try {
        executor.Run(DeployPlan{replay, {}, 0, DeployPlan::FingerprintOf(replay)});
    } catch (const T::ModelExecutionError& error) {
        const bool warned = std::any_of(shown.Warnings.begin(), shown.Warnings.end(),
                                        [](const QString& w) { return w.contains(u"will stop") || w.contains(u"may stop"); });
        EXPECT_TRUE(warned) << error.Message().toStdString();
        }
    // The catalogue names every table's temporal type; the executor leaves a table it
    // makes without one, as the schema builders do.
    Sql::Schema::DatabaseSchema made = executor.Result();
    QList<Sql::Schema::TableInfo> tables = made.Tables.List();
    for (Sql::Schema::TableInfo& table : tables)
        if (!table.TemporalType)
            table.TemporalType = QStringLiteral("NON_TEMPORAL_TABLE");
    made.Tables = SharedList<Sql::Schema::TableInfo>(std::move(tables));
    const SchemaComparison after = SchemaComparer(pair.SourceSchema, made, {}).CompareAll();
    for (const ComparedObject& object : after.Objects) {
        if (object.State == ObjectState::Same)
            continue;
        const bool chosenObject = std::any_of(chosen.begin(), chosen.end(), [&](const DeployObject& o) {
            return o.Kind == object.Kind && o.Name == object.Name;
        });
        const bool warned = std::any_of(shown.Warnings.begin(), shown.Warnings.end(),
                                        [&](const QString& w) { return w.contains(object.Name); });
        EXPECT_TRUE(!chosenObject || warned) << object.Name.toStdString() << " is " << ToString(object.State).toStdString();
    }
}

TEST_F(SchemaCompareServiceTest, RefusesAPlanOtherThanTheOneTheUserRead)
{
    Database source(sourceSample_);
    Database target(targetSample_);
    const SchemaPair pair = service_.Read(source.Target(), target.Target(), {});
    const QList<DeployObject> chosen = Differing(SchemaCompareService::Compare(pair, {}));
    const DeployPlan shown = SchemaCompareService::Plan(pair, {}, chosen);
    const QString script = dir_.filePath("deploy.sql");

    // A column added to the source meanwhile changes the batches.
    source.Script(WithAddedColumn(sourceSample_));
    const int targetConnections = target.server.ConnectionCount();
    try {
        service_.Deploy(source.Target(), target.Target(), {}, chosen, shown.Fingerprint, std::nullopt, Made, script, {}, {});
        ADD_FAILURE() << "deployed";
    } catch (const SchemaCompareException& failure) {
        EXPECT_EQ(failure.Message(), QStringLiteral("The databases changed after the deploy was worked out, so nothing was "
                                                    "changed. Compare again and deploy from the new plan."));
    }
    // The target saw its read and nothing else.
    EXPECT_EQ(target.server.ConnectionCount(), targetConnections + 1);
    EXPECT_FALSE(target.Received().contains(DeployRunner::SessionOptions()));
    EXPECT_FALSE(QFile::exists(script));
}

TEST_F(SchemaCompareServiceTest, EmptyPlansConnectNothingAndFailedDeploysKeepTheirScript)
{
    Database source(sourceSample_);
    Database target(targetSample_);
    const SchemaPair pair = service_.Read(source.Target(), target.Target(), {});
    const SchemaComparison comparison = SchemaCompareService::Compare(pair, {});
    QList<DeployObject> same;
    for (const ComparedObject& object : comparison.Objects)
        if (object.State == ObjectState::Same)
            same.append(DeployObject{object.Kind, object.Name});
    ASSERT_FALSE(same.isEmpty());

    const int connections = target.server.ConnectionCount();
    const QString emptyScript = dir_.filePath("empty.sql");
    const DeploySummary empty =
        service_.Deploy(source.Target(), target.Target(), {}, same, std::nullopt, std::nullopt, Made, emptyScript, {}, {});
    EXPECT_EQ(empty.Steps, 0);
    EXPECT_EQ(empty.Script, emptyScript);
    EXPECT_TRUE(QFile::exists(emptyScript));
    EXPECT_EQ(target.server.ConnectionCount(), connections + 1); // the read only

    // A batch the server refuses: rolled back, the script copy stays.
    const QList<DeployObject> chosen = Differing(comparison);
    const DeployPlan plan = SchemaCompareService::Plan(pair, {}, chosen);
    const QString refused = Batches(plan).last();
    target.server.OnBatch(refused).Error(1750, 16, QStringLiteral("Could not create constraint or index."));
    const QString script = dir_.filePath("failed.sql");
    try {
        service_.Deploy(source.Target(), target.Target(), {}, chosen, std::nullopt, std::nullopt, Made, script, {}, {});
        ADD_FAILURE() << "deployed";
    } catch (const SchemaCompareException& failure) {
        EXPECT_EQ(failure.Message(), QStringLiteral("The deploy failed at \"%1\" and was rolled back, so the target is as it "
                                                    "was: Could not create constraint or index.")
                                         .arg(plan.Steps.back().Comment));
    }
    EXPECT_TRUE(QFile::exists(script));
    EXPECT_EQ(target.Received().mid(target.Received().size() - 2), (QStringList{refused, "rollback"}));
}

TEST_F(SchemaCompareServiceTest, ScriptFilesAreWrittenWholeOrNotAtAll)
{
    Database source(sourceSample_);
    Database target(targetSample_);
    const SchemaPair pair = service_.Read(source.Target(), target.Target(), {});
    const QList<DeployObject> chosen = Differing(SchemaCompareService::Compare(pair, {}));

    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    QFile old(dir_.filePath("deploy.sql"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old script");
    old.close();
    const DeploySummary summary = Core::WaitFor(SchemaCompareService::WriteScriptAsync(pair, {}, chosen, "deploy.sql", Made, {}));
    QDir::setCurrent(before);
    EXPECT_EQ(summary.Script, QDir(dir_.path()).absoluteFilePath("deploy.sql"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(old.readAll()), DeployScript::Text(pair.Header(Made), SchemaCompareService::Plan(pair, {}, chosen)));
    old.close();

    // A refused, impossible or cancelled write leaves the old file and no temporary.
    const SharedList<DeployStep> goSteps{DeployStep{QStringLiteral("Create view dbo.V"), SharedList<QString>{"SELECT 1\nGO\nSELECT 2"}}};
    const DeployPlan withGo{goSteps, {}, 1, DeployPlan::FingerprintOf(goSteps)};
    const SharedList<DeployStep> fine{DeployStep{QStringLiteral("s"), SharedList<QString>{"SELECT 1"}}};
    const DeployPlan plain{fine, {}, 1, DeployPlan::FingerprintOf(fine)};
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(SchemaCompareService::WriteFile(old.fileName(), pair.Header(Made), withGo, {}), SchemaCompareException);
    EXPECT_THROW(SchemaCompareService::WriteFile(old.fileName(), pair.Header(Made), plain, stop.get_token()),
                 Core::OperationCanceled);
    EXPECT_THROW(SchemaCompareService::WriteFile(dir_.filePath("missing/deploy.sql"), pair.Header(Made), plain, {}),
                 Core::IOException);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(old.readAll()), DeployScript::Text(pair.Header(Made), SchemaCompareService::Plan(pair, {}, chosen)));
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("deploy.sql")});
}

TEST_F(SchemaCompareServiceTest, BacksUpOnlyWhereTheServerKeepsNoBackupsOfItsOwn)
{
    Database source(sourceSample_);
    Database azure(targetSample_.AsAzure());
    const SchemaPair cloud = service_.Read(source.Target(), azure.Target(), {});
    EXPECT_FALSE(SchemaCompareService::CanBackUp(cloud));
    const int logins = int(azure.server.Logins().size());
    try {
        service_.BackUpTarget(cloud, Made, {});
        ADD_FAILURE() << "backed up";
    } catch (const SchemaCompareException& failure) {
        EXPECT_EQ(failure.Message(), azure.name + QStringLiteral(" is on Azure SQL, which keeps its own point-in-time backups, "
                                                                 "so Tarnwick does not back it up."));
    }
    EXPECT_EQ(int(azure.server.Logins().size()), logins);

    Database target(targetSample_);
    const SchemaPair pair = service_.Read(source.Target(), target.Target(), {});
    ASSERT_TRUE(SchemaCompareService::CanBackUp(pair));
    const QString backup = QStringLiteral("BACKUP DATABASE [%1] TO DISK = @file WITH COPY_ONLY, INIT, CHECKSUM;").arg(target.name);
    target.server.OnRpc(backup);
    const QString path = Core::WaitFor(service_.BackUpTargetAsync(pair, Made, {}));
    EXPECT_EQ(path, QStringLiteral("/var/opt/mssql/data/%1-20240701-120000.bak").arg(target.name));
    const auto requests = target.server.Requests();
    ASSERT_FALSE(requests.empty());
    const T::RecordedRequest& last = requests.back();
    EXPECT_EQ(last.Kind, T::RequestKind::Rpc);
    ASSERT_GE(last.Parameters.size(), 3u);
    EXPECT_EQ(last.Parameters[0].Text, backup);
    EXPECT_EQ(last.Parameters[2].Text, path);
}

TEST_F(SchemaCompareServiceTest, RowsArrivingInATableThePlanDropsStopTheDeploy)
{
    Database source(sourceSample_);
    Database target(targetSample_);
    const SchemaPair pair = service_.Read(source.Target(), target.Target(), {});
    const QList<DeployObject> chosen{DeployObject{SchemaObjectKind::Table, QStringLiteral("Staging.Imports")}};
    const DeployPlan shown = SchemaCompareService::Plan(pair, {}, chosen);
    ASSERT_EQ(shown.Warnings.List(), QStringList{QStringLiteral("Table Staging.Imports is dropped.")});

    // The table was empty when the user read the plan; now it holds rows. The warnings
    // differ, and the drop's guard with them; the warnings are what the user is told of.
    T::CatalogueSample withRows = targetSample_;
    withRows.Sets[23].push_back(T::TdsRow{120, 500, 64, 64, 56});
    target.Script(withRows);
    const size_t before = target.server.Requests().size();
    try {
        service_.Deploy(source.Target(), target.Target(), {}, chosen, shown.Fingerprint, shown.Warnings.List(), Made,
                        std::nullopt, {}, {});
        ADD_FAILURE() << "deployed";
    } catch (const SchemaCompareException& failure) {
        EXPECT_EQ(failure.Message(), QStringLiteral("The databases changed after the deploy was worked out and its warnings "
                                                    "are no longer the ones you read, so nothing was changed. Compare again "
                                                    "and deploy from the new plan."));
    }
    EXPECT_FALSE(target.Received(before).contains(DeployRunner::SessionOptions()));
}
