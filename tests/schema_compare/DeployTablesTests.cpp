// Tables created and dropped: what the DBA expects to run, and what they are warned
// about before rows are lost.

#include "PlanPrinter.h"

#include "support/schema/SchemaBuilder.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace Tarnwick::SchemaCompare;
using namespace Tarnwick::Testing;
using namespace Tarnwick::Testing::SchemaBuilder;

namespace {

DeployObject TablePick(const QString& name)
{
    return DeployObject{SchemaObjectKind::Table, name};
}

TableBuilder History(const QString& schema, const QString& name)
{
    return Table(schema, name)
        .Columns({Column("Id"), Column("ValidFrom", "datetime2(7)"), Column("ValidTo", "datetime2(7)")})
        .With([](TableInfo& t) { t.TemporalType = QStringLiteral("HISTORY_TABLE"); });
}

TableBuilder Versioned(const QString& schema, const QString& name, const QString& history)
{
    return Table(schema, name)
        .SystemVersioned(history)
        .Columns({Column("Id"), Column("ValidFrom", "datetime2(7)").GeneratedAlways("AS_ROW_START"),
                  Column("ValidTo", "datetime2(7)").GeneratedAlways("AS_ROW_END")})
        .Indexes({PrimaryKey("PK_T", {"Id"})});
}

// Row counts are written with the group separator of the user's language.
class EnglishNumbers : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

} // namespace

TEST(DeployTables, ANewTableIsCreatedThenItsForeignKeysAfterEveryCreate)
{
    const DatabaseSchema source = Database().Tables(
        {Table("dbo", "T").Columns({Column("Id"), Column("PId")}).Indexes({PrimaryKey("PK_T", {"Id"})}).ForeignKeys(
             {ForeignKey("FK_T_P", {"PId"}, "dbo", "P", {"Id"})}),
         Table("dbo", "U").Columns({Column("Id")})});
    const DatabaseSchema target = Database();
    const DeployPlan plan = PlanOf(source, target, {TablePick("dbo.T"), TablePick("dbo.U")});
    EXPECT_EQ(Print(plan),
              R"(== Create table dbo.T
CREATE TABLE [dbo].[T]
(
    [Id] int NOT NULL,
    [PId] int NOT NULL,
    CONSTRAINT [PK_T] PRIMARY KEY CLUSTERED ([Id])
)
GO
== Create table dbo.U
CREATE TABLE [dbo].[U]
(
    [Id] int NOT NULL
)
GO
== Add foreign key FK_T_P to dbo.T
ALTER TABLE [dbo].[T] ADD CONSTRAINT [FK_T_P] FOREIGN KEY ([PId]) REFERENCES [dbo].[P] ([Id]);
GO
)");
    EXPECT_TRUE(plan.Warnings.isEmpty());
    EXPECT_EQ(plan.Objects, 2);
}

TEST(DeployTables, AnIndexThatIsNotScriptedIsWarnedAboutEvenWhenIndexesFollowIt)
{
    const DatabaseSchema source = Database().Tables(
        {Table("dbo", "T")
             .Columns({Column("Id"), Column("Doc", "xml").Null()})
             .Indexes({PrimaryKey("PK_T", {"Id"}), Index("ix", {"Doc"}, "XML"), Index("ix_id", {"Id"})})});
    const DeployPlan plan = PlanOf(source, Database(), {TablePick("dbo.T")});
    EXPECT_EQ(Print(plan),
              R"(== Create table dbo.T
CREATE TABLE [dbo].[T]
(
    [Id] int NOT NULL,
    [Doc] xml NULL,
    CONSTRAINT [PK_T] PRIMARY KEY CLUSTERED ([Id])
)
GO
CREATE NONCLUSTERED INDEX [ix_id] ON [dbo].[T] ([Id])
GO
)");
    EXPECT_EQ(Warnings(plan), "Table dbo.T: XML index [ix] is not scripted.\n");
}

