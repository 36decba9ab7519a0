// Plans over chains of dependencies that SQL Server checks: schema-bound code over the
// views and functions it uses, functions that tables use. Each case is run on the
// schema model, which refuses what the server refuses.

#include "ComparerTestSupport.h"
#include "ConvergenceKit.h"

#include "schema_compare/SchemaComparer.h"
#include "schema_compare/SchemaDeployer.h"
#include "support/schema/SchemaBuilder.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace Tarnwick::SchemaCompare;
using namespace Tarnwick::Testing;
using namespace Tarnwick::Testing::SchemaBuilder;

namespace {

struct ChainCase {
    const char* Name;
    DatabaseSchema Source;
    DatabaseSchema Target;
    std::function<bool(const ComparedObject&)> Chooses;
    bool Stops;
};

void ExpectConverges(const ChainCase& c)
{
    const Convergence result = Converge(c.Source, c.Target, {}, c.Chooses);
    EXPECT_TRUE(result.Failure.isEmpty()) << c.Name << "\n" << result.Failure.toStdString();
    EXPECT_EQ(result.StoppedAsWarned, c.Stops) << c.Name << ": " << result.Stop.toStdString();
}

std::function<bool(const ComparedObject&)> Only(const char* name)
{
    return [name](const ComparedObject& o) { return o.Name == QLatin1String(name); };
}

QString BoundView(const char* name, const char* over)
{
    return QStringLiteral("CREATE VIEW [dbo].[%1] WITH SCHEMABINDING AS SELECT [x] FROM [dbo].[%2]")
        .arg(QLatin1String(name), QLatin1String(over));
}

QString PlainView(const char* name, int value)
{
    return QStringLiteral("CREATE VIEW [dbo].[%1] AS SELECT %2 AS [x]").arg(QLatin1String(name)).arg(value);
}

} // namespace

// Altering or making again a view or function is refused while schema-bound code uses
// it: the users are dropped first, all the way up the chain, and made again after.
TEST(DeployChains, SchemaBoundUsersAreRebuiltAroundChangedCode)
{
    const auto chain = [](int baseValue, const QString& middle, const QString& top) {
        return DatabaseSchema(
            Database()
                .Views({View("dbo", "Base", PlainView("Base", baseValue)).SchemaBound(), View("dbo", "Middle", middle).SchemaBound(),
                        View("dbo", "Top", top).SchemaBound()})
                .Dependencies({Dependency("dbo.Middle", QStringLiteral("dbo"), "Base").Type(QStringLiteral("VIEW")),
                               Dependency("dbo.Top", QStringLiteral("dbo"), "Middle").Type(QStringLiteral("VIEW"))}));
    };
    const QString function1 = QStringLiteral("CREATE FUNCTION [dbo].[F]() RETURNS int WITH SCHEMABINDING AS BEGIN RETURN 1 END");
    const QString function2 = QStringLiteral("CREATE FUNCTION [dbo].[F]() RETURNS int WITH SCHEMABINDING AS BEGIN RETURN 2 END");
    const QString overF = QStringLiteral("CREATE VIEW [dbo].[V] WITH SCHEMABINDING AS SELECT [dbo].[F]() AS [x]");
    const auto withFunction = [&](const QString& function) {
        return DatabaseSchema(Database()
                                  .Routines({Function("dbo", "F", function).SchemaBound()})
                                  .Views({View("dbo", "V", overF).SchemaBound()})
                                  .Dependencies({Dependency("dbo.V", QStringLiteral("dbo"), "F").Type(QStringLiteral("FUNCTION"))}));
    };
    const QString middle = BoundView("Middle", "Base");
    const QString top = BoundView("Top", "Middle");
    const QString top2 = QStringLiteral("CREATE VIEW [dbo].[Top] WITH SCHEMABINDING AS SELECT [x], 2 AS [y] FROM [dbo].[Middle]");
    const ChainCase cases[] = {
        {"the view at the bottom changes", chain(1, middle, top), chain(2, middle, top), {}, false},
        {"the bottom and the top change", chain(1, middle, top2), chain(2, middle, top), {}, false},
        {"a function under a schema-bound view changes", withFunction(function1), withFunction(function2), {}, false},
        {"a view under an unchosen schema-bound view is dropped",
         Database().Views({View("dbo", "Other", PlainView("Other", 1))}), chain(1, middle, top), Only("dbo.Base"), true},
    };
    for (const ChainCase& c : cases)
        ExpectConverges(c);
}

