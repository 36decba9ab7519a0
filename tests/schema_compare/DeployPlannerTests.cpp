// The planner's frame: which chosen objects are planned, how scripts become batches,
// the dependency order of code, permissions, memberships and extended properties.

#include "ConvergenceKit.h"
#include "PlanPrinter.h"

#include "support/schema/SchemaBuilder.h"

#include <gtest/gtest.h>

using namespace Tarnwick::SchemaCompare;
using namespace Tarnwick::Testing;
using namespace Tarnwick::Testing::SchemaBuilder;

TEST(DeployPlanner, BatchesSplitAtGoLinesAndKeepCommentPartsAsNotes)
{
    struct Case {
        const char* name;
        QString script;
        QStringList batches;
        QStringList notes;
    };
    const Case cases[] = {
        {"carriage returns, a note and a last GO without line feed",
         "CREATE TYPE a\r\nGO\r\n-- note one\r\nGO\r\nx\r\nGO", {"CREATE TYPE a", "x"}, {"note one"}},
        {"a script that only says why", "-- The dbo schema is in every database\n", {}, {"The dbo schema is in every database"}},
        {"indented comment lines and blank lines", "  -- first\n\n---second  \nGO\n", {}, {"first", "second"}},
        {"GO inside a line is no separator", "SELECT 'GO'\nGO\nSELECT 1 -- GO\nGO\n", {"SELECT 'GO'", "SELECT 1 -- GO"}, {}},
        {"lower-case go is no separator", "a\ngo\nb\nGO\n", {"a\ngo\nb"}, {}},
        {"empty parts are dropped", "\n\nGO\n \nGO\na\n\n\nGO\n", {"a"}, {}},
        {"a GO line inside a literal, a quoted name or a comment stays in its batch",
         "SELECT N'a\nGO\nb'\nGO\nCREATE TABLE [x\nGO\n] (i int)\nGO\n/* c\nGO\n*/ SELECT 1\nGO\n",
         {"SELECT N'a\nGO\nb'", "CREATE TABLE [x\nGO\n] (i int)", "/* c\nGO\n*/ SELECT 1"}, {}},
    };
    for (const Case& c : cases) {
        const SchemaDeployer::BatchSplit split = SchemaDeployer::Batches(c.script);
        EXPECT_EQ(split.Batches, c.batches) << c.name;
        EXPECT_EQ(split.Notes, c.notes) << c.name;
    }
}

TEST(DeployPlanner, AlterDefinitionTurnsTheLeadingCreateIntoAlter)
{
    struct Case {
        QString definition;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"/* made by hand */\n-- v2\ncreate   view dbo.V AS SELECT 1", "/* made by hand */\n-- v2\nALTER   view dbo.V AS SELECT 1"},
        {"CREATE OR ALTER PROCEDURE dbo.P AS SELECT 1", "CREATE OR ALTER PROCEDURE dbo.P AS SELECT 1"},
        {"CREATE/*x*/PROCEDURE dbo.P AS SELECT 1", "ALTER/*x*/PROCEDURE dbo.P AS SELECT 1"},
        {"CREATE ORDER_VIEW", "ALTER ORDER_VIEW"},
        {"CREATED VIEW v AS SELECT 1", std::nullopt},
        {"ALTER VIEW v AS SELECT 1", std::nullopt},
        {"(SELECT 1)", std::nullopt},
        {"  -- only a comment", std::nullopt},
        {"CREATE", "ALTER"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SchemaDeployer::AlterDefinition(c.definition), c.expected) << c.definition.toStdString();
}

TEST(DeployPlanner, LiteralDoublesQuotesAndKeepsLineBreaksInsideOneLiteral)
{
    EXPECT_EQ(SchemaDeployer::Literal("O'Brien"), "N'O''Brien'");
    // A procedure argument must be one literal: an expression such as
    // N'a' + NCHAR(13) would stop the deploy.
    EXPECT_EQ(SchemaDeployer::Literal("first\r\nsecond\nthird"), "N'first\r\nsecond\nthird'");
}

