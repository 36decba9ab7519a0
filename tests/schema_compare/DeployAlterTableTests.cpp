// Tables changed in place: the two steps of a change, the statements that can fail on
// data, and the warnings that tell the DBA what a change costs.

#include "ConvergenceKit.h"
#include "PlanPrinter.h"

#include "support/schema/SchemaBuilder.h"

#include <gtest/gtest.h>

using namespace Tarnwick::SchemaCompare;
using namespace Tarnwick::Testing;
using namespace Tarnwick::Testing::SchemaBuilder;

namespace {

const QString Latin = QStringLiteral("SQL_Latin1_General_CP1_CI_AS");

DeployPlan AlterPlan(const TableInfo& source, const TableInfo& target, const SchemaCompareOptions& options = {})
{
    return PlanOf(Database().Tables({source}), Database().Tables({target}),
                  {DeployObject{SchemaObjectKind::Table, source.FullName()}}, options);
}

TableBuilder T()
{
    return Table("dbo", "T");
}

} // namespace

TEST(DeployAlterTable, ANotNullColumnWithoutDefaultOnATableWithRowsIsWarnedAbout)
{
    const TableInfo target = T().Columns({Column("Id"), Column("Name", "nvarchar(50)").Collate(Latin)}).Space(Space(10, 64, 40, 32));
    const TableInfo source = T().Columns({Column("Id"), Column("Name", "nvarchar(50)").Collate(Latin), Column("Code")});
    const DeployPlan plan = AlterPlan(source, target);
    EXPECT_EQ(Print(plan), "== Change table dbo.T\nALTER TABLE [dbo].[T] ADD [Code] int NOT NULL;\nGO\n");
    EXPECT_EQ(Warnings(plan), "Table dbo.T: column Code is added as NOT NULL with no default, but the table has 10 rows, so "
                              "the deploy will stop. Give it a default first.\n");

    const TableInfo empty = T().Columns({Column("Id"), Column("Name", "nvarchar(50)").Collate(Latin)});
    EXPECT_TRUE(AlterPlan(source, empty).Warnings.isEmpty());
}

TEST(DeployAlterTable, ColumnTypeNullabilityAndDefaultChanges)
{
    const TableInfo target = T().Columns({Column("Id"), Column("Qty", "bigint").Null(),
                                          Column("Name", "nvarchar(50)").Collate(Latin).Null().Default("(N'x')", "DF__T__Name__1A2B3C4D")})
                                 .Space(Space(5, 64, 40, 32));
    const TableInfo source = T().Columns({Column("Id"), Column("Qty", "int").Null(),
                                          Column("Name", "nvarchar(50)").Collate(Latin).Default("(N'x')", "DF__T__Name__99999999")});
    const DeployPlan plan = AlterPlan(source, target);
    EXPECT_EQ(Print(plan),
              R"(== Change table dbo.T: drop what changes
ALTER TABLE [dbo].[T] DROP CONSTRAINT [DF__T__Name__1A2B3C4D];
GO
== Change table dbo.T
ALTER TABLE [dbo].[T] ALTER COLUMN [Qty] int NULL;
GO
ALTER TABLE [dbo].[T] ALTER COLUMN [Name] nvarchar(50) COLLATE SQL_Latin1_General_CP1_CI_AS NOT NULL;
GO
ALTER TABLE [dbo].[T] ADD DEFAULT (N'x') FOR [Name];
GO
)");
    EXPECT_EQ(Warnings(plan),
              R"(Table dbo.T: column Qty changes from bigint to int. If a value does not fit, the deploy stops and nothing changes.
Table dbo.T: column Name becomes NOT NULL. If a row holds NULL, the deploy stops and nothing changes.
)");
}

