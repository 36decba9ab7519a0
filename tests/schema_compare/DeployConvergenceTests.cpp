// Deploy plans run against the schema model: a plan must run without anything SQL
// Server would refuse, and afterwards the target must compare the same as the source,
// except for objects that a warning names. Pairs of databases are drawn from seeds;
// a failing seed is printed so it can be run alone and kept as a case below.

#include "ConvergenceKit.h"

#include "schema_compare/SchemaDeployer.h"
#include "support/schema/ModelExecutor.h"
#include "support/schema/SchemaBuilder.h"
#include "support/schema/SchemaGenerator.h"

#include <QMap>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>

using namespace Tarnwick::SchemaCompare;
using namespace Tarnwick::Testing;
using namespace Tarnwick::Testing::SchemaBuilder;

namespace {

// Planner faults this test already knows of. Each has a disabled case below that
// shows it; a generated pair that fails only this way is counted, not failed, so that
// a new fault still stands out. Remove an entry when its case passes.
struct KnownFault {
    const char* Case;
    QRegularExpression Failure;
};

const QList<KnownFault>& KnownFaults()
{
    static const QList<KnownFault> faults = {
    };
    return faults;
}

qint64 EnvironmentNumber(const char* name, qint64 fallback)
{
    bool ok = false;
    const qint64 value = qEnvironmentVariable(name).toLongLong(&ok);
    return ok ? value : fallback;
}

// The generator's shapes, each in its default share, or all in the share that
// TARNWICK_DEPLOY_SHARE gives (0 to 1).
GeneratorShares Shares()
{
    bool ok = false;
    const double share = qEnvironmentVariable("TARNWICK_DEPLOY_SHARE").toDouble(&ok);
    return ok ? GeneratorShares::All(share) : GeneratorShares();
}

SchemaCompareOptions OptionsFor(quint64 seed)
{
    // Every fourth pair compares identity seeds and ignores letter case. Column order
    // and system names stay ignored: a deploy appends new and re-made columns at the
    // end of a table and makes a default that SQL Server named without a name, so
    // neither can come out the same (see the disabled cases below).
    SchemaCompareOptions options;
    if (seed % 4 == 3) {
        options.IgnoreIdentitySeed = false;
        options.IgnoreCase = true;
    }
    return options;
}

} // namespace

// ---- the executor itself -----------------------------------------------------

namespace {

DatabaseSchema Shop()
{
    return Database()
        .Schemas({SchemaNamed("dbo"), SchemaNamed("app", "owner")})
        .Principals({SqlUser("owner", QStringLiteral("owner_login")).DefaultSchema(QStringLiteral("dbo")),
                     Role("readers").Members({"clerk"}), SqlUser("clerk", QStringLiteral("clerk_login")).MemberOf({"readers"})})
        .Tables({Table("dbo", "Customer")
                     .Columns({Column("Id"), Column("Name", "nvarchar(50)").Null().Collate(QStringLiteral("SQL_Latin1_General_CP1_CI_AS")),
                               Column("Status").Default("((0))", QStringLiteral("DF_Customer_Status"))})
                     .Indexes({PrimaryKey("PK_Customer", {"Id"}), Index("IX_Customer_Name", QStringList{"Name"})}),
                 Table("dbo", "Order")
                     .Columns({Column("Id"), Column("CustomerId")})
                     .ForeignKeys({ForeignKey("FK_Order_Customer", {"CustomerId"}, "dbo", "Customer", {"Id"})}),
                 Table("app", "Item")
                     .Columns({Column("Code"), Column("Rate").Default("([dbo].[Tax]())", QStringLiteral("DF_Item_Rate")),
                               Column("Num").Default("(NEXT VALUE FOR [dbo].[Num])", QStringLiteral("DF_Item_Num"))})
                     .Space(Space(3, 8, 8, 8))})
        .Routines({Function("dbo", "Tax")})
        .Sequences({Sequence("dbo", "Num")})
        .Views({View("dbo", "Bound", QStringLiteral("CREATE VIEW [dbo].[Bound] WITH SCHEMABINDING AS SELECT [Id] FROM [dbo].[Order]"))
                    .SchemaBound()})
        .Dependencies({Dependency("dbo.Bound", QStringLiteral("dbo"), "Order")});
}

} // namespace

