// Deploy scripts run by hand: the script of a plan, cut at its GO lines and sent batch
// by batch as sqlcmd or a query window sends it, against the model of a target that
// may have changed since the script was made. Whatever fails, the script commits all
// or nothing, and its last batch tells the user when it was nothing.

#include "ComparerTestSupport.h"

#include "schema_compare/DeployScript.h"
#include "schema_compare/SchemaComparer.h"
#include "schema_compare/SchemaDeployer.h"
#include "support/schema/SchemaBuilder.h"
#include "support/schema/ScriptRunner.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace Tarnwick::SchemaCompare;
using namespace Tarnwick::Testing;
using namespace Tarnwick::Testing::SchemaBuilder;

namespace {

const QString NothingChanged = QStringLiteral("A batch of the deploy script failed, so it was rolled back and nothing was changed.");
const QString ConnectionLost = QStringLiteral(
    "The connection was lost while the deploy script ran, and the rest of it ran in a new session outside its transaction: "
    "batches may have run there and changed the target, and whether the transaction was committed is not known. Compare "
    "again to see the target as it is.");

// The script of every difference between the two, as the deploy window writes it.
QString ScriptOf(const DatabaseSchema& source, const DatabaseSchema& target)
{
    QList<DeployObject> chosen;
    for (const ComparedObject& object : SchemaComparer(source, target, {}).CompareAll().Objects)
        if (object.State != ObjectState::Same)
            chosen.append(DeployObject{object.Kind, object.Name});
    const DeployPlan plan = SchemaDeployer(source, target, {}, chosen).Build();
    // Made for the target's database, where the script checks it runs.
    const DeployHeader header{QStringLiteral("S1"), source.Database, QStringLiteral("S2"), target.Database,
                              QDateTime(QDate(2025, 3, 4), QTime(5, 6), QTimeZone::utc())};
    return DeployScript::Text(header, plan);
}

// The objects that differ between the two, one a line; empty when none does.
QString Differences(const DatabaseSchema& expected, const DatabaseSchema& actual)
{
    QStringList lines;
    for (const ComparedObject& object : SchemaComparer(expected, actual, {}).CompareAll().Objects)
        if (object.State != ObjectState::Same)
            lines.append(ToString(object.Kind) + u' ' + object.Name + QStringLiteral(" is ") + ToString(object.State));
    return lines.join(u'\n');
}

DatabaseSchema Shop(TableBuilder table, std::initializer_list<ViewInfo> views = {}, std::initializer_list<DependencyInfo> uses = {})
{
    return Database().Schemas({SchemaNamed("dbo")}).Tables({table}).Views(views).Dependencies(uses);
}

} // namespace

// A system procedure reports a refusal with RAISERROR, which neither stops the batch
// nor rolls back under XACT_ABORT; the script checks each call's return code instead.
// Here the target changed after the script was made: a property the script adds is
// there already, or a view now binds the column the script renames.
TEST(DeployScriptRun, ASystemProcedureThatRefusesStopsTheScriptWithNothingChanged)
{
    const auto bound = View("dbo", "Names", QStringLiteral("CREATE VIEW [dbo].[Names] WITH SCHEMABINDING AS SELECT [Name] FROM [dbo].[T]"))
                           .SchemaBound();
    const struct {
        const char* Name;
        DatabaseSchema Source;
        DatabaseSchema Target; // as the script was made for it
        DatabaseSchema Live;   // as the script finds it
    } cases[] = {
        {"the first of two extended properties is there already",
         Shop(Table("dbo", "T").Columns({Column("Id"), Column("Note").Null()}).Properties({Property("A", "1"), Property("B", "2")})),
         Shop(Table("dbo", "T").Columns({Column("Id")})),
         Shop(Table("dbo", "T").Columns({Column("Id")}).Properties({Property("A", "0")}))},
        {"a view binds the column that is renamed",
         Shop(Table("dbo", "T").Columns({Column("Id"), Column("NAME", "nvarchar(20)").Null(), Column("Note").Null()})),
         Shop(Table("dbo", "T").Columns({Column("Id"), Column("Name", "nvarchar(20)").Null()})),
         Shop(Table("dbo", "T").Columns({Column("Id"), Column("Name", "nvarchar(20)").Null()}), {bound},
              {Dependency("dbo.Names", QStringLiteral("dbo"), "T")})},
    };
    for (const auto& c : cases) {
        const QString script = ScriptOf(c.Source, c.Target);
        const ScriptRun run = RunScript(c.Live, {c.Source, c.Live}, script);
        EXPECT_EQ(Differences(c.Live, run.Target), QString()) << c.Name << "\n" << script.toStdString();
        EXPECT_EQ(run.Errors.isEmpty() ? QString() : run.Errors.last(), NothingChanged) << c.Name;

        // Against the target it was made for, the same script commits all of it.
        const ScriptRun planned = RunScript(c.Target, {c.Source, c.Target}, script);
        EXPECT_EQ(planned.Errors, QStringList()) << c.Name;
        EXPECT_EQ(Differences(c.Source, planned.Target), QString()) << c.Name;
    }
}

// The committed marker lives in the session: a runner that lost its connection after
// the commit and connected again runs the last batch in a new session, which finds no
// marker of the script's transaction. The sentence tells the user that the connection
// was lost and to compare again, instead of claiming that nothing changed.
TEST(DeployScriptRun, ARunnerThatConnectsAgainAfterTheCommitIsToldToCompareAgain)
{
    const DatabaseSchema source = Shop(Table("dbo", "T").Columns({Column("Id"), Column("Note").Null()}));
    const DatabaseSchema target = Shop(Table("dbo", "T").Columns({Column("Id")}));
    const QString script = ScriptOf(source, target);
    const QStringList batches = ScriptBatches(script);
    const auto commit = std::find_if(batches.begin(), batches.end(),
                                     [](const QString& batch) { return batch.contains(QStringLiteral("COMMIT TRANSACTION;")); });
    ASSERT_NE(commit, batches.end()) << script.toStdString();

    ScriptRunOptions options;
    options.ConnectionLostAfter = int(commit - batches.begin()) + 1;
    const ScriptRun run = RunScript(target, {source, target}, script, options);
    EXPECT_EQ(Differences(source, run.Target), QString());
    EXPECT_EQ(run.Errors, QStringList{ConnectionLost});
}