TEST(DeployAlterTable, ADroppedColumnGoesAfterTheIndexesOnIt)
{
    const TableInfo target = T().Columns({Column("Id"), Column("Note", "int").Null().Default("((0))", "DF_T_Note")})
                                 .Indexes({Index("IX_Note", {"Note"}), Index("IX_Id", {"Id"})})
                                 .Space(Space(3, 64, 40, 32));
    const TableInfo source = T().Columns({Column("Id")}).Indexes({Index("IX_Id", {"Id"})});
    const DeployPlan plan = AlterPlan(source, target);
    EXPECT_EQ(Print(plan),
              R"(== Change table dbo.T: drop what changes
IF (SELECT COUNT_BIG(*) FROM [dbo].[T] WITH (TABLOCKX, HOLDLOCK)) > 3
    THROW 50000, N'Table dbo.T has more than the 3 rows it had when the deploy was worked out, so column Note is not dropped. Compare again and deploy from the new plan.', 1;
GO
ALTER TABLE [dbo].[T] DROP CONSTRAINT [DF_T_Note];
GO
DROP INDEX [IX_Note] ON [dbo].[T];
GO
ALTER TABLE [dbo].[T] DROP COLUMN [Note];
GO
)");
    EXPECT_EQ(Warnings(plan), "Table dbo.T: column Note is dropped with its data.\n");
}

TEST(DeployAlterTable, ComputedColumnsOverAChangedColumnAreMadeAgain)
{
    const TableInfo target = T().Columns({Column("Qty", "bigint"), Column("Total").ComputedAs("([Qty]*(2))"),
                                          Column("Twice").ComputedAs("([QTY]*(4))"), Column("Other").ComputedAs("((1))")})
                                 .Indexes({Index("IX_Total", {"Total"})});
    const TableInfo source = T().Columns({Column("Qty", "int"), Column("Total").ComputedAs("([Qty]*(2))"),
                                          Column("Twice").ComputedAs("([QTY]*(4))"), Column("Other").ComputedAs("((1))")})
                                 .Indexes({Index("IX_Total", {"Total"})});
    EXPECT_EQ(Print(AlterPlan(source, target)),
              R"(== Change table dbo.T: drop what changes
DROP INDEX [IX_Total] ON [dbo].[T];
GO
ALTER TABLE [dbo].[T] DROP COLUMN [Twice];
GO
ALTER TABLE [dbo].[T] DROP COLUMN [Total];
GO
== Change table dbo.T
ALTER TABLE [dbo].[T] ALTER COLUMN [Qty] int NOT NULL;
GO
ALTER TABLE [dbo].[T] ADD [Total] AS ([Qty]*(2));
GO
ALTER TABLE [dbo].[T] ADD [Twice] AS ([QTY]*(4));
GO
CREATE NONCLUSTERED INDEX [IX_Total] ON [dbo].[T] ([Total]);
GO
)");
}

TEST(DeployAlterTable, AStoredColumnThatBecomesComputedIsDroppedAndAddedAgain)
{
    const TableInfo target = T().Columns({Column("Id"), Column("Total")}).Space(Space(1, 64, 40, 32));
    const TableInfo source = T().Columns({Column("Id"), Column("Total").ComputedAs("([Id]+(1))", true)});
    const DeployPlan plan = AlterPlan(source, target);
    EXPECT_EQ(Print(plan),
              R"(== Change table dbo.T: drop what changes
IF (SELECT COUNT_BIG(*) FROM [dbo].[T] WITH (TABLOCKX, HOLDLOCK)) > 1
    THROW 50000, N'Table dbo.T has more than the 1 row it had when the deploy was worked out, so column Total is not dropped. Compare again and deploy from the new plan.', 1;
GO
ALTER TABLE [dbo].[T] DROP COLUMN [Total];
GO
== Change table dbo.T
ALTER TABLE [dbo].[T] ADD [Total] AS ([Id]+(1)) PERSISTED NOT NULL;
GO
)");
    EXPECT_EQ(Warnings(plan), "Table dbo.T: column Total becomes computed, so it is dropped with its data and added again.\n");
}