TEST(DeployPlanner, ChosenObjectsThatAreMissingSameOrFilteredOut)
{
    const DatabaseSchema source = Database().Tables({Table("dbo", "Same").Columns({Column("Id")}),
                                                     Table("dbo", "Hidden").Columns({Column("Id")})});
    const DatabaseSchema target = Database().Tables({Table("dbo", "Same").Columns({Column("Id")})});

    const DeployPlan nothing = PlanOf(source, target, {});
    EXPECT_TRUE(nothing.IsEmpty());
    EXPECT_TRUE(nothing.Warnings.isEmpty());
    EXPECT_EQ(nothing.Objects, 0);
    EXPECT_EQ(nothing.Fingerprint, "E3B0C44298FC1C14");

    const DeployPlan same = PlanOf(source, target, {Pick(SchemaObjectKind::Table, "dbo.SAME")});
    EXPECT_TRUE(same.IsEmpty());
    EXPECT_TRUE(same.Warnings.isEmpty());
    EXPECT_EQ(same.Objects, 0);

    SchemaCompareOptions filtered;
    filtered.Exclude = Tarnwick::Core::SharedList<QString>({"dbo.Hidden"});
    const DeployPlan missing = PlanOf(source, target,
                                      {Pick(SchemaObjectKind::Table, "dbo.Hidden"), Pick(SchemaObjectKind::View, "dbo.Nowhere"),
                                       Pick(SchemaObjectKind::View, "dbo.Nowhere")},
                                      filtered);
    EXPECT_TRUE(missing.IsEmpty());
    EXPECT_EQ(Warnings(missing),
              R"(There is no table called dbo.Hidden in either database, so it is left out.
There is no view called dbo.Nowhere in either database, so it is left out.
)");
}

TEST(DeployPlanner, CodeIsCreatedDependenciesFirstAndDroppedDependantsFirst)
{
    // A uses B, B uses C: created C, B, A and dropped A, B, C.
    const auto chain = [] {
        return Database()
            .Views({View("dbo", "A"), View("dbo", "B"), View("dbo", "C")})
            .Dependencies({Dependency("dbo.A", "dbo", "B"), Dependency("dbo.B", "dbo", "C")});
    };
    const QList<DeployObject> chosen = {Pick(SchemaObjectKind::View, "dbo.A"), Pick(SchemaObjectKind::View, "dbo.B"),
                                        Pick(SchemaObjectKind::View, "dbo.C")};
    EXPECT_EQ(Titles(PlanOf(chain(), Database(), chosen)),
              QStringList({"Create view dbo.C", "Create view dbo.B", "Create view dbo.A"}));
    EXPECT_EQ(Titles(PlanOf(Database(), chain(), chosen)),
              QStringList({"Drop view dbo.A", "Drop view dbo.B", "Drop view dbo.C"}));

    // A view that uses a function comes after it although views sort first; two views
    // that use each other wait until nothing else is ready, then go in name order.
    // Without dependencies the kinds go views, functions, procedures, each by name
    // ignoring case.
    const DatabaseSchema mixed = Database()
                                     .Views({View("dbo", "y"), View("dbo", "X"), View("dbo", "UsesF")})
                                     .Routines({Function("dbo", "F"), Procedure("dbo", "b"), Procedure("dbo", "A")})
                                     .Dependencies({Dependency("dbo.X", "dbo", "y"), Dependency("dbo.y", "dbo", "X"),
                                                    Dependency("dbo.UsesF", "dbo", "F")});
    const QList<DeployObject> all = {Pick(SchemaObjectKind::View, "dbo.y"), Pick(SchemaObjectKind::View, "dbo.X"),
                                     Pick(SchemaObjectKind::View, "dbo.UsesF"), Pick(SchemaObjectKind::Function, "dbo.F"),
                                     Pick(SchemaObjectKind::Procedure, "dbo.b"), Pick(SchemaObjectKind::Procedure, "dbo.A")};
    EXPECT_EQ(Titles(PlanOf(mixed, Database(), all)),
              QStringList({"Create function dbo.F", "Create view dbo.UsesF", "Create procedure dbo.A",
                           "Create procedure dbo.b", "Create view dbo.X", "Create view dbo.y"}));

    const DatabaseSchema plain = Database()
                                     .Views({View("dbo", "b"), View("dbo", "A")})
                                     .Routines({Procedure("dbo", "P"), Function("dbo", "F")});
    const QList<DeployObject> plainChosen = {Pick(SchemaObjectKind::View, "dbo.b"), Pick(SchemaObjectKind::View, "dbo.A"),
                                             Pick(SchemaObjectKind::Procedure, "dbo.P"), Pick(SchemaObjectKind::Function, "dbo.F")};
    EXPECT_EQ(Titles(PlanOf(plain, Database(), plainChosen)),
              QStringList({"Create view dbo.A", "Create view dbo.b", "Create function dbo.F", "Create procedure dbo.P"}));
    EXPECT_EQ(Titles(PlanOf(Database(), plain, plainChosen)),
              QStringList({"Drop procedure dbo.P", "Drop function dbo.F", "Drop view dbo.b", "Drop view dbo.A"}));
}