TEST(ModelExecutor, RefusesWhatSqlServerRefuses)
{
    const struct {
        const char* Batch;
        const char* Reason;
    } cases[] = {
        {"CREATE TABLE [dbo].[Customer]\n(\n    [Id] int NOT NULL\n)", "already an object named Customer"},
        {"DROP TABLE [dbo].[Nowhere];", "does not exist"},
        {"DROP TABLE [dbo].[Customer];", "foreign key FK_Order_Customer"},
        {"DROP TABLE [dbo].[Order];", "schema-bound dbo.Bound"},
        {"DROP SCHEMA [app];", "not empty"},
        {"DROP USER [owner];", "owns schema app"},
        {"DROP ROLE [readers];", "still has members"},
        {"ALTER TABLE [dbo].[Customer] ALTER COLUMN [Name] nvarchar(80) NULL;", "index IX_Customer_Name"},
        {"ALTER TABLE [dbo].[Customer] DROP COLUMN [Status];", "default DF_Customer_Status"},
        {"ALTER TABLE [dbo].[Customer] ALTER COLUMN [Id] bigint NOT NULL;", "foreign key FK_Order_Customer of dbo.Order"},
        {"ALTER TABLE [dbo].[Order] ALTER COLUMN [Id] bigint NOT NULL;", "schema-bound dbo.Bound"},
        {"ALTER TABLE [dbo].[Customer] DROP CONSTRAINT [PK_Customer];", "references it"},
        {"ALTER TABLE [dbo].[Order] ADD CONSTRAINT [FK_Order_Name] FOREIGN KEY ([CustomerId]) REFERENCES [dbo].[Customer] ([Name]);",
         "no primary key or unique index"},
        {"ALTER TABLE [dbo].[Order] ADD CONSTRAINT [FK_X] FOREIGN KEY ([CustomerId]) REFERENCES [dbo].[Gone] ([Id]);", "missing table"},
        {"ALTER TABLE [dbo].[Order] ADD CONSTRAINT [DF_Customer_Status] DEFAULT ((1)) FOR [Id];", "already an object named"},
        {"ALTER TABLE [app].[Item] ADD [Price] money NOT NULL;", "holds rows"},
        {"DROP INDEX [PK_Customer] ON [dbo].[Customer];", "enforces a constraint"},
        {"CREATE NONCLUSTERED INDEX [IX_Customer_Name] ON [dbo].[Customer] ([Id]);", "already has an index"},
        {"CREATE CLUSTERED INDEX [IX_Second] ON [dbo].[Customer] ([Id]);", "can not be clustered"},
        {"EXEC sys.sp_addextendedproperty @name = N'a', @value = N'x' + N'y', @level0type = N'SCHEMA', @level0name = N'dbo';",
         "not a constant"},
        {"EXEC sys.sp_dropextendedproperty @name = N'MS_Description', @level0type = N'SCHEMA', @level0name = N'app';",
         "does not exist"},
        {"EXEC sp_executesql N'DROP TABLE [dbo].[Order]';", "not a statement the planner writes"},
        {"TRUNCATE TABLE [dbo].[Order];", "a statement the deploy planner writes"},
        {"CREATE VIEW [dbo].[Made] AS SELECT 1 AS [x]", "No database has this view definition"},
        {"GRANT SELECT ON OBJECT::[dbo].[Customer] TO [nobody]", "grantee nobody does not exist"},
        {"ALTER TABLE [dbo].[Customer] ADD CONSTRAINT [FK_Self] FOREIGN KEY ([Name]) REFERENCES [dbo].[Customer] ([Id]);",
         "not the same data type as referencing column Name"},
        {"EXEC sp_rename N'[dbo].[Order]', N'order';", "schema-bound dbo.Bound"},
        {"ALTER FUNCTION [dbo].[Tax]() RETURNS int AS BEGIN RETURN 1 END", "the default of app.Item.Rate uses it"},
        {"DROP FUNCTION [dbo].[Tax];", "the default of app.Item.Rate uses it"},
        {"DROP SEQUENCE [dbo].[Num];", "the default of app.Item.Num uses it"},
        {"ALTER TABLE [dbo].[Order] ADD [Tax] AS ([dbo].[Missing]([Id]))", "uses dbo.Missing, which does not exist"},
        {"ALTER TABLE [dbo].[Order] ADD CONSTRAINT [CK_Order] CHECK ([Missing].[F]()>(0))", "uses Missing.F, which does not exist"},
        {"SELECT N'open", "string literal is never closed"},
        {"SELECT [open", "quoted name is never closed"},
        {"SELECT 1 /* open /* nested */", "block comment is never closed"},
        {"SELECT 1\ngo\nSELECT 2", "reads GO"},
        {"DECLARE @rc int;\nCREATE SCHEMA [etl] AUTHORIZATION [dbo]", "must be the first statement in a query batch"},
    };
    for (const auto& c : cases) {
        ModelExecutor executor(Shop(), {});
        try {
            executor.Run(QString::fromUtf8(c.Batch));
            ADD_FAILURE() << "ran: " << c.Batch;
        } catch (const ModelExecutionError& error) {
            EXPECT_TRUE(error.Message().contains(QString::fromUtf8(c.Reason)))
                << c.Batch << "\n  failed with: " << error.Message().toStdString();
        }
    }
}

TEST(ModelExecutor, KnowsTheDotNetTypesItsTablesUse)
{
    // The model lists no assemblies: a type is known to be there when a column uses it.
    DatabaseSchema shop = Shop();
    QList<TableInfo> tables = shop.Tables.List();
    tables[0].Columns = Tarnwick::Core::SharedList<ColumnInfo>(QList<ColumnInfo>(tables[0].Columns.List()) << ColumnInfo(Column("Spot", "dbo.Point").Null()));
    shop.Tables = Tarnwick::Core::SharedList<TableInfo>(tables);
    ModelExecutor executor(shop, {});
    executor.Run(QStringLiteral("ALTER TABLE [dbo].[Order] ADD [Spot] [dbo].[Point] NULL;"));
    const ColumnInfo added = executor.Result().Tables[1].Columns.List().last();
    EXPECT_EQ(added.Name, QStringLiteral("Spot"));
    EXPECT_EQ(added.BaseType, QStringLiteral("dbo.Point"));

    ModelExecutor without(Shop(), {});
    try {
        without.Run(QStringLiteral("ALTER TABLE [dbo].[Order] ADD [Spot] [dbo].[Point] NULL;"));
        ADD_FAILURE() << "a type no column uses was taken";
    } catch (const ModelExecutionError& error) {
        EXPECT_TRUE(error.Message().contains(u"does not exist")) << error.Message().toStdString();
    }
}