TEST(DeployAlterTable, AColumnMadeAgainGetsItsPermissionsAndPropertiesBack)
{
    // Dropping the column took its DENY and its description with it; the source's are
    // planned again although they equal what the target had.
    const auto database = [](const QString& qtyType) {
        return Database()
            .Principals({SqlUser("clerk", "clerk")})
            .Tables({T().Columns({Column("Qty", qtyType), Column("Total").ComputedAs("([Qty]*(2))").Described(QStringLiteral("sum"))})})
            .Permissions({Deny("clerk", "SELECT").OnObject("dbo.T", QStringLiteral("Total")),
                          Grant("clerk", "SELECT").OnObject("dbo.T", QStringLiteral("Qty"))});
    };
    const DeployPlan plan = PlanOf(database("int"), database("bigint"), {DeployObject{SchemaObjectKind::Table, "dbo.T"}});
    EXPECT_EQ(Print(plan),
              "== Change table dbo.T: drop what changes\n"
              "ALTER TABLE [dbo].[T] DROP COLUMN [Total];\n"
              "GO\n"
              "== Change table dbo.T\n"
              "ALTER TABLE [dbo].[T] ALTER COLUMN [Qty] int NOT NULL;\n"
              "GO\n"
              "ALTER TABLE [dbo].[T] ADD [Total] AS ([Qty]*(2));\n"
              "GO\n"
              "== Grant permissions on table dbo.T\n"
              "DENY SELECT ON OBJECT::[dbo].[T] ([Total]) TO [clerk]\n"
              "GO\n"
              "== Set the extended properties of table dbo.T column Total\n"
              "DECLARE @rc int;\n"
              "EXEC @rc = sys.sp_addextendedproperty @name = N'MS_Description', @value = N'sum', @level0type = N'SCHEMA', "
              "@level0name = N'dbo', @level1type = N'TABLE', @level1name = N'T', @level2type = N'COLUMN', @level2name = N'Total';\n"
              "IF @rc <> 0 THROW 50000, N'Extended property MS_Description of table dbo.T column Total could not be added.', 1;\n"
              "GO\n");
}

TEST(DeployAlterTable, AChangedPrimaryKeyRebuildsTheForeignKeysThatPointToIt)
{
    const auto database = [](const QString& keyType, const QString& childKey) {
        return Database().Tables(
            {Table("dbo", "C").Columns({Column("Id"), Column("TId")}).ForeignKeys({ForeignKey("FK_C_T", {"TId"}, "dbo", "T", {"Id"}).OnDelete(childKey)}),
             T().Columns({Column("Id")}).Indexes({PrimaryKey("PK_T", {"Id"}, keyType)})});
    };
    const DatabaseSchema source = database("NONCLUSTERED", "CASCADE");
    const DatabaseSchema target = database("CLUSTERED", "NO_ACTION");

    const DeployPlan alone = PlanOf(source, target, {DeployObject{SchemaObjectKind::Table, "dbo.T"}});
    EXPECT_EQ(Print(alone),
              R"(== Drop foreign key FK_C_T from dbo.C
ALTER TABLE [dbo].[C] DROP CONSTRAINT [FK_C_T];
GO
== Change table dbo.T: drop what changes
ALTER TABLE [dbo].[T] DROP CONSTRAINT [PK_T];
GO
== Change table dbo.T
ALTER TABLE [dbo].[T] ADD CONSTRAINT [PK_T] PRIMARY KEY NONCLUSTERED ([Id]);
GO
== Add foreign key FK_C_T to dbo.C
ALTER TABLE [dbo].[C] ADD CONSTRAINT [FK_C_T] FOREIGN KEY ([TId]) REFERENCES [dbo].[T] ([Id]);
GO
)");
    EXPECT_EQ(Warnings(alone),
              "Foreign key FK_C_T on dbo.C is dropped and added back, since the key of dbo.T it points to changes.\n");

    // A chosen pointing table gets the source's key, once, and no warning.
    const DeployPlan both = PlanOf(source, target, {DeployObject{SchemaObjectKind::Table, "dbo.T"},
                                                    DeployObject{SchemaObjectKind::Table, "dbo.C"}});
    EXPECT_EQ(Titles(both), QStringList({"Drop foreign key FK_C_T from dbo.C", "Change table dbo.T: drop what changes",
                                         "Change table dbo.T", "Add foreign key FK_C_T to dbo.C"}));
    EXPECT_EQ(both.Steps.back().Batches.List(),
              QStringList({"ALTER TABLE [dbo].[C] ADD CONSTRAINT [FK_C_T] FOREIGN KEY ([TId]) REFERENCES [dbo].[T] ([Id]) ON "
                           "DELETE CASCADE;"}));
    EXPECT_TRUE(both.Warnings.isEmpty());
}

