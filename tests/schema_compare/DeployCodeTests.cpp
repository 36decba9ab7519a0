// Views, functions and procedures: replayed from their own code, altered in place,
// made again when their kind changes, and rebuilt around what they are bound to.

#include "PlanPrinter.h"

#include "support/schema/SchemaBuilder.h"

#include <gtest/gtest.h>

using namespace Tarnwick::SchemaCompare;
using namespace Tarnwick::Testing;
using namespace Tarnwick::Testing::SchemaBuilder;

namespace {

const QString BoundV1 = QStringLiteral("CREATE VIEW dbo.V1 WITH SCHEMABINDING AS SELECT Qty FROM dbo.T");
const QString BoundV2 = QStringLiteral("CREATE VIEW dbo.V2 WITH SCHEMABINDING AS SELECT Qty FROM dbo.V1");

// dbo.T with a column Qty of the given type, and two schema-bound views over it, the
// second over the first.
DatabaseBuilder BoundViews(const QString& qtyType)
{
    return Database()
        .Tables({Table("dbo", "T").Columns({Column("Qty", qtyType)})})
        .Views({View("dbo", "V1", BoundV1).SchemaBound(), View("dbo", "V2", BoundV2).SchemaBound()})
        .Dependencies({Dependency("dbo.V1", "dbo", "T"), Dependency("dbo.V2", "dbo", "V1").Type(QStringLiteral("VIEW"))});
}

} // namespace

TEST(DeployCode, ChangedCodeIsAlteredFromTheSourceDefinition)
{
    struct Case {
        const char* name;
        RoutineInfo source;
        const char* expected;
    };
    const Case cases[] = {
        {"a procedure", Procedure("dbo", "P", QStringLiteral("CREATE PROCEDURE dbo.P AS SELECT 2")),
         "== Change procedure dbo.P\nALTER PROCEDURE dbo.P AS SELECT 2\nGO\n"},
        {"CREATE OR ALTER runs as it is", Procedure("dbo", "P", QStringLiteral("CREATE OR ALTER PROCEDURE dbo.P AS SELECT 2")),
         "== Change procedure dbo.P\nCREATE OR ALTER PROCEDURE dbo.P AS SELECT 2\nGO\n"},
        {"QUOTED_IDENTIFIER off", Procedure("dbo", "P", QStringLiteral("CREATE PROCEDURE dbo.P AS SELECT 2")).Settings(true, false),
         R"(== Change procedure dbo.P
SET ANSI_NULLS ON;
SET QUOTED_IDENTIFIER OFF;
GO
ALTER PROCEDURE dbo.P AS SELECT 2
GO
SET ANSI_NULLS ON;
SET QUOTED_IDENTIFIER ON;
GO
)"},
    };
    for (const Case& c : cases) {
        const DeployPlan plan = PlanOf(Database().Routines({c.source}), Database().Routines({Procedure("dbo", "P")}),
                                       {Pick(SchemaObjectKind::Procedure, "dbo.P")});
        EXPECT_EQ(Print(plan), c.expected) << c.name;
        EXPECT_TRUE(plan.Warnings.isEmpty()) << c.name;
    }
}

TEST(DeployCode, AViewWithOnlyOtherPermissionsKeepsItsCode)
{
    const auto database = [](const QString& grantee) {
        return Database()
            .Principals({Role("readers"), Role("auditors")})
            .Views({View("dbo", "V")})
            .Permissions({Grant(grantee, "SELECT").OnObject("dbo.V")});
    };
    EXPECT_EQ(Print(PlanOf(database("readers"), database("auditors"), {Pick(SchemaObjectKind::View, "dbo.V")})),
              R"(== Revoke permissions on view dbo.V
REVOKE SELECT ON OBJECT::[dbo].[V] FROM [auditors]
GO
== Grant permissions on view dbo.V
GRANT SELECT ON OBJECT::[dbo].[V] TO [readers]
GO
)");
}