TEST(ModelExecutor, AppliesThePlannersStatementsToTheModel)
{
    ModelExecutor executor(Shop(), {});
    for (const char* batch : {
             "ALTER TABLE [dbo].[Order] ADD [Note] nvarchar(20) NULL CONSTRAINT [DF_Order_Note] DEFAULT (N'')",
             "EXEC sp_rename N'[dbo].[Customer].[Name]', N'FullName', N'COLUMN';",
             "ALTER ROLE [readers] DROP MEMBER [clerk];\nDROP ROLE [readers];",
             "GRANT SELECT ON OBJECT::[dbo].[Customer] ([FullName]) TO [clerk] WITH GRANT OPTION\nDENY DELETE ON OBJECT::[dbo].[Order] TO [clerk]",
             "EXEC sys.sp_addextendedproperty @name = N'MS_Description', @value = N'It''s new', @level0type = N'SCHEMA', "
             "@level0name = N'dbo', @level1type = N'TABLE', @level1name = N'Order', @level2type = N'COLUMN', @level2name = N'Note';",
         })
        executor.Run(QString::fromUtf8(batch));

    const DatabaseSchema result = executor.Result();
    const TableInfo& customer = result.Tables[0];
    EXPECT_EQ(customer.Columns[1].Name, QStringLiteral("FullName"));
    EXPECT_EQ(customer.Indexes[1].Columns[0].Name, QStringLiteral("FullName")) << "the index follows the renamed column";
    const TableInfo& order = result.Tables[1];
    ASSERT_EQ(order.Columns.size(), 3);
    EXPECT_EQ(order.Columns[2].Default, QStringLiteral("(N'')"));
    EXPECT_EQ(order.Columns[2].Collation, QStringLiteral("SQL_Latin1_General_CP1_CI_AS")) << "a character column gets the database's collation";
    EXPECT_EQ(order.Columns[2].Description, QStringLiteral("It's new"));
    ASSERT_EQ(result.Principals.size(), 2);
    EXPECT_TRUE(result.Principals[1].MemberOf.isEmpty());
    ASSERT_EQ(result.Permissions.size(), 2);
    EXPECT_EQ(result.Permissions[0].State, QStringLiteral("GRANT_WITH_GRANT_OPTION"));
    EXPECT_EQ(result.Permissions[0].Column, QStringLiteral("FullName"));
    EXPECT_EQ(result.Permissions[1].State, QStringLiteral("DENY"));
}

TEST(ModelExecutor, ReplaysCodeUnderTheSessionSettingsAndKeepsWhatAlterKeeps)
{
    const QString created = QStringLiteral("CREATE PROCEDURE [dbo].[P] AS SELECT 1");
    const DatabaseSchema source = Database().Routines({Procedure("dbo", "P", created)});
    const DatabaseSchema target = Database().Routines({Procedure("dbo", "P", QStringLiteral("CREATE PROCEDURE [dbo].[P] AS SELECT 2"))
                                                           .Described(QStringLiteral("kept"))});
    ModelExecutor executor(target, {source});
    executor.Run(QStringLiteral("SET ANSI_NULLS ON;\nSET QUOTED_IDENTIFIER OFF;"));
    executor.Run(QStringLiteral("ALTER PROCEDURE [dbo].[P] AS SELECT 1"));
    const RoutineInfo& p = executor.Result().Routines[0];
    EXPECT_EQ(p.Definition, created) << "the catalogue keeps the CREATE form";
    EXPECT_FALSE(p.UsesQuotedIdentifier);
    EXPECT_TRUE(p.UsesAnsiNulls);
    EXPECT_EQ(p.Description, QStringLiteral("kept"));
    EXPECT_THROW(executor.Run(created), ModelExecutionError) << "CREATE of a procedure that exists";
}

// ---- plans that converge -----------------------------------------------------

