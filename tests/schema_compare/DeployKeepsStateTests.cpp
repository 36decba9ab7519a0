// What a plan drops and makes again without the user having changed it comes back as
// the target had it, and where it can not, the plan says the deploy will stop. Each
// scenario runs on the schema model, which refuses what SQL Server refuses, and is
// compared again afterwards.

#include "ConvergenceKit.h"

#include "schema_compare/SchemaComparer.h"
#include "schema_compare/SchemaDeployer.h"
#include "support/schema/SchemaBuilder.h"

#include <functional>
#include <gtest/gtest.h>

using namespace Tarnwick::SchemaCompare;
using namespace Tarnwick::Testing;
using namespace Tarnwick::Testing::SchemaBuilder;
using Tarnwick::Core::SharedList;

namespace {

const QString Plain1 = QStringLiteral("CREATE FUNCTION [dbo].[F](@x int) RETURNS int AS BEGIN RETURN @x END");
const QString Plain2 = QStringLiteral("CREATE FUNCTION [dbo].[F](@x int) RETURNS int AS BEGIN RETURN @x + 1 END");
const QString Bound1 = QStringLiteral("CREATE FUNCTION [dbo].[F](@x int) RETURNS int WITH SCHEMABINDING AS BEGIN RETURN @x END");
const QString Bound2 = QStringLiteral("CREATE FUNCTION [dbo].[F](@x int) RETURNS int WITH SCHEMABINDING AS BEGIN RETURN @x + 1 END");
const QString TwoParameters
    = QStringLiteral("CREATE FUNCTION [dbo].[F](@x int, @y int) RETURNS int AS BEGIN RETURN @x + @y END");

DatabaseSchema WithF(const QString& definition, QList<TableInfo> tables, QList<UserTypeInfo> types = {},
                     QList<ViewInfo> views = {}, QList<DependencyInfo> more = {})
{
    QList<ParameterInfo> parameters{Parameter("@x")};
    if (definition.contains(u"@y"))
        parameters.append(Parameter("@y"));
    RoutineInfo f = Function("dbo", "F", definition).SchemaBound(definition.contains(u"SCHEMABINDING"));
    f.Parameters = SharedList<ParameterInfo>(parameters);
    DatabaseSchema schema = Database().Routines({f});
    // A table depends on F where its computed columns, defaults or checks call it.
    const auto callsF = [](const TableInfo& t) {
        const auto calls = [](const QString& expression) { return expression.contains(u"[dbo].[F]("); };
        return std::any_of(t.Columns.begin(), t.Columns.end(),
                           [&](const ColumnInfo& c) { return calls(c.Computed.value_or(QString())) || calls(c.Default.value_or(QString())); })
            || std::any_of(t.CheckConstraints.begin(), t.CheckConstraints.end(),
                           [&](const CheckConstraintInfo& c) { return calls(c.Definition); });
    };
    QList<DependencyInfo> dependencies;
    for (const TableInfo& t : tables)
        if (callsF(t))
            dependencies.append(Dependency(t.FullName(), QStringLiteral("dbo"), "F").Type(QStringLiteral("SQL_SCALAR_FUNCTION")));
    dependencies.append(more);
    schema.Tables = SharedList<TableInfo>(tables);
    schema.UserTypes = SharedList<UserTypeInfo>(types);
    schema.Views = SharedList<ViewInfo>(views);
    schema.Dependencies = SharedList<DependencyInfo>(dependencies);
    return schema;
}

// dbo.T with a persisted column over F; the scenario adds what it is about.
TableInfo Over(const std::function<void(TableInfo&)>& shape)
{
    TableInfo t = Table("dbo", "T")
                      .Columns({Column("Id"), Column("Code", "int").ComputedAs(QStringLiteral("([dbo].[F]([Id]))"), true)})
                      .Space(Space(4, 8, 8, 8));
    shape(t);
    return t;
}

template <typename T>
SharedList<T> With(const SharedList<T>& list, const T& item)
{
    QList<T> items = list.List();
    items.append(item);
    return SharedList<T>(items);
}

DeployPlan PlanAll(const DatabaseSchema& source, const DatabaseSchema& target,
                   const std::function<bool(const ComparedObject&)>& chooses = {})
{
    return SchemaDeployer(source, target, {}, ChosenDifferences(source, target, chooses)).Build();
}

} // namespace