TEST(DeployTables, ASystemVersionedTableIsCreatedWithItsPeriodAndHistory)
{
    const DatabaseSchema source = Database().Tables({Versioned("dbo", "T", "dbo.T_History").With([](TableInfo& t) {
                                                         QList<IndexInfo> indexes = t.Indexes.List();
                                                         indexes.append(Index("ix", {"Id"}, "XML").Build());
                                                         t.Indexes = Tarnwick::Core::SharedList<IndexInfo>(indexes);
                                                     }),
                                                     History("dbo", "T_History")});
    const DeployPlan both = PlanOf(source, Database(), {TablePick("dbo.T"), TablePick("dbo.T_History")});
    EXPECT_EQ(Print(both),
              R"(== Create table dbo.T
CREATE TABLE [dbo].[T]
(
    [Id] int NOT NULL,
    [ValidFrom] datetime2(7) GENERATED ALWAYS AS ROW START NOT NULL,
    [ValidTo] datetime2(7) GENERATED ALWAYS AS ROW END NOT NULL,
    CONSTRAINT [PK_T] PRIMARY KEY CLUSTERED ([Id]),
    PERIOD FOR SYSTEM_TIME ([ValidFrom], [ValidTo])
)
WITH (SYSTEM_VERSIONING = ON (HISTORY_TABLE = [dbo].[T_History]));
GO
)");
    EXPECT_EQ(Warnings(both), "Table dbo.T: XML index ix is not made.\n");

    const DeployPlan alone = PlanOf(source, Database(), {TablePick("dbo.T_History")});
    EXPECT_TRUE(alone.IsEmpty());
    EXPECT_EQ(Warnings(alone), "Table dbo.T_History is left out, since it is the history of a table that is not created by "
                               "this deploy: create it by hand.\n");
}

TEST(DeployTables, TablesADeployDoesNotMakeAreLeftOut)
{
    const DatabaseSchema source = Database().Tables(
        {Table("dbo", "Mem").MemoryOptimized().External(External("ds")), Table("dbo", "Ext").External(External("ds")),
         Table("dbo", "Files").Kind(TableKind::FileTable),
         Table("dbo", "Ledger").Ledger(QStringLiteral("UPDATABLE_LEDGER_TABLE")).Columns({Column("a")})});
    const DeployPlan plan = PlanOf(source, Database(), {TablePick("dbo.Mem"), TablePick("dbo.Ext"), TablePick("dbo.Files"),
                                                        TablePick("dbo.Ledger")});
    EXPECT_TRUE(plan.IsEmpty());
    EXPECT_EQ(Warnings(plan),
              R"(Table dbo.Ext is left out, since it is an external table, which a deploy does not make yet: create it by hand.
Table dbo.Files is left out, since it is a FileTable, which a deploy does not make yet: create it by hand.
Table dbo.Ledger is left out, since it is a ledger table, which a deploy does not make yet: create it by hand.
Table dbo.Mem is left out, since it is memory optimized, which a deploy does not make yet: create it by hand.
)");
}

TEST(DeployTables, DroppingATableDropsTheForeignKeysThatPointToItFirst)
{
    const auto target = [] {
        return Database().Tables({Table("dbo", "C").Columns({Column("Id"), Column("PId")}).ForeignKeys(
                                      {ForeignKey("FK_C_P", {"PId"}, "dbo", "P", {"Id"})}),
                                  Table("dbo", "P").Columns({Column("Id")}).Indexes({PrimaryKey("PK_P", {"Id"})})});
    };
    const DeployPlan alone = PlanOf(Database(), target(), {TablePick("dbo.P")});
    EXPECT_EQ(Print(alone),
              R"(== Drop foreign key FK_C_P from dbo.C
ALTER TABLE [dbo].[C] DROP CONSTRAINT [FK_C_P];
GO
== Drop table dbo.P
IF EXISTS (SELECT 1 FROM [dbo].[P] WITH (TABLOCKX, HOLDLOCK))
    THROW 50000, N'Table dbo.P has rows that were not there when the deploy was worked out, so it is not dropped. Compare again and deploy from the new plan.', 1;
GO
DROP TABLE [dbo].[P];
GO
)");
    EXPECT_EQ(Warnings(alone), R"(Foreign key FK_C_P on dbo.C is dropped too, since it points to dbo.P, which is dropped.
Table dbo.P is dropped.
)");

    const DeployPlan both = PlanOf(Database(), target(), {TablePick("dbo.P"), TablePick("dbo.C")});
    EXPECT_EQ(Titles(both), QStringList({"Drop foreign key FK_C_P from dbo.C", "Drop table dbo.C", "Drop table dbo.P"}));
    EXPECT_EQ(Warnings(both), "Table dbo.C is dropped.\nTable dbo.P is dropped.\n");
}