TEST(DeployPlanner, ExtendedPropertiesFollowTheSourceInOneStep)
{
    const DatabaseSchema source
        = Database().Schemas({SchemaNamed("dbo"), SchemaNamed("app")
                                                      .Described(QStringLiteral("first\r\nsecond"))
                                                      .Properties({Property("Note", "it's new"), Property("Same", "x")})});
    const DatabaseSchema target
        = Database().Schemas({SchemaNamed("dbo"), SchemaNamed("app")
                                                      .Described(QStringLiteral("old"))
                                                      .Properties({Property("Owner", "ops"), Property("Same", "x")})});
    const DeployPlan plan = PlanOf(source, target, {Pick(SchemaObjectKind::Schema, "app")});
    EXPECT_EQ(Print(plan),
              "== Set the extended properties of schema app\n"
              "DECLARE @rc int;\n"
              "EXEC @rc = sys.sp_updateextendedproperty @name = N'MS_Description', @value = N'first\r\nsecond', "
              "@level0type = N'SCHEMA', @level0name = N'app';\n"
              "IF @rc <> 0 THROW 50000, N'Extended property MS_Description of schema app could not be changed.', 1;\n"
              "EXEC @rc = sys.sp_addextendedproperty @name = N'Note', @value = N'it''s new', @level0type = N'SCHEMA', "
              "@level0name = N'app';\n"
              "IF @rc <> 0 THROW 50000, N'Extended property Note of schema app could not be added.', 1;\n"
              "EXEC @rc = sys.sp_dropextendedproperty @name = N'Owner', @level0type = N'SCHEMA', @level0name = N'app';\n"
              "IF @rc <> 0 THROW 50000, N'Extended property Owner of schema app could not be dropped.', 1;\n"
              "GO\n");

    SchemaCompareOptions ignore;
    ignore.IgnoreExtendedProperties = true;
    EXPECT_TRUE(PlanOf(source, target, {Pick(SchemaObjectKind::Schema, "app")}, ignore).IsEmpty());
}

TEST(DeployPlanner, PermissionsAreRevokedAndGrantedToPrincipalsThatWillExist)
{
    const DatabaseSchema source = Database()
                                      .Schemas({SchemaNamed("dbo"), SchemaNamed("app")})
                                      .Principals({SqlUser("newcomer", "L1")})
                                      .Permissions({Grant("newcomer", "SELECT").OnSchema("app"),
                                                    Grant("public", "EXECUTE").OnSchema("app"),
                                                    Grant("db_datareader", "VIEW DEFINITION").OnSchema("app")});
    const DatabaseSchema target = Database()
                                      .Schemas({SchemaNamed("dbo"), SchemaNamed("app")})
                                      .Principals({SqlUser("leaving", "L2"), SqlUser("stays", "L3")})
                                      .Permissions({Grant("leaving", "SELECT").OnSchema("app"),
                                                    Deny("stays", "DELETE").OnSchema("app")});
    const DeployPlan plan = PlanOf(source, target, {Pick(SchemaObjectKind::Schema, "app"), Pick(SchemaObjectKind::User, "leaving")});
    EXPECT_EQ(Print(plan),
              R"(== Drop user leaving
DROP USER [leaving];
GO
== Revoke permissions on schema app
REVOKE DELETE ON SCHEMA::[app] FROM [stays]
GO
== Grant permissions on schema app
GRANT EXECUTE ON SCHEMA::[app] TO [public]
GRANT VIEW DEFINITION ON SCHEMA::[app] TO [db_datareader]
GO
)");
    EXPECT_EQ(Warnings(plan), "schema app: GRANT SELECT ON SCHEMA::[app] TO [newcomer] is left out, since the target has no "
                              "user or role called newcomer.\n");
}

TEST(DeployPlanner, AMembershipPlannedFromBothEndsIsOneStep)
{
    const DatabaseSchema source = Database().Principals(
        {Role("readers").Members({"ann"}), SqlUser("ann", "ann").MemberOf({"readers", "ghosts"})});
    const DatabaseSchema target = Database().Principals({SqlUser("ann", "ann")});
    const DeployPlan plan
        = PlanOf(source, target, {Pick(SchemaObjectKind::Role, "readers"), Pick(SchemaObjectKind::User, "ann")});
    EXPECT_EQ(Print(plan),
              R"(== Create role readers
CREATE ROLE [readers]
GO
== Add ann to readers
ALTER ROLE [readers] ADD MEMBER [ann];
GO
)");
    EXPECT_EQ(Warnings(plan), "ann is not added to ghosts, since the target will not have ghosts.\n");
}

