// The sample server as the application meets it: the system's SQL service and comparison
// service compare its two databases, deploy, and compare again.
#include "support/workspace/SampleTdsServer.h"

#include "schema_compare/SchemaCompareException.h"
#include "schema_compare/SchemaCompareService.h"
#include "sql/SqlPasswordRequiredException.h"
#include "sql/SqlPasswords.h"
#include "sql/SqlService.h"
#include "support/core/FakeSecretStore.h"

#include <QElapsedTimer>
#include <QMap>
#include <gtest/gtest.h>

namespace Tarnwick::SchemaCompare {
namespace {

namespace T = Tarnwick::Testing;

const QString Password = QStringLiteral("Sample-Pa55!");
const QDateTime Made(QDate(2024, 7, 1), QTime(12, 0), Qt::UTC);

class SampleTdsServerTest : public ::testing::Test {
protected:
    SampleTdsServerTest() { passwords_.Set(server_.Server(), T::SampleTdsServer::UserName, Password, false); }

    SchemaComparison Compare() const
    {
        return SchemaCompareService::Compare(service_.Read(server_.Source(), server_.Target(), {}), {});
    }

    static std::optional<ObjectState> StateOf(const SchemaComparison& comparison, const DeployObject& object)
    {
        for (const ComparedObject& o : comparison.Objects)
            if (o.Kind == object.Kind && o.Name == object.Name)
                return o.State;
        return std::nullopt;
    }

    DeployPlan Plan(const QList<DeployObject>& chosen) const
    {
        return SchemaCompareService::Plan(service_.Read(server_.Source(), server_.Target(), {}), {}, chosen);
    }

    // The deploy of the plan the user was shown, without a backup or a kept script.
    void Deploy(const QList<DeployObject>& chosen, const DeployPlan& shown) const
    {
        service_.Deploy(server_.Source(), server_.Target(), {}, chosen, shown.Fingerprint, shown.Warnings.List(), Made,
                        std::nullopt, {}, {});
    }

    // Every differing object, as the pick of objects to deploy ticks them at first.
    static QList<DeployObject> Differing(const SchemaComparison& comparison)
    {
        QList<DeployObject> differing;
        for (const ComparedObject& o : comparison.Objects)
            if (o.State != ObjectState::Same)
                differing.append(DeployObject{o.Kind, o.Name});
        return differing;
    }

    // Each chosen object now compares the same, or is gone when only the target had it,
    // unless the plan warned that it cannot be made as the source has it.
    void ExpectDeployed(const SchemaComparison& before, const DeployPlan& plan, const QList<DeployObject>& chosen) const
    {
        const SchemaComparison after = Compare();
        for (const DeployObject& object : chosen) {
            const bool warned = std::any_of(plan.Warnings.begin(), plan.Warnings.end(),
                                            [&](const QString& w) { return w.contains(object.Name); });
            if (warned)
                continue;
            const auto expected = StateOf(before, object) == ObjectState::OnlyInTarget
                                      ? std::nullopt : std::optional(ObjectState::Same);
            EXPECT_EQ(StateOf(after, object), expected) << object.Name.toStdString();
        }
    }