// A function that tables' parts call changes: each part that goes for it comes back
// as the target had it, and a new foreign key to such a part waits for it.
TEST(DeployKeepsState, PartsAroundAChangingFunctionComeBackAsTheTargetHadThem)
{
    IndexInfo disabledIndex = Index("IX_T_Code", QStringList{"Code"}).Disabled();
    IndexInfo disabledKey = UniqueKey("UQ_T_Code", {"Code"}).Disabled();
    IndexInfo stored = Index("IX_T_Stored", QStringList{"Code"});
    stored.FillFactor = 80;
    stored.Compression = SharedList<QString>({QStringLiteral("PAGE")});
    stored.Description = QStringLiteral("codes by page");
    CheckConstraintInfo untrusted = Check("CK_T_Code", "([dbo].[F]([Id])>(0))");
    untrusted.IsNotTrusted = true;
    CheckConstraintInfo described = Check("CK_T_Positive", "([Code]>(0))");
    described.Description = QStringLiteral("no zero codes");
    // The source's dbo.T keeps its unique key over a plain column, so no table of the
    // source calls F and F changes only with the code, after the new tables' keys.
    const TableInfo plainT = Table("dbo", "T")
                                 .Columns({Column("Id"), Column("Code", "int")})
                                 .Indexes({UniqueKey("UQ_T_Code", {"Code"})})
                                 .Space(Space(4, 8, 8, 8));
    const TableInfo referencing
        = Table("dbo", "N").Columns({Column("Id"), Column("Code", "int")}).ForeignKeys({ForeignKey("FK_N_T", {"Code"}, "dbo", "T", {"Code"})});
    const struct {
        const char* Name;
        TableInfo Table;
        const char* Script; // what the plan must say, besides converging
        // The source's tables where they are not just the target's one, and what the
        // user chose where not every difference.
        QList<TableInfo> SourceTables = {};
        std::function<bool(const ComparedObject&)> Chooses = {};
    } cases[] = {
        {"a disabled index and a disabled unique key over the column",
            Over([&](TableInfo& t) { t.Indexes = SharedList<IndexInfo>({disabledIndex, disabledKey}); }),
            "ALTER INDEX [UQ_T_Code] ON [dbo].[T] DISABLE;"},
        {"an untrusted check that calls the function",
            Over([&](TableInfo& t) { t.CheckConstraints = SharedList<CheckConstraintInfo>({untrusted}); }),
            "WITH NOCHECK ADD CONSTRAINT [CK_T_Code]"},
        {"a described check over the column", Over([&](TableInfo& t) { t.CheckConstraints = SharedList<CheckConstraintInfo>({described}); }),
            "no zero codes"},
        {"an index with storage options and a description", Over([&](TableInfo& t) { t.Indexes = SharedList<IndexInfo>({stored}); }),
            "codes by page"},
        {"a default SQL Server named",
            Over([&](TableInfo& t) { t.Columns = With(t.Columns, ColumnInfo(Column("Rate").Default("([dbo].[F]((1)))", QStringLiteral("DF__T__Rate__1A2B3C4D")))); }),
            "ALTER TABLE [dbo].[T] ADD DEFAULT ([dbo].[F]((1))) FOR [Rate];"},
        {"user statistics on the column", Over([&](TableInfo& t) {
             t.Statistics = SharedList<StatisticsInfo>({StatisticsInfo{QStringLiteral("ST_T_Code"), SharedList<QString>({QStringLiteral("Code")}), std::nullopt, false}});
         }),
            "CREATE STATISTICS [ST_T_Code] ON [dbo].[T] ([Code]);"},
        {"a unique key over the column that a chosen new table's foreign key references",
            Over([&](TableInfo& t) { t.Indexes = SharedList<IndexInfo>({UniqueKey("UQ_T_Code", {"Code"})}); }),
            "ALTER TABLE [dbo].[T] ADD CONSTRAINT [UQ_T_Code] UNIQUE NONCLUSTERED ([Code]);\nGO\n"
            "ALTER TABLE [dbo].[N] ADD CONSTRAINT [FK_N_T] FOREIGN KEY ([Code]) REFERENCES [dbo].[T] ([Code]);",
            {plainT, referencing}, [](const ComparedObject& o) { return o.Name == u"dbo.F" || o.Name == u"dbo.N"; }},
    };
    for (const auto& c : cases) {
        const DatabaseSchema source = WithF(Bound2, c.SourceTables.isEmpty() ? QList<TableInfo>{c.Table} : c.SourceTables);
        const DatabaseSchema target = WithF(Bound1, {c.Table});
        const Convergence result = Converge(source, target, {}, c.Chooses);
        EXPECT_TRUE(result.Failure.isEmpty()) << c.Name << "\n" << result.Failure.toStdString();
        EXPECT_FALSE(result.StoppedAsWarned) << c.Name << ": " << result.Stop.toStdString();
        const DeployPlan plan = PlanAll(source, target, c.Chooses);
        EXPECT_TRUE(PlanText(plan).contains(QString::fromUtf8(c.Script))) << c.Name << "\n" << PlanText(plan).toStdString();
    }
}