// A view made again from the source keeps nothing of the target's, but a user that
// is only rebuilt says why.
TEST(DeployChains, AnUnchosenBoundUserIsRebuiltAsItIsWithAWarning)
{
    const auto database = [](int value) {
        return DatabaseSchema(Database()
                                  .Views({View("dbo", "Base", PlainView("Base", value)).SchemaBound(),
                                          View("dbo", "Top", BoundView("Top", "Base")).SchemaBound()})
                                  .Dependencies({Dependency("dbo.Top", QStringLiteral("dbo"), "Base").Type(QStringLiteral("VIEW"))}));
    };
    const DatabaseSchema source = database(1);
    const DatabaseSchema target = database(2);
    const DeployPlan plan = SchemaDeployer(source, target, {}, {DeployObject{SchemaObjectKind::View, QStringLiteral("dbo.Base")}}).Build();
    QStringList comments;
    for (const DeployStep& step : plan.Steps)
        comments.append(step.Comment);
    EXPECT_EQ(comments, (QStringList{"Drop view dbo.Top to make it again", "Change view dbo.Base", "Make view dbo.Top again"}));
    const QString warning
        = QStringLiteral("View dbo.Top is dropped and made again as it is, since it is schema-bound to a view or function that changes.");
    EXPECT_NE(std::find(plan.Warnings.begin(), plan.Warnings.end(), warning), plan.Warnings.end()) << PlanText(plan).toStdString();
}

// A function that a computed column, check or default calls is made before the table
// that uses it and dropped only once the table no longer does; one that a kept table
// goes on using can be neither changed nor dropped, and the plan says so.
TEST(DeployChains, FunctionsThatTablesUseAreMadeBeforeAndDroppedAfter)
{
    const QString f1 = QStringLiteral("CREATE FUNCTION [dbo].[F](@x int) RETURNS int AS BEGIN RETURN @x END");
    const QString f2 = QStringLiteral("CREATE FUNCTION [dbo].[F](@x int) RETURNS int AS BEGIN RETURN @x + 1 END");
    const auto uses = [] { return Dependency("dbo.T", QStringLiteral("dbo"), "F").Type(QStringLiteral("SQL_SCALAR_FUNCTION")); };
    const auto computed = [] { return Column("Twice", QString()).ComputedAs(QStringLiteral("([dbo].[F]([Id])*(2))")); };
    const auto plain = [] { return Table("dbo", "T").Columns({Column("Id")}); };
    const auto checked = [] { return Table("dbo", "T").Columns({Column("Id")}).Checks({Check("CK_T", "([dbo].[F]([Id])>(0))")}); };
    const auto defaulted = [] {
        return Table("dbo", "T").Columns({Column("Id").Default("([dbo].[F]((1)))", QStringLiteral("DF_T_Id"))});
    };
    const ChainCase cases[] = {
        {"a new table with a computed column over a new function",
         Database().Routines({Function("dbo", "F", f1).Parameters({Parameter("@x")})}).Tables({Table("dbo", "T").Columns({Column("Id"), computed()})}).Dependencies({uses()}),
         Database(), {}, false},
        {"a check over a new function is added to a table",
         Database().Routines({Function("dbo", "F", f1).Parameters({Parameter("@x")})}).Tables({checked()}).Dependencies({uses()}),
         Database().Tables({plain()}), {}, false},
        {"a function goes with the check that used it",
         Database().Tables({plain()}),
         Database().Routines({Function("dbo", "F", f1).Parameters({Parameter("@x")})}).Tables({checked()}).Dependencies({uses()}), {}, false},
        {"a function goes with the computed column that used it",
         Database().Tables({plain()}),
         Database().Routines({Function("dbo", "F", f1).Parameters({Parameter("@x")})}).Tables({Table("dbo", "T").Columns({Column("Id"), computed()})}).Dependencies({uses()}),
         {}, false},
        {"a function changes under a default that stays",
         Database().Routines({Function("dbo", "F", f2).Parameters({Parameter("@x")})}).Tables({defaulted()}).Dependencies({uses()}),
         Database().Routines({Function("dbo", "F", f1).Parameters({Parameter("@x")})}).Tables({defaulted()}).Dependencies({uses()}), {}, false},
        {"a function is dropped under the check of a table that is not chosen",
         Database().Tables({plain()}),
         Database().Routines({Function("dbo", "F", f1).Parameters({Parameter("@x")})}).Tables({checked()}).Dependencies({uses()}), Only("dbo.F"), true},
    };
    for (const ChainCase& c : cases)
        ExpectConverges(c);
}