TEST(DeployCode, AFunctionThatChangesItsKindIsDroppedAndMadeAgain)
{
    const QString tableValued = QStringLiteral("CREATE FUNCTION dbo.F() RETURNS TABLE AS RETURN SELECT 1 AS x");
    const DatabaseSchema source
        = Database()
              .Principals({Role("readers")})
              .Routines({Function("dbo", "F", tableValued)
                             .With([](RoutineInfo& r) { r.Kind = QStringLiteral("SQL_INLINE_TABLE_VALUED_FUNCTION"); })
                             .Described(QStringLiteral("fn"))})
              .Permissions({Grant("readers", "SELECT").OnObject("dbo.F")});
    const DatabaseSchema target = Database()
                                      .Principals({Role("readers")})
                                      .Routines({Function("dbo", "F").Described(QStringLiteral("fn"))})
                                      .Permissions({Grant("readers", "SELECT").OnObject("dbo.F")});
    EXPECT_EQ(Print(PlanOf(source, target, {Pick(SchemaObjectKind::Function, "dbo.F")})),
              "== Drop function dbo.F to make it again\n"
              "DROP FUNCTION [dbo].[F];\n"
              "GO\n"
              "== Make again function dbo.F\n"
              "CREATE FUNCTION dbo.F() RETURNS TABLE AS RETURN SELECT 1 AS x\n"
              "GO\n"
              "== Grant permissions on function dbo.F\n"
              "GRANT SELECT ON OBJECT::[dbo].[F] TO [readers]\n"
              "GO\n"
              "== Set the extended properties of function dbo.F\n"
              "DECLARE @rc int;\n"
              "EXEC @rc = sys.sp_addextendedproperty @name = N'MS_Description', @value = N'fn', @level0type = N'SCHEMA', "
              "@level0name = N'dbo', @level1type = N'FUNCTION', @level1name = N'F';\n"
              "IF @rc <> 0 THROW 50000, N'Extended property MS_Description of function dbo.F could not be added.', 1;\n"
              "GO\n");
}

TEST(DeployCode, SchemaBoundViewsAreRebuiltAroundATableChange)
{
    const DeployPlan plan = PlanOf(BoundViews("int"), BoundViews("bigint"), {Pick(SchemaObjectKind::Table, "dbo.T")});
    EXPECT_EQ(Print(plan),
              R"(== Drop view dbo.V2 to make it again
DROP VIEW [dbo].[V2];
GO
== Drop view dbo.V1 to make it again
DROP VIEW [dbo].[V1];
GO
== Change table dbo.T
ALTER TABLE [dbo].[T] ALTER COLUMN [Qty] int NOT NULL;
GO
== Make view dbo.V1 again
)" +
                  BoundV1.toStdString() +
                  R"(
GO
== Make view dbo.V2 again
)" +
                  BoundV2.toStdString() + "\nGO\n");
    EXPECT_EQ(Warnings(plan),
              R"(View dbo.V1 is dropped and made again as it is, since it is bound to a table or type that changes.
View dbo.V2 is dropped and made again as it is, since it is bound to a table or type that changes.
View dbo.V1 is schema-bound and is made again, so any index on it is lost: create the indexes again by hand.
View dbo.V2 is schema-bound and is made again, so any index on it is lost: create the indexes again by hand.
)");
}

TEST(DeployCode, ChosenBoundCodeIsMadeAgainOnceFromTheSource)
{
    const QString newV1 = QStringLiteral("CREATE VIEW dbo.V1 WITH SCHEMABINDING AS SELECT Qty, 1 AS One FROM dbo.T");
    DatabaseSchema source = BoundViews("int");
    source.Views = Tarnwick::Core::SharedList<ViewInfo>(
        {View("dbo", "V1", newV1).SchemaBound().Build(), View("dbo", "V2", BoundV2).SchemaBound().Build()});
    const DeployPlan plan = PlanOf(source, BoundViews("bigint"),
                                   {Pick(SchemaObjectKind::Table, "dbo.T"), Pick(SchemaObjectKind::View, "dbo.V1")});
    EXPECT_EQ(Lines(Titles(plan)), Lines({"Drop view dbo.V2 to make it again", "Drop view dbo.V1 to make it again",
                                          "Change table dbo.T", "Make again view dbo.V1", "Make view dbo.V2 again"}));
    EXPECT_EQ(plan.Steps[3].Batches.List(), QStringList({newV1}));
    EXPECT_FALSE(Warnings(plan).find("View dbo.V1 is dropped and made again as it is") != std::string::npos);

    // Chosen while only the target has it: the plain drop wins and nothing is made.
    DatabaseSchema withoutV1 = BoundViews("int");
    withoutV1.Views = Tarnwick::Core::SharedList<ViewInfo>({View("dbo", "V2", BoundV2).SchemaBound().Build()});
    const DeployPlan dropped = PlanOf(withoutV1, BoundViews("bigint"),
                                      {Pick(SchemaObjectKind::Table, "dbo.T"), Pick(SchemaObjectKind::View, "dbo.V1")});
    EXPECT_EQ(Lines(Titles(dropped)), Lines({"Drop view dbo.V2 to make it again", "Drop view dbo.V1", "Change table dbo.T",
                                             "Make view dbo.V2 again"}));
}