// A view that is not schema-bound keeps the column list it was made with: once the
// plan moved a column of its table to the end, it is refreshed.
TEST(DeployKeepsState, ViewsOverATableWhoseColumnsMoveAreRefreshed)
{
    const ViewInfo view = View("dbo", "V", QStringLiteral("CREATE VIEW [dbo].[V] AS SELECT * FROM [dbo].[T]"));
    const ViewInfo bound
        = View("dbo", "B", QStringLiteral("CREATE VIEW [dbo].[B] WITH SCHEMABINDING AS SELECT [Id] FROM [dbo].[U]")).SchemaBound();
    const TableInfo t = Table("dbo", "T").Columns({Column("Id"), Column("Code", "int").ComputedAs(QStringLiteral("([dbo].[F]([Id])*(2))"))});
    const TableInfo u = Table("dbo", "U").Columns({Column("Id")});
    const QList<DependencyInfo> uses{Dependency("dbo.V", QStringLiteral("dbo"), "T"), Dependency("dbo.B", QStringLiteral("dbo"), "U")};
    const DatabaseSchema source = WithF(Plain2, {t, u}, {}, {view, bound}, uses);
    const DatabaseSchema target = WithF(Plain1, {t, u}, {}, {view, bound}, uses);
    const Convergence result = Converge(source, target);
    EXPECT_TRUE(result.Failure.isEmpty()) << result.Failure.toStdString();
    EXPECT_TRUE(result.Shapes.contains(QStringLiteral("EXEC sp_refreshview")));
    const QString script = PlanText(PlanAll(source, target));
    EXPECT_TRUE(script.contains(QStringLiteral("EXEC sys.sp_refreshview N'[dbo].[V]';"))) << script.toStdString();
    EXPECT_FALSE(script.contains(QStringLiteral("N'[dbo].[B]'"))) << script.toStdString();
}

// Where the plan can not keep what uses a changing function valid, it says the deploy
// will stop, and the model stops it there.
TEST(DeployKeepsState, UsersAPlanCanNotKeepValidStopTheDeployAsWarned)
{
    const TableInfo checked = Table("dbo", "T").Columns({Column("Id")}).Checks({Check("CK_T", "([dbo].[F]([Id])>(0))")});
    const UserTypeInfo basket = TableType("dbo", "Basket", {Column("Id"), Column("Code", "int").ComputedAs(QStringLiteral("([dbo].[F]([Id]))"))});
    const struct {
        const char* Name;
        DatabaseSchema Source;
        DatabaseSchema Target;
        std::function<bool(const ComparedObject&)> Chooses;
        const char* Warning;
    } cases[] = {
        {"the function takes another parameter and the table is not chosen", WithF(TwoParameters, {checked}), WithF(Plain1, {checked}),
            [](const ComparedObject& o) { return o.Name == u"dbo.F"; }, "uses it, so the deploy will stop"},
        {"a table type's column calls the function", WithF(Bound2, {}, {basket}), WithF(Bound1, {}, {basket}), {},
            "column of table type dbo.Basket uses it, so the deploy will stop"},
        {"the function loses schema binding under a persisted column", WithF(Plain2, {Over([](TableInfo&) {})}),
            WithF(Bound1, {Over([](TableInfo&) {})}), {}, "uses it, so the deploy will stop"},
    };
    for (const auto& c : cases) {
        const Convergence result = Converge(c.Source, c.Target, {}, c.Chooses);
        EXPECT_TRUE(result.Failure.isEmpty()) << c.Name << "\n" << result.Failure.toStdString();
        EXPECT_TRUE(result.StoppedAsWarned) << c.Name;
        const DeployPlan plan = PlanAll(c.Source, c.Target, c.Chooses);
        EXPECT_TRUE(std::any_of(plan.Warnings.begin(), plan.Warnings.end(),
                                [&](const QString& w) { return w.contains(QString::fromUtf8(c.Warning)); }))
            << c.Name << "\n" << PlanText(plan).toStdString();
    }
}

