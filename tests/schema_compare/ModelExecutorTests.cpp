// The model executor as a judge of column changes: the type changes it lets through
// and the ones it refuses, and the renames and added columns that what uses a table
// forbids, as SQL Server would.

#include "support/schema/ModelExecutor.h"
#include "support/schema/SchemaBuilder.h"
#include "support/schema/ScriptRunner.h"

#include <gtest/gtest.h>

using namespace Tarnwick::Testing;
using namespace Tarnwick::Testing::SchemaBuilder;
using Tarnwick::Core::SharedList;

namespace {

// One table whose single column starts with the given type.
DatabaseSchema OneColumn(const QString& type)
{
    return Database()
        .Schemas({SchemaNamed("dbo")})
        .Tables({Table("dbo", "T").Columns({Column("Id"), Column("C", type).Null()})})
        .UserTypes({AliasType("dbo", "Code", "char(4)"), AliasType("dbo", "Stamp", "date")});
}

} // namespace

TEST(ModelExecutor, AltersAColumnOnlyBetweenTypesSqlServerConvertsImplicitly)
{
    const struct {
        const char* From;
        const char* To;
        const char* Refusal; // nullptr: the change runs
    } cases[] = {
        // The character, Unicode, number and date-time families convert within and
        // between themselves.
        {"varchar(10)", "nvarchar(20)", nullptr},
        {"nchar(5)", "varchar(max)", nullptr},
        {"int", "bigint", nullptr},
        {"decimal(10, 2)", "decimal(8, 2)", nullptr},
        {"money", "float", nullptr},
        {"bit", "tinyint", nullptr},
        {"int", "varchar(12)", nullptr},
        {"nvarchar(40)", "datetime2(3)", nullptr},
        {"datetime", "date", nullptr},
        {"date", "datetimeoffset(7)", nullptr},
        {"time(7)", "datetime2(7)", nullptr},
        {"int", "datetime", nullptr},
        {"varbinary(16)", "uniqueidentifier", nullptr},
        {"uniqueidentifier", "char(36)", nullptr},
        {"nvarchar(max)", "xml", nullptr},
        {"xml", "nvarchar(max)", nullptr},
        {"int", "sql_variant", nullptr},
        {"varchar(100)", "text", nullptr},
        {"text", "varchar(max)", nullptr},
        {"ntext", "nvarchar(max)", nullptr},
        {"ntext", "xml", nullptr},
        {"image", "varbinary(max)", nullptr},
        {"varchar(10)", "dbo.Code", nullptr}, // an alias type is judged by its base type
        // Pairs SQL Server converts only explicitly, or not at all.
        {"int", "date", "does not convert int to date implicitly"},
        {"bigint", "time(7)", "does not convert bigint to time implicitly"},
        {"int", "dbo.Stamp", "does not convert int to date implicitly"},
        {"datetime2(7)", "decimal(18, 0)", "does not convert datetime2 to decimal implicitly"},
        {"datetime", "int", "does not convert datetime to int implicitly"},
        {"date", "time(7)", "does not convert date to time implicitly"},
        {"time(7)", "date", "does not convert time to date implicitly"},
        {"uniqueidentifier", "int", "does not convert uniqueidentifier to int implicitly"},
        {"int", "uniqueidentifier", "does not convert int to uniqueidentifier implicitly"},
        {"float", "uniqueidentifier", "does not convert float to uniqueidentifier implicitly"},
        {"varchar(50)", "varbinary(50)", "does not convert varchar to varbinary implicitly"},
        {"nvarchar(50)", "binary(50)", "does not convert nvarchar to binary implicitly"},
        {"datetime", "binary(8)", "does not convert datetime to binary implicitly"},
        {"xml", "int", "does not convert xml to int implicitly"},
        {"xml", "varbinary(max)", "does not convert xml to varbinary implicitly"},
        {"int", "xml", "does not convert int to xml implicitly"},
        {"sql_variant", "int", "does not convert sql_variant to int implicitly"},
        {"int", "text", "does not convert int to text implicitly"},
        {"nvarchar(max)", "image", "does not convert nvarchar to image implicitly"},
        // ALTER COLUMN's own rules for the old large types and the row version.
        {"text", "varchar(100)", "changes only to varchar(max), nvarchar(max) or xml"},
        {"ntext", "text", "changes only to varchar(max), nvarchar(max) or xml"},
        {"image", "varbinary(100)", "changes only to varbinary(max)"},
        {"image", "nvarchar(max)", "changes only to varbinary(max)"},
        {"timestamp", "binary(8)", "a timestamp (rowversion) column can not be altered"},
        {"binary(8)", "rowversion", "can not be altered to be timestamp (rowversion)"},
    };
    for (const auto& c : cases) {
        ModelExecutor executor(OneColumn(QString::fromUtf8(c.From)), {});
        const QString batch = QStringLiteral("ALTER TABLE [dbo].[T] ALTER COLUMN [C] ") + QString::fromUtf8(c.To) + QStringLiteral(" NULL;");
        try {
            executor.Run(batch);
            ASSERT_EQ(c.Refusal, nullptr) << c.From << " -> " << c.To << " ran";
            EXPECT_EQ(executor.Result().Tables[0].Columns.List().last().Type, QString::fromUtf8(c.To));
        } catch (const ModelExecutionError& error) {
            ASSERT_NE(c.Refusal, nullptr) << c.From << " -> " << c.To << " was refused: " << error.Message().toStdString();
            EXPECT_TRUE(error.Message().contains(QString::fromUtf8(c.Refusal)))
                << c.From << " -> " << c.To << "\n  failed with: " << error.Message().toStdString();
        }
    }
}