namespace {

struct Scenario {
    const char* Name;
    std::function<DatabaseSchema()> Source;
    std::function<DatabaseSchema()> Target;
};

QList<Scenario> Scenarios()
{
    const auto order = [](const QString& qtyType) {
        return Table("dbo", "Order")
            .Columns({Column("Id"), Column("Qty", qtyType), Column("Total", QString()).ComputedAs(QStringLiteral("([Qty]*(2))"))})
            .Indexes({PrimaryKey("PK_Order", {"Id"}), Index("IX_Order_Qty", QStringList{"Qty"})})
            .Space(Space(0, 8, 8, 8));
    };
    return {
        {"a new table with its keys, index, check and default",
         [] {
             return Database().Tables(
                 {Table("dbo", "P").Columns({Column("Id")}).Indexes({PrimaryKey("PK_P", {"Id"})}),
                  Table("dbo", "T")
                      .Columns({Column("Id").Identity(), Column("PId"), Column("Note", "nvarchar(10)").Null().Collate(QStringLiteral("SQL_Latin1_General_CP1_CI_AS")),
                                Column("At", "datetime2(7)").Default("(sysdatetime())", QStringLiteral("DF_T_At"))})
                      .Indexes({PrimaryKey("PK_T", {"Id"}), Index("IX_T", {Desc("PId"), Include("Note")}).Unique().Filter(QStringLiteral("([PId] IS NOT NULL)"))})
                      .Checks({Check("CK_T", "([Id]>(0))").Disabled()})
                      .ForeignKeys({ForeignKey("FK_T_P", {"PId"}, "dbo", "P", {"Id"}).Disabled().NotTrusted()})});
         },
         [] { return DatabaseSchema(Database()); }},
        {"a column changes type under an index and a computed column",
         [&] { return DatabaseSchema(Database().Tables({order("bigint")})); },
         [&] { return DatabaseSchema(Database().Tables({order("int")})); }},
        {"a changed key with a foreign key of another table pointing to it",
         [] {
             return Database().Tables({Table("dbo", "P").Columns({Column("Id"), Column("Code")}).Indexes({PrimaryKey("PK_P", {"Id", "Code"})}),
                                       Table("dbo", "C").Columns({Column("PId"), Column("Code")})
                                           .ForeignKeys({ForeignKey("FK_C_P", {"PId", "Code"}, "dbo", "P", {"Id", "Code"})})});
         },
         [] {
             return Database().Tables({Table("dbo", "P").Columns({Column("Id"), Column("Code")}).Indexes({PrimaryKey("PK_P", {"Id", "Code"}, "NONCLUSTERED")}),
                                       Table("dbo", "C").Columns({Column("PId"), Column("Code")})
                                           .ForeignKeys({ForeignKey("FK_C_P", {"PId", "Code"}, "dbo", "P", {"Id", "Code"})})});
         }},
        {"a schema-bound view over a table whose column changes is rebuilt",
         [] {
             return Database()
                 .Tables({Table("dbo", "T").Columns({Column("Id", "bigint")})})
                 .Views({View("dbo", "V", QStringLiteral("CREATE VIEW [dbo].[V] WITH SCHEMABINDING AS SELECT [Id] FROM [dbo].[T]")).SchemaBound()})
                 .Dependencies({Dependency("dbo.V", QStringLiteral("dbo"), "T")});
         },
         [] {
             return Database()
                 .Tables({Table("dbo", "T").Columns({Column("Id")})})
                 .Views({View("dbo", "V", QStringLiteral("CREATE VIEW [dbo].[V] WITH SCHEMABINDING AS SELECT [Id] FROM [dbo].[T]")).SchemaBound()})
                 .Dependencies({Dependency("dbo.V", QStringLiteral("dbo"), "T")});
         }},
        {"a function turns from scalar into table-valued, a procedure has QUOTED_IDENTIFIER off",
         [] {
             return Database().Routines(
                 {RoutineBuilder("dbo", "F", QStringLiteral("SQL_INLINE_TABLE_VALUED_FUNCTION"),
                                 QStringLiteral("CREATE FUNCTION [dbo].[F]() RETURNS TABLE AS RETURN SELECT 1 AS [x]")),
                  Procedure("dbo", "P", QStringLiteral("CREATE PROCEDURE [dbo].[P] AS SELECT \"x\"")).Settings(true, false)});
         },
         [] { return DatabaseSchema(Database().Routines({Function("dbo", "F"), Procedure("dbo", "P")})); }},
        {"a table and a column differ in letter case only",
         [] { return DatabaseSchema(Database().Tables({Table("dbo", "Orders").Columns({Column("Price")})})); },
         [] { return DatabaseSchema(Database().Tables({Table("dbo", "orders").Columns({Column("PRICE")})})); }},
        {"a role with members, a schema it owns and grants is dropped",
         [] { return DatabaseSchema(Database().Principals({SqlUser("u", QStringLiteral("L"))})); },
         [] {
             return Database()
                 .Schemas({SchemaNamed("dbo"), SchemaNamed("s", "r")})
                 .Principals({SqlUser("u", QStringLiteral("L")).MemberOf({"r"}), Role("r").Members({"u"})})
                 .Permissions({Grant("r", "SELECT").OnSchema("s"), Grant("u", "CONNECT")});
         }},
        {"users, roles, a schema, types, a sequence, a synonym and triggers are created",
         [] {
             return Database()
                 .Schemas({SchemaNamed("dbo"), SchemaNamed("app", "u").Described(QStringLiteral("apps"))})
                 .Principals({SqlUser("u", QStringLiteral("L")).DefaultSchema(QStringLiteral("app")).MemberOf({"r", "db_datareader"}),
                              Role("r").Members({"u"})})
                 .UserTypes({AliasType("app", "Phone", "varchar(20)"),
                             TableType("dbo", "Ids", {Column("Id"), Column("Note", "nvarchar(5)").Null().Collate(QStringLiteral("SQL_Latin1_General_CP1_CI_AS"))})})
                 .Sequences({Sequence("app", "S").Start("5").Cache(QStringLiteral("NO CACHE")).Described(QStringLiteral("numbers"))})
                 .Tables({Table("app", "T").Columns({Column("Id"), Column("Phone", "app.Phone").Null().Collate(QStringLiteral("SQL_Latin1_General_CP1_CI_AS"))})})
                 .Synonyms({Synonym("dbo", "Syn", "[app].[T]")})
                 .Triggers({Trigger("app", "TR", "app.T", {"INSERT"}, QStringLiteral("CREATE TRIGGER [app].[TR] ON [app].[T] AFTER INSERT AS SET NOCOUNT ON"))
                                .Disabled()
                                .Described(QStringLiteral("audit")),
                            DatabaseTrigger("D", {"CREATE_TABLE"}, QStringLiteral("CREATE TRIGGER [D] ON DATABASE FOR CREATE_TABLE AS PRINT 'x'"))})
                 .Permissions({Grant("u", "SELECT").OnObject("app.T", QStringLiteral("Id")), Grant("r", "EXECUTE").OnSchema("app").WithGrantOption()});
         },
         [] { return DatabaseSchema(Database()); }},
        {"a new table type over a new alias type whose name sorts after it",
         [] {
             return Database().UserTypes(
                 {AliasType("dbo", "Zip", "nvarchar(10)"),
                  TableType("dbo", "Addresses", {Column("Zip", "dbo.Zip").Null().Collate(QStringLiteral("SQL_Latin1_General_CP1_CI_AS"))})});
         },
         [] { return DatabaseSchema(Database()); }},
        {"a type used only by a procedure is made again and the procedure rebuilt",
         [] {
             return Database()
                 .UserTypes({AliasType("dbo", "Code", "nvarchar(20)")})
                 .Routines({Procedure("dbo", "P", QStringLiteral("CREATE PROCEDURE [dbo].[P] @c dbo.Code AS SELECT @c"))})
                 .Dependencies({Dependency("dbo.P", QStringLiteral("dbo"), "Code").Type(QStringLiteral("TYPE"))});
         },
         [] {
             return Database()
                 .UserTypes({AliasType("dbo", "Code", "nvarchar(10)")})
                 .Routines({Procedure("dbo", "P", QStringLiteral("CREATE PROCEDURE [dbo].[P] @c dbo.Code AS SELECT @c"))})
                 .Dependencies({Dependency("dbo.P", QStringLiteral("dbo"), "Code").Type(QStringLiteral("TYPE"))});
         }},
    };
}

} // namespace