// A table change that drops and makes again a column's indexes, checks and statistics
// keeps their state.
TEST(DeployKeepsState, ATableChangeMakesItsPartsAgainAsTheyWere)
{
    const auto table = [](const char* qtyType) {
        TableInfo t = Table("dbo", "T")
                          .Columns({Column("Id"), Column("Qty", qtyType)})
                          .Indexes({Index("IX_T_Qty", QStringList{"Qty"}).Disabled()})
                          .Space(Space(4, 8, 8, 8));
        CheckConstraintInfo check = Check("CK_T_Qty", "([Qty]>(0))");
        check.IsNotTrusted = true;
        t.CheckConstraints = SharedList<CheckConstraintInfo>({check});
        t.Statistics = SharedList<StatisticsInfo>({StatisticsInfo{QStringLiteral("ST_T_Qty"), SharedList<QString>({QStringLiteral("Qty")}), std::nullopt, false}});
        return DatabaseSchema(Database().Tables({t}));
    };
    const Convergence result = Converge(table("bigint"), table("int"));
    EXPECT_TRUE(result.Failure.isEmpty()) << result.Failure.toStdString();
    const QString script = PlanText(PlanAll(table("bigint"), table("int")));
    for (const char* expected : {"DROP STATISTICS [dbo].[T].[ST_T_Qty];", "CREATE STATISTICS [ST_T_Qty] ON [dbo].[T] ([Qty]);",
                                 "ALTER INDEX [IX_T_Qty] ON [dbo].[T] DISABLE;", "ALTER TABLE [dbo].[T] WITH NOCHECK ADD CONSTRAINT [CK_T_Qty]"})
        EXPECT_TRUE(script.contains(QString::fromUtf8(expected))) << expected << "\n" << script.toStdString();
}

// A ledger table takes neither a type change nor a NOT NULL column: the plan leaves
// them out and says why.
TEST(DeployKeepsState, ALedgerTableKeepsWhatTheLedgerDoesNotAllow)
{
    const auto ledger = [](const char* amountType, bool extra) {
        TableInfo t = Table("dbo", "L").Columns({Column("Id"), Column("Amount", amountType), Column("Note", "nvarchar(20)").Null()});
        if (extra) {
            t.Columns = With(t.Columns, ColumnInfo(Column("Added")));
            t.Columns = With(t.Columns, ColumnInfo(Column("Maybe").Null()));
            t.Columns = SharedList<ColumnInfo>([&] {
                QList<ColumnInfo> columns = t.Columns.List();
                columns[2].Type = QStringLiteral("nvarchar(40)");
                columns[2].BaseType = columns[2].Type;
                return columns;
            }());
        }
        t.LedgerType = QStringLiteral("UPDATABLE_LEDGER_TABLE");
        return DatabaseSchema(Database().Tables({t}));
    };
    const DatabaseSchema source = ledger("bigint", true);
    const DatabaseSchema target = ledger("int", false);
    const Convergence result = Converge(source, target);
    EXPECT_TRUE(result.Failure.isEmpty()) << result.Failure.toStdString();
    EXPECT_FALSE(result.StoppedAsWarned) << result.Stop.toStdString();
    const DeployPlan plan = PlanAll(source, target);
    const QString text = PlanText(plan);
    for (const char* expected : {"!! Table dbo.L is a ledger table: column Amount would change from int to bigint, which the ledger does not allow",
                                 "!! Table dbo.L is a ledger table: column Added would be added as NOT NULL, which the ledger does not allow",
                                 "ALTER TABLE [dbo].[L] ADD [Maybe] int NULL;", "ALTER COLUMN [Note] nvarchar(40)"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
}