TEST_F(EnglishNumbers, ADroppedTableIsWarnedAboutWithItsRows)
{
    struct Case {
        std::optional<qint64> rows;
        const char* warning;
    };
    const Case cases[] = {
        {std::nullopt, "Table dbo.T is dropped.\n"},
        {0, "Table dbo.T is dropped.\n"},
        {1, "Table dbo.T is dropped with its 1 row.\n"},
        {12345, "Table dbo.T is dropped with its 12,345 rows.\n"},
    };
    for (const Case& c : cases) {
        TableBuilder table = Table("dbo", "T").Columns({Column("Id")});
        if (c.rows)
            table.Space(Space(*c.rows, 64, 40, 32));
        EXPECT_EQ(Warnings(PlanOf(Database(), Database().Tables({table}), {TablePick("dbo.T")})), c.warning);
    }
}

TEST_F(EnglishNumbers, SystemVersionedAndHistoryTablesAreDroppedInTheirOrder)
{
    const auto target = [] {
        return Database().Tables({Versioned("dbo", "T", "dbo.T_History").Space(Space(3, 64, 40, 32)),
                                  History("dbo", "T_History").Space(Space(2500, 64, 40, 32))});
    };

    const DeployPlan table = PlanOf(Database(), target(), {TablePick("dbo.T")});
    EXPECT_EQ(Print(table),
              R"(== Drop table dbo.T
IF (SELECT COUNT_BIG(*) FROM [dbo].[T] WITH (TABLOCKX, HOLDLOCK)) > 3
    THROW 50000, N'Table dbo.T has more than the 3 rows it had when the deploy was worked out, so it is not dropped. Compare again and deploy from the new plan.', 1;
GO
ALTER TABLE [dbo].[T] SET (SYSTEM_VERSIONING = OFF);
GO
DROP TABLE [dbo].[T];
GO
)");
    EXPECT_EQ(Warnings(table), "Table dbo.T keeps its history, so system versioning is turned off before it is dropped. Its "
                               "history table dbo.T_History stays.\n"
                               "Table dbo.T is dropped with its 3 rows.\n");

    const DeployPlan history = PlanOf(Database(), target(), {TablePick("dbo.T_History")});
    EXPECT_TRUE(history.IsEmpty());
    EXPECT_EQ(Warnings(history), "Table dbo.T_History is left, since it holds the history of dbo.T, which is not dropped.\n");

    // The history table goes after its table, and its rows are counted like any other.
    const DeployPlan both = PlanOf(Database(), target(), {TablePick("dbo.T"), TablePick("dbo.T_History")});
    EXPECT_EQ(Titles(both), QStringList({"Drop table dbo.T", "Drop table dbo.T_History"}));
    EXPECT_EQ(both.Steps[1].Batches.List(),
              QStringList({"IF (SELECT COUNT_BIG(*) FROM [dbo].[T_History] WITH (TABLOCKX, HOLDLOCK)) > 2500\n"
                           "    THROW 50000, N'Table dbo.T_History has more than the 2,500 rows it had when the deploy was worked "
                           "out, so it is not dropped. Compare again and deploy from the new plan.', 1;",
                           "DROP TABLE [dbo].[T_History];"}));
    EXPECT_EQ(Warnings(both), "Table dbo.T is dropped with its 3 rows.\nTable dbo.T_History is dropped with its 2,500 rows.\n");
}

TEST(DeployTables, AnExternalTableIsDroppedAsOne)
{
    const DatabaseSchema target = Database().Tables({Table("s", "t").External(External("ds"))});
    EXPECT_EQ(Print(PlanOf(Database(), target, {TablePick("s.t")})), "== Drop table s.t\nDROP EXTERNAL TABLE [s].[t];\nGO\n");
}