TEST(DeployAlterTable, SystemNamedKeysFollowTheOption)
{
    const TableInfo target = T().Columns({Column("Id")}).Indexes({PrimaryKey("PK__T__3214EC07A1B2C3D4", {"Id"})});
    const TableInfo source = T().Columns({Column("Id")}).Indexes({PrimaryKey("PK__T__3214EC0700000000", {"Id"})});
    SchemaCompareOptions strict;
    strict.IgnoreSystemNames = false;
    EXPECT_EQ(Titles(AlterPlan(source, target, strict)),
              QStringList({"Change table dbo.T: drop what changes", "Change table dbo.T"}));
    // Under the default options the two keys are the same key: nothing differs.
    EXPECT_TRUE(AlterPlan(source, target).IsEmpty());
}

TEST(DeployAlterTable, NamesInAnotherLetterCaseAreRenamedWithBracketedNames)
{
    const TableInfo target = Table("dbo", "orders").Columns({Column("code"), Column("it's.a]b")});
    const TableInfo source = Table("dbo", "Orders").Columns({Column("Code"), Column("IT'S.A]B")});
    EXPECT_EQ(Print(AlterPlan(source, target)),
              R"(== Change table dbo.Orders
DECLARE @rc int;
EXEC @rc = sys.sp_rename N'[dbo].[orders]', N'Orders';
IF @rc <> 0 THROW 50000, N'Table dbo.orders could not be renamed to Orders.', 1;
GO
DECLARE @rc int;
EXEC @rc = sys.sp_rename N'[dbo].[orders].[code]', N'Code', N'COLUMN';
IF @rc <> 0 THROW 50000, N'Column code of table dbo.orders could not be renamed to Code.', 1;
GO
DECLARE @rc int;
EXEC @rc = sys.sp_rename N'[dbo].[orders].[it''s.a]]b]', N'IT''S.A]B', N'COLUMN';
IF @rc <> 0 THROW 50000, N'Column it''s.a]b of table dbo.orders could not be renamed to IT''S.A]B.', 1;
GO
)");
    SchemaCompareOptions ignoreCase;
    ignoreCase.IgnoreCase = true;
    EXPECT_TRUE(AlterPlan(source, target, ignoreCase).IsEmpty());
}

TEST(DeployAlterTable, WhatCannotChangeInPlaceIsOnlyWarnedAbout)
{
    SchemaCompareOptions options;
    options.IgnoreColumnOrder = false;
    options.IgnoreFileGroups = false;
    const TableInfo target = T().Columns({Column("B"), Column("A"), Column("X", "xml").Null(), Column("N").Identity("1", "1")})
                                 .FileGroup(QStringLiteral("DATA"))
                                 .Indexes({Index("ix", {"A"}, "XML")});
    const TableInfo source = T().Columns({Column("A"), Column("B"), Column("X", "xml").Null(), Column("N").Identity("100", "1")})
                                 .Indexes({Index("ix", {"X"}, "XML")});
    const DeployPlan plan = AlterPlan(source, target, options);
    EXPECT_TRUE(plan.IsEmpty()) << Print(plan);
    EXPECT_EQ(Warnings(plan),
              R"(Table dbo.T stays on filegroup DATA, since moving it means rebuilding it: move it by hand.
Table dbo.T: column N's identity differs, which can not change in place, so it is left as it is.
Table dbo.T keeps its column order, since changing it means rebuilding the table.
Table dbo.T: index ix is a XML index, which a deploy does not make yet, so it is left as it is.
)");
}

TEST(DeployAlterTable, AHistoryTableIsNotChangedBesideItsTable)
{
    const auto database = [](bool withNote) {
        QList<ColumnInfo> columns = {Column("Id"), Column("ValidFrom", "datetime2(7)"), Column("ValidTo", "datetime2(7)")};
        if (withNote)
            columns.append(Column("Note", "int").Null());
        const Tarnwick::Core::SharedList<ColumnInfo> list(columns);
        return Database().Tables(
            {T().SystemVersioned("dbo.T_History").With([&](TableInfo& t) { t.Columns = list; }),
             Table("dbo", "T_History").With([&](TableInfo& t) {
                 t.TemporalType = QStringLiteral("HISTORY_TABLE");
                 t.Columns = list;
             })});
    };
    const DeployPlan plan = PlanOf(database(true), database(false), {DeployObject{SchemaObjectKind::Table, "dbo.T"},
                                                                     DeployObject{SchemaObjectKind::Table, "dbo.T_History"}});
    EXPECT_EQ(Print(plan), "== Change table dbo.T\nALTER TABLE [dbo].[T] ADD [Note] int NULL;\nGO\n");
    EXPECT_EQ(Warnings(plan), "Table dbo.T_History is not changed on its own, since it holds the history of dbo.T, whose "
                              "change SQL Server carries over to it.\n");
}

