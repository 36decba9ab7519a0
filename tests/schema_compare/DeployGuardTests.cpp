// The guards of the steps that may lose rows: each step the plan warns about (a table
// dropped, empty or with its rows; columns dropped; a type change that alters values
// without an error) starts with a check of what the warning assumed, and the check
// stops the deploy when more rows are there than the plan saw.

#include "ConvergenceKit.h"
#include "PlanPrinter.h"

#include "schema_compare/SchemaComparer.h"
#include "support/schema/ModelExecutor.h"
#include "support/schema/SchemaBuilder.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace Tarnwick::SchemaCompare;
using namespace Tarnwick::Testing;
using namespace Tarnwick::Testing::SchemaBuilder;

namespace {

class DeployGuards : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

// The steps whose first batch is a guard: their titles and the guard.
QStringList Guards(const DeployPlan& plan)
{
    QStringList guards;
    for (const DeployStep& step : plan.Steps) {
        const QString first = step.Batches.List().value(0);
        if (first.startsWith(QStringLiteral("IF EXISTS (SELECT 1 FROM ")) || first.startsWith(QStringLiteral("IF (SELECT COUNT_BIG(*) FROM ")))
            guards.append(step.Comment + u'\n' + first);
    }
    return guards;
}

TableBuilder Orders(qint64 rows)
{
    return Table("dbo", "Orders").Space(Space(rows, 8, 8, 8));
}

} // namespace