TEST(ModelExecutor, RefusesColumnChangesWhatUsesTheTableForbids)
{
    const DatabaseSchema target =
        Database()
            .Schemas({SchemaNamed("dbo")})
            .Tables({Table("dbo", "T")
                         .Columns({Column("Id"), Column("Qty"), Column("Note", "nvarchar(20)").Null()})
                         .Checks({Check("CK_T_Qty", QStringLiteral("([Qty]>(0))"))}),
                     Table("dbo", "V").Columns({Column("Id"), Column("Amount")}).SystemVersioned(QStringLiteral("dbo.VHistory")),
                     Table("dbo", "VHistory").Columns({Column("Id"), Column("Amount")})})
            .Views({View("dbo", "Bound", QStringLiteral("CREATE VIEW [dbo].[Bound] WITH SCHEMABINDING AS SELECT [Id] FROM [dbo].[T]"))
                        .SchemaBound()})
            .Dependencies({Dependency("dbo.Bound", QStringLiteral("dbo"), "T")});
    const struct {
        const char* Batch;
        const char* Refusal; // nullptr: the batch runs
    } cases[] = {
        {"EXEC sp_rename N'[dbo].[T].[Qty]', N'Amount', N'COLUMN';", "since check CK_T_Qty names it"},
        {"EXEC sp_rename N'[dbo].[T].[Id]', N'Key', N'COLUMN';", "since schema-bound dbo.Bound references it"},
        {"EXEC sp_rename N'[dbo].[T].[Note]', N'Remark', N'COLUMN';", nullptr},
        {"ALTER TABLE [dbo].[V] ADD [Twice] AS ([Amount]*(2));", "is system-versioned"},
        {"ALTER TABLE [dbo].[V] ADD [Seq] int IDENTITY(1, 1) NOT NULL;", "is system-versioned"},
        {"ALTER TABLE [dbo].[V] ADD [Row] uniqueidentifier ROWGUIDCOL NULL;", "is system-versioned"},
        {"ALTER TABLE [dbo].[V] ADD [Extra] int NULL;", nullptr},
    };
    for (const auto& c : cases) {
        ModelExecutor executor(target, {});
        try {
            executor.Run(QString::fromUtf8(c.Batch));
            EXPECT_EQ(c.Refusal, nullptr) << c.Batch << " ran";
        } catch (const ModelExecutionError& error) {
            ASSERT_NE(c.Refusal, nullptr) << c.Batch << " was refused: " << error.Message().toStdString();
            EXPECT_TRUE(error.Message().contains(QString::fromUtf8(c.Refusal)))
                << c.Batch << "\n  failed with: " << error.Message().toStdString();
        }
    }
}