TEST(DeployAlterTable, OnlyExtendedPropertiesDifferGivesOnlyThePropertyStep)
{
    const TableInfo target = T().Columns({Column("Id")}).Properties({Property("Owner", "ops")});
    const TableInfo source = T().Columns({Column("Id")}).Properties({Property("Owner", "sales")});
    EXPECT_EQ(Print(AlterPlan(source, target)),
              "== Set the extended properties of table dbo.T\n"
              "DECLARE @rc int;\n"
              "EXEC @rc = sys.sp_updateextendedproperty @name = N'Owner', @value = N'sales', @level0type = N'SCHEMA', "
              "@level0name = N'dbo', @level1type = N'TABLE', @level1name = N'T';\n"
              "IF @rc <> 0 THROW 50000, N'Extended property Owner of table dbo.T could not be changed.', 1;\n"
              "GO\n");
}

TEST(DeployAlterTable, ChecksRowGuidsAndMasksChangeInPlace)
{
    const TableInfo target = T().Columns({Column("Id"), Column("G", "uniqueidentifier"), Column("Mail", "int").Masked("default()")})
                                 .Checks({Check("CK_Id", "([Id]>(0))")});
    const TableInfo source = T().Columns({Column("Id"), Column("G", "uniqueidentifier").RowGuid(), Column("Mail", "int").Masked("partial(1,\"x'\",0)")})
                                 .Checks({Check("CK_Id", "([Id]>(1))").Disabled()});
    EXPECT_EQ(Print(AlterPlan(source, target)),
              R"(== Change table dbo.T: drop what changes
ALTER TABLE [dbo].[T] DROP CONSTRAINT [CK_Id];
GO
== Change table dbo.T
ALTER TABLE [dbo].[T] ALTER COLUMN [G] ADD ROWGUIDCOL;
GO
ALTER TABLE [dbo].[T] ALTER COLUMN [Mail] ADD MASKED WITH (FUNCTION = 'partial(1,"x''",0)');
GO
ALTER TABLE [dbo].[T] WITH NOCHECK ADD CONSTRAINT [CK_Id] CHECK ([Id]>(1));
ALTER TABLE [dbo].[T] NOCHECK CONSTRAINT [CK_Id];
GO
)");
    SchemaCompareOptions ignoreMasking;
    ignoreMasking.IgnoreMasking = true;
    EXPECT_EQ(Print(AlterPlan(source, target, ignoreMasking)).find("MASKED"), std::string::npos);
}

