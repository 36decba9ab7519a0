// The state the catalogue reads of keys, indexes, checks, statistics and typed property
// values: compared where a difference is one the user sees, written into the scripts that
// make the objects, made again by a deploy on the model executor exactly as the catalogue
// held it.

#include "PlanPrinter.h"

#include "schema_compare/PlanContext.h"
#include "schema_compare/SchemaComparer.h"
#include "sql/SqlPasswords.h"
#include "sql/SqlService.h"
#include "sql/schema/TableScript.h"
#include "support/catalogue/CatalogueSample.h"
#include "support/certs/TestCertificates.h"
#include "support/core/FakeSecretStore.h"
#include "support/schema/ModelExecutor.h"
#include "support/schema/SchemaBuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace Tarnwick;
using namespace Tarnwick::SchemaCompare;
using namespace Tarnwick::Testing;
using namespace Tarnwick::Testing::SchemaBuilder;

namespace {

ExtendedProperty Typed(const QString& name, const QString& value, const std::optional<QString>& type)
{
    return ExtendedProperty{name, type ? PropertyValue(value, *type) : PropertyValue(value)};
}

// A database with the PRIMARY and ARCHIVE filegroups and one table dbo.T: a clustered
// key on Id, a check on a, a default on b.
DatabaseSchema Sample()
{
    return Database()
        .Tables({Table("dbo", "T")
                     .Columns({Column("Id"), Column("a").Null(), Column("b", "nvarchar(20)").Null().Default("(N'')", "DF_T_b")})
                     .Indexes({PrimaryKey("PK_T", {"Id"})})
                     .Checks({Check("CK_T_a", "([a]>(0))")})})
        .With([](DatabaseSchema& d) {
            d.Properties.Files = ListOf<DatabaseFile>(
                {DatabaseFile{QStringLiteral("Sales"), QStringLiteral("ROWS"), QStringLiteral("PRIMARY"), 8, std::nullopt, 64, false},
                 DatabaseFile{QStringLiteral("Sales_archive"), QStringLiteral("ROWS"), QStringLiteral("ARCHIVE"), 8, std::nullopt, 64, false}});
        });
}

const TableInfo& TableT(const DatabaseSchema& schema)
{
    return schema.Tables[0];
}

template <typename T>
const T& Named(const Core::SharedList<T>& list, const QString& name)
{
    for (const T& item : list)
        if (item.Name == name)
            return item;
    throw std::runtime_error("not in the model: " + name.toStdString());
}

const QString PropertyOfT = QStringLiteral("@level0type = N'SCHEMA', @level0name = N'dbo', @level1type = N'TABLE', "
                                           "@level1name = N'T'");

} // namespace