// Shapes SQL Server refuses around computed columns, the functions they call and the
// statistics over a column.
TEST(ModelExecutor, RefusesComputedColumnsFunctionChangesAndDropsSqlServerRefuses)
{
    const QString plain = QStringLiteral("CREATE FUNCTION [dbo].[F](@x int) RETURNS int AS BEGIN RETURN @x END");
    const QString bound = QStringLiteral("CREATE FUNCTION [dbo].[G](@x int) RETURNS int WITH SCHEMABINDING AS BEGIN RETURN @x END");
    const QString boundAgain
        = QStringLiteral("CREATE FUNCTION [dbo].[G](@x int) RETURNS int WITH SCHEMABINDING AS BEGIN RETURN @x + 1 END");
    const auto database = [&](const QString& g, bool typeUsesG) {
        TableInfo t = Table("dbo", "T").Columns({Column("Id"), Column("Note").Null(), Column("Total", "int").ComputedAs(QStringLiteral("([Id]*(2))")),
            Column("Fx", "int").ComputedAs(QStringLiteral("([dbo].[F]([Id]))"))});
        t.Statistics = SharedList<StatisticsInfo>({StatisticsInfo{QStringLiteral("ST_T_Note"), SharedList<QString>({QStringLiteral("Note")}), std::nullopt, false}});
        DatabaseBuilder db = Database()
                                 .Schemas({SchemaNamed("dbo")})
                                 .Routines({Function("dbo", "F", plain).Parameters({Parameter("@x")}),
                                     Function("dbo", "G", g).Parameters({Parameter("@x")}).SchemaBound()})
                                 .Tables({t});
        if (typeUsesG)
            db.UserTypes({TableType("dbo", "Basket", {Column("Id"), Column("Code", "int").ComputedAs(QStringLiteral("([dbo].[G]([Id]))"))})});
        return DatabaseSchema(db);
    };
    const struct {
        const char* Batch;
        bool TypeUsesG;
        const char* Refusal; // nullptr: the batch runs
    } cases[] = {
        {"ALTER TABLE [dbo].[T] ADD [Twice] AS ([Total]*(2));", false, "can not be used in another computed column"},
        {"ALTER TABLE [dbo].[T] ADD [Twice] AS ([Id]*(4));", false, nullptr},
        {"ALTER TABLE [dbo].[T] ADD [P] AS ([dbo].[F]([Id])) PERSISTED;", false, "calls dbo.F, which is not schema-bound"},
        {"ALTER TABLE [dbo].[T] ADD [P] AS ([dbo].[G]([Id])) PERSISTED;", false, nullptr},
        {"CREATE NONCLUSTERED INDEX [IX_T_Fx] ON [dbo].[T] ([Fx]);", false, "calls dbo.F, which is not schema-bound"},
        {"ALTER TABLE [dbo].[T] ADD CONSTRAINT [UQ_T_Fx] UNIQUE NONCLUSTERED ([Fx]);", false, "calls dbo.F, which is not schema-bound"},
        {"ALTER TABLE [dbo].[T] DROP COLUMN [Note];", false, "statistics ST_T_Note"},
        {"DROP STATISTICS [dbo].[T].[ST_T_Note];\nGO\nALTER TABLE [dbo].[T] DROP COLUMN [Note];", false, nullptr},
        {"ALTER FUNCTION [dbo].[G](@x int) RETURNS int WITH SCHEMABINDING AS BEGIN RETURN @x + 1 END", true,
            "since computed column Code of table type dbo.Basket uses it"},
        {"ALTER FUNCTION [dbo].[G](@x int) RETURNS int WITH SCHEMABINDING AS BEGIN RETURN @x + 1 END", false, nullptr},
    };
    for (const auto& c : cases) {
        ModelExecutor executor(database(bound, c.TypeUsesG), {database(boundAgain, c.TypeUsesG)});
        try {
            for (const QString& batch : QString::fromUtf8(c.Batch).split(QStringLiteral("\nGO\n")))
                executor.Run(batch);
            EXPECT_EQ(c.Refusal, nullptr) << c.Batch << " ran";
        } catch (const ModelExecutionError& error) {
            ASSERT_NE(c.Refusal, nullptr) << c.Batch << " was refused: " << error.Message().toStdString();
            EXPECT_TRUE(error.Message().contains(QString::fromUtf8(c.Refusal)))
                << c.Batch << "\n  failed with: " << error.Message().toStdString();
        }
    }
}