// Only the conversions known to keep every value, or to stop where one does not fit, are
// told that a deploy stops; every other one may change values without an error, and its
// step is guarded against rows that come later.
TEST(DeployAlterTable, TypeAndCollationChangesAreToldAsTheyTreatValues)
{
    enum class Says { Keeps, Stops, MayChange };
    const char* latin = "SQL_Latin1_General_CP1_CI_AS";
    const struct {
        const char* From;
        const char* To;
        Says Outcome;
        const char* FromCollation = nullptr;
        const char* ToCollation = nullptr;
    } cases[] = {
        // Numbers.
        {"int", "bigint", Says::Keeps}, {"tinyint", "smallint", Says::Keeps}, {"bit", "tinyint", Says::Keeps},
        {"decimal(18, 2)", "decimal(20, 4)", Says::Keeps}, {"int", "decimal(10, 0)", Says::Keeps},
        {"int", "decimal(12, 2)", Says::Keeps}, {"bigint", "numeric(19, 0)", Says::Keeps}, {"decimal(9, 0)", "int", Says::Keeps},
        {"int", "money", Says::Keeps}, {"smallmoney", "money", Says::Keeps}, {"decimal(18, 4)", "money", Says::Keeps},
        {"money", "decimal(19, 4)", Says::Keeps}, {"int", "float", Says::Keeps}, {"smallint", "real", Says::Keeps},
        {"real", "float", Says::Keeps},
        {"bigint", "int", Says::Stops}, {"smallint", "tinyint", Says::Stops}, {"decimal(18, 2)", "decimal(10, 2)", Says::Stops},
        {"int", "decimal(9, 0)", Says::Stops}, {"decimal(10, 0)", "int", Says::Stops}, {"bigint", "money", Says::Stops},
        {"money", "decimal(18, 4)", Says::Stops}, {"decimal(19, 4)", "money", Says::Stops}, {"money", "smallmoney", Says::Stops},
        {"decimal(18, 4)", "decimal(18, 2)", Says::MayChange}, {"decimal(10, 2)", "int", Says::MayChange},
        {"numeric(12, 3)", "bigint", Says::MayChange}, {"decimal(12, 6)", "money", Says::MayChange},
        {"money", "int", Says::MayChange}, {"money", "decimal(19, 2)", Says::MayChange}, {"float", "int", Says::MayChange},
        {"float", "decimal(12, 2)", Says::MayChange}, {"int", "bit", Says::MayChange}, {"bigint", "float", Says::MayChange},
        {"int", "real", Says::MayChange}, {"float", "real", Says::MayChange}, {"decimal(10, 2)", "float", Says::MayChange},
        // Dates and times.
        {"datetime2(0)", "datetime2(3)", Says::Keeps}, {"date", "datetime2(0)", Says::Keeps},
        {"smalldatetime", "datetime", Says::Keeps}, {"datetime", "datetime2(3)", Says::Keeps},
        {"time(3)", "time(7)", Says::Keeps}, {"datetimeoffset(3)", "datetimeoffset(7)", Says::Keeps},
        {"datetime2", "datetime2(0)", Says::MayChange}, {"datetime2(7)", "date", Says::MayChange},
        {"datetime2(7)", "datetime", Says::MayChange}, {"datetime", "smalldatetime", Says::MayChange},
        {"datetimeoffset(7)", "datetime2(7)", Says::MayChange}, {"datetime", "datetime2(2)", Says::MayChange},
        {"date", "datetime", Says::MayChange},
        // Text, as text or from numbers and dates.
        {"varchar(20)", "varchar(50)", Says::Keeps, latin, latin}, {"varchar(20)", "varchar(max)", Says::Keeps, latin, latin},
        {"char(10)", "varchar(10)", Says::Keeps, latin, latin}, {"varchar(20)", "nvarchar(20)", Says::Keeps, latin, latin},
        {"nvarchar(20)", "nvarchar(max)", Says::Keeps, latin, latin}, {"int", "varchar(11)", Says::Keeps, nullptr, latin},
        {"bigint", "nvarchar(20)", Says::Keeps, nullptr, latin},
        {"char(50)", "char(20)", Says::Stops, latin, latin}, {"nchar(50)", "nchar(20)", Says::Stops, latin, latin},
        {"varchar(50)", "varchar(20)", Says::MayChange, latin, latin}, {"nvarchar(50)", "nvarchar(20)", Says::MayChange, latin, latin},
        {"varchar(20)", "nvarchar(10)", Says::MayChange, latin, latin}, {"char(50)", "varchar(20)", Says::MayChange, latin, latin},
        {"nvarchar(50)", "varchar(50)", Says::MayChange, latin, latin},
        {"varchar(20)", "varchar(50)", Says::MayChange, latin, "Cyrillic_General_CI_AS"},
        {"varchar(20)", "varchar(50)", Says::MayChange, nullptr, nullptr},
        {"float", "varchar(40)", Says::MayChange, nullptr, latin}, {"money", "varchar(40)", Says::MayChange, nullptr, latin},
        {"datetime", "varchar(40)", Says::MayChange, nullptr, latin}, {"decimal(10, 2)", "varchar(40)", Says::MayChange, nullptr, latin},
        {"int", "varchar(10)", Says::MayChange, nullptr, latin},
        // Binary and the rest.
        {"varbinary(20)", "varbinary(max)", Says::Keeps}, {"binary(16)", "varbinary(16)", Says::Keeps},
        {"binary(16)", "binary(20)", Says::MayChange}, {"varbinary(20)", "varbinary(10)", Says::MayChange},
        {"uniqueidentifier", "varchar(36)", Says::MayChange, nullptr, latin}, {"xml", "nvarchar(max)", Says::MayChange, nullptr, latin},
    };
    const QString stops = QStringLiteral(". If a value does not fit, the deploy stops and nothing changes.");
    const QString mayChange = QStringLiteral(
        ". Its values may be changed without an error: SQL Server rounds, cuts or replaces what the new type can not hold.");
    for (const auto& c : cases) {
        const auto column = [](const char* type, const char* collation) {
            return Column("Value", type).Null().Collate(collation ? std::optional<QString>(QString::fromLatin1(collation)) : std::nullopt);
        };
        for (const qint64 rows : {qint64(2), qint64(0)}) {
            const DeployPlan plan = AlterPlan(T().Columns({Column("Id"), column(c.To, c.ToCollation)}),
                                              T().Columns({Column("Id"), column(c.From, c.FromCollation)}).Space(Space(rows, 64, 40, 32)));
            const QString warning = QStringLiteral("Table dbo.T: column Value changes from %1 to %2").arg(QLatin1String(c.From), QLatin1String(c.To))
                + (c.Outcome == Says::MayChange ? mayChange : stops) + u'\n';
            EXPECT_EQ(Warnings(plan), rows > 0 ? warning.toStdString() : std::string()) << c.From << " to " << c.To;
            const bool guarded = plan.Steps.List().last().Batches.List().first().contains(QStringLiteral("THROW"));
            EXPECT_EQ(guarded, c.Outcome == Says::MayChange) << c.From << " to " << c.To << " with " << rows << " rows";
        }
    }

    // A collation alone: another code page, or one not known here, may change the
    // characters of a char, varchar or text column; Unicode characters stay as they are.
    const struct {
        const char* Type;
        const char* From;
        const char* To;
        bool MayChange;
    } collations[] = {
        {"varchar(40)", "SQL_Latin1_General_CP1_CI_AS", "Latin1_General_100_CS_AS_SC", false},
        {"varchar(40)", "SQL_Latin1_General_CP1_CI_AS", "French_CI_AS", false},
        {"char(4)", "Cyrillic_General_CI_AS", "Ukrainian_100_BIN2", false},
        {"varchar(40)", "Japanese_CI_AS", "Japanese_XJIS_140_CS_AS", false},
        {"varchar(40)", "Latin1_General_100_CI_AS_SC_UTF8", "Czech_100_CI_AI_SC_UTF8", false},
        {"text", "SQL_Latin1_General_CP1250_CI_AS", "Polish_CI_AS", false},
        {"nvarchar(40)", "SQL_Latin1_General_CP1_CI_AS", "Cyrillic_General_CI_AS", false},
        {"varchar(40)", "SQL_Latin1_General_CP1_CI_AS", "Cyrillic_General_CI_AS", true},
        {"varchar(40)", "SQL_Latin1_General_CP1_CI_AS", "SQL_Latin1_General_CP850_CI_AS", true},
        {"varchar(40)", "Latin1_General_CI_AS", "Latin1_General_100_CI_AS_SC_UTF8", true},
        {"varchar(40)", "Chinese_PRC_CI_AS", "Chinese_Taiwan_Stroke_CI_AS", true},
        {"varchar(40)", "Latin1_General_CI_AS", "Klingon_CI_AS", true},
    };
    for (const auto& c : collations) {
        const DeployPlan plan = AlterPlan(T().Columns({Column("Id"), Column("Value", c.Type).Null().Collate(QString::fromLatin1(c.To))}),
                                          T().Columns({Column("Id"), Column("Value", c.Type).Null().Collate(QString::fromLatin1(c.From))})
                                              .Space(Space(2, 64, 40, 32)));
        const QString warning = QStringLiteral("Table dbo.T: column Value changes from collation %1 to %2, which may store its "
                                               "characters in another code page. Its values may be changed without an error: SQL "
                                               "Server replaces the characters the new code page can not hold.\n")
                                    .arg(QLatin1String(c.From), QLatin1String(c.To));
        EXPECT_EQ(Warnings(plan), c.MayChange ? warning.toStdString() : std::string()) << c.From << " to " << c.To;
        EXPECT_EQ(plan.Steps.List().last().Batches.List().first().contains(QStringLiteral("THROW")), c.MayChange) << c.To;
    }
}