TEST(DeployConvergence, PlannerScenariosConverge)
{
    for (const Scenario& scenario : Scenarios()) {
        const Convergence result = Converge(scenario.Source(), scenario.Target());
        EXPECT_TRUE(result.Failure.isEmpty()) << scenario.Name << "\n" << result.Failure.toStdString();
        EXPECT_FALSE(result.StoppedAsWarned) << scenario.Name;
    }
}

namespace {

// How many pairs hit each shape of the generator, and how those pairs ended.
class ShapeTable {
public:
    void Add(const GeneratedPair& pair, const Convergence& result, bool failed)
    {
        ++pairs_;
        for (const QString& shape : pair.Shapes) {
            Row& row = rows_[shape];
            ++row.Pairs;
            row.Stopped += result.StoppedAsWarned ? 1 : 0;
            row.Failed += failed ? 1 : 0;
        }
    }
    std::string Print() const
    {
        QString text = QStringLiteral("%1 %2 %3 %4 %5\n")
                           .arg(QStringLiteral("shape"), -36)
                           .arg(QStringLiteral("pairs"), 7)
                           .arg(QStringLiteral("share"), 7)
                           .arg(QStringLiteral("stopped"), 8)
                           .arg(QStringLiteral("failed"), 7);
        for (auto it = rows_.begin(); it != rows_.end(); ++it)
            text += QStringLiteral("%1 %2 %3% %4 %5\n")
                        .arg(it.key(), -36)
                        .arg(it->Pairs, 7)
                        .arg(100.0 * it->Pairs / std::max<qint64>(pairs_, 1), 6, 'f', 1)
                        .arg(it->Stopped, 8)
                        .arg(it->Failed, 7);
        return text.toStdString();
    }

private:
    struct Row {
        qint64 Pairs = 0;
        qint64 Stopped = 0;
        qint64 Failed = 0;
    };
    qint64 pairs_ = 0;
    QMap<QString, Row> rows_;
};

// What stopped a plan that a warning said would stop: the step's title and the
// server's refusal, without the names of the objects, so that stops of one cause
// count together.
QString StopCause(const QString& stop)
{
    static const QRegularExpression parts(QStringLiteral("^Step \"(.*?)\", batch \\d+: (.*)$"));
    static const QRegularExpression dotted(QStringLiteral("(?:\\[(?:[^\\]]|\\]\\])*\\]|[\\w#@$]+)(?:\\.(?:\\[(?:[^\\]]|\\]\\])*\\]|[\\w#@$]+))+"));
    static const QRegularExpression named(
        QStringLiteral("\\b(check|default|column|index|key|constraint|type|table|view|function|procedure|trigger|schema|role|user|"
                       "sequence|synonym|property|member)s? (?!<name>|(?:of|on|for|is|in|to|it|that|which|and|with|from|by|uses|use|still|does|can|has|already)\\b)[\\w#@$]+"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = parts.match(stop);
    QString cause = match.hasMatch() ? match.captured(1) + QStringLiteral(": ") + match.captured(2) : stop;
    cause.replace(dotted, QStringLiteral("<name>"));
    cause.replace(named, QStringLiteral("\\1 <name>"));
    return cause;
}

class StopTable {
public:
    explicit StopTable(QString title)
        : title_(std::move(title))
    {
    }
    // Counts, row limits and which columns say nothing of the cause.
    void Add(const QString& stop)
    {
        static const QRegularExpression count(QStringLiteral("\\b\\d[\\d,]*\\b"));
        static const QRegularExpression columns(QStringLiteral("\\bcolumns? .*? (?:is|are) not\\b"));
        ++causes_[StopCause(stop).replace(count, QStringLiteral("N")).replace(columns, QStringLiteral("columns <names> not"))];
    }
    std::string Print() const
    {
        QList<std::pair<qint64, QString>> rows;
        for (auto it = causes_.begin(); it != causes_.end(); ++it)
            rows.append({it.value(), it.key()});
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
        QString text = title_ + QStringLiteral(", by cause:\n");
        for (const auto& [count, cause] : rows)
            text += QStringLiteral("%1  %2\n").arg(count, 7).arg(cause);
        return text.toStdString();
    }

private:
    QString title_;
    QMap<QString, qint64> causes_;
};

} // namespace

// Generated pairs: TARNWICK_DEPLOY_PAIRS sets how many (300 by default),
// TARNWICK_DEPLOY_SEED runs that one seed alone and TARNWICK_DEPLOY_SHARE sets the
// share of pairs that hit each shape. The shape table printed at the end
// gives the share of pairs that hit each shape of change.
TEST(DeployConvergence, GeneratedPairsConverge)
{
    const qint64 only = EnvironmentNumber("TARNWICK_DEPLOY_SEED", -1);
    const qint64 pairs = only >= 0 ? 1 : EnvironmentNumber("TARNWICK_DEPLOY_PAIRS", 300);
    QSet<QString> shapes;
    ShapeTable table;
    StopTable stops(QStringLiteral("Stops where a warning said the plan would stop"));
    StopTable guards(QStringLiteral("Stops at the first guard with a row more"));
    int stopped = 0;
    int guarded = 0;
    int knownFaults = 0;
    QStringList failures;
    for (qint64 i = 0; i < pairs; ++i) {
        const quint64 seed = only >= 0 ? quint64(only) : quint64(i);
        const GeneratedPair pair = GeneratePair(seed, Shares());
        std::function<bool(const ComparedObject&)> chooses;
        if (pair.ChosenShare > 0)
            chooses = ChoiceWithNeeds(pair.Source, pair.Target, OptionsFor(seed),
                                      [&pair](const ComparedObject& o) { return pair.ChoosesObject(ToString(o.Kind), o.Name); });
        const Convergence result = Converge(pair.Source, pair.Target, OptionsFor(seed), chooses);
        shapes.unite(result.Shapes);
        if (result.GuardHeld) {
            ++guarded;
            guards.Add(result.Guard);
        }
        bool failed = false;
        if (result.StoppedAsWarned) {
            ++stopped;
            stops.Add(result.Stop);
            std::cout << "seed " << seed << " stopped as warned: " << result.Stop.toStdString() << std::endl;
        }
        if (!result.Failure.isEmpty()) {
            const auto known = std::find_if(KnownFaults().begin(), KnownFaults().end(), [&](const KnownFault& fault) {
                return fault.Failure.match(result.Failure).hasMatch();
            });
            if (known != KnownFaults().end()) {
                std::cout << "seed " << seed << " shows the known fault of " << known->Case << std::endl;
                ++knownFaults;
            } else {
                failed = true;
                failures.append(QString::number(seed));
                if (failures.size() <= 3)
                    ADD_FAILURE() << "seed " << seed << ": " << result.Failure.toStdString();
                else
                    std::cout << "seed " << seed << ": " << result.Failure.section(u'\n', 0, 2).toStdString() << std::endl;
            }
        }
        table.Add(pair, result, failed);
    }
    QStringList shapeList(shapes.begin(), shapes.end());
    shapeList.sort();
    std::cout << pairs << " pairs, " << stopped << " stopped where a warning said they would, " << guarded
              << " stopped at their first guard with a row more, " << knownFaults << " showed a known planner fault, "
              << shapes.size()
              << " statement shapes run:\n  " << shapeList.join(QStringLiteral("\n  ")).toStdString() << std::endl;
    std::cout << "Shapes of change the pairs hit:\n" << table.Print() << stops.Print() << guards.Print() << std::flush;
    EXPECT_TRUE(failures.isEmpty()) << "failing seeds (run one with TARNWICK_DEPLOY_SEED): " << failures.join(u' ').toStdString();
    // Drops of tables and columns come in most runs of pairs: their guards were tried.
    if (pairs >= 100) {
        EXPECT_GT(guarded, 0) << "no plan had a guard to try";
    }
}

// ---- planner faults found by the generated pairs -------------------------------
//
// Each case is the smallest pair that shows one fault. They are disabled until the
// planner is mended; each is also listed in KnownFaults above.

// A schema goes with its type once the plan has taken the type from every column,
// table-type column and parameter that held it; only a column the plan keeps holds
// the type back, and then the plan says that dropping the schema will stop the deploy.
TEST(DeployConvergence, ATypeIsDroppedWithItsSchemaOnceThePlanFreesIt)
{
    const QString collation = QStringLiteral("SQL_Latin1_General_CP1_CI_AS");
    const auto phone = [&](const char* name) { return Column(name, "app.Phone").Null().Collate(collation); };
    const auto withApp = [&](DatabaseBuilder database, bool tableType = false) {
        database.Schemas({SchemaNamed("dbo"), SchemaNamed("app")});
        if (tableType)
            database.UserTypes({AliasType("app", "Phone", "nvarchar(20)"), TableType("app", "Phones", {phone("Phone")})});
        else
            database.UserTypes({AliasType("app", "Phone", "nvarchar(20)")});
        return DatabaseSchema(database);
    };
    const auto onlyTable = [](const char* name) {
        return [name](const ComparedObject& o) { return o.Kind != SchemaObjectKind::Table || o.Name == QLatin1String(name); };
    };
    const DatabaseSchema plain = Database().Tables({Table("dbo", "T").Columns({Column("Id")})});
    const struct {
        const char* Name;
        DatabaseSchema Source;
        DatabaseSchema Target;
        std::function<bool(const ComparedObject&)> Chooses;
        bool Stops;
    } cases[] = {
        {"a column dropped", plain, withApp(Database().Tables({Table("dbo", "T").Columns({Column("Id"), phone("Phone")})})), {},
         false},
        {"a column changed to another type",
         Database().Tables({Table("dbo", "T").Columns({Column("Id"), Column("Phone", "nvarchar(20)").Null().Collate(collation)})}),
         withApp(Database().Tables({Table("dbo", "T").Columns({Column("Id"), phone("Phone")})})), {}, false},
        {"its table dropped", plain,
         withApp(Database().Tables({Table("dbo", "T").Columns({Column("Id")}), Table("dbo", "U").Columns({Column("Id"), phone("Phone")})})),
         {}, false},
        {"a table type that uses it dropped", plain,
         withApp(Database().Tables({Table("dbo", "T").Columns({Column("Id")})}), true),
         {}, false},
        {"the procedure whose parameter uses it dropped", plain,
         withApp(Database()
                     .Tables({Table("dbo", "T").Columns({Column("Id")})})
                     .Routines({Procedure("dbo", "P", QStringLiteral("CREATE PROCEDURE [dbo].[P] @p app.Phone AS SELECT @p"))
                                    .Parameters({Parameter("@p", "app.Phone")})})
                     .Dependencies({Dependency("dbo.P", QStringLiteral("app"), "Phone").Type(QStringLiteral("TYPE"))})),
         {}, false},
        {"a column of a table that is not chosen keeps it", plain,
         withApp(Database().Tables({Table("dbo", "T").Columns({Column("Id"), phone("Phone")}),
                                    Table("dbo", "U").Columns({Column("Id"), phone("Phone")})})),
         onlyTable("dbo.T"), true},
    };
    for (const auto& c : cases) {
        const Convergence result = Converge(c.Source, c.Target, {}, c.Chooses);
        EXPECT_TRUE(result.Failure.isEmpty()) << c.Name << "\n" << result.Failure.toStdString();
        EXPECT_EQ(result.StoppedAsWarned, c.Stops) << c.Name << ": " << result.Stop.toStdString();
    }
}

// User u owns schema s, whose owner the plan changes, so u is dropped after the
// owner change and so after role r, which u is a member of: r must lose u as a member
// before it is dropped, or SQL Server refuses to drop a role that still has members.
TEST(DeployConvergence, ARoleIsDroppedAfterItsMemberThatOwnedASchema)
{
    const DatabaseSchema source = Database().Schemas({SchemaNamed("dbo"), SchemaNamed("s")});
    const DatabaseSchema target = Database()
                                      .Schemas({SchemaNamed("dbo"), SchemaNamed("s", "u")})
                                      .Principals({SqlUser("u", QStringLiteral("L")).MemberOf({"r"}), Role("r").Members({"u"})});
    const Convergence result = Converge(source, target);
    EXPECT_TRUE(result.Failure.isEmpty()) << result.Failure.toStdString();
    EXPECT_FALSE(result.StoppedAsWarned);
}

// The catalogue lists what a check or a default calls under the constraint's own name,
// and what a computed column calls under its table's: a function that a table's check
// or default calls is still found in use by that table, and its change is planned
// around them.
TEST(DeployConvergence, FunctionsThatConstraintsCallAreFoundInUse)
{
    const QString f1 = QStringLiteral("CREATE FUNCTION [dbo].[F](@x int) RETURNS int AS BEGIN RETURN @x END");
    const QString f2 = QStringLiteral("CREATE FUNCTION [dbo].[F](@x int) RETURNS int AS BEGIN RETURN @x + 1 END");
    const auto function = [](const QString& definition) {
        return Function("dbo", "F", definition).Parameters({Parameter("@x")});
    };
    const auto calls = [](const char* constraint) {
        return Dependency(QStringLiteral("dbo.") + QLatin1String(constraint), QStringLiteral("dbo"), "F")
            .Type(QStringLiteral("SQL_SCALAR_FUNCTION"));
    };
    const auto checked = [] {
        return Table("dbo", "T").Columns({Column("Id"), Column("Rate").Null().Default("([dbo].[F]((1)))", QStringLiteral("DF_T_Rate"))})
            .Checks({Check("CK_T", "([dbo].[F]([Id])>(0))")});
    };
    const auto plain = [] { return Table("dbo", "T").Columns({Column("Id"), Column("Rate").Null()}); };
    const struct {
        const char* Name;
        DatabaseSchema Source;
        DatabaseSchema Target;
        bool Stops;
    } cases[] = {
        {"the function changes under a check and a default that stay",
         Database().Routines({function(f2)}).Tables({checked()}).Dependencies({calls("CK_T"), calls("DF_T_Rate")}),
         Database().Routines({function(f1)}).Tables({checked()}).Dependencies({calls("CK_T"), calls("DF_T_Rate")}), false},
        {"the function goes with the check and the default",
         Database().Tables({plain()}),
         Database().Routines({function(f1)}).Tables({checked()}).Dependencies({calls("CK_T"), calls("DF_T_Rate")}), false},
    };
    for (const auto& c : cases) {
        const Convergence result = Converge(c.Source, c.Target);
        EXPECT_TRUE(result.Failure.isEmpty()) << c.Name << "\n" << result.Failure.toStdString();
        EXPECT_EQ(result.StoppedAsWarned, c.Stops) << c.Name << ": " << result.Stop.toStdString();
    }
}

// A type that the plan drops for good can not be given back to code that is not chosen
// and takes it as a parameter: the type is left as it is, with a warning, rather than
// the code dropped and then not made again.
TEST(DeployConvergence, ATypeThatUnchosenCodeTakesIsLeftAsItIs)
{
    const DatabaseSchema source = Database().Schemas({SchemaNamed("dbo")});
    const DatabaseSchema target
        = Database()
              .UserTypes({AliasType("dbo", "Phone", "nvarchar(20)")})
              .Routines({Procedure("dbo", "Find", QStringLiteral("CREATE PROCEDURE [dbo].[Find] @p dbo.Phone AS SELECT @p"))
                             .Parameters({Parameter("@p", "dbo.Phone")})})
              .Dependencies({Dependency("dbo.Find", QStringLiteral("dbo"), "Phone").Type(QStringLiteral("TYPE"))});
    const auto onlyTypes = [](const ComparedObject& o) { return o.Kind == SchemaObjectKind::Type; };
    const Convergence result = Converge(source, target, {}, onlyTypes);
    EXPECT_TRUE(result.Failure.isEmpty()) << result.Failure.toStdString();
    EXPECT_FALSE(result.StoppedAsWarned) << result.Stop.toStdString();

    const DeployPlan plan = SchemaDeployer(source, target, {}, {DeployObject{SchemaObjectKind::Type, QStringLiteral("dbo.Phone")}}).Build();
    EXPECT_TRUE(plan.Steps.isEmpty()) << PlanText(plan).toStdString();
    EXPECT_EQ(QStringList(plan.Warnings.begin(), plan.Warnings.end()),
              QStringList{QStringLiteral("Type dbo.Phone is left as it is, since dbo.Find (parameter @p) uses it: change it by hand.")});
}

// By design rather than by fault: a column the source has in the middle of a table is
// added at the end, and a computed column made again moves to the end, so with
// IgnoreColumnOrder off the table never compares the same, and the order warning,
// which looks only at the columns both sides had, does not say so.
TEST(DeployConvergence, DISABLED_ColumnsAddedOrMadeAgainKeepTheSourcesOrder)
{
    SchemaCompareOptions options;
    options.IgnoreColumnOrder = false;
    const DatabaseSchema source = Database().Tables(
        {Table("dbo", "T").Columns({Column("Id"), Column("Note", "int").Null(), Column("Qty"),
                                    Column("Twice", QString()).ComputedAs(QStringLiteral("([Qty]*(2))")), Column("At")})});
    const DatabaseSchema target = Database().Tables(
        {Table("dbo", "T").Columns({Column("Id"), Column("Qty", "bigint"),
                                    Column("Twice", QString()).ComputedAs(QStringLiteral("([Qty]*(2))")), Column("At")})});
    const Convergence result = Converge(source, target, options);
    EXPECT_TRUE(result.Failure.isEmpty()) << result.Failure.toStdString();
}
