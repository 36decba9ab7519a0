// The sample server as the application meets it: the system's SQL service and comparison
// service compare its two databases, deploy, and compare again.
#include "support/workspace/SampleTdsServer.h"

#include "schema_compare/SchemaCompareService.h"
#include "sql/SqlPasswordRequiredException.h"
#include "sql/SqlPasswords.h"
#include "sql/SqlService.h"
#include "support/core/FakeSecretStore.h"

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

    const SchemaPair pair = service_.Read(server_.Source(), server_.Target(), {});
    const DeployPlan plan = SchemaCompareService::Plan(pair, {}, chosen);
    service_.Deploy(server_.Source(), server_.Target(), {}, chosen, plan.Fingerprint, plan.Warnings.List(), Made,
                    std::nullopt, {}, {});
    EXPECT_EQ(server_.Commits(), 1);

    // Each chosen object is now the same, or gone when only the target had it, unless the
    // plan warned that it cannot be made as the source has it.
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
    for (const DeployObject& object : left)
        EXPECT_EQ(StateOf(after, object), StateOf(before, object)) << object.Name.toStdString();
}

TEST_F(SampleTdsServerTest, ARefusedBatchRollsTheDeployBackAndChangesNothing)
{
    const SchemaComparison before = Compare();
    QList<DeployObject> everything;
    for (const ComparedObject& o : before.Objects)
        if (o.State != ObjectState::Same)
            everything.append(DeployObject{o.Kind, o.Name});
    const SchemaPair pair = service_.Read(server_.Source(), server_.Target(), {});
    const DeployPlan plan = SchemaCompareService::Plan(pair, {}, everything);
    // The sample pair holds a schema whose drop SQL Server would stop.
    EXPECT_ANY_THROW(service_.Deploy(server_.Source(), server_.Target(), {}, everything, plan.Fingerprint,
                                     plan.Warnings.List(), Made, std::nullopt, {}, {}));
    EXPECT_EQ(server_.Commits(), 0);
    EXPECT_EQ(Compare().ToString(), before.ToString());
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

} // namespace
} // namespace Tarnwick::SchemaCompare