// Columns that can not simply be added or changed: SQL Server adds no computed,
// identity or ROWGUIDCOL column to a system-versioned table, a computed column turned
// into a stored one on a table with rows starts without the computed values, and a
// persisted computed column changes NULL or NOT NULL only by being made again.
TEST(DeployAlterTable, ColumnsThatCanNotJustBeAddedAreWarnedAbout)
{
    const auto versioned = [](std::initializer_list<ColumnInfo> extra) {
        QList<ColumnInfo> columns = {Column("Id"), Column("ValidFrom", "datetime2(7)").GeneratedAlways("AS_ROW_START"),
                                     Column("ValidTo", "datetime2(7)").GeneratedAlways("AS_ROW_END")};
        QList<ColumnInfo> plain = {Column("Id"), Column("ValidFrom", "datetime2(7)"), Column("ValidTo", "datetime2(7)")};
        for (const ColumnInfo& column : extra) {
            columns.append(column);
            ColumnInfo stored = column;
            stored.Computed.reset();
            stored.IsIdentity = false;
            stored.IsRowGuid = false;
            plain.append(stored);
        }
        const Tarnwick::Core::SharedList<ColumnInfo> list(columns);
        const Tarnwick::Core::SharedList<ColumnInfo> historyList(plain);
        return DatabaseSchema(Database().Tables(
            {T().SystemVersioned("dbo.T_History").Indexes({PrimaryKey("PK_T", {"Id"})}).With([&](TableInfo& t) { t.Columns = list; }),
             Table("dbo", "T_History").With([&](TableInfo& t) {
                 t.TemporalType = QStringLiteral("HISTORY_TABLE");
                 t.Columns = historyList;
             })}));
    };
    const auto withTotal = [](ColumnInfo total) {
        return DatabaseSchema(Database().Tables({T().Columns({Column("Qty"), total}).Space(Space(5, 8, 8, 8))}));
    };
    const ColumnInfo computed = Column("Total", QString()).ComputedAs(QStringLiteral("([Qty]*(2))"));
    const ColumnInfo persisted = Column("Total", QString()).ComputedAs(QStringLiteral("([Qty]*(2))"), true);
    const ColumnInfo persistedNull = Column("Total", QString()).ComputedAs(QStringLiteral("([Qty]*(2))"), true).Null();
    const struct {
        const char* Name;
        DatabaseSchema Source;
        DatabaseSchema Target;
        bool Stops;
        const char* Warning;
    } cases[] = {
        {"a computed column for a versioned table", versioned({Column("Twice", QString()).ComputedAs(QStringLiteral("([Id]*(2))"))}),
         versioned({}), false, "Table dbo.T: column Twice is not added, since the table is system-versioned"},
        {"an identity column for a versioned table", versioned({Column("Seq").Identity()}), versioned({}), false,
         "Table dbo.T: column Seq is not added"},
        {"a computed column becomes stored and nullable", withTotal(Column("Total").Null()), withTotal(computed), false,
         "Table dbo.T: column Total stops being computed, so it is dropped and added again as a stored column; the computed values "
         "are not carried over."},
        {"a computed column becomes stored and NOT NULL", withTotal(Column("Total")), withTotal(computed), true,
         "the computed values are not carried over, and it is NOT NULL with no default, but the table has 5 rows, so the deploy will stop."},
        {"a persisted computed column becomes NOT NULL", withTotal(persisted), withTotal(persistedNull), false, ""},
    };
    for (const auto& c : cases) {
        const Convergence result = Converge(c.Source, c.Target);
        EXPECT_TRUE(result.Failure.isEmpty()) << c.Name << "\n" << result.Failure.toStdString();
        EXPECT_EQ(result.StoppedAsWarned, c.Stops) << c.Name << ": " << result.Stop.toStdString();
        if (!*c.Warning)
            continue;
        QList<DeployObject> chosen = {DeployObject{SchemaObjectKind::Table, "dbo.T"}};
        const std::string warnings = Warnings(PlanOf(c.Source, c.Target, chosen));
        EXPECT_NE(warnings.find(c.Warning), std::string::npos) << c.Name << "\n" << warnings;
    }
}