// With only some differences chosen, what the unchosen objects need must still be
// there after the plan, or the plan says the deploy will stop.
TEST(DeployChains, PartialChoicesKeepWhatUnchosenObjectsNeedOrWarn)
{
    const auto parent = [](const char* idType, const char* keyColumn) {
        return Table("dbo", "P").Columns({Column("Id", idType), Column("Code")}).Indexes({PrimaryKey("PK_P", {keyColumn})});
    };
    const auto child = [] {
        return Table("dbo", "C").Columns({Column("PId")}).ForeignKeys({ForeignKey("FK_C_P", {"PId"}, "dbo", "P", {"Id"})});
    };
    const auto numbered = [] {
        return Table("dbo", "T").Columns({Column("Id", "bigint").Default("(NEXT VALUE FOR [dbo].[S])", QStringLiteral("DF_T_Id"))});
    };
    const auto bound = [] {
        return View("dbo", "V", QStringLiteral("CREATE VIEW [dbo].[V] WITH SCHEMABINDING AS SELECT [Id] FROM [dbo].[T]")).SchemaBound();
    };
    const auto plainT = [] { return Table("dbo", "T").Columns({Column("Id")}); };
    const ChainCase cases[] = {
        {"the key an unchosen foreign key points to moves to other columns",
         Database().Tables({parent("int", "Code"), child()}), Database().Tables({parent("int", "Id"), child()}), Only("dbo.P"), true},
        {"the key an unchosen foreign key points to changes type",
         Database().Tables({parent("bigint", "Id"), child()}), Database().Tables({parent("int", "Id"), child()}), Only("dbo.P"), true},
        {"a sequence that an unchosen table's default uses is dropped", Database(),
         Database().Sequences({Sequence("dbo", "S")}).Tables({numbered()}).Dependencies({Dependency("dbo.T", QStringLiteral("dbo"), "S")
                                                                                              .Type(QStringLiteral("SEQUENCE_OBJECT"))}),
         Only("dbo.S"), true},
        {"a table that an unchosen schema-bound view uses is dropped", Database(),
         Database().Tables({plainT()}).Views({bound()}).Dependencies({Dependency("dbo.V", QStringLiteral("dbo"), "T")}), Only("dbo.T"), true},
        {"a table dropped under a chosen schema-bound view that changes",
         Database().Views({View("dbo", "V", QStringLiteral("CREATE VIEW [dbo].[V] WITH SCHEMABINDING AS SELECT 1 AS [Id]")).SchemaBound()}),
         Database().Tables({plainT()}).Views({bound()}).Dependencies({Dependency("dbo.V", QStringLiteral("dbo"), "T")}), {}, false},
    };
    for (const ChainCase& c : cases)
        ExpectConverges(c);
}

// A table or column renamed in letter case only: SQL Server renames neither while a
// check or schema-bound code names it, so those are dropped first and made again
// after the rename.
TEST(DeployChains, CaseOnlyRenamesRebuildWhatNamesThem)
{
    const QString viewText = QStringLiteral("CREATE VIEW [dbo].[V] WITH SCHEMABINDING AS SELECT [PRICE] FROM [dbo].[orders]");
    const auto database = [&](const char* table, const char* column, bool check, bool view) {
        DatabaseBuilder builder = Database();
        TableBuilder t = Table("dbo", table).Columns({Column("Id"), Column(column)});
        if (check)
            t.Checks({Check("CK_Price", QStringLiteral("([%1]>(0))").arg(QLatin1String(column)))});
        builder.Tables({t});
        if (view)
            builder.Views({View("dbo", "V", viewText).SchemaBound()})
                .Dependencies({Dependency("dbo.V", QStringLiteral("dbo"), table)});
        return DatabaseSchema(builder);
    };
    const ChainCase cases[] = {
        {"a column that a check names", database("orders", "Price", true, false), database("orders", "PRICE", true, false), {}, false},
        {"a column that a schema-bound view names", database("orders", "Price", false, true), database("orders", "PRICE", false, true), {},
         false},
        {"a table under a schema-bound view", database("Orders", "PRICE", false, true), database("orders", "PRICE", false, true), {}, false},
    };
    for (const ChainCase& c : cases)
        ExpectConverges(c);
}