TEST(DeployCode, EncryptedBoundCodeIsNotDropped)
{
    DatabaseSchema target = BoundViews("bigint");
    target.Views = Tarnwick::Core::SharedList<ViewInfo>({View("dbo", "V1").Encrypted().SchemaBound().Build()});
    const DeployPlan plan = PlanOf(BoundViews("int"), target, {Pick(SchemaObjectKind::Table, "dbo.T")});
    EXPECT_EQ(Lines(Titles(plan)), Lines({"Change table dbo.T"}));
    EXPECT_EQ(Warnings(plan), "View dbo.V1 can not be made again, since its code is encrypted or written in .NET, so the "
                              "deploy will stop.\n");
}

TEST(DeployCode, CodeOverADroppedTableTypeIsRebuiltThoughNotSchemaBound)
{
    const auto database = [](const QString& columnType) {
        return Database()
            .UserTypes({TableType("dbo", "TT", {Column("a", columnType)})})
            .Routines({Procedure("dbo", "P", QStringLiteral("CREATE PROCEDURE dbo.P @t dbo.TT READONLY AS SELECT 1"))})
            .Dependencies({Dependency("dbo.P", "dbo", "TT").Type(QStringLiteral("TYPE"))});
    };
    const DeployPlan plan = PlanOf(database("int"), database("bigint"), {Pick(SchemaObjectKind::Type, "dbo.TT")});
    EXPECT_EQ(Lines(Titles(plan)), Lines({"Drop procedure dbo.P to make it again", "Drop type dbo.TT", "Make again type dbo.TT",
                                          "Make procedure dbo.P again"}));
    EXPECT_EQ(Warnings(plan), "Type dbo.TT is a table type that is dropped and made again from its columns only, so its keys, "
                              "defaults, checks and indexes are lost: add them again by hand.\n"
                              "Procedure dbo.P is dropped and made again as it is, since it is bound to a table or type that changes.\n");
}

TEST(DeployCode, NewCodeThatUsesAnUnchosenNewObjectIsWarnedAbout)
{
    const DatabaseSchema source = Database()
                                      .Tables({Table("dbo", "NewT").Columns({Column("Id")})})
                                      .Views({View("dbo", "NV", QStringLiteral("CREATE VIEW dbo.NV AS SELECT Id FROM dbo.NewT"))})
                                      .Dependencies({Dependency("dbo.NV", "dbo", "NewT")});
    const DeployPlan plan = PlanOf(source, Database(), {Pick(SchemaObjectKind::View, "dbo.NV")});
    EXPECT_EQ(Lines(Titles(plan)), Lines({"Create view dbo.NV"}));
    EXPECT_EQ(Warnings(plan), "View dbo.NV uses dbo.NewT, which is in the source only and not chosen, so making it may stop "
                              "the deploy.\n");
}

TEST(DeployCode, CodeIsReplayedOnlyWhenItsHeaderNamesTheObject)
{
    struct Case {
        const char* name;
        QString collation;
        QString definition;
        bool created;
    };
    const QString caseSensitive = QStringLiteral("Latin1_General_CS_AS");
    const QString caseInsensitive = QStringLiteral("SQL_Latin1_General_CP1_CI_AS");
    const Case cases[] = {
        {"plain names", caseInsensitive, "CREATE VIEW dbo.V2 AS SELECT 1 AS x", true},
        {"brackets and another case", caseInsensitive, "CREATE  /* v */ VIEW [DBO] . [v2] AS SELECT 1 AS x", true},
        {"no schema in the header", caseInsensitive, "CREATE VIEW V2 AS SELECT 1 AS x", true},
        {"another case where case counts", caseSensitive, "CREATE VIEW [dbo].[v2] AS SELECT 1 AS x", false},
        {"renamed after it was made", caseInsensitive, "CREATE VIEW [dbo].[V1] AS SELECT 1 AS x", false},
        {"another schema", caseInsensitive, "CREATE VIEW sales.V2 AS SELECT 1 AS x", false},
    };
    for (const Case& c : cases) {
        const DatabaseSchema source = Database()
                                          .Properties(DatabaseProps(c.collation))
                                          .Views({View("dbo", "V2", c.definition)});
        const DeployPlan plan
            = PlanOf(source, Database().Properties(DatabaseProps(c.collation)), {Pick(SchemaObjectKind::View, "dbo.V2")});
        EXPECT_EQ(plan.IsEmpty(), !c.created) << c.name;
        EXPECT_EQ(plan.Warnings.isEmpty(), c.created) << c.name;
    }

    const DatabaseSchema renamed = Database().Views({View("dbo", "V2", QStringLiteral("CREATE VIEW [dbo].[V1] AS SELECT 1 AS x"))});
    EXPECT_EQ(Warnings(PlanOf(renamed, Database(), {Pick(SchemaObjectKind::View, "dbo.V2")})),
              "View dbo.V2 is left out, since its code names dbo.V1 (it was renamed after it was made), so running it would "
              "make or change the wrong object.\n");
}