// The statements the scripts write for the new state, and what SQL Server refuses of
// them, as the model executor runs them.
TEST(CatalogueState, TheModelExecutorMakesTheStateTheScriptsWrite)
{
    struct Case {
        const char* what;
        QStringList batches;
        // Empty: every batch runs and `check` looks at the result; else the last batch
        // is refused with a message holding this.
        const char* refusal;
        std::function<void(const DatabaseSchema&)> check;
    };
    const std::vector<Case> cases = {
        {"an index with every option on its own filegroup",
         {"CREATE UNIQUE NONCLUSTERED INDEX [ix] ON [dbo].[T] ([a]) WITH (PAD_INDEX = ON, FILLFACTOR = 80, "
          "IGNORE_DUP_KEY = ON, ALLOW_ROW_LOCKS = OFF, ALLOW_PAGE_LOCKS = OFF, DATA_COMPRESSION = PAGE) ON [ARCHIVE]"},
         "",
         [](const DatabaseSchema& d) {
             EXPECT_EQ(TableScript::IndexStorage(Named(TableT(d).Indexes, QStringLiteral("ix"))),
                       QStringLiteral(" WITH (PAD_INDEX = ON, FILLFACTOR = 80, IGNORE_DUP_KEY = ON, ALLOW_ROW_LOCKS = OFF, "
                                      "ALLOW_PAGE_LOCKS = OFF, DATA_COMPRESSION = PAGE) ON [ARCHIVE]"));
         }},
        {"an index where its table is has no data space of its own",
         {"CREATE NONCLUSTERED INDEX [ix] ON [dbo].[T] ([a]) ON [PRIMARY]"}, "",
         [](const DatabaseSchema& d) { EXPECT_FALSE(Named(TableT(d).Indexes, QStringLiteral("ix")).DataSpace.has_value()); }},
        {"IGNORE_DUP_KEY on an index that is not unique", {"CREATE NONCLUSTERED INDEX [ix] ON [dbo].[T] ([a]) WITH (IGNORE_DUP_KEY = ON)"},
         "applies to a unique index only", {}},
        {"a fill factor out of range", {"CREATE NONCLUSTERED INDEX [ix] ON [dbo].[T] ([a]) WITH (FILLFACTOR = 0)"},
         "1 through 100", {}},
        {"a filegroup the database lacks", {"CREATE NONCLUSTERED INDEX [ix] ON [dbo].[T] ([a]) ON [NOWHERE]"},
         "Invalid filegroup", {}},
        {"partitions of an index that is not partitioned",
         {"CREATE NONCLUSTERED INDEX [ix] ON [dbo].[T] ([a]) WITH (DATA_COMPRESSION = PAGE ON PARTITIONS (2))"},
         "is not partitioned", {}},
        {"a key made with its options",
         {"ALTER TABLE [dbo].[T] ADD CONSTRAINT [UQ_T_a] UNIQUE NONCLUSTERED ([a]) WITH (FILLFACTOR = 90) ON [ARCHIVE];"}, "",
         [](const DatabaseSchema& d) {
             const IndexInfo& key = Named(TableT(d).Indexes, QStringLiteral("UQ_T_a"));
             EXPECT_EQ(key.FillFactor, 90);
             EXPECT_EQ(key.DataSpace, QStringLiteral("ARCHIVE"));
         }},
        {"a disabled clustered key takes the table's other indexes with it",
         {"CREATE NONCLUSTERED INDEX [ix] ON [dbo].[T] ([a])", "ALTER INDEX [PK_T] ON [dbo].[T] DISABLE"}, "",
         [](const DatabaseSchema& d) {
             for (const IndexInfo& i : TableT(d).Indexes)
                 EXPECT_TRUE(i.IsDisabled) << i.Name.toStdString();
         }},
        {"no index is made on a table whose clustered index is disabled",
         {"ALTER INDEX [PK_T] ON [dbo].[T] DISABLE", "CREATE NONCLUSTERED INDEX [ix] ON [dbo].[T] ([a])"},
         "since its clustered index PK_T is disabled", {}},
        {"rebuilt, a disabled index is on again",
         {"CREATE NONCLUSTERED INDEX [ix] ON [dbo].[T] ([a])", "ALTER INDEX [ix] ON [dbo].[T] DISABLE",
          "ALTER INDEX [ix] ON [dbo].[T] REBUILD"}, "",
         [](const DatabaseSchema& d) { EXPECT_FALSE(Named(TableT(d).Indexes, QStringLiteral("ix")).IsDisabled); }},
        {"a check turned off and on without checking stays untrusted",
         {"ALTER TABLE [dbo].[T] NOCHECK CONSTRAINT [CK_T_a]", "ALTER TABLE [dbo].[T] CHECK CONSTRAINT [CK_T_a]"}, "",
         [](const DatabaseSchema& d) {
             const CheckConstraintInfo& check = TableT(d).CheckConstraints[0];
             EXPECT_FALSE(check.IsDisabled);
             EXPECT_TRUE(check.IsNotTrusted);
         }},
        {"checked against the rows, it is trusted again",
         {"ALTER TABLE [dbo].[T] NOCHECK CONSTRAINT [CK_T_a]", "ALTER TABLE [dbo].[T] WITH CHECK CHECK CONSTRAINT [CK_T_a]"}, "",
         [](const DatabaseSchema& d) { EXPECT_FALSE(TableT(d).CheckConstraints[0].IsNotTrusted); }},
        {"a check added WITH NOCHECK is on and untrusted",
         {"ALTER TABLE [dbo].[T] WITH NOCHECK ADD CONSTRAINT [CK_T_b] CHECK ([a]<(10));"}, "",
         [](const DatabaseSchema& d) {
             const CheckConstraintInfo& check = Named(TableT(d).CheckConstraints, QStringLiteral("CK_T_b"));
             EXPECT_FALSE(check.IsDisabled);
             EXPECT_TRUE(check.IsNotTrusted);
         }},
        {"statistics made, then dropped",
         {"CREATE STATISTICS [st] ON [dbo].[T] ([a], [b]) WHERE ([a]>(0)) WITH NORECOMPUTE",
          "CREATE STATISTICS [st2] ON [dbo].[T] ([b])", "DROP STATISTICS [dbo].[T].[st2]"}, "",
         [](const DatabaseSchema& d) {
             ASSERT_EQ(TableT(d).Statistics.size(), 1);
             EXPECT_EQ(TableScript::CreateStatistics(QStringLiteral("[dbo].[T]"), TableT(d).Statistics[0]),
                       QStringLiteral("CREATE STATISTICS [st] ON [dbo].[T] ([a], [b]) WHERE ([a]>(0)) WITH NORECOMPUTE"));
         }},
        {"a column that statistics cover is not dropped",
         {"CREATE STATISTICS [st] ON [dbo].[T] ([a])", "ALTER TABLE [dbo].[T] DROP COLUMN [a];"}, "since statistics st", {}},
        {"nor altered", {"CREATE STATISTICS [st] ON [dbo].[T] ([b])", "ALTER TABLE [dbo].[T] ALTER COLUMN [b] nvarchar(40) NULL;"},
         "since statistics st", {}},
        {"a renamed column is renamed in the statistics",
         {"CREATE STATISTICS [st] ON [dbo].[T] ([b])", "EXEC sp_rename N'[dbo].[T].[b]', N'c', N'COLUMN';"}, "",
         [](const DatabaseSchema& d) { EXPECT_EQ(TableT(d).Statistics[0].Columns[0], QStringLiteral("c")); }},
        {"a typed value, a binary one and text",
         {"DECLARE @rc int;\nDECLARE @value sql_variant;\nSET @value = CAST(N'2024-03-01T09:00:30' AS datetime);\n"
          "EXEC @rc = sys.sp_addextendedproperty @name = N'Reviewed', @value = @value, " + PropertyOfT + ";\n"
          "SET @value = CONVERT(varbinary(3), N'0x0A0B0C', 1);\n"
          "EXEC @rc = sys.sp_addextendedproperty @name = N'Checksum', @value = @value, " + PropertyOfT + ";\n"
          "EXEC @rc = sys.sp_addextendedproperty @name = N'Owner', @value = N'Sales', " + PropertyOfT + ";"},
         "",
         [](const DatabaseSchema& d) {
             EXPECT_EQ(Named(TableT(d).ExtendedProperties, QStringLiteral("Reviewed")),
                       Typed(QStringLiteral("Reviewed"), QStringLiteral("2024-03-01T09:00:30"), QStringLiteral("datetime")));
             EXPECT_EQ(Named(TableT(d).ExtendedProperties, QStringLiteral("Checksum")).Value.Shown(),
                       QStringLiteral("0x0A0B0C (varbinary(3))"));
             EXPECT_FALSE(Named(TableT(d).ExtendedProperties, QStringLiteral("Owner")).Value.Type.has_value());
         }},
        {"binary is read from its hexadecimal digits only",
         {"DECLARE @value sql_variant;\nSET @value = CONVERT(varbinary(3), N'ABC', 1);"}, "Error converting", {}},
        {"NULL is a value of its own, a description's too",
         {"EXEC sys.sp_addextendedproperty @name = N'Retired', @value = NULL, " + PropertyOfT + ";",
          "EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = NULL, " + PropertyOfT + ";",
          "EXEC sys.sp_addextendedproperty @name = N'Empty', @value = N'', " + PropertyOfT + ";"},
         "",
         [](const DatabaseSchema& d) {
             EXPECT_TRUE(Named(TableT(d).ExtendedProperties, QStringLiteral("Retired")).Value.IsNull());
             EXPECT_EQ(TableT(d).Description, PropertyValue());
             EXPECT_EQ(Named(TableT(d).ExtendedProperties, QStringLiteral("Empty")).Value, PropertyValue(QString()));
         }},
        {"a varchar description of 7,500 characters is held as varchar, within the procedures' 7,500 bytes",
         {"DECLARE @rc int;\nDECLARE @value sql_variant;\nSET @value = CAST(N'" + QString(7'500, u'd')
          + "' AS varchar(7500));\nEXEC @rc = sys.sp_addextendedproperty @name = N'MS_Description', @value = @value, "
          + PropertyOfT + ";"},
         "",
         [](const DatabaseSchema& d) {
             EXPECT_EQ(TableT(d).Description, PropertyValue(QString(7'500, u'd'), QStringLiteral("varchar(7500)")));
         }},
        {"the same text as a Unicode constant is nvarchar(max)",
         {"EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'" + QString(7'500, u'd') + "', "
          + PropertyOfT + ";"},
         "Operand type clash: nvarchar(max) is incompatible with sql_variant", {}},
        {"Unicode text of 3,751 characters is more than 7,500 bytes",
         {"EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'" + QString(3'751, u'd') + "', "
          + PropertyOfT + ";"},
         "cannot be more than 7,500 bytes", {}},
        {"varchar of 7,501 characters too",
         {"DECLARE @value sql_variant;\nSET @value = CAST(N'" + QString(7'501, u'd') + "' AS varchar(7501));\n"
          "EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = @value, " + PropertyOfT + ";"},
         "cannot be more than 7,500 bytes", {}},
        {"no type is longer than 8,000 bytes",
         {"DECLARE @value sql_variant;\nSET @value = CAST(N'd' AS varchar(8001));"}, "exceeds the maximum allowed", {}},
        {"nor Unicode text longer than 4,000 characters",
         {"DECLARE @value sql_variant;\nSET @value = CAST(N'd' AS nvarchar(4001));"}, "exceeds the maximum allowed", {}},
        {"and no large type is a sql_variant",
         {"DECLARE @value sql_variant;\nSET @value = CAST(N'd' AS varchar(max));"},
         "Operand type clash: varchar(max) is incompatible with sql_variant", {}},
        {"dates and times keep their scale; text is cut to its length",
         {"DECLARE @value sql_variant;\nSET @value = CAST(N'2024-03-01T09:00:00.1230000' AS datetime2(3));\n"
          "EXEC sys.sp_addextendedproperty @name = N'Released', @value = @value, " + PropertyOfT + ";\n"
          "SET @value = CAST(N'17:30:00.0000000' AS time(0));\n"
          "EXEC sys.sp_addextendedproperty @name = N'Cutoff', @value = @value, " + PropertyOfT + ";\n"
          "SET @value = CAST(N'abcdef' AS varchar(3));\n"
          "EXEC sys.sp_addextendedproperty @name = N'Code', @value = @value, " + PropertyOfT + ";"},
         "",
         [](const DatabaseSchema& d) {
             EXPECT_EQ(Named(TableT(d).ExtendedProperties, QStringLiteral("Released")).Value.Type, QStringLiteral("datetime2(3)"));
             EXPECT_EQ(Named(TableT(d).ExtendedProperties, QStringLiteral("Cutoff")).Value.Type, QStringLiteral("time(0)"));
             EXPECT_EQ(Named(TableT(d).ExtendedProperties, QStringLiteral("Code")).Value,
                       PropertyValue(QStringLiteral("abc"), QStringLiteral("varchar(3)")));
         }},
        {"an index's and each constraint's own properties",
         {"EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'The key.', " + PropertyOfT
              + ", @level2type = N'INDEX', @level2name = N'PK_T';",
          "EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Its constraint.', " + PropertyOfT
              + ", @level2type = N'CONSTRAINT', @level2name = N'PK_T';",
          "EXEC sys.sp_addextendedproperty @name = N'Rule', @value = N'positive', " + PropertyOfT
              + ", @level2type = N'CONSTRAINT', @level2name = N'CK_T_a';",
          "EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'Empty.', " + PropertyOfT
              + ", @level2type = N'CONSTRAINT', @level2name = N'DF_T_b';"},
         "",
         [](const DatabaseSchema& d) {
             const IndexInfo& key = TableT(d).Indexes[0];
             EXPECT_EQ(key.Description, QStringLiteral("The key."));
             EXPECT_EQ(key.ConstraintDescription, QStringLiteral("Its constraint."));
             EXPECT_EQ(TableT(d).CheckConstraints[0].ExtendedProperties[0], (ExtendedProperty{QStringLiteral("Rule"), QStringLiteral("positive")}));
             EXPECT_EQ(TableT(d).Columns[2].DefaultDescription, QStringLiteral("Empty."));
         }},
        {"a constraint the table lacks",
         {"EXEC sys.sp_addextendedproperty @name = N'x', @value = N'y', " + PropertyOfT
          + ", @level2type = N'CONSTRAINT', @level2name = N'CK_none';"},
         "constraint CK_none does not exist", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelExecutor executor(Sample(), {});
        const bool refused = *c.refusal != '\0';
        for (qsizetype i = 0; i < c.batches.size(); ++i) {
            const bool last = i + 1 == c.batches.size();
            try {
                executor.Run(c.batches[i]);
                ASSERT_FALSE(refused && last) << "ran: " << c.batches[i].toStdString();
            } catch (const ModelExecutionError& error) {
                ASSERT_TRUE(refused && last) << error.Message().toStdString();
                EXPECT_TRUE(error.Message().contains(QString::fromUtf8(c.refusal))) << error.Message().toStdString();
            }
        }
        if (c.check)
            c.check(executor.Result());
    }
}

// A property value, a description's too, compares with its type, length, precision and
// scale, and NULL is a value of its own: a date that differs by seconds, a text that is
// a number on one side, a scale or length of its own, NULL against the empty text are
// differences, shown with each side's type; Unicode text of its own length is the same
// however it was written.
TEST(CatalogueState, PropertyValuesCompareAsTypedValues)
{
    const auto changes = [](const PropertyValue& source, const PropertyValue& target) {
        const auto database = [](const PropertyValue& value) {
            return DatabaseSchema(Database().Tables(
                {Table("dbo", "T").Described(value).Columns({Column("Id")}).Properties({Property("P", value)})}));
        };
        QStringList texts;
        for (const ComparedObject& o : SchemaComparer(database(source), database(target), SchemaCompareOptions()).CompareAll().Objects)
            for (const SchemaChange& c : o.Changes)
                texts << c.What + u'|' + c.Source.value_or(QStringLiteral("-")) + u'|' + c.Target.value_or(QStringLiteral("-"));
        return texts;
    };
    const struct {
        const char* what;
        PropertyValue source;
        PropertyValue target;
        // How the change shows, the same for the description and the property; empty
        // when the two are the same.
        const char* shown;
    } cases[] = {
        {"a date seconds off", PropertyValue(u"2024-03-01T09:00:30"_qs, u"datetime"_qs),
         PropertyValue(u"2024-03-01T09:00:00"_qs, u"datetime"_qs), "2024-03-01T09:00:30 (datetime)|2024-03-01T09:00:00 (datetime)"},
        {"a number against its text", PropertyValue(u"90"_qs, u"int"_qs), PropertyValue(u"90"_qs), "90 (int)|90"},
        {"NULL against the empty text", PropertyValue(), PropertyValue(QString()), "NULL|"},
        {"a scale of its own", PropertyValue(u"2024-03-01T09:00:00.1230000"_qs, u"datetime2(3)"_qs),
         PropertyValue(u"2024-03-01T09:00:00.1230000"_qs, u"datetime2(7)"_qs),
         "2024-03-01T09:00:00.1230000 (datetime2(3))|2024-03-01T09:00:00.1230000 (datetime2(7))"},
        {"a length of its own", PropertyValue(u"AB"_qs, u"varchar(2)"_qs), PropertyValue(u"AB"_qs, u"varchar(20)"_qs),
         "AB (varchar(2))|AB (varchar(20))"},
        {"varchar against Unicode text", PropertyValue(u"Sales"_qs, u"varchar(5)"_qs), PropertyValue(u"Sales"_qs),
         "Sales (varchar(5))|Sales"},
        {"Unicode text declared as long as it is", PropertyValue(u"Sales"_qs, u"nvarchar(5)"_qs), PropertyValue(u"Sales"_qs), ""},
        {"the empty Unicode constant", PropertyValue(QString(), u"nvarchar(1)"_qs), PropertyValue(QString()), ""},
        {"NULL alike", PropertyValue(), PropertyValue(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString shown = QString::fromUtf8(c.shown);
        EXPECT_EQ(changes(c.source, c.target),
                  shown.isEmpty() ? QStringList()
                                  : QStringList({QStringLiteral("Description|") + shown, QStringLiteral("Extended property P|") + shown}));
    }
}

// What a JSON index covers and how a vector index measures are part of the index: two
// that differ only there are a difference.
TEST(CatalogueState, JsonPathsAndVectorMetricsArePartOfAnIndex)
{
    const auto indexText = [](const std::function<void(IndexInfo&)>& change) {
        IndexInfo index = Index("ix", {"doc"}, "JSON");
        change(index);
        return SchemaComparer::IndexText(index);
    };
    EXPECT_EQ(indexText([](IndexInfo& i) { i.JsonPaths = Names({"$.a", "$.b"}); }), QStringLiteral("JSON INDEX (doc) FOR ($.a, $.b)"));
    EXPECT_NE(indexText([](IndexInfo& i) { i.JsonPaths = Names({"$.a"}); }),
              indexText([](IndexInfo& i) { i.JsonPaths = Names({"$.b"}); }));
    EXPECT_EQ(indexText([](IndexInfo& i) {
                  i.Type = QStringLiteral("VECTOR");
                  i.VectorMetric = QStringLiteral("cosine");
                  i.VectorType = QStringLiteral("DiskANN");
              }),
              QStringLiteral("VECTOR INDEX (doc) WITH (METRIC = cosine, TYPE = DiskANN)"));
    EXPECT_NE(indexText([](IndexInfo& i) { i.VectorMetric = QStringLiteral("cosine"); }),
              indexText([](IndexInfo& i) { i.VectorMetric = QStringLiteral("euclidean"); }));
}

// A typed value is written back as its own type, through a variable (a procedure takes
// constants and variables only); a type that no value can have is never written.
TEST(CatalogueState, TypedValuesAreWrittenAsTheirType)
{
    const auto calls = [](const ExtendedProperty& property) {
        const QStringList lines = PlanContext::PropertyCalls(
            QStringLiteral("table dbo.T"), PlanContext::ObjectLocation(QStringLiteral("TABLE"), QStringLiteral("dbo"), QStringLiteral("T")),
            std::nullopt, ListOf<ExtendedProperty>({property}), std::nullopt, {});
        return PlanContext::PropertyDeclarations(lines) + u'\n' + lines.join(u'\n');
    };
    const QString reviewed = calls(Typed("Reviewed", "2024-03-01T09:00:30", QStringLiteral("datetime")));
    EXPECT_TRUE(reviewed.startsWith(QStringLiteral("DECLARE @rc int;\nDECLARE @value sql_variant;\n"
                                                   "SET @value = CAST(N'2024-03-01T09:00:30' AS datetime);\n"
                                                   "EXEC @rc = sys.sp_addextendedproperty @name = N'Reviewed', @value = @value, ")))
        << reviewed.toStdString();
    EXPECT_TRUE(calls(Typed("Checksum", "0x0A0B", QStringLiteral("varbinary(2)")))
                    .contains(QStringLiteral("SET @value = CONVERT(varbinary(2), N'0x0A0B', 1);")));
    const QString text = calls(Typed("Owner", "Sales", std::nullopt));
    EXPECT_FALSE(text.contains(QStringLiteral("@value sql_variant"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("@value = N'Sales'"))) << text.toStdString();
    const QString null = calls(ExtendedProperty{QStringLiteral("Retired"), PropertyValue()});
    EXPECT_FALSE(null.contains(QStringLiteral("@value sql_variant"))) << null.toStdString();
    EXPECT_TRUE(null.contains(QStringLiteral("@name = N'Retired', @value = NULL, "))) << null.toStdString();
    for (const auto& [type, value, set] : {
             std::tuple{"datetime2(3)", "2024-03-01T09:00:00.1230000", "CAST(N'2024-03-01T09:00:00.1230000' AS datetime2(3))"},
             std::tuple{"time(0)", "17:30:00.0000000", "CAST(N'17:30:00.0000000' AS time(0))"},
             std::tuple{"datetimeoffset(2)", "2024-03-01T09:00:00.1200000+01:00",
                        "CAST(N'2024-03-01T09:00:00.1200000+01:00' AS datetimeoffset(2))"},
             std::tuple{"nvarchar(200)", "Sales", "CAST(N'Sales' AS nvarchar(200))"},
             std::tuple{"varchar(7500)", "Sales", "CAST(N'Sales' AS varchar(7500))"}}) {
        const QString script = calls(Typed("P", QString::fromLatin1(value), QString::fromLatin1(type)));
        EXPECT_TRUE(script.contains(QStringLiteral("SET @value = ") + QString::fromLatin1(set) + u';')) << script.toStdString();
        ModelExecutor executor(Sample(), {});
        executor.Run(script);
        EXPECT_EQ(Named(TableT(executor.Result()).ExtendedProperties, QStringLiteral("P")).Value.Type, QString::fromLatin1(type));
    }
    // A description takes the same road as every other property.
    const QStringList described = PlanContext::PropertyCalls(
        QStringLiteral("table dbo.T"), PlanContext::ObjectLocation(QStringLiteral("TABLE"), QStringLiteral("dbo"), QStringLiteral("T")),
        PropertyValue(QString(7'500, u'd'), QStringLiteral("varchar(7500)")), {}, PropertyValue(), {});
    EXPECT_EQ(described, QStringList({QStringLiteral("SET @value = CAST(N'") + QString(7'500, u'd') + QStringLiteral("' AS varchar(7500));"),
                                      QStringLiteral("EXEC @rc = sys.sp_updateextendedproperty @name = N'MS_Description', @value = @value, ")
                                          + PropertyOfT + QStringLiteral(";\nIF @rc <> 0 THROW 50000, N'Extended property MS_Description of "
                                                                         "table dbo.T could not be changed.', 1;")}));
    const QString hostile = calls(Typed("X", "1", QStringLiteral("int) EXEC xp_cmdshell N'x' --")));
    EXPECT_FALSE(hostile.contains(QStringLiteral("xp_cmdshell"))) << hostile.toStdString();
    EXPECT_TRUE(hostile.contains(QStringLiteral("@value = N'1'"))) << hostile.toStdString();
    for (const QString& script : {reviewed, text})
        ModelExecutor(Sample(), {}).Run(script);
}

// A ledger table's dropped columns are SQL Server's: a plan that changes the table names
// them in its warnings and neither drops nor adds them.
TEST(CatalogueState, ALedgerTablesDroppedColumnsAreNamedInItsWarnings)
{
    const auto ledger = [](std::initializer_list<ColumnInfo> columns, const QStringList& dropped) {
        return Database().Tables({Table("dbo", "L").Ledger("UPDATABLE_LEDGER_TABLE").Columns(columns).With(
            [&](TableInfo& t) { t.DroppedLedgerColumns = Names(dropped); })});
    };
    const QString dropped = QStringLiteral("MSSQL_DroppedLedgerColumn_b_0A1B");
    const DeployPlan plan = PlanOf(ledger({Column("Id"), Column("a").Null()}, {}), ledger({Column("Id")}, {dropped}),
                                   {DeployObject{SchemaObjectKind::Table, QStringLiteral("dbo.L")}});
    EXPECT_TRUE(plan.Warnings.List().contains(QStringLiteral("Table dbo.L keeps its dropped ledger columns ") + dropped
                                              + QStringLiteral(", which are SQL Server's and are left as they are.")))
        << Warnings(plan);
    EXPECT_FALSE(QString::fromStdString(Print(plan)).contains(dropped)) << Print(plan);
}

// An index keeps its own filegroup where the target has that filegroup; elsewhere it is
// made where the target puts new indexes, and compressed partition by partition only
// where it is partitioned. What is left out is warned about.
TEST(CatalogueState, IndexesAreMadeWhereTheTargetCanHoldThem)
{
    IndexInfo archived = Index("IX_T_a", {"a"});
    archived.DataSpace = QStringLiteral("ARCHIVE");
    archived.FillFactor = 80;
    IndexInfo partitioned = Index("IX_T_Id", {"Id"});
    partitioned.Compression = Names({"NONE", "PAGE"});
    const DatabaseSchema source = Database().Tables(
        {Table("dbo", "T").Columns({Column("Id"), Column("a").Null()}).Indexes({PrimaryKey("PK_T", {"Id"}), partitioned, archived})});
    const DatabaseSchema withArchive = Sample();
    const DatabaseSchema withoutArchive = Database().Tables({TableT(withArchive)});
    const auto plan = [&](const DatabaseSchema& target) {
        return PlanOf(source, target, {DeployObject{SchemaObjectKind::Table, QStringLiteral("dbo.T")}});
    };

    const DeployPlan there = plan(withArchive);
    EXPECT_TRUE(QString::fromStdString(Print(there)).contains(
        QStringLiteral("CREATE NONCLUSTERED INDEX [IX_T_a] ON [dbo].[T] ([a]) WITH (FILLFACTOR = 80) ON [ARCHIVE];")))
        << Print(there);
    EXPECT_TRUE(there.Warnings.List().contains(QStringLiteral(
        "Table dbo.T: the compression of each partition of index IX_T_Id is left out, since the index is not partitioned in the target.")))
        << Warnings(there);
    ModelExecutor(withArchive, {source, withArchive}).Run(there);

    const DeployPlan elsewhere = plan(withoutArchive);
    EXPECT_TRUE(QString::fromStdString(Print(elsewhere))
                    .contains(QStringLiteral("CREATE NONCLUSTERED INDEX [IX_T_a] ON [dbo].[T] ([a]) WITH (FILLFACTOR = 80);")))
        << Print(elsewhere);
    EXPECT_TRUE(elsewhere.Warnings.List().contains(QStringLiteral(
        "Table dbo.T: index IX_T_a is made where the target puts new indexes, since the target has no filegroup or partition "
        "scheme ARCHIVE.")))
        << Warnings(elsewhere);
    ModelExecutor(withoutArchive, {source, withoutArchive}).Run(elsewhere);
}

namespace {

// Both sample databases as the application reads them from scripted servers.
class SampleRoundTrip : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const QByteArray authority = TestCertificates::Shared().AuthorityFile().toLocal8Bit();
        setenv("SSL_CERT_FILE", authority.constData(), 1);
    }

    DatabaseSchema Read(const QString& name)
    {
        ScriptedTdsServer server;
        server.AddSqlLogin(QStringLiteral("sa"), password_);
        ScriptCatalogue(server, CatalogueSample::Load(name));
        const Sql::SqlTarget target{QStringLiteral("localhost,%1").arg(server.Port()), QStringLiteral("Sales"),
                                    Sql::SqlSignIn::SqlLogin, false, QStringLiteral("sa")};
        passwords_.Set(target.Server, QStringLiteral("sa"), password_, false);
        return Sql::SqlService(nullptr, passwords_).ReadSchema(target, {});
    }

    const QString password_ = QStringLiteral("Round-Trip-Pa55!");
    FakeSecretStore store_;
    Sql::SqlPasswords passwords_{store_};
};

// The table under another name, with every constraint renamed after it, so that a plan
// makes it anew beside the original.
TableInfo Copied(TableInfo table, const QString& name)
{
    const QString from = table.Name;
    const auto rename = [&](QString text) { return text.replace(from, name); };
    table.Name = name;
    QList<IndexInfo> indexes = table.Indexes.List();
    for (IndexInfo& index : indexes)
        index.Name = rename(index.Name);
    table.Indexes = Core::SharedList<IndexInfo>(indexes);
    QList<CheckConstraintInfo> checks = table.CheckConstraints.List();
    for (CheckConstraintInfo& check : checks)
        check.Name = rename(check.Name);
    table.CheckConstraints = Core::SharedList<CheckConstraintInfo>(checks);
    QList<ColumnInfo> columns = table.Columns.List();
    for (ColumnInfo& column : columns)
        if (column.DefaultName)
            column.DefaultName = rename(*column.DefaultName);
    table.Columns = Core::SharedList<ColumnInfo>(columns);
    QList<ForeignKeyInfo> keys = table.ForeignKeys.List();
    for (ForeignKeyInfo& key : keys) {
        key.Name = rename(key.Name);
        if (key.ReferencedTable == from)
            key.ReferencedTable = name;
    }
    table.ForeignKeys = Core::SharedList<ForeignKeyInfo>(keys);
    QList<StatisticsInfo> statistics = table.Statistics.List();
    for (StatisticsInfo& s : statistics)
        s.Name = rename(s.Name);
    table.Statistics = Core::SharedList<StatisticsInfo>(statistics);
    return table;
}

// The schema with one more table.
DatabaseSchema With(DatabaseSchema schema, const TableInfo& table)
{
    QList<TableInfo> tables = schema.Tables.List();
    tables.append(table);
    schema.Tables = Core::SharedList<TableInfo>(tables);
    return schema;
}

// Every part of a table and everything each part carries, as one text per part.
QStringList Parts(const TableInfo& t)
{
    const auto properties = [](const std::optional<PropertyValue>& description, const Core::SharedList<ExtendedProperty>& list) {
        QString text = QStringLiteral(" description=") + Sql::Schema::Detail::ValueText(description).value_or(QStringLiteral("-"));
        for (const ExtendedProperty& p : list)
            text += u' ' + p.ToString();
        return text;
    };
    QStringList parts{TableScript::Create(t, QStringLiteral("SQL_Latin1_General_CP1_CI_AS")),
                      QStringLiteral("table") + properties(t.Description, t.ExtendedProperties)};
    // The catalogue lists indexes by name; a deploy makes them in its own order.
    QStringList indexes;
    for (const IndexInfo& i : t.Indexes)
        indexes << i.Name + properties(i.Description, i.ExtendedProperties)
                + properties(i.ConstraintDescription, i.ConstraintProperties);
    indexes.sort();
    parts << indexes;
    for (const CheckConstraintInfo& c : t.CheckConstraints)
        parts << c.Name + properties(c.Description, c.ExtendedProperties);
    for (const ColumnInfo& c : t.Columns)
        parts << c.Name + c.Type + properties(c.Description, c.ExtendedProperties)
                + properties(c.DefaultDescription, c.DefaultProperties);
    return parts;
}

} // namespace

// Each state the samples hold, made by a deploy on the model executor: a new table made
// from the catalogue's own comes back as the catalogue had it (trust, disabled indexes,
// storage options, statistics, index and constraint properties, typed values, a float16
// vector), and a typed value the plan changes is the source's again.
TEST_F(SampleRoundTrip, EveryShapeComesBackFromADeploy)
{
    const DatabaseSchema source = Read(QStringLiteral("source"));
    const DatabaseSchema target = Read(QStringLiteral("target"));
    struct Case {
        const char* what;
        DatabaseSchema from;
        DatabaseSchema into;
        QString table;
    };
    const TableInfo& customers = *std::find_if(target.Tables.begin(), target.Tables.end(),
                                               [](const TableInfo& t) { return t.Name == u"Customers"; });
    const std::vector<Case> cases = {
        // The 2022 target's customers: an untrusted check, a disabled unique index, a
        // compressed key on its own filegroup, statistics, properties of keys, checks and
        // defaults, a date a few seconds off the source's.
        {"the target's customers, made anew", With(target, Copied(customers, QStringLiteral("CustomersCopy"))), target,
         QStringLiteral("dbo.CustomersCopy")},
        // The 2025 source's shapes: a float16 vector and statistics made with their table.
        {"the source's shapes, made in the target", source, target, QStringLiteral("dbo.Shapes")},
        // The target's customers changed to the source's: typed values updated and added.
        {"the source's customers over the target's", source, target, QStringLiteral("dbo.Customers")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DeployPlan plan = PlanOf(c.from, c.into, {DeployObject{SchemaObjectKind::Table, c.table}});
        ModelExecutor executor(c.into, {c.from, c.into});
        executor.Run(plan);
        const DatabaseSchema deployed = executor.Result();
        const auto find = [&](const DatabaseSchema& d) -> const TableInfo& {
            return *std::find_if(d.Tables.begin(), d.Tables.end(), [&](const TableInfo& t) { return t.FullName() == c.table; });
        };
        const TableInfo& wanted = find(c.from);
        const TableInfo& made = find(deployed);
        // The indexes the scripts cannot make (JSON, vector, XML, spatial) are warned
        // about and left out; everything else is as the catalogue had it.
        TableInfo expected = wanted;
        QList<IndexInfo> scripted;
        for (const IndexInfo& i : wanted.Indexes)
            if (i.IsPrimaryKey || i.IsUniqueConstraint || TableScript::CreateIndex(QStringLiteral("[t]"), i))
                scripted.append(i);
        expected.Indexes = Core::SharedList<IndexInfo>(scripted);
        if (c.table == u"dbo.Customers") {
            // An existing table keeps what the comparison does not compare: only what the
            // plan changed is checked, each value with its type, NULL as NULL.
            for (const char* name : {"Reviewed", "Checksum", "Glossary", "Released", "Cutoff", "Opened", "Retired", "Terms"})
                EXPECT_EQ(Named(made.ExtendedProperties, QString::fromLatin1(name)),
                          Named(wanted.ExtendedProperties, QString::fromLatin1(name)));
            EXPECT_EQ(Named(made.Columns, QStringLiteral("Notes")).Description, Named(wanted.Columns, QStringLiteral("Notes")).Description);
        } else {
            EXPECT_EQ(Parts(made).join(QStringLiteral("\n---\n")).toStdString(), Parts(expected).join(QStringLiteral("\n---\n")).toStdString());
        }
        if (scripted.size() != wanted.Indexes.size())
            continue;
        // The executor makes a table without a temporal type where the catalogue says it is
        // not temporal; nothing else may differ.
        QStringList differences;
        for (const ComparedObject& o : SchemaComparer(c.from, deployed, SchemaCompareOptions()).CompareAll().Objects)
            for (const SchemaChange& change : o.Changes)
                if (o.Name == c.table && !(change.What == u"System versioning" && change.Source == u"None" && !change.Target))
                    differences << change.ToString();
        EXPECT_EQ(differences.join(u'\n').toStdString(), std::string());
    }
}