// User types as columns and parameters name them: a name T-SQL can not read bare is
// bracketed in the column's type, and the type is still found in use.
TEST(DeployChains, UserTypesAreFoundInUseWhateverTheirNames)
{
    const auto database = [](bool withType, const std::optional<QString>& description) {
        DatabaseBuilder builder = Database().Tables({Table("dbo", "T").Columns({Column("Id"), Column("Kind", "dbo.[Order Type]"),
                                                                                Column("K", "dbo.[Key]")})});
        if (withType)
            builder.UserTypes({AliasType("dbo", "Order Type", "int").Described(description), AliasType("dbo", "Key", "int")});
        return DatabaseSchema(builder);
    };
    const auto onlyTypes = [](const ComparedObject& o) { return o.Kind == SchemaObjectKind::Type; };
    const DatabaseSchema source = database(false, std::nullopt);
    const DatabaseSchema target = database(true, std::nullopt);
    const DeployPlan plan = SchemaDeployer(source, target, {},
                                           {DeployObject{SchemaObjectKind::Type, QStringLiteral("dbo.Order Type")},
                                            DeployObject{SchemaObjectKind::Type, QStringLiteral("dbo.Key")}})
                                .Build();
    EXPECT_TRUE(plan.Steps.isEmpty()) << PlanText(plan).toStdString();
    ExpectConverges({"types that columns still use are kept", source, target, onlyTypes, false});

    // A changed description is a property step: the type is neither dropped nor made again.
    const DeployPlan described = SchemaDeployer(database(true, QStringLiteral("orders")), database(true, std::nullopt), {},
                                                {DeployObject{SchemaObjectKind::Type, QStringLiteral("dbo.Order Type")}})
                                     .Build();
    ASSERT_EQ(described.Steps.size(), 1) << PlanText(described).toStdString();
    EXPECT_EQ(described.Steps[0].Comment, QStringLiteral("Set the extended properties of type dbo.Order Type"));
    ExpectConverges({"a type's description changes", database(true, QStringLiteral("orders")), database(true, std::nullopt), {}, false});
}

// A procedure may take a table type as a read-only parameter.
TEST(DeployChains, AProcedureWithATableValuedParameterIsMade)
{
    const DatabaseSchema source
        = Database()
              .UserTypes({TableType("dbo", "Ids", {Column("Id")})})
              .Routines({Procedure("dbo", "P", QStringLiteral("CREATE PROCEDURE [dbo].[P] @ids dbo.Ids READONLY AS SELECT [Id] FROM @ids"))
                             .Parameters({Parameter("@ids", "dbo.Ids").ReadOnly()})})
              .Dependencies({Dependency("dbo.P", QStringLiteral("dbo"), "Ids").Type(QStringLiteral("TYPE"))});
    ExpectConverges({"a new procedure over a new table type", source, Database(), {}, false});
}