    T::SampleTdsServer server_{Password};
    T::FakeSecretStore store_;
    Sql::SqlPasswords passwords_{store_};
    SchemaCompareService service_{std::make_shared<Sql::SqlService>(nullptr, passwords_)};
};

TEST_F(SampleTdsServerTest, DeployedObjectsCompareTheSameAfterwardsAndTheRestAsBefore)
{
    const SchemaComparison before = Compare();
    QList<DeployObject> chosen;
    QList<DeployObject> left;
    for (const ComparedObject& o : before.Objects) {
        if (o.State == ObjectState::Same)
            continue;
        // Views, routines, sequences and synonyms the model executor replays in full.
        const bool take = o.Kind == SchemaObjectKind::View || o.Kind == SchemaObjectKind::Procedure
                          || o.Kind == SchemaObjectKind::Sequence || o.Kind == SchemaObjectKind::Synonym;
        (take ? chosen : left).append(DeployObject{o.Kind, o.Name});
    }
    ASSERT_FALSE(chosen.isEmpty());
    ASSERT_FALSE(left.isEmpty());

    const DeployPlan plan = Plan(chosen);
    Deploy(chosen, plan);
    EXPECT_EQ(server_.Commits(), 1);

    ExpectDeployed(before, plan, chosen);
    const SchemaComparison after = Compare();
    for (const DeployObject& object : left)
        EXPECT_EQ(StateOf(after, object), StateOf(before, object)) << object.Name.toStdString();
}

TEST_F(SampleTdsServerTest, ARefusedBatchRollsTheDeployBackAndChangesNothing)
{
    const SchemaComparison before = Compare();
    // Everything but the table Staging.Imports: the schema Staging still holds it when its
    // drop runs, after the steps before it have changed the target.
    QList<DeployObject> chosen = Differing(before);
    ASSERT_EQ(chosen.removeAll(DeployObject{SchemaObjectKind::Table, QStringLiteral("Staging.Imports")}), 1);
    const DeployPlan plan = Plan(chosen);
    EXPECT_TRUE(plan.Warnings.List().contains(
        QStringLiteral("Schema Staging still holds objects that are not dropped, so dropping it will stop the deploy.")));
    try {
        Deploy(chosen, plan);
        ADD_FAILURE() << "the deploy went through";
    } catch (const SchemaCompareException& failure) {
        EXPECT_TRUE(failure.Message().startsWith(QStringLiteral("The deploy failed at \"Drop schema Staging\"")))
            << failure.Message().toStdString();
    }
    EXPECT_EQ(server_.Commits(), 0);
    EXPECT_EQ(Compare().ToString(), before.ToString());
}

TEST_F(SampleTdsServerTest, DeployOfEveryDifferingObjectGoesThroughAndLeavesThemTheSame)
{
    // What the user gets from the pick with its first ticks: the sample pair is one that
    // deploys in full, the .NET type of a new column being one the target already has.
    const SchemaComparison before = Compare();
    const QList<DeployObject> chosen = Differing(before);
    const DeployPlan plan = Plan(chosen);
    Deploy(chosen, plan);
    EXPECT_EQ(server_.Commits(), 1);
    ExpectDeployed(before, plan, chosen);
    const auto customers = DeployObject{SchemaObjectKind::Table, QStringLiteral("dbo.Customers")};
    EXPECT_EQ(StateOf(before, customers), ObjectState::Different);
    EXPECT_EQ(StateOf(Compare(), customers), ObjectState::Same);
}

TEST_F(SampleTdsServerTest, ADelayedDeployWaitsAtEachBatchAndStillCommits)
{
    const SchemaComparison before = Compare();
    const QList<DeployObject> chosen = Differing(before);
    const DeployPlan plan = Plan(chosen);
    constexpr std::chrono::milliseconds delay(20);
    server_.SetDeployDelay(delay);
    QElapsedTimer clock;
    clock.start();
    const DeploySummary summary = service_.Deploy(server_.Source(), server_.Target(), {}, chosen, plan.Fingerprint,
                                                  plan.Warnings.List(), Made, std::nullopt, {}, {});
    const qint64 took = clock.elapsed();
    // Every step runs at least one batch in the transaction, each held for the delay.
    ASSERT_GT(summary.Steps, 10);
    EXPECT_GE(took, summary.Steps * delay.count());
    EXPECT_EQ(server_.Commits(), 1);
    ExpectDeployed(before, plan, chosen);
}

TEST_F(SampleTdsServerTest, AnswersByTheLoginsDatabaseAndRefusesAWrongPassword)
{
    Sql::SqlService sql(nullptr, passwords_);
    EXPECT_EQ(sql.GetServerDatabases(server_.Source(), {}),
              (QStringList{T::SampleTdsServer::TargetDatabase, T::SampleTdsServer::SourceDatabase}));
    EXPECT_EQ(sql.ReadSchema(server_.Source(), {}).Database, T::SampleTdsServer::SourceDatabase);
    EXPECT_EQ(sql.ReadSchema(server_.Target(), {}).Database, T::SampleTdsServer::TargetDatabase);

    passwords_.Set(server_.Server(), T::SampleTdsServer::UserName, QStringLiteral("wrong"), false);
    EXPECT_THROW(sql.ReadSchema(server_.Target(), {}), Sql::SqlPasswordRequiredException);
}

// Rows set on a table show alike in what a read reports (the catalogue gives 8 KB pages)
// and in the model that deploys run on (kilobytes).
TEST_F(SampleTdsServerTest, RowsSetOnATableReadAsTheModelHoldsThem)
{
    server_.SetTableRows(T::SampleTdsServer::TargetDatabase, QStringLiteral("Staging"), QStringLiteral("Imports"), 5000);
    const auto spaceOf = [](const Sql::Schema::DatabaseSchema& schema) {
        for (const Sql::Schema::TableInfo& table : schema.Tables)
            if (table.Schema == u"Staging" && table.Name == u"Imports")
                return table.Space.value_or(Sql::Schema::TableSpace{});
        ADD_FAILURE() << "no table Staging.Imports";
        return Sql::Schema::TableSpace{};
    };
    Sql::SqlService sql(nullptr, passwords_);
    const Sql::Schema::TableSpace read = spaceOf(sql.ReadSchema(server_.Target(), {}));
    const Sql::Schema::TableSpace held = spaceOf(server_.Model(T::SampleTdsServer::TargetDatabase));
    EXPECT_EQ(read.Rows, 5000);
    EXPECT_EQ(read.Rows, held.Rows);
    EXPECT_EQ(read.ReservedKb, held.ReservedKb);
    EXPECT_EQ(read.UsedKb, held.UsedKb);
    EXPECT_EQ(read.DataKb, held.DataKb);
}

// The generated pair, small: its changes and only-in objects come out of a real compare,
// the long scripts whole with their changed lines, and a deploy to it fails.
TEST(SampleTdsServerLargePairTest, ComparesWithItsChangesAndLongScriptsAndTakesNoDeploy)
{
    T::CatalogueSize size;
    size.Tables = 30;
    size.Columns = 4;
    size.Indexes = 1;
    size.Properties = 1;
    size.Views = 200;
    size.Routines = 200;
    size.Triggers = 2;
    size.Permissions = 4;
    size.Dependencies = 4;
    size.DefinitionBytes = 16;
    size.LongScriptEvery = 50;
    T::SampleTdsServer server(Password, size);
    T::FakeSecretStore store;
    Sql::SqlPasswords passwords(store);
    passwords.Set(server.Server(), T::SampleTdsServer::UserName, Password, false);
    SchemaCompareService service(std::make_shared<Sql::SqlService>(nullptr, passwords));

    EXPECT_EQ(Sql::SqlService(nullptr, passwords).GetServerDatabases(server.Source(), {}),
              (QStringList{QStringLiteral("Large"), QStringLiteral("LargeDev"), T::SampleTdsServer::TargetDatabase,
                           T::SampleTdsServer::SourceDatabase}));
    const auto read = service.Read(server.LargeSource(), server.LargeTarget(), {});
    const SchemaComparison comparison = SchemaCompareService::Compare(read, {});
    QMap<std::pair<SchemaObjectKind, ObjectState>, int> counts;
    for (const ComparedObject& o : comparison.Objects)
        ++counts[{o.Kind, o.State}];
    // Every tenth table, view and routine, the four long routines (the same ones on both
    // sides, whatever the count of routines); two views fewer and two routines more in
    // the target.
    EXPECT_EQ((counts[{SchemaObjectKind::Table, ObjectState::Different}]), 3);
    EXPECT_EQ((counts[{SchemaObjectKind::Table, ObjectState::Same}]), 27);
    EXPECT_EQ((counts[{SchemaObjectKind::View, ObjectState::Different}]), 20);
    EXPECT_EQ((counts[{SchemaObjectKind::View, ObjectState::OnlyInSource}]), 2);
    EXPECT_EQ((counts[{SchemaObjectKind::Procedure, ObjectState::Different}]), 24);
    EXPECT_EQ((counts[{SchemaObjectKind::Procedure, ObjectState::OnlyInTarget}]), 2);
    EXPECT_EQ((counts[{SchemaObjectKind::Procedure, ObjectState::Same}]), 176);

    const auto found = std::find_if(comparison.Objects.begin(), comparison.Objects.end(),
                                    [](const ComparedObject& o) { return o.Name == QStringLiteral("dbo.P000175"); });
    ASSERT_NE(found, comparison.Objects.end());
    EXPECT_EQ(found->State, ObjectState::Different);
    const QStringList source = Core::ValueOr(found->SourceScript).split(u'\n');
    const QStringList target = Core::ValueOr(found->TargetScript).split(u'\n');
    ASSERT_GE(source.size(), 3000);
    ASSERT_EQ(source.size(), target.size());
    int changed = 0;
    for (qsizetype i = 0; i < source.size(); ++i)
        changed += source[i] != target[i];
    EXPECT_EQ(changed, 6);

    const QList<DeployObject> chosen{DeployObject{SchemaObjectKind::View, QStringLiteral("dbo.V000005")}};
    const DeployPlan plan = SchemaCompareService::Plan(read, {}, chosen);
    try {
        service.Deploy(server.LargeSource(), server.LargeTarget(), {}, chosen, plan.Fingerprint, plan.Warnings.List(), Made,
                       std::nullopt, {}, {});
        ADD_FAILURE() << "the deploy went through";
    } catch (const SchemaCompareException& failure) {
        EXPECT_TRUE(failure.Message().contains(QStringLiteral("takes no deploys"))) << failure.Message().toStdString();
    }
}

} // namespace
} // namespace Tarnwick::SchemaCompare