// The executor as a session that a script runner sends batch after batch: what stops a
// batch, what rolls the transaction back and what @@ERROR shows afterwards, as SQL
// Server documents it under SET XACT_ABORT ON (and without it after the runner
// connected again).
TEST(ModelExecutor, RunsAScriptAsASessionDoes)
{
    const DatabaseSchema target = Database().Schemas({SchemaNamed("dbo")}).Tables({Table("dbo", "T").Columns({Column("Id")})});
    const QString open = QStringLiteral("SET XACT_ABORT ON;\nGO\nBEGIN TRANSACTION;\nGO\n");
    const QString guardAndCommit = QStringLiteral("GO\nIF @@ERROR <> 0 OR @@TRANCOUNT = 0 SET NOEXEC ON;\nGO\nCOMMIT TRANSACTION;\nGO\n"
                                                  "SET NOEXEC OFF;\nGO\n");
    const QString addA = QStringLiteral("ALTER TABLE [dbo].[T] ADD [A] int NULL;\n");
    const QString addB = QStringLiteral("ALTER TABLE [dbo].[T] ADD [B] int NULL;\n");
    const QString refused = QStringLiteral("EXEC sys.sp_dropextendedproperty @name = N'Gone', @level0type = N'SCHEMA', "
                                           "@level0name = N'dbo', @level1type = N'TABLE', @level1name = N'T';\n");
    const struct {
        const char* Name;
        QString Script;
        QStringList Columns; // of dbo.T once the runner has disconnected
        QStringList Errors;  // the start of each error the runner showed
    } cases[] = {
        {"a system procedure's refusal lets the batch and the transaction go on", open + addA + refused + addB + guardAndCommit,
         {"Id", "A", "B"}, {"sp_dropextendedproperty: "}},
        {"its return code tells", open + addA + QStringLiteral("DECLARE @rc int;\nEXEC @rc = ") + refused.mid(5)
             + QStringLiteral("IF @rc <> 0 THROW 50000, N'Property Gone could not be dropped.', 1;\n") + addB + guardAndCommit,
         {"Id"}, {"sp_dropextendedproperty: ", "Property Gone could not be dropped."}},
        {"a refused statement stops the batch and rolls back",
         open + addA + QStringLiteral("ALTER TABLE [dbo].[T] ADD [Id] int NULL;\n") + addB + guardAndCommit,
         {"Id"}, {"Table dbo.T already has a column"}},
        {"a batch that does not compile runs nothing and the guard stops the rest",
         open + addA + QStringLiteral("GO\n") + addB + QStringLiteral("SELECT N'unclosed\n") + guardAndCommit, {"Id"},
         {"A string literal is never closed."}},
        {"RAISERROR goes on but sets @@ERROR", open + addA + QStringLiteral("RAISERROR(N'Careful.', 16, 1);\n") + guardAndCommit, {"Id"},
         {"Careful."}},
        {"RAISERROR below severity 11 is only a message", open + addA + QStringLiteral("RAISERROR(N'Note.', 10, 1);\n") + guardAndCommit,
         {"Id", "A"}, {}},
        {"without XACT_ABORT a refused statement fails alone",
         QStringLiteral("BEGIN TRANSACTION;\nGO\n") + addA + QStringLiteral("ALTER TABLE [dbo].[T] ADD [Id] int NULL;\n") + addB
             + QStringLiteral("GO\nCOMMIT TRANSACTION;\nGO\n"),
         {"Id", "A", "B"}, {"Table dbo.T already has a column"}},
        {"what is not committed when the runner disconnects is rolled back", open + addA, {"Id"}, {}},
        // SET IMPLICIT_TRANSACTIONS ON: BEGIN TRANSACTION counts two, so one COMMIT leaves
        // the work open until the disconnect rolls it back; a change begins one itself.
        {"with implicit transactions, one COMMIT after BEGIN TRANSACTION commits nothing",
         QStringLiteral("SET IMPLICIT_TRANSACTIONS ON;\nGO\n") + open + addA + guardAndCommit, {"Id"}, {}},
        {"with implicit transactions, a change begins a transaction", QStringLiteral("SET IMPLICIT_TRANSACTIONS ON;\nGO\n") + addA,
         {"Id"}, {}},
        {"implicit transactions off again, the change stands",
         QStringLiteral("SET IMPLICIT_TRANSACTIONS ON;\nGO\nSET IMPLICIT_TRANSACTIONS OFF;\nGO\n") + addA, {"Id", "A"}, {}},
        {"IF runs one branch of ELSE; DB_ID knows the session's database",
         QStringLiteral("IF DB_ID(N'Sales') = DB_ID() PRINT N'Here.' ELSE RAISERROR(N'Elsewhere.', 16, 1);\nGO\n"
                        "IF DB_ID(N'Other') IS NULL OR DB_ID(N'Other') <> DB_ID()\nBEGIN\n    RAISERROR(N'Not in Other: 100%%.', 16, 1);\n"
                        "    SET NOEXEC ON;\nEND\nELSE\n    PRINT N'In Other.';\nGO\n")
             + addA,
         {"Id"}, {"Not in Other: 100%."}},
    };
    for (const auto& c : cases) {
        const ScriptRun run = RunScript(target, {}, c.Script);
        QStringList columns;
        for (const ColumnInfo& column : run.Target.Tables[0].Columns)
            columns.append(column.Name);
        EXPECT_EQ(columns, c.Columns) << c.Name;
        ASSERT_EQ(run.Errors.size(), c.Errors.size()) << c.Name << ": " << run.Errors.join(u'\n').toStdString();
        for (qsizetype i = 0; i < c.Errors.size(); ++i)
            EXPECT_TRUE(run.Errors[i].startsWith(c.Errors[i])) << c.Name << ": " << run.Errors[i].toStdString();
    }
}