TEST(DeployPlanner, ObjectsAreFoundByNameAmongMany)
{
    // Enough tables that they are looked up through an index; the chosen name differs
    // in letter case, which the case-insensitive collation ignores.
    QList<TableInfo> sourceTables;
    QList<TableInfo> targetTables;
    for (int i = 0; i < 40; ++i) {
        const QString name = QStringLiteral("T%1").arg(i);
        targetTables.append(Table("dbo", name).Columns({Column("Id")}));
        sourceTables.append(i == 27 ? Table("dbo", name).Columns({Column("Id"), Column("Extra").Null()}).Build()
                                    : targetTables.back());
    }
    DatabaseSchema source = Database();
    source.Tables = Tarnwick::Core::SharedList<TableInfo>(sourceTables);
    DatabaseSchema target = Database();
    target.Tables = Tarnwick::Core::SharedList<TableInfo>(targetTables);
    EXPECT_EQ(Print(PlanOf(source, target, {Pick(SchemaObjectKind::Table, "DBO.t27")})),
              "== Change table dbo.T27\nALTER TABLE [dbo].[T27] ADD [Extra] int NULL;\nGO\n");
}

TEST(DeployPlanner, ANewSynonymIsMadeBeforeTheNewViewThatNamesIt)
{
    const DatabaseSchema source = Database()
                                      .Tables({Table("dbo", "T").Columns({Column("Id")})})
                                      .Synonyms({Synonym("dbo", "S", "[dbo].[T]")})
                                      .Views({View("dbo", "A", QStringLiteral("CREATE VIEW dbo.A AS SELECT Id FROM dbo.S"))})
                                      .Dependencies({Dependency("dbo.A", "dbo", "S").Type(QStringLiteral("SYNONYM"))});
    const DatabaseSchema target = Database().Tables({Table("dbo", "T").Columns({Column("Id")})});
    EXPECT_EQ(Titles(PlanOf(source, target, {Pick(SchemaObjectKind::View, "dbo.A"), Pick(SchemaObjectKind::Synonym, "dbo.S")})),
              QStringList({"Create synonym dbo.S", "Create view dbo.A"}));
}

// A name, literal or comment may hold a line that reads GO; a script runner would end
// the batch there, so the object is left out with a warning and the rest still runs.
TEST(DeployPlanner, ObjectsWhoseScriptHoldsAGoLineAreLeftOut)
{
    const DatabaseSchema plain = Database().Tables({Table("dbo", "T").Columns({Column("Id")})});
    const QString goView = QStringLiteral("CREATE VIEW [dbo].[V] AS SELECT 1 AS [x] /* old\nGO\n*/");
    const struct {
        const char* Name;
        DatabaseSchema Source;
        DatabaseSchema Target;
    } cases[] = {
        {"a default holding a GO line",
         Database().Tables({Table("dbo", "T").Columns({Column("Id").Default("(N'a\nGO\nb')", QStringLiteral("DF_T_Id"))}),
                            Table("dbo", "U").Columns({Column("Id")})}),
         plain},
        {"a column named with a GO line", Database().Tables({Table("dbo", "T").Columns({Column("Id"), Column("x\nGO\ny").Null()})}), plain},
        {"a view whose comment holds a GO line", Database().Tables({Table("dbo", "T").Columns({Column("Id")})}).Views({View("dbo", "V", goView)}),
         plain},
        {"a view whose comment holds a GO line with a comment after it",
         Database()
             .Tables({Table("dbo", "T").Columns({Column("Id")})})
             .Views({View("dbo", "V", QStringLiteral("CREATE VIEW [dbo].[V] AS SELECT 1 AS [x] /* old\ngo -- here\n*/"))}),
         plain},
    };
    for (const auto& c : cases) {
        const Convergence result = Converge(c.Source, c.Target);
        EXPECT_TRUE(result.Failure.isEmpty()) << c.Name << "\n" << result.Failure.toStdString();
        EXPECT_FALSE(result.StoppedAsWarned) << c.Name;
    }
    const DeployPlan plan = PlanOf(cases[0].Source, cases[0].Target, {Pick(SchemaObjectKind::Table, "dbo.T"), Pick(SchemaObjectKind::Table, "dbo.U")});
    EXPECT_EQ(Titles(plan), QStringList({"Create table dbo.U"})) << "the other table is still made";
}