TEST(DeployCode, AViewMadeAgainKeepsItsTriggers)
{
    const auto database = [](const QString& qtyType) {
        return Database()
            .Tables({Table("dbo", "T").Columns({Column("Qty", qtyType)})})
            .Views({View("dbo", "V1", BoundV1).SchemaBound()})
            .Triggers({Trigger("dbo", "trg_V1", "dbo.V1", {"INSERT"},
                               QStringLiteral("CREATE TRIGGER [dbo].[trg_V1] ON dbo.V1 INSTEAD OF INSERT AS RETURN"))
                           .InsteadOf()
                           .Disabled()
                           .Described(QStringLiteral("keeps inserts out"))})
            .Dependencies({Dependency("dbo.V1", "dbo", "T")});
    };
    const DeployPlan plan = PlanOf(database("int"), database("bigint"), {Pick(SchemaObjectKind::Table, "dbo.T")});
    EXPECT_EQ(Print(plan),
              R"(== Drop view dbo.V1 to make it again
DROP VIEW [dbo].[V1];
GO
== Change table dbo.T
ALTER TABLE [dbo].[T] ALTER COLUMN [Qty] int NOT NULL;
GO
== Make view dbo.V1 again
)" +
                  BoundV1.toStdString() +
                  "\nGO\n"
                  "== Make trigger dbo.trg_V1 again\n"
                  "CREATE TRIGGER [dbo].[trg_V1] ON dbo.V1 INSTEAD OF INSERT AS RETURN\n"
                  "GO\n"
                  "DISABLE TRIGGER [dbo].[trg_V1] ON [dbo].[V1];\n"
                  "GO\n"
                  "== Set the extended properties of trigger dbo.trg_V1\n"
                  "DECLARE @rc int;\n"
                  "EXEC @rc = sys.sp_addextendedproperty @name = N'MS_Description', @value = N'keeps inserts out', @level0type = "
                  "N'SCHEMA', @level0name = N'dbo', @level1type = N'VIEW', @level1name = N'V1', @level2type = N'TRIGGER', "
                  "@level2name = N'trg_V1';\n"
                  "IF @rc <> 0 THROW 50000, N'Extended property MS_Description of trigger dbo.trg_V1 could not be added.', 1;\n"
                  "GO\n");

    // A chosen trigger that changes too is made afresh from the source, not altered.
    DatabaseSchema source = database("int");
    source.Triggers = Tarnwick::Core::SharedList<TriggerInfo>(
        {Trigger("dbo", "trg_V1", "dbo.V1", {"INSERT"},
                 QStringLiteral("CREATE TRIGGER [dbo].[trg_V1] ON dbo.V1 INSTEAD OF INSERT AS SELECT 1"))
             .InsteadOf()
             .Build()});
    const DeployPlan chosen = PlanOf(source, database("bigint"),
                                     {Pick(SchemaObjectKind::Table, "dbo.T"), Pick(SchemaObjectKind::Trigger, "dbo.trg_V1")});
    EXPECT_EQ(Lines(Titles(chosen)), Lines({"Drop view dbo.V1 to make it again", "Change table dbo.T", "Make view dbo.V1 again",
                                            "Create trigger dbo.trg_V1"}));
    EXPECT_EQ(chosen.Steps[3].Batches.List(),
              QStringList({"CREATE TRIGGER [dbo].[trg_V1] ON dbo.V1 INSTEAD OF INSERT AS SELECT 1"}));
}