// SQL Server refuses to alter or drop a function while a check, a default or a computed
// column uses it. The plan drops those first, with the indexes, checks, computed
// columns and foreign keys that depend on such a column, changes the function, and adds
// them back as the target had them; the model refuses the function's change under any
// of them, so each case proves the order.
TEST(DeployChains, AFunctionChangesAroundTheChecksDefaultsAndComputedColumnsThatUseIt)
{
    const QString f1 = QStringLiteral("CREATE FUNCTION [dbo].[F](@x int) RETURNS int AS BEGIN RETURN @x END");
    const QString f2 = QStringLiteral("CREATE FUNCTION [dbo].[F](@x int) RETURNS int AS BEGIN RETURN @x + 1 END");
    // SQL Server persists or indexes a column over a function only when the function is
    // schema-bound.
    const QString b1 = QStringLiteral("CREATE FUNCTION [dbo].[F](@x int) RETURNS int WITH SCHEMABINDING AS BEGIN RETURN @x END");
    const QString b2 = QStringLiteral("CREATE FUNCTION [dbo].[F](@x int) RETURNS int WITH SCHEMABINDING AS BEGIN RETURN @x + 1 END");
    const auto withF = [](const QString& definition, std::initializer_list<TableInfo> tables) {
        return DatabaseSchema(
            Database()
                .Routines({Function("dbo", "F", definition).Parameters({Parameter("@x")}).SchemaBound(definition.contains(u"SCHEMABINDING"))})
                .Tables(tables)
                .Dependencies({Dependency("dbo.T", QStringLiteral("dbo"), "F").Type(QStringLiteral("SQL_SCALAR_FUNCTION"))}));
    };
    const auto checked = [] {
        return Table("dbo", "T").Columns({Column("Id")}).Checks({Check("CK_T", "([dbo].[F]([Id])>(0))")}).Space(Space(4, 8, 8, 8));
    };
    // Persisted and plain columns over F, an index and a check over them, and a unique
    // key that another table's foreign key points to.
    const auto computed = [] {
        return Table("dbo", "T")
            .Columns({Column("Id"), Column("Twice", "int").ComputedAs(QStringLiteral("([dbo].[F]([Id])*(2))"), true),
                Column("Quad", "int").ComputedAs(QStringLiteral("([dbo].[F]([Id])*(4))")),
                Column("Code", "int").ComputedAs(QStringLiteral("([dbo].[F]([Id]))"), true)})
            .Indexes({Index("IX_T_Quad", QStringList{"Quad"}), UniqueKey("UQ_T_Code", {"Code"})})
            .Checks({Check("CK_T_Twice", "([Twice]>=(0))")})
            .Space(Space(4, 8, 8, 8));
    };
    const auto pointing
        = [] { return Table("dbo", "U").Columns({Column("Ref")}).ForeignKeys({ForeignKey("FK_U_T", {"Ref"}, "dbo", "T", {"Code"})}); };
    // A schema-bound function over a table whose column changes is dropped and made
    // again as it is, after the table's change.
    const QString rateOf = QStringLiteral("CREATE FUNCTION [dbo].[RateOf](@Id int) RETURNS int WITH SCHEMABINDING AS BEGIN RETURN (SELECT "
                                          "[Rate] FROM [dbo].[P] WHERE [Id] = @Id) END");
    const auto rated = [&](const char* rateType) {
        return DatabaseSchema(
            Database()
                .Routines({Function("dbo", "RateOf", rateOf).Parameters({Parameter("@Id")}).SchemaBound()})
                .Tables({Table("dbo", "P").Columns({Column("Id"), Column("Rate", rateType)}),
                    Table("dbo", "T").Columns({Column("Id"), Column("Rate", "int").ComputedAs(QStringLiteral("([dbo].[RateOf]([Id]))"))})})
                .Dependencies({Dependency("dbo.RateOf", QStringLiteral("dbo"), "P"),
                    Dependency("dbo.T", QStringLiteral("dbo"), "RateOf").Type(QStringLiteral("SQL_SCALAR_FUNCTION"))}));
    };
    // A computed column that is dropped takes its description, extended properties and
    // permissions with it: they come back with the column.
    const auto kept = [](const QString& definition, const char* description) {
        return DatabaseSchema(
            Database()
                .Routines({Function("dbo", "F", definition).Parameters({Parameter("@x")})})
                .Tables({Table("dbo", "T").Columns({Column("Id"), Column("Twice", "int")
                                                                      .ComputedAs(QStringLiteral("([dbo].[F]([Id])*(2))"))
                                                                      .Described(QString::fromLatin1(description))
                                                                      .Properties({Property("Owner", "sales")})})})
                .Principals({SqlUser("reader")})
                .Permissions({Grant("reader", "SELECT").OnObject("dbo.T", QStringLiteral("Twice")),
                    Deny("reader", "REFERENCES").OnObject("dbo.T", QStringLiteral("Twice"))})
                .Dependencies({Dependency("dbo.T", QStringLiteral("dbo"), "F").Type(QStringLiteral("SQL_SCALAR_FUNCTION"))}));
    };
    const struct {
        const char* Name;
        DatabaseSchema Source;
        DatabaseSchema Target;
        std::function<bool(const ComparedObject&)> Chooses;
        QStringList Titles; // the plan's, in order
    } cases[] = {
        {"a check of a table that stays", withF(f2, {checked()}), withF(f1, {checked()}), {},
            {"Change table dbo.T: drop what uses function dbo.F", "Change function dbo.F",
                "Change table dbo.T: add back what uses function dbo.F"}},
        {"a default of a table that is not chosen",
            withF(f2,
                {Table("dbo", "T")
                        .Columns({Column("Id").Default("([dbo].[F]((1)))", QStringLiteral("DF_T_Id"))})
                        .Described(QStringLiteral("new"))}),
            withF(f1, {Table("dbo", "T").Columns({Column("Id").Default("([dbo].[F]((1)))", QStringLiteral("DF_T_Id"))})}), Only("dbo.F"),
            {"Change table dbo.T: drop what uses function dbo.F", "Change function dbo.F",
                "Change table dbo.T: add back what uses function dbo.F"}},
        {"computed columns with what depends on them", withF(b2, {computed(), pointing()}), withF(b1, {computed(), pointing()}), {},
            {"Change table dbo.T: drop what uses function dbo.F", "Change function dbo.F",
                "Change table dbo.T: add back what uses function dbo.F"}},
        {"a check of a table that changes too", withF(f2, {checked().Columns({Column("Id"), Column("Note").Null()})}),
            withF(f1, {checked()}), {},
            {"Change table dbo.T: drop what uses function dbo.F", "Change function dbo.F",
                "Change table dbo.T: add back what uses function dbo.F", "Change table dbo.T"}},
        {"a computed column with its description, properties and permissions", kept(f2, "Twice the rate"), kept(f1, "Twice the rate"), {},
            {"Change table dbo.T: drop what uses function dbo.F", "Change function dbo.F",
                "Change table dbo.T: add back what uses function dbo.F"}},
        {"a computed column whose description changes too", kept(f2, "Twice the new rate"), kept(f1, "Twice the rate"), {},
            {"Change table dbo.T: drop what uses function dbo.F", "Change function dbo.F",
                "Change table dbo.T: add back what uses function dbo.F", "Set the extended properties of table dbo.T column Twice"}},
        {"a function made again after the table it reads changes", rated("bigint"), rated("int"), {},
            {"Change table dbo.T: drop what uses function dbo.RateOf", "Drop function dbo.RateOf to make it again", "Change table dbo.P",
                "Make function dbo.RateOf again", "Change table dbo.T: add back what uses function dbo.RateOf"}},
    };
    // A schema-bound view over the table keeps a computed column over F from being
    // dropped: the plan says the deploy will stop.
    const auto viewed = [&](const QString& definition) {
        return DatabaseSchema(
            Database()
                .Routines({Function("dbo", "F", definition).Parameters({Parameter("@x")})})
                .Tables({Table("dbo", "T").Columns({Column("Id"), Column("Twice", "int").ComputedAs(QStringLiteral("([dbo].[F]([Id])*(2))"))})})
                .Views({View("dbo", "V", QStringLiteral("CREATE VIEW [dbo].[V] WITH SCHEMABINDING AS SELECT [Twice] FROM [dbo].[T]"))
                            .SchemaBound()})
                .Dependencies({Dependency("dbo.T", QStringLiteral("dbo"), "F").Type(QStringLiteral("SQL_SCALAR_FUNCTION")),
                    Dependency("dbo.V", QStringLiteral("dbo"), "T")}));
    };
    ExpectConverges(ChainCase{"a schema-bound view over the table", viewed(f2), viewed(f1), {}, true});

    for (const auto& c : cases) {
        ExpectConverges(ChainCase{c.Name, c.Source, c.Target, c.Chooses, false});
        const DeployPlan plan = SchemaDeployer(c.Source, c.Target, {}, ChosenDifferences(c.Source, c.Target, c.Chooses)).Build();
        QStringList titles;
        for (const DeployStep& step : plan.Steps)
            titles.append(step.Comment);
        EXPECT_EQ(titles, c.Titles) << c.Name << "\n" << PlanText(plan).toStdString();
    }

    // What is added back is the target's own, a check checked against every row; what
    // reads the whole table is said.
    const DeployPlan plan = SchemaDeployer(withF(b2, {computed(), pointing()}), withF(b1, {computed(), pointing()}), {},
        {DeployObject{SchemaObjectKind::Function, QStringLiteral("dbo.F")}})
                                .Build();
    ASSERT_EQ(plan.Steps.size(), 3) << PlanText(plan).toStdString();
    EXPECT_EQ(plan.Steps[0].Batches.List(),
        QStringList({"ALTER TABLE [dbo].[U] DROP CONSTRAINT [FK_U_T];", "DROP INDEX [IX_T_Quad] ON [dbo].[T];",
            "ALTER TABLE [dbo].[T] DROP CONSTRAINT [UQ_T_Code];", "ALTER TABLE [dbo].[T] DROP CONSTRAINT [CK_T_Twice];",
            "ALTER TABLE [dbo].[T] DROP COLUMN [Code];", "ALTER TABLE [dbo].[T] DROP COLUMN [Quad];",
            "ALTER TABLE [dbo].[T] DROP COLUMN [Twice];"}));
    EXPECT_EQ(plan.Steps[2].Batches.List(),
        QStringList({"ALTER TABLE [dbo].[T] ADD [Twice] AS ([dbo].[F]([Id])*(2)) PERSISTED NOT NULL;",
            "ALTER TABLE [dbo].[T] ADD [Quad] AS ([dbo].[F]([Id])*(4));",
            "ALTER TABLE [dbo].[T] ADD [Code] AS ([dbo].[F]([Id])) PERSISTED NOT NULL;",
            "ALTER TABLE [dbo].[T] WITH CHECK ADD CONSTRAINT [CK_T_Twice] CHECK ([Twice]>=(0));",
            "CREATE NONCLUSTERED INDEX [IX_T_Quad] ON [dbo].[T] ([Quad]);",
            "ALTER TABLE [dbo].[T] ADD CONSTRAINT [UQ_T_Code] UNIQUE NONCLUSTERED ([Code]);",
            "ALTER TABLE [dbo].[U] ADD CONSTRAINT [FK_U_T] FOREIGN KEY ([Ref]) REFERENCES [dbo].[T] ([Code]);"}));
    EXPECT_EQ(QStringList(plan.Warnings.begin(), plan.Warnings.end()),
        QStringList({"Table dbo.T: computed column Twice is dropped while function dbo.F changes and added back, so it moves to the end of "
                     "the table; as it is persisted, adding it back reads the whole table.",
            "Table dbo.T: computed column Quad is dropped while function dbo.F changes and added back, so it moves to the end of "
            "the table.",
            "Table dbo.T: computed column Code is dropped while function dbo.F changes and added back, so it moves to the end of "
            "the table; as it is persisted, adding it back reads the whole table.",
            "Table dbo.T: index IX_T_Quad is dropped while function dbo.F changes and made again, which reads the whole table.",
            "Table dbo.T: index UQ_T_Code is dropped while function dbo.F changes and made again, which reads the whole table."}));
}