TEST(DeployTables, DisabledOrUntrustedForeignKeysAreAddedWithoutChecking)
{
    struct Case {
        const char* name;
        ForeignKeyBuilder key;
        const char* batch;
    };
    const Case cases[] = {
        {"disabled and untrusted", ForeignKey("FK", {"a"}, "dbo", "P", {"a"}).Disabled().NotTrusted(),
         "ALTER TABLE [dbo].[T] WITH NOCHECK ADD CONSTRAINT [FK] FOREIGN KEY ([a]) REFERENCES [dbo].[P] ([a]);\n"
         "ALTER TABLE [dbo].[T] NOCHECK CONSTRAINT [FK];"},
        {"untrusted only", ForeignKey("FK", {"a"}, "dbo", "P", {"a"}).NotTrusted(),
         "ALTER TABLE [dbo].[T] WITH NOCHECK ADD CONSTRAINT [FK] FOREIGN KEY ([a]) REFERENCES [dbo].[P] ([a]);"},
        {"with actions", ForeignKey("FK", {"a"}, "dbo", "P", {"a"}).OnDelete("SET_NULL").OnUpdate("CASCADE"),
         "ALTER TABLE [dbo].[T] ADD CONSTRAINT [FK] FOREIGN KEY ([a]) REFERENCES [dbo].[P] ([a]) ON DELETE SET NULL ON "
         "UPDATE CASCADE;"},
    };
    for (const Case& c : cases) {
        const DatabaseSchema source
            = Database().Tables({Table("dbo", "T").Columns({Column("a")}).ForeignKeys({ForeignKeyInfo(c.key)})});
        const DeployPlan plan = PlanOf(source, Database(), {TablePick("dbo.T")});
        ASSERT_EQ(plan.Steps.size(), 2) << c.name;
        EXPECT_EQ(plan.Steps[1].Comment, "Add foreign key FK to dbo.T") << c.name;
        EXPECT_EQ(plan.Steps[1].Batches.List(), QStringList({c.batch})) << c.name;
    }
}

TEST(DeployTables, DroppingANodeTableDropsTheEdgeConstraintsThatConnectIt)
{
    const DatabaseSchema target = Database().Tables(
        {Table("dbo", "E").Kind(TableKind::Edge).EdgeConstraints({EdgeConstraint("EC", {Connection("dbo", "N1", "dbo", "N2")})}),
         Table("dbo", "N1").Kind(TableKind::Node).Columns({Column("Id")}),
         Table("dbo", "N2").Kind(TableKind::Node).Columns({Column("Id")})});
    const DeployPlan plan = PlanOf(Database(), target, {TablePick("dbo.N1")});
    EXPECT_EQ(Print(plan),
              R"(== Drop edge constraint EC from dbo.E
ALTER TABLE [dbo].[E] DROP CONSTRAINT [EC];
GO
== Drop table dbo.N1
IF EXISTS (SELECT 1 FROM [dbo].[N1] WITH (TABLOCKX, HOLDLOCK))
    THROW 50000, N'Table dbo.N1 has rows that were not there when the deploy was worked out, so it is not dropped. Compare again and deploy from the new plan.', 1;
GO
DROP TABLE [dbo].[N1];
GO
)");
    EXPECT_EQ(Warnings(plan), R"(Edge constraint EC on dbo.E is dropped too, since it connects dbo.N1, which is dropped.
Table dbo.N1 is dropped.
)");

    // A new edge table gets its disabled constraint after every create.
    const DatabaseSchema source = Database().Tables({Table("dbo", "E").Kind(TableKind::Edge).EdgeConstraints(
        {EdgeConstraint("EC", {Connection("dbo", "N1", "dbo", "N2")}).OnDelete("CASCADE").Disabled()})});
    const DeployPlan created = PlanOf(source, Database(), {TablePick("dbo.E")});
    ASSERT_EQ(created.Steps.size(), 2);
    EXPECT_EQ(created.Steps[1].Comment, "Add edge constraint EC to dbo.E");
    EXPECT_EQ(created.Steps[1].Batches.List(),
              QStringList({"ALTER TABLE [dbo].[E] WITH NOCHECK ADD CONSTRAINT [EC] CONNECTION ([dbo].[N1] TO [dbo].[N2]) ON "
                           "DELETE CASCADE;\nALTER TABLE [dbo].[E] NOCHECK CONSTRAINT [EC];"}));
}

// A plain table needs a column; a graph table does not.
TEST(DeployTables, ATableWithoutColumnsIsLeftOutWithAWarning)
{
    const DatabaseSchema source = Database().Tables({Table("dbo", "Empty"), Table("dbo", "U").Columns({Column("Id")})});
    const DeployPlan plan = PlanOf(source, Database(), {TablePick("dbo.Empty"), TablePick("dbo.U")});
    EXPECT_EQ(Titles(plan), QStringList({"Create table dbo.U"}));
    EXPECT_EQ(Warnings(plan),
              "Table dbo.Empty is left out, since it has no columns and SQL Server makes no table without one: create it by hand.\n");
}