TEST_F(DeployGuards, EachStepThatMayLoseRowsChecksWhatItsWarningAssumed)
{
    const QString again = QStringLiteral(". Compare again and deploy from the new plan.', 1;");
    const struct {
        const char* Name;
        DatabaseSchema Source;
        DatabaseSchema Target;
        QStringList Warnings;
        QStringList Guards;
    } cases[] = {
        {"an empty table dropped", Database(), Database().Tables({Table("Staging", "Imports").Columns({Column("Line")})}),
         {"Table Staging.Imports is dropped."},
         {"Drop table Staging.Imports\nIF EXISTS (SELECT 1 FROM [Staging].[Imports] WITH (TABLOCKX, HOLDLOCK))\n"
          "    THROW 50000, N'Table Staging.Imports has rows that were not there when the deploy was worked out, so it is "
          "not dropped"
              + again}},
        {"a table dropped with its rows", Database(), Database().Tables({Orders(1200).Columns({Column("Id")})}),
         {"Table dbo.Orders is dropped with its 1,200 rows."},
         {"Drop table dbo.Orders\nIF (SELECT COUNT_BIG(*) FROM [dbo].[Orders] WITH (TABLOCKX, HOLDLOCK)) > 1200\n"
          "    THROW 50000, N'Table dbo.Orders has more than the 1,200 rows it had when the deploy was worked out, so it is "
          "not dropped"
              + again}},
        {"a memory-optimized table, which takes no lock hints", Database(),
         Database().Tables({Table("dbo", "Cache").MemoryOptimized().Columns({Column("Id")})}), {"Table dbo.Cache is dropped."},
         {"Drop table dbo.Cache\nIF EXISTS (SELECT 1 FROM [dbo].[Cache] WITH (SERIALIZABLE))\n"
          "    THROW 50000, N'Table dbo.Cache has rows that were not there when the deploy was worked out, so it is not "
          "dropped"
              + again}},
        {"an external table, whose rows are not the database's", Database(),
         Database().Tables({Table("dbo", "Remote").External(External("Lake").Location("/x")).Columns({Column("Id")})}),
         {"Table dbo.Remote is dropped."}, {}},
        {"columns dropped, the computed one holding nothing", Database().Tables({Orders(3).Columns({Column("Id")})}),
         Database().Tables({Orders(3).Columns({Column("Id"), Column("Note", "nvarchar(20)").Null(), Column("O'Brien"),
                                               Column("Twice").ComputedAs("([Id]*(2))")})}),
         {"Table dbo.Orders: column Note is dropped with its data.", "Table dbo.Orders: column O'Brien is dropped with its data.",
          "Table dbo.Orders: column Twice is dropped with its data."},
         {"Change table dbo.Orders: drop what changes\nIF (SELECT COUNT_BIG(*) FROM [dbo].[Orders] WITH (TABLOCKX, HOLDLOCK)) > 3\n"
          "    THROW 50000, N'Table dbo.Orders has more than the 3 rows it had when the deploy was worked out, so columns Note "
          "and O''Brien are not dropped"
              + again}},
        {"a column dropped from an empty table", Database().Tables({Orders(0).Columns({Column("Id")})}),
         Database().Tables({Orders(0).Columns({Column("Id"), Column("Note")})}), {"Table dbo.Orders: column Note is dropped."},
         {"Change table dbo.Orders: drop what changes\nIF EXISTS (SELECT 1 FROM [dbo].[Orders] WITH (TABLOCKX, HOLDLOCK))\n"
          "    THROW 50000, N'Table dbo.Orders has rows that were not there when the deploy was worked out, so column Note "
          "is not dropped"
              + again}},
        {"values rounded by a smaller scale", Database().Tables({Orders(40).Columns({Column("Price", "decimal(18,2)")})}),
         Database().Tables({Orders(40).Columns({Column("Price", "decimal(18,4)")})}),
         {"Table dbo.Orders: column Price changes from decimal(18,4) to decimal(18,2). Its values may be changed without an "
          "error: SQL Server rounds, cuts or replaces what the new type can not hold."},
         {"Change table dbo.Orders\nIF (SELECT COUNT_BIG(*) FROM [dbo].[Orders] WITH (TABLOCKX, HOLDLOCK)) > 40\n"
          "    THROW 50000, N'Table dbo.Orders has more than the 40 rows it had when the deploy was worked out, so column "
          "Price is not changed"
              + again}},
        // Empty when read, nothing is warned; rows that come would be changed as silently.
        {"an empty table's text going to a narrower code page", Database().Tables({Orders(0).Columns({Column("Name", "varchar(20)")})}),
         Database().Tables({Orders(0).Columns({Column("Name", "nvarchar(20)")})}), {},
         {"Change table dbo.Orders\nIF EXISTS (SELECT 1 FROM [dbo].[Orders] WITH (TABLOCKX, HOLDLOCK))\n"
          "    THROW 50000, N'Table dbo.Orders has rows that were not there when the deploy was worked out, so column Name is "
          "not changed"
              + again}},
        // What fails loudly or loses nothing runs unguarded.
        {"a NOT NULL column with a default and a type that fails when a value does not fit",
         Database().Tables({Orders(5).Columns({Column("Code", "int"), Column("Kind").Default("((0))")})}),
         Database().Tables({Orders(5).Columns({Column("Code", "bigint")})}),
         {"Table dbo.Orders: column Code changes from bigint to int. If a value does not fit, the deploy stops and nothing changes."},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const DeployPlan plan = PlanOf(c.Source, c.Target, ChosenDifferences(c.Source, c.Target));
        EXPECT_EQ(plan.Warnings.List(), c.Warnings);
        EXPECT_EQ(Guards(plan), c.Guards) << Print(plan);
    }
}

// A versioned table and its history go in two steps, each guarding its own rows, the
// first before versioning is turned off.
TEST_F(DeployGuards, AVersionedTableAndItsHistoryEachGuardTheirOwnRows)
{
    const DatabaseSchema target = Database().Tables(
        {Table("dbo", "Prices")
             .SystemVersioned("dbo.PricesHistory")
             .Space(Space(7, 8, 8, 8))
             .Columns({Column("Id"), Column("ValidFrom", "datetime2(7)").GeneratedAlways("AS_ROW_START"),
                       Column("ValidTo", "datetime2(7)").GeneratedAlways("AS_ROW_END")})
             .Indexes({PrimaryKey("PK_Prices", {"Id"})}),
         Table("dbo", "PricesHistory")
             .Space(Space(90, 8, 8, 8))
             .Columns({Column("Id"), Column("ValidFrom", "datetime2(7)"), Column("ValidTo", "datetime2(7)")})
             .With([](TableInfo& t) { t.TemporalType = QStringLiteral("HISTORY_TABLE"); })});
    const DeployPlan plan = PlanOf(Database(), target, ChosenDifferences(Database(), target));
    EXPECT_EQ(Print(plan), R"(== Drop table dbo.Prices
IF (SELECT COUNT_BIG(*) FROM [dbo].[Prices] WITH (TABLOCKX, HOLDLOCK)) > 7
    THROW 50000, N'Table dbo.Prices has more than the 7 rows it had when the deploy was worked out, so it is not dropped. Compare again and deploy from the new plan.', 1;
GO
ALTER TABLE [dbo].[Prices] SET (SYSTEM_VERSIONING = OFF);
GO
DROP TABLE [dbo].[Prices];
GO
== Drop table dbo.PricesHistory
IF (SELECT COUNT_BIG(*) FROM [dbo].[PricesHistory] WITH (TABLOCKX, HOLDLOCK)) > 90
    THROW 50000, N'Table dbo.PricesHistory has more than the 90 rows it had when the deploy was worked out, so it is not dropped. Compare again and deploy from the new plan.', 1;
GO
DROP TABLE [dbo].[PricesHistory];
GO
)");
}

// The guards run on the model as on a server: the rows the plan saw pass, one more
// stops the deploy at the guard with its sentence, a memory-optimized table refuses
// the lock hints of a disk-based one.
TEST_F(DeployGuards, AGuardPassesTheRowsThePlanSawAndStopsAtOneMore)
{
    const DatabaseSchema source = Database().Tables({Orders(2).Columns({Column("Id")})});
    const auto target = [](qint64 rows) {
        return DatabaseSchema(Database().Tables({Orders(rows).Columns({Column("Id"), Column("Note")})}));
    };
    const DeployPlan plan = PlanOf(source, target(2), ChosenDifferences(source, target(2)));
    ASSERT_EQ(Guards(plan).size(), 1);
    for (const qint64 rows : {0, 2}) {
        ModelExecutor executor(target(rows), {});
        EXPECT_NO_THROW(executor.Run(plan)) << rows;
    }
    ModelExecutor grown(target(3), {});
    try {
        grown.Run(plan);
        ADD_FAILURE() << "the guard let a third row through";
    } catch (const ModelExecutionError& error) {
        EXPECT_TRUE(error.Message().startsWith(
            "Step \"Change table dbo.Orders: drop what changes\", batch 1: Table dbo.Orders has more than the 2 rows it had "
            "when the deploy was worked out, so column Note is not dropped. Compare again and deploy from the new plan."))
            << error.Message().toStdString();
    }
    EXPECT_EQ(grown.Result().Tables[0].Columns.size(), 2) << "nothing was dropped";

    ModelExecutor memory(Database().Tables({Table("dbo", "Cache").MemoryOptimized().Columns({Column("Id")})}), {});
    try {
        memory.Run(QStringLiteral("IF EXISTS (SELECT 1 FROM [dbo].[Cache] WITH (TABLOCKX, HOLDLOCK))\n    THROW 50000, N'x', 1;"));
        ADD_FAILURE() << "a memory-optimized table took TABLOCKX";
    } catch (const ModelExecutionError& error) {
        EXPECT_TRUE(error.Message().contains("not supported with memory optimized tables")) << error.Message().toStdString();
    }
}
