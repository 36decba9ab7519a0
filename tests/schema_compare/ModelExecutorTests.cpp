// The model executor as a judge of column changes: the type changes it lets through
// and the ones it refuses, and the renames and added columns that what uses a table
// forbids, as SQL Server would.

#include "support/schema/ModelExecutor.h"
#include "support/schema/SchemaBuilder.h"

#include <gtest/gtest.h>

using namespace Tarnwick::Testing;
using namespace Tarnwick::Testing::SchemaBuilder;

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