// A type that a table type's column uses stays while the table type stays: a table type
// chosen to be dropped is left as it is when code that is not chosen takes it.
TEST(DeployChains, ATypeStaysWhileATableTypeThatIsLeftUsesIt)
{
    const auto basket = [] { return TableType("dbo", "Basket", {Column("ItemId"), Column("Count", "dbo.Quantity").Null()}); };
    const DatabaseSchema source = Database().UserTypes({AliasType("dbo", "Quantity", "bigint")});
    const DatabaseSchema target
        = Database()
              .UserTypes({AliasType("dbo", "Quantity", "int"), basket()})
              .Routines({Procedure("dbo", "Fill", QStringLiteral("CREATE PROCEDURE [dbo].[Fill] @Items dbo.Basket READONLY AS SELECT 1"))
                             .Parameters({Parameter("@Items", "dbo.Basket").ReadOnly()})})
              .Dependencies({Dependency("dbo.Fill", QStringLiteral("dbo"), "Basket").Type(QStringLiteral("TYPE"))});
    const auto types = [](const ComparedObject& o) { return o.Kind == SchemaObjectKind::Type; };
    ExpectConverges(ChainCase{"the table type and the type chosen, the procedure not", source, target, types, false});
    const DeployPlan plan = SchemaDeployer(source, target, {},
        {DeployObject{SchemaObjectKind::Type, QStringLiteral("dbo.Quantity")},
            DeployObject{SchemaObjectKind::Type, QStringLiteral("dbo.Basket")}})
                                .Build();
    EXPECT_TRUE(plan.Steps.isEmpty()) << PlanText(plan).toStdString();
    EXPECT_EQ(QStringList(plan.Warnings.begin(), plan.Warnings.end()),
        QStringList({"Type dbo.Basket is left as it is, since dbo.Fill (parameter @Items) uses it: change it by hand.",
            "Type dbo.Quantity is left as it is, since dbo.Basket.Count uses it: change it by hand."}));
}