TEST(DeployCode, EncryptedCodeIsLeftAsItIs)
{
    // Chosen and bound to a changing table, but the source hides its code: the view
    // is not dropped, so it stays as it is (and the table change will say why).
    DatabaseSchema source = BoundViews("int");
    source.Views = Tarnwick::Core::SharedList<ViewInfo>(
        {View("dbo", "V1").Encrypted().SchemaBound().Build(), View("dbo", "V2", BoundV2).SchemaBound().Build()});
    const DeployPlan bound = PlanOf(source, BoundViews("bigint"),
                                    {Pick(SchemaObjectKind::Table, "dbo.T"), Pick(SchemaObjectKind::View, "dbo.V1")});
    EXPECT_EQ(Lines(Titles(bound)),
              Lines({"Drop view dbo.V2 to make it again", "Change table dbo.T", "Make view dbo.V2 again"}));
    EXPECT_NE(Warnings(bound).find("View dbo.V1 is left as it is, since its code is encrypted or written in .NET.\n"),
              std::string::npos);

    // The target hides its code: it can not be altered.
    const DeployPlan hidden = PlanOf(Database().Views({View("dbo", "V", QStringLiteral("CREATE VIEW dbo.V AS SELECT 2 AS x"))}),
                                     Database().Views({View("dbo", "V").Encrypted()}), {Pick(SchemaObjectKind::View, "dbo.V")});
    EXPECT_TRUE(hidden.IsEmpty());
    EXPECT_EQ(Warnings(hidden), "View dbo.V is left as it is, since its code is encrypted or written in .NET.\n");
}

TEST(DeployCode, ColumnAndParameterPropertiesFollowTheSource)
{
    const auto view = [](std::initializer_list<ColumnInfo> columns) {
        return View("dbo", "V", QStringLiteral("CREATE VIEW dbo.V AS SELECT 1 AS a, 2 AS b")).Columns(columns);
    };
    const DatabaseSchema source = Database().Views({view({Column("a").Described(QStringLiteral("first")),
                                                          Column("b").Described(QStringLiteral("second"))})});
    const DatabaseSchema target = Database().Views({view({Column("a")})});
    // b has no counterpart in the target's view, so only a's description is set.
    EXPECT_EQ(Print(PlanOf(source, target, {Pick(SchemaObjectKind::View, "dbo.V")})),
              "== Set the extended properties of view dbo.V column a\n"
              "DECLARE @rc int;\n"
              "EXEC @rc = sys.sp_addextendedproperty @name = N'MS_Description', @value = N'first', @level0type = N'SCHEMA', "
              "@level0name = N'dbo', @level1type = N'VIEW', @level1name = N'V', @level2type = N'COLUMN', @level2name = N'a';\n"
              "IF @rc <> 0 THROW 50000, N'Extended property MS_Description of view dbo.V column a could not be added.', 1;\n"
              "GO\n");
    // A new view gets the properties of all its columns.
    EXPECT_EQ(Titles(PlanOf(source, Database(), {Pick(SchemaObjectKind::View, "dbo.V")})),
              QStringList({"Create view dbo.V", "Set the extended properties of view dbo.V column a",
                           "Set the extended properties of view dbo.V column b"}));

    const auto procedure = [](const std::optional<QString>& description) {
        return Database().Routines({Procedure("dbo", "P").Parameters({Parameter("@id").Described(description)})});
    };
    EXPECT_EQ(Print(PlanOf(procedure(QStringLiteral("the key")), procedure(std::nullopt), {Pick(SchemaObjectKind::Procedure, "dbo.P")})),
              "== Set the extended properties of procedure dbo.P parameter @id\n"
              "DECLARE @rc int;\n"
              "EXEC @rc = sys.sp_addextendedproperty @name = N'MS_Description', @value = N'the key', @level0type = N'SCHEMA', "
              "@level0name = N'dbo', @level1type = N'PROCEDURE', @level1name = N'P', @level2type = N'PARAMETER', "
              "@level2name = N'@id';\n"
              "IF @rc <> 0 THROW 50000, N'Extended property MS_Description of procedure dbo.P parameter @id could not be added.', 1;\n"
              "GO\n");
}

TEST(DeployCode, AlteringASchemaBoundViewWarnsThatItsIndexesAreLost)
{
    const auto database = [](const QString& definition, bool bound) {
        ViewBuilder view = View("dbo", "V1", definition);
        if (bound)
            view.SchemaBound();
        return Database().Tables({Table("dbo", "T").Columns({Column("Qty")})}).Views({view}).Dependencies({Dependency("dbo.V1", "dbo", "T")});
    };
    const QString changed = QStringLiteral("CREATE VIEW dbo.V1 WITH SCHEMABINDING AS SELECT Qty, 1 AS One FROM dbo.T");
    for (const bool bound : {true, false}) {
        const DeployPlan plan = PlanOf(database(changed, bound), database(BoundV1, bound), {Pick(SchemaObjectKind::View, "dbo.V1")});
        EXPECT_EQ(Titles(plan), QStringList({"Change view dbo.V1"})) << bound;
        EXPECT_EQ(Warnings(plan),
                  bound ? "View dbo.V1 is schema-bound and is altered, so any index on it is lost: create the indexes again by hand.\n"
                        : "")
            << bound;
    }
}
